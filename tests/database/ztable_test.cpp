// Z-tables filled by parametrised SQL on a real SQLite catalogue database.

#include "database/data_server.h"
#include "database/qv_format.h"
#include "database/ztable.h"

#include "units_fixture.h"

namespace {

// Group A holds parts 1 and 2, group B parts 3 and 4, so either filter returns two rows. Part 3 is
// stored as O'Ring, which puts a quote into the data. The SQL_IN_VARS row ties the placeholder
// :GRP to the context variable "group".
const char* const kCatalog[] = {
    "CREATE TABLE parts(nr INTEGER, name TEXT, grp TEXT, len REAL)",
    "INSERT INTO parts VALUES(1,'bolt','A',10.5), (2,'nut','A',3), (3,'O''Ring','B',20), "
    "(4,'pin','B',7)",
    "CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT)",
    "CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, "
    "format TEXT)",
    "INSERT INTO SQL_STATEMENTS VALUES('BY_GROUP', "
    "'SELECT nr, name FROM parts WHERE grp = :GRP ORDER BY nr', '')",
    "INSERT INTO SQL_IN_VARS VALUES('BY_GROUP', ':GRP', 'group', 'MASKE', 'TEXT')",
};

// The parts and the named statements live in the units fixture's default database.
class ZTableTest : public dbtest::UnitsTest {
protected:
    // The base set-up must come first: it opens the UNITS database in which Exec runs these
    // statements.
    void SetUp() override {
        UnitsTest::SetUp();
        for (const char* sql : kCatalog)
            Exec(sql);
    }
    // The "unset" start value tells a call that left the output untouched from one that wrote an
    // empty text.
    static CNorqString Text(CQVZTable& t, const char* path, IQVContext* context = nullptr,
                            IFormat* format = nullptr) {
        CNorqString out = "unset";
        t.GetValueAsString(path, out, format, context);
        return out;
    }
    // If the read fails, the variant comes back as GetValue left it, so tests that expect a
    // failure ask for the flag through ok.
    static CVariant Value(CQVZTable& t, const char* path, bool* ok = nullptr) {
        CVariant v;
        const bool got = t.GetValue(path, v, nullptr);
        if (ok)
            *ok = got;
        return v;
    }
};

TEST_F(ZTableTest, ParametersNarrowTheQuery) {
    CQVZTable t;
    t.SetValueAsString("SQL", "SELECT * FROM parts;", nullptr);
    EXPECT_EQ(Text(t, "EVALSQL"), "SELECT * FROM parts;") << "no usable parameter";
    EXPECT_TRUE(t.SetParameter("grp", ""));
    EXPECT_TRUE(t.SetParameter("nr", ""));
    EXPECT_EQ(Text(t, "EVALSQL"), "SELECT * FROM parts;") << "empty parameters are left out";
    EXPECT_TRUE(t.SetValue("__PARAM__.grp", CVariant("A"), nullptr));
    // The first usable parameter turns the statement into a subquery. Its trailing semicolon has
    // to go, since it would be a syntax error inside the parentheses.
    EXPECT_EQ(Text(t, "EVALSQL"), "select * from (SELECT * FROM parts) where grp='A'");
    EXPECT_TRUE(t.SetValue("__PARAM__.nr", CVariant(2), nullptr));
    // The value's type decides the quoting: the text A is quoted, the integer 2 is not.
    EXPECT_EQ(Text(t, "EVALSQL"), "select * from (SELECT * FROM parts) where grp='A' and nr=2");
    EXPECT_TRUE(t.SetValue("__PARAM__.grp", CVariant("it's"), nullptr));
    // A quote inside a text value is doubled, so it cannot end the literal early.
    EXPECT_EQ(Text(t, "EVALSQL"), "select * from (SELECT * FROM parts) where grp='it''s' and nr=2");
    EXPECT_EQ(t.GetLastSQL(), "") << "EVALSQL runs nothing";
    // The has-value flag decides, not the text alone.
    CVariant cleared("B");
    // The text "B" stays in the variant; only the flag changes, and the grp condition disappears
    // from the SQL.
    cleared.SetFlags(CVariant::FLAG_HAS_VALUE, false);
    t.SetValue("__PARAM__.grp", cleared, nullptr);
    EXPECT_EQ(Text(t, "EVALSQL"), "select * from (SELECT * FROM parts) where nr=2");
    // Names that are no plain identifiers never reach the SQL.
    EXPECT_FALSE(t.SetParameter("nr=nr or 1", ""));
    // Parameter names are placed in the SQL as column names, where quoting of values does not
    // help. The result of this call is not checked; the unchanged SQL on the next line is the
    // proof.
    t.SetValue("__PARAM__.x) or (1", CVariant("1"), nullptr);
    EXPECT_EQ(Text(t, "EVALSQL"), "select * from (SELECT * FROM parts) where nr=2");
    EXPECT_TRUE(t.RemoveParameter("nr"));
    EXPECT_FALSE(t.RemoveParameter("nr"));
    // An empty name removes all remaining parameters at once.
    EXPECT_TRUE(t.RemoveParameter(""));
    EXPECT_EQ(t.GetParamContainer()->GetChildCount(), 1) << "only its ID is left";
}

TEST_F(ZTableTest, RowsAreReadThroughColumnDefinitions) {
    CQVZTable t;
    t.SetValueAsString("SQL", "SELECT nr, name, len FROM parts ORDER BY nr", nullptr);
    // The three columns are set up differently on purpose: len has an attribute with type and
    // format, nr a plain integer child, and name no definition. The first read below, SIZE, is
    // what runs the query.
    auto* len = new CQVAttribute();
    len->RawValue().SetType(CVariant::TYPE_DOUBLE);
    len->SetFormat(GetQVDataServer()->GetFormatServer()->GetOrCreate("%.2f"));
    t.AddChild("len", CVariant(static_cast<IQVObject*>(len)));
    t.AddChild("nr", CVariant(0));

    EXPECT_EQ(Value(t, "SIZE").ToInt(), 4);
    EXPECT_EQ(Value(t, "name").ToString(), "bolt") << "no definition: the text";
    EXPECT_EQ(Value(t, "len.RAW").ToDouble(), 10.5);
    EXPECT_EQ(Text(t, "len.VALUE", nullptr, &DefaultFormat), "10.50") << "the column's format";
    EXPECT_EQ(Value(t, "nr").GetType(), CVariant::TYPE_INT) << "a plain child keeps its type";
    // Starts as true, so the check passes only if the failed read really reports false.
    bool ok = true;
    Value(t, "nr.X", &ok);
    EXPECT_FALSE(ok) << "a plain child answers only the bare path";
    EXPECT_EQ(Text(t, "SQL"), "SELECT nr, name, len FROM parts ORDER BY nr");
    EXPECT_EQ(Value(t, "TYPE").ToInt(), 59);

    t.MoveNext();
    EXPECT_EQ(Text(t, "name"), "nut");
    CFormatString upper("[%s]");
    EXPECT_EQ(Text(t, "name", nullptr, &upper), "[nut]");
    // Writes go to the current row's field.
    EXPECT_TRUE(t.SetValueAsString("name", "washer", nullptr));
    EXPECT_EQ(Text(t, "name"), "washer");
    EXPECT_TRUE(t.SetValueAsString("len.RAW", "4.25", nullptr));
    EXPECT_EQ(Text(t, "len.RAW"), "4.25");
    // Sub-paths need an attribute as the column's definition, as len has; name has none, so just
    // the bare column name can be written.
    EXPECT_FALSE(t.SetValueAsString("name.X", "y", nullptr));

    // Past the last row.
    t.Skip(10);
    EXPECT_FALSE(t.GetValue("name", *std::make_unique<CVariant>(), nullptr));
    EXPECT_EQ(Text(t, "name"), "");
    EXPECT_FALSE(t.SetValueAsString("name", "z", nullptr));
    EXPECT_TRUE(t.Execute("CLEAR", nullptr));
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 0) << "up to date: CLEAR leaves no rows and no rerun";
    EXPECT_TRUE(t.Execute("UPDATE", nullptr));
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 4);
    EXPECT_FALSE(t.Execute("DROP", nullptr));
}

TEST_F(ZTableTest, TheQueryRunsWhenItIsStaleOnly) {
    CQVZTable t;
    t.SetValueAsString("SQL", "SELECT * FROM parts", nullptr);
    t.SetParameter("grp", "");
    t.SetValue("__PARAM__.grp", CVariant("A"), nullptr);
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 2) << "runs on first use";
    // Another parameter value: the table stays up to date until it is told otherwise.
    t.SetValue("__PARAM__.grp", CVariant("B"), nullptr);
    // Both groups have two rows, so the size alone cannot show which query ran. The name does:
    // O'Ring is the first row of group B, and it appears once the recheck has noticed the changed
    // SQL.
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 2);
    EXPECT_FALSE(t.IsUpToDate(nullptr, true)) << "a recheck finds the other SQL";
    EXPECT_EQ(Value(t, "name").ToString(), "O'Ring");
    // Forces a rerun even though the SQL is the same as last time; the read of SIZE then brings
    // the table up to date again.
    t.SetUpToDate(false);
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 2);
    EXPECT_TRUE(t.IsUpToDate(nullptr, true));
    // A failing query leaves no rows; an empty SQL keeps the previous ones.
    t.SetValueAsString("SQL", "SELECT * FROM missing", nullptr);
    EXPECT_FALSE(t.Update(nullptr, true));
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 0);
    t.SetValueAsString("SQL", "SELECT * FROM parts", nullptr);
    // Without this, the grp filter would still apply and the next query would return two rows
    // instead of the four expected below.
    t.RemoveParameter("");
    EXPECT_TRUE(t.Update(nullptr, true));
    t.SetValueAsString("SQL", "", nullptr);
    // An empty SQL counts as success and leaves the rows alone, in contrast to the failing query
    // above, which returns false and empties the table.
    EXPECT_TRUE(t.Update(nullptr, true));
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 4);
}

TEST_F(ZTableTest, NamedStatementsTakeTheContextsValues) {
    CQVZTable t;
    t.SetValueAsString("SQLID", "BY_GROUP", nullptr);
    // The context is given the address of this map, so the map has to be declared first and
    // outlive it. The placeholder is resolved in steps: :GRP leads to the variable "group", which
    // leads to B, which is inserted as a quoted text.
    CQVContextValueMap values{{"group", "B"}};
    CContextInfo context("", "SN1", &values);
    EXPECT_EQ(Text(t, "EVALSQL", &context),
              "SELECT nr, name FROM parts WHERE grp = 'B' ORDER BY nr");
    CVariant v;
    EXPECT_TRUE(t.GetValue("name", v, &context));
    EXPECT_EQ(v.ToString(), "O'Ring");
    // This read passes no context, yet still sees the two rows of group B, because the table is up
    // to date and the query is not run again.
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 2);
    // A statement that cannot be built yields an empty SQL.
    t.SetValueAsString("SQLID", "NO_SUCH", nullptr);
    EXPECT_EQ(Text(t, "EVALSQL"), "");
}

TEST_F(ZTableTest, ParameterValueListsKeepTheCurrentRow) {
    CQVZTable t;
    t.SetValueAsString("SQL", "SELECT * FROM parts ORDER BY nr", nullptr);
    auto* nr = new CQVAttribute();
    nr->RawValue().SetType(CVariant::TYPE_INT);
    nr->SetFormat(GetQVDataServer()->GetFormatServer()->GetOrCreate("No. %d"));
    t.AddChild("nr", CVariant(static_cast<IQVObject*>(nr)));
    std::map<CNorqString, CNorqString> lists;
    EXPECT_FALSE(t.CollectParameterValues(lists)) << "no parameter container";
    EXPECT_TRUE(t.SetParameter("grp", ""));
    EXPECT_TRUE(t.SetParameter("nr", "VALUE"));
    EXPECT_EQ(t.GetParamContainer()->FindChild("nr")->GetType(), CVariant::TYPE_INT)
        << "the column definition's type";
    // Adding an existing parameter again is not an error.
    EXPECT_TRUE(t.SetParameter("nr", "other")) << "already there";
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 4);
    t.MoveNext();
    t.MoveNext();
    // Collecting the values has to visit every row, so the position is moved to the third row
    // first. Index 2 and O'Ring afterwards show that it was restored.
    ASSERT_TRUE(t.CollectParameterValues(lists));
    // Each distinct value appears once as a value=text pair, with bars between the pairs: four
    // rows with A, A, B, B give two entries.
    EXPECT_EQ(lists["grp"], "A=A|B=B");
    EXPECT_EQ(lists["nr"], "1=1|2=2|3=3|4=4") << "formatted through the definition: no format";
    EXPECT_EQ(t.GetRowIndex(), 2u);
    EXPECT_EQ(Text(t, "name"), "O'Ring");
    CNorqString shown;
    // RAW bypasses the column's "No. %d" format, so 7 stays 7; a column without a definition, like
    // grp below, returns its text as it is.
    t.FormatColumnValue(shown, "nr", "RAW", "7", nullptr);
    EXPECT_EQ(shown, "7");
    t.FormatColumnValue(shown, "grp", "RAW", "Z", nullptr);
    EXPECT_EQ(shown, "Z");
}

TEST_F(ZTableTest, CopiesAndRecordObjects) {
    // Declared before the table, the record and the copy, so it is destroyed after them.
    CQVBasicDataServer data;
    SetQVDataServer(&data);
    auto* definition = new CQVContainer("PART");
    definition->AddChild("name", CVariant(""));
    data.RegisterObjectDefinition("PART", definition);

    CQVZTable t;
    t.SetID("PART");
    t.SetValueAsString("SQL", "SELECT * FROM parts ORDER BY nr", nullptr);
    EXPECT_EQ(Value(t, "SIZE").ToInt(), 4);
    // The table's ID selects the registered definition, and the new object gets that definition's
    // children filled from the current row. The caller owns it.
    std::unique_ptr<IQVObject> record(t.GetRecordObject());
    ASSERT_NE(record, nullptr);
    CVariant v;
    EXPECT_TRUE(record->GetValue("name", v, nullptr));
    EXPECT_EQ(v.ToString(), "bolt");
    EXPECT_FALSE(record->GetValue("grp", v, nullptr)) << "columns the definition lacks stay out";

    // A clone takes over the SQL but neither the rows nor the last executed statement, so its
    // first read has to run the query itself.
    std::unique_ptr<IQVObject> copy(t.Clone());
    auto* c = dynamic_cast<CQVZTable*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Get(), nullptr) << "no rows";
    EXPECT_EQ(c->GetLastSQL(), "");
    EXPECT_EQ(Value(*c, "SIZE").ToInt(), 4) << "runs its own query";
    t.SetID("NOT_REGISTERED");
    EXPECT_EQ(t.GetRecordObject(), nullptr);
    // The global pointer refers to a local of this test and must be reset before that object goes
    // out of scope.
    SetQVDataServer(nullptr);
}

} // namespace
