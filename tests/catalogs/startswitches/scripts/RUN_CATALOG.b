#mode(ecma)
// What the configurator answers after the start-up, one line each, into run.out.
var out = "";
function show(label, value) { out += label + ": " + value + "\n"; }
// The text of a JSON table's cell: what follows its id up to the next quote.
function cell(table, id, key) {
    var at = table.indexOf(key, table.indexOf("\"" + id + "\""));
    return table.substring(at + key.length, table.indexOf("\"", at + key.length));
}

// The panel: label captions, the information text and the row marked as the
// next one to fill in (strategy 2 starts the search at the tab row GAP).
cfgInitialize("CFG_PANEL");
var panel = new Configuration("");
new CCFGData("").setValueAsString("HELP.TRANS_A", "<html><body><b>Help</b> text</body></html>");
new CCFGObject("").setValueAsString("CFGTABROW", "GAP");
// The clean-up switch was taken at start; a later change of the setting does not count.
setstring("ROOT.CATALOG.CLEANUPHTML", "", "false");
var table = panel.createTable({tid: "P"});
show("label", cell(table, "CFG_PANEL_CFG_PANEL_NOTE_LABEL", "\"content\":\""));
show("help", cell(table, "CFG_PANEL_CFG_PANEL_HELP", "\"content\":\""));
var marked = table.indexOf("marker.gif");
var cellAt = table.lastIndexOf("{\"id\":\"", marked) + 7;
show("marked cell", marked < 0 ? "none" : table.substring(cellAt, table.indexOf("\"", cellAt)));

// The door: COLOR is shown when WIDTH >= 800 (WIDTH has no value); its bill.
cfgInitialize("CFG_DOOR");
show("color visible", cfgIsAttributeVisible("COLOR"));
show("add part", cfgAddPart("", "KNOB", 2));
show("update bill", cfgUpdateBom());
writefile("run.out", out);
