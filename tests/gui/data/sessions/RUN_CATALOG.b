#mode(ecma)
// Sessions made, listed, found, forgotten and given mask history.
var out = "";
function show(line) { out += line + "\n"; }
function list() {
    var all = getallsessions(), text = "";
    for (var i = 0; i < all.length; i++)
        text += (i ? "," : "") + all[i];
    return "[" + text + "]";
}
show("none: " + list());
var a = createsession(), b = createsession();
show("created: " + a + " " + b);
show("all: " + list());
var ida = getstring("sessionid", "ROOT." + a), idb = getstring("sessionid", "ROOT." + b);
show("ids: " + ida.length + " " + (ida != idb) + " " + ida.substr(0, 2));
show("found: " + getsessionpath(ida) + " [" + getsessionpath("SNnone") + "] [" + getsessionpath("") + "]");
show("defaults: " + getstring("COLOUR", "ROOT." + a + ".PREFS") + " [" + getstring("ESCAPE", "ROOT") + "]");
show("step: [" + getsessiondialogid(ida, 3) + "]");
setsessiondialogid(ida, 3, "MASK_A");
setsessiondialogid("SNnone", 4, "MASK_B");
show("step: " + getsessiondialogid(ida, 3) + " [" + getsessiondialogid(ida, 4) + "] [" +
     getsessiondialogid("SNnone", 3) + "]");
show("forget: " + deletesessionid(ida) + " " + deletesessionid(ida) + " [" + getsessionpath(ida) + "]");
show("still listed: " + list());
// The rest of the run reads and writes below another session.
setsessionpath(b);
setstring("X", "", "in b");
show("switched: " + getstring("X", "ROOT." + b));
show("own id: " + deletesessionid() + " " + deletesessionid());
setsessionpath("SN9");
setdefaultdata();
show("setdefaultdata: " + getstring("COLOUR", "ROOT.SN9.PREFS"));
writefile("run.out", out);
return false;
