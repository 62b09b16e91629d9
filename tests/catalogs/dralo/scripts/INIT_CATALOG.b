#mode(ecma)
// A system-assigned loopback port, served automatically; the mapping
// tables of the pages.
setint("PORT", "CATALOG", 0);
setbool("AUTOSTARTINTERNETSERVER", "CATALOG", true);
setbool("INTERNETSERVERINCDMODE", "CATALOG", false);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("NAME", "CATALOG.DATABASE[0]", "MAIN");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "MAIN");
setstring("dialog", "DRALO.MAP_COMPONENTS", "<html><body><form %attributes%>%components%</form></body></html>");
setstring("label", "DRALO.MAP_COMPONENTS", "<p class=\"%cls%\">%text%</p>");
setstring("edit", "DRALO.MAP_COMPONENTS", "<input type=\"text\" %attributes%/>");
setstring("hidden", "DRALO.MAP_COMPONENTS", "<input type=\"hidden\" %attributes%/>");
setstring("id", "DRALO.MAP_ATTRIBUTES", "name=\"%v%\"");
setstring("cls", "DRALO.MAP_STANDARDS", "line");
setstring("pane", "DRALO.MAP_COMPONENTS", "<table>%components%</table>");
setstring("tr", "DRALO.MAP_COMPONENTS", "<tr>%components%</tr>");
setstring("td", "DRALO.MAP_COMPONENTS", "<td>%text%%components%</td>");
setstring("script", "DRALO.MAP_COMPONENTS", "<script>%cdata_value%</script>");
setstring("text", "DRALO.MAP_ATTRIBUTES", "value=\"%v%\"");
