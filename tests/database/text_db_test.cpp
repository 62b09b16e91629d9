// Text databases: the archive layout, the table cursor, changes of rows,
// and the text record set.

#include "database/db_server.h"
#include "database/text_db.h"
#include "foundation/store.h"

#include "db_fixture.h"
#include "dtx_fixture.h"

#include <gtest/gtest.h>

using dbtest::DbTest;

namespace {

const char* const kTwoTables = R"(header 77
string db-one
string db-two
table UNITS
tstring t-one
columns ID;NAME;FACTOR;NOTE
growth 2
row mm;Millimetre;0,001;
row cm;;0.01;x
row *;Any;1
row m;Metre;1;;
row km;Kilometre;1000;far
table EMPTY
columns A;B
)";

class TextDBTest : public DbTest {
protected:
    CTextDB Load(const std::string& description, const std::string& form = std::string()) {
        CTextDB db;
        EXPECT_TRUE(dtxtest::LoadArchive(db, dtxtest::WriteArchive(dir_, "db", description, form)))
            << db.GetLoadError();
        return db;
    }
};

TEST_F(TextDBTest, LoadsHeaderStringsTablesAndRowBlocks) {
    CTextDB db = Load(kTwoTables);
    EXPECT_TRUE(db.IsLoaded());
    EXPECT_EQ(db.GetHeaderValue(), 77);
    EXPECT_EQ(db.GetStrings(), (CNorqStringArray{"db-one", "db-two"}));
    ASSERT_EQ(db.GetTables().size(), 2u);

    CTextTable* units = db.FindTable("UNITS");
    ASSERT_NE(units, nullptr);
    EXPECT_TRUE(units->IsOwner());
    EXPECT_EQ(units->GetStrings(), (CNorqStringArray{"t-one"}));
    EXPECT_EQ(units->GetColumnCount(), 4);
    EXPECT_EQ(units->GetColumnName(3), "NOTE");
    EXPECT_EQ(units->GetColumnName(4), "");
    EXPECT_EQ(units->FindColumn("factor", false), -1);
    EXPECT_EQ(units->FindColumn("factor", true), 2);
    // Five rows in three blocks of two.
    EXPECT_EQ(units->GetRowCount(), 5);
    units->MoveTo(4);
    EXPECT_EQ(units->GetString(1), "Kilometre");
    EXPECT_EQ(units->GetInt(2), 1000);
    units->MoveTo(0);
    EXPECT_DOUBLE_EQ(units->GetDouble(2), 0.001);

    // Names are exact.
    EXPECT_EQ(db.FindTable("units"), nullptr);
    CTextTable copy;
    EXPECT_FALSE(db.GetTable(copy, "units"));
}

TEST_F(TextDBTest, AVersionOtherThanFiveAndBrokenArchivesFail) {
    CTextDB db;
    EXPECT_FALSE(dtxtest::LoadArchive(db, dtxtest::WriteArchive(dir_, "v4", "version 4\n")));
    EXPECT_NE(db.GetLoadError().find("version"), std::string::npos);
    EXPECT_FALSE(db.IsLoaded());

    std::string bytes = dtxtest::Slurp(dtxtest::WriteArchive(dir_, "ok", kTwoTables));
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 1}) {
        CArchive ar = CArchive::FromBytes(bytes.substr(0, cut));
        CTextDB broken;
        EXPECT_FALSE(broken.LoadFromArchive(ar)) << cut;
        EXPECT_TRUE(broken.GetTables().empty()) << cut;
    }

    // An object of another class where a table belongs.
    std::string other;
    CArchive w(other);
    w.WriteInt(5);
    w.WriteInt(0);
    w.WriteCount(0);
    w.WriteCount(1);
    CTextDB inner;
    w.WriteObject(&inner);
    CArchive r = CArchive::FromBytes(other);
    EXPECT_FALSE(db.LoadFromArchive(r));
}

TEST_F(TextDBTest, CursorMovesAndFields) {
    CTextDB db = Load(kTwoTables);
    CTextTable t;
    ASSERT_TRUE(db.GetTable(t, "UNITS"));
    EXPECT_FALSE(t.IsOwner());
    EXPECT_EQ(t.GetAccessMode(), 1);
    EXPECT_EQ(t.GetCurrentRow(), -1);
    EXPECT_EQ(t.GetString(0), ""); // no current row yet

    t.MoveTo(-3);
    EXPECT_EQ(t.GetCurrentRow(), 0);
    EXPECT_FALSE(t.IsEnd());
    t.MoveTo(t.GetRowCount());
    EXPECT_TRUE(t.IsEnd());
    EXPECT_EQ(t.GetCurrentRow(), 4);

    // "cm;;0.01;x": the middle field is empty; a four-field line read at
    // every column, early columns cut out, later ones from the split.
    t.MoveTo(1);
    EXPECT_FALSE(t.IsEnd());
    EXPECT_EQ(t.GetString(0), "cm");
    EXPECT_EQ(t.GetString(1), "");
    EXPECT_EQ(t.GetString(2), "0.01");
    EXPECT_EQ(t.GetString(3), "x");
    EXPECT_EQ(t.GetString(4), "");
    EXPECT_EQ(t.GetString(-1), "");
    // "*;Any;1" has fewer fields than columns.
    t.MoveTo(2);
    EXPECT_EQ(t.GetString(3), "");
    EXPECT_EQ(t.GetString(1), "Any");

    CTextTable empty;
    ASSERT_TRUE(db.GetTable(empty, "EMPTY"));
    EXPECT_TRUE(empty.IsEnd());
    empty.MoveTo(0);
    EXPECT_TRUE(empty.IsEnd());
    EXPECT_EQ(empty.GetString(0), "");
    EXPECT_FALSE(empty.Locate("x"));
}

TEST_F(TextDBTest, LocateAndLookup) {
    CTextDB db = Load(kTwoTables);
    CTextTable t;
    ASSERT_TRUE(db.GetTable(t, "UNITS"));
    // From row 0 when there is no current row.
    EXPECT_TRUE(t.Locate("cm"));
    EXPECT_EQ(t.GetCurrentRow(), 1);
    // An empty key stops at the current row.
    EXPECT_TRUE(t.Locate(""));
    EXPECT_EQ(t.GetCurrentRow(), 1);
    // "*" matches every key that comes after it.
    EXPECT_TRUE(t.Locate("km"));
    EXPECT_EQ(t.GetCurrentRow(), 2);
    // The end flag stops the search at once.
    t.MoveTo(99);
    EXPECT_FALSE(t.Locate("km"));

    // "m" reaches the "*" row before its own.
    EXPECT_EQ(t.Lookup("m"), "Any");
    EXPECT_EQ(t.Lookup("mm"), "Millimetre");
    EXPECT_EQ(t.Lookup(""), "");
    t.SetValueColumn(2);
    EXPECT_EQ(t.Lookup("cm"), "0.01");
}

TEST_F(TextDBTest, ChangesOnlyOnTheTableReadFromTheFile) {
    CTextDB db = Load(kTwoTables);
    CTextTable copy;
    ASSERT_TRUE(db.GetTable(copy, "UNITS"));
    copy.MoveTo(0);
    EXPECT_FALSE(copy.SetValues({{"NAME", "x"}}));
    EXPECT_FALSE(copy.SetRow("x"));
    EXPECT_FALSE(copy.DeleteRow());

    CTextTable* t = db.FindTable("UNITS");
    // No current row yet.
    EXPECT_FALSE(t->SetRow("x"));
    t->MoveTo(0);
    ASSERT_TRUE(t->SetValues({{"NAME", " two\nlines;\t"}, {"NOTE", ""}, {"NOPE", "z"}}));
    EXPECT_EQ(t->GetRowLine(), "mm;@Ltwo\\Nlines@S\\T;0,001");
    // The copy shares the rows.
    EXPECT_EQ(copy.GetString(1), "@Ltwo\\Nlines@S\\T");
    // A copy that split its row serves the fields it split until it moves.
    ASSERT_TRUE(t->SetRow("mm;changed;1"));
    EXPECT_EQ(copy.GetString(1), "@Ltwo\\Nlines@S\\T");
    copy.MoveTo(1);
    copy.MoveTo(0);
    EXPECT_EQ(copy.GetString(1), "changed");

    t->MoveTo(4);
    ASSERT_TRUE(t->DeleteRow());
    EXPECT_EQ(t->GetRowCount(), 4);
    EXPECT_EQ(t->GetCurrentRow(), 3);
    EXPECT_EQ(t->GetString(0), "m");
    t->MoveTo(1);
    ASSERT_TRUE(t->SetRow("dm;Decimetre;0.1"));
    EXPECT_EQ(t->GetString(1), "Decimetre");
    // At the end nothing changes.
    t->MoveTo(10);
    EXPECT_FALSE(t->SetRow("y"));
}

TEST_F(TextDBTest, BothStringFormsAndCodePageRepair) {
    const std::string description = "table T\ncolumns K;V\nrow a;Gr\xC3\xBC\xC3\x9F"
                                    "e\n";
    CTextDB wide = Load(description, "--wide");
    CTextTable t;
    ASSERT_TRUE(wide.GetTable(t, "T"));
    t.MoveTo(0);
    EXPECT_EQ(t.GetString(1), "Grüße");

    // A code-page build wrote Latin-1 bytes in the 8-bit form.
    CTextDB narrow = Load("table T\ncolumns K;V\nrow a;Gr\xFC\xDF"
                          "e\n",
                          "--narrow");
    ASSERT_TRUE(narrow.GetTable(t, "T"));
    t.MoveTo(0);
    EXPECT_EQ(t.GetString(1), "Grüße");
}

TEST_F(TextDBTest, StoresWhatItReads) {
    CTextDB db = Load(kTwoTables);
    db.FindTable("UNITS")->MoveTo(1);
    ASSERT_TRUE(db.FindTable("UNITS")->SetValues({{"NAME", "Zentimeter äh"}}));
    std::string bytes;
    CArchive out(bytes);
    db.Serialize(out);
    ASSERT_TRUE(out.IsOK());

    CTextDB back;
    CArchive in = CArchive::FromBytes(bytes);
    ASSERT_TRUE(back.LoadFromArchive(in)) << back.GetLoadError();
    EXPECT_EQ(back.GetHeaderValue(), 77);
    EXPECT_EQ(back.GetStrings(), db.GetStrings());
    ASSERT_EQ(back.GetTables().size(), 2u);
    CTextTable* t = back.FindTable("UNITS");
    EXPECT_EQ(t->GetStrings(), (CNorqStringArray{"t-one"}));
    EXPECT_EQ(t->GetRowCount(), 5);
    t->MoveTo(1);
    EXPECT_EQ(t->GetString(1), "Zentimeter äh");
    t->MoveTo(4);
    EXPECT_EQ(t->GetString(3), "far");
}

TEST_F(TextDBTest, RecordSetOverATable) {
    auto obj = std::make_unique<CTextDBObj>();
    ASSERT_TRUE(
        dtxtest::LoadArchive(*obj->GetTextDB(), dtxtest::WriteArchive(dir_, "db", kTwoTables)));
    CDBServer server;
    IRecSet* rs = nullptr;
    EXPECT_EQ(server.Select(obj.get(), "UNITS", rs, 0), 5);
    ASSERT_NE(rs, nullptr);
    CDBRecSet handle(rs);
    EXPECT_EQ(handle.GetFieldCount(), 4);
    EXPECT_EQ(handle.GetRowIndex(), 0u);
    EXPECT_EQ(handle.GetString("NAME"), "Millimetre");
    EXPECT_EQ(handle.GetString("name"), ""); // exact names
    EXPECT_EQ(handle.GetFieldIndex("FACTOR"), 2);
    EXPECT_DOUBLE_EQ(handle.GetDouble("FACTOR"), 0.001);
    EXPECT_EQ(handle.GetColumnType(0), 8);
    EXPECT_EQ(handle.GetColumnType(4), 0);
    EXPECT_FALSE(handle.GetBool(0));
    EXPECT_FALSE(handle.SetValue("NAME", "x"));
    std::string v;
    EXPECT_FALSE(handle.GetValueFromIdx(7, v));
    EXPECT_TRUE(handle.GetValue("ID", v));
    EXPECT_EQ(v, "mm");

    // fetchLast and fetchPrior land on row 0; go(n) moves to row n.
    handle.Move(0, DBMOVE_LAST);
    EXPECT_EQ(handle.GetRowIndex(), 0u);
    handle.Move(0, DBMOVE_PRIOR);
    EXPECT_EQ(handle.GetRowIndex(), 0u);
    handle.Skip(3);
    EXPECT_EQ(handle.GetString(0), "m");
    handle.MoveNext();
    handle.MoveNext();
    EXPECT_TRUE(handle.IsEOF());
    handle.MoveFirst();
    EXPECT_FALSE(handle.IsEOF());

    // The current row into the data store: every column as a string.
    handle.Skip(1);
    CopyRecordToStorage(handle.Get(), "TXT");
    CQVSStore& store = GetGlobalStore();
    EXPECT_EQ(store.GetType("TXT.FACTOR"), QVS_STRING);
    CNorqString text;
    EXPECT_TRUE(store.GetString("TXT.ID", text));
    EXPECT_EQ(text, "cm");
    EXPECT_TRUE(store.GetString("TXT.NAME", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(store.GetString("TXT.NOTE", text));
    EXPECT_EQ(text, "x");

    // An unknown table.
    IRecSet* none = nullptr;
    EXPECT_EQ(server.Select(obj.get(), "NOPE", none, 0), 0);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->IsEOF());
    CopyRecordToStorage(none, "NONE");
    EXPECT_FALSE(store.Exists("NONE"));
    delete none;
    // Text databases run no SQL: Exec answers true without doing anything.
    EXPECT_TRUE(server.Exec(obj.get(), "DELETE FROM UNITS"));
}

TEST_F(TextDBTest, FilesThroughTheDatabaseServer) {
    const std::string dtx = dtxtest::WriteTextDB(dir_, "units", kTwoTables);
    CDBServer server;
    CDatabase* db = server.InitDB("TEXTDB;" + dtx, "UNITS_DB", "");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->IsOpen());
    EXPECT_EQ(db->SqlDriver(), nullptr);
    CDBRecSet rs;
    EXPECT_EQ(server.SelectSQL("UNITS_DB", "UNITS", rs.Inner(), 0), 5);
    EXPECT_EQ(rs.GetString("NAME"), "Millimetre");
    std::string text;
    server.GetLastError(text, "UNITS_DB", false);
    EXPECT_EQ(text, "");

    // A missing file, the plain archive without the scrambling, and a
    // version 4 file are registered all the same, without tables.
    const std::string plain = dtxtest::WriteArchive(dir_, "plain", kTwoTables);
    const std::string v4 =
        dtxtest::WriteTextDB(dir_, "v4", std::string("version 4\n") + kTwoTables);
    int n = 0;
    for (const std::string& path : {Path("missing.dtx"), plain, v4}) {
        const std::string name = "BAD" + std::to_string(n++);
        ASSERT_NE(server.InitDB("TEXTDB;" + path, name, ""), nullptr) << path;
        CDBRecSet none;
        EXPECT_EQ(server.SelectSQL(name, "UNITS", none.Inner(), 0), 0) << path;
        EXPECT_TRUE(none.IsEOF());
    }
    CTextDB direct;
    EXPECT_FALSE(direct.Load(v4));
    EXPECT_NE(direct.GetLoadError().find("version"), std::string::npos);
    EXPECT_TRUE(direct.Load(dtx));
    EXPECT_EQ(direct.GetPath(), dtx);

    // Close drops the tables; Open loads them again.
    db->Close();
    EXPECT_FALSE(db->IsOpen());
    EXPECT_TRUE(db->Open(dtx.c_str()));
    EXPECT_EQ(server.SelectSQL("UNITS_DB", "EMPTY", rs.Inner(), 0), 0);
    EXPECT_EQ(rs.GetFieldCount(), 2);
}

} // namespace
