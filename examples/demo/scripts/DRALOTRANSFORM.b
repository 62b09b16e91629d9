#mode(full-ecma)
// Builds the page of the mask the session asks for. The values the mask
// shows are put below the session's DEMO first; then the page run of a
// page object turns the mask into a temporary HTML file and answers its
// name, which the server sends.
#include "lib/fan_curve.b"

var mask = getstring("DRALOTRANSFORM.DLG_ID", "");
setstring("DEMO.LANG", "", tolower(getlanguage()));

// A price as the pages show it: "160.00 EUR".
function priceText(value) {
    return sprintf("%.2f EUR", value);
}

if (mask == "CONFIG") {
    // Opens the session's fan configuration (made on the first call); the
    // bill of materials and the type code follow the current choices.
    var fan = new Configuration("CFG_FAN");
    cfgBuildBom();
    cfgUpdateTypeCode();
    // The bill's total is a technical value: its number is at .RAW.
    setstring("DEMO.PRICE", "", priceText(getdouble("CONFIGURATIONS_THIS.BOM.GPREIS.RAW", "")));
    setstring("DEMO.TYPECODE", "", getstring("CONFIGURATIONS_THIS.XTYPECODE", ""));
    usePlugin("qvplot");
    var png = drawFanCurve(Number(cfgGetValue("DIAMETER").substr(1)), Number(cfgGetValue("SPEED")),
                           cfgGetValue("MOTOR") == "EC", cfgIsValueSelected("GUARD", "GRILLE"),
                           translate("T_FLOW"), translate("T_PRESSURE"));
    var data = FileStream.readFile(png, "rb", "base64");
    setstring("DEMO.CHART", "", "data:image/png;base64," + data.split("\r\n").join("").split("\n").join(""));
    deletefiles(png, false);
}

if (mask == "PROJECT") {
    // One table row per position of the project; texts escaped for the
    // mask's markup (transformchars), which the page run decodes once more.
    var items = "PROJECT.POSITIONS.PROJECTLIST_ITEMS";
    var rows = "";
    for (var i = 0; i < getsize(items, ""); i++) {
        var p = items + "[" + i + "].PRODUCT.POSDATA";
        var cell = function (key, css) {
            return "<td style=\"" + css + "\" text=\"" + transformchars(getstring(key, p)) + "\"/>";
        };
        var money = function (key) {
            return "<td style=\"num\" text=\"" + priceText(getdouble(key, p)) + "\"/>";
        };
        rows += "<tr>" + cell("POS", "num") + cell("NAME", "") + cell("TYPECODE", "") +
                cell("QTY", "num") + money("UNITPRICE") + money("POSPRICE") + "</tr>\n";
    }
    setstring("DEMO.POSITIONS", "", rows);
    setstring("DEMO.TOTAL", "", priceText(getdouble("PROJECT.SETTINGS.PROJGESAMTPREIS", "")));
}

function Page() {
    this.m_DialogId = mask;
    this.m_pathInFile = getstring("DRALOTRANSFORM.INFILE", "");
    this.m_pathOutFile = gettempfile("", "html");
}
Page.prototype.build = function () { return draloxmlparser(); };
return new Page().build();
