#mode(ecma)
// The server tests' catalogue: a system-assigned loopback port, html/ as
// the document root, a SQLite database made when missing.
setint("PORT", "CATALOG", 0);
setbool("CDSOCKETMODE", "CATALOG", true);
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("DIRECTORY_INDEX", "CATALOG.SOCKETSERVER", "index.html default.htm");
setstring("NAME", "CATALOG.DATABASE[0]", "MAIN");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "MAIN");
setstring("TYPE", "MIMETYPE.HTML", "text/html");
setstring("GZIP_ENCODING", "MIMETYPE.HTML", "true");
setstring("TYPE", "MIMETYPE.CSS", "text/css");
setint("EXPIRES", "MIMETYPE.CSS", 60);
setstring("CACHECONTROL", "MIMETYPE.CSS", "public, max-age=60");
// @SETTINGS@
