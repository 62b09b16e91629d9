// The catalogue data server over the product catalogue fixture: descriptions and their
// operators, values and ranges, the object cache, the product tree, the catalogue queries and
// the data store.

#include "configurator/data/data_description_server.h"
#include "configurator/data/data_server.h"
#include "database/db_server.h"
#include "database/qv_format.h"
#include "database/record_set.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"

#include "tests/database/db_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Gives each test its own copy of the product catalogue, a database server on it and an
// initialised data server. Open can be called again to move a test to another database, once the
// old data server and database are gone.
class DataServerTest : public dbtest::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A copy is used because some tests insert or delete rows, which must not reach the shared
        // fixture database.
        std::filesystem::copy_file(VARNEL_PRODUCTS_DB, Path("catalog.db"));
        Open(Path("catalog.db"));
    }
    void TearDown() override {
        // The data server goes first, while the database server and both unit servers it was set
        // up with still exist.
        ds.reset();
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        // The application holds a plain pointer to a member of this fixture, so it is cleared
        // before that member is destroyed.
        GetApp()->SetDBServer(nullptr);
        DbTest::TearDown();
    }
    void Open(const std::string& path) {
        // A failed assertion leaves Open but not the test that called it; ds is then not made.
        ASSERT_NE(server.InitDB("SQLITE;" + path, "CATALOG", ""), nullptr);
        server.SetDefaultDatabaseName("CATALOG");
        GetApp()->SetDBServer(&server);
        // Both unit servers are process-wide, so units left from an earlier catalogue are dropped
        // before the new one is loaded.
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        // Made last, when the application already hands out the database server and the default
        // database has its name.
        ds = std::make_unique<CDataServer>();
        ds->Init();
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql; }
    CDatabase* Db() { return server.GetDefaultDatabase(); }
    // A missing entry is reported by name and returned as null, which Attribute checks before it
    // looks for the object.
    CVariant* Entry(CQVContainer* object, const char* name) {
        CVariant* v = object->FindChild(name);
        EXPECT_NE(v, nullptr) << name;
        return v;
    }
    CQVAttribute* Attribute(CQVContainer* object, const char* name) {
        CVariant* v = Entry(object, name);
        // Null also results when the entry holds a plain value or an object of another class, so
        // the tests use this to tell attributes from scalars.
        return v ? dynamic_cast<CQVAttribute*>(v->GetObject()) : nullptr;
    }
    int OperatorType(CQVContainer* object, const char* name) {
        CQVAttribute* a = Attribute(object, name);
        // The 0 covers three cases: no attribute of that name, an entry that is no attribute, and
        // an attribute without an operator.
        return a && a->GetOperator() ? a->GetOperator()->GetTypeId() : 0;
    }
    CNorqString Text(CQVContainer* object, const char* path) {
        CNorqString out;
        // The cast selects the overload that takes an IFormat. The result flag is dropped, so a
        // path that writes nothing gives an empty text.
        object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
        return out;
    }

    // Declared before ds and therefore destroyed after it, even if TearDown has not run.
    CDBServer server;
    std::unique_ptr<CDataServer> ds;
};

TEST_F(DataServerTest, RootDescriptionsGiveTypedEntriesAndOperators) {
    // Switched on before the first load, because the message about the unknown type BLOB is
    // written while ROOT is being read.
    EnableLog();
    CQVContainer* root = ds->GetObject("ROOT");
    ASSERT_NE(root, nullptr);
    CDataDescriptionServer* d = ds->GetDescriptionServer();

    EXPECT_EQ(Entry(root, "NAME")->GetType(), CVariant::TYPE_STRING);
    EXPECT_EQ(Entry(root, "NAME")->ToString(), "Root");
    EXPECT_EQ(Entry(root, "COUNT")->GetType(), CVariant::TYPE_INT) << "' integer , 4 digits'";
    EXPECT_EQ(Entry(root, "COUNT")->ToInt(), 12);

    // Translated texts share the "STD" translator; the misspelled enumeration word is unknown.
    EXPECT_EQ(OperatorType(root, "TITLE"), QVOBJ_TRANSLATOR);
    // Compares pointers: TITLE and COLOR hold the very operator that the description server keeps
    // under this name, not copies of it.
    EXPECT_EQ(Attribute(root, "TITLE")->GetOperator(), d->Find(QVOBJ_TRANSLATOR, "STD"));
    EXPECT_EQ(Attribute(root, "COLOR")->GetOperator(), d->Find(QVOBJ_TRANSLATOR, "STD"));
    EXPECT_EQ(Entry(root, "SHADE")->GetType(), CVariant::TYPE_NONE);
    EXPECT_EQ(Entry(root, "BAD")->GetType(), CVariant::TYPE_NONE);
    // The "STD" translator keys by attribute name unless the catalogue switches that off.
    EXPECT_EQ(Text(root, "TITLE.VALUE"), "Tür-Titel");
    // The text changes from "Tür-Titel" to "Tür" without reloading ROOT, so the translator picks
    // its key at the time of reading.
    ASSERT_TRUE(ds->SetStdTranslatorMode(true));
    EXPECT_EQ(Text(root, "TITLE.VALUE"), "Tür");

    EXPECT_EQ(OperatorType(root, "NOTE"), QVOBJ_TEXTREPLACER);
    EXPECT_EQ(OperatorType(root, "REF"), QVOBJ_DEREFERENCER);
    // A reference to an object that no context names is read through the data server.
    root->SetValueAsString("REF", "D200.NAME", nullptr);
    EXPECT_EQ(Text(root, "REF.VALUE"), "Door 200");
    EXPECT_EQ(Attribute(root, "REF")->GetOperator(), d->Find(QVOBJ_DEREFERENCER, "STD"));

    // File references: one per document class and extension; an empty path starts with
    // "TEMP" and the document's own class replaces it.
    EXPECT_EQ(OperatorType(root, "PICTURE"), QVOBJ_FSREFERENCE);
    // The key is the document class and the extension joined by an underscore. PICTURE and PHOTO
    // both come to PICS_jpg and share one operator, while DRAWING comes to PLANS_pdf.
    EXPECT_EQ(Attribute(root, "PICTURE")->GetOperator(), Attribute(root, "PHOTO")->GetOperator());
    EXPECT_EQ(Attribute(root, "PICTURE")->GetOperator(), d->Find(QVOBJ_FSREFERENCE, "PICS_jpg"));
    EXPECT_EQ(Attribute(root, "DRAWING")->GetOperator(), d->Find(QVOBJ_FSREFERENCE, "PLANS_pdf"));
    auto* plans = dynamic_cast<COpFSReference*>(d->Find(QVOBJ_FSREFERENCE, "PLANS_pdf"));
    ASSERT_NE(plans, nullptr);
    ASSERT_NE(plans->GetClassAttribute(), nullptr);
    CVariant folder;
    // VALUE reads through the translator of the class attribute, so the folder name comes out
    // instead of the class name PLANS.
    plans->GetClassAttribute()->GetValue("VALUE", folder, nullptr);
    EXPECT_EQ(folder.ToString(), "plaene") << "the class through the DOCCLASSES translator";

    // Technical values: the profile's operator and base unit; without a profile none.
    auto* width = dynamic_cast<CQVTechvalue*>(Entry(root, "WIDTH")->GetObject());
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->GetOperator(), d->Find(QVOBJ_OP_TECHVALUE, "P_LEN"));
    EXPECT_EQ(Text(root, "WIDTH.UNIT"), "m");
    EXPECT_DOUBLE_EQ(width->GetRawValue().ToDouble(), 1.5);
    // DEPTH stands for the case without a profile; the helper answers 0 because there is no
    // operator.
    EXPECT_EQ(OperatorType(root, "DEPTH"), 0);
    EXPECT_EQ(ds->GetDescriptionObject(QVOBJ_OP_TECHVALUE, "P_LEN"),
              d->Find(QVOBJ_OP_TECHVALUE, "P_LEN"));

    // A plain DOUBLE whose value names a list becomes an attribute with that shared range.
    CQVAttribute* price = Attribute(root, "PRICE");
    ASSERT_NE(price, nullptr);
    ASSERT_NE(price->GetRange(), nullptr);
    // The list text itself is the key of the range, so another attribute with the text "1,2,3" can
    // find the same object.
    EXPECT_EQ(price->GetRange(), d->Find(QVOBJ_RANGE, "1,2,3"));
    EXPECT_EQ(price->GetRange()->GetSize(), 3);

    EXPECT_EQ(Entry(root, "PARTS")->GetObject()->GetTypeId(), QVOBJ_CONTAINER);
    // The unknown type costs one message and does not stop the load: the entries checked above are
    // there.
    EXPECT_NE(LogText().find("unknown data type 'BLOB'"),
              std::string::npos);
}

TEST_F(DataServerTest, ConfiguratorClassRowsMakeAttributes) {
    CQVContainer* cfg = ds->GetObject("CLASS-CFG");
    // In ROOT the integer COUNT is a plain value. Here the same kind of type gives an attribute
    // with an integer inside.
    CQVAttribute* qty = Attribute(cfg, "QTY");
    ASSERT_NE(qty, nullptr) << "integer on a CLASS-CFG row";
    EXPECT_EQ(qty->GetRawValue().GetType(), CVariant::TYPE_INT);
    ASSERT_NE(Attribute(cfg, "LABEL"), nullptr);
    EXPECT_EQ(Attribute(cfg, "LABEL")->GetRawValue().GetType(), CVariant::TYPE_STRING);
    CQVAttribute* weight = Attribute(cfg, "WEIGHT");
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->GetRawValue().GetType(), CVariant::TYPE_DOUBLE);
    ASSERT_NE(weight->GetFormat(), nullptr);
    // The lookup by class and attribute gives the same format object that the attribute holds.
    EXPECT_EQ(weight->GetFormat(), ds->GetAttributeFormat("CLASS-CFG", "WEIGHT"));
    // Null has two causes here: the attribute exists but has no format, or there is no such
    // attribute.
    EXPECT_EQ(ds->GetAttributeFormat("ROOT", "NAME"), nullptr) << "no format";
    EXPECT_EQ(ds->GetAttributeFormat("ROOT", "NOTHING"), nullptr);
    // Multi-valued flags go on object prototypes only.
    CQVContainer* root = ds->GetObject("ROOT");
    EXPECT_TRUE(Attribute(root, "CHOICES")->IsMultiValued());
    EXPECT_FALSE(Attribute(root, "TITLE")->IsMultiValued());
    EXPECT_EQ(Entry(root, "OPTIONS")->GetType(), CVariant::TYPE_STRING) << "a scalar stays one";
}

TEST_F(DataServerTest, NamedRangesWithIntervalsAndSteps) {
    // Loaded before the table is read, so that its rows have an object to go into.
    CQVContainer* door = ds->GetObject("D100");
    // FLAGGED_VALUES carries QVCR_FLAG: 0x100 names a range; the unknown range fails.
    EXPECT_EQ(ds->LoadValuesOfTable(Db(), "FLAGGED_VALUES"), 4);
    CDataDescriptionServer* d = ds->GetDescriptionServer();
    auto* range = dynamic_cast<CQVRange*>(d->Find(QVOBJ_RANGE, "R_WIDTH"));
    ASSERT_NE(range, nullptr);
    // WIDTH and SPAN point to one shared range, so a change to it would show in both.
    EXPECT_EQ(Attribute(door, "WIDTH")->GetRange(), range);
    EXPECT_EQ(Attribute(door, "SPAN")->GetRange(), range) << "a new attribute holds the range";
    EXPECT_EQ(d->Find(QVOBJ_RANGE, "R_NONE"), nullptr) << "a failed load leaves no entry";
    EXPECT_EQ(Entry(door, "NAME")->ToString(), "Door one hundred");
    // Attaching the range leaves the attribute its own value.
    EXPECT_DOUBLE_EQ(Attribute(door, "WIDTH")->GetRawValue().ToDouble(), 0.8);

    ASSERT_EQ(range->GetSize(), 3);
    EXPECT_EQ(range->GetName(), "R_WIDTH");
    // In QVCR_SORT order: a single value, an interval, a stepped interval; each a copy of the
    // technical-value prototype.
    auto* single = dynamic_cast<CQVTechvalue*>(range->At(0).GetObject());
    ASSERT_NE(single, nullptr);
    EXPECT_DOUBLE_EQ(single->GetRawValue().ToDouble(), 0.1);
    auto* interval = dynamic_cast<CQVIntervall*>(range->At(1).GetObject());
    ASSERT_NE(interval, nullptr);
    // The type id is checked as well, since the cast would also accept a class derived from
    // CQVIntervall.
    EXPECT_EQ(interval->GetTypeId(), QVOBJ_INTERVALL);
    auto* stepped = dynamic_cast<CQVIntervallStep*>(range->At(2).GetObject());
    ASSERT_NE(stepped, nullptr);
    CVariant v;
    // Either path to the step width will do; the second is tried when the first cannot be read.
    ASSERT_TRUE(stepped->GetValue("STEP.RAW", v, nullptr) || stepped->GetValue("STEP", v, nullptr));

    // Scalar prototypes give scalar elements; a range name with a quote is found.
    CVariant intPrototype;
    // The prototype decides what the elements become. An integer prototype gives plain integers,
    // where the technical value of WIDTH gave objects.
    intPrototype.SetType(CVariant::TYPE_INT);
    // The quote in the name has to be doubled on its way into the SQL text, or the statement would
    // break at it.
    auto* quoted = dynamic_cast<CQVRange*>(d->Get(QVOBJ_RANGE, "R_O'Q", intPrototype));
    ASSERT_NE(quoted, nullptr);
    ASSERT_EQ(quoted->GetSize(), 1);
    EXPECT_EQ(quoted->At(0).GetType(), CVariant::TYPE_INT);
    EXPECT_EQ(quoted->At(0).ToInt(), 7);
    // An empty variant cannot say what type the elements should have, so no range comes back.
    EXPECT_EQ(d->Get(QVOBJ_RANGE, "R_WIDTH2", CVariant()), nullptr) << "no prototype";
}

TEST_F(DataServerTest, GetObjectAgainstGetCachedObject) {
    // Looking in the cache does not load anything; GetObject on the next line loads the object and
    // leaves it there.
    EXPECT_EQ(ds->GetCachedObject("D200"), nullptr);
    CQVContainer* d200 = ds->GetObject("D200");
    ASSERT_NE(d200, nullptr);
    EXPECT_EQ(ds->GetCachedObject("D200"), d200);
    EXPECT_EQ(ds->GetObject("D200"), d200);
    EXPECT_EQ(Entry(d200, "NAME")->ToString(), "Door 200");

    // A class with a quote in its name is found.
    EXPECT_EQ(Entry(ds->GetObject("O'BRIEN"), "NAME")->ToString(), "Windows of O'Brien");
    // Nothing found: an empty object all the same, cached.
    CQVContainer* nobody = ds->GetObject("NOBODY");
    // An unknown class cannot be recognised by a null pointer. The second request returns the same
    // empty object.
    ASSERT_NE(nobody, nullptr);
    EXPECT_EQ(nobody->GetID(), "NOBODY");
    EXPECT_EQ(ds->GetObject("NOBODY"), nobody);

    // The object belongs to the test and is filled in place, outside the cache.
    CQVContainer fresh("NOVALUES");
    EXPECT_EQ(ds->LoadObject(Db(), "NOVALUES", &fresh), 0) << "descriptions but no values";
    // The answer 0 counts values, yet the descriptions were applied and NAME exists.
    EXPECT_NE(fresh.FindChild("NAME"), nullptr);
    // Without a database, or without a class name as on the next line, nothing is loaded and the
    // answer is 0.
    EXPECT_EQ(ds->LoadObject(nullptr, "NOVALUES", &fresh), 0);
    EXPECT_EQ(ds->LoadDescription(Db(), "", &fresh), 0);

    EXPECT_EQ(ds->GetProductDataFile(), "ProductData.dtx");
    EXPECT_EQ(ds->GetTextsFile(), "Texts.dtx");
    EXPECT_EQ(ds->GetPricesFile(), "ProductPrices.dtx");
    EXPECT_NE(ds->GetStringTable("QVTR_DICTIONARY"), nullptr);
    EXPECT_EQ(ds->GetStringTable("NO_SUCH_TABLE"), nullptr);
    EXPECT_EQ(ds->GetTableText("Door", "DE", "QVTR_DICTIONARY"), "");
    EXPECT_EQ(ds->GetDefaultTableText("Door", "QVTR_DICTIONARY"), "");
    // Text that is more than a table name loads no rows.
    EXPECT_EQ(ds->LoadDescriptionsOfTable(Db(), "QVTR_DESCRIPTION; DROP TABLE QVTR_VALUES"), 0);
}

TEST_F(DataServerTest, BulkLoadsSkipCachedClassesAndRefreshInPlace) {
    CQVContainer* d100 = ds->GetObject("D100");
    // A marker value: if a later load touches D100, "mine" is overwritten.
    d100->AddChild("NAME", CVariant("mine"));
    EXPECT_GT(ds->LoadObjects(Db(), "'D100','D200','S300'", "", false), 0);
    EXPECT_EQ(Entry(d100, "NAME")->ToString(), "mine") << "a cached class is excluded";
    EXPECT_EQ(Entry(ds->GetCachedObject("D200"), "NAME")->ToString(), "Door 200");
    EXPECT_EQ(Entry(ds->GetCachedObject("S300"), "NAME")->ToString(), "Door 300");

    // Reloading a cached class refreshes the same object.
    EXPECT_GT(ds->LoadObjects(Db(), "'D100'", "", true), 0);
    EXPECT_EQ(ds->GetCachedObject("D100"), d100);
    EXPECT_EQ(Entry(d100, "NAME")->ToString(), "Door 100");

    // The attribute list restricts the rows; its quotes survive the quoted place.
    CQVContainer* windows = ds->GetObject("WINDOWS");
    // Another marker, which the restricted load below has to replace with the value from the
    // catalogue.
    windows->AddChild("NAME", CVariant("old"));
    // The lists are SQL text, so the quote in O'BRIEN is doubled. That class has not been loaded
    // so far and adds nothing to the count of 1.
    EXPECT_EQ(ds->LoadValuesOfClasses(Db(), "'WINDOWS','O''BRIEN'", "'NAME'", ""), 1);
    EXPECT_EQ(Entry(windows, "NAME")->ToString(), "Windows");
    EXPECT_EQ(ds->LoadValuesOfClasses(Db(), "'WINDOWS'", "'NOTHING'", ""), 0);

    // By relation: the descriptions of DOOR_WOOD's children, then their values.
    CRelation children(CRelation::TR_CHILD);
    // Descriptions come before values, because they give the entries their types.
    EXPECT_EQ(ds->LoadDescriptionsByRelation(Db(), "DOOR_WOOD", children), 5);
    EXPECT_EQ(ds->LoadValuesByRelation(Db(), "DOOR_WOOD", children), 6);
    // Loading by relation also fills the object already cached instead of putting a new one in its
    // place.
    EXPECT_EQ(ds->GetCachedObject("D100"), d100);
    // Only the rows of cached classes (D100, D200, S300, WINDOWS) are used.
    EXPECT_EQ(ds->LoadDescriptionsOfTable(Db(), "QVTR_DESCRIPTION"), 7);
}

TEST_F(DataServerTest, NonLeafClassesOfRootByRelation) {
    // The prototype road: every non-leaf class below ROOT with two statements.
    CRelation classes(CRelation::TR_DESCENDANTSNONLEAVES);
    EXPECT_EQ(ds->LoadDescriptionsByRelation(Db(), "ROOT", classes), 8);
    EXPECT_EQ(ds->LoadValuesByRelation(Db(), "ROOT", classes), 9);
    for (const char* name : {"DOORS", "WINDOWS", "DOOR_WOOD", "DOOR_STEEL", "O'BRIEN"}) {
        CQVContainer* object = ds->GetCachedObject(name);
        ASSERT_NE(object, nullptr) << name;
        // The type comes from the descriptions, so this shows that the first of the two loads
        // reached the class.
        EXPECT_EQ(Entry(object, "NAME")->GetType(), CVariant::TYPE_STRING) << name;
    }
    EXPECT_EQ(Entry(ds->GetCachedObject("O'BRIEN"), "NAME")->ToString(), "Windows of O'Brien");
    EXPECT_EQ(ds->GetCachedObject("D100"), nullptr) << "leaves are not loaded";
    // The document classes came first: their file references exist.
    EXPECT_NE(ds->GetDescriptionServer()->Find(QVOBJ_FSREFERENCE, "PICS_png"), nullptr);
}

TEST_F(DataServerTest, BuildTreeTwiceWithResetKeepsHeldObjects) {
    EXPECT_EQ(ds->BuildTree(nullptr, 0, "PRODUCTS", true, true), 0);
    // The two failures differ: 0 without a database, -1 for a tree name that is not known.
    EXPECT_EQ(ds->BuildTree(Db(), 0, "NO_TREE", true, true), -1);
    // Loaded before any tree exists. Code may hold such pointers across a build, so the build has
    // to reuse the object.
    CQVContainer* held = ds->GetObject("D100");
    // The ten nodes are ROOT, DOORS, WINDOWS, DOOR_WOOD, DOOR_STEEL, O'BRIEN, D100, D200, S300 and
    // W1.
    EXPECT_EQ(ds->BuildTree(Db(), 0, "PRODUCTS", true, true), 10);
    CQVProductTree* tree = ds->FindTree("PRODUCTS");
    // The tree found by the name PRODUCTS and the product tree are one object.
    ASSERT_EQ(tree, ds->GetProductTree());
    EXPECT_EQ(tree->GetCount(), 10u);
    auto root = tree->GetRootPosition();
    ASSERT_FALSE(root.IsEnd());
    EXPECT_EQ(root.node->GetValue()->GetID(), "ROOT");
    ASSERT_EQ(root.node->GetChildCount(), 2u);
    EXPECT_EQ(root.node->GetChild(0)->GetValue()->GetID(), "DOORS") << "abs(QVCR_SORT) order";
    EXPECT_EQ(root.node->GetChild(1)->GetValue()->GetID(), "WINDOWS");
    EXPECT_EQ(ds->GetCachedObject("D100"), held) << "taken back by the new tree";
    CQVContainer* steel = ds->GetCachedObject("DOOR_STEEL");
    ASSERT_NE(steel, nullptr);
    // The tree build also links the objects themselves, so a class can reach its parent without
    // the tree.
    EXPECT_EQ(steel->GetParent(), ds->GetCachedObject("DOORS")) << "attached to its parent";

    // The second build answers 10 and the tree still counts 10, so nodes are not added on top of
    // the old ones.
    EXPECT_EQ(ds->BuildTree(Db(), 0, "PRODUCTS", false, true), 10);
    EXPECT_EQ(tree->GetCount(), 10u);
    EXPECT_EQ(ds->GetCachedObject("D100"), held);
    // The held object keeps its values as well as its address.
    EXPECT_EQ(Entry(held, "NAME")->ToString(), "Door 100");
    EXPECT_EQ(ds->BuildTree(Db(), 0, "PRODUCTS", false, false), 10) << "nothing new";
}

TEST_F(DataServerTest, LoadSubtreeLevelByLevel) {
    CQVProductTree* tree = ds->GetProductTree();
    // The root is put in by hand, because LoadSubtree needs a node to start from and no full build
    // has run.
    auto root = tree->InsertNode(tree->GetRootPosition(),
                                 ds->CreateObject("ROOT", static_cast<CQVContainer*>(nullptr)),
                                 false);
    EXPECT_TRUE(ds->LoadSubtree(root));
    // Flagged DOOR_STEEL stops the walk: its child is not there yet.
    EXPECT_EQ(ds->GetCachedObject("S300"), nullptr);
    CQVContainer* doors = ds->GetCachedObject("DOORS");
    ASSERT_NE(doors, nullptr);
    // The entry with the empty name comes from catalogue rows whose attribute is empty. NAME is
    // absent, so this road does not bring the ordinary values of DOORS.
    EXPECT_EQ(Entry(doors, "")->ToString(), "doors-level") << "rows of the empty attribute";
    EXPECT_EQ(doors->FindChild("NAME"), nullptr);
    // One fewer than the ten of a full build, because S300 below DOOR_STEEL is missing.
    EXPECT_EQ(tree->GetCount(), 9u);

    // A node with children is loaded already.
    Exec("DELETE FROM QVTR_HIERARCHY");
    EXPECT_TRUE(ds->LoadSubtree(root));
    // A default position names no node, so there is nothing to load below it.
    EXPECT_FALSE(ds->LoadSubtree(CQVProductTree::Position{}));
    EXPECT_FALSE(ds->LoadSubtreeOf("DOORS"));
}

TEST_F(DataServerTest, RelatedObjectsInRelationOrder) {
    // Starts with one null element, which shows whether a call without a result touches the
    // vector.
    std::vector<CQVContainer*> objects{nullptr};
    CRelation children(CRelation::TR_CHILD);
    EXPECT_EQ(ds->GetRelatedObjects("CLASSES", "DOOR_WOOD", children, objects), 0);
    EXPECT_EQ(objects.size(), 1u) << "left as it was";

    ASSERT_EQ(ds->GetRelatedObjects("PRODUCTS", "DOOR_WOOD", children, objects), 2);
    // The result replaces the old contents: two elements, not three.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->GetID(), "D100");
    EXPECT_EQ(objects[1]->GetID(), "D200");
    EXPECT_EQ(Entry(objects[0], "NAME")->ToString(), "Door 100");

    // All cached: no load runs (a change to the cached object stays).
    objects[0]->AddChild("NAME", CVariant("mine"));
    ASSERT_EQ(ds->GetRelatedObjects("PRODUCTS", "DOOR_WOOD", children, objects), 2);
    EXPECT_EQ(Entry(objects[0], "NAME")->ToString(), "mine");

    CRelation leaves("TR_LEAVES", "", "");
    // DOORS has the leaves D100, D200 and S300. Without D200 two remain, and S300 moves to index
    // 1.
    leaves.m_excluded = SqlQuotedList({"D200"});
    ASSERT_EQ(ds->GetRelatedObjects("PRODUCTS", "DOORS", leaves, objects), 2);
    EXPECT_EQ(objects[1]->GetID(), "S300");
    // W1 has no children. The vector keeps D100 and S300, which the store call below still writes.
    EXPECT_EQ(ds->GetRelatedObjects("PRODUCTS", "W1", children, objects), 0);

    CQVSStore& store = GetGlobalStore();
    EXPECT_EQ(ds->PutObjectsIntoStore(objects, &store, "T38.LIST"), 2);
    CNorqString text;
    // List indexes start at 0, so [1] is the second object, S300, with the name "Door 300".
    EXPECT_TRUE(store.GetString("T38.LIST[1].NAME", text));
    EXPECT_EQ(text, "Door 300");
    EXPECT_EQ(ds->PutObjectsIntoStore(objects, nullptr, "T38.LIST"), 0);
}

TEST_F(DataServerTest, DepthClassProfileAndFormatLookups) {
    // Counts the steps down to the deepest leaf: ROOT to DOORS, DOOR_WOOD and D100 makes three,
    // O'BRIEN to W1 one.
    EXPECT_EQ(ds->GetTreeDepth("ROOT"), 3);
    EXPECT_EQ(ds->GetTreeDepth("O'BRIEN"), 1);
    EXPECT_EQ(ds->GetTreeDepth("D100"), 0) << "a leaf";

    EXPECT_EQ(ds->QueryClassIdent("ID-100"), "D100");
    // Here the quote is in the ident searched for and in the class name found.
    EXPECT_EQ(ds->QueryClassIdent("ID'Q"), "O'BRIEN");
    EXPECT_EQ(ds->QueryClassIdent("nothing"), "");
    EXPECT_EQ(ds->QueryClassIdent(""), "");
    // The opposite direction: from the class to its ident.
    EXPECT_EQ(ds->QueryAttrIdent("D100"), "ID-100");
    EXPECT_EQ(ds->QueryAttrIdent("O'BRIEN"), "ID'Q");
    EXPECT_EQ(ds->QueryAttrIdent(""), "");

    // D100 inherits the profiles of its grandparent DOORS, in QVCR_SORT order.
    EXPECT_EQ(ds->QuerySearchProfileId("D100", 0), "SP_1");
    EXPECT_EQ(ds->QuerySearchProfileId("D100", 1), "SP_2");
    EXPECT_EQ(ds->QuerySearchProfileId("D100", 2), "");
    EXPECT_EQ(ds->QuerySearchProfileId("W1", 0), "SP_W") << "through O'BRIEN";
    // ROOT has no parent to inherit from and no profile of its own.
    EXPECT_EQ(ds->QuerySearchProfileId("ROOT", 0), "");
    CVariant name;
    ASSERT_TRUE(ds->GetSearchProfileValue("SP_1", "NAME", name));
    EXPECT_EQ(name.ToString(), "Doors");
    // An unknown profile is reported through the result, so the old content of name must not be
    // taken for an answer.
    EXPECT_FALSE(ds->GetSearchProfileValue("SP_NONE", "NAME", name));

    EXPECT_EQ(ds->QueryCfgProfileIdent("D100"), "CFG_DOOR_A");
    EXPECT_EQ(ds->QueryCfgProfileIdent("O'BRIEN"), "CFG_DOOR_B");
    EXPECT_EQ(ds->QueryCfgProfileIdent("D200"), "");

    IFormat* price = ds->GetAttributeFormat("ROOT", "PRICE");
    ASSERT_NE(price, nullptr);
    // The same format can be reached by its pattern text and through an attribute that uses it.
    EXPECT_EQ(ds->FindFormat("%.2f"), price);
    EXPECT_EQ(ds->GetParentObject("D100"), ds->GetCachedObject("DOOR_WOOD"));
    EXPECT_EQ(ds->GetParentObject("ROOT"), nullptr);
}

TEST_F(DataServerTest, RecordSetsIntoTheStore) {
    CQVSStore& store = GetGlobalStore();
    CDBRecSet rs;
    // Yields two rows with two columns, the parent and the child, ordered so that D100 comes
    // before D200.
    ASSERT_EQ(server.Select(Db(),
                            "SELECT QVCR_PARENT, QVCR_CHILD FROM QVTR_HIERARCHY WHERE "
                            "QVCR_PARENT='DOOR_WOOD' ORDER BY QVCR_SORT",
                            rs.Inner(), 0),
              2);
    // No column is named, so both are stored under [row][column]: two rows times two columns make
    // 4.
    EXPECT_EQ(ds->PutRecordSetIntoStore(rs.Get(), &store, "T38.GRID", ""), 4);
    // Cell values are taken as class names, and the store gets the objects. NAME is therefore
    // readable below each cell, with the parent repeated in column 0.
    const char* cells[][2] = {{"T38.GRID[0][0].NAME", "Wooden doors"},
                              {"T38.GRID[0][1].NAME", "Door 100"},
                              {"T38.GRID[1][0].NAME", "Wooden doors"},
                              {"T38.GRID[1][1].NAME", "Door 200"}};
    for (auto& [path, expected] : cells) {
        CNorqString text;
        EXPECT_TRUE(store.GetString(path, text)) << path;
        EXPECT_EQ(text, expected) << path;
    }
    // Naming a column drops the second index. The record set was read before, so the call has to
    // begin at its first row again.
    EXPECT_EQ(ds->PutRecordSetIntoStore(rs.Get(), &store, "T38.IDS", "QVCR_CHILD"), 2);
    CNorqString text;
    EXPECT_TRUE(store.GetString("T38.IDS[1].NAME", text));
    EXPECT_EQ(text, "Door 200");
    // A column that is not in the record set stores nothing, and neither does a missing store on
    // the next line.
    EXPECT_EQ(ds->PutRecordSetIntoStore(rs.Get(), &store, "T38.X", "NO_COLUMN"), 0);
    EXPECT_EQ(ds->PutRecordSetIntoStore(rs.Get(), nullptr, "T38.X", ""), 0);
}

TEST_F(DataServerTest, HierarchyCycleEndsWithOneLogLine) {
    EnableLog();
    // Adds two kinds of cycle: CYC_A and CYC_B name each other, apart from the tree, and D100 gets
    // its own ancestor DOORS as a child.
    Exec("INSERT INTO QVTR_HIERARCHY VALUES ('CYC_A','CYC_B',1,20,'CLASS',''), "
         "('CYC_B','CYC_A',1,21,'CLASS',''), ('D100','DOORS',1,22,'CLASS','')");
    // Profiles are looked for upwards, from CYC_A to CYC_B and back to CYC_A. The search has to
    // stop there with an empty answer.
    EXPECT_EQ(ds->QuerySearchProfileId("CYC_A", 0), "");
    const std::string log = LogText();
    const std::string line = "come back on themselves";
    ASSERT_NE(log.find(line), std::string::npos);
    // The second search begins one character after the first hit, so a further hit would mean the
    // message was logged twice.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line";
    // The tree ends at a node met before (D100 names DOORS as its child).
    EXPECT_EQ(ds->BuildTree(Db(), 0, "PRODUCTS", true, true), 10);
    EXPECT_EQ(ds->GetProductTree()->GetCount(), 10u);
    EXPECT_NE(LogText().find("comes back from 'D100' to its ancestor 'DOORS'"), std::string::npos);
}

// A container answers ID, TYPE, SIZE and RAW as whole paths itself: a
// described attribute of such a name (or ending in one) gets one log line
// naming it and the word, however often the description loads.
TEST_F(DataServerTest, DescribedAttributesNamedLikeWholePathWordsAreLoggedOnce) {
    // Rows are used for cached classes, so D100 has to be loaded before the table is read.
    ASSERT_NE(ds->GetObject("D100"), nullptr);
    EnableLog();
    // Two names should be reported, SIZE as a whole and PART.TYPE by its last step. RAWS merely
    // begins with a word, and size differs in case.
    Exec("INSERT INTO QVTR_DESCRIPTION VALUES ('D100','SIZE','STRING','','','','',''), "
         "('D100','PART.TYPE','STRING','','','','',''), "
         "('D100','RAWS','STRING','','','','',''), ('D100','size','STRING','','','','','')");
    ASSERT_GT(ds->LoadDescriptionsOfTable(Db(), "QVTR_DESCRIPTION"), 0);
    // The same table once more, to prove that a repeated load does not repeat the messages.
    ASSERT_GT(ds->LoadDescriptionsOfTable(Db(), "QVTR_DESCRIPTION"), 0);
    const std::string log = LogText();
    // Counts the places where the text occurs in the log, moving on one character after each hit.
    const auto count = [&log](const std::string& text) {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    // The full line is compared, so a change to the wording of the message has to be made here
    // too.
    EXPECT_EQ(count("[CDataServer: the data description of class 'D100' names the attribute "
                    "'SIZE' with the reserved path word SIZE; no path reaches the attribute]\n"),
              1)
        << log;
    EXPECT_EQ(count("names the attribute 'PART.TYPE' with the reserved path word TYPE;"), 1);
    EXPECT_EQ(count("'RAWS'"), 0);
    EXPECT_EQ(count("'size'"), 0);
}

TEST_F(DataServerTest, MissingTablesGiveEmptyAnswers) {
    // The data server is dropped before its database is removed, and Open then makes a new one on
    // the empty file.
    ds.reset();
    server.RemoveDatabase("CATALOG");
    // The database is valid but has none of the catalogue tables, so statements fail rather than
    // return no rows.
    dbtest::MakeSqlite3(Path("empty.db"), "CREATE TABLE T(X TEXT);");
    Open(Path("empty.db"));
    EnableLog();
    CQVContainer* root = ds->GetObject("ROOT");
    ASSERT_NE(root, nullptr);
    // The object is made even though its descriptions and values could not be read.
    EXPECT_EQ(root->GetChildCount(), 1) << "only its ID";
    EXPECT_EQ(ds->GetTreeDepth("ROOT"), 0);
    EXPECT_EQ(ds->QueryClassIdent("x"), "");
    EXPECT_EQ(ds->QuerySearchProfileId("ROOT", 0), "");
    // Neither the 0 for no database nor the -1 for an unknown tree: the build runs and answers 1.
    EXPECT_EQ(ds->BuildTree(Db(), 0, "PRODUCTS", true, true), 1);
    EXPECT_FALSE(ds->SetStdTranslatorMode(true)) << "no dictionary, no STD translator";
    EXPECT_NE(LogText().find("no such table"), std::string::npos);
}

TEST_F(DataServerTest, FirstInitialisedServerIsTheProcessWideOne) {
    EXPECT_EQ(GetQVDataServer(), ds.get());
    EXPECT_EQ(GetQVModelServices(), ds.get());
    EXPECT_TRUE(ds->SetStdTranslatorMode(true));
    CDataServer second;
    // Before Init the second server has no STD translator to switch, although the first server has
    // one.
    EXPECT_FALSE(second.SetStdTranslatorMode(true)) << "not initialised";
    second.Init();
    // The second server is ready for use but does not take the place of the first.
    EXPECT_EQ(GetQVDataServer(), ds.get());
    EXPECT_TRUE(second.Init()) << "again";
    // Storage XML asks for shared operators by name.
    EXPECT_EQ(ds->CreateOperator(QVOBJ_TRANSLATOR, "STD"),
              ds->GetDescriptionServer()->Find(QVOBJ_TRANSLATOR, "STD"));
    // Unlike the shared translator, this operator is a new object that belongs to the caller,
    // hence the unique_ptr.
    std::unique_ptr<IQVObject> unit(ds->CreateOperator(QVOBJ_OP_TECHVALUE, "P_LEN"));
    ASSERT_NE(unit, nullptr);
    EXPECT_NE(unit.get(), ds->GetDescriptionObject(QVOBJ_OP_TECHVALUE, "P_LEN"));
    // Objects loaded before Init keep their operators through it.
    CDataServer early;
    // Read before Init on purpose. The two Init calls that follow must not take away the operators
    // its attributes point to.
    CQVContainer* root = early.GetObject("ROOT");
    early.Init();
    early.Init();
    ASSERT_NE(Attribute(root, "TITLE"), nullptr);
    ASSERT_NE(Attribute(root, "TITLE")->GetOperator(), nullptr);
    EXPECT_EQ(Attribute(root, "TITLE")->GetOperator()->GetTypeId(), QVOBJ_TRANSLATOR);
    EXPECT_EQ(Text(root, "WIDTH.UNIT"), "m");

    // The catalogue connection's TRANSLATE goes through the process-wide server's translator.
    auto* translator =
        dynamic_cast<COpTranslator*>(ds->GetDescriptionServer()->Find(QVOBJ_TRANSLATOR, "STD"));
    ASSERT_NE(translator, nullptr);
    // The language decides what TRANSLATE returns, so it is set before the first query.
    ASSERT_TRUE(translator->SetLanguage("DE"));
    // Runs the query afresh at each call, so the same statement can be compared with and without
    // the server.
    auto translated = [&] {
        IRecSet* raw = nullptr;
        server.Select(Db(),
                      "SELECT TRANSLATE('Door') || '|' || TRANSLATE('nowhere') || '|' || "
                      "TRANSLATE(QVCR_CODE) FROM QVTR_DICTIONARY WHERE QVCR_CODE='red'",
                      raw, 0);
        // The record set comes back as a plain pointer and is deleted here on every way out.
        std::unique_ptr<IRecSet> rs(raw);
        // Tells a query without a row apart from a row with an empty text.
        std::string out = "no row";
        if (rs && !rs->IsEOF())
            rs->GetValueFromIdx(0, out);
        return out;
    };
    // "Door" and the column value "red" have translations; "nowhere" has none and comes back
    // unchanged.
    EXPECT_EQ(translated(), "Tür|nowhere|Rot");
    ds.reset();
    EXPECT_EQ(translated(), "Door|nowhere|red") << "no translator once the server is gone";
    // Even with the first server gone the second does not move up. The process-wide server is then
    // of the class CQVBasicDataServer, not null.
    EXPECT_NE(GetQVDataServer(), &second);
    EXPECT_NE(dynamic_cast<CQVBasicDataServer*>(GetQVDataServer()), nullptr);
}

} // namespace
