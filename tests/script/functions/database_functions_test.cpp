// The database built-ins, run as command-line script runs of the program
// against database files that each test makes in a scratch catalogue: a
// SQLite 3 file the script creates, a "|" list beside a file that is no
// database, keyed files, a text database, ODBC sources (the SQLite ODBC
// driver and a PostgreSQL server of the test's own), and a file locked by
// a second process. The scripts and their golden outputs are in
// tests/script/functions/data/db.
#include "tests/database/odbc_fixture.h"
#include "tests/support/script_catalog.h"
#include "tests/support/sqlite_file.h"

#include <chrono>
#include <filesystem>
#include <gmock/gmock.h>
#include <sstream>
#include <thread>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/script/functions/data/db";

class DatabaseFunctions : public ::testing::Test {
protected:
    ScriptCatalog catalog_{kData};
};

TEST_F(DatabaseFunctions, SqliteFileMadeFilledAndWalked) {
    catalog_.Run("db_sqlite");
    EXPECT_TRUE(std::filesystem::exists(catalog_ / "new.db"));
}

TEST_F(DatabaseFunctions, SearchFunctionsOnAPlainSqliteFile) {
    dbtest::MakeSqlite3(
        catalog_ / "search.db",
        "CREATE TABLE QVTR_RANGES(QVCR_ID TEXT, QVCR_SORT INTEGER, QVCR_ITEM_FLAG INTEGER,"
        " QVCR_LB TEXT, QVCR_UB TEXT, QVCR_STEP TEXT);"
        "INSERT INTO QVTR_RANGES VALUES('W',3,1536,'0.4','0.8','0.1'),('W',1,0,'0.1','',''),"
        "('W',2,512,'0.2','0.3',''),('COLORS',1,0,'red','',''),('O''Q',1,0,'blue','','');"
        "CREATE TABLE VALS(QVCR_CLASS TEXT, QVCR_ATTRIBUTE TEXT, QVCR_VALUE TEXT, QVCR_FLAG INTEGER);"
        "INSERT INTO VALS VALUES('A','WIDTH','W',256),('B','WIDTH','0.6',0),('C','WIDTH','0.7',0),"
        "('D','WIDTH','1.2',0),('E','HEIGHT','0.6',0),('F','WIDTH','1,[0.1,0.2]',256);");
    catalog_.Run("db_search_functions");
}

TEST_F(DatabaseFunctions, LegacyModeAnswersIntegers) {
    catalog_.Run("db_legacy");
}

TEST_F(DatabaseFunctions, FileListsKeysOptionsAndErrors) {
    catalog_.dir().Write("junk.txt", "just some text, no database\n");
    dbtest::MakeSqlite3(catalog_ / "good.db",
                        "CREATE TABLE G(V TEXT); INSERT INTO G VALUES('good');");
    dbtest::MakeSqlite3(catalog_ / "plain.db",
                        "CREATE TABLE G(V TEXT); INSERT INTO G VALUES('plain');");
    dbtest::MakeKeyed(catalog_ / "keyed.db", "Right-Key-1",
                      "CREATE TABLE K(SECRET TEXT); INSERT INTO K VALUES('hidden');");
    const ProgramResult r = catalog_.Run("db_files");
    // The file that is no database is left as it was.
    EXPECT_EQ(catalog_.dir().Read("junk.txt"), "just some text, no database\n");
    EXPECT_THAT(r.out + r.err, ::testing::Not(::testing::HasSubstr("Key-")));
}

TEST_F(DatabaseFunctions, ExtensionLoadingOnlyForNamedDatabases) {
    catalog_.Replace("db_extensions.cv", "@EXT@", VARNEL_PROBE_EXTENSION);
    catalog_.Run("db_extensions");
}

TEST_F(DatabaseFunctions, TextDatabase) {
    dtxtest::WriteTextDB(catalog_.path(), "texts",
                         "table UNITS\ncolumns ID;NAME;FACTOR\nrow mm;Millimetre;0.001\n"
                         "row m;Metre;1\nrow km;Kilometre;1000\ntable EMPTY\ncolumns A;B\n");
    catalog_.Run("db_textdb");
}

TEST_F(DatabaseFunctions, OdbcSqliteSource) {
    if (odbctest::SqliteOdbcDriver().empty())
        GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    odbctest::UseOwnDriverList();
    dbtest::MakeSqlite3(catalog_ / "odbc.db",
                        "CREATE TABLE G(V TEXT); INSERT INTO G VALUES('first');");
    catalog_.Run("db_odbc");
}

// Named statements and parameter arrays over ODBC bind their values: the
// driver manager's trace of the run shows the statement texts and the
// bindings, and no value in any text.
TEST_F(DatabaseFunctions, OdbcValuesAreBoundNotPasted) {
    if (odbctest::SqliteOdbcDriver().empty())
        GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    // The driver manager cuts long trace file names: the name is relative to
    // the catalogue folder, the program's current folder.
    catalog_.dir().Write("odbcinst.ini", "[ODBC]\nTrace=Yes\nTraceFile=trace.log\n\n[SQLite3]\nDriver=" +
                                             odbctest::SqliteOdbcDriver() + "\n");
    catalog_.dir().Write("odbc.ini", "");
    const std::string savedSys = getenv("ODBCSYSINI") ? getenv("ODBCSYSINI") : "";
    const std::string savedIni = getenv("ODBCINI") ? getenv("ODBCINI") : "";
    setenv("ODBCSYSINI", catalog_.path().c_str(), 1);
    setenv("ODBCINI", (catalog_ / "odbc.ini").c_str(), 1);
    dbtest::MakeSqlite3(
        catalog_ / "bound.db",
        "CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);\n"
        "CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT,"
        " format TEXT);\n"
        "CREATE TABLE G(V TEXT);\n"
        "INSERT INTO SQL_STATEMENTS VALUES('PUT', 'INSERT INTO G VALUES(:V)', ''),"
        " ('GET', 'SELECT V FROM G WHERE V = :V', '');\n"
        "INSERT INTO SQL_IN_VARS VALUES('PUT', ':V', 'VALUE', 'CART', 'TEXT'),"
        " ('GET', ':V', 'VALUE', 'CART', 'TEXT');\n");
    catalog_.Run("db_odbc_bound");
    // The statement texts the driver got ("SQL = [...]" lines of the trace).
    std::istringstream trace(catalog_.dir().Read("trace.log"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(trace, line);)
        if (size_t at = line.find("SQL = ["); at != std::string::npos)
            texts.push_back(line.substr(at + 7, line.find(']', at) - at - 7));
    EXPECT_THAT(texts, ::testing::Contains("INSERT INTO G VALUES(?)"));
    EXPECT_THAT(texts, ::testing::Contains("SELECT V FROM G WHERE V = ?"));
    EXPECT_THAT(texts, ::testing::Each(::testing::Not(::testing::HasSubstr("Marker"))));
    setenv("ODBCSYSINI", savedSys.c_str(), 1);
    setenv("ODBCINI", savedIni.c_str(), 1);
}

TEST_F(DatabaseFunctions, OdbcPostgresServer) {
    if (std::string missing = odbctest::PgServer::MissingBinaries(); !missing.empty())
        GTEST_SKIP() << missing;
    odbctest::UseOwnDriverList();
    odbctest::PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.Start(error)) << error;
    std::string wrong = pg.ConnectString(false) + "Pwd=Not-The-Password;";
    catalog_.Replace("db_postgres.cv", "@PGWRONG@", wrong);
    catalog_.Replace("db_postgres.cv", "@PG@", pg.ConnectString());
    const ProgramResult r = catalog_.Run("db_postgres");
    EXPECT_THAT(r.out + r.err, ::testing::Not(::testing::HasSubstr("Not-The-Password")));
    EXPECT_THAT(r.out + r.err, ::testing::Not(::testing::HasSubstr(odbctest::PgServer::Password)));
}

// The busy handler retries while a second process holds an exclusive
// lock: a lock given up once the handler has retried lets the statement
// through; one held all along makes it fail after the retries (21 pauses of
// at least 20 ms). The scripts log the handler's lines.
// The file is in WAL mode, where the lock leaves reading open, so that the
// script can connect while the lock is held.
TEST_F(DatabaseFunctions, BusyHandlerAgainstASecondProcess) {
    dbtest::MakeSqlite3(catalog_ / "busy.db",
                        "PRAGMA journal_mode = WAL;\nCREATE TABLE T(X INTEGER);");
    {
        dbtest::SqliteLockHolder holder(catalog_ / "busy.db", "T");
        holder.ReleaseWhen([&] {
            return catalog_.dir().Read("db_busy_released.log").find(
                       "sqlite3_busy_handler called 1/20") != std::string::npos;
        });
        catalog_.Run("db_busy_released");
    }
    EXPECT_THAT(catalog_.dir().Read("db_busy_released.log"),
                ::testing::HasSubstr("SQLITE3: warning sqlite3_busy_handler called 1/20 retries"));
    dbtest::SqliteLockHolder holder(catalog_ / "busy.db", "T");
    const auto start = std::chrono::steady_clock::now();
    catalog_.Run("db_busy_locked");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(21 * 20));
    const std::string log = catalog_.dir().Read("db_busy_locked.log");
    EXPECT_THAT(log, ::testing::HasSubstr("sqlite3_busy_handler called 20/20 retries"));
    EXPECT_THAT(log, ::testing::HasSubstr(
                         "SQLITE3: error sqlite3_busy_handler called 21 retries. Giving up.\n"));
}

} // namespace
