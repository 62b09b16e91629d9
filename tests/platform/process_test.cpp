/*
 * Covers splitting of command lines, the life of child processes and queries about the network.
 * The process tests start real programs and follow them from spawn through wait or kill to the
 * exit code. The network tests use a real loopback socket and the machine's own adapter list.
 */
#include "platform/network.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::SplitCommandLine;
using Args = std::vector<std::string>;

TEST(CommandLine, SplitsByTheWindowsRules) {
    // Three backslashes before a quote are 2*1+1: one backslash, then a literal quote. In the
    // Program Files case \" is therefore literal, the opening quote stays open and " y" joins the
    // argument. Shell characters have no meaning here and split at blanks like other text.
    const struct {
        const char* line;
        Args args;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {R"(a\\b)", {R"(a\\b)"}},      // backslashes without a quote stay
        {R"(a\"b)", {"a\"b"}},         // 2n+1 before a quote: literal quote
        {R"(a\\"b c")", {R"(a\b c)"}}, // 2n before a quote: n, quote counts
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a""b" c)", {"a\"b", "c"}}, // "" inside quotes is one quote
        {R"("C:\Program Files\x\" y)", {"C:\\Program Files\\x\" y"}},
        {"$(rm -rf x); `id` | >f", {"$(rm", "-rf", "x);", "`id`", "|", ">f"}},
        {"\"unclosed part", {"unclosed part"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, SpawnWaitAndExitCodes) {
    // No process can exit with -5, so a code that was not written would be noticed.
    int code = -5;
    pid_t pid = platform::SpawnProcess({"/bin/sh", "-c", "exit 7"}, "", false);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(platform::WaitProcess(pid, -1, code));
    EXPECT_EQ(code, 7);

    // "sh" has no slash and must be found through PATH. The shell signals itself, and death by a
    // signal is reported as 128 plus its number, 143 for SIGTERM.
    pid = platform::SpawnProcess({"sh", "-c", "kill -TERM $$"}, "", true);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(platform::WaitProcess(pid, 5000, code));
    EXPECT_EQ(code, 128 + SIGTERM);

    int err = 0;
    EXPECT_EQ(platform::SpawnProcess({"/no/such/program"}, "", false, &err), -1);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(platform::SpawnProcess({"/bin/true"}, "/no/such/folder", false, &err), -1);
}

TEST(Process, WaitTimesOutThenKill) {
    pid_t pid = platform::SpawnProcess({"/bin/sleep", "10"}, "", false);
    ASSERT_GT(pid, 0);
    int code = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::WaitProcess(pid, 200, code));
    // The bound lies 10 ms below the 200 ms timeout to allow for rounding in the timer.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    platform::KillProcess(pid);
    // Signal 0 merely asks whether the pid exists. A killed child that was not waited for would
    // still be found as a zombie, so failure here proves the reaping too.
    EXPECT_NE(kill(pid, 0), 0) << "killed and reaped";
}

TEST(Network, ProbeSeesATakenPort) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 at this point, so the kernel picks a free one, which getsockname then
    // reads back.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const uint16_t port = ntohs(addr.sin_port);
    int err = 0;
    EXPECT_FALSE(platform::ProbeLoopbackTcpPort(port, &err));
    EXPECT_EQ(err, EADDRINUSE);
    close(fd);
    EXPECT_TRUE(platform::ProbeLoopbackTcpPort(port, &err));
    // err held EADDRINUSE from the first probe, so success has to reset it.
    EXPECT_EQ(err, 0);
}

TEST(Network, ListsTheLoopbackAdapter) {
    // Without this flag an empty adapter list would skip the checks in the loop and pass.
    bool sawLoopback = false;
    for (const platform::NetAdapter& a : platform::ListNetAdapters())
        if (a.name == "lo") {
            sawLoopback = true;
            EXPECT_EQ(a.hardwareType, 772); // ARPHRD_LOOPBACK
            EXPECT_FALSE(platform::IsPhysicalNetAdapter(a.name, "/sys"));
        }
    EXPECT_TRUE(sawLoopback);
}
