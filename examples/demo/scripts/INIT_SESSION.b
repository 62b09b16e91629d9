#mode(ecma)
// A new session: one fan is added at a time unless the page says more.
setint("DEMO.QUANTITY", "", 1);
