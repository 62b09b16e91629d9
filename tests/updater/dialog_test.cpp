// The visible dialog of the real Upfetch under Xvfb.

#include "tests/updater/upfetch_fixture.h"
#include "tests/support/virtual_display.h"

namespace fs = std::filesystem;

namespace {

// For sanitizer builds: the font cache that GTK's font library keeps.
const std::string kLeakSuppressions =
    "LSAN_OPTIONS=suppressions=" VARNEL_SOURCE_DIR "/tests/updater/lsan-gtk.supp";

} // namespace

TEST_F(UpfetchTest, TheVisibleDialogShowsTheDownloadAndClosesWhenDone) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    LoopbackServer server(dir / "srv");
    dir.Write("srv/big.bin", std::string(1 << 20, 'u'));
    const pid_t pid = StartBackground(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", kLeakSuppressions,
         "TMPDIR=" + dir / "tmp", kUpfetch, "--url=" + server.Url("/gate/big.bin"),
         "--target-path=" + dir / "dl/big.bin"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(display.WaitForTitle("Upfetch: Downloading Update...", 30000)) << display.Windows();
    // The download ends once the dialog was seen; then the chain closes it.
    dir.Write("srv/big.bin.go", "");
    const int code = WaitChild(pid, 30000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("dl/big.bin").size(), 1u << 20);
    EXPECT_EQ(display.Windows().find("Upfetch: Downloading Update..."), std::string::npos);
}

TEST_F(UpfetchTest, WithoutAUrlTheVisibleDialogSaysSoInItsTitle) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    // Closing a program that does not close holds the chain for a while.
    const pid_t stubborn = StartBackground({"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 30"});
    const pid_t pid = StartBackground(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", kLeakSuppressions,
         "TMPDIR=" + dir / "tmp", kUpfetch, "--close-pid=" + std::to_string(stubborn),
         "--kill-timeout=3000"});
    EXPECT_TRUE(display.WaitForTitle("Upfetch: Invalid URL", 10000)) << display.Windows();
    const int code = WaitChild(pid, 30000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(WaitChild(stubborn, 5000), 128 + SIGKILL);
}

TEST_F(UpfetchTest, StopEndsTheDownloadAndTheChainGoesOnAfterItsMessage) {
    VirtualDisplay display;
    if (display.name().empty() || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
    LoopbackServer server(dir / "srv");
    dir.Write("srv/big.bin", std::string(1 << 20, 'u'));
    const pid_t pid = StartBackground(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", kLeakSuppressions,
         "TMPDIR=" + dir / "tmp", kUpfetch, "--url=" + server.Url("/gate/big.bin"),
         "--target-path=" + dir / "dl/big.bin", "--shell-exec=/usr/bin/touch " + dir / "ended"});
    ASSERT_TRUE(display.WaitForTitle("Upfetch: Downloading Update...", 30000));
    // The dialog shows before the download starts, with Exit in the focus;
    // once the request came, Stop has it. The download holds at its half
    // until Stop ends it; the failure box follows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.Requests().find("GET /gate/big.bin") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(server.Requests().find("GET /gate/big.bin"), std::string::npos);
    auto boxShown = [&] {
        return !display.Xdotool({"search", "--onlyvisible", "--name", "^Upfetch$"}).empty();
    };
    EXPECT_TRUE(display.PressAndWait("Upfetch: Downloading Update...", "space", boxShown, 30000));
    EXPECT_TRUE(display.PressAndWait("Upfetch", "Return", [&] { return !boxShown(); }, 30000));
    const int code = WaitChild(pid, 20000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir / "dl/big.bin"));
    EXPECT_FALSE(fs::exists(dir / "dl/big.bin.part"));
    EXPECT_TRUE(fs::exists(dir / "ended"));
}
