#mode(ecma)
// A system-assigned loopback port, served automatically; the product
// catalogue's database; the markup of the configurator table as HTML.
setint("PORT", "CATALOG", 0);
// The log, written through at once: the tests read refused submits there.
logtracestate(true);
logtraceautoflush(true);
setbool("AUTOSTARTINTERNETSERVER", "CATALOG", true);
setbool("INTERNETSERVERINCDMODE", "CATALOG", false);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("NAME", "CATALOG.DATABASE[0]", "STANDARD_DB");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "STANDARD_DB");
setstring("dialog", "DRALO.MAP_COMPONENTS", "<html><body><form %attributes%>%components%</form></body></html>");
setstring("hidden", "DRALO.MAP_COMPONENTS", "<input type=\"hidden\" %attributes%/>");
setstring("table", "DRALO.MAP_COMPONENTS", "<table>%components%</table>");
setstring("tr", "DRALO.MAP_COMPONENTS", "<tr %attributes%>%components%</tr>");
setstring("td", "DRALO.MAP_COMPONENTS", "<td %attributes%>%text%%components%</td>");
setstring("tdh", "DRALO.MAP_COMPONENTS", "<td %attributes%>%cdata_value%</td>");
setstring("image", "DRALO.MAP_COMPONENTS", "<img src=\"%src%\" %events%/>");
setstring("button", "DRALO.MAP_COMPONENTS", "<button %attributes% %events%>%text%</button>");
setstring("edit", "DRALO.MAP_COMPONENTS", "<input type=\"text\" %attributes% value=\"%text%\" %events%/>");
setstring("radiobutton", "DRALO.MAP_COMPONENTS", "<input type=\"radio\" %attributes% %events%/>");
setstring("checkbox", "DRALO.MAP_COMPONENTS", "<input type=\"checkbox\" %attributes% %events%/>");
setstring("group", "DRALO.MAP_COMPONENTS", "<input type=\"hidden\" %attributes% value=\"%selected%\"/>");
setstring("text", "DRALO.MAP_COMPONENTS", "<span>%text%</span>");
setstring("combobox", "DRALO.MAP_COMPONENTS", "<select %attributes% %events%></select>");
setstring("script", "DRALO.MAP_COMPONENTS", "<script>%cdata_value%</script>");
setstring("id", "DRALO.MAP_ATTRIBUTES", "id=\"%v%\"");
setstring("name", "DRALO.MAP_ATTRIBUTES", "name=\"%v%\"");
setstring("value", "DRALO.MAP_ATTRIBUTES", "value=\"%v%\"");
setstring("title", "DRALO.MAP_ATTRIBUTES", "title=\"%v%\"");
setstring("tooltip", "DRALO.MAP_ATTRIBUTES", "title=\"%v%\"");
setstring("onclicked", "DRALO.MAP_EVENTS", "onclick=\"%v%\"");
setstring("onchanged", "DRALO.MAP_EVENTS", "onchange=\"%v%\"");
