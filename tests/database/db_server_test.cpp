// The database server over real SQLite files: plain, keyed and SQLite 2
// databases side by side, connect values, unknown names and the
// parameterised operations.

#include "database/db_server.h"
#include "database/sqlite_drivers.h"
#include "foundation/app_services.h"

#include "db_fixture.h"

#include <filesystem>

using dbtest::DbTest;

namespace {

// Opens real database files through one server and checks the rows, errors and names it gives
// back. A connect value leads InitDB to a file and a driver, the database is registered under a
// name, and later calls reach it by that name. Files are made by the command-line tools in the
// test's folder, so the server reads data it did not write itself. Each test has its own server,
// but the SQLite libraries are shared by the process until CloseAll unloads them.
class DBServerTest : public DbTest {
protected:
    // Answers the first column of the first row as text, whatever the query selects. The row count
    // is ignored, and the holder takes the record set, so no delete follows.
    std::string Count(const std::string& db, const std::string& sql) {
        IRecSet* rs = nullptr;
        server.SelectSQL(db, sql, rs, 0);
        CDBRecSet holder(rs);
        return holder.GetString(0);
    }
    CDBServer server;
};

TEST_F(DBServerTest, PlainKeyedAndSqlite2DatabasesOpenSideBySide) {
    dbtest::MakeSqlite3(Path("plain.db"), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('plain');");
    dbtest::MakeKeyed(Path("keyed.db"), "s3cret",
                      "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('keyed');");
    dbtest::MakeSqlite2(Path("old.db"), "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('old');");

    // The three connect values differ in form: a bare path, a key between ":see:" and the next
    // colon, and a path after "DBQ=". None of them names the SQLite version; the server finds out
    // from the file that old.db needs the SQLite 2 driver.
    ASSERT_NE(server.InitDB("SQLITE;" + Path("plain.db"), "PLAIN", ""), nullptr);
    ASSERT_NE(server.InitDB("SQLITE;:see:s3cret:" + Path("keyed.db"), "KEYED", ""), nullptr);
    ASSERT_NE(server.InitDB("SQLITE;DBQ=" + Path("old.db"), "OLD", ""), nullptr);

    // Interleaved use of the three connections in one process.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Count("PLAIN", "SELECT v FROM t"), "plain");
        EXPECT_EQ(Count("KEYED", "SELECT v FROM t"), "keyed");
        EXPECT_EQ(Count("OLD", "SELECT v FROM t"), "old");
        // Each round adds one row behind the first, so the first row stays the same and two rounds
        // leave 1 + 2 = 3 rows.
        EXPECT_TRUE(server.ExecSQL("KEYED", "INSERT INTO t VALUES('k2')"));
        EXPECT_TRUE(server.ExecSQL("OLD", "INSERT INTO t VALUES('o2')"));
    }
    EXPECT_EQ(Count("KEYED", "SELECT count(*) FROM t"), "3");
    EXPECT_EQ(Count("OLD", "SELECT count(*) FROM t"), "3");

    // The casts show which driver class was chosen, as a wrong one gives null. The check after
    // them stops the test before a null pointer is used.
    auto* plain = dynamic_cast<CSQLite3DBBase*>(server.GetSQLiteDatabase("PLAIN")->SqlDriver());
    auto* keyed = dynamic_cast<CSQLite3DBBase*>(server.GetSQLiteDatabase("KEYED")->SqlDriver());
    auto* old = dynamic_cast<CSQLite2DBBase*>(server.GetSQLiteDatabase("OLD")->SqlDriver());
    ASSERT_TRUE(plain && keyed && old);
    // Both files use the SQLite 3 driver class, but each connection works through a library of its
    // own kind.
    EXPECT_EQ(plain->Library(), ESQLiteLibrary::Plain);
    EXPECT_EQ(keyed->Library(), ESQLiteLibrary::Encrypting);
    EXPECT_FALSE(plain->IsKeyed());
    EXPECT_TRUE(keyed->IsKeyed());
    // SQLite numbers its versions as major * 1000000 + minor * 1000 + patch, so 2.8.17 is 2008017
    // and 3.12.0 is 3012000.
    EXPECT_EQ(old->GetLibraryVersion(), 2008017);
    EXPECT_GE(plain->GetLibraryVersion(), 3012000);
    EXPECT_TRUE(keyed->FeatureFlag());

    std::string v;
    EXPECT_TRUE(server.GetDriverOption("OLD", "type", v));
    EXPECT_EQ(v, "SQLITE2");
    // Option names are accepted in either case.
    EXPECT_TRUE(server.GetDriverOption("KEYED", "TYPE", v));
    EXPECT_EQ(v, "SQLITE3");
    EXPECT_TRUE(server.GetDriverOption("KEYED", "file_path", v));
    // The reported path is the file alone, without the ":see:" part and the key.
    EXPECT_EQ(v, Path("keyed.db"));

    // The keyed file is really enciphered: the plain tool cannot read it.
    EXPECT_FALSE(dbtest::RunSqlTool("sqlite3", Path("keyed.db"), "SELECT * FROM t;"));
}

TEST_F(DBServerTest, FileNamesExpandTheirFolderAndTakeWindowsForms) {
    dbtest::MakeSqlite3(Path("Data.db"), "CREATE TABLE t(x); INSERT INTO t VALUES(3);");
    // The folder must be set before InitDB, which replaces $PROGDIR$ with it.
    GetApp()->SetProgramFolder(dir_.string());
    ASSERT_NE(server.InitDB("SQLITE;$PROGDIR$\\DATA.DB", "P", ""), nullptr);
    EXPECT_EQ(Count("P", "SELECT x FROM t"), "3");
    std::string path;
    EXPECT_TRUE(server.GetDriverOption("P", "file_path", path));
    // The file was asked for as DATA.DB after a backslash, but the reported path has the spelling
    // found on disk and a normal slash.
    EXPECT_EQ(path, Path("Data.db"));
}

TEST_F(DBServerTest, InitDBRefusesEmptyAndDuplicateNames) {
    dbtest::MakeSqlite3(Path("a.db"), "CREATE TABLE a(x); INSERT INTO a VALUES(1);");
    dbtest::MakeSqlite3(Path("b.db"), "CREATE TABLE b(x);");
    // A database without a name could not be looked up later, so InitDB answers null although the
    // file itself is good.
    EXPECT_EQ(server.InitDB("SQLITE;" + Path("a.db"), "", ""), nullptr);
    CDatabase* first = server.InitDB("SQLITE;" + Path("a.db"), "DB", "");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(server.InitDB("SQLITE;" + Path("b.db"), "DB", ""), nullptr);
    // The refused second open must leave the first entry alone. Reading table a proves this,
    // because b.db has no such table.
    EXPECT_EQ(server.GetDatabase("DB"), first);
    EXPECT_EQ(Count("DB", "SELECT x FROM a"), "1");
}

TEST_F(DBServerTest, ConnectValueTriesFilesInOrder) {
    dbtest::MakeSqlite3(Path("good.db"), "CREATE TABLE good(x); INSERT INTO good VALUES(7);");
    // The text lacks the header of an SQLite file, so opening it as a database fails and the next
    // part of the connect value gets its turn.
    std::ofstream(Path("junk.txt")) << "this is no database file at all, not even close\n";

    // The first file is no SQLite file: the second is read.
    ASSERT_NE(server.InitDB("SQLITE;" + Path("junk.txt") + "|" + Path("good.db"), "A", ""),
              nullptr);
    EXPECT_EQ(Count("A", "SELECT x FROM good"), "7");

    // An empty part between two bars is tried and fails; the next file opens.
    ASSERT_NE(server.InitDB("SQLITE;" + Path("junk.txt") + "||" + Path("good.db"), "B", ""),
              nullptr);
    EXPECT_EQ(Count("B", "SELECT x FROM good"), "7");

    // A missing first file is created and opened; the second is never tried.
    ASSERT_NE(server.InitDB("SQLITE;DBQ=" + Path("new.db") + "|" + Path("good.db"), "C", ""),
              nullptr);
    EXPECT_TRUE(std::filesystem::exists(Path("new.db")));
    // sqlite_master has one row for each table. The count 0 shows that new.db was opened, since
    // good.db would give 1.
    EXPECT_EQ(Count("C", "SELECT count(*) FROM sqlite_master"), "0");
    // It is still empty when it is closed, and then deleted again.
    EXPECT_TRUE(server.RemoveDatabase("C"));
    EXPECT_FALSE(std::filesystem::exists(Path("new.db")));
    // The entry went with the first removal, so a second one finds nothing.
    EXPECT_FALSE(server.RemoveDatabase("C"));

    // Nothing opens: no entry.
    EXPECT_EQ(server.InitDB("SQLITE;" + Path("junk.txt"), "D", ""), nullptr);
    EXPECT_EQ(server.GetDatabase("D"), nullptr);
}

TEST_F(DBServerTest, UnknownNamesAndTheDefaultDatabase) {
    dbtest::MakeSqlite3(Path("std.db"), "CREATE TABLE t(x);");
    // Registering under this name is enough to make it the default database; the test does not
    // call SetDefaultDatabase.
    ASSERT_NE(server.InitDB("SQLITE;" + Path("std.db"), "STANDARD_DB", ""), nullptr);

    IRecSet* rs = nullptr;
    // SelectSQL takes the name as given: the empty name is unknown.
    EXPECT_EQ(server.SelectSQL("", "SELECT 1", rs, 0), 0);
    // The unknown name leaves the caller's pointer null, so there is no record set to delete.
    EXPECT_EQ(rs, nullptr);
    // ExecSQL, GetLastError and GetLastSQLState take the empty name as the
    // default database.
    EXPECT_TRUE(server.ExecSQL("", "INSERT INTO t VALUES(1)"));
    // This failure provides the message that the next calls read.
    EXPECT_FALSE(server.ExecSQL("", "INSERT INTO nowhere VALUES(1)"));
    std::string text;
    server.GetLastError(text, "", false);
    EXPECT_EQ(text, "no such table: nowhere");
    // With true as its last argument the call gives the error text. With false it gives a state
    // code, which is empty for this SQLite error.
    server.GetLastSQLState(text, "", true);
    EXPECT_EQ(text, "no such table: nowhere");
    server.GetLastSQLState(text, "", false);
    EXPECT_EQ(text, "");

    // Unknown names.
    EXPECT_FALSE(server.ExecSQL("NOPE", "SELECT 1"));
    // No database stands behind this name, so the server supplies the answers itself: a fixed
    // text, and 08003, the standard SQLSTATE for a connection that does not exist.
    server.GetLastError(text, "NOPE", false);
    EXPECT_EQ(text, "error: unknown database id");
    server.GetLastSQLState(text, "NOPE", false);
    EXPECT_EQ(text, "08003");
    EXPECT_FALSE(server.GetDriverOption("NOPE", "type", text));
    // The text still held 08003 before the call, so a failed option query clears its output.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(server.SetDriverOption("NOPE", "null_data", "1"));
    // Exec on no database runs nothing and answers true.
    EXPECT_TRUE(server.Exec(nullptr, "anything"));
    EXPECT_EQ(server.GetDefaultDatabase(), server.GetDatabase("STANDARD_DB"));
}

TEST_F(DBServerTest, MapsFromQueries) {
    dbtest::MakeSqlite3(Path("m.db"),
                        "CREATE TABLE m(k TEXT, v TEXT, w TEXT);"
                        "INSERT INTO m VALUES('a','1','x'),('b','2','y'),('a','3','z');");
    CDatabase* db = server.InitDB("SQLITE;" + Path("m.db"), "M", "");
    CDBStringMap map;
    // Columns are found by name without regard to case. The answer counts the rows read, not the
    // entries: key a comes twice, the later z replaces x, and 3 rows leave 2 entries.
    EXPECT_EQ(server.SelectIntoMap(db, "SELECT * FROM m", map, "K", "w"), 3);
    EXPECT_EQ(map, (CDBStringMap{{"a", "z"}, {"b", "y"}}));
    map.clear();
    // Here position decides: the first column is the key and the second the value.
    EXPECT_EQ(server.SelectPairsIntoMap(db, "SELECT v, k FROM m", map), 3);
    EXPECT_EQ(map, (CDBStringMap{{"1", "a"}, {"2", "b"}, {"3", "a"}}));
    map = {{"keep", "me"}};
    // A query without rows must not clear what the map already holds.
    EXPECT_EQ(server.SelectPairsIntoMap(db, "SELECT v, k FROM m WHERE 0", map), 0);
    EXPECT_EQ(map, (CDBStringMap{{"keep", "me"}}));
}

// Parameters are bound on SQLite 3 and filled in as literals on SQLite 2;
// both must give the same rows.
TEST_F(DBServerTest, FormattedStatementsBindTheirParameters) {
    const std::string schema = "CREATE TABLE p(id INTEGER, name TEXT, price REAL, note TEXT);";
    dbtest::MakeSqlite3(Path("p3.db"), schema);
    dbtest::MakeSqlite2(Path("p2.db"), schema);
    ASSERT_NE(server.InitDB("SQLITE;" + Path("p3.db"), "P3", ""), nullptr);
    ASSERT_NE(server.InitDB("SQLITE;" + Path("p2.db"), "P2", ""), nullptr);

    // Running the same steps on both databases shows that bound values and written-out literals
    // behave alike.
    for (const char* name : {"P3", "P2"}) {
        SCOPED_TRACE(name);
        // The name has a quote and a question mark. On SQLite 2 the quote must not close the
        // literal, and the question mark must not be taken for another parameter.
        CSqlParamList insert = {CSqlParam::Int(1), CSqlParam::Text("O'Brien ?"),
                                CSqlParam::Double(2.5), CSqlParam::Null()};
        // Four markers match the four values. If the one in the comment counted too, a fifth value
        // would be needed.
        EXPECT_TRUE(server.ExecFormatted(
            name, "INSERT INTO p VALUES(?, ?, ?, ?) -- a ? in a comment is no parameter", &insert));
        CSqlParamList insert2 = {CSqlParam::Int(2), CSqlParam::Text("x' OR '1'='1"),
                                 CSqlParam::Double(-0.125), CSqlParam::Bool(true)};
        EXPECT_TRUE(server.ExecFormatted(name, "INSERT INTO p VALUES(?, ?, ?, ?)", &insert2));
        // A marker without a parameter list is refused, so no row is added.
        EXPECT_FALSE(server.ExecFormatted(name, "INSERT INTO p VALUES(?)", nullptr));

        IRecSet* rs = nullptr;
        CSqlParamList where = {CSqlParam::Text("O'Brien ?")};
        // The match on IS NULL shows that the null parameter was stored as a real NULL and not as
        // text.
        EXPECT_EQ(server.SelectFormatted(name, "SELECT * FROM p WHERE name = ? AND note IS NULL",
                                         &where, rs),
                  1);
        CDBRecSet holder(rs);
        EXPECT_EQ(holder.GetInt("id"), 1);
        EXPECT_EQ(holder.GetDouble("price"), 2.5);

        // The quote in a value never ends the literal.
        CSqlParamList injection = {CSqlParam::Text("x' OR '1'='1")};
        // If the quote ended the literal, the condition would read name = 'x' OR '1'='1' and match
        // both rows. One row means the whole value was compared as text.
        EXPECT_EQ(server.SelectFormatted(name, "SELECT * FROM p WHERE name = ?", &injection,
                                         holder.Inner()),
                  1);
        // The true parameter was stored as 1.
        EXPECT_EQ(holder.GetString("note"), "1");
        // Without a parameter list SelectFormatted gives 0, even though this statement has no
        // markers and the table holds two rows.
        EXPECT_EQ(server.SelectFormatted(name, "SELECT * FROM p", nullptr, holder.Inner()), 0);
    }
    // Prepared statements are an ODBC feature: the SQLite drivers refuse them.
    CSqlParamList none;
    EXPECT_EQ(server.CreateStatement("P3", "SELECT 1", &none), -1);
    EXPECT_EQ(server.CreateStatement("P3", "SELECT 1", nullptr), -1);
    CSqlParamTypeList noTypes;
    EXPECT_EQ(server.GetStatementParamTypes("P3", "SELECT 1", &noTypes), -1);
    // An unknown database gives 0 here, unlike the -1 with which an SQLite driver refuses.
    EXPECT_EQ(server.SetStatementParamTypes("NOPE", "SELECT 1", &noTypes), 0);
}

TEST_F(DBServerTest, CloseAllEmptiesTheRegistryAndUnloadsTheLibraries) {
    dbtest::MakeSqlite3(Path("c.db"), "CREATE TABLE c(x);");
    dbtest::MakeSqlite2(Path("c2.db"), "CREATE TABLE c(x);");
    ASSERT_NE(server.InitDB("SQLITE;" + Path("c.db"), "C", ""), nullptr);
    ASSERT_NE(server.InitDB("SQLITE;" + Path("c2.db"), "C2", ""), nullptr);
    EXPECT_TRUE(IsSQLiteLibraryLoaded(ESQLiteLibrary::Plain));
    EXPECT_TRUE(IsSQLiteLibraryLoaded(ESQLiteLibrary::Version2));
    // Sets the default explicitly, so that the null found after CloseAll shows it was reset and
    // does not point to a closed database.
    server.SetDefaultDatabase(server.GetDatabase("C"));
    EXPECT_TRUE(server.CloseAll());
    EXPECT_EQ(server.GetDatabase("C"), nullptr);
    EXPECT_EQ(server.GetDefaultDatabase(), nullptr);
    EXPECT_FALSE(IsSQLiteLibraryLoaded(ESQLiteLibrary::Plain));
    // No keyed database was opened here, so this one has to be absent like the other two.
    EXPECT_FALSE(IsSQLiteLibraryLoaded(ESQLiteLibrary::Encrypting));
    EXPECT_FALSE(IsSQLiteLibraryLoaded(ESQLiteLibrary::Version2));
    // And they load again for the next database.
    ASSERT_NE(server.InitDB("SQLITE;" + Path("c.db"), "C", ""), nullptr);
    EXPECT_TRUE(server.ExecSQL("C", "INSERT INTO c VALUES(1)"));
}

TEST_F(DBServerTest, MissingSqlite2LibraryFailsTheFallback) {
    dbtest::MakeSqlite2(Path("old.db"), "CREATE TABLE t(v);");
    // Unloads any library that an earlier open left in the process, so the open below has to load
    // it under the new name.
    server.CloseAll();
    SetSQLiteLibraryName(ESQLiteLibrary::Version2, Path("no-such-library.so"));
    EXPECT_EQ(server.InitDB("SQLITE;" + Path("old.db"), "OLD", ""), nullptr);
    server.CloseAll();
}

} // namespace
