#mode(ecma)
// A system-assigned loopback port, a language database and an ini file in a
// folder of the user's configuration folder.
setint("PORT", "CATALOG", 0);
setbool("CDSOCKETMODE", "CATALOG", true);
setstring("NAME", "CATALOG", "app-test/catalogue");
setstring("NAME", "CATALOG.DATABASE[0]", "LANGUAGE_DB");
setstring("CONNECT", "CATALOG.DATABASE[0]", "SQLITE;$PROGDIR$/lang.sqlite");
setstring("NAME", "CATALOG.DATABASE[1]", "LOGGING_DB");
setstring("CONNECT", "CATALOG.DATABASE[1]", "SQLITE;/nonexistent-folder/log.sqlite");
setstring("ID", "CATALOG.DEFAULTDATABASE", "LANGUAGE_DB");
setstring("ID", "CATALOG.DEFAULTLANGUAGE", "DE");
setstring("NAME", "CATALOG.INIFILE", "app.ini");
setstring("PATH", "CATALOG.INIFILE", "$USER_APPDATA$\\VarnelAppTest");
if (getenv("APP_MODE") == "batch")
    setbool("BATCHMODE", "CATALOG", true);
if (getenv("APP_LOG") == "on") {
    logtracestate(true);
    logtraceln("log on");
}
if (getenv("APP_STRINGS") == "on")
    setbool("USETEXTSDTX", "CATALOG", true);
