#pragma once
// The product catalogue with the prototypes that CFG objects and data are built from, for the
// tests of configuration objects and data. The process-wide condition switches and the tree
// depth limit go back to their start values after each test.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/condition.h"

#include "tests/configurator/catalog_fixture.h"

class CfgCatalogTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
        for (const char* name : {"CLASS-CFG", "CFGOBJ", "CFGOBJITEM_ATTR", "CFGOBJITEM_OBJ"})
            ASSERT_NE(ds->GetObject(name), nullptr);
    }
    void TearDown() override {
        SetConditionEffectMask(0);
        SetConditionSwitch(true);
        SetCfgMaxTreeDepth(0);
        ProductCatalogTest::TearDown();
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql; }
    static CNorqString Text(IQVObject* object, const char* path) {
        CNorqString out;
        if (object)
            object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
        return out;
    }
    // A configuration's copy of the data description of an ident.
    std::unique_ptr<CCFGData> CopyOfData(const char* ident) {
        CCFGData* description = ds->GetCfgData(ident);
        EXPECT_NE(description, nullptr) << ident;
        return std::unique_ptr<CCFGData>(
            description ? static_cast<CCFGData*>(description->Clone()) : nullptr);
    }
};
