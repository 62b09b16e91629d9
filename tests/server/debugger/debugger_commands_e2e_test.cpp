// Debugger commands through the served program: "CORVEL_DEBUGGER?<command>"
// reaches a debugger whose front end is attached, from loopback only.
#include "tests/support/debugger_front_end.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The handler switches debugging on for "/debug/on"; every later run of it
// goes through the debugger.
const char kHandler[] = R"(#mode(ecma)
var p = this.URL_PATH;
if (p == "/debug/on") debug(true);
this.RESULT = "ran " + p;
return 1;
)";

std::string Command(const VarnelServer& server, const std::string& command,
                    const std::string& extraHeaders = "") {
    return RawExchange(server.port(), "GET CORVEL_DEBUGGER?" + command +
                                          " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n");
}

} // namespace

TEST(DebuggerCommandsE2E, BreakAllReachesTheAttachedDebuggerFromLoopbackOnly) {
    std::string attachReport, stopReport;
    FakeFrontEnd frontEnd([&](FakeFrontEnd& fe) {
        std::string raw;
        fe.ReceiveRaw(raw, attachReport);
        fe.Send("RUNTIME UPDATE\r\n");
        stopReport = fe.Receive();
        fe.Send("RUN TO BREAKPOINT\r\n");
    });
    ASSERT_TRUE(frontEnd.Listening());
    ScratchDir dir;
    fs::copy(VARNEL_SOURCE_DIR "/tests/catalogs/server", dir.path(), fs::copy_options::recursive);
    std::string init = dir.Read("scripts/INIT_CATALOG.b");
    init.replace(init.find("// @SETTINGS@"), 13,
                 "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"HANDLE_REQUEST\");"
                 "setstring(\"TRUSTED_PROXIES\", \"CATALOG.SOCKETSERVER\", \"127.0.0.1\");");
    dir.Write("scripts/INIT_CATALOG.b", init);
    dir.Write("scripts/HANDLE_REQUEST.b", kHandler);
    VarnelServer server(kVarnelProgram, dir.path());
    ASSERT_GT(server.port(), 0) << server.output();

    // No front end attached yet: refused.
    EXPECT_THAT(Command(server, "BREAK_ALL"), StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_EQ(HttpBody(Curl({}, server.url("/debug/on"))), "ran /debug/on");
    EXPECT_THAT(attachReport, StartsWith("RUNTIME UPDATE\r\n")) << attachReport;

    // A client that is not on loopback, even through a trusted proxy on it.
    EXPECT_THAT(Command(server, "BREAK_ALL", "X-Forwarded-For: 192.0.2.9\r\n"),
                StartsWith("HTTP/1.1 403 Forbidden\r\n"));
    const std::string reply = Command(server, "BREAK_ALL");
    EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(HttpBody(reply), "BREAK_ALL");

    // The next run stops at its first statement and reports to the front
    // end, which lets it run on.
    EXPECT_EQ(HttpBody(Curl({}, server.url("/after"))), "ran /after");
    frontEnd.Join();
    EXPECT_THAT(stopReport, StartsWith("DEBUG\r\n")) << stopReport;
    EXPECT_THAT(stopReport, HasSubstr("\r\nROW\r\n2\r\n")) << stopReport;
    EXPECT_EQ(server.Stop(), 0);
}
