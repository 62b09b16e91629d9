#mode(ecma)
// The door's tree for the page.
setstring("TREE_MARKUP", "", cfgCreateGUITree({Root: "CFG_DOOR"}));
