// Trees of configuration objects and data over the product catalogue fixture: view levels,
// visibility and its conditions, the child-node iterator, the searches for a visible object
// and a selected value, the completeness check and the reset of an object.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/record_set.h"
#include "foundation/qv_context.h"

#include "tests/configurator/cfg_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests work on clones of what the data server returns, so they can change levels, flags and
// children without touching the shared definitions. Object and data are two parallel trees: the
// object holds structure and visibility, the data holds the answers, and AddChild keeps both in
// step.
class CfgTreeTest : public CfgCatalogTest {
protected:
    // A configuration's copies of a definition and its data.
    std::unique_ptr<CCFGObject> Object(const char* ident) {
        // The ASSERT macros need a function that returns void, so a missing definition is reported
        // here with EXPECT_NE and the caller gets an empty pointer.
        CCFGObject* definition = ds->GetCfgObject(ident);
        EXPECT_NE(definition, nullptr) << ident;
        return std::unique_ptr<CCFGObject>(
            definition ? static_cast<CCFGObject*>(definition->Clone()) : nullptr);
    }
    // Without an extra-information statement in these cases: marked loaded.
    std::unique_ptr<CCFGData> Data(const char* ident) {
        auto data = CopyOfData(ident);
        data->SetValue("BISINIT", CVariant(true), nullptr);
        return data;
    }
    // Appends a child (object and data of ident) to the child-node attribute of both sides.
    std::pair<CCFGObject*, CCFGData*> AddChild(CCFGObject* object, CCFGData* data,
                                               const char* attribute, const char* ident) {
        // The clone is handed to the range inside a CVariant. The pointers returned at the end are
        // borrowed, and no test deletes them.
        auto* childObject = static_cast<CCFGObject*>(ds->GetCfgObject(ident)->Clone());
        object->GetOrCreateAttributeRange(attribute)->Add(CVariant(childObject));
        // The owner is the parent object, not the range that holds the child.
        // SearchesFindVisibleChildren expects a depth of 1 for a child linked this way and 0 for
        // its parent.
        childObject->SetOwner(object);
        // The node is made for the first child only. Setting it again for a second child would
        // replace the attribute together with the range that holds the first one.
        if (!data->FindChild(attribute)) {
            auto* node = new CQVContainer();
            node->SetValue("OBJTYPE", CVariant(1L), nullptr);
            data->SetAttribute(attribute, node);
        }
        auto* childData = static_cast<CCFGData*>(ds->GetCfgData(ident)->Clone());
        // Each call adds one element on both sides, so a child object and its data share the same
        // index: GetChildObjectAt("PART", 0) and GetChildDataAt("PART", 0) return the two halves
        // of one child.
        data->GetOrCreateAttributeRange(attribute)->Add(CVariant(childData));
        return {childObject, childData};
    }
};

// The highest reachable level rises only as far as the required answers allow. It is 1 while GAUGE
// is open, 2 once GAUGE is answered but PART has no child, and 3 when PART has its child.
TEST_F(CfgTreeTest, ViewLevelsFollowTheRequiredAnswers) {
    CCFGObject* definition = ds->GetCfgObject("CFG_WIZARD");
    ASSERT_NE(definition, nullptr);
    CVariant level;
    // No update was called on the definition, so loading it must already have stored the level.
    ASSERT_TRUE(definition->GetValue("MAXVIEW_LEVEL", level, nullptr));
    EXPECT_EQ(level.ToLong(), 1) << "GAUGE is not answered";

    auto wizard = Object("CFG_WIZARD");
    auto data = Data("CFG_WIZARD");
    // Without data there are no answers to read, and the result is 0 rather than the 1 stored in
    // the definition.
    EXPECT_EQ(wizard->UpdateMaxViewLevel("", nullptr), 0);
    ASSERT_TRUE(data->SelectValue("GAUGE", "S"));
    EXPECT_EQ(wizard->UpdateMaxViewLevel("", data.get()), 2) << "PART has no child";
    EXPECT_TRUE(wizard->IsAttributeInView("GAUGE"));
    EXPECT_TRUE(wizard->IsAttributeInView("PART"));
    EXPECT_FALSE(wizard->IsAttributeInView("NOTE"));
    AddChild(wizard.get(), data.get(), "PART", "CFG_FRAME");
    EXPECT_EQ(wizard->UpdateMaxViewLevel("", data.get()), 3) << "the last level";
    // Naming an attribute does not lower the result here: with all levels reachable it is still 3,
    // which brings NOTE into view.
    EXPECT_EQ(wizard->UpdateMaxViewLevel("NOTE", data.get()), 3);
    EXPECT_TRUE(wizard->IsAttributeInView("NOTE"));

    // Levels 0 and below are never in view; no level at all is.
    for (const char* text : {"0", "-1"}) {
        ASSERT_TRUE(wizard->SetValueAsString("NOTE.VIEW_LEVEL.RAW", text, nullptr));
        EXPECT_FALSE(wizard->IsAttributeInView("NOTE")) << text;
    }
    dynamic_cast<CQVContainer*>(wizard->FindChild("NOTE")->GetObject())
        ->RemoveAttribute("VIEW_LEVEL");
    EXPECT_TRUE(wizard->IsAttributeInView("NOTE"));

    // The object itself: visible when its VISIBLE says so and its level is in view.
    EXPECT_FALSE(wizard->IsVisible()) << "no VISIBLE";
    wizard->AddChild("VISIBLE", CVariant(true));
    EXPECT_TRUE(wizard->IsVisible());
    // Level 4 lies above the reached maximum of 3, so the object is hidden although its VISIBLE is
    // still true.
    wizard->AddChild("VIEW_LEVEL", CVariant(4L));
    EXPECT_FALSE(wizard->IsVisible());
}

TEST_F(CfgTreeTest, EmptyStructureLeavesLevelZero) {
    CCFGObject object;
    object.SetID("CFG_EMPTY");
    CDBRecSet rs;
    // Select returns the number of rows, so zero passes this check and only a negative result
    // stops the test. The case needs an empty record set from a statement that ran.
    ASSERT_GE(server.Select(server.GetDefaultDatabase(),
                            "SELECT QVCR_OBJ_IDENT AS ATTRIBUTE FROM QVTR_CFG_OBJECT_STRUCTURE "
                            "WHERE QVCR_IDENT_CFG_OBJECT = 'CFG_EMPTY'",
                            rs.Inner(), 0),
              0);
    // No row is added, yet the call still has to write MAXVIEW_LEVEL, because the read below
    // requires the entry to exist.
    EXPECT_EQ(object.AddStructureRow(rs, *ds), 0);
    EXPECT_EQ(object.GetSequenceRange()->GetSize(), 0);
    CVariant level;
    ASSERT_TRUE(object.GetValue("MAXVIEW_LEVEL", level, nullptr));
    EXPECT_EQ(level.ToLong(), 0);
}

TEST_F(CfgTreeTest, VisibilityConditionsHideOrDisable) {
    auto door = Object("CFG_DOOR");
    auto data = Data("CFG_DOOR");
    CContextInfo context;
    // The condition finds the answers through this context entry. It points to the test's own
    // data, so later changes to WIDTH are seen by the next run.
    context.GetObjectRef("CFGDATA_THIS") = data.get();
    // COLOR is visible when WIDTH >= 800; WIDTH has no value yet.
    EXPECT_TRUE(door->IsAttributeVisible("COLOR")) << "before any condition ran";
    // The mask decides which flag an unmet condition sets on the attribute. It is therefore chosen
    // before the conditions run, here and again for the disable effect.
    SetConditionEffectMask(CVariant::FLAG_HIDDEN);
    // WIDTH is still unanswered, which counts as not meeting WIDTH >= 800, so COLOR is hidden.
    EXPECT_TRUE(door->ApplyVisibilityConditions(&context));
    EXPECT_FALSE(door->IsAttributeVisible("COLOR"));
    EXPECT_TRUE(door->IsAttributeVisible("HANDLE")) << "no condition";
    ASSERT_TRUE(data->SetValueAsString("WIDTH.RAW", "900", nullptr));
    // The conditions are run again after each change of WIDTH. 900 meets the bound of 800 and
    // clears the hidden state, while 600 further down fails it.
    door->ApplyVisibilityConditions(&context);
    EXPECT_TRUE(door->IsAttributeVisible("COLOR"));
    // The disable effect leaves visibility alone and sets the GUI state.
    SetConditionEffectMask(CVariant::FLAG_DISABLED);
    ASSERT_TRUE(data->SetValueAsString("WIDTH.RAW", "600", nullptr));
    door->ApplyVisibilityConditions(&context);
    EXPECT_TRUE(door->IsAttributeVisible("COLOR"));
    EXPECT_TRUE(door->IsGuiDisabled("COLOR"));
    EXPECT_FALSE(door->IsGuiDisabled("HANDLE"));
}

TEST_F(CfgTreeTest, IteratorWalksChildNodeAttributes) {
    auto door = Object("CFG_DOOR");
    // The iterator name is case-sensitive, and an unknown name gives a null pointer instead of an
    // empty iterator.
    EXPECT_EQ(door->CreateIterator("childnodes"), nullptr);
    std::unique_ptr<IIterator> it(door->CreateIterator("CHILDNODES"));
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->IsEnd());
    EXPECT_EQ(it->GetName(), "FRAME");
    EXPECT_EQ(it->GetValueAsString("PROTOTYPE", nullptr), "CFG_FRAME");
    EXPECT_NE(it->GetCurrent(), nullptr);
    // FRAME is the only child-node attribute, so this step runs off the end, after which the name
    // is empty. Prev at the first position behaves differently: it fails and stays where it is.
    EXPECT_FALSE(it->Next());
    EXPECT_TRUE(it->IsEnd());
    EXPECT_EQ(it->GetName(), "");

    // Child-node attributes first and last in SEQUENCE.
    CCFGObject object;
    // Only OBJTYPE 1 marks a child-node attribute. B has type 2 and must be skipped in both
    // directions, so the walk goes from A to C and back to A.
    for (auto [name, type] : {std::pair{"A", 1L}, {"B", 2L}, {"C", 1L}}) {
        object.GetSequenceRange()->Append(CVariant(name));
        auto* node = new CQVContainer();
        node->SetValue("OBJTYPE", CVariant(type), nullptr);
        object.SetAttribute(name, node);
    }
    CCFGObjectCNIterator walk(&object);
    ASSERT_TRUE(walk.First());
    EXPECT_EQ(walk.GetName(), "A");
    ASSERT_TRUE(walk.Next());
    EXPECT_EQ(walk.GetName(), "C");
    ASSERT_TRUE(walk.Prev());
    EXPECT_EQ(walk.GetName(), "A");
    EXPECT_FALSE(walk.Prev());
    EXPECT_EQ(walk.GetName(), "A") << "the position stays";
    CCFGObjectCNIterator none(nullptr);
    EXPECT_FALSE(none.First());
    EXPECT_TRUE(none.IsEnd());
}

TEST_F(CfgTreeTest, SearchesFindVisibleChildren) {
    auto wizard = Object("CFG_WIZARD");
    auto data = Data("CFG_WIZARD");
    auto [child, childData] = AddChild(wizard.get(), data.get(), "PART", "CFG_FRAME");
    child->AddChild("VISIBLE", CVariant(true));
    EXPECT_EQ(child->GetDepth(), 1);
    EXPECT_EQ(wizard->GetDepth(), 0);
    // The last argument limits how many levels the search goes down: 0 stays at the object, 1
    // includes its children and -1 sets no limit of its own.
    EXPECT_FALSE(wizard->FindVisibleObject("CFG_FRAME", 0)) << "only the object itself";
    EXPECT_TRUE(wizard->ChildIndex().empty());
    // A successful search also files the child in the index under its ID, which was still empty
    // after the failed search above.
    EXPECT_TRUE(wizard->FindVisibleObject("CFG_FRAME", -1));
    ASSERT_EQ(wizard->ChildIndex().count("CFG_FRAME"), 1u);
    EXPECT_EQ(wizard->ChildIndex().at("CFG_FRAME").count(child), 1u);
    EXPECT_TRUE(wizard->FindVisibleObject("CFG_FRAME", 1)) << "from the index";
    EXPECT_FALSE(wizard->FindVisibleObject("", -1));
    // The index still lists the child, so this shows that an indexed entry is checked for
    // visibility again and is not taken as a hit by itself.
    child->AddChild("VISIBLE", CVariant(false));
    EXPECT_FALSE(wizard->FindVisibleObject("CFG_FRAME", -1));

    EXPECT_EQ(CCFGObject::GetChildIndex(child, "PART", wizard.get()), 0);
    CCFGObject stranger;
    // The position is found by identity of the object. One that is not in the range gives -1, as
    // does a missing parent.
    EXPECT_EQ(CCFGObject::GetChildIndex(&stranger, "PART", wizard.get()), -1);
    EXPECT_EQ(CCFGObject::GetChildIndex(child, "PART", nullptr), -1);
    EXPECT_EQ(wizard->GetChildObjectAt("PART", 0), child);
    EXPECT_EQ(wizard->GetChildObjectAt("PART", -1), nullptr);
    EXPECT_EQ(wizard->GetChildObjectAt("PART", 1), nullptr);
    EXPECT_EQ(data->GetChildDataAt("PART", 0), childData);

    // The index operations.
    EXPECT_TRUE(wizard->RemoveChildNode(child));
    EXPECT_FALSE(wizard->RemoveChildNode(child));
    EXPECT_TRUE(wizard->ChildIndex().count("CFG_FRAME")) << "an emptied set stays";
    // The replacement succeeds although child has already been taken out. The new object is filed
    // under its own ID, which is empty for stranger, and not under the ID of the old one.
    EXPECT_TRUE(wizard->ReplaceChildNode(child, &stranger));
    EXPECT_EQ(wizard->ChildIndex().at("").count(&stranger), 1u);
}

TEST_F(CfgTreeTest, CompletenessWithCardinality) {
    auto wizard = Object("CFG_WIZARD");
    auto data = Data("CFG_WIZARD");
    ASSERT_TRUE(data->SelectValue("GAUGE", "S"));
    wizard->UpdateMaxViewLevel("", data.get());
    EXPECT_FALSE(wizard->IsComplete(data.get(), true)) << "PART needs one child";
    EXPECT_FALSE(wizard->IsComplete(data.get(), false));
    auto [child, childData] = AddChild(wizard.get(), data.get(), "PART", "CFG_FRAME");
    EXPECT_TRUE(wizard->IsComplete(data.get(), true));
    EXPECT_TRUE(wizard->IsChildComplete(data.get(), "PART", 0, true));
    EXPECT_FALSE(wizard->IsChildComplete(data.get(), "PART", 1, true));

    // A required attribute of the child makes the parent incomplete too.
    ASSERT_TRUE(child->SetValueAsString("DEPTH.REQUIRED.RAW", "1", nullptr));
    EXPECT_FALSE(wizard->IsComplete(data.get(), true));
    ASSERT_TRUE(child->SetValueAsString("DEPTH.REQUIRED.RAW", "0", nullptr));

    // CARD_MIN 2 with one child; the complete status overrides the check.
    ASSERT_TRUE(wizard->SetValueAsString("PART.CARD_MIN.RAW", "2", nullptr));
    EXPECT_FALSE(wizard->IsComplete(data.get(), true));
    wizard->SetCompleteStatus(2);
    EXPECT_TRUE(wizard->IsComplete(data.get(), true));
    // Status 1 forces the result to incomplete. CARD_MIN goes back to 1 first, so the check itself
    // would pass and the false can only come from the status; status 0 then hands the decision
    // back to the check.
    wizard->SetCompleteStatus(1);
    ASSERT_TRUE(wizard->SetValueAsString("PART.CARD_MIN.RAW", "1", nullptr));
    EXPECT_FALSE(wizard->IsComplete(data.get(), true));
    wizard->SetCompleteStatus(0);
    EXPECT_TRUE(wizard->IsComplete(data.get(), true));

    // An edit attribute with a value whose text is empty is not answered.
    ASSERT_TRUE(wizard->SetValueAsString("GAUGE.CONTROL_TYPE.RAW", "EDIT", nullptr));
    ASSERT_TRUE(data->SetValue("GAUGE.RAW", CVariant(""), nullptr));
    ASSERT_TRUE(data->HasValue("GAUGE"));
    EXPECT_FALSE(wizard->IsComplete(data.get(), true));
    EXPECT_TRUE(wizard->IsComplete(data.get(), false) == false) << "PART reports no value";
}

TEST_F(CfgTreeTest, SelectedValueSearches) {
    auto door = Object("CFG_DOOR");
    auto data = Data("CFG_DOOR");
    auto [child, childData] = AddChild(door.get(), data.get(), "FRAME", "CFG_FRAME");
    childData->SetValue("DEPTH", CVariant("D1"), nullptr);

    EXPECT_TRUE(data->IsValueSelected("HANDLE", "STEEL", 0, false)) << "the RAW value";
    EXPECT_FALSE(data->IsValueSelected("HANDLE", "BRASS", 0, false));
    CQVRange* handles = data->GetAttributeRange("HANDLE");
    ASSERT_NE(handles, nullptr);
    // RAW still holds STEEL. The checked flag on the range element is enough to make BRASS count
    // as selected as well.
    handles->At(handles->FindValue("BRASS")).SetFlags(CVariant::FLAG_CHECKED, true);
    EXPECT_TRUE(data->IsValueSelected("HANDLE", "BRASS", 0, false)) << "a checked element";
    // WIDTH's range is an interval: with a value the caller's answer holds.
    ASSERT_TRUE(data->SetValueAsString("WIDTH.RAW", "900", nullptr));
    // An interval has no element to compare with, so the last argument comes back unchanged, even
    // though 1000 differs from the current 900.
    EXPECT_TRUE(data->IsValueSelected("WIDTH", "1000", 0, true));
    EXPECT_FALSE(data->IsValueSelected("WIDTH", "1000", 0, false));

    EXPECT_TRUE(data->IsValueSelectedIn("CFG_DOOR", "HANDLE", "STEEL", 0));
    // The first argument names the data object that must hold the value. The frame is one level
    // down, so depth 0 misses it and -1 finds it.
    EXPECT_FALSE(data->IsValueSelectedIn("CFG_FRAME", "DEPTH", "D1", 0));
    EXPECT_TRUE(data->IsValueSelectedIn("CFG_FRAME", "DEPTH", "D1", -1));
    EXPECT_TRUE(data->IsValueSelected("DEPTH", "D1", 1, false)) << "in a child";

    CDBRecSet rows;
    // After the leading number the columns are object, attribute and value. The first row matches
    // nothing, and the second matches only in the child, so the result turns from true to false
    // when the depth drops to 0.
    ASSERT_EQ(server.Select(server.GetDefaultDatabase(),
                            "SELECT 1, 'CFG_DOOR', 'HANDLE', 'NONE' UNION ALL "
                            "SELECT 2, 'CFG_FRAME', 'DEPTH', 'D1'",
                            rows.Inner(), 0),
              2);
    EXPECT_TRUE(data->IsAnyRowSelected(rows, -1));
    EXPECT_FALSE(data->IsAnyRowSelected(rows, 0));

    // Anywhere: an unknown text is recorded with 0, a selection raises the count.
    EXPECT_FALSE(data->IsValueSelectedAnywhere("GOLD", -1));
    // A count of 0 means the text was searched for and not found, while -1 means nothing is
    // recorded for it. A hit is counted on the data object that holds the value, not on the one
    // where the search began.
    EXPECT_EQ(data->GetCount("GOLD"), 0);
    ASSERT_TRUE(data->SelectValue("COLOR", "GOLD"));
    EXPECT_TRUE(data->IsValueSelectedAnywhere("GOLD", -1));
    EXPECT_TRUE(data->IsValueSelectedAnywhere("D1", -1));
    EXPECT_EQ(data->GetCount("D1"), -1) << "found in the child: nothing recorded here";
    EXPECT_EQ(childData->GetCount("D1"), 1);
    EXPECT_FALSE(data->IsValueSelectedAnywhere("D1", 0));
    EXPECT_FALSE(data->IsValueSelectedAnywhere("CFG_DOOR", -1)) << "the ID is no value";
}

TEST_F(CfgTreeTest, ResetFromDefinitionKeepsPlace) {
    auto door = Object("CFG_DOOR");
    CQVContainer root("ROOT_OBJECT");
    CQVContainer owner("OWNER");
    door->SetOwner(&owner);
    // The proxy refers to root without owning it, as root lives on the stack. The check after the
    // reset compares addresses, so the proxy must still lead to this same object.
    door->SetAttribute("ROOT", new CObjProxy(&root));
    door->AddChild("OWNERATTR", CVariant("DOORS"));
    door->RemoveAttribute("HANDLE");
    // The door is put into its own index only to make the index non-empty, so that the reset can
    // be seen to clear it.
    door->AddChildNode(door.get());
    ASSERT_TRUE(door->ResetFromDefinition());
    EXPECT_NE(door->FindChild("HANDLE"), nullptr);
    EXPECT_EQ(door->GetOwner(-1), &owner);
    EXPECT_EQ(Text(door.get(), "STATUS"), "CFG-STATUS-PROCESS-INIT");
    EXPECT_FALSE(door->IsInitialised());
    EXPECT_EQ(Text(door.get(), "OWNERATTR"), "DOORS");
    EXPECT_EQ(dynamic_cast<CObjProxy*>(door->FindChild("ROOT")->GetObject())->GetTarget(false),
              &root);
    EXPECT_TRUE(door->ChildIndex().empty());

    // Without a definition of that name the reset fails before it changes anything, so not even
    // STATUS is written.
    CCFGObject unknown;
    unknown.SetID("CFG_NOSUCH");
    EXPECT_FALSE(unknown.ResetFromDefinition());
    EXPECT_EQ(unknown.FindChild("STATUS"), nullptr);
}

TEST_F(CfgTreeTest, WalksStopAtTheDepthLimit) {
    auto door = Object("CFG_DOOR");
    auto data = Data("CFG_DOOR");
    auto [frame, frameData] = AddChild(door.get(), data.get(), "FRAME", "CFG_FRAME");
    // This makes SUB a child-node attribute of the frame and gives a tree of three levels: door,
    // frame and sub.
    ASSERT_TRUE(frame->SetValue("SUB.OBJTYPE", CVariant(1L), nullptr));
    auto [sub, subData] = AddChild(frame, frameData, "SUB", "CFG_FRAME");
    frameData->SetValue("DEPTH", CVariant("D1"), nullptr);
    subData->SetValue("DEPTH", CVariant("D2"), nullptr);
    // Only the innermost object is made visible, so a hit for CFG_FRAME has to come from two
    // levels down. That is the level the limit of 1 cuts off below.
    sub->AddChild("VISIBLE", CVariant(true));
    EXPECT_TRUE(data->IsValueSelectedIn("CFG_FRAME", "DEPTH", "D2", -1));
    EXPECT_TRUE(door->FindVisibleObject("CFG_FRAME", -1));

    SetCfgMaxTreeDepth(1);
    EnableLog();
    EXPECT_TRUE(data->IsValueSelectedIn("CFG_FRAME", "DEPTH", "D1", -1)) << "one level down";
    EXPECT_FALSE(data->IsValueSelectedIn("CFG_FRAME", "DEPTH", "D2", -1));
    // The same search is repeated on purpose: it meets the limit a second time, and the log check
    // below expects the message only once.
    EXPECT_FALSE(data->IsValueSelectedIn("CFG_FRAME", "DEPTH", "D2", -1));
    EXPECT_FALSE(door->FindVisibleObject("CFG_FRAME", -1));
    const std::string log = LogText();
    const std::string line = "the search for a selected value stopped below 1 levels";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "once";
    // Zero restores the default. The limit is not part of the fixture, so it has to be put back
    // here before other tests walk deeper trees.
    SetCfgMaxTreeDepth(0);
    EXPECT_EQ(GetCfgMaxTreeDepth(), CfgDefaultMaxTreeDepth);
}

} // namespace
