#mode(ecma)
// The demo catalogue's settings, read once when Varnel starts on it.
//
// Everything a run writes goes below the user's folder
// ($USER_APPDATA$/VarnelDemo/): the ini file, the database built from
// catalog.sql and the log. Pages and downloads are temporary files in
// Varnel's private temporary folder. The catalogue folder is only read.
var dataDir = getstddirectory("USER_APPDATA") + "/VarnelDemo/";
filecommand("mkdir", dataDir);

// The log, when VARNEL_DEMO_LOG is set in the environment: every line is
// written at once (auto-flush), so it can be followed while the demo runs.
if (getenv("VARNEL_DEMO_LOG") != "") {
    logtracefile(dataDir + "logfile.txt");
    logtraceautoflush(true);
    logtracestate(true);
}

// The HTTP server: a free port that the system assigns (Varnel prints the
// address), only on this machine, static pages from html/ (scripts and data
// stay out of reach). The window, with a display, is titled from TITLE.
setint("PORT", "CATALOG", 0);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("DIRECTORY_INDEX", "CATALOG.SOCKETSERVER", "index.html");
setstring("NAME", "CATALOG", "Varnel demo");
setstring("TITLE", "CATALOG", "Varnel demo - $HTML_TITLE$");
// Downloads (the quotation) are answered by this script, not by a folder.
setstring("REQUEST_HANDLER", "CATALOG.SOCKETSERVER", "REQUEST");

// The ini file: the template demo.ini of the catalogue folder is copied
// into the user's folder on the first start; it keeps the language.
setstring("NAME", "CATALOG.INIFILE", "demo.ini");
setstring("PATH", "CATALOG.INIFILE", "$USER_APPDATA$/VarnelDemo");

// The catalogue database, built afresh from catalog.sql at every start, is
// the default database and the language database (its QVTR_DICTIONARY).
var db = dataDir + "demo.sqlite";
filecommand("unlink", db);
dbconnect("BUILD", "SQLITE;" + db);
if (!dbexecute("BUILD", "BEGIN;\n" + readfile(getstddirectory("PROGRAM") + "catalog.sql") + "\nCOMMIT;"))
    alert("catalog.sql: " + dbgetlasterror("BUILD"));
dbdisconnect("BUILD");
setstring("NAME", "CATALOG.DATABASE[0]", "DEMO");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;" + db);
setstring("ID", "CATALOG.DEFAULTDATABASE", "DEMO");
setstring("LANGUAGE", "CATALOG.DEFAULTDATABASE", "DEMO");
setstring("ID", "CATALOG.DEFAULTLANGUAGE", "EN");

// Quotations: the sales version prints DocTemplates/QUOT.rtf with the
// position list DocTemplates/PositionList_quot.rtf.
setstring("ID", "CATALOG.SYSTEMTYPE", "SALESVERSION");

// Scripts are read again when their file changed, looked at every 2 seconds.
setint("CACHECHECKSEC", "CATALOG.CORVEL", 2);

// The configurator table in the XP layout: excluded values stay in view,
// disabled; rows show their label, control and unit.
setstring("VERSION", "CATALOG.DRALO", "XP");

// The mapping tables of the masks: each mask element becomes this HTML.
// %attributes% are the element's attributes as DRALO.MAP_ATTRIBUTES maps
// them, %events% its handlers as DRALO.MAP_EVENTS maps them, %components%
// its children, %text% and the other %name% its attribute of that name.
var components = {
    dialog: "<!DOCTYPE html>\n<html lang=\"%lang%\"><head><meta charset=\"utf-8\">" +
            "<title>%title%</title><link rel=\"icon\" href=\"data:,\">" +
            "<link rel=\"stylesheet\" href=\"/style.css\">" +
            "<script src=\"/demo.js\"></script></head>\n" +
            "<body><form action=\"/qvia\" method=\"get\" %attributes%>%components%</form></body></html>",
    hidden: "<input type=\"hidden\" %attributes%/>",
    heading: "<h1 %attributes%>%text%</h1>",
    label: "<span %attributes%>%text%</span>",
    text: "<span %attributes%>%text%</span>",
    pane: "<div %attributes%>%components%</div>",
    link: "<a %attributes% href=\"%href%\" %events%>%text%</a>",
    table: "<table %attributes%>%components%</table>",
    tr: "<tr %attributes%>%components%</tr>",
    td: "<td %attributes%>%text%%components%</td>",
    th: "<th %attributes%>%text%</th>",
    tdh: "<td %attributes%>%cdata_value%</td>",
    image: "<img %attributes% src=\"%src%\" alt=\"%alt%\" %events%/>",
    button: "<button type=\"button\" %attributes% %events%>%text%</button>",
    edit: "<input type=\"text\" %attributes% value=\"%text%\" %events%/>",
    radiobutton: "<label class=\"choice\"><input type=\"radio\" %attributes% %events%/> %text%</label>",
    checkbox: "<label class=\"choice\"><input type=\"checkbox\" %attributes% %events%/> %text%</label>",
    combobox: "<select %attributes% data-selected=\"%selected%\" %events%></select>",
    script: "<script>%cdata_value%</script>"
};
for (var name in components)
    setstring(name, "DRALO.MAP_COMPONENTS", components[name]);
// An attribute without a template of its own passes through as it is;
// those mapped to nothing only feed the %name% placeholders.
var attributes = {
    id: "id=\"%v%\"", name: "name=\"%v%\"", value: "value=\"%v%\"", style: "class=\"%v%\"",
    tooltip: "title=\"%v%\"", colspan: "colspan=\"%v%\""
};
var placeholderOnly = ["text", "title", "lang", "selected", "labelstyle", "textposition",
                       "paddingleft", "width", "height", "enhanced", "displaycol", "droppedheight"];
for (var i = 0; i < placeholderOnly.length; i++)
    attributes[placeholderOnly[i]] = "";
for (var name in attributes)
    setstring(name, "DRALO.MAP_ATTRIBUTES", attributes[name]);
setstring("onclicked", "DRALO.MAP_EVENTS", "onclick=\"%v%\"");
setstring("onchanged", "DRALO.MAP_EVENTS", "onchange=\"%v%\"");

// Content types of the served files; pages and style sheets may be sent
// compressed.
setstring("TYPE", "MIMETYPE.HTML", "text/html; charset=utf-8");
setstring("GZIP_ENCODING", "MIMETYPE.HTML", "true");
setstring("TYPE", "MIMETYPE.CSS", "text/css");
setstring("GZIP_ENCODING", "MIMETYPE.CSS", "true");
setstring("TYPE", "MIMETYPE.JS", "text/javascript");
setstring("TYPE", "MIMETYPE.SVG", "image/svg+xml");
setstring("TYPE", "MIMETYPE.PNG", "image/png");
setstring("TYPE", "MIMETYPE.ICO", "image/x-icon");

// The chart plug-in (qvplot_plugin.so beside the program), made by
// usePlugin("qvplot") as the script class Quorvia.plugin.qvplot.
setstring("INTERFACE", "PLUGINS.QVPLOT", "dyn_plugin");
setstring("LIBFILE", "PLUGINS.QVPLOT", "qvplot_plugin.dll");
setstring("LIBCLASS", "PLUGINS.QVPLOT", "qvplot_plugin");
