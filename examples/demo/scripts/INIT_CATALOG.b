#mode(ecma)
// The demo catalogue's settings, read once when Varnel starts on it.

// The HTTP server: port 8080 (the next free one when it is taken), only on
// this machine, pages from html/ (scripts and data stay out of reach).
setint("PORT", "CATALOG", 8080);
setstring("NAME", "CATALOG", "Varnel demo");
setstring("LISTEN_TO", "CATALOG.SOCKETSERVER", "localhost");
setstring("DOCUMENT_ROOT", "CATALOG.SOCKETSERVER", "$PROGDIR$/html");
setstring("DIRECTORY_INDEX", "CATALOG.SOCKETSERVER", "index.html");

// The catalogue database: a SQLite file, made when it is missing.
setstring("NAME", "CATALOG.DATABASE[0]", "DEMO");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/demo.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "DEMO");

// Content types of the served files; pages and style sheets may be sent
// compressed.
setstring("TYPE", "MIMETYPE.HTML", "text/html; charset=utf-8");
setstring("GZIP_ENCODING", "MIMETYPE.HTML", "true");
setstring("TYPE", "MIMETYPE.CSS", "text/css");
setstring("GZIP_ENCODING", "MIMETYPE.CSS", "true");
setstring("TYPE", "MIMETYPE.SVG", "image/svg+xml");
setstring("TYPE", "MIMETYPE.PNG", "image/png");
setstring("TYPE", "MIMETYPE.ICO", "image/x-icon");
