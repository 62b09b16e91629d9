// The ODBC driver against the SQLite ODBC driver through unixODBC: connect
// strings, statements, queries, prepared statements, options and the log.

#include "database/db_server.h"
#include "database/odbc_driver.h"

#include "db_fixture.h"
#include "odbc_fixture.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the driver through unixODBC against a small SQLite file, partly behind CDBServer under a
// database id and partly on a driver object directly. SetUp makes the file with its three rows for
// each test; nothing is connected until a test passes Connect() to InitDB or to a driver. Query
// then fills a record set through the server. Tests that check log lines call EnableLog before the
// action that writes them and read LogText afterwards.
class ODBCTest : public dbtest::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A failed ASSERT in SetUp also keeps the test body from running, so no test goes on
        // without the driver.
        ASSERT_FALSE(odbctest::SqliteOdbcDriver().empty()) << "libsqliteodbc is not installed";
        // Has to come before the first connect: the driver manager finds the name SQLite3 through
        // the environment set here.
        odbctest::UseOwnDriverList();
        db_ = Path("odbc.db");
        // The tests count on these rows: ids 1 to 3 exist and 99 does not, row 1 has a NULL note,
        // row 3 a very small number and a name beyond ASCII.
        dbtest::MakeSqlite3(db_, R"(
            CREATE TABLE item(id INTEGER, price REAL, name TEXT, note TEXT);
            INSERT INTO item VALUES (1, 2.5, 'Schraube', NULL);
            INSERT INTO item VALUES (2, 0.125, 'Mutter', 'M8');
            INSERT INTO item VALUES (3, 1e-7, 'Ümlaut ß', 'x');
        )");
    }
    std::string Connect() const { return "DRIVER=SQLite3;Database=" + db_; }

    // Returns the number of rows. A select that fails gives 0 as well, so 0 alone does not tell an
    // empty result from an error.
    long Query(const std::string& name, const std::string& sql, CDBRecSet& rs) {
        return server.SelectSQL(name, sql, rs.Inner(), 0);
    }

    std::string db_;
    CDBServer server;
};

TEST_F(ODBCTest, ConnectValuesAndTheServerEntry) {
    EnableLog();
    // "ODBC;" twice in front: the string after both.
    ASSERT_NE(server.InitDB("ODBC;ODBC;" + Connect(), "CAT", ""), nullptr);
    std::string value;
    ASSERT_TRUE(server.GetDriverOption("CAT", "connect", value));
    // The driver completed the string.
    EXPECT_THAT(value, HasSubstr("Database=" + db_));
    // rfind with position 0 only looks at the start, so a result other than 0 means that no
    // "ODBC;" is left in front.
    EXPECT_NE(value.rfind("ODBC;", 0), 0u);
    EXPECT_TRUE(server.GetDriverOption("CAT", "type", value));
    EXPECT_EQ(value, "ODBC");
    EXPECT_TRUE(server.GetDriverOption("CAT", "driver_connections", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(server.GetDriverOption("CAT", "dbms_name", value));
    EXPECT_EQ(value, "SQLite");
    EXPECT_TRUE(server.GetDriverOption("CAT", "driver_name", value));
    EXPECT_THAT(value, HasSubstr("sqlite3odbc"));
    EXPECT_FALSE(server.GetDriverOption("CAT", "no_such_option", value));

    CODBCSqliteBase ansi;
    // The word ANSI in the prefix switches the mode; the rest of the string connects as usual.
    ASSERT_TRUE(ansi.Connect("ODBC,ANSI;" + Connect(), false));
    EXPECT_TRUE(ansi.IsAnsiMode());
    ansi.Close();
    EXPECT_FALSE(ansi.IsOpen());

    // A driver that does not exist: no database, a diagnostic in the log.
    EXPECT_EQ(server.InitDB("DRIVER=NoSuchDriver;PWD=geheim99;", "BAD", ""), nullptr);
    // The failed InitDB leaves no entry under BAD, so the server can only answer that the id is
    // unknown. The driver's own diagnostic is found in the log.
    std::string error;
    server.GetLastError(error, "BAD", false);
    EXPECT_EQ(error, "error: unknown database id");

    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("ODBC: database CAT connected successfully\n"));
    EXPECT_THAT(log, HasSubstr("[ODBC Error: \""));
    EXPECT_THAT(log, HasSubstr("] [SQL command: DRIVER=NoSuchDriver;PWD=***;]\n"));
    // Searches the whole log, not just the masked line above, so the password may not turn up in
    // another message either.
    EXPECT_THAT(log, Not(HasSubstr("geheim99")));
}

TEST_F(ODBCTest, PromptModesAreNeverShown) {
    EnableLog();
    CODBCSqliteBase driver;
    ASSERT_TRUE(driver.Connect(Connect(), true));
    EXPECT_THAT(LogText(), HasSubstr("[ODBC: driver prompts are not shown: completion mode 1 "
                                     "asked, connecting without a prompt]\n"));
}

TEST_F(ODBCTest, SelectReadsEveryColumnKind) {
    ASSERT_NE(server.InitDB(Connect(), "CAT", ""), nullptr);
    const std::string longText(300, 'L');
    // The -3 goes into a REAL column and is read back below with GetInt, which covers an integer
    // taken from a double column.
    ASSERT_TRUE(server.ExecSQL("CAT", "INSERT INTO item VALUES (4, -3, '" + longText + "', '')"));
    CDBRecSet rs;
    ASSERT_EQ(Query("CAT", "SELECT id, price, name, note FROM item ORDER BY id", rs), 4);
    EXPECT_EQ(rs.GetColumnTypeByName("id"), DB_TYPE_INTEGER);
    EXPECT_EQ(rs.GetColumnTypeByName("price"), DB_TYPE_DOUBLE);
    EXPECT_EQ(rs.GetColumnTypeByName("name"), DB_TYPE_OTHER);
    EXPECT_EQ(rs.GetString("id"), "1");
    EXPECT_EQ(rs.GetString("price"), "2.5");
    // Column names are found whatever their case: the query calls this one "name".
    EXPECT_EQ(rs.GetString("NAME"), "Schraube");
    EXPECT_EQ(rs.GetString("note"), "");
    // With null_data off a NULL arrives as an empty text, so row 1 (NULL) and row 4 ('') read the
    // same here.
    EXPECT_FALSE(rs.IsNull("note")); // null_data is off
    rs.MoveNext();
    EXPECT_EQ(rs.GetString("price"), "0.125");
    rs.MoveNext();
    EXPECT_EQ(rs.GetString("price"), "1e-07");
    EXPECT_EQ(rs.GetString("name"), "Ümlaut ß");
    rs.MoveNext();
    // A text longer than the first piece of 80 bytes comes whole.
    EXPECT_EQ(rs.GetString("name"), longText);
    EXPECT_EQ(rs.GetInt("price"), -3);

    // A query without rows: true, names known, no fields.
    CDBRecSet empty;
    EXPECT_EQ(Query("CAT", "SELECT id, name FROM item WHERE id > 99", empty), 0);
    EXPECT_EQ(empty.GetFieldIndex("name"), 1);
    EXPECT_EQ(empty.GetFieldCount(), 0);
    EXPECT_TRUE(empty.IsEOF());

    // Upper-cased names when the process-wide flag is set.
    SetDBUpperCaseColumns(true);
    // Goes to the driver below the record set, whose lookup ignores case and would hide the
    // difference in the names.
    CSQLiteDB* db = server.GetSQLiteDatabase("CAT");
    CDBQueryResult raw;
    EXPECT_TRUE(db->SqlDriver()->Select("SELECT name AS LowerName FROM item", raw, 0));
    // Reset before the ASSERT below, which can leave the test early; the flag would otherwise stay
    // set for later tests in this process.
    SetDBUpperCaseColumns(false);
    ASSERT_TRUE(raw.columns);
    EXPECT_EQ(raw.columns->begin()->first, "LOWERNAME");
}

TEST_F(ODBCTest, ExecAnswersAndErrors) {
    ASSERT_NE(server.InitDB(Connect(), "CAT", ""), nullptr);
    EnableLog();
    // An update that meets no row is a success (no data).
    EXPECT_TRUE(server.ExecSQL("CAT", "UPDATE item SET note = 'y' WHERE id = 99"));
    EXPECT_FALSE(server.ExecSQL("CAT", "INSERT INTO missing VALUES (1)"));
    std::string state, error;
    server.GetLastSQLState(state, "CAT", false);
    server.GetLastError(error, "CAT", false);
    // Checks only the length, five characters as for any SQLSTATE, so the test does not depend on
    // which state the driver picks.
    EXPECT_EQ(state.size(), 5u);
    EXPECT_THAT(error, HasSubstr("missing"));
    // Passing true clears the stored error after reading it, and the state goes with it, as the
    // next read shows. The calls with false above left both in place.
    server.GetLastError(error, "CAT", true);
    server.GetLastSQLState(state, "CAT", false);
    EXPECT_EQ(state, "");
    // A select of a statement without columns is no result.
    CDBRecSet rs;
    // The table does not exist, so this select fails, yet the answer is 0 as for an empty result.
    // Only the log line tells them apart.
    EXPECT_EQ(Query("CAT", "SELECT * FROM missing", rs), 0);
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("[SQL command: INSERT INTO missing VALUES (1)]\n"));
    EXPECT_THAT(log, HasSubstr("[SQL command: SELECT * FROM missing]\n"));

    // Text that is not valid UTF-8 goes out in the ANSI form, on Exec and on
    // Select alike, and comes back repaired.
    ASSERT_TRUE(server.ExecSQL("CAT", "INSERT INTO item VALUES (9, 0, 'M\xFChle', NULL)"));
    CDBRecSet latin;
    ASSERT_EQ(Query("CAT", "SELECT name FROM item WHERE name = 'M\xFChle'", latin), 1);
    EXPECT_EQ(latin.GetString(0), "Mühle");
}

TEST_F(ODBCTest, PreparedStatementsWithParameters) {
    ASSERT_NE(server.InitDB(Connect(), "CAT", ""), nullptr);
    // One value for each "?" in order. The quote in O'Brien is not doubled, since the text travels
    // as a value and not as SQL.
    const CSqlParamList row = {CSqlParam::Int(7), CSqlParam::Double(0.75),
                               CSqlParam::Text("O'Brien äöü"), CSqlParam::Null()};
    ASSERT_TRUE(server.ExecFormatted("CAT", "INSERT INTO item VALUES (?, ?, ?, ?)", &row));
    CDBRecSet rs;
    const CSqlParamList key = {CSqlParam::Int(7)};
    ASSERT_EQ(server.SelectFormatted("CAT", "SELECT * FROM item WHERE id = ?", &key, rs.Inner()),
              1);
    EXPECT_EQ(rs.GetString("name"), "O'Brien äöü");
    EXPECT_EQ(rs.GetString("price"), "0.75");

    // A kept statement: prepared once, run with changing values.
    const std::string sql = "SELECT name FROM item WHERE id = ? OR name = ?";
    EXPECT_EQ(server.CreateStatement("CAT", sql, nullptr), -1); // no parameter array
    const CSqlParamList none;
    // An empty list is enough to prepare, unlike a null pointer; the answer is the number of
    // markers in the text, here 2.
    EXPECT_EQ(server.CreateStatement("CAT", sql, &none), 2);
    // Going back to 1 after 2 would show a value left over from the run before. The name "-"
    // matches no row, so the id alone decides.
    for (int id : {1, 2, 1}) {
        const CSqlParamList p = {CSqlParam::Int(id), CSqlParam::Text("-")};
        CDBRecSet r;
        ASSERT_EQ(server.SelectFormatted("CAT", sql, &p, r.Inner()), 1) << id;
        EXPECT_EQ(r.GetString(0), id == 1 ? "Schraube" : "Mutter");
    }
    // An injection attempt is only a value.
    const CSqlParamList evil = {CSqlParam::Int(0), CSqlParam::Text("x' OR '1'='1")};
    CDBRecSet r;
    EXPECT_EQ(server.SelectFormatted("CAT", sql, &evil, r.Inner()), 0);

    // Parameter descriptions are kept per text.
    const CSqlParamTypeList types = {{4, 0, 0, 1, false}, {-9, 50, 0, 0, false}};
    EXPECT_EQ(server.SetStatementParamTypes("CAT", sql, &types), 2);
    CSqlParamTypeList back;
    EXPECT_EQ(server.GetStatementParamTypes("CAT", sql, &back), 2);
    EXPECT_EQ(back, types);
    const CSqlParamList p = {CSqlParam::Int(2), CSqlParam::Text("-")};
    CDBRecSet again;
    EXPECT_EQ(server.SelectFormatted("CAT", sql, &p, again.Inner()), 1);
    // Drops the parameter descriptions together with the statement, so asking for them afterwards
    // gives -1.
    server.DeleteStatement("CAT", sql);
    EXPECT_EQ(server.GetStatementParamTypes("CAT", sql, &back), -1);

    // With prepared statements off the values become literals in the text.
    ASSERT_TRUE(server.SetDriverOption("CAT", "prepared_statements", "0"));
    // The quote must be escaped when the value is written into the text. Id 8 does not exist, so
    // row 2 changes through the fixed "id = 2", from 'M8' to "it's".
    const CSqlParamList q = {CSqlParam::Text("it's"), CSqlParam::Int(8)};
    ASSERT_TRUE(server.ExecFormatted("CAT", "UPDATE item SET note = ? WHERE id = ? OR id = 2", &q));
    // The same call gave 2 above; with the option off nothing is prepared and it answers -1.
    EXPECT_EQ(server.CreateStatement("CAT", sql, &none), -1);
    CDBRecSet note;
    ASSERT_EQ(Query("CAT", "SELECT note FROM item WHERE id = 2", note), 1);
    EXPECT_EQ(note.GetString(0), "it's");
}

TEST_F(ODBCTest, OptionsAndNullData) {
    CODBCSqliteBase driver;
    std::string value;
    // Options can be read before connecting; -1 is the timeout's starting value.
    ASSERT_TRUE(driver.GetOption("query_timeout", value));
    EXPECT_EQ(value, "-1");
    ASSERT_TRUE(driver.Connect(Connect(), false));
    // Option names are matched without regard to case.
    ASSERT_TRUE(driver.GetOption("Prepared_Statements", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(driver.SetOption("query_timeout", "5"));
    ASSERT_TRUE(driver.GetOption("query_timeout", value));
    EXPECT_EQ(value, "5");
    // A negative timeout is accepted but stored as -1, so -8 reads back as -1.
    EXPECT_TRUE(driver.SetOption("query_timeout", "-8"));
    driver.GetOption("query_timeout", value);
    EXPECT_EQ(value, "-1");
    EXPECT_TRUE(driver.SetOption("multithread", "1"));
    EXPECT_TRUE(driver.FeatureFlag());
    EXPECT_FALSE(driver.SetOption("type", "x"));
    EXPECT_FALSE(driver.SetOption("save_prepared_statement", "SELECT 1"));
    EXPECT_TRUE(driver.SetOption("autocommit", "0"));
    ASSERT_TRUE(driver.GetOption("autocommit", value));
    EXPECT_EQ(value, "0");
    EXPECT_TRUE(driver.SetOption("autocommit", "1"));

    // From here a NULL cell holds the marker instead of an empty text: row 1 has it, while row 2
    // with 'M8' does not.
    EXPECT_TRUE(driver.SetOption("null_data", "1"));
    CSQLiteRecSet rs;
    CDBQueryResult result;
    ASSERT_TRUE(driver.Select("SELECT note FROM item ORDER BY id", result, 0));
    ASSERT_TRUE(result.rows);
    ASSERT_EQ(result.rows->size(), 3u);
    EXPECT_EQ((*result.rows)[0]->cells[0], DBNullMarker());
    EXPECT_NE((*result.rows)[1]->cells[0], DBNullMarker());
}

TEST_F(ODBCTest, NoPasswordInAnyLogLine) {
    EnableLog();
    CODBCSqliteBase driver;
    ASSERT_TRUE(driver.Connect(Connect() + ";PWD=hidden-pw-1;", false));
    // The driver keeps the real password in its connect string; masking applies to what is logged.
    EXPECT_THAT(driver.GetConnectString(), HasSubstr("hidden-pw-1"));
    // A reconnect, asked for by the option, writes its line and connects
    // again (the driver's completed string lacks the driver's name, so the
    // string first given serves).
    driver.SetOption("reconnect", "1");
    EXPECT_FALSE(driver.Exec("broken statement", true));
    EXPECT_FALSE(driver.ReconnectArmed());
    EXPECT_TRUE(driver.IsOpen());
    // Shows that the new connection works: the update meets no row, which counts as success.
    EXPECT_TRUE(driver.Exec("UPDATE item SET note = 'z' WHERE id = 99", true));
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("[ODBC: connected: \""));
    EXPECT_THAT(log, HasSubstr("[ODBC Driver Reconnect: \"DSN=;Database=/"));
    EXPECT_THAT(log, HasSubstr("[SQL command: broken statement]\n"));
    EXPECT_THAT(log, Not(HasSubstr("hidden-pw-1")));
}

} // namespace
