#mode(ecma)
// A new session: two table rows for the ROWS table control.
setstring("INITED", "", "yes");
setstring("ROWS[0].QTY", "", "0");
setstring("ROWS[1].QTY", "", "0");
