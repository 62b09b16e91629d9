#mode(ecma)
// Batch mode on the panel catalogue, with the settings the test names.
setint("PORT", "CATALOG", 0);
setbool("BATCHMODE", "CATALOG", true);
setbool("INTERNETSERVERINCDMODE", "CATALOG", false);
setstring("NAME", "CATALOG.DATABASE[0]", "STANDARD_DB");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.db");
setstring("ID", "CATALOG.DEFAULTDATABASE", "STANDARD_DB");
var list = getenv("SWITCHES").split(";");
for (var i = 0; i < list.length; i++) {
    var eq = list[i].indexOf("=");
    if (eq > 0)
        setstring("CATALOG." + list[i].substring(0, eq), "", list[i].substring(eq + 1));
}
