#mode(ecma)
// The language built-ins in a batch-mode catalogue, written to run.out.
var out = "";
function show(line) { out += line + "\n"; }
show("start: " + getlanguage() + " [" + translate("HELLO") + "] " + formatprice("1234.5"));
setlanguage("FR");
show("fr: " + getlanguage() + " [" + translate("HELLO") + "] " + formatprice("1234.5"));
setlanguage("not a code!");
show("invalid: " + getlanguage());
show("has: " + haslanguage("EN") + " " + haslanguage("XX") + " " + haslanguage(""));
setlanguage("EN");
show("en: " + getlanguage() + " [" + translate("HELLO") + "] " + formatprice("1234.5"));
// The dictionary changes: the table shows it once it is read again.
dbexecute("LANGUAGE_DB", "UPDATE QVTR_DICTIONARY SET EN = 'Hi' WHERE QVCR_CODE = 'HELLO'");
show("before reload: [" + translate("HELLO") + "]");
inittranslationtable();
show("after reload: [" + translate("HELLO") + "]");
writefile("run.out", out);
return false;
