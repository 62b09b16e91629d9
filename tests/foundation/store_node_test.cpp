// Store nodes: typed values, the path walk, aliases, structure operations and object values.

#include "foundation/key_hash.h"
#include "foundation/store.h"
#include "store_test_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace {

// Every test works on the global store (the root of absolute aliases), emptied around it.
class StoreNode : public ::testing::Test {
protected:
    // The store is one process-wide object, so entries left by another suite would be visible
    // here; clearing on both sides keeps each test independent of run order.
    void SetUp() override { store.Clear(); }
    void TearDown() override {
        store.Clear();
        // The map of object mirror entries is a separate global, so it gets its own Clear. It goes
        // second, after the store has dropped the objects it owns.
        GetObjectInterfaceMap().Clear();
    }
    QVGeneralStorageMap& node() { return store; }
    // Reads a path as text. A failed read is reported with its path but does not stop the test: a
    // helper that returns a value cannot use the ASSERT macros, so the caller's own comparison
    // runs next on whatever is left in the string.
    CNorqString Text(const char* path) {
        CNorqString out;
        EXPECT_TRUE(node().GetValueText(QVSKeyList(path), out)) << path;
        return out;
    }
    // Returns a borrowed pointer to the value at the path, or null when nothing is found, since
    // the call's result is ignored and value starts as null. With follow set to false, an alias at
    // the last key is returned itself instead of its target. The pointer must not be used after
    // the entry is replaced or deleted.
    IQVGeneralValue* Ptr(const char* path, bool follow = true) {
        IQVGeneralValue* value = nullptr;
        node().GetValuePtr(QVSKeyList(path), value, follow);
        return value;
    }

    CQVSStore& store = GetGlobalStore();
};

// Builds one entry of each kind under V, then runs the same checks over all of them: type id,
// scalar flag, payload type, text form and cloning.
TEST_F(StoreNode, ValuesKnowTheirTypes) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("V.B"), true));
    ASSERT_TRUE(n.SetValue(QVSKeyList("V.I"), int32_t(-7)));
    ASSERT_TRUE(n.SetValue(QVSKeyList("V.D"), 0.1));
    ASSERT_TRUE(n.SetValue(QVSKeyList("V.S"), "text"));
    ASSERT_TRUE(n.SetJsType(QVSKeyList("V.N"), QVSJS_NULL));
    ASSERT_TRUE(n.SetJsType(QVSKeyList("V.U"), QVSJS_UNDEFINED));
    ASSERT_TRUE(store.SetTechValue("V.T", "mm", "LENGTH", 2.5));
    // The last argument selects an absolute alias, so V.S is looked up from the root; a relative
    // one would be looked up from V.
    ASSERT_TRUE(store.SetAlias("V.L", "V.S", false, true));
    auto* object = new TestContainer;
    object->Put("VALUE", CVariant("v"));
    // A successful SetValue hands the object to the store, which deletes it with its entry, so the
    // test does not delete it.
    ASSERT_TRUE(n.SetValue(QVSKeyList("V.O"), object));
    ASSERT_TRUE(n.SetNodeType(QVSKeyList("V.M"), QVS_MAP));

    struct Case {
        const char* path;
        int type;
        bool scalar;
        // Held by reference because type_info cannot be copied; the objects that typeid yields
        // live until the program ends, so the reference stays valid.
        const std::type_info& payload;
        const char* text; // null: no text
    };
    // Tech values, objects and maps are the non-scalar kinds here, while an alias counts as a
    // scalar. A tech value's text is the bare number without its unit, an alias shows its target
    // path, and an object shows its VALUE attribute.
    const Case cases[] = {
        {"V.B", QVS_BOOL, true, typeid(bool), "true"},
        {"V.I", QVS_INT, true, typeid(int32_t), "-7"},
        {"V.D", QVS_DOUBLE, true, typeid(double), "0.1"},
        {"V.S", QVS_STRING, true, typeid(CNorqString), "text"},
        {"V.N", QVS_JSTYPE, true, typeid(EQVSJsType), "null"},
        {"V.U", QVS_JSTYPE, true, typeid(EQVSJsType), "undefined"},
        {"V.T", QVS_TECHVAL, false, typeid(QVSTechValue), "2.5"},
        {"V.L", QVS_ALIAS, true, typeid(CQVSAlias), "V.S"},
        {"V.O", QVS_OBJECT, false, typeid(IQVSObject*), "v"},
        {"V.M", QVS_MAP, false, typeid(QVSNodePtr), nullptr},
    };
    for (const Case& c : cases) {
        // Aliases are not followed, otherwise the V.L row would examine the string at V.S and
        // report a string instead of an alias.
        IQVGeneralValue* value = Ptr(c.path, false);
        ASSERT_NE(value, nullptr) << c.path;
        EXPECT_EQ(value->GetType(), c.type) << c.path;
        EXPECT_EQ(value->IsScalar(), c.scalar) << c.path;
        EXPECT_EQ(value->GetTypeInfo(), c.payload) << c.path;
        EXPECT_EQ(n.GetTypeInfo(QVSKeyList(c.path), false), c.payload) << c.path;
        // Starts with a wrong text so that a ToText that returns true without writing anything
        // fails the comparison below.
        CNorqString text("stale");
        EXPECT_EQ(value->ToText(text), c.text != nullptr) << c.path;
        if (c.text) {
            EXPECT_EQ(text, c.text) << c.path;
        }
        // Clone returns a new value that the caller owns, hence the unique_ptr. The differing data
        // addresses show that the clone has its own payload storage.
        std::unique_ptr<IQVGeneralValue> copy(value->Clone());
        EXPECT_EQ(copy->GetType(), c.type) << c.path;
        EXPECT_NE(copy->GetData(), value->GetData()) << c.path;
    }
    // A missing path still gets defined answers: void* as the type info and QVS_UNKNOWN as the
    // type.
    EXPECT_EQ(n.GetTypeInfo(QVSKeyList("V.MISSING"), true), typeid(void*));
    EXPECT_EQ(n.GetType(QVSKeyList("V.MISSING")), QVS_UNKNOWN);
}

// FromText succeeds for every row, even for text that does not fit the type: the value then falls
// back to a default or keeps the part that could be parsed. Callers therefore cannot use its
// result to validate input.
TEST_F(StoreNode, FromTextParsesByType) {
    struct Case {
        IQVGeneralValue* value;
        const char* text;
        const char* expected;
    };
    QVGeneralValue<bool> b;
    QVGeneralValue<int32_t> i;
    QVGeneralValue<double> d;
    QVGeneralValue<EQVSJsType> j(QVSJS_NULL);
    QVGeneralValue<CNorqString> s;
    // Starts out absolute so that the check after the loop can show that reading a text changes it
    // to relative.
    QVGeneralValue<CQVSAlias> a(CQVSAlias("X", true));
    // Numbers take the longest valid prefix, so "12abc" gives 12 and "abc" gives 0. An integer out
    // of range is clamped: 99999999999 becomes 2147483647, the largest int32_t. Booleans accept
    // "1" and "true" in lower or upper case, but the marker "null" is matched with its case, so
    // "NULL" ends as undefined.
    const Case cases[] = {
        {&b, "1", "true"},
        {&b, "TRUE", "true"},
        {&b, "true", "true"},
        {&b, "yes", "false"},
        {&b, "2", "false"},
        {&b, "", "false"},
        {&i, "12abc", "12"},
        {&i, "abc", "0"},
        {&i, " -4", "-4"},
        {&i, "99999999999", "2147483647"},
        {&d, "", "0"},
        {&d, "2.5x", "2.5"},
        {&d, "1e20", "1e+20"},
        {&d, "0.1", "0.1"},
        {&d, "abc", "0"},
        {&j, "null", "null"},
        {&j, "NULL", "undefined"},
        {&j, "x", "undefined"},
        {&s, "any text", "any text"},
        {&a, "Y.Z", "Y.Z"},
    };
    // The rows share six value objects and overwrite them in turn. The alias has a single row, so
    // it still holds Y.Z when the checks after the loop read it.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.value->FromText(c.text)) << c.text;
        CNorqString out;
        EXPECT_TRUE(c.value->ToText(out));
        EXPECT_EQ(out, c.expected) << c.text;
    }
    EXPECT_FALSE(a.Value().IsAbsolute()); // a text makes the alias relative
    EXPECT_EQ(a.Value().GetTarget(), QVSKeyList("Y.Z"));
}

// The unit is sticky: "2.5 mm" sets it, and neither a blank text nor a bare number such as "7"
// takes it away. ToText writes the number alone, so text written out and read back relies on the
// unit already held by the value.
TEST_F(StoreNode, TechValueTextTakesNumberAndUnit) {
    QVGeneralValue<QVSTechValue> t;
    EXPECT_TRUE(t.FromText("2.5 mm"));
    EXPECT_EQ(t.Value()->GetSelectedUnit(), "mm");
    EXPECT_DOUBLE_EQ(t.Value()->GetValueInUnit(), 2.5);
    EXPECT_TRUE(t.FromText("   "));
    EXPECT_EQ(t.Value()->GetSelectedUnit(), "mm");
    EXPECT_TRUE(t.FromText("7"));
    EXPECT_EQ(t.Value()->GetSelectedUnit(), "mm");
    CNorqString text;
    EXPECT_TRUE(t.ToText(text));
    EXPECT_EQ(text, "7");
}

TEST_F(StoreNode, NodeTypeComesFromTheSmallestKey) {
    QVGeneralStorageMap& n = node();
    // A node without children has no key to derive a kind from, so the kind set explicitly is what
    // GetType reports, and it can be switched while the node is empty.
    ASSERT_TRUE(n.SetNodeType(QVSKeyList("E"), QVS_MAP));
    EXPECT_EQ(n.GetType(QVSKeyList("E")), QVS_MAP);
    ASSERT_TRUE(n.SetNodeType(QVSKeyList("E"), QVS_ARRAY));
    EXPECT_EQ(n.GetType(QVSKeyList("E")), QVS_ARRAY);
    // A node's kind can be set to map or array; another number such as 3 is rejected.
    EXPECT_FALSE(n.SetNodeType(QVSKeyList("E"), 3));

    ASSERT_TRUE(n.SetValue(QVSKeyList("A[0]"), int32_t(1)));
    EXPECT_EQ(n.GetType(QVSKeyList("A")), QVS_ARRAY);
    // One named key is enough to turn the node from an array into a map, although A[0] is still in
    // it. Code that adds a name to an array therefore changes how the whole node is classified.
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.NAME"), int32_t(1)));
    EXPECT_EQ(n.GetType(QVSKeyList("A")), QVS_MAP);

    // A path ending at a node has no text; a scalar refuses a kind.
    CNorqString out;
    EXPECT_FALSE(n.GetValueText(QVSKeyList("A"), out));
    EXPECT_FALSE(n.SetNodeType(QVSKeyList("A.NAME"), QVS_MAP));
    // The empty path sets the receiver's own kind.
    EXPECT_TRUE(n.SetNodeType(QVSKeyList(), QVS_ARRAY));
    EXPECT_EQ(store.GetKind(), QVS_ARRAY);
    // Puts the root's kind back by hand, because the root is shared with the tests that follow.
    store.SetKind(QVS_MAP);
}

TEST_F(StoreNode, TypedWritesAssignInPlaceOrReplace) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("X"), int32_t(1)));
    // Remembers the address of the value object, so that the next write can be seen to reuse it
    // and not just to store an equal number.
    IQVGeneralValue* first = Ptr("X");
    ASSERT_TRUE(n.SetValue(QVSKeyList("X"), int32_t(2)));
    EXPECT_EQ(Ptr("X"), first); // same type: assigned in place
    EXPECT_EQ(Text("X"), "2");
    // A write of another type replaces the value object, so the pointer in first must not be used
    // after this line.
    ASSERT_TRUE(n.SetValue(QVSKeyList("X"), "two"));
    EXPECT_EQ(n.GetType(QVSKeyList("X")), QVS_STRING);

    // A string written over a sub-tree replaces the sub-tree.
    ASSERT_TRUE(n.SetValue(QVSKeyList("T.A.B"), int32_t(1)));
    ASSERT_TRUE(n.SetValue(QVSKeyList("T"), "flat"));
    EXPECT_EQ(n.GetType(QVSKeyList("T")), QVS_STRING);
    EXPECT_FALSE(n.Exists(QVSKeyList("T.A.B")));

    // A path that crosses a scalar cannot be written.
    EXPECT_FALSE(n.SetValue(QVSKeyList("T.UNDER"), int32_t(1)));
    EXPECT_FALSE(n.SetValueText(QVSKeyList("T.UNDER"), "x"));
    EXPECT_FALSE(n.SetJsType(QVSKeyList("T.UNDER"), QVSJS_NULL));
    // The three refused writes left the scalar that blocked them unchanged.
    EXPECT_EQ(Text("T"), "flat");
    // The empty path addresses no value.
    EXPECT_FALSE(n.SetValue(QVSKeyList(), int32_t(1)));
}

// A text write parses the text by the type already stored, unlike SetValue with a string, which
// replaces the value with a string. With no entry there yet, the result is a string, even for a
// text like "12".
TEST_F(StoreNode, SetValueTextKeepsTheType) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValueText(QVSKeyList("NEW"), "12"));
    EXPECT_EQ(n.GetType(QVSKeyList("NEW")), QVS_STRING);
    ASSERT_TRUE(n.SetValue(QVSKeyList("I"), int32_t(5)));
    // Returns true although "abc" is no number: the int stays an int and becomes 0, by the same
    // lenient parsing as in FromTextParsesByType.
    ASSERT_TRUE(n.SetValueText(QVSKeyList("I"), "abc"));
    EXPECT_EQ(n.GetType(QVSKeyList("I")), QVS_INT);
    EXPECT_EQ(Text("I"), "0");
    ASSERT_TRUE(n.SetValue(QVSKeyList("B"), false));
    ASSERT_TRUE(n.SetValueText(QVSKeyList("B"), "TRUE"));
    EXPECT_EQ(Text("B"), "true");
    // A node refuses a text.
    ASSERT_TRUE(n.SetValue(QVSKeyList("M.X"), int32_t(1)));
    EXPECT_FALSE(n.SetValueText(QVSKeyList("M"), "x"));
}

// When the requested type differs from the stored one, the value is turned into text and that text
// is parsed as the requested type. The double 2.75 becomes "2.75", and reading that as an int
// stops at the point and gives 2, so the fraction is cut and not rounded.
TEST_F(StoreNode, TypedReadsConvertThroughText) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("S"), "12abc"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("T"), "TRUE"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("D"), 2.75));
    ASSERT_TRUE(n.SetValue(QVSKeyList("M.X"), int32_t(1)));
    int32_t i = -1;
    double d = -1;
    bool b = false;
    CNorqString s;
    EXPECT_TRUE(n.GetValue(QVSKeyList("S"), i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(n.GetValue(QVSKeyList("S"), d));
    EXPECT_EQ(d, 12.0);
    EXPECT_TRUE(n.GetValue(QVSKeyList("T"), b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(n.GetValue(QVSKeyList("D"), i));
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(n.GetValue(QVSKeyList("D"), s));
    EXPECT_EQ(s, "2.75");
    // b is still true from the read of T, so false here proves that the read wrote a result and
    // did not just leave b alone.
    EXPECT_TRUE(n.GetValue(QVSKeyList("D"), b));
    EXPECT_FALSE(b); // "2.75" is neither "1" nor "true"
    // Conversion needs a value that has a text: a node and a missing path both make the typed read
    // fail.
    EXPECT_FALSE(n.GetValue(QVSKeyList("M"), i));
    EXPECT_FALSE(n.GetValue(QVSKeyList("NONE"), i));
}

TEST_F(StoreNode, AliasesRelativeAndAbsolute) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("X.Y.V"), int32_t(1)));
    ASSERT_TRUE(n.SetValue(QVSKeyList("CATALOG.PORT"), int32_t(8080)));
    // A relative alias at X.L with the target Y leads to X.Y.
    ASSERT_TRUE(store.SetAlias("X.L", "Y", false, false));
    EXPECT_EQ(Text("X.L.V"), "1");
    // An absolute alias leads to the root wherever it is stored.
    ASSERT_TRUE(store.SetAlias("DEEP.IN.P", "CATALOG.PORT", false, true));
    EXPECT_EQ(Text("DEEP.IN.P"), "8080");
    // The last key's alias is followed only when asked.
    EXPECT_EQ(n.GetType(QVSKeyList("DEEP.IN.P")), QVS_INT);
    EXPECT_EQ(Ptr("DEEP.IN.P", false)->GetType(), QVS_ALIAS);
    // Writes through an alias land at the target.
    ASSERT_TRUE(n.SetValue(QVSKeyList("X.L.W"), int32_t(2)));
    EXPECT_EQ(Text("X.Y.W"), "2");
    // Replacing an alias without following it.
    ASSERT_TRUE(n.SetValuePtr(QVSKeyList("DEEP.IN.P"), new QVGeneralValue<int32_t>(3), false));
    EXPECT_EQ(Text("CATALOG.PORT"), "8080");
    EXPECT_EQ(Text("DEEP.IN.P"), "3");
}

TEST_F(StoreNode, AliasChainsEndAfterALimit) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("REAL.V"), int32_t(7)));
    // A chain of kMaxAliasSteps aliases still resolves, one more does not.
    const int limit = QVGeneralStorageMap::kMaxAliasSteps;
    // C1 points at REAL and each later alias at the one before it, so resolving Cn takes n steps.
    // Were the limit 3, C3 would pass through C2 and C1 to REAL in exactly three steps, and C4
    // would need a fourth and fail.
    for (int i = 1; i <= limit + 1; ++i) {
        const std::string target = i == 1 ? "REAL" : "C" + std::to_string(i - 1);
        ASSERT_TRUE(store.SetAlias("C" + std::to_string(i), target.c_str(), false, true));
    }
    int32_t v = 0;
    EXPECT_TRUE(n.GetValue(QVSKeyList("C" + std::to_string(limit) + ".V"), v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(n.Exists(QVSKeyList("C" + std::to_string(limit + 1) + ".V")));

    // Cycles end as "not found", for reads and writes alike.
    ASSERT_TRUE(store.SetAlias("CYCLE.A", "B", false, false));
    ASSERT_TRUE(store.SetAlias("CYCLE.B", "A", false, false));
    ASSERT_TRUE(store.SetAlias("SELF", "SELF", false, true));
    // Covers paths that end at a cyclic alias and paths that continue behind one. Both must end in
    // a plain failure, so a write neither loops forever nor replaces the alias.
    for (const char* path : {"CYCLE.A", "CYCLE.A.X", "SELF", "SELF.X.Y"}) {
        EXPECT_EQ(n.GetType(QVSKeyList(path)), QVS_UNKNOWN) << path;
        EXPECT_FALSE(n.SetValue(QVSKeyList(path), int32_t(1))) << path;
        EXPECT_FALSE(n.Delete(QVSKeyList(path))) << path;
        EXPECT_EQ(n.GetCount(QVSKeyList(path)), 0) << path;
    }
    EXPECT_FALSE(n.Copy(QVSKeyList("CYCLE.A"), QVSKeyList("OUT")));
    EXPECT_FALSE(n.Move(QVSKeyList("SELF.X"), QVSKeyList("OUT")));
}

TEST_F(StoreNode, KeysComeInSignedOrder) {
    QVGeneralStorageMap& n = node();
    const char* names[] = {"ZETA", "ALPHA", "M", "B"};
    for (const char* name : names)
        ASSERT_TRUE(n.SetValue(QVSKeyList(std::string("K.") + name), int32_t(1)));
    for (int index : {3, 0, 10})
        ASSERT_TRUE(n.SetValue(QVSKeyList("K[" + std::to_string(index) + "]"), int32_t(1)));
    // An ordered map over int32_t iterates in ascending signed order and so serves as the
    // reference. Its mapped values carry no meaning.
    std::map<int32_t, int> expected;
    for (const char* name : names)
        expected[HashStringKey(name)] = 0;
    for (int index : {3, 0, 10})
        expected[index] = 0;

    // Four names and three indices make seven entries, which also requires that the four name
    // hashes differ from each other and from 0, 3 and 10.
    ASSERT_EQ(n.GetCount(QVSKeyList("K")), 7);
    int position = 0;
    for (const auto& [key, unused] : expected) {
        int32_t got = 0;
        ASSERT_TRUE(n.GetKeyAt(QVSKeyList("K"), position++, got));
        EXPECT_EQ(got, key);
    }
    int32_t key = 0;
    // Valid positions run from 0 to 6, so 7 and -1 both fail. A scalar such as K.ZETA has no keys
    // at all and counts as 0.
    EXPECT_FALSE(n.GetKeyAt(QVSKeyList("K"), 7, key));
    EXPECT_FALSE(n.GetKeyAt(QVSKeyList("K"), -1, key));
    EXPECT_FALSE(n.GetKeyAt(QVSKeyList("K.ZETA"), 0, key));
    EXPECT_EQ(n.GetCount(QVSKeyList("K.ZETA")), 0);
}

// Compares position lookups with a std::map that receives the same inserts and erases, reading
// forwards, backwards, at random and between changes.
TEST_F(StoreNode, PositionsStayRightInAnyOrderAndAfterChanges) {
    QVGeneralStorageMap& n = node();
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(42);
    std::map<int32_t, int> mirror;
    for (int i = 0; i < 300; ++i) {
        // Indices can repeat among the 300 draws. A repeat overwrites the entry in both
        // containers, which is why the count below comes from the mirror and is not assumed to be
        // 300.
        const int index = static_cast<int>(random() % 1000);
        n.SetValue(QVSKeyList("A[" + std::to_string(index) + "]"), int32_t(i));
        mirror[index] = i;
    }
    QVSNodePtr array;
    ASSERT_TRUE(n.GetNode(array, false, QVSKeyList("A")));
    // Finds the expected key by stepping from the start of the mirror each time, so no state is
    // carried from one check to the next. A failing ASSERT leaves the lambda, not the test.
    auto check = [&](int position) {
        int32_t key = -1;
        ASSERT_TRUE(array->KeyAtPosition(position, key));
        EXPECT_EQ(key, std::next(mirror.begin(), position)->first) << position;
    };
    const int count = static_cast<int>(mirror.size());
    for (int p = 0; p < count; ++p)
        check(p);
    // Descending reads leave the previous lookup one step too far ahead, which an implementation
    // tuned for ascending loops could get wrong.
    for (int p = count - 1; p >= 0; --p)
        check(p);
    for (int k = 0; k < 200; ++k) {
        // Takes the size afresh in each round because the block below changes it; a count from
        // before the loop could point past the end.
        check(static_cast<int>(random() % mirror.size()));
        if (k % 20 == 0) {
            // Inserting and erasing between reads must not leave a stale position behind.
            const int index = static_cast<int>(random() % 1000);
            n.SetValue(QVSKeyList("A[" + std::to_string(index) + "]"), int32_t(k));
            mirror[index] = k;
            // The key to delete is read from the mirror, so the store must be changed before the
            // mirror's own entry is erased.
            n.Delete(QVSKeyList("A[" + std::to_string(mirror.begin()->first) + "]"));
            mirror.erase(mirror.begin());
        }
    }
}

TEST_F(StoreNode, DeleteRemovesTheSubTree) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.C"), int32_t(1)));
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.D"), int32_t(2)));
    EXPECT_TRUE(n.Delete(QVSKeyList("A.B")));
    EXPECT_FALSE(n.Exists(QVSKeyList("A.B.C")));
    EXPECT_TRUE(n.Exists(QVSKeyList("A.D")));
    // Deleting the same path again reports false, so the result tells whether something was
    // removed.
    EXPECT_FALSE(n.Delete(QVSKeyList("A.B")));
    EXPECT_FALSE(n.Delete(QVSKeyList("NONE.X")));
    // Following the last alias deletes the target and keeps the alias.
    ASSERT_TRUE(store.SetAlias("L", "A.D", false, true));
    EXPECT_TRUE(n.Delete(QVSKeyList("L")));
    EXPECT_FALSE(n.Exists(QVSKeyList("A.D")));
    // The alias outlives its target and now leads nowhere, so it has to be read without following.
    EXPECT_EQ(Ptr("L", false)->GetType(), QVS_ALIAS);
    // An empty node has nothing to remove.
    QVGeneralStorageMap empty;
    EXPECT_FALSE(empty.Delete(QVSKeyList("X")));
}

TEST_F(StoreNode, MoveMovesTheValueObject) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.C"), int32_t(1)));
    IQVGeneralValue* c = Ptr("A.B.C");
    ASSERT_TRUE(n.Move(QVSKeyList("A.B.C"), QVSKeyList("X.Y")));
    // The same address at the new path shows that the value object was handed over and not cloned,
    // so pointers to it survive a move.
    EXPECT_EQ(Ptr("X.Y"), c);
    EXPECT_FALSE(n.Exists(QVSKeyList("A.B.C")));

    // A node moves whole, and its children are found at the new place.
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.K"), int32_t(2)));
    ASSERT_TRUE(n.Move(QVSKeyList("A.B"), QVSKeyList("N.B2")));
    EXPECT_EQ(Text("N.B2.K"), "2");
    EXPECT_EQ(n.GetCount(QVSKeyList("A")), 0);
    // An existing target is replaced.
    ASSERT_TRUE(n.Move(QVSKeyList("X.Y"), QVSKeyList("N.B2")));
    EXPECT_EQ(Text("N.B2"), "1");
    // Moving a value onto itself changes nothing.
    EXPECT_TRUE(n.Move(QVSKeyList("N.B2"), QVSKeyList("N.B2")));
    EXPECT_EQ(Text("N.B2"), "1");
    EXPECT_FALSE(n.Move(QVSKeyList("NONE"), QVSKeyList("Z")));
    // A target that crosses a scalar fails and the source stays.
    EXPECT_FALSE(n.Move(QVSKeyList("N"), QVSKeyList("N.B2.UNDER")));
    // N lies above the previous target, so that refusal could have come from either rule. S is
    // outside N, which leaves the crossed scalar as the reason here.
    ASSERT_TRUE(n.SetValue(QVSKeyList("S"), int32_t(9)));
    EXPECT_FALSE(n.Move(QVSKeyList("S"), QVSKeyList("N.B2.UNDER")));
    EXPECT_EQ(Text("S"), "9");
}

TEST_F(StoreNode, MoveIntoItsOwnSubTreeIsRefused) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.C"), int32_t(1)));
    // The first target is A itself: a node moved onto itself is refused, while the scalar moved
    // onto itself in MoveMovesTheValueObject succeeds. A.NEW.DEEP shows that a target below the
    // source is refused even if it does not exist yet.
    for (const char* target : {"A", "A.B", "A.X", "A.B.C.D", "A.NEW.DEEP"})
        EXPECT_FALSE(n.Move(QVSKeyList("A"), QVSKeyList(target))) << target;
    // Also when an alias leads into the source.
    ASSERT_TRUE(store.SetAlias("L", "A.B", false, true));
    EXPECT_FALSE(n.Move(QVSKeyList("A"), QVSKeyList("L.X")));
    EXPECT_EQ(Text("A.B.C"), "1");
    // Moving a child over its own parent is allowed.
    ASSERT_TRUE(n.Move(QVSKeyList("A.B"), QVSKeyList("A")));
    EXPECT_EQ(Text("A.C"), "1");
}

TEST_F(StoreNode, CopyClonesAndMerges) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.C"), int32_t(1)));
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.S"), "s"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("T.KEEP"), int32_t(5)));
    ASSERT_TRUE(n.SetValue(QVSKeyList("T.S"), int32_t(0)));
    // Merges child by child: B is added, KEEP is left alone, and S changes from the int 0 to the
    // string "s", so the source decides both value and type.
    ASSERT_TRUE(n.Copy(QVSKeyList("A"), QVSKeyList("T")));
    EXPECT_EQ(Text("T.B.C"), "1");
    EXPECT_EQ(Text("T.S"), "s");
    EXPECT_EQ(Text("T.KEEP"), "5"); // target entries that the source lacks stay
    EXPECT_NE(Ptr("T.B.C"), Ptr("A.B.C"));
    // The copy is independent.
    ASSERT_TRUE(n.SetValue(QVSKeyList("T.B.C"), int32_t(2)));
    EXPECT_EQ(Text("A.B.C"), "1");
    // A scalar copies as a clone.
    ASSERT_TRUE(n.Copy(QVSKeyList("A.S"), QVSKeyList("Z.S2")));
    EXPECT_EQ(Text("Z.S2"), "s");
    EXPECT_FALSE(n.Copy(QVSKeyList("NONE"), QVSKeyList("Z")));
}

TEST_F(StoreNode, CopyRefusesTargetsInsideTheSource) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.C"), int32_t(1)));
    EXPECT_FALSE(n.Copy(QVSKeyList("A"), QVSKeyList("A.B")));
    EXPECT_FALSE(n.Copy(QVSKeyList("A"), QVSKeyList("A.NEW")));
    EXPECT_FALSE(n.Copy(QVSKeyList("A"), QVSKeyList("A")));
    // Checked after aliases are resolved.
    ASSERT_TRUE(store.SetAlias("L", "A.B", false, true));
    EXPECT_FALSE(n.Copy(QVSKeyList("A"), QVSKeyList("L.X")));
    // L resolves to A.B, so the target A.B.X lies inside the source although the two paths share
    // no key at the start.
    EXPECT_FALSE(n.Copy(QVSKeyList("L"), QVSKeyList("A.B.X")));
    // B still has C as its single child, so the refused copies left no partial entries behind.
    EXPECT_EQ(n.GetCount(QVSKeyList("A.B")), 1);
    // From a child to its parent is allowed.
    ASSERT_TRUE(n.Copy(QVSKeyList("A.B"), QVSKeyList("A")));
    EXPECT_EQ(Text("A.C"), "1");
    EXPECT_EQ(Text("A.B.C"), "1");
    // A map whose only child is an empty map creates nothing at the target.
    ASSERT_TRUE(n.SetNodeType(QVSKeyList("E.EMPTY"), QVS_MAP));
    ASSERT_TRUE(n.Copy(QVSKeyList("E"), QVSKeyList("F")));
    EXPECT_FALSE(n.Exists(QVSKeyList("F")));
}

// The keys 2, 5 and 9 become 0, 1 and 2. Order comes from the old index and not from the order of
// insertion, and gaps close.
TEST_F(StoreNode, ReIndexArrayRenumbersInOrder) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A[9]"), "nine"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("A[2]"), "two"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("A[5].X"), "five"));
    ASSERT_TRUE(n.ReIndexArray(QVSKeyList("A")));
    EXPECT_EQ(Text("A[0]"), "two");
    EXPECT_EQ(Text("A[1].X"), "five");
    EXPECT_EQ(Text("A[2]"), "nine");
    EXPECT_EQ(n.GetCount(QVSKeyList("A")), 3);
    QVSNodePtr child;
    ASSERT_TRUE(n.GetNode(child, false, QVSKeyList("A[1]")));
    // A child node records its own key, so renumbering must update that record too: this one went
    // from 5 to 1.
    EXPECT_EQ(child->GetOwnKey(), 1);
    // A map, a scalar or a missing path fail.
    ASSERT_TRUE(n.SetValue(QVSKeyList("M.NAME"), int32_t(1)));
    // The named child makes M a map, and renumbering applies to arrays.
    EXPECT_FALSE(n.ReIndexArray(QVSKeyList("M")));
    EXPECT_FALSE(n.ReIndexArray(QVSKeyList("M.NAME")));
    EXPECT_FALSE(n.ReIndexArray(QVSKeyList("NONE")));
}

TEST_F(StoreNode, NodesAreSharedAndOutliveTheirEntry) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("P.C.V"), int32_t(3)));
    QVSNodePtr held;
    ASSERT_TRUE(n.GetNode(held, false, QVSKeyList("P.C")));
    // One reference belongs to the store's entry and one to held.
    EXPECT_EQ(held.GetUseCount(), 2);
    EXPECT_TRUE(n.IsSameNode(held.Get(), QVSKeyList("P.C")));
    // A failed GetNode must leave the output pointer as it was: held is used again below and still
    // has to refer to P.C.
    EXPECT_FALSE(n.GetNode(held, false, QVSKeyList("P.C.V"))); // a scalar is no node
    EXPECT_FALSE(n.GetNode(held, false, QVSKeyList("P.NONE")));

    // Deleting the parent leaves the held node readable and detached.
    ASSERT_TRUE(n.Delete(QVSKeyList("P")));
    EXPECT_EQ(held.GetUseCount(), 1);
    // The parent link has to be cleared when the parent goes away, because the held node lives on
    // and would otherwise point at freed memory.
    EXPECT_EQ(held->GetParent(), nullptr);
    EXPECT_FALSE(n.IsSameNode(held.Get(), QVSKeyList("P.C")));
    int32_t v = 0;
    EXPECT_TRUE(held->GetValue(QVSKeyList("V"), v));
    EXPECT_EQ(v, 3);
    held->Clear();
    EXPECT_EQ(held->size(), 0u);

    // Creating a node on request.
    QVSNodePtr created;
    // The true asks for missing nodes to be created along the path; a node made this way starts as
    // a map.
    ASSERT_TRUE(n.GetNode(created, true, QVSKeyList("NEW.NODE")));
    EXPECT_EQ(n.GetType(QVSKeyList("NEW.NODE")), QVS_MAP);
}

TEST_F(StoreNode, CloneOfANodeIsDeep) {
    QVGeneralStorageMap& n = node();
    ASSERT_TRUE(n.SetValue(QVSKeyList("A.B.C"), int32_t(1)));
    ASSERT_TRUE(n.SetNodeType(QVSKeyList("A.E"), QVS_ARRAY));
    std::unique_ptr<IQVGeneralValue> copy(Ptr("A")->Clone());
    // Borrowed from copy, which keeps ownership, so the clone is usable as long as copy lives.
    QVGeneralStorageMap* clone = QVSNodeOf(copy.get());
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->SetValue(QVSKeyList("B.C"), int32_t(2)));
    EXPECT_EQ(Text("A.B.C"), "1");
    // E has no children to derive a kind from, so the clone must carry the array kind over
    // explicitly.
    EXPECT_EQ(clone->GetType(QVSKeyList("E")), QVS_ARRAY);
}

TEST_F(StoreNode, SmartPointerCountsAcrossThreads) {
    // Counts destructor calls through a reference to an outside counter, which can still be read
    // after the object is gone.
    struct Counted {
        explicit Counted(std::atomic<int>& d) : deaths(d) {}
        ~Counted() { ++deaths; }
        std::atomic<int>& deaths;
    };
    std::atomic<int> deaths{0};
    QVSmartPtr<Counted> shared(new Counted(deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The threads read shared and never assign to it, so the reference count is what they
        // compete for. Each round adds two references and drops both, which makes 320000
        // increments over 8 threads of 20000 rounds; a lost update would leave a count other than
        // 1 or destroy the object early.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                QVSmartPtr<Counted> copy(shared);
                QVSmartPtr<Counted> other;
                other = copy;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.GetUseCount(), 1);
    EXPECT_EQ(deaths.load(), 0);
    QVSmartPtr<Counted> last(shared);
    shared.Reset(last.Get()); // the object already held: nothing happens
    EXPECT_EQ(last.GetUseCount(), 2);
    // The first release lowers the count from 2 to 1 and the second destroys the object. A pointer
    // that holds nothing reports a use count of 0.
    shared.Release();
    last.Release();
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(last.GetUseCount(), 0);
}

TEST_F(StoreNode, ObjectsAnswerPathsBehindTheirKey) {
    QVGeneralStorageMap& n = node();
    int deaths = 0;
    auto* object = new TestContainer(QVOBJ_CONTAINER, &deaths);
    object->Put("NAME", CVariant("first"));
    object->Put("N", CVariant(5));
    // The parent owns the added child, and both report to the same counter, so deleting the pair
    // raises deaths by two.
    TestContainer* pos = object->AddChild("POS", new TestContainer(QVOBJ_CONTAINER, &deaths));
    pos->Put("2", CVariant("deep"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("S.OBJ"), object));

    // Reads go through the object and its mirror entry.
    EXPECT_EQ(n.GetType(QVSKeyList("S.OBJ")), QVS_OBJECT);
    EXPECT_EQ(n.GetType(QVSKeyList("S.OBJ.NAME")), QVS_STRING);
    EXPECT_EQ(n.GetType(QVSKeyList("S.OBJ.N")), QVS_INT);
    EXPECT_EQ(n.GetType(QVSKeyList("S.OBJ.POS")), QVS_OBJECT);
    EXPECT_FALSE(n.Exists(QVSKeyList("S.OBJ.MISSING")));
    EXPECT_EQ(Text("S.OBJ.NAME"), "first");
    // The object logs each access, so the newest entry shows which attribute path the store handed
    // on. Here the log also tells a text read from other kinds by its prefix.
    EXPECT_EQ(object->reads.back(), "text:NAME");
    int32_t number = 0;
    EXPECT_TRUE(n.GetValue(QVSKeyList("S.OBJ.N"), number));
    EXPECT_EQ(number, 5);
    // An index behind an object becomes a plain path part: POS[2] arrives as POS.2 and finds the
    // entry stored under the name "2".
    EXPECT_EQ(Text("S.OBJ.POS[2]"), "deep");
    EXPECT_EQ(object->reads.back(), "text:POS.2");

    // Writes: texts and typed values go to the object with the dotted attribute path.
    ASSERT_TRUE(n.SetValueText(QVSKeyList("S.OBJ.POS[3].NAME"), "x"));
    EXPECT_EQ(object->writes.back(), "text:POS.3.NAME");
    // A typed write is logged without the text prefix, which shows that the number did not go
    // through the text route.
    ASSERT_TRUE(n.SetValue(QVSKeyList("S.OBJ.LEN"), 2.5));
    EXPECT_EQ(object->writes.back(), "LEN");
    EXPECT_EQ(Text("S.OBJ.LEN"), "2.5");
    EXPECT_FALSE(n.SetJsType(QVSKeyList("S.OBJ.J"), QVSJS_NULL)); // markers cannot go in
    // The object has the last word: its refusal comes back as the result of SetValue. The flag is
    // reset at once so that later steps are not affected.
    object->refuseWrites = true;
    EXPECT_FALSE(n.SetValue(QVSKeyList("S.OBJ.R"), int32_t(1)));
    object->refuseWrites = false;

    // Entries inside objects cannot be deleted; counts and keys come from the object.
    EXPECT_FALSE(n.Delete(QVSKeyList("S.OBJ.NAME")));
    // The count is asked from the object as a SIZE attribute, placed behind the path inside the
    // object, as in POS.SIZE.
    EXPECT_EQ(n.GetCount(QVSKeyList("S.OBJ")), object->GetChildCount());
    EXPECT_EQ(object->reads.back(), "SIZE");
    EXPECT_EQ(n.GetCount(QVSKeyList("S.OBJ.POS")), 1);
    EXPECT_EQ(object->reads.back(), "POS.SIZE");
    int32_t key = 0;
    ASSERT_TRUE(n.GetKeyAt(QVSKeyList("S.OBJ"), 0, key));
    // LEN was written last yet comes first, so positions do not follow the order of insertion.
    // Keys are numeric ids, and the registry turns them back into names.
    EXPECT_EQ(GetKeyRegistry()->GetName(key), "LEN");
    ASSERT_TRUE(n.GetKeyAt(QVSKeyList("S.OBJ.POS"), 0, key));
    EXPECT_EQ(GetKeyRegistry()->GetName(key), "2");
    EXPECT_FALSE(n.GetKeyAt(QVSKeyList("S.OBJ.POS"), 1, key));

    // The mirror borrows objects: reading the same first key twice reuses or replaces the entry,
    // and never deletes the object.
    IQVGeneralValue* first = Ptr("S.OBJ.POS");
    EXPECT_EQ(Ptr("S.OBJ.POS"), first);
    GetObjectInterfaceMap().Clear();
    EXPECT_EQ(deaths, 0);

    // The store deletes its object with the entry; a clone is independent.
    std::unique_ptr<IQVGeneralValue> copy(Ptr("S.OBJ", false)->Clone());
    EXPECT_NE(QVSObjectOf(copy.get()), object);
    copy.reset();
    // The clone took its own container and POS with it when it was reset, hence at least 2. The
    // exact total is stored so that the next check can measure the store's own deletion alone.
    const int afterCopy = deaths;
    EXPECT_GE(afterCopy, 2);
    ASSERT_TRUE(n.Delete(QVSKeyList("S.OBJ")));
    // Exactly two more deaths: the object in the store and its POS child, each destroyed once.
    EXPECT_EQ(deaths, afterCopy + 2);
}

TEST_F(StoreNode, ObjectValuesTextIsTheirValueAttribute) {
    QVGeneralStorageMap& n = node();
    auto* object = new TestContainer;
    object->Put("VALUE", CVariant("shown"));
    ASSERT_TRUE(n.SetValue(QVSKeyList("O"), object));
    EXPECT_EQ(Text("O"), "shown");
    // A text written to the object's own path goes to its VALUE attribute and does not replace the
    // object with a string.
    ASSERT_TRUE(n.SetValueText(QVSKeyList("O"), "typed"));
    EXPECT_EQ(object->writes.back(), "text:VALUE");
    EXPECT_EQ(Text("O"), "typed");
    // A write that the path cannot take leaves the object with the caller.
    ASSERT_TRUE(n.SetValue(QVSKeyList("I"), int32_t(1)));
    // Lives on the stack, which works because a failed SetValue does not take ownership. If the
    // store kept or deleted it, the test would end in an invalid delete.
    TestContainer kept;
    EXPECT_FALSE(n.SetValue(QVSKeyList("I.UNDER"), &kept));
}

} // namespace

namespace {

// A tree far deeper than the stack could follow by recursion is freed with a
// flat stack, through Delete and through Clear.
TEST_F(StoreNode, DeepTreesAreFreedWithoutRecursion) {
    // 300000 equal keys describe one branch of that many nested levels with the text at its end.
    // Equal keys do not clash, since each sits in a different node.
    QVSKeyList deep;
    for (int i = 0; i < 300000; ++i)
        deep.PushBack(HashStringKey("a"));
    ASSERT_TRUE(node().SetValueText(deep, "x"));
    EXPECT_EQ(node().GetType(deep), QVS_STRING);
    QVSKeyList top;
    // Names the first level alone, so deleting this one entry has to free the whole branch below
    // it.
    top.PushBack(HashStringKey("a"));
    EXPECT_TRUE(node().Delete(top));
    EXPECT_FALSE(node().Exists(top));

    // Built a second time because Delete has already freed the first tree and Clear needs one of
    // the same depth.
    ASSERT_TRUE(node().SetValueText(deep, "y"));
    node().Clear();
    EXPECT_FALSE(node().Exists(top));
}

} // namespace
