// The tree's items as list entries that keep their handle (as id), click and caption.
setstring("tree", "DRALO.MAP_COMPONENTS", "<ul>%components%</ul>");
setstring("treeitem", "DRALO.MAP_COMPONENTS", "<li %attributes%>%components%</li>");
setstring("url", "DRALO.MAP_ATTRIBUTES", "data-url=\"%v%\"");
setstring("label", "DRALO.MAP_ATTRIBUTES", "title=\"%v%\"");
