#mode(ecma)
// A batch-mode catalogue with one database; the run script writes run.out.
setbool("BATCHMODE", "CATALOG", true);
setint("PORT", "CATALOG", 0);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("NAME", "CATALOG.DATABASE[0]", "MAIN");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "MAIN");
