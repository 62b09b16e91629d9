// The server's script classes HttpRequest, HttpResponse and WorkQueue in
// the request handler of a scratch copy of tests/catalogs/server, driven by
// curl, and their neutral answers in a command-line script run.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/server/data/script_classes";

// The server test catalogue with the handler of the data folder.
class HandlerCatalog {
public:
    HandlerCatalog() {
        fs::copy(VARNEL_SOURCE_DIR "/tests/catalogs/server", dir_.path(),
                 fs::copy_options::recursive);
        std::string init = dir_.Read("scripts/INIT_CATALOG.b");
        init.replace(init.find("// @SETTINGS@"), 13,
                     "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"HANDLE_REQUEST\");");
        dir_.Write("scripts/INIT_CATALOG.b", init);
        for (const auto& entry : fs::directory_iterator(kData))
            if (entry.path().extension() == ".b")
                fs::copy_file(entry.path(), dir_.path() + "/scripts/" +
                                                entry.path().filename().string());
    }
    const std::string& path() const { return dir_.path(); }
    std::string Write(const std::string& rel, const std::string& bytes) const {
        return dir_.Write(rel, bytes);
    }

private:
    ScratchDir dir_;
};

// The reply body of curl -s (with the head too when withHead).
std::string Fetch(const std::string& url, const std::vector<std::string>& options = {},
                  bool withHead = false) {
    return Curl(options, url, withHead);
}

} // namespace

TEST(ScriptClassesE2E, HttpRequestBindsSessionsAndReadsTheRequest) {
    HandlerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();

    // Without a session id init makes a new session and binds it.
    const std::string first = Fetch(server.url("/c/init"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, std::regex("(SN[0-9]+)\\|1\\|(SN[0-9A-Fa-f]{32})\\|\\1")))
        << first;
    const std::string path = m[1], id = m[2];
    // With its id the same session is found again, not a new one.
    EXPECT_EQ(Fetch(server.url("/c/init?sessionid=" + id)), path + "|0|" + id + "|" + path);
    // init(false) without an id takes no session; the run keeps its path.
    EXPECT_EQ(Fetch(server.url("/c/noinit?a=1")), "[]0|SN1|1");

    // Cookies, numbers with a decimal comma, texts and set.
    EXPECT_EQ(Fetch(server.url("/c/params?n=3,5&t=x"), {"-H", "Cookie: a=1; b = two;"}),
              "1,two|3.5|0|x|17|undefined");
    EXPECT_EQ(Fetch(server.url("/c/params?n=")), "null|0|0|undefined|17|undefined");
    // init with a head and a body: the query of the request line and both.
    EXPECT_EQ(Fetch(server.url("/c/head")), "q=1&r=2|123|[]");
    // The request object's own properties; setters change them.
    const std::string props = Fetch(server.url("/c/reqprops?z=1"));
    EXPECT_THAT(props, HasSubstr("/c/reqprops?z=1|127.0.0.1"));
    EXPECT_THAT(props, HasSubstr("|1/changed"));

    // toStorage: "*.ROOT.x" stays below the session; a JSON value becomes a
    // sub-tree; plain names go only below a given target.
    EXPECT_EQ(Fetch(server.url("/c/store"),
                    {"--data-urlencode", "sessionid=" + id, "--data-urlencode", "*.ROOT.x=v1",
                     "--data-urlencode", "*.top=t", "--data-urlencode", "j={\"a\":{\"b\":\"B\"}}",
                     "--data-urlencode", "plain=P"}),
              path);
    EXPECT_EQ(Fetch(server.url("/c/read?sessionid=" + id)), "[]|t|B|P|[]");

    // A second session to switch to, then the first one's id erased.
    const std::string second = Fetch(server.url("/c/init"));
    ASSERT_TRUE(std::regex_match(second, m, std::regex("(SN[0-9]+)\\|1\\|(SN[0-9A-Fa-f]{32})\\|\\1")))
        << second;
    const std::string path2 = m[1], id2 = m[2];
    EXPECT_NE(path2, path);
    EXPECT_EQ(Fetch(server.url("/c/activate?sessionid=" + id + "&other=" + id2)),
              path2 + "|" + path2);
    EXPECT_EQ(Fetch(server.url("/c/sessions?sessionid=" + id)),
              "1|1D7|1|0|[]|1|[]|[]|0");
    // The erased id no longer finds its session: init makes a new one.
    EXPECT_THAT(Fetch(server.url("/c/init?sessionid=" + id)), HasSubstr("|1|"));
    EXPECT_EQ(Fetch(server.url("/c/activate?other=" + id)), "|");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ScriptClassesE2E, HttpResponseSetsTheReplyAndAliasesChangeWhatIsServed) {
    HandlerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    std::string reply = Fetch(server.url("/c/headers"), {}, true);
    // Two good lines in call order, each once; the line without a colon and
    // the one with a line break inside are refused.
    EXPECT_THAT(reply, HasSubstr("\r\n\r\n|1001|16|text/x-classes")) << reply;
    EXPECT_THAT(reply, HasSubstr("\r\nX-A: 1\r\n"));
    EXPECT_THAT(reply, HasSubstr("\r\nX-D: 4\r\n"));
    EXPECT_EQ(reply.find("X-A"), reply.rfind("X-A"));
    EXPECT_EQ(reply.find("X-B"), std::string::npos);
    EXPECT_THAT(reply, HasSubstr("Content-Type: text/x-classes"));
    // setHeader replaces the lines.
    reply = Fetch(server.url("/c/headers?replace=1"), {}, true);
    EXPECT_THAT(reply, HasSubstr("\r\nX-E: 5\r\n"));
    EXPECT_EQ(reply.find("X-A"), std::string::npos);

    const std::string dir = catalog.Write("aliased/f.txt", "aliased file");
    const std::string folder = fs::path(dir).parent_path().string();
    EXPECT_EQ(Fetch(server.url("/al/f.txt")).find("aliased file"), std::string::npos);
    const std::string set = Fetch(server.url("/c/alias"), {"--data-urlencode", "dir=" + folder});
    EXPECT_THAT(set, ::testing::StartsWith("1|" + folder));
    EXPECT_THAT(set, ::testing::EndsWith("|0"));
    EXPECT_EQ(Fetch(server.url("/al/f.txt")), "aliased file");
    EXPECT_EQ(Fetch(server.url("/c/unalias")), "1|[]");
    EXPECT_EQ(Fetch(server.url("/al/f.txt")).find("aliased file"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ScriptClassesE2E, WorkQueueTasksRunWithTheirIdAndArguments) {
    HandlerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string pushed = Fetch(server.url("/w/push"));
    // Two ids of 36 characters, none for a push without arguments; cancel
    // does nothing; the sizes are numbers while the server runs.
    std::smatch m;
    const std::regex guid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    ASSERT_TRUE(std::regex_match(
        pushed, m, std::regex("([0-9a-fA-F-]{36})\\|([0-9a-fA-F-]{36})\\|\\[\\]\\|0\\|number\\|number")))
        << pushed;
    const std::string bg = m[1], main = m[2];
    EXPECT_TRUE(std::regex_match(bg, guid)) << bg;
    EXPECT_NE(bg, main);
    // The main queue runs the task before the next session request; the
    // background task is waited for (its queue runs beside the requests).
    std::string read;
    for (int i = 0; i < 200; ++i) {
        read = Fetch(server.url("/w/read"));
        if (read.rfind("|") + 1 < read.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(read, main + ":seven:string|" + bg + ":42:number");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ScriptClassesE2E, TasksStillQueuedWhenTheProgramExitsAreDropped) {
    HandlerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    // A main task calls exitapp; the two behind it on the main queue and
    // the background task it pushes after the call never run (the log
    // names a missing script when its task runs).
    EXPECT_EQ(Fetch(server.url("/w/exit")), "queued");
    EXPECT_EQ(server.Wait(60), 0);
    const fs::path dir = catalog.path();
    // The shut-down may already have stopped the background queue when the
    // push comes (it then answers the empty text); either way nothing runs.
    EXPECT_TRUE(fs::exists(dir / "exit.txt"));
    EXPECT_TRUE(fs::exists(dir / "pushed.txt"));
    EXPECT_FALSE(fs::exists(dir / "main.txt")) << "a task ran after the exit";
    const std::string log = ReadWholeFile(dir / "logfile.txt");
    EXPECT_NE(log.find("MISSING_BEFORE"), std::string::npos) << log;
    EXPECT_EQ(log.find("MISSING_MAIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("MISSING_BG"), std::string::npos) << log;
}

TEST(ScriptClassesE2E, CommandLineRunsGetTheNeutralAnswers) {
    ExpectGoldenScriptRun(kData, "neutral");
}
