// Extra information of configuration values over the product catalogue fixture: rows applied
// to the values of each attribute (by position, or by value when the statement names it),
// plain values turned into value objects, the selected value's information borrowed by its
// attribute, extensions and static extra information, and the reset from the definition.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"

#include "tests/configurator/cfg_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CfgExtraInfoTest : public CfgCatalogTest {
protected:
    CQVAttribute* Attribute(const char* name) {
        CVariant* v = data->FindChild(name);
        return v ? dynamic_cast<CQVAttribute*>(v->GetObject()) : nullptr;
    }
    // The extra information of the value of an attribute's range.
    IQVObject* ValueInfo(const char* attribute, const char* value) {
        CQVAttribute* a = Attribute(attribute);
        CQVRange* range = a ? a->GetRange() : nullptr;
        const int i = range ? range->FindValue(value) : -1;
        IQVObject* element = i >= 0 ? range->At(i).GetObject() : nullptr;
        return element ? element->GetExtraInfo() : nullptr;
    }
    void MakeData() { data = CopyOfData("CFG_DOOR"); }

    std::unique_ptr<CCFGData> data;
};

TEST_F(CfgExtraInfoTest, RowsGoToTheValuesOnce) {
    ASSERT_NE(ds->GetObject("CFG_EXTRAINFO"), nullptr);
    MakeData();
    EnableLog();
    // HANDLE 2 of 3 rows (its range has two values), COLOR 3, LENGTH 2, NOSUCH none.
    EXPECT_EQ(data->LoadExtraInfo(), 7);
    EXPECT_EQ(Text(ValueInfo("HANDLE", "BRASS"), "ADATA1"), "M-BRASS");
    EXPECT_EQ(Text(ValueInfo("HANDLE", "STEEL"), "INFO"), "steel handle");
    EXPECT_EQ(Text(ValueInfo("COLOR", "GOLD"), "ADATA1"), "M-GOLD");
    // LENGTH's 2000 was a plain value: now a value object that keeps the value.
    CQVRange* lengths = Attribute("LENGTH")->GetRange();
    ASSERT_NE(lengths, nullptr);
    EXPECT_EQ(lengths->At(0).GetTypeWord(), 0xA0000064u);
    EXPECT_EQ(Text(lengths->At(0).GetObject(), "RAW"), "2000");
    EXPECT_EQ(Text(ValueInfo("LENGTH", "2000"), "INFO"), "short");
    // The chosen values (the defaults) lend their information to their attributes.
    EXPECT_EQ(Text(Attribute("HANDLE")->GetExtraInfo(), "ADATA1"), "M-STEEL");
    EXPECT_EQ(Text(data.get(), "COLOR.EXINFO.ADATA1"), "M-RED");
    EXPECT_EQ(Attribute("LENGTH")->GetExtraInfo(), nullptr) << "no value chosen";
    const std::string log = LogText();
    EXPECT_NE(log.find("\tCCFGData::LoadExtraInfo (CFG_DOOR) ..."), std::string::npos);
    EXPECT_NE(log.find("\tCCFGData::LoadExtraInfo complete (7 Rows)"), std::string::npos);

    // Loaded once: a second load does nothing.
    IQVObject* brass = ValueInfo("HANDLE", "BRASS");
    EXPECT_EQ(data->LoadExtraInfo(), 1);
    EXPECT_EQ(ValueInfo("HANDLE", "BRASS"), brass);
    // Selecting another value borrows that value's information.
    ASSERT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    EXPECT_EQ(Attribute("HANDLE")->GetExtraInfo(), brass);
    EXPECT_EQ(Text(data.get(), "HANDLE.EXINFO.INFO"), "brass handle");
}

TEST_F(CfgExtraInfoTest, SelectionLoadsTheInformationFirst) {
    ASSERT_NE(ds->GetObject("CFG_EXTRAINFO"), nullptr);
    MakeData();
    ASSERT_TRUE(data->SelectValue("COLOR", "WHITE"));
    CVariant loaded;
    ASSERT_TRUE(data->GetValue("BISINIT", loaded, nullptr));
    EXPECT_TRUE(loaded.ToBool());
    EXPECT_EQ(Text(data.get(), "COLOR.EXINFO.ADATA1"), "M-WHITE");
}

TEST_F(CfgExtraInfoTest, RowsNamingTheirValueMatchByValue) {
    // The same rows in reverse order, each naming its value.
    Exec("UPDATE SQL_STATEMENTS SET sql_statement = 'SELECT QVCR_IDENT_ATTRIBUTE, QVCR_IDENT, "
         "QVCR_ADATA1 AS ADATA1 FROM QVTR_CFG_VALUE_INFO WHERE QVCR_IDENT_CFG_OBJECT = "
         ":OBJ_IDENT ORDER BY QVCR_IDENT_ATTRIBUTE, QVCR_SORT DESC' WHERE id = "
         "'SQL_CFG_OBJ_EXTRAINFO'");
    ASSERT_NE(ds->GetObject("CFG_EXTRAINFO"), nullptr);
    MakeData();
    // EXTRA and NOSUCH find no value.
    EXPECT_EQ(data->LoadExtraInfo(), 7);
    EXPECT_EQ(Text(ValueInfo("HANDLE", "BRASS"), "ADATA1"), "M-BRASS");
    EXPECT_EQ(Text(ValueInfo("COLOR", "WHITE"), "ADATA1"), "M-WHITE");
    EXPECT_EQ(Text(ValueInfo("LENGTH", "2100"), "ADATA1"), "M-L2100");
    EXPECT_EQ(Text(ValueInfo("COLOR", "GOLD"), "INFO"), "") << "INFO is not a column now";
}

TEST_F(CfgExtraInfoTest, WithoutPrototypeTheNodeCountsAsLoaded) {
    MakeData();
    EXPECT_EQ(data->LoadExtraInfo(), 0);
    CVariant loaded;
    ASSERT_TRUE(data->GetValue("BISINIT", loaded, nullptr));
    EXPECT_TRUE(loaded.ToBool());
    EXPECT_EQ(ValueInfo("HANDLE", "BRASS"), nullptr);
    EXPECT_EQ(data->LoadExtraInfo(), 1);
}

TEST_F(CfgExtraInfoTest, ExtensionsFillTheExtContainer) {
    CQVContainer* prototype = ds->GetObject("CFG_EXTRAINFO");
    prototype->SetAttribute("EXT", new CQVContainer());
    MakeData();
    ASSERT_EQ(data->LoadExtraInfo(), 7);
    EXPECT_EQ(data->LoadExtraInfoExt(false, false), 4);
    EXPECT_EQ(Text(ValueInfo("HANDLE", "BRASS"), "EXT.FINISH"), "polished");
    EXPECT_EQ(Text(ValueInfo("HANDLE", "BRASS"), "EXT.GRIP"), "round");
    EXPECT_EQ(Text(ValueInfo("COLOR", "RED"), "EXT.SHADE"), "dark");
    EXPECT_EQ(Text(ValueInfo("HANDLE", "STEEL"), "EXT.GRIP"), "") << "NONE is no value";
    CVariant state;
    ASSERT_TRUE(data->GetValue("LSTATE", state, nullptr));
    EXPECT_EQ(state.ToLong() & 1, 1);
    EXPECT_EQ(data->LoadExtraInfoExt(false, false), 0) << "loaded already";
    EXPECT_EQ(data->LoadExtraInfoExt(true, false), 4) << "forced";
}

TEST_F(CfgExtraInfoTest, StaticInformationPerAttribute) {
    for (const char* id : {"_COLOR", "_HANDLE", "CFG_DOOR_COLOR"})
        ASSERT_NE(ds->CreateObject(id, nullptr), nullptr);
    MakeData();
    EnableLog();
    // One object-specific row; it replaces the global one of COLOR.
    EXPECT_EQ(data->LoadStaticExtraInfoExt(), 1);
    EXPECT_EQ(Attribute("COLOR")->GetStaticExtraInfo(), ds->GetCachedObject("CFG_DOOR_COLOR"));
    EXPECT_EQ(Attribute("HANDLE")->GetStaticExtraInfo(), ds->GetCachedObject("_HANDLE"));
    EXPECT_EQ(Attribute("LENGTH")->GetStaticExtraInfo(), nullptr);
    EXPECT_NE(LogText().find("\tCCFGData::LoadStaticExtraInfoExt complete (1 Rows)"),
              std::string::npos);
}

TEST_F(CfgExtraInfoTest, ResetFromDefinitionKeepsPlaceAndReloads) {
    ASSERT_NE(ds->GetObject("CFG_EXTRAINFO"), nullptr);
    MakeData();
    CQVContainer root("ROOTDATA");
    data->SetAttribute("ROOT", new CObjProxy(&root));
    data->SetValue("OWNERATTR", CVariant("FRAME"), nullptr);
    ASSERT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    EXPECT_EQ(data->GetCount("BRASS"), 1);
    ASSERT_TRUE(data->ResetFromDefinition());
    EXPECT_EQ(Text(data.get(), "HANDLE.RAW"), "STEEL") << "the definition's default";
    EXPECT_EQ(data->GetCount("BRASS"), -1) << "counts emptied";
    EXPECT_EQ(Text(data.get(), "OWNERATTR"), "FRAME");
    auto* proxy = dynamic_cast<CObjProxy*>(data->FindChild("ROOT")->GetObject());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetTarget(false), &root);
    EXPECT_EQ(Text(ValueInfo("HANDLE", "BRASS"), "ADATA1"), "M-BRASS") << "loaded again";

    // A name that holds another kind of object has no data description.
    CCFGData other("CFGOBJ");
    EXPECT_FALSE(other.ResetFromDefinition());
    EXPECT_EQ(other.GetChildCount(), 1) << "unchanged: only its ID";
}

} // namespace
