// The configurator statics over the product catalogue fixture: the selectable values of the
// test product with their order, default and value conditions, the static extra information
// in both row forms, and the CFG data handed out from them.

#include "configurator/data/cfg_data.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/data/search_profile_builder.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"

#include "tests/configurator/catalog_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

class CfgStaticsTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
        // The class of CFG values; a catalogue has it below ROOT, the fixture loads it alone.
        ds->GetObject("CLASS-CFG");
    }
    void TearDown() override {
        SetIgnoreUnassignedInConditions(false);
        GetGlobalStore().SetString("CATALOG.CONFIG.IGNOREUNASSIGNEDATTRIBUTESINCONDITIONS", "");
        GetGlobalStore().SetString("CATALOG.CONFIG.DISABLEBOM", "");
        ProductCatalogTest::TearDown();
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql; }
    static CNorqString Text(IQVObject* object, const char* path) {
        CNorqString out;
        object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
        return out;
    }
    static CQVRange* Range(CCFGData* data, const char* attribute) {
        CVariant* v = data->FindChild(attribute);
        return v && v->GetObject() ? dynamic_cast<CQVRange*>(v->GetObject()->GetRange())
                                   : nullptr;
    }
    static CNorqString Element(CQVRange* r, int i) {
        const CVariant& e = r->At(i);
        if (IQVObject* o = e.GetObject())
            return Text(o, "RAW");
        return e.ToString();
    }

};

TEST_F(CfgStaticsTest, StartUpLoadsValuesDefaultsAndValueConditions) {
    GetGlobalStore().SetString("CATALOG.CONFIG.IGNOREUNASSIGNEDATTRIBUTESINCONDITIONS", "true");
    GetGlobalStore().SetString("CATALOG.CONFIG.DISABLEBOM", "1");
    ASSERT_TRUE(StartCatalogDataServer(*ds));
    EXPECT_TRUE(ds->StaticsLoaded());
    EXPECT_TRUE(IsIgnoreUnassignedInConditions());
    EXPECT_TRUE(ds->IsBomDisabled());
    EXPECT_FALSE(ds->AreConditionsDisabled());
    EXPECT_NE(ds->GetCachedObject("DOORS"), nullptr) << "the prototype classes below ROOT";

    CCFGData* door = ds->GetCfgData("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetTypeId(), QVOBJ_CFGDATA);
    EXPECT_EQ(ds->GetCfgData("CFG_DOOR"), door) << "now in the object cache";
    // Text values: copies of the class's attribute object, in abs(sort) order; the default
    // row sets the chosen value.
    CQVRange* colors = Range(door, "COLOR");
    ASSERT_NE(colors, nullptr);
    ASSERT_EQ(colors->GetSize(), 3);
    EXPECT_EQ(Element(colors, 0), "WHITE");
    EXPECT_EQ(Element(colors, 1), "RED");
    EXPECT_EQ(Element(colors, 2), "GOLD");
    EXPECT_EQ(Text(door, "COLOR.RAW"), "RED");
    EXPECT_EQ(Text(door, "HANDLE.RAW"), "STEEL");
    // GOLD carries its value condition.
    ASSERT_NE(colors->At(2).GetObject(), nullptr);
    CConditionComplex* gold = colors->At(2).GetObject()->GetCondition();
    ASSERT_NE(gold, nullptr);
    EXPECT_EQ(gold->GetID(), "CC_GOLD");
    EXPECT_EQ(colors->At(0).GetObject()->GetCondition(), nullptr);

    // A scalar attribute: plain typed values, an attribute object where a condition guards it.
    CQVRange* lengths = Range(door, "LENGTH");
    ASSERT_NE(lengths, nullptr);
    ASSERT_EQ(lengths->GetSize(), 2);
    EXPECT_EQ(lengths->At(0).GetType(), CVariant::TYPE_LONG);
    EXPECT_EQ(lengths->At(0).ToLong(), 2000);
    IQVObject* guarded = lengths->At(1).GetObject();
    ASSERT_NE(guarded, nullptr);
    EXPECT_EQ(guarded->GetTypeId(), QVOBJ_ATTRIBUTE);
    EXPECT_EQ(guarded->GetCondition(), ds->GetConditionServer()->GetComplexCondition("CC_L2100"));
    EXPECT_EQ(guarded->GetOwner(), lengths);

    // A name without values gets a new empty CFG data object; another kind of object none.
    CCFGData* none = ds->GetCfgData("CFG_NOVALUES");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetChildCount(), 1) << "only its ID";
    EXPECT_EQ(ds->GetCfgData("DOORS"), nullptr);
}

TEST_F(CfgStaticsTest, StaticsRegisterTheirServerWithTheSearchFormBuilders) {
    // The fixture's server is the process-wide one. A second server whose statics load
    // first takes the builders' registration and keeps it; once it is destroyed the
    // builders fall back to the process-wide server instead of a freed one.
    auto other = std::make_unique<CDataServer>();
    other->LoadConfigurationStatics();
    EXPECT_EQ(CQVSProfileXMLBuilder::DataServer(), other.get());
    ASSERT_TRUE(ds->LoadConfigurationStatics());
    EXPECT_EQ(CQVSProfileXMLBuilder::DataServer(), other.get()) << "an earlier registration stays";
    other.reset();
    EXPECT_FALSE(CQVSProfileXMLBuilder::HasRegisteredDataServer());
    EXPECT_EQ(CQVSProfileXMLBuilder::DataServer(), ds.get());
}

TEST_F(CfgStaticsTest, FirstRequestRunsTheStartUpStepWhenTheDatabaseCameLater) {
    // No start-up step ran (the --scriptexec road): the first CFG request loads the statics.
    EXPECT_FALSE(ds->StaticsLoaded());
    ASSERT_NE(ds->GetCfgData("CFG_DOOR"), nullptr);
    EXPECT_TRUE(ds->StaticsLoaded());
    EXPECT_NE(Range(ds->GetCfgData("CFG_DOOR"), "COLOR"), nullptr);
}

TEST_F(CfgStaticsTest, StaticExtraInfoInBothRowForms) {
    ds->GetObject("CFGOBJ");
    CQVContainer* prototype = ds->GetObject("CFGOBJ");
    EXPECT_EQ(ds->LoadStaticExtraInfo(nullptr), 0);
    EXPECT_EQ(ds->LoadStaticExtraInfo(prototype), 0) << "no statement";
    // One row per object: the columns fill the prototype's entries.
    Exec("INSERT INTO SQL_STATEMENTS VALUES ('SQL_STATICEXTRAINFO', 'SELECT ''X1'' AS ID, "
         "''tpl'' AS TEMPLATE, ''c'' AS CDATA5 UNION SELECT ''X2'', ''t2'', ''c2''', '')");
    EXPECT_EQ(ds->LoadStaticExtraInfo(prototype), 2);
    ASSERT_NE(ds->GetCachedObject("X1"), nullptr);
    EXPECT_EQ(Text(ds->GetCachedObject("X1"), "TEMPLATE"), "tpl");
    EXPECT_EQ(Text(ds->GetCachedObject("X2"), "CDATA5"), "c2");
    EXPECT_EQ(Text(prototype, "TEMPLATE"), "") << "the prototype stays as it was";
    // One row per attribute value, grouped by ID; rows without ID are skipped.
    Exec("UPDATE SQL_STATEMENTS SET sql_statement = 'SELECT ''Y1'' AS ID, ''TEMPLATE'' AS "
         "EX_ATTR, ''a'' AS EX_VALUE UNION ALL SELECT ''Y1'', ''CDATA5'', ''b'' UNION ALL "
         "SELECT '''', ''TEMPLATE'', ''z''' WHERE id = 'SQL_STATICEXTRAINFO'");
    EXPECT_EQ(ds->LoadStaticExtraInfo(prototype), 3);
    CQVContainer* y1 = ds->GetCachedObject("Y1");
    ASSERT_NE(y1, nullptr);
    EXPECT_EQ(Text(y1, "TEMPLATE"), "a");
    EXPECT_EQ(Text(y1, "CDATA5"), "b");
}

} // namespace
