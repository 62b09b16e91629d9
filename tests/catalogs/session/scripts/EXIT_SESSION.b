#mode(ecma)
writefile("exit.log", getstring("sessionid", "") + "\n", "a");
