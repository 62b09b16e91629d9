// Record sets over real SQLite results: navigation, reads by position, name
// and type, in-memory changes and the cell sharing.

#include "database/db_server.h"

#include "db_fixture.h"
#include "foundation/key_hash.h"
#include "foundation/store.h"

#include <climits>

using dbtest::DbTest;

namespace {

// Runs queries against a small real SQLite table and checks what the record set answers. SetUp
// builds the table and registers the database as "R"; a test then sends SQL through Query, which
// fills the shared handle rs, and reads, moves or changes rs. Another Query on the same handle
// replaces its rows and starts at the first one. Some tests also touch state outside the fixture,
// such as the cell counters, the upper-case switch and the global store, so they compare
// differences, switch back or use their own key prefix.
class RecordSetTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The rows are picked for the conversions: n holds NULL, then blanks with digits and
        // letters, then a decimal comma. 'beta' stands in two rows so that cell sharing has
        // something to share.
        dbtest::MakeSqlite3(Path("r.db"),
                            "CREATE TABLE r(id INTEGER, Name TEXT, price REAL, flag TEXT, n TEXT);"
                            "INSERT INTO r VALUES(1, 'alpha', 1.5, 'TRUE', NULL);"
                            "INSERT INTO r VALUES(2, 'beta', 2.25, 'yes', '  42abc');"
                            "INSERT INTO r VALUES(3, 'beta', 3.0, '10', '3,5');");
        // NullDataOption later addresses this connection by the name "R". A failed assertion here
        // keeps the test body from running with a null db.
        db = server.InitDB("SQLITE;" + Path("r.db"), "R", "");
        ASSERT_NE(db, nullptr);
    }
    // The result is the row count, and a failing query also answers 0, so a caller can't tell it
    // from an empty result by the count alone.
    long Query(const std::string& sql) { return server.Select(db, sql, rs.Inner(), 0); }

    CDBServer server;
    CDatabase* db = nullptr;
    CDBRecSet rs;
};

TEST_F(RecordSetTest, ReadsByPositionNameAndType) {
    ASSERT_EQ(Query("SELECT * FROM r ORDER BY id"), 3);
    EXPECT_EQ(rs.GetFieldCount(), 5);
    EXPECT_EQ(rs.GetFieldIndex("name"), 1); // names ignore case
    EXPECT_EQ(rs.GetFieldIndex("NAME"), 1);
    EXPECT_EQ(rs.GetFieldIndex("missing"), -1);
    EXPECT_EQ(rs.GetFieldName(1), "Name");
    EXPECT_EQ(rs.GetFieldName(9), "");
    EXPECT_TRUE(rs.HasField("PRICE"));
    EXPECT_EQ(rs.GetColumnType(0), DB_TYPE_INTEGER);
    EXPECT_EQ(rs.GetColumnType(2), DB_TYPE_DOUBLE);
    EXPECT_EQ(rs.GetColumnType(1), DB_TYPE_OTHER);
    EXPECT_EQ(rs.GetColumnType(4), DB_TYPE_OTHER); // NULL in the first row
    // Position 5 is one past the last of the five columns and answers 0, as an unknown name does.
    EXPECT_EQ(rs.GetColumnType(5), 0);
    EXPECT_EQ(rs.GetColumnTypeByName("Price"), DB_TYPE_DOUBLE);
    EXPECT_EQ(rs.GetColumnTypeByName("nope"), 0);

    EXPECT_EQ(rs.GetInt(0), 1);
    EXPECT_EQ(rs.GetString("name"), "alpha");
    EXPECT_EQ(rs.GetString(std::string("NAME")), "alpha");
    EXPECT_DOUBLE_EQ(rs.GetDouble("price"), 1.5);
    EXPECT_FLOAT_EQ(rs.GetFloat(2), 1.5f);
    EXPECT_EQ(rs.GetChar("name"), 'a');
    EXPECT_EQ(rs.GetChar("n"), 0);
    // The old text shows that a hit overwrites v and that a bad position clears it instead of
    // leaving it alone.
    std::string v = "old";
    EXPECT_TRUE(rs.GetValue("Name", v));
    EXPECT_EQ(v, "alpha");
    EXPECT_FALSE(rs.GetValueFromIdx(17, v));
    EXPECT_EQ(v, "");
    // The current row comes back as texts: the REAL reads "1.5" and the NULL in n becomes an empty
    // string.
    const std::vector<std::string>* row = rs.GetRowValues();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(*row, (std::vector<std::string>{"1", "alpha", "1.5", "TRUE", ""}));

    rs.MoveNext();
    EXPECT_EQ(rs.GetInt("n"), 42); // blanks, digits, then letters
    EXPECT_EQ(rs.GetShort("n"), 42);
    rs.MoveNext();
    EXPECT_DOUBLE_EQ(rs.GetDouble("n"), 3.5); // a decimal comma
    EXPECT_EQ(rs.GetInt("name"), 0);          // letters
}

TEST_F(RecordSetTest, WideQueryText) {
    CSQLiteRecSet wide;
    // No name equals this text, so three rows come back. That proves the statement is accepted but
    // not that the characters survive; the next query checks that.
    ASSERT_TRUE(
        wide.Query(db, 0, std::u16string(u"SELECT Name FROM r WHERE Name <> '\u00e4\U0001F600'")));
    EXPECT_EQ(wide.GetRecordCount(), 3);
    ASSERT_TRUE(wide.Query(db, 0, std::u16string(u"SELECT '\u00e4\U0001F600' AS t")));
    // The UTF-16 text comes back as UTF-8: two bytes for U+00E4 and four for U+1F600, which was a
    // surrogate pair in the query.
    EXPECT_EQ(wide.GetString("t"), "\xc3\xa4\xf0\x9f\x98\x80");
}

TEST_F(RecordSetTest, BooleanTexts) {
    ASSERT_EQ(Query("SELECT 'TRUE', 'true', '1', '10', 'yes', '0', '', NULL"), 1);
    // '10' counts as true but 'yes' does not; an empty text and NULL are false.
    const bool expected[] = {true, true, true, true, false, false, false, false};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rs.GetBool(i), expected[i]) << i;
}

TEST_F(RecordSetTest, NavigationAtTheEnds) {
    ASSERT_EQ(Query("SELECT id FROM r ORDER BY id"), 3);
    // Two steps from row 0 reach row 2, the last one, which is not yet the end. The third step
    // passes it, and reads then answer neutral values instead of failing.
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_FALSE(rs.IsEOF());
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetString(0), "");
    EXPECT_EQ(rs.GetInt(0), 0);
    rs.MoveFirst();
    EXPECT_EQ(rs.GetInt(0), 1);

    // Prior from row 0 wraps to the largest position: no current row.
    EXPECT_FALSE(rs.Move(0, DBMOVE_PRIOR));
    EXPECT_EQ(rs.GetRowIndex(), UINT32_MAX);
    EXPECT_TRUE(rs.IsEOF());
    // A move to the last row works even from the position without a current row.
    EXPECT_TRUE(rs.Move(0, DBMOVE_LAST));
    EXPECT_EQ(rs.GetInt(0), 3);
    // Absolute positions count from 0, so 1 is the row with id 2. The relative step of -1 then
    // returns to row 0, and Skip(2) goes to row 2.
    EXPECT_TRUE(rs.Move(1, DBMOVE_ABSOLUTE));
    EXPECT_EQ(rs.GetInt(0), 2);
    EXPECT_TRUE(rs.Move(-1, DBMOVE_RELATIVE));
    EXPECT_EQ(rs.GetInt(0), 1);
    rs.Skip(2);
    EXPECT_EQ(rs.GetInt(0), 3);
    EXPECT_TRUE(rs.Move(0, 99)); // another kind only re-reads the row
    EXPECT_EQ(rs.GetInt(0), 3);

    // Deleting the last row leaves the position past the end.
    rs.DeleteRow();
    // The position stays at 2 while the count drops to 2, so there is no current row and a second
    // delete changes nothing.
    EXPECT_EQ(rs.GetRecordCount(), 2);
    EXPECT_TRUE(rs.IsEOF());
    rs.DeleteRow(); // nothing to delete
    EXPECT_EQ(rs.GetRecordCount(), 2);
    rs.MoveFirst();
    rs.DeleteRow(); // the following row moves up
    EXPECT_EQ(rs.GetInt(0), 2);
}

TEST_F(RecordSetTest, EmptyResultCarriesNoColumns) {
    // The query names five columns, yet without a row the record set knows none of them: names,
    // types and positions are all unknown.
    ASSERT_EQ(Query("SELECT * FROM r WHERE id > 100"), 0);
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetRecordCount(), 0);
    EXPECT_EQ(rs.GetFieldCount(), 0);
    EXPECT_EQ(rs.GetFieldIndex("id"), -1);
    EXPECT_EQ(rs.GetFieldName(0), "");
    EXPECT_EQ(rs.GetColumnType(0), 0);
    EXPECT_FALSE(rs.HasField("id"));
    EXPECT_EQ(rs.GetRowValues(), nullptr);

    // A failing query leaves an empty record set too.
    EXPECT_EQ(Query("SELECT * FROM nowhere"), 0);
    // The failed query still leaves a record set object behind, unlike the handle below that was
    // never filled.
    ASSERT_NE(rs.Get(), nullptr);
    EXPECT_TRUE(rs.IsEOF());

    // A handle without a record set answers neutral values.
    CDBRecSet none;
    EXPECT_TRUE(none.IsEOF());
    EXPECT_EQ(none.GetString("x"), "");
    EXPECT_EQ(none.GetFieldIndex("x"), -1);
    EXPECT_EQ(none.GetRecordCount(), 0);
    // These calls return nothing to compare; the check is that they come back without a record
    // set.
    none.MoveFirst();
    none.DeleteRow();
}

TEST_F(RecordSetTest, ChangesStayInMemory) {
    ASSERT_EQ(Query("SELECT id, Name FROM r ORDER BY id"), 3);
    EXPECT_TRUE(rs.SetValue("NAME", "changed"));
    EXPECT_EQ(rs.GetString("name"), "changed");
    EXPECT_FALSE(rs.SetValue("nope", "x"));
    EXPECT_FALSE(rs.SetValueFromIdx(5, "x"));
    // Column 0 exists, but skipping past the three rows leaves no current row to write to.
    rs.Skip(10);
    EXPECT_FALSE(rs.SetValueFromIdx(0, "x"));
    // A second query reads the database again and still finds "alpha", so SetValue changed just
    // the rows held by rs.
    CDBRecSet again;
    ASSERT_EQ(server.Select(db, "SELECT Name FROM r WHERE id = 1", again.Inner(), 0), 1);
    EXPECT_EQ(again.GetString(0), "alpha");
}

TEST_F(RecordSetTest, NullDataOption) {
    ASSERT_EQ(Query("SELECT n FROM r WHERE id = 1"), 1);
    EXPECT_EQ(rs.GetString(0), "");
    // Without the option a NULL looks like an empty text, and IsNull can't tell them apart. The
    // query is repeated after each change of the option.
    EXPECT_FALSE(rs.IsNull("n"));
    ASSERT_TRUE(server.SetDriverOption("R", "null_data", "1"));
    std::string v;
    EXPECT_TRUE(server.GetDriverOption("R", "null_data", v));
    EXPECT_EQ(v, "1");
    ASSERT_EQ(Query("SELECT n, '' AS e FROM r WHERE id = 1"), 1);
    EXPECT_EQ(rs.GetString(0), "");
    EXPECT_TRUE(rs.IsNull("N"));
    EXPECT_TRUE(rs.IsNullFromIdx(0));
    EXPECT_FALSE(rs.IsNull("e")); // an empty text is no NULL
    // The driver accepts "yes" as a value, but NULLs are reported only after "1" in this test.
    ASSERT_TRUE(server.SetDriverOption("R", "null_data", "yes"));
    ASSERT_EQ(Query("SELECT n FROM r WHERE id = 1"), 1);
    EXPECT_FALSE(rs.IsNull("n"));
}

TEST_F(RecordSetTest, EqualValuesOfAColumnShareOneText) {
    CDBCellCounters& c = DBCellCounters();
    // The counters may already hold counts from earlier queries and c is a reference, so the start
    // values are copied and differences compared. Three rows of two columns give 6 cells, one of
    // them shared.
    uint64_t shared = c.shared, total = c.total;
    ASSERT_EQ(Query("SELECT Name, id FROM r ORDER BY id"), 3);
    // "beta" repeats in the column Name; the ids differ.
    EXPECT_EQ(c.shared - shared, 1u);
    EXPECT_EQ(c.total - total, 6u);
    const CDBRows& rows = *static_cast<CSQLiteRecSet*>(rs.Get())->Content().rows;
    // Comparing the pointers, not the texts, proves that both rows hold the same object.
    EXPECT_EQ(rows[1]->cells[0].get(), rows[2]->cells[0].get());
    EXPECT_NE(rows[0]->cells[0].get(), rows[1]->cells[0].get());
}

TEST_F(RecordSetTest, UpperCaseColumnNames) {
    SetDBUpperCaseColumns(true);
    ASSERT_EQ(Query("SELECT Name FROM r"), 3);
    // The switch is off again before the name is read, so the upper case was fixed when the query
    // ran.
    SetDBUpperCaseColumns(false);
    EXPECT_EQ(rs.GetFieldName(0), "NAME");
}

TEST_F(RecordSetTest, CopyRecordToStorageKeepsTheColumnTypes) {
    CQVSStore& store = GetGlobalStore();
    // This key exists before the copy and must survive it: copying adds to the prefix and does not
    // clear it.
    store.SetString("REC.OLD", "stays");
    ASSERT_EQ(Query("SELECT id, Name, price, 'a.b[1]' AS \"odd.name[0]\" FROM r ORDER BY id"), 3);
    // The copy takes the current row, here the one with id 2, not the whole result.
    rs.MoveNext();
    CopyRecordToStorage(rs.Get(), "REC");
    EXPECT_EQ(store.GetType("REC.id"), QVS_INT);
    EXPECT_EQ(store.GetType("REC.price"), QVS_DOUBLE);
    EXPECT_EQ(store.GetType("REC.Name"), QVS_STRING);
    int id = 0;
    double price = 0;
    CNorqString name;
    EXPECT_TRUE(store.GetInt("REC.id", id));
    EXPECT_TRUE(store.GetDouble("REC.price", price));
    EXPECT_TRUE(store.GetString("REC.Name", name));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(price, 2.25);
    EXPECT_EQ(name, "beta");
    EXPECT_FALSE(store.Exists("REC.__DUMMY__"));
    EXPECT_TRUE(store.Exists("REC.OLD"));
    // A column name is one key, never a path.
    QVSKeyList odd("REC");
    odd.PushBack(GetKeyRegistry()->Intern("odd.name[0]"));
    EXPECT_TRUE(store.GetString(odd, name));
    EXPECT_EQ(name, "a.b[1]");
    EXPECT_FALSE(store.Exists("REC.odd"));

    // An empty prefix and an empty result copy nothing.
    CopyRecordToStorage(rs.Get(), "");
    ASSERT_EQ(Query("SELECT id FROM r WHERE 0"), 0);
    CopyRecordToStorage(rs.Get(), "EMPTY");
    EXPECT_FALSE(store.Exists("EMPTY"));
}

} // namespace
