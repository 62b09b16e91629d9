// The language built-ins in a batch-mode catalogue with a real language
// database: switching the language switches translations and the price
// separators, and the translation table is read again on request.
#include "database/alias_server.h"
#include "foundation/app_services.h"
#include "script/functions/builtin_frame.h"
#include "server/script_function_groups.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/test_engine.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(RuntimeFunctions, LanguagesSwitchTranslationsAndSeparators) {
    ScratchDir catalog, config, runtime;
    fs::copy(VARNEL_SOURCE_DIR "/tests/catalogs/app", catalog.path(), fs::copy_options::recursive);
    fs::copy_file(VARNEL_SOURCE_DIR "/tests/server/data/languages/RUN_CATALOG.b",
                  catalog / "scripts/RUN_CATALOG.b", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(MakeSqlite3File(catalog / "lang.sqlite", catalog.Read("lang.sql")));
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()},
                                       {{"APP_MODE", "batch"},
                                        {"VARNEL_CATALOG", ""},
                                        {"XDG_CONFIG_HOME", config.path()},
                                        {"XDG_RUNTIME_DIR", runtime.path()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(catalog.Read("run.out"), "start: EN [Hello] 1,234.50\n"
                                       "fr: FR [Bonjour] 1 234,50\n"
                                       "invalid: FR\n"
                                       "has: 1 0 0\n"
                                       "en: EN [Hello] 1,234.50\n"
                                       "before reload: [Hello]\n"
                                       "after reload: [Hi]\n");
}

// Mask events run their actions in row order ("c++" as a special function,
// the rest as scripts) and restore the mask and event; special functions
// and the mask submit, in a batch-mode catalogue.
TEST(RuntimeFunctions, EventsSpecialFunctionsAndTheMaskSubmit) {
    const std::string data = VARNEL_SOURCE_DIR "/tests/server/data/events";
    ScratchDir catalog, config;
    fs::create_directory(catalog / "scripts");
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".b")
            fs::copy_file(entry.path(), catalog / ("scripts/" + entry.path().filename().string()),
                          fs::copy_options::overwrite_existing);
    ASSERT_TRUE(MakeSqlite3File(catalog / "catalog.sqlite", ReadWholeFile(data + "/catalog.sql")));
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()},
                                       {{"VARNEL_CATALOG", ""}, {"XDG_CONFIG_HOME", config.path()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(catalog.Read("run.out"), ReadWholeFile(data + "/events.out"));
}

// An application whose alias server the test fills.
class AliasApp : public CAppServices {
public:
    IAliasServer* GetAliasServer() override { return &aliases; }
    CAliasServer aliases;
};

TEST(RuntimeFunctions, GetAbsPathAnswersTheAliasFolder) {
    ScratchDir dir;
    fs::create_directories(dir / "Pictures/Small");
    AliasApp app;
    SetApp(&app);
    ASSERT_TRUE(app.aliases.AddAlias("pics", dir / "pictures/small/"));
    ProvideServerFunctionGroups();
    QVB::LinkScriptFunctions();
    {
        TestScriptEngine engine;
        EXPECT_EQ(engine.Eval("return GetAbsPath('pics');"), dir / "pictures/small/");
        EXPECT_EQ(engine.Eval("return GetAbsPath('pics', true);"), dir / "Pictures/Small");
        EXPECT_EQ(engine.Eval("return '[' + GetAbsPath('none') + GetAbsPath('none', true) + "
                              "GetAbsPath('') + GetAbsPath() + ']';"),
                  "[]");
    }
    SetApp(nullptr);
}

} // namespace
