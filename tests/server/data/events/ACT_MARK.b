#mode(ecma)
setstring("TRACE", "", getstring("TRACE", "") + "mark ran as a script;");
