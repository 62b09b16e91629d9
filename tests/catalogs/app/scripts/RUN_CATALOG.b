#mode(ecma)
// What the application answers once it has started, into run.out.
var out = "";
function show(line) { out += line; }
show("texts: [" + translate("HELLO") + "] [" + translate("EMPTY") + "] [" + translate("UNKNOWN") + "]\n");
show("french: [" + translate2("HELLO", "FR") + "] [" + translate2("ONLYEN", "IT") + "] [" + translate2("HELLO", "xx") + "]\n");
show("quote: [" + translate("IT'S") + "]\n");
show("price: " + formatprice("1234.5") + "\n");
show("ini: " + getinipath() + " " + readstdinistring("LANGUAGES", "MeasurementID") + "\n");
writestdinistring("UI", "Width", "800");
writefile("run.out", out);
if (getenv("APP_MODE") == "exit") {
    messagebox("bye", 0);
    exitapp();
}
return getenv("APP_MODE") == "done";
