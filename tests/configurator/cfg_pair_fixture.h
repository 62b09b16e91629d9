#pragma once
// The test product CFG_DOOR as a configuration holds it: a clone of its definition and a clone
// of its data with the extra information loaded, and child objects (clones of CFG_FRAME with
// their data) put into a child-node attribute by hand, the way child-node instantiation does.

#include "configurator/data/cfg_bom.h"
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_range.h"

#include "tests/configurator/catalog_fixture.h"

#include <gtest/gtest.h>

#include <memory>

class CfgPairTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
        for (const char* name : {"CLASS-CFG", "CFGOBJ", "CFGOBJITEM_ATTR", "CFGOBJITEM_OBJ",
                                 "STD_BOM_ITEM", "CFG_EXTRAINFO"})
            ASSERT_NE(ds->GetObject(name), nullptr);
        CCFGObject* definition = ds->GetCfgObject("CFG_DOOR");
        CCFGData* description = ds->GetCfgData("CFG_DOOR");
        ASSERT_TRUE(definition && description);
        door.reset(static_cast<CCFGObject*>(definition->Clone()));
        data.reset(static_cast<CCFGData*>(description->Clone()));
        ASSERT_GT(data->LoadExtraInfo(), 0);
    }
    void TearDown() override {
        door.reset();
        data.reset();
        ProductCatalogTest::TearDown();
    }
    static CCFGBom* BillOf(CCFGObject* object) { return dynamic_cast<CCFGBom*>(object->GetBOM()); }
    // A child under the door's attribute FRAME on both sides, named ident, with its own type
    // code template; the child object is owned by the door's range, its owner is the door.
    CCFGObject* AddFrame(const char* ident, const char* typeCode = "F") {
        CCFGObject* definition = ds->GetCfgObject("CFG_FRAME");
        CCFGData* description = ds->GetCfgData("CFG_FRAME");
        EXPECT_TRUE(definition && description);
        if (!definition || !description)
            return nullptr;
        auto* child = static_cast<CCFGObject*>(definition->Clone());
        child->SetID(ident);
        child->SetValueAsString("TYPECODE.RAW", typeCode, nullptr);
        child->SetValue("OWNERATTR", CVariant("FRAME"), nullptr);
        door->GetOrCreateAttributeRange("FRAME")->Append(CVariant(static_cast<IQVObject*>(child)));
        child->SetOwner(door.get());
        auto* childData = static_cast<CCFGData*>(description->Clone());
        childData->SetValue("BISINIT", CVariant(true), nullptr);
        if (!data->FindChild("FRAME")) {
            auto* node = new CQVContainer();
            node->SetValue("OBJTYPE", CVariant(1), nullptr);
            data->SetAttribute("FRAME", node);
        }
        CQVRange* range = data->GetOrCreateAttributeRange("FRAME");
        childData->SetOwner(range);
        range->Append(CVariant(static_cast<IQVObject*>(childData)));
        return child;
    }

    std::unique_ptr<CCFGObject> door;
    std::unique_ptr<CCFGData> data;
};
