// The row that needs input next, over the gate configuration of the fixture: TONE (one value,
// selected automatically) and LEAF (two CFG_FRAME leaves, CARD_MIN 2).
#include "configurator/ui/next_active_row.h"

#include "tests/configurator/ui/configuration_fixture.h"

namespace {

class NextActiveRowTest : public ConfigurationFixture {
protected:
    void SetUp() override {
        ConfigurationFixture::SetUp();
        gate = Configure("CFG_GATE");
        ASSERT_NE(gate, nullptr);
        object = gate->RootObject();
        data = gate->RootData();
        ASSERT_TRUE(object->GetChildObjectAt("LEAF", 1) && data->GetChildDataAt("LEAF", 1));
    }
    void TearDown() override {
        cfgui::SetNextRowStrategy(cfgui::DefaultNextRowStrategy);
        ConfigurationFixture::TearDown();
    }
    void Set(const char* path, const CVariant& value) {
        ASSERT_TRUE(object->SetValue(path, value, nullptr)) << path;
    }
    void Leaf(int i, int status) { object->GetChildObjectAt("LEAF", i)->SetCompleteStatus(status); }
    CNorqString Next() { return FindNextActiveRow(object, data); }

    CQVConfiguration* gate = nullptr;
    CCFGObject* object = nullptr;
    CCFGData* data = nullptr;
};

TEST_F(NextActiveRowTest, AnsweredRowsGiveTheLastVisibleRow) {
    EXPECT_EQ(Next(), "LEAF");
    EXPECT_EQ(FindNextActiveRow(nullptr, data), "");
    EXPECT_EQ(FindNextActiveRow(object, nullptr), "");
    CCFGObject bare;
    EXPECT_EQ(FindNextActiveRow(&bare, data), "") << "empty SEQUENCE";
}

TEST_F(NextActiveRowTest, IncompleteLeafBelowCardMinIsNamedWithItsIndex) {
    Leaf(0, 2);
    Leaf(1, 1);
    EXPECT_EQ(Next(), "LEAF_1");
    Set("LEAF.REQUIRED", CVariant(true));
    EXPECT_EQ(Next(), "LEAF_1") << "required or not";
    Leaf(0, 1);
    EXPECT_EQ(Next(), "LEAF_0");
    // An optional unanswered row before it does not stop the walk.
    ASSERT_TRUE(data->DeselectAttribute("TONE"));
    EXPECT_EQ(Next(), "LEAF_0");
    // A required one does.
    Set("TONE.REQUIRED", CVariant(true));
    EXPECT_EQ(Next(), "TONE");
}

TEST_F(NextActiveRowTest, OptionalUnansweredRowWhenNothingRequiredIsOpen) {
    ASSERT_TRUE(data->DeselectAttribute("TONE"));
    EXPECT_EQ(Next(), "TONE");
    // Hidden, condition-disabled and information rows are passed over.
    Set("TONE.VISIBLE", CVariant(false));
    EXPECT_EQ(Next(), "LEAF");
    Set("TONE.VISIBLE", CVariant(true));
    object->SetGuiDisabled("TONE", true);
    EXPECT_EQ(Next(), "LEAF");
    object->SetGuiDisabled("TONE", false);
    Set("TONE.CONTROL_TYPE", CVariant(CNorqString("INFO_TEXT")));
    EXPECT_EQ(Next(), "LEAF");
    // No visible row at all: the start row.
    Set("LEAF.VISIBLE", CVariant(false));
    EXPECT_EQ(Next(), "TONE");
}

TEST_F(NextActiveRowTest, TheWalkStartsAtTheCurrentTableRow) {
    ASSERT_TRUE(data->DeselectAttribute("TONE"));
    const struct {
        const char* tabRow;
        int strategy;
        const char* next;
    } cases[] = {
        {"", 2, "TONE"},
        {"LEAF", 2, "LEAF"},    // TONE lies before the start
        {"LEAF_7", 2, "LEAF"},  // the row without its instance number
        {"LEAF_x", 2, ""},      // searched as a whole: not found
        {"NOPE", 2, ""},
        {"NOPE", 1, "TONE"},    // strategy 1 always starts at the first row
        {"LEAF", 3, "TONE"},
    };
    for (const auto& c : cases) {
        cfgui::SetNextRowStrategy(c.strategy);
        Set("CFGTABROW", CVariant(CNorqString(c.tabRow)));
        EXPECT_EQ(Next(), c.next) << c.tabRow << " strategy " << c.strategy;
    }
    cfgui::SetNextRowStrategy(0);
    EXPECT_EQ(cfgui::GetNextRowStrategy(), 2) << "0 keeps the default";
}

TEST_F(NextActiveRowTest, InstanceCheckEndsAtTheShorterRangeAndNeedsCardMin) {
    Leaf(1, 1);
    // The data side holds one leaf only: the second object has no data to be checked with.
    CQVRange* leafData = data->GetAttributeRange("LEAF");
    ASSERT_TRUE(leafData->EraseAt(1));
    EXPECT_EQ(Next(), "LEAF");
    leafData->InsertAt(1, CVariant(static_cast<IQVObject*>(new CCFGData("CFG_FRAME"))));
    EXPECT_EQ(Next(), "LEAF_1");
    // Without CARD_MIN a child-node row is never named with an instance.
    Set("LEAF.CARD_MIN", CVariant(CNorqString()));
    EXPECT_EQ(Next(), "LEAF");
}

} // namespace
