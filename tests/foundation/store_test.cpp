// The by-path interface of the global store, its handles and outside names.

#include "foundation/app_services.h"
#include "foundation/key_hash.h"
#include "foundation/store.h"
#include "store_test_object.h"

#include <gtest/gtest.h>

namespace {

class Store : public ::testing::Test {
protected:
    void SetUp() override { store.Clear(); }
    void TearDown() override {
        store.Clear();
        store.SetChangeUnitSystemInObjects(false);
        GetObjectInterfaceMap().Clear();
        SetTechValueFactory(nullptr);
    }
    CNorqString String(const char* path) {
        CNorqString out;
        EXPECT_TRUE(store.GetString(path, out)) << path;
        return out;
    }

    CQVSStore& store = GetGlobalStore();
};

TEST_F(Store, TypedGettersConvertAndDefault) {
    ASSERT_TRUE(store.SetString("SN1.S", "12abc"));
    ASSERT_TRUE(store.SetInt("SN1.I", 42));
    ASSERT_TRUE(store.SetDouble("SN1.D", 2.5));
    ASSERT_TRUE(store.SetBool("SN1.B", true));
    ASSERT_TRUE(store.SetString("SN1.NODE.X", "x"));
    int i = -1;
    double d = -1;
    bool b = false;
    EXPECT_TRUE(store.GetInt("SN1.S", i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(store.GetDouble("SN1.I", d));
    EXPECT_EQ(d, 42.0);
    EXPECT_TRUE(store.GetBool("SN1.B", b));
    EXPECT_TRUE(b);
    EXPECT_EQ(String("SN1.D"), "2.5");
    EXPECT_EQ(String("SN1.B"), "true");

    // A node and a missing path give false and the default.
    i = 5;
    EXPECT_FALSE(store.GetInt("SN1.NODE", i));
    EXPECT_EQ(i, 0);
    d = 5;
    EXPECT_FALSE(store.GetDouble("SN1.NONE", d));
    EXPECT_EQ(d, 0.0);
    b = true;
    EXPECT_FALSE(store.GetBool("SN1.NONE", b));
    EXPECT_FALSE(b);
    CNorqString text("stale");
    EXPECT_FALSE(store.GetString("SN1.NODE", text));
    EXPECT_EQ(text, "");

    // SetValueText keeps an existing type.
    ASSERT_TRUE(store.SetValueText("SN1.I", "7"));
    EXPECT_EQ(store.GetType("SN1.I"), QVS_INT);
    ASSERT_TRUE(store.SetValueText("SN1.NEW", "7"));
    EXPECT_EQ(store.GetType("SN1.NEW"), QVS_STRING);
    // "ROOT" restarts a path.
    EXPECT_EQ(String("SN1.ROOT.SN1.I"), "7");
}

TEST_F(Store, GetFormatted) {
    ASSERT_TRUE(store.SetInt("F.SEVEN", 7));
    ASSERT_TRUE(store.SetInt("F.ZERO", 0));
    ASSERT_TRUE(store.SetDouble("F.HALF", 2.5));
    ASSERT_TRUE(store.SetDouble("F.DZERO", 0.0));
    ASSERT_TRUE(store.SetString("F.S", "text"));
    ASSERT_TRUE(store.SetBool("F.B", false));
    ASSERT_TRUE(store.SetString("F.NODE.X", "x"));
    ASSERT_TRUE(store.SetJsType("F.NULL", QVSJS_NULL));
    struct Case {
        const char* path;
        const char* format;
        const char* zeroFormat;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {"F.SEVEN", "%05d", "", true, "00007"},
        {"F.SEVEN", "", "-", true, "7"},
        {"F.ZERO", "%05d", "-", true, "-"},
        {"F.ZERO", "%05d", "", true, "00000"},
        {"F.HALF", "%.2f", "", true, "2.50"},
        {"F.HALF", "", "", true, "2.5"},
        {"F.HALF", "%.1f m", "", true, "2.5 m"},
        {"F.DZERO", "%.2f", "n/a", true, "n/a"},
        // Formats from data are checked: a conversion that does not fit the value, a second
        // conversion or %n print the value in its default form.
        {"F.SEVEN", "%s", "", true, "7"},
        {"F.SEVEN", "%d %d", "", true, "7"},
        {"F.SEVEN", "%n", "", true, "7"},
        {"F.HALF", "%d", "", true, "2.5"},
        {"F.SEVEN", "100%%", "", true, "100%"},
        {"F.S", "%05d", "", true, "text"},
        {"F.B", "%d", "", true, "false"},
        {"F.NODE", "%d", "", false, ""},
        {"F.NULL", "%d", "", false, ""},
        {"F.NONE", "%d", "", false, ""},
    };
    for (const Case& c : cases) {
        CNorqString out("stale");
        EXPECT_EQ(store.GetFormatted(c.path, out, c.format, c.zeroFormat), c.ok) << c.path;
        EXPECT_EQ(out, c.expected) << c.path << " " << c.format;
    }
}

TEST_F(Store, AliasesThroughTheStore) {
    ASSERT_TRUE(store.SetString("SN1.A.REAL.X", "x"));
    // With the relative flag a target that shares the parent path becomes relative to it.
    ASSERT_TRUE(store.SetAlias("SN1.A.LINK", "SN1.A.REAL", true, false));
    CNorqString target;
    ASSERT_TRUE(store.GetAlias("SN1.A.LINK", target));
    EXPECT_EQ(target, "REAL");
    EXPECT_EQ(String("SN1.A.LINK.X"), "x");
    // Without a dot in the alias path nothing is cut.
    ASSERT_TRUE(store.SetAlias("TOP", "SN1.A.REAL", true, true));
    ASSERT_TRUE(store.GetAlias("TOP", target));
    EXPECT_EQ(target, "SN1.A.REAL");
    EXPECT_EQ(String("TOP.X"), "x");
    EXPECT_FALSE(store.GetAlias("SN1.A.REAL", target));
    EXPECT_FALSE(store.GetAlias("SN1.A.REAL.X", target));

    // Delete removes the alias itself and leaves its target.
    ASSERT_TRUE(store.Delete("SN1.A.LINK"));
    EXPECT_FALSE(store.Exists("SN1.A.LINK"));
    EXPECT_EQ(String("SN1.A.REAL.X"), "x");
    // An alias over an existing alias replaces it.
    ASSERT_TRUE(store.SetAlias("TOP", "SN1", false, true));
    EXPECT_EQ(String("TOP.A.REAL.X"), "x");
    // A path that crosses a scalar cannot take an alias.
    EXPECT_FALSE(store.SetAlias("SN1.A.REAL.X.L", "SN1", false, true));
}

TEST_F(Store, KeyNamesAndNextIndex) {
    ASSERT_TRUE(store.SetString("L[0]", "a"));
    ASSERT_TRUE(store.SetString("L[1]", "b"));
    ASSERT_TRUE(store.SetString("L[5]", "c"));
    CNorqString text;
    EXPECT_EQ(store.GetNextIndex("L", text), 6);
    EXPECT_EQ(text, "6");
    EXPECT_EQ(store.GetNextIndex("MISSING", text), 0);
    EXPECT_EQ(text, "0");
    ASSERT_TRUE(store.SetNodeType("EMPTY", QVS_ARRAY));
    EXPECT_EQ(store.GetNextIndex("EMPTY", text), 0);

    ASSERT_TRUE(store.GetKeyNameAt("L", 2, text));
    EXPECT_EQ(text, "5");
    ASSERT_TRUE(store.SetString("M.ONLY", "x"));
    ASSERT_TRUE(store.GetKeyNameAt("M", 0, text));
    EXPECT_EQ(text, "ONLY");
    EXPECT_FALSE(store.GetKeyNameAt("M", 1, text));
    EXPECT_EQ(store.GetCount("L"), 3);
}

TEST_F(Store, HandlesKeepTheirNode) {
    CQVSStoreHandler handle;
    EXPECT_EQ(handle.GetUseCount(), 0);
    EXPECT_FALSE(handle.Open("SN1.MISSING", false));
    ASSERT_TRUE(handle.Open("SN1.H", true));
    EXPECT_EQ(store.GetType("SN1.H"), QVS_MAP);
    EXPECT_EQ(handle.GetNode()->size(), 0u);
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetUseCount(), 2);

    ASSERT_TRUE(store.SetString("SN1.H.V", "v"));
    ASSERT_TRUE(store.Delete("SN1.H"));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.GetUseCount(), 1);
    CNorqString out;
    EXPECT_TRUE(handle.GetNode()->GetValue(QVSKeyList("V"), out));
    EXPECT_EQ(out, "v");

    // A node of the same path made later is another node.
    ASSERT_TRUE(store.SetString("SN1.H.V", "w"));
    EXPECT_FALSE(handle.IsValid());
    // A moved node is no longer where the handle opened it.
    CQVSStoreHandler moved;
    ASSERT_TRUE(moved.Open("SN1.H", false));
    ASSERT_TRUE(store.Move("SN1.H", "SN2.H"));
    EXPECT_FALSE(moved.IsValid());
    EXPECT_FALSE(moved.Open("SN2.H.V", false)); // a scalar is no node
}

TEST_F(Store, SetVariantByType) {
    struct Case {
        CVariant value;
        int type;
        const char* text;
    };
    CVariant empty;
    empty.ParseText("", CVariant::TYPE_INT, false); // an empty text: the null flag
    CVariant ushort;
    ushort.ParseText("65535", CVariant::TYPE_USHORT, false);
    const Case cases[] = {
        {empty, QVS_STRING, ""},
        {CVariant(true), QVS_BOOL, "true"},
        {CVariant(-3), QVS_INT, "-3"},
        {ushort, QVS_INT, "65535"},
        {CVariant(0.25), QVS_DOUBLE, "0.25"},
        {CVariant("t"), QVS_STRING, "t"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "VAR.V" + std::to_string(n++);
        ASSERT_TRUE(store.SetVariant(path, c.value)) << path;
        EXPECT_EQ(store.GetType(path), c.type) << path;
        EXPECT_EQ(String(path.c_str()), c.text) << path;
    }
    EXPECT_FALSE(store.SetVariant("VAR.NONE", CVariant()));
    EXPECT_FALSE(store.Exists("VAR.NONE"));
}

TEST_F(Store, ObjectsAsSubTrees) {
    TestContainer root;
    root.Put("N", CVariant(5));
    root.Put("S", CVariant("x"));
    TestContainer* inner = root.AddChild("IN", new TestContainer);
    inner->Put("D", CVariant(1.5));
    root.AddChild("ATTR", new TestContainer(QVOBJ_ATTRIBUTE))
        ->AddChild("VALUE", new TestContainer(QVOBJ_RANGE));
    ASSERT_TRUE(store.SetVariant("TREE", CVariant(static_cast<IQVObject*>(&root))));
    int type = 0;
    ASSERT_TRUE(store.GetInt("TREE.TYPE", type));
    EXPECT_EQ(type, QVOBJ_CONTAINER);
    EXPECT_EQ(String("TREE.N"), "5");
    EXPECT_EQ(store.GetType("TREE.N"), QVS_INT);
    EXPECT_EQ(String("TREE.S"), "x");
    EXPECT_EQ(String("TREE.IN.D"), "1.5");
    EXPECT_EQ(String("TREE.IN.TYPE"), "47");
    // An attribute stores the objects among its VALUE and RAW; other types only their type.
    EXPECT_EQ(String("TREE.ATTR.TYPE"), "48");
    EXPECT_EQ(String("TREE.ATTR.VALUE.TYPE"), "55");
    EXPECT_EQ(store.GetCount("TREE.ATTR.VALUE"), 1);
}

TEST_F(Store, TechValues) {
    ASSERT_TRUE(store.SetTechValue("T.LEN", "mm", "LENGTH", 2500));
    double number = 0;
    CNorqString unit, dimension;
    ASSERT_TRUE(store.GetTechValueParts("T.LEN", number, unit, dimension));
    EXPECT_EQ(number, 2500);
    EXPECT_EQ(unit, "mm");
    EXPECT_EQ(dimension, "LENGTH");
    EXPECT_EQ(String("T.LEN"), "2500");
    CNorqString formatted;
    ASSERT_TRUE(store.GetFormatted("T.LEN", formatted, "%d", ""));
    EXPECT_EQ(formatted, "2500");

    // A text "<number> <unit>" sets the unit, then the number.
    ASSERT_TRUE(store.SetValueText("T.LEN", "3 m"));
    ASSERT_TRUE(store.GetTechValueParts("T.LEN", number, unit, dimension));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(unit, "m");
    EXPECT_EQ(store.GetType("T.LEN"), QVS_TECHVAL);

    CQVSPlainTechValue target(1, "LENGTH", "in");
    ASSERT_TRUE(store.GetTechValue("T.LEN", target));
    EXPECT_EQ(target.GetSelectedUnit(), "m");
    EXPECT_EQ(target.GetValueInUnit(), 3);
    ASSERT_TRUE(store.SetString("T.S", "x"));
    EXPECT_FALSE(store.GetTechValueParts("T.S", number, unit, dimension));
    EXPECT_EQ(number, 0);
    EXPECT_FALSE(store.GetTechValue("T.S", target));
    EXPECT_EQ(target.GetSelectedUnit(), "m");

    // The unit-system walks: tech values of a dimension, objects by their operations.
    ASSERT_TRUE(store.SetTechValue("T.SUB.W", "kg", "MASS", 1));
    auto* object = new TestContainer;
    ASSERT_TRUE(store.SetObject("T.SUB.O", object, false));
    EXPECT_TRUE(store.ChangeUnitProfileUnit("T", "MASS", "g"));
    ASSERT_TRUE(store.GetTechValueParts("T.SUB.W", number, unit, dimension));
    EXPECT_EQ(unit, "g");
    ASSERT_TRUE(store.GetTechValueParts("T.LEN", number, unit, dimension));
    EXPECT_EQ(unit, "m");
    EXPECT_EQ(object->changedUnit, "MASS=g");
    EXPECT_TRUE(store.ChangeUnitSystem("T", "US"));
    EXPECT_EQ(object->unitSystem, "US");
    EXPECT_FALSE(store.ChangeUnitSystem("T.NONE", "SI"));
    EXPECT_FALSE(store.ChangeUnitProfileUnit("T.NONE", "MASS", "g"));
}

// A factory of the unit layer: values of a profile are kept in its unit.
class ProfileFactory : public ITechValueFactory {
public:
    std::unique_ptr<ITechValue> Create(double number, const char* dimension,
                                       const char* unit) override {
        ++made;
        return std::make_unique<CQVSPlainTechValue>(number, dimension, unit);
    }
    CNorqString GetProfileUnit(const char* profile) override {
        return std::string(profile) == "LENGTH" ? "mm" : "";
    }
    int made = 0;
};

TEST_F(Store, TechValueObjectsTakeTheProfileUnit) {
    ProfileFactory factory;
    SetTechValueFactory(&factory);
    TestContainer tech(QVOBJ_TECHVALUE);
    tech.Put("PROFILEID", CVariant("LENGTH"));
    tech.Put("RAW", CVariant(12.5));
    ASSERT_TRUE(store.StoreObjectTree("OBJ.T", &tech));
    EXPECT_EQ(factory.made, 1);
    double number = 0;
    CNorqString unit, dimension;
    ASSERT_TRUE(store.GetTechValueParts("OBJ.T", number, unit, dimension));
    EXPECT_EQ(number, 12.5);
    EXPECT_EQ(unit, "mm");
    EXPECT_EQ(dimension, "LENGTH");
}

TEST_F(Store, SetObjectOwnsOrClones) {
    int deaths = 0;
    TestContainer original(QVOBJ_CONTAINER, &deaths);
    original.Put("VALUE", CVariant("v"));
    ASSERT_TRUE(store.SetObject("O.CLONE", &original, true));
    IQVSObject* stored = nullptr;
    ASSERT_TRUE(store.GetNode("O.CLONE", stored));
    EXPECT_NE(stored, &original);
    EXPECT_EQ(String("O.CLONE"), "v");

    auto* owned = new TestContainer(QVOBJ_CONTAINER, &deaths);
    ASSERT_TRUE(store.SetObject("O.OWN", owned, false));
    ASSERT_TRUE(store.GetNode("O.OWN", stored));
    EXPECT_EQ(stored, owned);

    // A path that cannot take the object: the caller keeps it, a clone made for the call goes.
    ASSERT_TRUE(store.SetInt("O.I", 1));
    EXPECT_FALSE(store.SetObject("O.I.X", &original, true));
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(store.SetObject("O.I.X", &original, false));
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(store.GetNode("O.I", stored));
    EXPECT_EQ(stored, nullptr);

    // With the change-unit-system flag the object first gets the application's unit system.
    store.SetChangeUnitSystemInObjects(true);
    GetApp()->SetUnitSystemSI(false);
    ASSERT_TRUE(store.SetObject("O.US", &original, true));
    EXPECT_EQ(original.unitSystem, "US");
    GetApp()->SetUnitSystemSI(true);

    ASSERT_TRUE(store.Delete("O"));
    EXPECT_EQ(deaths, 4); // the two clones and the owned object
}

TEST_F(Store, ObjectAttributesByPath) {
    auto* object = new TestContainer;
    TestContainer* pos = object->AddChild("POS", new TestContainer);
    pos->Put("2", CVariant("second"));
    ASSERT_TRUE(store.SetObject("SN1.CFG", object, false));
    ASSERT_TRUE(store.SetObjectAttribute("SN1.CFG.POS[2].NAME", CVariant("n")));
    EXPECT_EQ(object->writes.back(), "POS[2].NAME");
    CVariant out;
    ASSERT_TRUE(store.GetObjectAttribute("SN1.CFG.POS[2]", out));
    EXPECT_EQ(object->reads.back(), "POS.2");
    EXPECT_EQ(out.ToString(), "second");
    EXPECT_FALSE(store.GetObjectAttribute("SN1.NONE.X", out));

    IQVSObject* found = nullptr;
    CNorqString rest;
    ASSERT_TRUE(store.FindObjectOnPath(QVSKeyList("SN1.CFG.POS[2].NAME"), found, rest));
    EXPECT_EQ(found, object);
    EXPECT_EQ(rest, "POS[2].NAME");
    ASSERT_TRUE(store.FindObjectOnPath(QVSKeyList("SN1.CFG"), found, rest));
    EXPECT_EQ(rest, "");
    // A borrowed object inside an object.
    IQVSObject* inner = nullptr;
    ASSERT_TRUE(store.GetNode("SN1.CFG.POS", inner));
    EXPECT_EQ(inner, pos);
}

TEST_F(Store, OutsideNamesStayBelowTheirPrefix) {
    ASSERT_TRUE(store.SetInt("CATALOG.PORT", 8080));
    for (const char* text : {"ROOT.CATALOG.PORT", "SN1.ROOT.CATALOG.PORT", "*", "FIELD[3]"}) {
        QVSKeyList name;
        ASSERT_TRUE(QVSKeyList::ParseOutsideName(text, name)) << text;
        // The session id alone is the prefix: a program path "SN1.ROOT..." would restart.
        ASSERT_TRUE(store.SetString(QVSKeyList("SN1") + name, "outside")) << text;
        EXPECT_EQ(store.GetCount("SN1"), 1) << text;
        int port = 0;
        ASSERT_TRUE(store.GetInt("CATALOG.PORT", port));
        EXPECT_EQ(port, 8080) << text;
        ASSERT_TRUE(store.Delete("SN1"));
    }
    // "*" is an ordinary name below the prefix.
    QVSKeyList star;
    ASSERT_TRUE(QVSKeyList::ParseOutsideName("*", star));
    ASSERT_TRUE(store.SetString(QVSKeyList("SN1.MASK") + star, "s"));
    CNorqString name;
    ASSERT_TRUE(store.GetKeyNameAt("SN1.MASK", 0, name));
    EXPECT_EQ(name, "*");
    // A negative index would be a name key of some other entry: refused before any write.
    QVSKeyList negative;
    EXPECT_FALSE(QVSKeyList::ParseOutsideName("FIELD[-98]", negative));
    // The same text joined to the session id as a program path escapes to the root.
    ASSERT_TRUE(store.SetString(JoinStoragePath("SN1", "ROOT.CATALOG.PORT"), "escaped"));
    EXPECT_EQ(String("CATALOG.PORT"), "escaped");
}

} // namespace
