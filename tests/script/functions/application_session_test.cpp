// The application built-ins against an application object that the
// command-line runs cannot show: separators translated by the current
// language, message boxes and file dialogs in CD mode with the catalogue's
// name as caption, exitapp and the cancellation flag; and the date entries
// inside a session. Scripts run through the engine's evaluation of texts.
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"

#include <gtest/gtest.h>
#include <map>

using QVB::CVVal;

namespace {

// Translates the two separator keys; counts exit requests.
class TranslatingApp : public CAppServices {
public:
    bool Translate(CNorqString& out, const CNorqString& text, int) override {
        static const std::map<std::string, std::string> table = {{"DEZIMALTRENNER", ","},
                                                                 {"TAUSENDERTRENNER", "."}};
        const auto it = table.find(text);
        out = it == table.end() ? text : CNorqString(it->second);
        return true;
    }
    void RequestExit() override { ++exitRequests; }
    CNorqString GetCatalogName() override { return "Shop"; }
    int exitRequests = 0;
};

class ApplicationSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVB::LinkScriptFunctions();
        SetApp(&app_);
        engine_ = std::make_unique<CCorvelEngine>();
    }
    void TearDown() override {
        executer_.reset();
        engine_.reset();
        SetApp(nullptr);
        GetGlobalStore().Delete("SN3");
        GetGlobalStore().Delete("CATALOG.INTERNETSERVERINCDMODE");
    }
    // The executer reads the CD-mode setting when it is made.
    void MakeExecuter(const char* sessionPath) {
        executer_ = std::make_unique<CCorvelExecuter>(nullptr, sessionPath, nullptr, "");
    }
    CVVal Eval(const std::string& text) {
        if (!executer_)
            MakeExecuter("SN3");
        CVVal result;
        engine_->EvalText(executer_.get(), result, text.data(), text.size(),
                          CCorvelEngine::kEvalPlain);
        return result;
    }
    std::string Text(const std::string& text) { return Eval(text).GetString(); }

    TranslatingApp app_;
    ScratchDir dir_;
    std::unique_ptr<CCorvelEngine> engine_;
    std::unique_ptr<CCorvelExecuter> executer_;
};

TEST_F(ApplicationSessionTest, PricesUseTheSeparatorsOfTheCurrentLanguage) {
    const struct {
        const char* script;
        const char* want;
    } cases[] = {
        {"formatprice(1234.5)", "1.234,50"},  {"formatprice(1234567)", "1.234.567,00"},
        {"formatprice(999)", "999,00"},       {"formatprice(-0.004)", "-0,00"},
        {"formatprice('12.345')", "12,35"},   {"formatprice(-1000)", "-1.000,00"},
        {"formatprice(100000)", "100.000,00"}, {"formatprice(0)", "0,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.script), c.want) << c.script;
}

TEST_F(ApplicationSessionTest, DialogsShowOnlyInCdModeWithTheCatalogueNameAsCaption) {
    ScratchLog log(dir_);
    MakeExecuter("SN3");
    EXPECT_EQ(Eval("messagebox('outside', 4)").ToInt(), 0);
    GetGlobalStore().SetString("CATALOG.INTERNETSERVERINCDMODE", "true");
    // Still the executer made before the setting.
    EXPECT_EQ(Eval("messagebox('still outside', 4)").ToInt(), 0);
    MakeExecuter("SN3");
    // Without a display the desktop answers the default button: Yes of
    // Yes/No, the second button (No) with MB_DEFBUTTON2.
    EXPECT_EQ(Eval("messagebox('Delete?', 4)").ToInt(), 6);
    EXPECT_EQ(Eval("messagebox('Delete?', 4 + 256)").ToInt(), 7);
    EXPECT_EQ(Text("filedialog(true, 'txt', 'a.txt', 'Text|*.txt', '')"), "") << "cancelled";
    const std::string text = log.Text();
    EXPECT_NE(text.find("[MessageBox: Shop: Delete?]"), std::string::npos) << text;
    EXPECT_EQ(text.find("outside"), std::string::npos) << text;
}

TEST_F(ApplicationSessionTest, ExitappRequestsTheExitAndLogsIt) {
    ScratchLog log(dir_);
    Eval("exitapp()");
    EXPECT_EQ(app_.exitRequests, 1);
    EXPECT_NE(log.Text().find("ExitApp() called."), std::string::npos);
}

TEST_F(ApplicationSessionTest, TheCancellationFlagEndsWithTheOnlyRunningScript) {
    EXPECT_EQ(Eval("iscancelationrequested()").ToInt(), 0);
    CCorvelEngine::RequestCancellation();
    EXPECT_EQ(Eval("iscancelationrequested()").ToInt(), 1);
    EXPECT_EQ(Eval("iscancelationrequested()").ToInt(), 1) << "reading leaves it set";
    // The end of a script run that was the only one running resets it (the
    // test's executer would count as a second one).
    executer_.reset();
    CVVal result;
    ScratchDir scripts;
    scripts.Write("probe.cv", "var x = 1;");
    engine_->ExecScript(result, nullptr, CNorqString(), CNorqString(scripts / "probe.cv"));
    EXPECT_FALSE(CCorvelEngine::IsCancellationRequested());
}

TEST_F(ApplicationSessionTest, DateEntriesGoBelowTheSessionPath) {
    Eval("getdate('NOW', '')");
    CNorqString time;
    ASSERT_TRUE(GetGlobalStore().GetString("SN3.NOW.TIME", time));
    EXPECT_EQ(time.size(), 15u);
    int year = 0;
    EXPECT_TRUE(GetGlobalStore().GetInt("SN3.NOW.YEAR", year));
    EXPECT_EQ(std::to_string(year), time.substr(0, 4));
    Eval("getdate('', '')");
    EXPECT_TRUE(GetGlobalStore().GetString("SN3.TIME", time));
    EXPECT_TRUE(GetGlobalStore().Exists("SN3.SECOND"));
    EXPECT_EQ(Text("getdatestring('', 'D.', '%d.%m.%Y')").size(), 10u);
    EXPECT_TRUE(GetGlobalStore().Exists("SN3.D.TIME")) << "the trailing dot is dropped";
}

TEST_F(ApplicationSessionTest, TheSeparatorKeepsItsFirstAnswer) {
    GetGlobalStore().SetString("CATALOG.OPERATINGSYSTEMINFO.DIRECTORYSEPARATOR", "\\");
    EXPECT_EQ(Text("dirsep()"), "\\");
    GetGlobalStore().SetString("CATALOG.OPERATINGSYSTEMINFO.DIRECTORYSEPARATOR", "/");
    EXPECT_EQ(Text("dirsep()"), "\\");
    GetGlobalStore().Delete("CATALOG.OPERATINGSYSTEMINFO");
}

} // namespace
