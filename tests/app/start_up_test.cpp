// The start-up of the application installs the services of the database
// layer: the object factory of storage XML, the data store's technical
// values, the script engine as the named evaluators' script evaluation and
// the catalogue's unit file.
#include "app/app.h"
#include "database/evaluator.h"
#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "script/engine.h"
#include "server/catalog_system.h"
#include "server/internet_session.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/alias_server.h"
#include "tests/database/dtx_fixture.h"
#include "tests/support/scratch_log.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Starts the application object inside the test process on a scratch catalogue and checks what the
// start leaves in the global services, the log and the exit code. SetUp registers app_ as the
// global application and writes a minimal init script; a test adds to or replaces that script and
// its files before it calls InitInstance, which reads them. TearDown shuts the application down
// while it is still registered. Because units, evaluators and the application pointer are global,
// state can pass from one test to the next unless it is cleared.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that the next test begins in the same working folder, whatever the start does to
        // it.
        savedCwd_ = std::filesystem::current_path();
        SetApp(&app_);
        // An init script with a database and no server (port 0).
        catalog_.Write("scripts/INIT_CATALOG.b",
                       "#mode(ecma)\n"
                       "setstring(\"NAME\", \"CATALOG.DATABASE[0]\", \"MAIN\");\n"
                       "setstring(\"CONNECT\", \"CATALOG.DATABASE[0]\", "
                       "\"SQLITE;$PROGDIR$/main.sqlite\");\n"
                       "setstring(\"ID\", \"CATALOG.DEFAULTDATABASE\", \"MAIN\");\n");
    }
    // Shutdown runs here, before the members are destroyed, because catalog_ is declared after
    // app_ and its folder therefore goes first. It also has to bear a second call, since one test
    // shuts the application down itself.
    void TearDown() override {
        app_.Shutdown();
        SetApp(nullptr);
        std::filesystem::current_path(savedCwd_);
    }
    CQuorviaUIApp app_;
    ScratchDir catalog_;
    std::filesystem::path savedCwd_;
};

TEST_F(StartUp, InstallsTheDatabaseServicesAndReadsTheUnitFile) {
    // The file has to exist before InitInstance. Its two LEN rows give the two list entries, and
    // the US column marks "in" as the standard unit for US.
    dtxtest::WriteTextDB(catalog_.path(), "qvunits", R"(header 0
table UNITSINPROFILE
columns PROFILEIDENT;UNITIDENT;US;SI;DEFAULT_US;DEFAULT_SI;FORMAT;CONVERTFACTOR;CONVERTCONSTANT
row LEN;mm;0;1;0;1;%.1f;0,001;0
row LEN;in;1;0;1;0;%.2f;0.0254;0
)");
    ASSERT_TRUE(app_.InitInstance({"Varnel", "--catalog=" + catalog_.path()}))
        << app_.GetExitCode();

    CQVSUnitServer& units = GetUnitServer();
    ASSERT_EQ(units.GetTextDBList().size(), 2u);
    EXPECT_EQ(units.GetTextDBUnitId(units.GetStandardUnit("LEN", "US")), "in");

    // The casts check the concrete classes: a different factory or value behind the same interface
    // would fail here.
    EXPECT_NE(dynamic_cast<CQVObjectFactory*>(GetQVObjectFactory()), nullptr);
    std::unique_ptr<IQVObject> container(CreateQVObject(QVOBJ_CONTAINER));
    EXPECT_NE(container, nullptr);
    std::unique_ptr<ITechValue> value = GetTechValueFactory().Create(2.5, "LEN", "in");
    EXPECT_NE(dynamic_cast<CQVTechvalue*>(value.get()), nullptr);

    // "EVALD" evaluates Corvel through the engine (the first ':'-part).
    ASSERT_EQ(GetScriptEvaluation(), app_.GetScriptEngine());
    IEvaluator* direct = GetEvalServer().Find("EVALD");
    ASSERT_NE(direct, nullptr);
    CNorqString out;
    // Only the part before the first colon is run: parseInt("40") + 2 gives 42 and "ignored" is
    // dropped.
    EXPECT_EQ(direct->Evaluate(out, "return parseInt(\"40\") + 2;:ignored", nullptr), "42");
    EXPECT_EQ(direct->Evaluate(out, "6 * 7;", nullptr), "") << "no return, no value";

    // The engine leaves with the application's end.
    app_.Shutdown();
    EXPECT_EQ(GetScriptEvaluation(), nullptr);
    // The evaluator is still registered after the shutdown, but without an engine behind it the
    // answer is empty.
    EXPECT_EQ(direct->Evaluate(out, "return 1;", nullptr), "");
}

TEST_F(StartUp, ACatalogueWithoutUnitFileStartsWithoutUnits) {
    // The unit server is global and may hold units from an earlier test. Cleared first, an empty
    // list shows that this start added none.
    GetUnitServer().Clear();
    ASSERT_TRUE(app_.InitInstance({"Varnel", "--catalog=" + catalog_.path()}));
    EXPECT_TRUE(GetUnitServer().GetTextDBList().empty());
    EXPECT_EQ(GetScriptEvaluation(), app_.GetScriptEngine());
}

TEST_F(StartUp, KeepsTheCatalogueNameAndRegistersCatalogueAliases) {
    // Write replaces the whole file, so the existing script is read back and the new line
    // appended.
    catalog_.Write("scripts/INIT_CATALOG.b", catalog_.Read("scripts/INIT_CATALOG.b") +
                                                 "setstring(\"NAME\", \"CATALOG\", \"Shop\");\n");
    ASSERT_TRUE(app_.InitInstance({"Varnel", "--catalog=" + catalog_.path()}));
    EXPECT_EQ(GetApp()->GetCatalogName(), "Shop");
    EXPECT_EQ(GetApp()->GetIniFilePath(), catalog_ / "Varnel.ini");

    ASSERT_NE(GetApp()->GetAliasServer(), nullptr);
    EXPECT_TRUE(GetApp()->RegisterCatalogAlias("/pics/", catalog_ / "images//", true));
    CNorqString folder;
    // The folder is handed back as it was registered, with both slashes.
    EXPECT_EQ(GetApp()->GetAliasServer()->GetAliasPath(folder, "/pics/"), catalog_ / "images//");
    // Differs from the registered folder in case and in the number of slashes, yet still has to be
    // replaced by the alias.
    CNorqString path = catalog_ / "IMAGES/a.png";
    ASSERT_TRUE(ApplyPathAlias(path)) << path;
    EXPECT_EQ(path, "/pics/a.png");
    EXPECT_FALSE(GetApp()->RegisterCatalogAlias("", catalog_ / "x", false));

    // The session of the request being handled.
    CQuorviaUIApp bare;
    EXPECT_EQ(bare.GetCurrentSessionPath(), "") << "no catalogue system";
    QVInternetSession* session = app_.GetCatalogSystem()->CreateSession();
    ASSERT_NE(session, nullptr);
    // The path is looked up through the current index, so creating a session is not enough; it
    // must also be made current.
    app_.GetCatalogSystem()->SetCurrentSessionIndex(session->GetIndex());
    EXPECT_EQ(GetApp()->GetCurrentSessionPath(), session->GetStoragePath());
    // rfind with position 0 can match only at the start, so this tests for the prefix SN.
    EXPECT_EQ(session->GetStoragePath().rfind("SN", 0), 0u) << session->GetStoragePath();
}

TEST_F(StartUp, AnIniFileThatCannotBeWrittenIsLoggedAtExit) {
    ScratchLog log(catalog_);
    catalog_.Write("scripts/INIT_CATALOG.b", catalog_.Read("scripts/INIT_CATALOG.b") +
                                                 "setstring(\"NAME\", \"CATALOG.INIFILE\", "
                                                 "\"taken.ini\");\n");
    // A folder in the place of the ini file makes writing fail whatever rights the test runs with.
    std::filesystem::create_directory(catalog_ / "taken.ini");
    ASSERT_TRUE(app_.InitInstance({"Varnel", "--catalog=" + catalog_.path()}));
    EXPECT_EQ(app_.GetLanguage(), "DE");
    // The failed write does not change the exit code; the log line is its only trace checked here.
    EXPECT_EQ(app_.ExitInstance(), 0);
    const std::string text = log.Text();
    EXPECT_NE(text.find("[APP: LanguageID cannot be written to " + catalog_ / "taken.ini]"),
              std::string::npos)
        << text;
}

TEST_F(StartUp, ADatabaseThatDoesNotOpenEndsTheStartUpWithAMaskedLine) {
    ScratchLog log(catalog_);
    // Replaces the script from SetUp. The folder in the connect string does not exist, so opening
    // the database has to fail.
    catalog_.Write("scripts/INIT_CATALOG.b",
                   "#mode(ecma)\n"
                   "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", true);\n"
                   "setstring(\"NAME\", \"CATALOG.DATABASE[0]\", \"MAIN\");\n"
                   "setstring(\"CONNECT\", \"CATALOG.DATABASE[0]\", "
                   "\":see:s3cr3tkey:/nonexistent-folder/x.sqlite\");\n");
    EXPECT_FALSE(app_.InitInstance({"Varnel", "--catalog=" + catalog_.path()}));
    EXPECT_EQ(app_.GetExitCode(), 1);
    const std::string text = log.Text();
    // The failure is expected twice in the log, as the text of the message box and as an error
    // line naming the database.
    EXPECT_NE(text.find("[MessageBox: Error: no database connection: ("), std::string::npos)
        << text;
    EXPECT_NE(text.find("[Error: no database connection: MAIN ("), std::string::npos) << text;
    // Searches the whole log, so the key from the connect string may not appear in any line, not
    // just in the two above.
    EXPECT_EQ(text.find("s3cr3tkey"), std::string::npos) << text;
}

} // namespace
