#pragma once
// Configurations of the product catalogue fixture in the session SN41, with the script engine
// that runs their start sequence (the scripts folder holds the meta script of the gate).

#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"

#include "tests/configurator/cfg_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>

class ConfigurationFixture : public CfgCatalogTest {
protected:
    void SetUp() override {
        CfgCatalogTest::SetUp();
        // The prototypes of bill items and of the values' extra information too, which a
        // catalogue ships below ROOT for the data server's start (the fixture's catalogue does
        // not): without them a configuration's bill gets no item of a selected value.
        for (const char* name : {"STD_BOM_ITEM", "CFG_EXTRAINFO"})
            ASSERT_NE(ds->GetObject(name), nullptr);
        std::filesystem::create_directories(Path("scripts"));
        QVB::LinkScriptFunctions();
        corvel = std::make_unique<CCorvelEngine>();
        corvel->scriptsFolder = Path("scripts").c_str();
        std::ofstream(Path("scripts/gate_meta.b")) << "var seen = 1;\n";
    }
    void TearDown() override {
        GetGlobalStore().Delete("SN41");
        corvel.reset();
        SetObserverNotification(false);
        CfgCatalogTest::TearDown();
    }
    static CQVConfiguration* Configure(const char* ident) {
        return CQVConfiguration::GetOrCreate("SN41", ident);
    }

    std::unique_ptr<CCorvelEngine> corvel;
};
