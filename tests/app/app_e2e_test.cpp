// The real program on the application tests' catalogue: translations in
// full and dynamic mode, the ini file under $XDG_CONFIG_HOME, the instance
// locks, the end through SIGTERM, SIGINT and exitapp, and failed start-ups.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/varnel_server.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kVarnel = VARNEL_BINARY_DIR "/bin/Varnel";

const char* kExpected = "texts: [Hello] [] [UNKNOWN]\n"
                        "french: [Bonjour] [Only] [HELLO]\n"
                        "quote: [It is]\n"
                        "price: 1,234.50\n";

class AppCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(VARNEL_SOURCE_DIR "/tests/catalogs/app", catalog_.path(),
                 fs::copy_options::recursive);
        ASSERT_TRUE(fs::create_directory(Rt()));
        fs::permissions(Rt(), fs::perms::owner_all);
        // The variables reach both RunProgram and VarnelServer.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", Rt().c_str(), 1);
        unsetenv("VARNEL_CATALOG");
    }
    void MakeLanguageDb(bool indexed) {
        std::string sql = ReadWholeFile(catalog_ / "lang.sql");
        if (indexed)
            sql += "CREATE INDEX dict_code ON QVTR_DICTIONARY(QVCR_CODE);\n";
        ASSERT_TRUE(MakeSqlite3File(catalog_ / "lang.sqlite", sql));
    }
    ProgramResult Run(const std::vector<std::string>& args, const std::string& mode) {
        std::vector<std::string> argv{kVarnel, "--catalog=" + catalog_.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {{"APP_MODE", mode}});
    }
    fs::path Rt() const { return fs::path(runtime_.path()) / "rt"; }
    // Serves with the log (logfile.txt in the catalogue folder) switched on.
    std::unique_ptr<VarnelServer> ServeLogged() {
        setenv("APP_MODE", "serve", 1);
        setenv("APP_LOG", "on", 1);
        auto server = std::make_unique<VarnelServer>(kVarnel, catalog_.path());
        unsetenv("APP_LOG");
        return server;
    }
    std::string Ini() { return ReadWholeFile(config_ / "VarnelAppTest/app.ini"); }

    ScratchDir catalog_, config_, runtime_;
};

TEST_F(AppCatalog, BatchModeTranslatesInFullAndDynamicModeAndKeepsTheIniFile) {
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "full");
        fs::remove(config_ / "VarnelAppTest/app.ini");
        MakeLanguageDb(dynamic);
        ProgramResult r = Run({}, "batch");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "") << "batch mode serves nothing";
        // The template's LanguageID (EN) and MeasurementID (US) came along.
        EXPECT_EQ(ReadWholeFile(catalog_ / "run.out"),
                  std::string(kExpected) + "ini: " + config_.path() +
                      "/VarnelAppTest/app.ini US\n");
        EXPECT_EQ(Ini(), "[LANGUAGES]\nLanguageID=EN\nMeasurementID=US\n[UI]\nWidth=800\n");
        fs::remove(catalog_ / "lang.sqlite");
    }
    // String-table mode: the data server's string table of QVTR_DICTIONARY
    // answers (a key without text stands for itself; its own fallbacks).
    MakeLanguageDb(false);
    ProgramResult strings = RunProgram({kVarnel, "--catalog=" + catalog_.path()},
                                       {{"APP_MODE", "batch"}, {"APP_STRINGS", "on"}});
    EXPECT_EQ(strings.exitCode, 0) << strings.err;
    EXPECT_EQ(ReadWholeFile(catalog_ / "run.out").rfind("texts: [Hello] [EMPTY] [UNKNOWN]\n"
                                                        "french: [Bonjour] [Nur] [Hallo]\n"
                                                        "quote: [It is]\n"
                                                        "price: 1,234.50\n",
                                                        0),
              0u)
        << ReadWholeFile(catalog_ / "run.out");
}

TEST_F(AppCatalog, ServesKeepsItsLocksAndEndsWithExitCode0) {
    MakeLanguageDb(false);
    // An ini file already there is kept; without LanguageID the default
    // language (DE) is chosen and written at exit.
    config_.Write("VarnelAppTest/app.ini", "[LANGUAGES]\nMeasurementID=US\n");
    setenv("APP_MODE", "serve", 1);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        VarnelServer server(kVarnel, catalog_.path());
        ASSERT_GT(server.port(), 0) << server.output();
        EXPECT_EQ(RawExchange(server.port(), "GET /server_state_info HTTP/1.1\r\nHost: localhost\r\n\r\n")
                      .rfind("HTTP/1.1 200", 0),
                  0u);
        // Both lock files are there, held by the running program.
        std::string instance = catalog_.path() + "/Varnel";
        std::replace(instance.begin(), instance.end(), '/', '_');
        EXPECT_TRUE(fs::exists(Rt() / "varnel" / (instance + ".lock")));
        EXPECT_TRUE(fs::exists(Rt() / "varnel/app-test_catalogue.lock"));
        // A second instance comes and goes; the first keeps its lock.
        for (int i = 0; i < 2; ++i) {
            ProgramResult second = Run({"--scriptexec=checklock"}, "serve");
            EXPECT_EQ(second.out, "alone: 0\n") << second.err;
        }
        EXPECT_EQ(server.Stop(sig), 0);
        EXPECT_EQ(Run({"--scriptexec=checklock"}, "serve").out, "alone: 1\n");
    }
    EXPECT_EQ(Ini(), "[LANGUAGES]\nMeasurementID=US\nLanguageID=DE\n[UI]\nWidth=800\n");
    EXPECT_EQ(ReadWholeFile(catalog_ / "run.out"),
              "texts: [Hallo] [] [UNKNOWN]\n"
              "french: [Bonjour] [Only] [HELLO]\n"
              "quote: [Es ist]\n"
              "price: 1.234,50\n"
              "ini: " + config_.path() + "/VarnelAppTest/app.ini US\n");
}

TEST_F(AppCatalog, AFaultIsLoggedAndEndsTheProgramAtOnce) {
    MakeLanguageDb(false);
    auto server = ServeLogged();
    ASSERT_GT(server->port(), 0) << server->output();
    EXPECT_EQ(server->Stop(SIGSEGV), 70);
    const std::string log = ReadWholeFile(catalog_ / "logfile.txt");
    EXPECT_NE(log.find("[Fatal exception: access violation]\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("[Terminate process!]"), std::string::npos);
    EXPECT_EQ(log.find("[APP: stop signal received]"), std::string::npos);
}

// The log of a served run: a request's lines are in the file once its
// reply is out, every line carries one stamp and its text, what the
// catalogue lacks (here the request-handler script) is logged once, and the
// key registry's closing line comes last.
TEST_F(AppCatalog, TheLogReadsLineByLine) {
    MakeLanguageDb(false);
    auto server = ServeLogged();
    ASSERT_GT(server->port(), 0) << server->output();
    for (int i = 0; i < 3; ++i)
        RawExchange(server->port(), "GET /qvia?step=" + std::to_string(i) +
                                        " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(RawExchange(server->port(), "GET /no/such/page.txt HTTP/1.1\r\nHost: localhost\r\n\r\n")
                  .rfind("HTTP/1.1 404", 0),
              0u);
    EXPECT_NE(ReadWholeFile(catalog_ / "logfile.txt")
                  .find("request error: 404 Not Found, url /no/such/page.txt]\n"),
              std::string::npos)
        << ReadWholeFile(catalog_ / "logfile.txt");
    EXPECT_EQ(server->Stop(), 0);

    const std::string log = ReadWholeFile(catalog_ / "logfile.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \d{4}\.\d{3}: )");
    std::istringstream in(log);
    std::string line, last;
    std::map<std::string, int> missing;
    while (std::getline(in, line)) {
        if (line.rfind("Quorvia V", 0) == 0)
            continue; // the banner of each opening
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, stamp) && m.position(0) == 0) << line;
        const std::string text = m.suffix();
        EXPECT_FALSE(std::regex_search(text, stamp)) << line;
        EXPECT_NE(text.find_first_not_of(" \t\r"), std::string::npos) << line;
        if (text.find("not found!]") != std::string::npos ||
            text.find("no such table") != std::string::npos)
            ++missing[text];
        last = text;
    }
    EXPECT_EQ(missing.count("[CORVEL: exec error, script 'HANDLE_REQUEST.B' not found!]"), 1u)
        << log;
    for (const auto& [text, count] : missing)
        EXPECT_EQ(count, 1) << text;
    const std::regex closing(R"(\[QVStringtable: m_KeyStringMap\.size\(\) = \d+\])");
    EXPECT_TRUE(std::regex_match(last, closing)) << last;
}

TEST_F(AppCatalog, BrowserModeIsServedAndExitappEndsIt) {
    MakeLanguageDb(false);
    // Browser mode, no socket mode of its own: still served on a port.
    const std::string init = catalog_ / "scripts/INIT_CATALOG.b";
    std::string text = ReadWholeFile(init);
    text.replace(text.find("setbool(\"CDSOCKETMODE\""), 0,
                 "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", true);\n//");
    catalog_.Write("scripts/INIT_CATALOG.b", text);
    ProgramResult r = RunProgram({kVarnel, "--catalog=" + catalog_.path()},
                                 {{"APP_MODE", "exit"}, {"APP_LOG", "on"}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Server is running on Port "), std::string::npos) << r.out;
    // Without a display the message box is a log line, captioned with the
    // catalogue's name.
    const std::string log = ReadWholeFile(catalog_ / "logfile.txt");
    EXPECT_NE(log.find("[MessageBox: app-test/catalogue: bye]"), std::string::npos) << log;
    // A run script that answers true ends the start-up, with exit code 0.
    ProgramResult done = Run({}, "done");
    EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
    EXPECT_EQ(done.out, "");
}

TEST_F(AppCatalog, AStopSignalDuringTheStartUpEndsTheProgramOnceItIsDone) {
    MakeLanguageDb(false);
    // The run script sends SIGTERM to the program: the start-up finishes,
    // then the program ends at once instead of serving.
    const std::string run = catalog_ / "scripts/RUN_CATALOG.b";
    std::string text = ReadWholeFile(run);
    text.insert(text.find('\n') + 1,
                "shellexecuteexblocking(\"/bin/sh\", \"-c \\\"kill -TERM $PPID\\\"\", \"\", 0);\n");
    catalog_.Write("scripts/RUN_CATALOG.b", text);
    ProgramResult r = RunProgram({kVarnel, "--catalog=" + catalog_.path()},
                                 {{"APP_MODE", "serve"}, {"APP_LOG", "on"}}, 20);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Server is running on Port "), std::string::npos) << r.out;
    EXPECT_EQ(ReadWholeFile(catalog_ / "run.out"), kExpected + std::string("ini: ") +
                                                       config_.path() +
                                                       "/VarnelAppTest/app.ini US\n");
    const std::string log = ReadWholeFile(catalog_ / "logfile.txt");
    EXPECT_NE(log.find("[APP: stop signal received]"), std::string::npos) << log;
}

TEST_F(AppCatalog, AFailedStartUpEndsWithExitCode1) {
    MakeLanguageDb(false);
    const std::string init = catalog_ / "scripts/INIT_CATALOG.b";
    const std::string original = ReadWholeFile(init);
    struct Case {
        const char* what;
        std::string init;
    } cases[] = {
        {"syntax error", "#mode(ecma)\nvar x = ;\n"},
        {"throws", "#mode(ecma)\nthrow \"no\";\n"},
        {"no database", original + "setstring(\"ID\", \"CATALOG.DEFAULTDATABASE\", \"NONE\");\n"},
        {"bad database", original + "setstring(\"CONNECT\", \"CATALOG.DATABASE[0]\", "
                                    "\"SQLITE;/nonexistent-folder/x.sqlite\");\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        catalog_.Write("scripts/INIT_CATALOG.b", c.init);
        ProgramResult r = Run({}, "serve");
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_EQ(r.out.find("serving"), std::string::npos);
    }
    fs::remove(init);
    ProgramResult missing = Run({}, "serve");
    EXPECT_EQ(missing.exitCode, 1) << missing.err;
}

} // namespace
