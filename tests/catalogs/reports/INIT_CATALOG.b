#mode(ecma)
// A start of the catalogue itself (not a command-line script run): the
// catalogue database as the default one, batch mode outside CD mode, the
// ini file beside the catalogue; RUN_CATALOG.b then works on projects and
// ends the start.
setint("PORT", "CATALOG", 0);
setstring("NAME", "CATALOG.DATABASE[0]", "CATALOG_DB");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/catalog.db");
setstring("NAME", "CATALOG.DATABASE[1]", "LANGUAGE_DB");
setstring("CONNECT", "CATALOG.DATABASE[1]", "SQLITE;$PROGDIR$/catalog.db");
setstring("ID", "CATALOG.DEFAULTDATABASE", "CATALOG_DB");
setstring("ID", "CATALOG.DEFAULTLANGUAGE", "DE");
setstring("FILE_ENDING", "CATALOG.PROJECTLIST", ".prj");
setbool("BATCHMODE", "CATALOG", true);
setbool("INTERNETSERVERINCDMODE", "CATALOG", false);
