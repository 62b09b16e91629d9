// The command line of Varnel: the catalogue folder, the arguments in the
// data store and script runs with --scriptexec and their exit codes.
#include "app/app.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

const std::string kVarnel = VARNEL_BINARY_DIR "/bin/Varnel";
const std::string kCatalogs = VARNEL_SOURCE_DIR "/tests/catalogs";

ProgramResult Varnel(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {{"VARNEL_CATALOG", ""}}) {
    std::vector<std::string> argv{kVarnel};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env);
}

TEST(CommandLine, ArgumentsAreStoredUnderCatalogCmdline) {
    CQuorviaUIApp app;
    app.ReadCommandLine({"Varnel", "a", "b c", "--flag=1"});
    CQVSStore& store = GetGlobalStore();
    CNorqString text;
    EXPECT_TRUE(store.GetString("CATALOG.CMDLINE[0].PARAM", text));
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(store.GetString("CATALOG.CMDLINE[1].PARAM", text));
    EXPECT_EQ(text, "b c");
    EXPECT_TRUE(store.GetString("CATALOG.CMDLINE[2].PARAM", text));
    EXPECT_EQ(text, "--flag=1");
    EXPECT_EQ(store.GetCount("CATALOG.CMDLINE"), 3); // nothing for the program name
    EXPECT_FALSE(app.IsExiting());
    store.Delete("CATALOG.CMDLINE");
}

TEST(CommandLine, ScriptExitCodes) {
    const std::string catalog = "--catalog=" + kCatalogs + "/scriptexec";
    ProgramResult ok = Varnel({catalog, "--scriptexec=ok"});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;

    ProgramResult missing = Varnel({catalog, "--scriptexec=nothere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("script 'nothere' not found"), std::string::npos) << missing.err;

    ProgramResult broken = Varnel({catalog, "--scriptexec=broken"});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_EQ(broken.out.rfind("SyntaxError\nCorvel error in file ", 0), 0u) << broken.out;
    EXPECT_NE(broken.out.find("Position:\t row=3\t col= "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("3=>\t:  x = );\n"), std::string::npos) << broken.out;

    // The last --scriptexec wins.
    ProgramResult last = Varnel({catalog, "--scriptexec=nothere", "--scriptexec=ok"});
    EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
}

TEST(CommandLine, TheCatalogueFolderComesFromTheOptionOrTheEnvironment) {
    // The environment variable names the folder when no option does.
    ProgramResult env =
        Varnel({"--scriptexec=ok"}, {{"VARNEL_CATALOG", kCatalogs + "/scriptexec"}});
    EXPECT_EQ(env.exitCode, 0) << env.out << env.err;
    // A name with a folder part is found below the catalogue folder.
    ProgramResult relative =
        Varnel({"--catalog=" + kCatalogs + "/scriptexec", "--scriptexec=scripts/ok.b"});
    EXPECT_EQ(relative.exitCode, 0) << relative.out << relative.err;

    ProgramResult bad = Varnel({"--catalog=/nonexistent/varnel-catalog", "--scriptexec=ok"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("/nonexistent/varnel-catalog"), std::string::npos) << bad.err;

    // "--scriptexec=" with nothing after it runs no script.
    ProgramResult empty = Varnel({"--catalog=" + kCatalogs + "/scriptexec", "--scriptexec="});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.err.find("--scriptexec=NAME"), std::string::npos) << empty.err;
}

} // namespace
