// Object-model objects in storage XML: written by the XML serializer, read back by the
// storage-XML reader through the basic object factory, into the same document.

#include "database/data_server.h"
#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/xml_serializer.h"
#include "foundation/storage_xml.h"

#include "tests/support/scratch_dir.h"
#include "units_fixture.h"

#include <gtest/gtest.h>

namespace {

// Builds a tree of objects under SN1 in the global store, exports it to a file, imports that file
// under SN2 and compares the two subtrees as exported XML text. SetUp installs the object factory
// and the serializer before a test touches the store. Values are then read back by path, because
// matching text alone would not show that the objects themselves work.
class StorageXmlObjects : public dbtest::UnitsTest {
protected:
    void SetUp() override {
        dbtest::UnitsTest::SetUp();
        InstallObjectFactory();
        store.SetSerializator(&serializer);
    }
    void TearDown() override {
        // The store is global and outlives the fixture, so both subtrees and the pointer to the
        // member serializer must go before the next test.
        store.Delete("SN1");
        store.Delete("SN2");
        store.SetSerializator(nullptr);
        dbtest::UnitsTest::TearDown();
    }
    CNorqString Export(const char* path) {
        CBigNorqStringBuffer buffer(1024, 1024, 25);
        // An ASSERT would not compile here, since it needs a function returning void.
        EXPECT_TRUE(store.ExportXML(path, buffer));
        return buffer.GetText();
    }

    ScratchDir files;
    CQVSStore& store = GetGlobalStore();
    CXMLSerializator serializer;
};

} // namespace

TEST_F(StorageXmlObjects, ObjectsComeBackAsTheyWereWritten) {
    auto* root = new CQVContainer("R\"oot<1>");
    // "]]>" would end a CDATA section early, and "&" and "<" are XML markup.
    root->AddChild("text", CVariant("a]]>b & <c>\nline"));
    root->AddChild("n", CVariant(7));
    auto* inner = new CQVContainer("IN");
    inner->AddChild("d", CVariant(1.25));
    root->AddChild("inner", CVariant(static_cast<IQVObject*>(inner)));
    auto* attribute = new CQVAttribute();
    attribute->RawValue() = CVariant(2);
    auto* range = new CQVRange();
    range->SetName("NR");
    range->Add(CVariant(1));
    range->Add(CVariant(2));
    attribute->SetRange(range, false, true);
    root->AddChild("attr", CVariant(static_cast<IQVObject*>(attribute)));
    root->AddChild("len", CVariant(static_cast<IQVObject*>(new CQVTechvalue(2.5, "P_LEN", "m"))));
    ASSERT_TRUE(store.SetObject("SN1.OBJ", root, false));
    store.SetInt("SN1.PLAIN", 3);

    CQVSirrXMLManager manager(store);
    // The second pass imports over the SN2 left by the first, so leftovers or duplicates would
    // also break the comparison.
    for (bool enciphered : {false, true}) {
        const std::string file = files / (enciphered ? "objects.nq" : "objects.xml");
        ASSERT_TRUE(manager.ExportFile("SN1", file.c_str(), enciphered));
        ASSERT_TRUE(manager.ImportFile("SN2", file.c_str(), enciphered));
        CNorqString want = Export("SN1");
        // The root path is the one expected difference; path="SN1" is 10 characters long.
        want.replace(want.find("path=\"SN1\""), 10, "path=\"SN2\"");
        EXPECT_EQ(Export("SN2"), want);
    }

    CVariant v;
    ASSERT_TRUE(store.GetObjectAttribute("SN2.OBJ.text", v));
    EXPECT_EQ(v.ToString(), "a]]>b & <c>\nline");
    ASSERT_TRUE(store.GetObjectAttribute("SN2.OBJ.len.VALUE", v));
    EXPECT_DOUBLE_EQ(v.ToDouble(), 2.5);
    // Range entries count from zero: the range holds 1 and 2, so RANGE.1 is 2.
    ASSERT_TRUE(store.GetObjectAttribute("SN2.OBJ.attr.RANGE.1", v));
    EXPECT_EQ(v.ToInt(), 2);
    ASSERT_TRUE(store.GetObjectAttribute("SN2.OBJ.inner.d", v));
    EXPECT_DOUBLE_EQ(v.ToDouble(), 1.25);
}
