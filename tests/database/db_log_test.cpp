// What the database layer writes to the log: the lines operators read, the
// lines that must not appear, and no key in any line.

#include "database/db_server.h"
#include "database/sqlite_drivers.h"

#include "db_fixture.h"

#include <gmock/gmock.h>

using dbtest::DbTest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Drives the database server through opens, failing statements and closing, then compares the text
// of the log file. EnableLog points the process's log at a file in the test's own folder, and
// LogText flushes it before reading. Where EnableLog is called decides which lines a test can see,
// so several tests open their databases first and switch the log on afterwards.
class DBLogTest : public DbTest {
protected:
    CDBServer server;
};

TEST_F(DBLogTest, OpenLines) {
    dbtest::MakeSqlite3(Path("a.db"), "CREATE TABLE t(x);");
    EnableLog();
    ASSERT_NE(server.InitDB("SQLITE;" + Path("a.db"), "A", "LoadDBInMemory"), nullptr);
    // This file does not exist yet. The open still succeeds, and the log notes that the file was
    // not found.
    ASSERT_NE(server.InitDB("SQLITE;" + Path("new.db"), "B", ""), nullptr);
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("SQLITE3: database " + Path("a.db") + " connected successfully\n"));
    EXPECT_THAT(log, HasSubstr("SQLITE3: database options: LoadDBInMemory\n"));
    // One long substring holds the three lines, so they must follow each other directly and in
    // this order.
    EXPECT_THAT(log, HasSubstr("SQLITE3: creating memory DB from: " + Path("a.db") +
                               "\n"
                               "SQLITE3: copy DB to memory\n"
                               "SQLITE3: successfully created memory DB from: " +
                               Path("a.db") + "\n"));
    EXPECT_THAT(log, HasSubstr("SQLITE3: database " + Path("new.db") + " not found\n"));
}

TEST_F(DBLogTest, ErrorsAndTheExpectedMissingTranslationTable) {
    dbtest::MakeSqlite3(Path("a.db"), "CREATE TABLE t(x);");
    dbtest::MakeSqlite2(Path("b.db"), "CREATE TABLE t(x);");
    ASSERT_NE(server.InitDB("SQLITE;" + Path("a.db"), "A", ""), nullptr);
    ASSERT_NE(server.InitDB("SQLITE;" + Path("b.db"), "B", ""), nullptr);
    // The log goes on after both opens, so it holds just the lines of the statements below.
    EnableLog();
    // A is an SQLite 3 file and B an SQLite 2 file, so each statement passes through both drivers.
    for (const char* db : {"A", "B"}) {
        IRecSet* rs = nullptr;
        // A missing translation table gives 0 rows like any other missing table, but without a log
        // line.
        EXPECT_EQ(server.SelectSQL(db, "SELECT * FROM DE_TRANSLATIONS", rs, 0), 0);
        EXPECT_EQ(server.SelectSQL(db, "SELECT * FROM missing", rs, 0), 0);
        delete rs;
        EXPECT_FALSE(server.ExecSQL(db, "UPDATE nowhere SET x = 1"));
    }
    const std::string log = LogText();
    EXPECT_THAT(log, Not(HasSubstr("TRANSLATIONS")));
    EXPECT_THAT(log, HasSubstr("SQLITE3: sqlite3_prepare error: 'no such table: missing', "
                               "sql-statement: SELECT * FROM missing\n"));
    EXPECT_THAT(log, HasSubstr("SQLITE3: sqlite3_exec error: 'no such table: nowhere', "
                               "sql-statement: UPDATE nowhere SET x = 1\n"));
    // The SQLite 2 driver reports its selects under sqlite_exec too, while SQLite 3 names the
    // prepare step for a select.
    EXPECT_THAT(log, HasSubstr("SQLITE2: sqlite_exec error: 'no such table: missing', "
                               "sql-statement: SELECT * FROM missing\n"));
    EXPECT_THAT(log, HasSubstr("SQLITE2: sqlite_exec error: 'no such table: nowhere', "
                               "sql-statement: UPDATE nowhere SET x = 1\n"));
}

TEST_F(DBLogTest, NoLineNamesAKey) {
    dbtest::MakeKeyed(Path("k.db"), "Top-Secret-42", "CREATE TABLE t(x);");
    EnableLog();
    // The failed open leaves no entry behind, so the next line can use the name K again.
    EXPECT_EQ(server.InitDB("SQLITE;:see:Wrong-Key-17:" + Path("k.db"), "K", ""), nullptr);
    ASSERT_NE(server.InitDB("SQLITE;:see:Top-Secret-42:" + Path("k.db"), "K", ""), nullptr);
    // A failing statement that carries a key in its text.
    EXPECT_FALSE(server.ExecSQL("K", "SELECT ':see:Top-Secret-42:x.db' FROM nowhere"));
    EXPECT_FALSE(server.ExecSQL("K", "PRAGMA key = 'Top-Secret-42'; SELECT * FROM nowhere"));
    const std::string log = LogText();
    // A wrong key fails silently at the key pragma or "PRAGMA encoding":
    // only the right key's open reports a connection.
    size_t first = log.find("connected successfully");
    // Stops the test if no connection was logged, because the search below starts one past this
    // position.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("connected successfully", first + 1), std::string::npos);
    // Shows that the failing statements did reach the log. Without this, the two checks below
    // would also pass on a log that left them out.
    EXPECT_THAT(log, HasSubstr("no such table: nowhere"));
    // Only the first part of each key is searched for, so a key that was cut short in the log
    // would be found as well.
    EXPECT_THAT(log, Not(HasSubstr("Top-Secret")));
    EXPECT_THAT(log, Not(HasSubstr("Wrong-Key")));
}

TEST_F(DBLogTest, BusyHandlerLines) {
    EnableLog();
    // The handler is called directly, so no locked database is needed. SQLite stops waiting when
    // the handler returns 0 and tries again on any other value; here count 21 is over the limit of
    // 20 and count 3 is under it.
    EXPECT_EQ(CSQLite3DBBase::BusyHandler(nullptr, 21), 0);
    EXPECT_EQ(CSQLite3DBBase::BusyHandler(nullptr, 3), 1);
    const std::string log = LogText();
    EXPECT_THAT(log,
                HasSubstr("SQLITE3: error sqlite3_busy_handler called 21 retries. Giving up.\n"));
    // The wait is not a fixed number, so the pattern accepts 20 to 59 ms.
    EXPECT_THAT(log, ::testing::ContainsRegex(
                         "SQLITE3: warning sqlite3_busy_handler called 3/20 retries\\. Retry in "
                         "(2[0-9]|3[0-9]|4[0-9]|5[0-9]) ms\\.\n"));
}

TEST_F(DBLogTest, MissingSqlite2LibraryIsNamed) {
    dbtest::MakeSqlite2(Path("old.db"), "CREATE TABLE t(x);");
    SetSQLiteLibraryName(ESQLiteLibrary::Version2, Path("libnothere.so"));
    EnableLog();
    EXPECT_EQ(server.InitDB("SQLITE;" + Path("old.db"), "OLD", ""), nullptr);
    EXPECT_THAT(LogText(),
                HasSubstr("SQLITE2: library " + Path("libnothere.so") + " not available\n"));
}

TEST_F(DBLogTest, CellSharingStatisticsAtCloseAll) {
    dbtest::MakeSqlite3(Path("s.db"),
                        "CREATE TABLE t(x); INSERT INTO t VALUES('a'),('a'),('a'),('b');");
    ASSERT_NE(server.InitDB("SQLITE;" + Path("s.db"), "S", ""), nullptr);
    IRecSet* rs = nullptr;
    // The column holds a, a, a, b. The second and third a can share the text of the first, which
    // makes 2 of 4 cells, or 50%.
    ASSERT_EQ(server.SelectSQL("S", "SELECT x FROM t ORDER BY rowid", rs, 0), 4);
    delete rs;
    // The statistics are written by CloseAll, so the log can stay off until here.
    EnableLog();
    server.CloseAll();
    // 2 of 4 cells shared (the counters are process-wide: this test runs alone).
    EXPECT_THAT(LogText(),
                HasSubstr("[SQLITE_STRPTR_VEC: string ref. count = 2, hit rate = 50%]\n"));
}

} // namespace
