#mode(ecma)
// The page: one "key=value" line per value the tests look at, and lines
// with links for the file-based (CD mode) rewrite.
var keys = ["sessionid", "stateid", "DRALOTRANSFORM.DLG_ID", "DRALOTRANSFORM.INFILE",
            "DRALOTRANSFORM.RESULT_TYPE", "INITED", "DLGVARS", "EVENTLOG", "CART.WIDTH",
            "CART.COUNT", "CART.NAME", "CART.NOTE", "CART.LIST", "ROWS[0].QTY", "ROWS[1].QTY",
            "ROWS[1].LEN.UNIT", "ROWS[1].LEN.UNITS", "SEL", "FREE.X", "ROOT.ROOTED.X",
            "ROOT.OTHER.X", "IGNORED", "QVSUBMITEVENTPAR2", "DEF.GREETING", "DEF.RATE",
            "DEF.COUNT", "DEF.NONE"];
var text = "";
for (var i = 0; i < keys.length; i++)
    text += keys[i] + "=" + getstring(keys[i], "") + "\n";
var local = "http://localhost:" + getstring("ROOT.CATALOG.PORT", "") + "/ulbrin.zuvo";
text += "LINK1=" + local + "\nLINK2=" + local + "\nPICTURE=/img/a.png /img\\b.png\n";
var name = "page_" + getstring("sessionid", "").substr(0, 6) + getstring("stateid", "") + ".html";
writefile(name, "<html><body><pre>\n" + text + "</pre></body></html>\n");
return name;
