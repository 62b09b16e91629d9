#mode(ecma)
// A tree click: the node that the posted handle names in this session, if any.
var node = new CCFGObject(parseInt(getstring("QVSUBMITEVENTPAR1", "")));
setstring("TREE_CLICKED", "", "clicked [" + node.getID() + "]");
