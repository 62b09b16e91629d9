#mode(ecma)
// Mask events, special functions and the mask submit below the session SN5.
var out = "";
function show(line) { out += line + "\n"; }
setsessionpath("SN5");
setstring("AKTUELLE_MASKE", "", "START");
triggerevent("M1", "CLICK");
show("trace: " + getstring("TRACE", ""));
show("restored: " + getstring("AKTUELLE_MASKE", "") + " [" + getstring("EVENT", "") + "] " +
     checkexist("EVENT", ""));
triggerevent("NOMASK", "X");
show("no rows: " + getstring("TRACE", ""));
show("specialexec: " + specialexec("QV_ProjectSave") + " " + specialexec("qv_projectsave") + " " +
     specialexec("NOPE"));
setstring("AKTUELLE_MASKE", "", "FORM");
initdlgvars("NAME=Bob&COUNT=7&OTHER=x");
qvstoragesubmit();
show("submit: " + getstring("NAME", "CART") + " " + (getint("COUNT", "CART") + 1) + " " +
     checkexist("OTHER", "CART"));
writefile("run.out", out);
return false;
