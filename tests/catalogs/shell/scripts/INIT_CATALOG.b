#mode(ecma)
// A system-assigned loopback port, html/ as the document root, a SQLite
// database made when missing, the log on.
setint("PORT", "CATALOG", 0);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("DIRECTORY_INDEX", "CATALOG.SOCKETSERVER", "index.html");
setstring("NAME", "CATALOG.DATABASE[0]", "MAIN");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "MAIN");
setstring("TYPE", "MIMETYPE.HTML", "text/html");
setstring("TYPE", "MIMETYPE.TXT", "text/plain");
setstring("NAME", "CATALOG", "shell-test");
setstring("PATH", "CATALOG.INIFILE", "$PROGDIR$");
logtracestate(true);
// @SETTINGS@
