// Script runs of the plug-in framework on its test plug-in: every
// data/*.cv runs as a command-line script run of the program and must print
// its .out file; the crash cases run a plug-in function that faults and
// check the process's status, the log line and standard error.
#include "tests/support/script_catalog.h"

#include <filesystem>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/Plugin/common/data";
const std::string kPlugin = VARNEL_BINARY_DIR "/tests/plugins/framework_test_plugin.so";

void AddPlugin(const ScriptCatalog& catalog) {
    std::filesystem::create_directories(catalog / "plugins");
    std::filesystem::copy_file(kPlugin, catalog / "plugins/framework_test_plugin.so");
}

class FrameworkScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(FrameworkScriptRun, PrintsItsGoldenOutput) {
    ScriptCatalog catalog(kData);
    AddPlugin(catalog);
    catalog.Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, FrameworkScriptRun, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

// A faulting function ends the process with 128 + signal (never 0) after
// the report reached the log, with the lines logged before it.
TEST(FrameworkCrashGuard, ReportsTheFaultAndEndsTheProcess) {
    struct Case {
        const char* function;
        int status;
        const char* report;
    } cases[] = {
        {"fault", 128 + 11, "EXCEPTION_ACCESS_VIOLATION!\n\nFunction: fault\n"},
        {"divide", 128 + 8, "EXCEPTION_INT_DIVIDE_BY_ZERO!\n\nFunction: divide\n"},
        {"overflow", 128 + 11, "EXCEPTION_STACK_OVERFLOW!\n\nFunction: overflow\n"},
    };
    for (const Case& c : cases) {
        for (bool show : {false, true}) {
            SCOPED_TRACE(std::string(c.function) + (show ? " with messages" : ""));
            ScriptCatalog catalog(kData);
            AddPlugin(catalog);
            catalog.dir().Write(
                "crash.cv",
                std::string("logtracestate(true);\n"
                            "logtracetimestampmode(false);\n"
                            "setbool(\"SHOW_ERROR_MESSAGES\", \"ROOT.CATALOG.CORVEL\", ") +
                    (show ? "true" : "false") +
                    ");\n"
                    "setstring(\"PATH\", \"ROOT.PLUGINS\", \"$PROGDIR$/plugins\");\n"
                    "setstring(\"INTERFACE\", \"ROOT.PLUGINS.F\", \"dyn_plugin\");\n"
                    "setstring(\"LIBFILE\", \"ROOT.PLUGINS.F\", \"framework_test_plugin.so\");\n"
                    "setstring(\"LIBCLASS\", \"ROOT.PLUGINS.F\", \"framework_test_plugin\");\n"
                    "usePlugin(\"f\");\n"
                    "var p = new Quorvia.plugin.f();\n"
                    "logtrace(\"before the call\");\n"
                    "print(\"calling\");\n"
                    "p." +
                    c.function + "();\nprint(\"not reached\");\n");
            ProgramResult r = RunProgram(
                {kVarnelProgram, "--catalog=" + catalog.path(), "--scriptexec=crash.cv"});
            EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
            EXPECT_EQ(r.out, "calling\n");
            const std::string log = catalog.dir().Read("logfile.txt");
            EXPECT_NE(log.find("before the call"), std::string::npos) << log;
            EXPECT_NE(log.find(c.report), std::string::npos) << log;
            std::string shown(c.report);
            shown.pop_back();
            EXPECT_EQ(r.err.find(shown) != std::string::npos, show) << r.err;
        }
    }
}

} // namespace
