// Configuration objects and their data over the product catalogue fixture: the data side that
// the structure rows prepare (AUTOSELECT, EDIT ranges, view levels), selection with value
// counts, the automatic selection and its cycle line, control classes and attribute states.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"

#include "tests/configurator/cfg_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CfgDataTest : public CfgCatalogTest {
protected:
    static CQVRange* Range(CCFGData* data, const char* attribute) {
        CVariant* v = data->FindChild(attribute);
        return v && v->GetObject() ? dynamic_cast<CQVRange*>(v->GetObject()->GetRange())
                                   : nullptr;
    }
    // The definition and a clone of its data, as a configuration holds them.
    void LoadDoor() {
        door = ds->GetCfgObject("CFG_DOOR");
        ASSERT_NE(door, nullptr);
        data = CopyOfData("CFG_DOOR");
        ASSERT_NE(data, nullptr);
        // The extra information is not the subject here: marked loaded.
        data->SetValue("BISINIT", CVariant(true), nullptr);
    }

    CCFGObject* door = nullptr;
    std::unique_ptr<CCFGData> data;
};

TEST_F(CfgDataTest, StructureRowsPrepareTheDataSide) {
    LoadDoor();
    CCFGData* description = ds->GetCfgData("CFG_DOOR");
    // COLOR is marked AUTOSELECTED: its data attribute takes the flag.
    auto* color = dynamic_cast<CQVAttribute*>(description->FindChild("COLOR")->GetObject());
    ASSERT_NE(color, nullptr);
    EXPECT_TRUE(color->GetFlags() & QVATTR_AUTOSELECT);
    auto* handle = dynamic_cast<CQVAttribute*>(description->FindChild("HANDLE")->GetObject());
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->GetFlags() & QVATTR_AUTOSELECT);
    // WIDTH is an EDIT row with MIN 500 and MAX 1200: its data attribute gets that interval.
    CQVRange* width = Range(description, "WIDTH");
    ASSERT_NE(width, nullptr);
    CVariant min, max;
    bool minIn = false, maxIn = false;
    ASSERT_TRUE(width->GetMin(min, minIn));
    ASSERT_TRUE(width->GetMax(max, maxIn));
    EXPECT_EQ(min.ToDouble(), 500.0);
    EXPECT_EQ(max.ToDouble(), 1200.0);
    EXPECT_TRUE(minIn && maxIn);
    // The first level that still lacks a required answer: FRAME (level 2, CARD_MIN 1) has
    // no child yet; WIDTH (level 1) has no value yet but is an EDIT attribute of the data.
    CVariant level;
    ASSERT_TRUE(door->GetValue("MAXVIEW_LEVEL", level, nullptr));
    EXPECT_EQ(level.GetType(), CVariant::TYPE_LONG);
}

TEST_F(CfgDataTest, SelectionCountsValues) {
    LoadDoor();
    // HANDLE: BRASS, STEEL (STEEL is the default); COLOR: WHITE, RED (default), GOLD.
    EXPECT_EQ(data->RebuildCounts(), 2);
    EXPECT_EQ(data->GetCount("STEEL"), 1);
    EXPECT_EQ(data->GetCount("RED"), 1);

    EXPECT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    EXPECT_EQ(Text(data.get(), "HANDLE.RAW"), "BRASS");
    EXPECT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    EXPECT_EQ(data->GetCount("BRASS"), 2) << "twice selected, twice counted";
    EXPECT_TRUE(data->DeselectValue("HANDLE", "BRASS"));
    EXPECT_EQ(Text(data.get(), "HANDLE.RAW"), "");
    // The second deselection no longer matches RAW: false, but the count stays put.
    EXPECT_FALSE(data->DeselectValue("HANDLE", "BRASS"));
    EXPECT_EQ(data->GetCount("BRASS"), 1);
    // Without a range every deselection succeeds: twice selected, twice deselected, 0 stays.
    data->SetAttribute("MEMO", new CQVAttribute());
    ASSERT_TRUE(data->SelectValue("MEMO", "hello"));
    ASSERT_TRUE(data->SelectValue("MEMO", "hello"));
    EXPECT_EQ(data->GetCount("hello"), 2);
    for (int expected : {1, 0, 0}) {
        EXPECT_TRUE(data->DeselectValue("MEMO", "hello"));
        EXPECT_EQ(data->GetCount("hello"), expected);
    }
    EXPECT_FALSE(data->SelectValue("NOSUCH", "X"));
    // A value object that is no attribute: only values of its range can be chosen.
    auto* box = new CQVContainer();
    auto* boxRange = new CQVRange();
    boxRange->Add(CVariant("A"));
    box->SetAttribute("RANGE", boxRange);
    data->SetAttribute("BOX", box);
    EXPECT_FALSE(data->SelectValue("BOX", "C"));
    EXPECT_FALSE(boxRange->At(0).HasFlags(CVariant::FLAG_CHECKED));
    EXPECT_EQ(data->GetCount("C"), -1);
    EXPECT_FALSE(data->SelectValue("ID", "X")) << "a plain value";

    // A value that is not the current RAW: its checked bit goes, RAW stays.
    CQVRange* colors = Range(data.get(), "COLOR");
    ASSERT_NE(colors, nullptr);
    const int gold = colors->FindValue("GOLD");
    ASSERT_GE(gold, 0);
    colors->At(gold).SetFlags(CVariant::FLAG_CHECKED, true);
    EXPECT_FALSE(data->DeselectValue("COLOR", "GOLD"));
    EXPECT_FALSE(colors->At(gold).HasFlags(CVariant::FLAG_CHECKED));
    EXPECT_EQ(Text(data.get(), "COLOR.RAW"), "RED");

    EXPECT_TRUE(data->DeselectAttribute("COLOR"));
    EXPECT_EQ(Text(data.get(), "COLOR.RAW"), "");
    EXPECT_EQ(data->GetCount("RED"), 0) << "never below 0";
    EXPECT_EQ(data->DecrementCount("RED"), 0);
}

TEST_F(CfgDataTest, ValueFlagsAndConditions) {
    LoadDoor();
    CQVRange* colors = Range(data.get(), "COLOR");
    ASSERT_NE(colors, nullptr);
    const int white = colors->FindValue("WHITE");
    EXPECT_TRUE(data->SetValueFlags("COLOR", "WHITE", CVariant::FLAG_HIDDEN, true));
    EXPECT_TRUE(colors->At(white).HasFlags(CVariant::FLAG_HIDDEN));
    EXPECT_FALSE(data->SetValueFlags("COLOR", "BLUE", CVariant::FLAG_HIDDEN, true));
    EXPECT_FALSE(data->SetValueFlags("COLOR", "WHITE", 0x0001, true)) << "touches the tag";

    // Effect mask 0: nothing changes.
    CContextInfo context;
    context.GetObjectRef("CFGDATA_THIS") = data.get();
    ASSERT_TRUE(data->SelectValue("COLOR", "GOLD"));
    EXPECT_TRUE(data->ApplyValueConditions(&context));
    EXPECT_EQ(Text(data.get(), "COLOR.RAW"), "GOLD");
    // GOLD needs HANDLE BRASS or GOLD; HANDLE is STEEL: hidden, and no longer the value.
    SetConditionEffectMask(CVariant::FLAG_HIDDEN);
    EXPECT_TRUE(data->ApplyValueConditions(&context));
    EXPECT_TRUE(colors->At(colors->FindValue("GOLD")).HasFlags(CVariant::FLAG_HIDDEN));
    EXPECT_EQ(Text(data.get(), "COLOR.RAW"), "");
    ASSERT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    EXPECT_TRUE(data->ApplyValueConditions(&context));
    EXPECT_FALSE(colors->At(colors->FindValue("GOLD")).HasFlags(CVariant::FLAG_HIDDEN));
    // A disabled attribute keeps its flags.
    ASSERT_TRUE(data->DisableAttribute("COLOR", true));
    ASSERT_TRUE(data->SelectValue("HANDLE", "STEEL"));
    EXPECT_TRUE(data->ApplyValueConditions(&context));
    EXPECT_FALSE(colors->At(colors->FindValue("GOLD")).HasFlags(CVariant::FLAG_HIDDEN));
}

TEST_F(CfgDataTest, AutoSelectTakesTheSingleRemainingValue) {
    LoadDoor();
    // Two of COLOR's three values hidden: GOLD is the one left.
    ASSERT_TRUE(data->SetValueFlags("COLOR", "WHITE", CVariant::FLAG_HIDDEN, true));
    ASSERT_TRUE(data->SetValueFlags("COLOR", "RED", CVariant::FLAG_HIDDEN, true));
    EnableLog();
    CContextInfo context;
    EXPECT_EQ(data->AutoSelect(&context, 0), 1);
    EXPECT_EQ(Text(data.get(), "COLOR.RAW"), "GOLD");
    EXPECT_EQ(context.GetObjectRef("CFGDATA_THIS"), data.get());
    EXPECT_EQ(LogText().find("possible cycle"), std::string::npos);
    EXPECT_EQ(data->AutoSelect(&context, 0), 0) << "already the value";

    // Child data nodes: visited only with a depth other than 0.
    auto* child = static_cast<CCFGData*>(ds->GetCfgData("CFG_DOOR")->Clone());
    ASSERT_TRUE(child->SetValueFlags("COLOR", "WHITE", CVariant::FLAG_HIDDEN, true));
    ASSERT_TRUE(child->SetValueFlags("COLOR", "GOLD", CVariant::FLAG_HIDDEN, true));
    ASSERT_TRUE(child->SelectValue("COLOR", "GOLD"));
    auto* node = new CQVContainer();
    node->SetValue("OBJTYPE", CVariant(1L), nullptr);
    data->SetAttribute("FRAME", node);
    data->GetOrCreateAttributeRange("FRAME")->Add(CVariant(child));
    EXPECT_EQ(data->GetChildDataAt("FRAME", 0), child);
    EXPECT_EQ(data->AutoSelect(&context, 0), 0);
    EXPECT_EQ(Text(child, "COLOR.RAW"), "GOLD");
    EXPECT_EQ(data->AutoSelect(&context, -1), 1);
    EXPECT_EQ(Text(child, "COLOR.RAW"), "RED") << "the one left in the child";
    EXPECT_EQ(context.GetObjectRef("CFGDATA_THIS"), child) << "the last node it ran on";
}

TEST_F(CfgDataTest, AutoSelectLogsACycle) {
    LoadDoor();
    // LENGTH 2100 is the one value left, and its condition (WIDTH > 1000) is false: every
    // pass selects it and the value conditions take it away again.
    ASSERT_TRUE(data->SetValue("LENGTH.AUTOSELECT", CVariant(true), nullptr));
    ASSERT_TRUE(data->SetValueFlags("LENGTH", "2000", CVariant::FLAG_HIDDEN, true));
    SetConditionEffectMask(CVariant::FLAG_DISABLED);
    EnableLog();
    CContextInfo context;
    EXPECT_EQ(data->AutoSelect(&context, 0), 2);
    EXPECT_NE(LogText().find("[CCFGData::AutoSelect : possible cycle detected, iterations: 2, "
                             "last autoselected attributes: LENGTH|]"),
              std::string::npos)
        << LogText();
    // With the condition switch off the value stays after the first pass.
    SetConditionSwitch(false);
    std::unique_ptr<CCFGData> again(static_cast<CCFGData*>(ds->GetCfgData("CFG_DOOR")->Clone()));
    again->SetValue("BISINIT", CVariant(true), nullptr);
    ASSERT_TRUE(again->SetValue("LENGTH.AUTOSELECT", CVariant(true), nullptr));
    ASSERT_TRUE(again->SetValueFlags("LENGTH", "2000", CVariant::FLAG_HIDDEN, true));
    EXPECT_EQ(again->AutoSelect(&context, 0), 1);
    EXPECT_EQ(Text(again.get(), "LENGTH.RAW"), "2100");
}

TEST_F(CfgDataTest, ControlClasses) {
    LoadDoor();
    std::unique_ptr<CCFGObject> object(static_cast<CCFGObject*>(door->Clone()));
    const struct {
        const char* type;
        const char* controlClass;
    } cases[] = {
        {"check01", "multiselect"}, {"CHECKBOX", "unknown"}, {"Radio01", "select"},
        {"COMBO01", "select"},      {"ENHCO01", "select"},   {"THUMB12", "select"},
        {"TABLE01", "edit"},        {"BUTTON", "multiselect"}, {"slider", "select"},
        {"DRAG_DROP_MULTI", "select"}, {"edit", "edit"},     {"SEL2CO", "edit"},
        {"CONTAINER", "internal"},  {"USER_DEFINED", "internal"}, {"INFO_TEXT", "static"},
        {"", "unknown"},            {"XYZ0123", "unknown"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(object->SetValueAsString("HANDLE.CONTROL_TYPE.RAW", c.type, nullptr));
        EXPECT_EQ(object->GetControlClass("HANDLE", nullptr), c.controlClass) << c.type;
    }
    // A multi-select data value wins over the control type.
    ASSERT_TRUE(object->SetValueAsString("HANDLE.CONTROL_TYPE.RAW", "EDIT", nullptr));
    auto* handle = dynamic_cast<CQVAttribute*>(data->FindChild("HANDLE")->GetObject());
    handle->SetFlags(QVATTR_MULTIVALUED, true);
    EXPECT_EQ(object->GetControlClass("HANDLE", data.get()), "multiselect");
    EXPECT_TRUE(object->IsInfoAttribute("NOSUCH") == false);
}

TEST_F(CfgDataTest, AttributeStates) {
    LoadDoor();
    std::unique_ptr<CCFGObject> object(static_cast<CCFGObject*>(door->Clone()));
    // Requiredness: REQUIRED true, or CARD_MIN at least 1.
    EXPECT_TRUE(object->IsAttributeRequired("WIDTH"));
    EXPECT_FALSE(object->IsAttributeRequired("HANDLE"));
    ASSERT_TRUE(object->SetValueAsString("HANDLE.CARD_MIN.RAW", "2", nullptr));
    EXPECT_TRUE(object->IsAttributeRequired("HANDLE"));
    EXPECT_FALSE(object->IsAttributeRequired("NOSUCH"));

    EXPECT_FALSE(object->IsGuiDisabled("HANDLE"));
    EXPECT_TRUE(object->SetGuiDisabled("HANDLE", true));
    CVariant state;
    ASSERT_TRUE(object->GetValue("HANDLE.GUISTATE", state, nullptr));
    EXPECT_EQ(state.ToLong(), 4194304);
    EXPECT_TRUE(object->IsGuiDisabled("HANDLE"));
    EXPECT_TRUE(object->SetTypeCodeExcluded("HANDLE", true));
    EXPECT_TRUE(object->IsTypeCodeExcluded("HANDLE"));
    EXPECT_TRUE(object->SetGuiDisabled("HANDLE", false));
    EXPECT_FALSE(object->IsGuiDisabled("HANDLE"));
    EXPECT_TRUE(object->IsTypeCodeExcluded("HANDLE"));

    EXPECT_TRUE(object->SetAttributeDisabled("COLOR", true));
    EXPECT_TRUE(object->IsAttributeDisabled("COLOR"));

    object->SetCompleteStatus(2);
    object->SetCompleteStatus(3);
    EXPECT_EQ(object->GetCompleteStatus(), 2);
    EXPECT_NE(object->GetDDX(), nullptr);
    EXPECT_EQ(object->GetDepth(), 0);
    CVariant guid1, guid2;
    object->GetValue("GUID", guid1, nullptr);
    std::unique_ptr<CCFGObject> copy(static_cast<CCFGObject*>(object->Clone()));
    copy->GetValue("GUID", guid2, nullptr);
    EXPECT_NE(guid1.ToString(), guid2.ToString());
    EXPECT_EQ(copy->GetCompleteStatus(), 2);
}

TEST_F(CfgDataTest, UnknownObjectTypesArePlainAttributesLoggedOnce) {
    Exec("INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES ('CFG_FRAME','ODD',3,'',0,1,0,0,1,2,'',''),"
         " ('CFG_FRAME','ODDER',0,'',0,1,0,0,1,3,'','')");
    EnableLog();
    CCFGObject* frame = ds->GetCfgObject("CFG_FRAME");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetObjType("ODD"), 3);
    EXPECT_NE(frame->FindChild("ODD")->GetObject()->GetValueVariant("MIN_VALUE", nullptr).GetType(),
              CVariant::TYPE_NONE)
        << "cloned from the plain attribute prototype";
    const std::string log = LogText();
    const std::string line = "has an OBJTYPE other than 1 or 2";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "once";
}

} // namespace
