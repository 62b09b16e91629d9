// Named SQL statements from a real catalogue database: reading, filling the
// variables from a mask and from a variable map, and running them.

#include "database/db_server.h"

#include "db_fixture.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/store.h"

using dbtest::DbTest;

namespace {

// Fills named SQL statements from catalogue tables and checks both the finished text and the rows
// it yields. A row of SQL_STATEMENTS holds the text and its database; rows of SQL_IN_VARS tie a
// placeholder to a variable, a source and a format. MASKE takes the value from the caller's map or
// the search object, another context from the store; text is quoted and zahl is written as a bare
// number. This is a raw literal, so the \n inside BY_GROUP is a backslash and an n, while
// GetStatement is expected to answer a real line break.
const char* kCatalog = R"SQL(
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE parts(nr INTEGER, name TEXT, grp TEXT);
INSERT INTO parts VALUES(1, 'bolt', 'A'), (2, 'nut', 'A'), (3, 'O''Ring', 'B');

INSERT INTO SQL_STATEMENTS VALUES('BY_GROUP',
  'SELECT nr FROM parts\nWHERE grp = :GRP -- the group\n	AND nr >= :MIN ORDER BY nr', '');
INSERT INTO SQL_IN_VARS VALUES('BY_GROUP', ':GRP', 'group', 'MASKE', 'TEXT');
INSERT INTO SQL_IN_VARS VALUES('BY_GROUP', ':MIN', 'min', 'MASKE', 'zahl');

INSERT INTO SQL_STATEMENTS VALUES('TWICE',
  'SELECT count(*) FROM parts WHERE name = :N OR name = :N OR name = :N', '');
INSERT INTO SQL_IN_VARS VALUES('TWICE', ':N', 'name', 'MASKE', 'text');

INSERT INTO SQL_STATEMENTS VALUES('TWO', 'SELECT :A AS a, :B AS b, :AB AS ab', '');
INSERT INTO SQL_IN_VARS VALUES('TWO', ':A', 'a', 'MASKE', 'text');
INSERT INTO SQL_IN_VARS VALUES('TWO', ':B', 'b', 'MASKE', 'text');
INSERT INTO SQL_IN_VARS VALUES('TWO', ':AB', 'ab', 'MASKE', 'zahl');

INSERT INTO SQL_STATEMENTS VALUES('OTHER_DB', 'SELECT v FROM t', 'SECOND');
INSERT INTO SQL_STATEMENTS VALUES('LOST_DB', 'SELECT 1', 'NOT_THERE');
INSERT INTO SQL_STATEMENTS VALUES('ADD', 'INSERT INTO parts VALUES(:NR, :NAME, ''C'')', '');
INSERT INTO SQL_IN_VARS VALUES('ADD', ':NR', 'nr', 'MASKE', 'zahl');
INSERT INTO SQL_IN_VARS VALUES('ADD', ':NAME', 'name', 'MASKE', 'text');
INSERT INTO SQL_STATEMENTS VALUES('SEARCH', 'SELECT nr FROM parts WHERE name = :NAME OR nr = :NR OR grp = :G', '');
INSERT INTO SQL_IN_VARS VALUES('SEARCH', ':NAME', 'TERM', 'MASKE', 'text');
INSERT INTO SQL_IN_VARS VALUES('SEARCH', ':NR', 'NUMBER', 'MASKE', 'zahl');
INSERT INTO SQL_IN_VARS VALUES('SEARCH', ':G', 'GROUP', 'SEARCHCTX', 'text');
INSERT INTO SQL_STATEMENTS VALUES('CTX', 'SELECT :NAME AS name, :QTY AS qty, :MISSING AS m', '');
INSERT INTO SQL_IN_VARS VALUES('CTX', ':NAME', 'NAME', 'ITEM', 'text');
INSERT INTO SQL_IN_VARS VALUES('CTX', ':QTY', 'QTY', 'ITEM', 'zahl');
INSERT INTO SQL_IN_VARS VALUES('CTX', ':MISSING', 'GONE', 'ITEM', 'text');
INSERT INTO SQL_STATEMENTS VALUES('CTX_STOP', 'SELECT :A AS a, :N AS n, :B AS b', '');
INSERT INTO SQL_IN_VARS VALUES('CTX_STOP', ':A', 'A', 'ITEM', 'text');
INSERT INTO SQL_IN_VARS VALUES('CTX_STOP', ':N', 'NOPE', 'ITEM', 'zahl');
INSERT INTO SQL_IN_VARS VALUES('CTX_STOP', ':B', 'NAME', 'ITEM', 'text');
INSERT INTO SQL_STATEMENTS VALUES('BROKEN', 'INSERT INTO nowhere VALUES(1)', '');
INSERT INTO SQL_STATEMENTS VALUES('O''Q', 'SELECT ''quoted id''', '');
)SQL";

// Each test gets newly built databases and its own server. The catalogue database also holds the
// table parts, so statements can be looked up and run on the same connection, while the second
// database proves that DATENBANK redirects a statement.
class SQLBuilderTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        dbtest::MakeSqlite3(Path("cat.db"), kCatalog);
        dbtest::MakeSqlite3(Path("second.db"),
                            "CREATE TABLE t(v); INSERT INTO t VALUES('second');");
        // The tests pass no database for the lookup, and the catalogue is found here. Statements
        // with an empty DATENBANK run here too.
        ASSERT_NE(server.InitDB("SQLITE;" + Path("cat.db"), "STANDARD_DB", ""), nullptr);
        ASSERT_NE(server.InitDB("SQLITE;" + Path("second.db"), "SECOND", ""), nullptr);
    }
    // Answers just the finished text and drops the database name. base is the store prefix for
    // context variables; statements with mask variables alone can leave it empty.
    std::string Built(const std::string& id, const CDBStringMap& mask,
                      const std::string& base = "") {
        std::string dbName;
        return server.BuildStatement(nullptr, id, base, mask, dbName);
    }
    CDBServer server;
};

TEST_F(SQLBuilderTest, ReadsAndFillsAStatement) {
    // The start value tells two cases apart: a statement found with an empty DATENBANK clears
    // dbName, while an unknown id leaves it untouched.
    std::string dbName = "unchanged";
    EXPECT_EQ(server.GetStatement(nullptr, "BY_GROUP", dbName),
              "SELECT nr FROM parts\nWHERE grp = :GRP -- the group\n\tAND nr >= :MIN ORDER BY nr");
    EXPECT_EQ(dbName, "");
    // The id itself contains a quote, so the lookup must escape it as well.
    EXPECT_EQ(server.GetStatement(nullptr, "O'Q", dbName), "SELECT 'quoted id'");
    dbName = "unchanged";
    EXPECT_EQ(server.GetStatement(nullptr, "NOPE", dbName), "");
    EXPECT_EQ(dbName, "unchanged");

    // Comments and tabs are gone, the values quoted by their format.
    EXPECT_EQ(Built("BY_GROUP", {{"group", "A"}, {"min", "2"}}),
              "SELECT nr FROM parts\nWHERE grp = 'A' AND nr >= 2 ORDER BY nr");
    CDBRecSet rs;
    // Group A has the numbers 1 and 2; a minimum of 2 leaves one row. With an empty minimum below,
    // the number becomes 0 and both rows match.
    EXPECT_EQ(server.SelectStatement(rs.Inner(), "BY_GROUP", "", {{"group", "A"}, {"min", "2"}}, 0),
              1);
    EXPECT_EQ(rs.GetInt("nr"), 2);
    EXPECT_EQ(rs.SelectStatement(server, "BY_GROUP", "", {{"group", "A"}, {"min", ""}}), 2);
}

TEST_F(SQLBuilderTest, ValuesAreQuotedAndNeverRescanned) {
    // The statement TWO has the placeholders :A, :B and :AB, so one name is the start of another.
    // Replacing :A inside :AB would spoil the third column in these cases.
    struct Case {
        // The keys are the program variable names from the catalogue, such as "ab", not the
        // placeholders. In the second case a holds ":B"; a second pass over the filled text would
        // put the value of b there.
        CDBStringMap mask;
        std::string sql;
    } cases[] = {
        {{{"a", "x"}, {"b", "y"}, {"ab", "12.5"}}, "SELECT 'x' AS a, 'y' AS b, 12.5 AS ab"},
        // A value that looks like a placeholder stays inside its quotes.
        {{{"a", ":B"}, {"b", " or 1=1 --"}, {"ab", "1"}},
         "SELECT ':B' AS a, ' or 1=1 --' AS b, 1 AS ab"},
        {{{"a", "O'Ring"}, {"b", "''"}, {"ab", "-3"}},
         "SELECT 'O''Ring' AS a, '''''' AS b, -3 AS ab"},
        // Numbers that are not decimal numbers become 0.
        {{{"a", ""}, {"b", ""}, {"ab", "1; DROP TABLE parts"}}, "SELECT '' AS a, '' AS b, 0 AS ab"},
        {{{"a", ""}, {"b", ""}, {"ab", ""}}, "SELECT '' AS a, '' AS b, 0 AS ab"},
        {{{"a", ""}, {"b", ""}, {"ab", "1e5"}}, "SELECT '' AS a, '' AS b, 0 AS ab"},
        // A missing mask value leaves its placeholder.
        {{{"a", "x"}, {"ab", "2"}}, "SELECT 'x' AS a, :B AS b, 2 AS ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Built("TWO", c.mask), c.sql);

    CDBRecSet rs;
    // Running the statement shows that the quoting is undone by the database: the values come back
    // exactly as they went in.
    ASSERT_EQ(server.SelectStatement(rs.Inner(), "TWO", "",
                                     {{"a", ":B"}, {"b", "O'Ring"}, {"ab", "1"}}, 0),
              1);
    EXPECT_EQ(rs.GetString("a"), ":B");
    EXPECT_EQ(rs.GetString("b"), "O'Ring");
}

TEST_F(SQLBuilderTest, EveryOccurrenceIsReplaced) {
    // One catalogue row serves all three places in the text.
    EXPECT_EQ(Built("TWICE", {{"name", "nut"}}),
              "SELECT count(*) FROM parts WHERE name = 'nut' OR name = 'nut' OR name = 'nut'");
    CDBRecSet rs;
    // The select answers 1 because count(*) gives one row; the value in that row is also 1, since
    // one part is named O'Ring.
    EXPECT_EQ(server.SelectStatement(rs.Inner(), "TWICE", "", {{"name", "O'Ring"}}, 0), 1);
    EXPECT_EQ(rs.GetInt(0), 1);
}

TEST_F(SQLBuilderTest, VariableMapFillsTheSameWay) {
    std::string dbName;
    // The values come straight from the map, without a store prefix. As with a mask, a missing
    // value leaves its placeholder and the later :AB is still filled.
    EXPECT_EQ(server.BuildStatementWithContext(nullptr, "TWO", {{"a", "x"}, {"ab", "7"}}, dbName),
              "SELECT 'x' AS a, :B AS b, 7 AS ab");
    CDBRecSet rs;
    EXPECT_EQ(server.SelectStatementWithContext(rs.Inner(), "TWICE", {{"name", "bolt"}}), 1);
    EXPECT_EQ(rs.GetInt(0), 1);
}

TEST_F(SQLBuilderTest, MissingVariablesAreTracedInDebugMode) {
    CTraceChannels* channels = GetTraceChannels();
    // The trace goes to a file of this test, so its content can be compared as a whole.
    channels->SetFileName(Path("trace.txt"));
    channels->Set("SQL", QV_TRACE_FILE);
    std::string dbName;
    server.BuildStatementWithContext(nullptr, "TWO", {{"a", "x"}}, dbName);
    // The file is closed before reading so that buffered text can't be missed.
    channels->CloseFile();
    EXPECT_EQ(dbtest::ReadFile(Path("trace.txt")), ""); // debug mode is off
    // The debug flag belongs to the application object, not to the fixture, so it is switched off
    // again right after the build.
    GetApp()->SetDebugFlag(true);
    server.BuildStatementWithContext(nullptr, "TWO", {{"a", "x"}}, dbName);
    GetApp()->SetDebugFlag(false);
    channels->CloseFile();
    const std::string trace = dbtest::ReadFile(Path("trace.txt"));
    EXPECT_NE(trace.find("#Error - Building SQL ('CDBServer::Build') ID (TWO), variable (:B) not "
                         "found.\nCheck spelling!"),
              std::string::npos);
    // Both b and ab are missing from the map. The second message shows that filling goes on after
    // the first missing variable.
    EXPECT_NE(trace.find("variable (:AB) not found"), std::string::npos);
    // The channels are shared beyond this test, so SQL tracing is turned off again.
    channels->Set("SQL", 0);
}

TEST_F(SQLBuilderTest, StatementsRunOnTheirDatabase) {
    CDBRecSet rs;
    // Table t exists only in the second database, so a row proves that the statement left the
    // catalogue's connection.
    EXPECT_EQ(server.SelectStatement(rs.Inner(), "OTHER_DB", "", {}, 0), 1);
    EXPECT_EQ(rs.GetString("v"), "second");
    // An unregistered DATENBANK: no rows and no record set.
    EXPECT_EQ(server.SelectStatement(rs.Inner(), "LOST_DB", "", {}, 0), 0);
    // rs still held the row from OTHER_DB; the failed call must drop it, or a caller would read
    // old data.
    EXPECT_EQ(rs.Get(), nullptr);
    // An unknown statement yields no rows.
    EXPECT_EQ(server.SelectStatement(rs.Inner(), "NOPE", "", {}, 0), 0);
}

TEST_F(SQLBuilderTest, ExecuteStatement) {
    // The number goes in bare and the name quoted, which gives VALUES(9, 'washer', 'C').
    EXPECT_TRUE(server.ExecuteStatement("ADD", "", {{"nr", "9"}, {"name", "washer"}}));
    CDBRecSet rs;
    // The row is read back with plain SQL on the database registered by name, without the
    // catalogue.
    ASSERT_EQ(server.SelectSQL("STANDARD_DB", "SELECT name FROM parts WHERE nr = 9", rs.Inner(), 0),
              1);
    EXPECT_EQ(rs.GetString(0), "washer");
    // Unknown statements and unregistered databases are failures.
    EXPECT_FALSE(server.ExecuteStatement("NOPE", "", {}));
    // The text of LOST_DB is a valid SELECT, so the failure comes from its database name alone.
    EXPECT_FALSE(server.ExecuteStatement("LOST_DB", "", {}));
    // A failing statement is a failure.
    EXPECT_FALSE(server.ExecuteStatement("BROKEN", "", {}));
}

TEST_F(SQLBuilderTest, ContextVariablesComeFromTheStore) {
    CQVSStore& store = GetGlobalStore();
    // A context variable is found under base, context and variable name: "SN7", "ITEM" and "NAME"
    // give this path.
    store.SetString("SN7.ITEM.NAME", "O'Ring");
    // The quantity is stored as an integer here and as text further down; both end up as a bare
    // number.
    store.SetInt("SN7.ITEM.QTY", 12);
    store.SetString("SN7.ITEM.A", "a");
    // A missing text variable becomes the empty literal.
    EXPECT_EQ(Built("CTX", {}, "SN7"), "SELECT 'O''Ring' AS name, 12 AS qty, '' AS m");
    // The variable still exists but is empty, so it becomes 0. That differs from a missing number
    // variable, which ends the filling.
    store.SetString("SN7.ITEM.QTY", "");
    EXPECT_EQ(Built("CTX", {}, "SN7"), "SELECT 'O''Ring' AS name, 0 AS qty, '' AS m");
    // A missing number variable stops the filling: later rows stay unfilled.
    EnableLog();
    // The catalogue rows are worked through in order: :A is filled, :N is not found, and :B is
    // left although SN7.ITEM.NAME exists.
    EXPECT_EQ(Built("CTX_STOP", {}, "SN7"), "SELECT 'a' AS a, :N AS n, :B AS b");
    // This build adds the mask warning to the same log: b has no value in the map. The log is read
    // once, after both builds.
    EXPECT_EQ(Built("TWO", {{"a", "x"}}, ""), "SELECT 'x' AS a, :B AS b, :AB AS ab");
    const std::string log = LogText();
    EXPECT_NE(log.find("#Error - 'CSQLBuilder::Build': Context-Obj (ITEM) not found\n"),
              std::string::npos);
    EXPECT_NE(log.find("#Warning - 'CSQLBuilder::Build': Repl. String (b) not found in 'MASKE'\n"),
              std::string::npos);

    CDBRecSet rs;
    store.SetString("SN7.ITEM.QTY", "3");
    // The filled text also runs: :QTY is written as 3 and :MISSING as an empty literal.
    ASSERT_EQ(server.SelectStatement(rs.Inner(), "CTX", "SN7", {}, 0), 1);
    EXPECT_EQ(rs.GetString("name"), "O'Ring");
    EXPECT_EQ(rs.GetInt("qty"), 3);
}

// The document-index search object as the builder sees it: values by name.
class FakeSearch : public IQVObject {
public:
    // The map is taken by value and moved in, so the object keeps its own copy of the values.
    explicit FakeSearch(CDBStringMap values) : values_(std::move(values)) {}
    // The copy is a new heap object that the caller has to delete.
    IQVObject* Clone() const override { return new FakeSearch(values_); }
    int GetTypeId() const override { return 0; }
    // out is set in both cases: to the value on a hit, to an empty text on a miss. The return
    // value is what tells a missing name from an empty value.
    bool GetValueAsString(const char* path, CNorqString& out, IQVContext*, int) override {
        auto it = values_.find(path);
        out = it == values_.end() ? "" : it->second;
        return it != values_.end();
    }
    // The typed read and both writes refuse, so the builder can get values from this object only
    // as text.
    bool GetValue(const char*, CVariant&, IQVContext*) override { return false; }
    bool SetValue(const char*, const CVariant&, IQVContext*) override { return false; }
    bool SetValueAsString(const char*, const char*, IQVContext*) override { return false; }

private:
    CDBStringMap values_;
};

TEST_F(SQLBuilderTest, SearchStatementTakesMaskValuesFromTheSearchObject) {
    // TERM and NUMBER are the program variables of :NAME and :NR. The third variable of SEARCH
    // belongs to SEARCHCTX and is not looked for here.
    FakeSearch search({{"TERM", "O'Ring"}, {"NUMBER", "2"}});
    std::string dbName = "x";
    // The context variable is not in the store: its row is skipped.
    EXPECT_EQ(server.BuildSearchStatement("SEARCH", "", &search, dbName),
              "SELECT nr FROM parts WHERE name = 'O''Ring' OR nr = 2 OR grp = :G");
    // The "x" is gone because the statement was found and its DATENBANK is empty.
    EXPECT_EQ(dbName, "");
    // Without a search object the mask rows are skipped too.
    EXPECT_EQ(server.BuildSearchStatement("SEARCH", "", nullptr, dbName),
              "SELECT nr FROM parts WHERE name = :NAME OR nr = :NR OR grp = :G");
    EXPECT_EQ(server.BuildSearchStatement("NOPE", "", &search, dbName), "");
}

} // namespace
