// The builder base over the gate configuration of the fixture: TONE (an attribute row) and
// LEAF (two CFG_FRAME leaves, CARD_MIN 2 and CARD_MAX 2).
#include "configurator/ui/cfg_gui_builder.h"

#include "tests/configurator/ui/configuration_fixture.h"

#include <vector>

namespace {

// Records the rows it is asked for; builds every row but TONE.
class RowRecorder : public CCFGGuiBuilder {
public:
    // The row is recorded and its text appended before the result is decided, so a refused row
    // still shows in both rows and out and is missing only from the builder's count.
    bool BuildRow(const CNorqString& row, CCFGObject*, CCFGData*, CNorqString& out) override {
        rows.push_back(row);
        out += "<" + row + ">";
        return row != "TONE";
    }
    std::vector<CNorqString> rows;
};

class CfgGuiBuilderTest : public ConfigurationFixture {
protected:
    // A failed assertion here keeps the test body from running, and it returns before gate is
    // dereferenced for the two root pointers.
    void SetUp() override {
        ConfigurationFixture::SetUp();
        gate = Configure("CFG_GATE");
        ASSERT_NE(gate, nullptr);
        object = gate->RootObject();
        data = gate->RootData();
    }
    // ASSERT_TRUE leaves only this helper, so a failed set is reported but the calling test goes
    // on with the old value.
    void Set(const char* path, const CVariant& value) {
        ASSERT_TRUE(object->SetValue(path, value, nullptr)) << path;
    }

    // All three are borrowed: object and data come from gate, and the fixture deletes none of
    // them.
    CQVConfiguration* gate = nullptr;
    CCFGObject* object = nullptr;
    CCFGData* data = nullptr;
};

TEST_F(CfgGuiBuilderTest, RowWalkFollowsTheSequenceAndCountsBuiltRows) {
    RowRecorder builder;
    CNorqString out;
    // Both rows are asked for, but BuildRow returns false for TONE, so the count is 1 and not 2.
    EXPECT_EQ(builder.BuildConfiguration(gate, out), 1);
    EXPECT_EQ(out, "<TONE><LEAF>");
    EXPECT_EQ(builder.rows, (std::vector<CNorqString>{"TONE", "LEAF"}));
    // Cleared so that the empty check below proves that the three calls with a null argument
    // append nothing.
    out.clear();
    EXPECT_EQ(builder.BuildConfiguration(nullptr, out), -1);
    EXPECT_EQ(builder.BuildObjectRows(object, nullptr, out), -1);
    EXPECT_EQ(builder.BuildObjectRows(nullptr, data, out), -1);
    EXPECT_EQ(out, "");
    // An object without a sequence is valid input and gives 0, unlike the -1 for a null argument.
    CCFGObject bare;
    EXPECT_EQ(builder.BuildObjectRows(&bare, data, out), 0) << "no SEQUENCE, no rows";
    // The base builds no row.
    CCFGGuiBuilder base;
    EXPECT_EQ(base.BuildConfiguration(gate, out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(CfgGuiBuilderTest, CardinalityChecksFollowCardMinAndCardMax) {
    CCFGGuiBuilder b;
    // Two leaves, CARD_MIN 2, CARD_MAX 2.
    EXPECT_FALSE(b.CanAddChild("LEAF", object, data, 0));
    // A copy adds an instance, so it meets the same upper limit as an insert: 2 leaves with
    // CARD_MAX 2 leave no room.
    EXPECT_FALSE(b.CanCopyChild("LEAF", object, data, 0));
    EXPECT_FALSE(b.CanDeleteChild("LEAF", object, data, 0));
    // Indexes count from 0, so with two leaves 1 is the last valid one and 2 is already outside.
    EXPECT_TRUE(b.IsIndexInRange("LEAF", object, data, 1));
    EXPECT_FALSE(b.IsIndexInRange("LEAF", object, data, 2));
    // With two leaves, a maximum of 3 leaves room for one more and a minimum of 1 lets one go.
    Set("LEAF.CARD_MAX", CVariant(3L));
    Set("LEAF.CARD_MIN", CVariant(1L));
    EXPECT_TRUE(b.CanAddChild("LEAF", object, data, 0));
    EXPECT_TRUE(b.CanCopyChild("LEAF", object, data, 0));
    EXPECT_TRUE(b.CanDeleteChild("LEAF", object, data, 0));
    // Missing bounds: no upper limit, a lower limit of 0.
    Set("LEAF.CARD_MAX", CVariant(CNorqString()));
    Set("LEAF.CARD_MIN", CVariant(CNorqString()));
    EXPECT_TRUE(b.CanAddChild("LEAF", object, data, 0));
    EXPECT_TRUE(b.CanDeleteChild("LEAF", object, data, 0));
    CQVRange* leaves = data->GetAttributeRange("LEAF");
    // Erased from the back, so that index 0 still names the remaining leaf.
    ASSERT_TRUE(leaves->EraseAt(1));
    ASSERT_TRUE(leaves->EraseAt(0));
    // The bounds are still empty here, so copy and delete are refused for want of a leaf and not
    // because of a limit; adding stays possible.
    EXPECT_FALSE(b.CanCopyChild("LEAF", object, data, 0)) << "nothing to copy";
    EXPECT_FALSE(b.CanDeleteChild("LEAF", object, data, 0));
    EXPECT_TRUE(b.CanAddChild("LEAF", object, data, 0));
    // A row without a range counts -1 instances.
    EXPECT_FALSE(b.IsIndexInRange("NOPE", object, data, 0));
    EXPECT_FALSE(b.CanCopyChild("NOPE", object, data, 0));
}

TEST_F(CfgGuiBuilderTest, ControlIdsAndSessionBinding) {
    // The key starts with the session name that Init receives below, which ties this language to
    // the builder.
    ASSERT_TRUE(GetGlobalStore().SetString("SN41.QVCURRENTGUILANGUAGE", "fr"));
    CCFGGuiBuilder b;
    CDialogVariableMap page;
    EXPECT_TRUE(b.Init("SN41", "MASK", &page));
    EXPECT_EQ(b.SessionPath(), "SN41");
    EXPECT_EQ(b.GuiLanguage(), "fr");
    EXPECT_EQ(b.Context(), &page);
    b.SetConfigurationIdent("CFG_GATE");
    const struct {
        const char *first, *second, *suffix, *prefix, *id;
    } cases[] = {
        {"TONE", "OAK", "", "", "CFG_GATE_TONE_OAK"},
        {"TONE", "OAK", "EDIT", "", "CFG_GATE_TONE_OAK_EDIT"},
        {"LEAF", "1", "", "ACT", "ACT_CFG_GATE_LEAF_1"},
        {"a\"b", "<", "]]>", "x y", "x y_CFG_GATE_a\"b_<_]]>"},  // as they are
    };
    for (const auto& c : cases) {
        // The old text must be gone afterwards: MakeControlId replaces its output, whereas
        // BuildRow above appends. Parts are joined as prefix, configuration, first, second,
        // suffix, and an empty prefix or suffix also drops its underscore.
        CNorqString out = "old";
        EXPECT_EQ(b.MakeControlId(out, c.first, c.second, c.suffix, c.prefix), c.id);
    }
    EXPECT_EQ(b.GetConfiguration("CFG_GATE"), gate);
    EXPECT_EQ(b.GetConfiguration("NO_SUCH_PRODUCT"), nullptr);
    EXPECT_EQ(b.GetDefaultInfo(), "");
    EXPECT_EQ(CCFGGuiBuilder::DisplayValueKey(), "VALUE");
    // The switch is static and outlives this builder, so it is turned off again below to keep
    // other tests in the process unaffected.
    CCFGGuiBuilder::SetDebugDisplay(true);
    EXPECT_EQ(CCFGGuiBuilder::DisplayValueKey(), "RAW");
    EXPECT_FALSE(CCFGGuiBuilder::TranslateCaptions());
    CCFGGuiBuilder::SetDebugDisplay(false);
    // Without an alias table the completion image is never shown.
    CCFGGuiBuilder::ResetCompletionImage();
    CCFGGuiBuilder::DecideCompletionImage();
    EXPECT_FALSE(CCFGGuiBuilder::CompletionImageAvailable());
    EXPECT_EQ(CCFGGuiBuilder::ImagePath("marker.gif"), "/QVImage/marker.gif");
    // Also static state, hence the reset to false after the check.
    CCFGGuiBuilder::SetNoLeadingDelimiter(true);
    EXPECT_EQ(CCFGGuiBuilder::ImagePath("marker.gif"), "QVImage/marker.gif");
    CCFGGuiBuilder::SetNoLeadingDelimiter(false);
}

} // namespace
