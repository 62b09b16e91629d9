// The command line of Varnel: the catalogue folder, the arguments in the
// data store and script runs with --scriptexec and their exit codes.
#include "app/app.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "tests/support/background_program.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>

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

    // A script run ends the start-up with the run's status as exit code.
    CQuorviaUIApp runner;
    runner.ReadCommandLine({"Varnel", "--scriptexec=no-such-script"});
    EXPECT_TRUE(runner.IsExiting());
    EXPECT_EQ(runner.GetExitCode(), CCorvelEngine::kNotFound);
    EXPECT_TRUE(runner.GetScriptEngine()->GetScriptExecMode());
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

TEST(CommandLine, AStopSignalEndsALoopingRunAtItsNextStatement) {
    // The endless loop signals the program on its third turn; the statement
    // after the signalling call no longer runs.
    const char* kLoop = R"(var n = 0;
while (true) {
    if (++n == 3) {
        alert("turn " + n);
        shellexecuteexblocking("/bin/sh", "-c \"kill -SIGNAL $PPID\"", "", 0);
        alert("not reached");
    }
}
)";
    for (const auto& [signal, exitCode] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
        ScratchDir catalog;
        std::string text = kLoop;
        text.replace(text.find("SIGNAL"), 6, signal);
        catalog.Write("scripts/loop.b", text);
        ProgramResult r = Varnel({"--catalog=" + catalog.path(), "--scriptexec=loop"});
        EXPECT_EQ(r.exitCode, exitCode) << signal << r.out << r.err;
        EXPECT_EQ(r.out, "turn 3\n") << signal;
        EXPECT_EQ(r.err, std::string("Varnel: script 'loop' stopped by SIG") + signal + "\n");
    }
}

TEST(CommandLine, StopSignalsFromOutsideEndARunThatSpinsOrWaits) {
    // A loop with an empty body, and a wait in sleep(), which watches the
    // exit flag. The program must end by exit, not by the signal.
    ScratchDir catalog;
    catalog.Write("scripts/spin.b", "alert(\"ready\");\nwhile (true) {}\n");
    catalog.Write("scripts/wait.b", "alert(\"ready\");\nsleep(600000);\nalert(\"not reached\");\n");
    struct Case {
        const char* script;
        int signal;
        int exitCode;
    };
    for (const Case& c : {Case{"spin", SIGINT, 130}, Case{"wait", SIGTERM, 143}}) {
        int out = -1;
        const pid_t pid = StartBackground(
            {kVarnel, "--catalog=" + catalog.path(), std::string("--scriptexec=") + c.script},
            &out);
        ASSERT_GT(pid, 0);
        // The signal goes out once the run has printed its line.
        std::string printed;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (printed.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{out, POLLIN, 0};
            char buffer[256];
            if (poll(&ready, 1, 100) == 1) {
                const ssize_t n = read(out, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                printed.append(buffer, static_cast<size_t>(n));
            }
        }
        EXPECT_EQ(printed, "ready\n") << c.script;
        kill(pid, c.signal);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended != pid) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(out);
        EXPECT_EQ(ended, pid) << c.script << " still runs";
        EXPECT_TRUE(WIFEXITED(status)) << c.script;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.script;
    }
}

TEST(CommandLine, UncaughtErrorsEndTheRunWithStatus3) {
    const std::string catalog = "--catalog=" + kCatalogs + "/scriptexec";
    ProgramResult thrown = Varnel({catalog, "--scriptexec=throws"});
    EXPECT_EQ(thrown.exitCode, 3);
    EXPECT_EQ(thrown.out.rfind("before\nRuntimeError\nboom\t", 0), 0u) << thrown.out;
    EXPECT_NE(thrown.out.find("3=>\tthrow \"boom\";\n"), std::string::npos) << thrown.out;
    EXPECT_EQ(thrown.out.find("\nnever\n"), std::string::npos); // only as a source line

    // An error inside try is caught; the one outside ends the run.
    ProgramResult runtime = Varnel({catalog, "--scriptexec=runtime"});
    EXPECT_EQ(runtime.exitCode, 3);
    EXPECT_EQ(runtime.out.rfind("caught\nRuntimeError\nunknown function: nope:0\t", 0), 0u)
        << runtime.out;
}

TEST(CommandLine, NestedRunsAndTheVersionStatement) {
    const std::string catalog = "--catalog=" + kCatalogs + "/scriptexec";
    ProgramResult nested = Varnel({catalog, "--scriptexec=caller"});
    EXPECT_EQ(nested.exitCode, 0) << nested.out << nested.err;
    EXPECT_EQ(nested.out, "callee: 2 3\nscriptexec: 5\nshared: caller\n"
                          "callee: 10 20\nshared: callee\nfunctionexec: 42\n");

    ProgramResult version = Varnel({catalog, "--scriptexec=version"});
    EXPECT_EQ(version.exitCode, 0) << version.out << version.err;
    const std::string line = "\nCorvel-Version: 2.8.13\n\n";
    ASSERT_EQ(version.out.rfind(line + line + line, 0), 0u) << version.out;
    const std::string listing = version.out.substr(2 * line.size() - 2);
    EXPECT_NE(listing.find("\nGlobal functions\n============================\n"),
              std::string::npos);
    EXPECT_NE(listing.find("\n\n\nRoot object functions\n"), std::string::npos);
    EXPECT_NE(listing.find("\n\n\nCorvel objects\n"), std::string::npos);
    // One object of each registered native class.
    EXPECT_NE(listing.find("\n\nvar obj = new Error( ... );\n\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\n\ntotal functions: "), std::string::npos);
    EXPECT_EQ(listing.find("_getsessiondata"), std::string::npos); // "_" names are hidden
}

TEST(CommandLine, IncludedUnitsRunFirstInTheirOrder) {
    ScratchDir catalog;
    catalog.Write("scripts/main.b", "#include \"lib/*.b\"\r\n#include \"first.b\"\r\n"
                                    "alert(\"main \" + fromB);\r\n");
    catalog.Write("scripts/first.b", "\xEF\xBB\xBF#include \"second.b\"\r\nalert(\"first\");\r\n");
    catalog.Write("scripts/second.b", "alert(\"second\");\n");
    catalog.Write("scripts/lib/b.b", "#mode(full-ecma)\nvar fromB = \"sees b\";\nalert(\"b\");\n");
    catalog.Write("scripts/lib/a.b", "alert(\"a\");\n");
    ProgramResult run = Varnel({"--catalog=" + catalog.path(), "--scriptexec=main"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "a\nb\nsecond\nfirst\nmain sees b\n");

    // A "#mode(" line chooses the mode of its unit: "and" is a legacy
    // keyword, a syntax error in the full ECMA mode of command-line runs.
    catalog.Write("scripts/modes.b", "#include \"legacy.b\"\nalert(both(1, 0) + both(1, 1));\n");
    catalog.Write("scripts/legacy.b", "#mode(legacy)\n"
                                      "var both = function(a, b) { if (a and b) return \"Y\"; "
                                      "return \"N\"; };\n");
    catalog.Write("scripts/nomode.b", "alert(1 and 1);\n");
    ProgramResult modes = Varnel({"--catalog=" + catalog.path(), "--scriptexec=modes"});
    EXPECT_EQ(modes.exitCode, 0) << modes.out << modes.err;
    EXPECT_EQ(modes.out, "NY\n");
    ProgramResult nomode = Varnel({"--catalog=" + catalog.path(), "--scriptexec=nomode"});
    EXPECT_EQ(nomode.exitCode, 2) << nomode.out;
}

TEST(CommandLine, ScriptsInTheContainerFormatRun) {
    // Stored with the built-in key, CRLF line ends and an include of a
    // plain unit.
    ScratchDir catalog;
    catalog.Write("scripts/plain.b", "var fromPlain = \"plain unit\";\n");
    const std::string text = "#include \"plain.b\"\r\nalert(\"container: \" + fromPlain);\r\n";
    QVCryptCompress container;
    ASSERT_TRUE(container.EncryptToFile(catalog / "scripts/sealed.b", text.data(), text.size()));
    ASSERT_NE(catalog.Read("scripts/sealed.b").find("container"), 0u);
    ProgramResult run = Varnel({"--catalog=" + catalog.path(), "--scriptexec=sealed"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "container: plain unit\n");

    // A file that is neither plain text nor a readable container.
    catalog.Write("scripts/garbled.b", catalog.Read("scripts/sealed.b").substr(0, 40));
    ProgramResult garbled = Varnel({"--catalog=" + catalog.path(), "--scriptexec=garbled"});
    EXPECT_EQ(garbled.exitCode, 1) << garbled.out;
    EXPECT_NE(garbled.err.find("script 'garbled' cannot be read"), std::string::npos)
        << garbled.err;
}

TEST(CommandLine, ScriptsEncipheredWithTheCatalogueKeyRunOnceTheKeyIsSet) {
    ScratchDir catalog;
    const std::string hex = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
    catalog.Write("keys/script.key", hex + "\n");
    std::string key;
    for (size_t i = 0; i < hex.size(); i += 2)
        key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    QVCryptCompress withKey;
    ASSERT_TRUE(withKey.SetKey(key.data(), 256));
    const std::string secret = "main(a) {\r\n  return \"secret \" + a;\r\n}\r\n";
    const std::string broken = "main() {\r\n  hidden = );\r\n}\r\n";
    std::filesystem::create_directories(catalog / "scripts");
    ASSERT_TRUE(withKey.EncryptToFile(catalog / "scripts/secret.b", secret.data(), secret.size()));
    ASSERT_TRUE(withKey.EncryptToFile(catalog / "scripts/broken.b", broken.data(), broken.size()));
    // The catalogue names its key file in the store and has the engine read
    // its settings again.
    catalog.Write("scripts/main.b",
                  "setstring('SCRIPT_KEY_FILE', 'CATALOG.CORVEL', '$PROGDIR$/keys/script.key');\n"
                  "corvelinit();\n"
                  "alert(scriptexec(\"secret\", 7));\n");
    ProgramResult run = Varnel({"--catalog=" + catalog.path(), "--scriptexec=main"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "secret 7\n");

    // Without the key the script does not read; a syntax error in an
    // enciphered script shows none of its lines.
    ProgramResult locked = Varnel({"--catalog=" + catalog.path(), "--scriptexec=secret"});
    EXPECT_EQ(locked.exitCode, 1);
    catalog.Write("scripts/opens.b",
                  "setstring('SCRIPT_KEY_FILE', 'CATALOG.CORVEL', '$PROGDIR$/keys/script.key');\n"
                  "corvelinit();\n"
                  "scriptexec(\"broken\");\n");
    ProgramResult hidden = Varnel({"--catalog=" + catalog.path(), "--scriptexec=opens"});
    EXPECT_EQ(hidden.exitCode, 2);
    EXPECT_NE(hidden.out.find("Position:\t row=0\t col= 0\n"), std::string::npos) << hidden.out;
    EXPECT_NE(hidden.out.find("SyntaxError\nCorvel error in file "), std::string::npos)
        << hidden.out;
    EXPECT_EQ(hidden.out.find("hidden"), std::string::npos) << hidden.out;
}

TEST(CommandLine, TheDemoCatalogueRuns) {
    ProgramResult demo =
        Varnel({"--catalog=" VARNEL_SOURCE_DIR "/examples/demo", "--scriptexec=demo"});
    EXPECT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    for (const char* expected :
         {"fib(20) = 6765\n", "a closure counted to 3\n", "Studio: 20 square metres\n",
          "caught: out of stock\n", "finally runs too\n", "one chair costs 15 euros.",
          "collected in the echo buffer\n", "price.b says: 142.8\n"})
        EXPECT_NE(demo.out.find(expected), std::string::npos) << expected << "\n" << demo.out;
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

    // "--scriptexec=" with nothing after it runs no script: the catalogue
    // starts, and this one has no init script (the log line that says so is
    // written into a scratch copy of the catalogue).
    ScratchDir copy;
    std::filesystem::copy(kCatalogs + "/scriptexec", copy.path(),
                          std::filesystem::copy_options::recursive);
    ProgramResult empty = Varnel({"--catalog=" + copy.path(), "--scriptexec="});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.err.find("init script"), std::string::npos) << empty.err;
}

} // namespace
