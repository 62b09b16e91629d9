// Script values written into the data store and read back, deep copies,
// and the text form of SQL parameters from script arrays.
#include "database/sql_params.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/script_run.h"
#include "script/script_store.h"
#include "script/symt.h"
#include "script/tree_node.h"
#include "tests/script/test_builtins.h"

#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

// Scripts pass data to the tests through the global store under T, written by teststore and
// checked here by path. Their return values are text, numbers or booleans.
class ScriptStoreTest : public ::testing::Test {
protected:
    ScriptStoreTest() {
        host_.reporter.showScriptError = [this](const CNorqString& report, const CNorqString&) {
            syntaxReport_ += report;
        };
    }
    // The store and the language mode outlast the test object, so both are put back for the tests
    // that follow.
    void TearDown() override {
        GetGlobalStore().Delete("T");
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    // Runs a script and gives its return value.
    CVVal Run(const std::string& text) {
        CVVal result;
        // The mode line is added in front, so rows in a syntax report are one higher than in the
        // test's own text.
        const int status =
            host_.ParseAndRun("store_test", CNorqString("#mode(full-ecma)\n" + text), result);
        EXPECT_EQ(status, 0) << host_.lastRuntimeReport << syntaxReport_;
        return result;
    }
    std::string Text(const std::string& path) {
        CNorqString out;
        return GetGlobalStore().GetString(path, out) ? std::string(out) : std::string("<none>");
    }
    // Element i of an array value (undefined when there is none).
    static CVVal At(const CVVal& array, int32_t i) {
        const CVVal* v = array.GetObject() ? array.GetObject()->FindEntry(i) : nullptr;
        return v ? *v : CVVal::FromAtom(QVB::GetValueAtoms().undefinedAtom);
    }
    QVB::ScriptRunHost host_;
    std::string syntaxReport_;
};

TEST_F(ScriptStoreTest, ArraysOfArraysKeepTheirElementsBelowThePlainItemKey) {
    // Objects do not outlive the run that made them, so the script checks
    // what it read and writes it back for the store to be compared.
    CVVal r = Run("teststore('T.P', [1, [2, 'x'], {k: true}], false);\n"
                  "var b = testload('T.P', false);\n"
                  "teststore('T.Q', b, false);\n"
                  "return b[0] + '|' + b[1][0] + '|' + b[1][1] + '|' + (b[2].k ? 'T' : 'F');");
    EXPECT_EQ(r.GetString(), "1|2|x|T");
    CQVSStore& store = GetGlobalStore();
    EXPECT_EQ(store.GetType("T.P"), QVS_ARRAY);
    // Plain values and nested arrays sit one level below their index, under
    // PLAIN_ARRAY_ITEM_VALUE, and nesting repeats the key: b[1][0] is found at
    // T.P[1].PLAIN_ARRAY_ITEM_VALUE[0].PLAIN_ARRAY_ITEM_VALUE.
    EXPECT_EQ(store.GetType("T.P[0].PLAIN_ARRAY_ITEM_VALUE"), QVS_INT);
    EXPECT_EQ(Text("T.P[0].PLAIN_ARRAY_ITEM_VALUE"), "1");
    EXPECT_EQ(store.GetType("T.P[1].PLAIN_ARRAY_ITEM_VALUE"), QVS_ARRAY);
    EXPECT_EQ(Text("T.P[1].PLAIN_ARRAY_ITEM_VALUE[0].PLAIN_ARRAY_ITEM_VALUE"), "2");
    EXPECT_EQ(Text("T.P[1].PLAIN_ARRAY_ITEM_VALUE[1].PLAIN_ARRAY_ITEM_VALUE"), "x");
    // An object element needs no such key: its members lie directly below the index.
    EXPECT_EQ(store.GetType("T.P[2].k"), QVS_BOOL);
    // What was read back is written in the same form again.
    EXPECT_EQ(store.GetType("T.Q"), QVS_ARRAY);
    EXPECT_EQ(store.GetCount("T.Q"), 3);
    EXPECT_EQ(store.GetType("T.Q[1].PLAIN_ARRAY_ITEM_VALUE"), QVS_ARRAY);
    EXPECT_EQ(store.GetCount("T.Q[1].PLAIN_ARRAY_ITEM_VALUE"), 2);
    EXPECT_EQ(Text("T.Q[1].PLAIN_ARRAY_ITEM_VALUE[1].PLAIN_ARRAY_ITEM_VALUE"), "x");
    EXPECT_EQ(store.GetType("T.Q[2].k"), QVS_BOOL);
}

TEST_F(ScriptStoreTest, PrimitivesKeepTheirTypesAndMarkers) {
    Run("teststore('T.O', {i: 7, d: 2.5, s: \"it's\", t: true, n: null, u: undefined, "
        "f: function() { return 1; }}, false);");
    CQVSStore& store = GetGlobalStore();
    EXPECT_EQ(store.GetType("T.O"), QVS_MAP);
    EXPECT_EQ(store.GetType("T.O.i"), QVS_INT);
    EXPECT_EQ(store.GetType("T.O.d"), QVS_DOUBLE);
    EXPECT_EQ(store.GetType("T.O.s"), QVS_STRING);
    EXPECT_EQ(store.GetType("T.O.t"), QVS_BOOL);
    // Null has a store type other than string, which keeps it apart from a string with the same
    // letters, although GetString reads it as the text null.
    EXPECT_EQ(store.GetType("T.O.n"), QVS_JSTYPE);
    EXPECT_EQ(Text("T.O.n"), "null");
    EXPECT_EQ(Text("T.O.u"), "undefined");
    EXPECT_FALSE(store.Exists("T.O.f")); // functions are not data
    CVVal r = Run("var o = testload('T.O', false);\n"
                  "return typeof(o.i) + typeof(o.d) + o.d + o.s + (o.n === null ? 'N' : '-') + "
                  "(o.u === undefined ? 'U' : '-') + (o.t === true ? 'T' : '-');");
    // In order: number twice from typeof, then 2.5 and it's, then N, U and T from the strict
    // comparisons. A marker that came back as plain text would give a dash.
    EXPECT_EQ(r.GetString(), "numbernumber2.5it'sNUT");
    // A missing path reads as undefined.
    EXPECT_EQ(Run("return testload('T.NOTHERE', false) === undefined;").ToBool(), true);
}

TEST_F(ScriptStoreTest, ATypedObjectComesBackOfItsClassOnlyWhenTyped) {
    const std::string cls =
        "class Point { var x = 0; var y = 0; function len() { return this.x + this.y; } }\n"
        "var p = new Point(); p.x = 3; p.y = 4;\n";
    // T.Q1 and T.Q2 are both written with the typed flag, so the difference between them comes
    // from how T.PT was read: typed reading restores the class, plain reading does not.
    CVVal r = Run(cls + "teststore('T.PT', p, true);\n"
                        "var q = testload('T.PT', true);\n"
                        "teststore('T.Q1', q, true);\n"
                        "teststore('T.Q2', testload('T.PT', false), true);\n"
                        "return q.len();");
    EXPECT_EQ(r.ToInt(), 7); // the method comes from the class again
    EXPECT_EQ(Text("T.PT.__stored_object_type"), "Point");
    EXPECT_EQ(Text("T.PT.x"), "3");
    EXPECT_FALSE(GetGlobalStore().Exists("T.PT.len"));
    EXPECT_EQ(Text("T.Q1.__stored_object_type"), "Point");
    // Read without the typed flag: a plain object, which carries no class.
    EXPECT_EQ(Text("T.Q2.x"), "3");
    EXPECT_FALSE(GetGlobalStore().Exists("T.Q2.__stored_object_type"));
    // Written without it: no class name at all.
    Run(cls + "teststore('T.PT', p, false);");
    // T.PT held the class name from the first run, so its absence also shows that writing again
    // cleared the old sub-tree.
    EXPECT_FALSE(GetGlobalStore().Exists("T.PT.__stored_object_type"));
}

TEST_F(ScriptStoreTest, ReplacingDeletesTheOldSubTree) {
    Run("teststore('T.R', {a: 1, b: 2}, false); teststore('T.R', {c: 3}, false);");
    EXPECT_FALSE(GetGlobalStore().Exists("T.R.a"));
    EXPECT_EQ(Text("T.R.c"), "3");
}

TEST_F(ScriptStoreTest, ACycleIsWrittenOnce) {
    // The object refers to itself through me. Writing has to stop at an object it is already
    // inside, or it would never end, so the members of o are not repeated below T.C.me.
    EXPECT_EQ(Run("var o = {name: 'n'}; o.me = o; return teststore('T.C', o, false);").ToBool(),
              true);
    EXPECT_EQ(Text("T.C.name"), "n");
    EXPECT_FALSE(GetGlobalStore().Exists("T.C.me.name"));
}

} // namespace

namespace {

// Small script objects built directly (the tests own and untie them).
CVVal NewTable(bool array) {
    CVVal v;
    const QVB::ValueAtoms& a = QVB::GetValueAtoms();
    v.NewObject(array ? a.arrayAtom : a.objectAtom);
    return v;
}

void Put(CVVal& object, int32_t key, const CVVal& value) {
    // SetOwnProperty gets a copy with kTake, so the caller's value stays usable, as when shared is
    // put in twice. Copying a CVVal that holds an object copies the reference, so both entries
    // mean one table.
    CVVal copy(value);
    object.GetObject()->SetOwnProperty(key, copy, Symt::kTake);
}

// Gives the table pointer for comparing identity, or null when the entry is missing. The object
// must hold a table, as its pointer is used unchecked.
Symt* Member(const CVVal& object, int32_t key) {
    const CVVal* v = object.GetObject()->FindEntry(key);
    return v ? v->GetObject() : nullptr;
}

TEST(DeepCopy, SharedPartsStaySharedAndCyclesPointIntoTheCopy) {
    const int32_t me = QVB::KeyToAtom("me"), a = QVB::KeyToAtom("a"), b = QVB::KeyToAtom("b"),
                  n = QVB::KeyToAtom("n");
    CVVal source = NewTable(false);
    CVVal shared = NewTable(true);
    Put(shared, 0, CVVal(5));
    Put(source, a, shared);
    Put(source, b, shared);
    Put(source, n, CVVal("text"));
    Put(source, me, source);
    source.GetObject()->SetFlag(Symt::kFlagTyped);

    CVVal copy;
    // A plain recursive copy would follow me without end and split shared into two arrays. The
    // checks below need each source table to be copied once, with later references pointed at that
    // one copy.
    QVB::CopyObjectDeep(source, copy);
    ASSERT_TRUE(copy.IsObject());
    EXPECT_NE(copy.GetObject(), source.GetObject());
    EXPECT_EQ(Member(copy, me), copy.GetObject()); // refers to the copy
    EXPECT_EQ(Member(copy, a), Member(copy, b));   // still one shared array
    EXPECT_NE(Member(copy, a), shared.GetObject());
    EXPECT_EQ(Member(copy, a)->FindEntry(0)->ToInt(), 5);
    EXPECT_EQ(copy.GetObject()->FindEntry(n)->GetString(), "text");
    EXPECT_TRUE(copy.GetObject()->TestFlag(Symt::kFlagTyped));
    // Changing the copy leaves the source alone.
    Put(*copy.GetObject()->FindEntry(a), 0, CVVal(6));
    // The array reached through the copy's a was set to 6; the 5 in shared shows that the copy has
    // an array of its own.
    EXPECT_EQ(shared.GetObject()->FindEntry(0)->ToInt(), 5);

    // Untie the cycles so nothing leaks.
    source.GetObject()->Remove(me);
    copy.GetObject()->Remove(me);
}

TEST(DeepCopy, ANonObjectSourceLeavesTheTarget) {
    CVVal target(3);
    QVB::CopyObjectDeep(CVVal("x"), target);
    EXPECT_EQ(target.ToInt(), 3);
}

// Null and boolean values exist as such in the full ECMA mode only.
class SqlParameters : public ::testing::Test {
protected:
    // The mode must be in force before the test body makes its null and boolean values.
    void SetUp() override { QVB::ApplyLanguageMode(QVB::kModeFullEcma); }
    void TearDown() override { QVB::ApplyLanguageMode(QVB::kModeLegacy); }
};

CVVal Params(const std::vector<CVVal>& values) {
    CVVal array = NewTable(true);
    // Keys run from 0 in list order, since parameters are matched to placeholders by position. An
    // empty list gives an array with no entries.
    for (size_t i = 0; i < values.size(); ++i)
        Put(array, static_cast<int32_t>(i), values[i]);
    return array;
}

TEST_F(SqlParameters, TheTextFormFillsPlaceholdersOutsideQuotesAndComments) {
    CVVal nullValue, undefinedValue;
    nullValue.SetNull();
    undefinedValue.SetUndefined();
    CVVal yes = CVVal::FromBool(true);
    struct Case {
        std::string sql;
        std::vector<CVVal> params;
        std::string expected;
    };
    // Text is quoted with inner quotes doubled, so x'y becomes 'x''y'; numbers go in bare, true as
    // 1, null and undefined as NULL. A question mark inside quotes or a comment uses up no value.
    // Leading blanks are dropped, as the second case shows.
    const std::vector<Case> cases = {
        // The quoted "?" stays; the 3 is left over.
        {"SELECT * FROM T WHERE A = ? AND B = '?'",
         {CVVal("x'y"), CVVal(3)},
         "SELECT * FROM T WHERE A = 'x''y' AND B = '?'"},
        {"  ? ? ? ? ?",
         {nullValue, undefinedValue, yes, CVVal(-4), CVVal(2.5)},
         "NULL NULL 1 -4 2.5"},
        {"? -- why?\n?", {CVVal(1), CVVal(2)}, "1 -- why?\n2"},
        {"? /* a ? here */ ?", {CVVal(1), CVVal(2)}, "1 /* a ? here */ 2"},
        {"? \"?\" ?", {CVVal("a"), CVVal("b")}, "'a' \"?\" 'b'"},
        // A value that looks like a placeholder is never filled again.
        {"?, ?", {CVVal("?"), CVVal("z")}, "'?', 'z'"},
        // More placeholders than values: the rest stays.
        {"?, ?", {CVVal(1)}, "1, ?"},
    };
    for (const Case& c : cases) {
        CVVal out;
        CVVal params = Params(c.params);
        // The result is true even when the counts differ, with values left over or placeholders
        // unfilled, so it does not tell whether the statement is complete.
        EXPECT_TRUE(QVBObjRT::BindSqlParameters(&params, CVVal(c.sql), out)) << c.sql;
        EXPECT_EQ(std::string(out.GetString()), c.expected) << c.sql;
    }
}

TEST_F(SqlParameters, WithoutParametersTheTextIsCopied) {
    CVVal out;
    // Without an array the text is copied as it is, leading blanks included, and the result is
    // false.
    EXPECT_FALSE(QVBObjRT::BindSqlParameters(nullptr, CVVal("  SELECT ?"), out));
    EXPECT_EQ(std::string(out.GetString()), "  SELECT ?");
    CVVal empty = Params({});
    // An empty array still counts as parameters and gives true, although the placeholder stays.
    // Empty SQL gives false with or without values.
    EXPECT_TRUE(QVBObjRT::BindSqlParameters(&empty, CVVal("SELECT ?"), out));
    EXPECT_EQ(std::string(out.GetString()), "SELECT ?");
    EXPECT_FALSE(QVBObjRT::BindSqlParameters(&empty, CVVal(""), out));
    CVVal one = Params({CVVal(1)});
    EXPECT_FALSE(QVBObjRT::BindSqlParameters(&one, CVVal(""), out));
    // An object with names is no parameter array.
    CVVal named = NewTable(false);
    Put(named, QVB::KeyToAtom("a"), CVVal(1));
    // A key made from a name has no position to match, so the result is false as for missing
    // parameters, and the placeholder stays.
    EXPECT_FALSE(QVBObjRT::BindSqlParameters(&named, CVVal("SELECT ?"), out));
    EXPECT_EQ(std::string(out.GetString()), "SELECT ?");
}

TEST_F(SqlParameters, TheTypedListKeepsTypes) {
    CVVal nullValue;
    nullValue.SetNull();
    CSqlParamList list;
    // The list keeps the kind of each value, where the text form writes a boolean true as the
    // digit 1: here a boolean stays Bool and null is an entry of its own.
    ASSERT_TRUE(QVBObjRT::SqlParameterList(
        Params({nullValue, CVVal::FromBool(false), CVVal(7), CVVal(0.5), CVVal("t")}), list));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].type, CSqlParam::EType::Null);
    EXPECT_EQ(list[1].type, CSqlParam::EType::Bool);
    EXPECT_EQ(list[2].type, CSqlParam::EType::Int);
    EXPECT_EQ(list[2].intValue, 7);
    EXPECT_EQ(list[3].type, CSqlParam::EType::Double);
    EXPECT_EQ(list[4].type, CSqlParam::EType::Text);
    EXPECT_EQ(list[4].text, "t");
}

} // namespace
