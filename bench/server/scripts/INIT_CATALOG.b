#mode(ecma)
// The server benchmark's catalogue: server mode on a system-assigned
// loopback port, html/ as the document root, sessions kept for an hour.
setint("PORT", "CATALOG", 0);
setbool("AUTOSTARTINTERNETSERVER", "CATALOG", true);
setbool("INTERNETSERVERINCDMODE", "CATALOG", false);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("NAME", "CATALOG.DATABASE[0]", "MAIN");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "MAIN");
setint("TIMEOUT_SEC", "CATALOG.SESSION", 3600);
setstring("TYPE", "MIMETYPE.HTML", "text/html");
setstring("GZIP_ENCODING", "MIMETYPE.HTML", "true");
setstring("TYPE", "MIMETYPE.BIN", "application/octet-stream");
