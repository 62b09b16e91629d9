#mode(ecma)
// A system-assigned loopback port, served automatically (not in CD mode).
setint("PORT", "CATALOG", 0);
setbool("AUTOSTARTINTERNETSERVER", "CATALOG", true);
setbool("INTERNETSERVERINCDMODE", "CATALOG", false);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("NAME", "CATALOG.DATABASE[0]", "MAIN");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "MAIN");
// @SETTINGS@
