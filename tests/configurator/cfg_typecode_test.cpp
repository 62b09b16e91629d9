// Type codes over the product catalogue fixture: both placeholder forms, values with type-code
// templates of their own, check boxes and multi-select values, child objects' codes between
// their separators, formats restricted by a filter, and numeric templates translated first.

#include "foundation/app_services.h"
#include "foundation/debug_trace.h"

#include "tests/configurator/cfg_pair_fixture.h"

#include <gtest/gtest.h>

namespace {

class CfgTypeCodeTest : public CfgPairTest {
protected:
    // The door's template for one case.
    void Template(const char* text) { door->SetValueAsString("TYPECODE.RAW", text, nullptr); }
    CNorqString Code() { return door->BuildTypeCode(data.get(), "", ""); }
    void SetWidth(double width) {
        ASSERT_TRUE(data->SetValue("WIDTH.RAW", CVariant(width), nullptr));
    }
};

TEST_F(CfgTypeCodeTest, ReferenceAndFragmentForms) {
    SetWidth(900);
    // The catalogue's own template, reference form; UpdateTypeCode stores it.
    EXPECT_EQ(door->UpdateTypeCode(data.get()), "D-900");
    EXPECT_EQ(Text(door.get(), "XTYPECODE"), "D-900");
    // Fragments drop whole when their attribute yields nothing (LENGTH has no value).
    SetWidth(500);
    // A value that holds a placeholder of its own is inserted as it is, not expanded.
    data->SetValue("NOTE", CVariant("($WIDTH$)"), nullptr);
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"ABC{{-($WIDTH$)}}{{/($LENGTH$)}}", "ABC-500"},
        {"ABC{{-($WIDTH$)mm}}", "ABC-500mm"},
        {"A<BR>B<br>C", "A\nB\nC"},
        {"{{x($NOPE$)}}Z", "Z"},
        {"{{no reference}}Z", "Z"},
        {"($NOPE$)-($WIDTH$)", "-500"},
        {"($COLOR$)/($HANDLE$)", "R/S"},
        {"N:($NOTE$)", "N:($WIDTH$)"},
        {"{{N:($NOTE$)}}", "N:($WIDTH$)"},
    };
    for (const Case& c : cases) {
        Template(c.text);
        EXPECT_EQ(Code(), c.code) << c.text;
    }
    // Excluded and disabled attributes contribute nothing, also when assigned.
    Template("D-($WIDTH$)");
    door->SetTypeCodeExcluded("WIDTH", true);
    EXPECT_EQ(Code(), "D-");
    door->SetTypeCodeExcluded("WIDTH", false);
    door->SetAttributeDisabled("WIDTH", true);
    EXPECT_EQ(Code(), "D-");
    door->SetAttributeDisabled("WIDTH", false);
    EXPECT_EQ(Code(), "D-500");
    // No type code before the data's extra information is loaded.
    data->SetValue("BISINIT", CVariant(false), nullptr);
    EXPECT_EQ(Code(), "");
}

TEST_F(CfgTypeCodeTest, ValuesWithTemplatesCheckBoxesAndMultiSelect) {
    // GOLD's type code is a template of its own, filled from the same node.
    ASSERT_TRUE(data->SelectValue("COLOR", "GOLD"));
    Template("($COLOR$)");
    EXPECT_EQ(Code(), "G-S");
    // A single check box counts only when checked.
    door->SetValue("HANDLE.CONTROL_TYPE", CVariant("CHECK"), nullptr);
    Template("($HANDLE$)");
    EXPECT_EQ(Code(), "");
    ASSERT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    EXPECT_EQ(Code(), "B");
    // A multi-select attribute gives each checked value that is not hidden, in range order.
    auto* color = dynamic_cast<CQVAttribute*>(data->FindChild("COLOR")->GetObject());
    ASSERT_NE(color, nullptr);
    color->SetFlags(QVATTR_MULTIVALUED, true);
    CQVRange* range = color->GetRange();
    for (int i = 0; i < range->GetSize(); ++i)
        range->At(i).SetFlags(CVariant::FLAG_CHECKED, true);
    range->At(1).SetFlags(CVariant::FLAG_HIDDEN, true);
    Template("<($COLOR$)>");
    EXPECT_EQ(Code(), "<WG-B>");
}

TEST_F(CfgTypeCodeTest, ChildCodesBetweenSeparators) {
    CCFGObject* first = AddFrame("CFG_FRAME", "A");
    AddFrame("CFG_FRAME", "");
    AddFrame("CFG_FRAME", "C");
    first->SetValue("SEPARATOR_PARENT", CVariant("("), nullptr);
    first->SetValue("SEPARATOR_SISTER", CVariant(","), nullptr);
    // The empty child adds nothing, the trailing sister separator goes.
    Template("{{($FRAME$)}}");
    EXPECT_EQ(Code(), "(A,C");
    EXPECT_EQ(Text(first, "XTYPECODE"), "A") << "each child's code is stored with it";
    Template("D($FRAME$)");
    EXPECT_EQ(Code(), "D(A,C");
    // Each child's code stands in its own copy of the placeholder: a code that holds the
    // attribute's name is not replaced again by the next child's.
    first->SetValueAsString("TYPECODE.RAW", "FRAME-1", nullptr);
    EXPECT_EQ(Code(), "D(FRAME-1,C");
    Template("{{[($FRAME$)]}}");
    EXPECT_EQ(Code(), "([FRAME-1],[C]");
}

TEST_F(CfgTypeCodeTest, ChildCodesStopAtTheDepthLimit) {
    AddFrame("CFG_FRAME", "A");
    Template("D{{($FRAME$)}}");
    EXPECT_EQ(Code(), "DA");
    SetCfgMaxTreeDepth(1);
    EnableLog();
    EXPECT_EQ(Code(), "D") << "the child lies below the limit";
    EXPECT_EQ(Code(), "D");
    SetCfgMaxTreeDepth(0);
    const std::string log = LogText();
    const std::string line = "the type code of child objects stopped below 1 levels";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "once";
    EXPECT_EQ(Code(), "DA");
}

TEST_F(CfgTypeCodeTest, EmptyTemplateIsReportedInDebugMode) {
    CTraceChannels* channels = GetTraceChannels();
    ASSERT_NE(channels, nullptr);
    const CNorqString oldFile = channels->GetFileName();
    channels->SetFileName(Path("trace.txt"));
    channels->Set("CFG", QV_TRACE_FILE);
    Template("");
    EXPECT_EQ(Code(), "");
    GetApp()->SetDebugFlag(true);
    EXPECT_EQ(Code(), "");
    GetApp()->SetDebugFlag(false);
    channels->Set("CFG", 0);
    channels->CloseFile();
    channels->SetFileName(oldFile);
    const std::string trace = dbtest::ReadFile(Path("trace.txt"));
    const std::string line = "#Warning - CFG | 'CCFGObject::BuildTypeCode': TypeCode-Template for "
                             "CFG-Object (CFG_DOOR) is empty";
    ASSERT_NE(trace.find(line), std::string::npos) << trace;
    EXPECT_EQ(trace.find(line, trace.find(line) + 1), std::string::npos) << "only in debug mode";
}

TEST_F(CfgTypeCodeTest, FormatsFollowTheFilter) {
    data->SetValue("DIMS.L", CVariant(2.5), nullptr);
    data->SetValue("LEN", CVariant(2.5), nullptr);
    Template("($DIMS.L$)/($LEN$)");
    EXPECT_EQ(door->BuildTypeCode(data.get(), "%.3f", "DIM"), "2.500/2.5");
    EXPECT_EQ(door->BuildTypeCode(data.get(), "%.3f", ""), "2.500/2.500");
    EXPECT_EQ(door->BuildTypeCode(data.get(), "", "DIM"), "2.5/2.5");
    // An EDIT attribute is formatted whatever its value's type.
    SetWidth(900);
    Template("($WIDTH$)");
    EXPECT_EQ(door->BuildTypeCode(data.get(), "%.1f", ""), "900.0");
}

// The application's translations: one numeric key.
class TranslatingApp : public CAppServices {
public:
    bool Translate(CNorqString& out, const CNorqString& text, int) override {
        out = text == "12" ? CNorqString("T-($WIDTH$)") : text;
        return true;
    }
};

TEST_F(CfgTypeCodeTest, NumericTemplatesAreTranslatedFirst) {
    SetWidth(700);
    TranslatingApp app;
    app.SetDBServer(GetApp()->GetDBServer());
    SetApp(&app);
    Template("12");
    const CNorqString numeric = Code();
    Template("0");
    const CNorqString zero = Code();
    SetApp(nullptr);
    EXPECT_EQ(numeric, "T-700");
    EXPECT_EQ(zero, "0");
}

} // namespace
