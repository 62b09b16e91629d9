#mode(ecma)
// The first display of the door: all rows in view, the handle as radio
// buttons, the note as an edit, and a message for the page.
setint("HANDLE.VIEW_LEVEL", "CONFIGURATIONS_THIS", 1);
setint("FRAME.VIEW_LEVEL", "CONFIGURATIONS_THIS", 1);
setstring("HANDLE.CONTROL_TYPE", "CONFIGURATIONS_THIS", "RADIO");
setstring("NOTE.CONTROL_TYPE", "CONFIGURATIONS_THIS", "EDIT");
setstring("CONFIGURATIONS.CFG_DOOR.__CFG_MSG__", "", "Hello 'door' \"$\" <b>]]>");
