#mode(ecma)
// Project saves in a started catalogue keep its project table (PROJEKTE)
// in step through the named statements DELETE_PROJEKT and INSERT_PROJEKT;
// the table then lists the projects to load. What it finds goes to
// run.out; answering true ends the start-up.
var out = "";
function show(line) { out += line + "\n"; }
function take(name) {
    setstring("NAME", "DLGDATA.PRODUCT.POSDATA", name);
    specialexec("QV_SelectProductIntoProjectlist");
}
function save(client) {
    setstring("NAME", "PROJECT.SETTINGS.CLIENT", client);
    specialexec("QV_ProjectSave");
    return getstring("SAVE_FILENAME", "TEMP");
}
function table() {
    dbselect("CATALOG_DB", "SELECT DATEINAME, KUNDE, DATUM FROM PROJEKTE ORDER BY rowid", "R");
    var rows = [];
    while (!dbiseof("R")) {
        rows.push([dbgetstring("R", "DATEINAME"), dbgetstring("R", "KUNDE"), dbgetstring("R", "DATUM")]);
        dbskip("R");
    }
    return rows;
}
setstring("QVCURRENTLANGUAGE", "", "DE");
take("Pump");
var a = save("Alpha");
take("Valve");
var b = save("O'Brien'); DROP TABLE PROJEKTE; --");
specialexec("QV_ProjectNew");
take("Gear");
var c = save("Alpha");
var rows = table();
show("rows: " + rows.length);
var files = [b, c];
for (var i = 0; i < rows.length; i++)
    show("row " + i + ": " + (rows[i][0] == files[i]) + " " + rows[i][1] + " " + fileexists(rows[i][0]) +
         " " + (rows[i][2] == getstring("SAVEDATE", "PROJECT.SETTINGS")) + " " + (rows[i][2].length == 10));
show("the first row replaced: new file " + (a != c) + ", former file kept " + fileexists(a));
// The table offers the projects for loading: the first row is the second
// save's (the first was replaced by the client's third).
specialexec("QV_ProjectNew");
for (var i = 0; i < rows.length; i++)
    setstring("DATEINAME", "TEMP.PROJEKTLISTE[" + i + "]", rows[i][0]);
setstring("SEL_PROJEKT", "PROJECT.SETTINGS", "0");
specialexec("QV_ProjectLoad");
show("loaded: " + getstring("NAME", "PROJECT.SETTINGS.CLIENT") + " / " +
     getstring("NAME", "PROJECT.POSITIONS.PROJECTLIST_ITEMS[0].PRODUCT.POSDATA") + " / " +
     getstring("NAME", "PROJECT.POSITIONS.PROJECTLIST_ITEMS[1].PRODUCT.POSDATA"));
// The address, language and unit system in the started catalogue's ini file.
specialexec("QV_SaveAdress");
setstring("QVCURRENTLANGUAGE", "", "EN");
specialexec("QV_SetLanguage");
setstring("QVCURRENTMEASUREMENTSYSTEM", "", "US");
specialexec("QV_SetMeasurementSystem");
show("ini: " + getinipath());
show(readfile(getinipath()));
writefile("run.out", out);
return true;
