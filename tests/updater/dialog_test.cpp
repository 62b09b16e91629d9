// The visible dialog of the real Upfetch under Xvfb.

#include "tests/updater/upfetch_fixture.h"
#include "tests/support/virtual_display.h"

#include <sstream>

namespace fs = std::filesystem;

namespace {

// For sanitizer builds: the font cache that GTK's font library keeps.
const std::string kLeakSuppressions =
    "LSAN_OPTIONS=suppressions=" VARNEL_SOURCE_DIR "/tests/updater/lsan-gtk.supp";

// Starts the real Upfetch on the display with its temporary folder in dir;
// env are further NAME=VALUE settings, args its options.
pid_t StartVisible(const VirtualDisplay& display, const ScratchDir& dir,
                   const std::vector<std::string>& env, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + display.name(),
                                     "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", kLeakSuppressions,
                                     "TMPDIR=" + dir / "tmp"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(kUpfetch);
    argv.insert(argv.end(), args.begin(), args.end());
    return StartBackground(argv);
}

} // namespace

TEST_F(UpfetchTest, TheVisibleDialogShowsTheDownloadAndClosesWhenDone) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    LoopbackServer server(dir / "srv");
    dir.Write("srv/big.bin", std::string(1 << 20, 'u'));
    const pid_t pid = StartVisible(
        display, dir, {}, {"--url=" + server.Url("/gate/big.bin"), "--target-path=" + dir / "dl/big.bin"});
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
    const pid_t pid = StartVisible(
        display, dir, {}, {"--close-pid=" + std::to_string(stubborn), "--kill-timeout=3000"});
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
    const pid_t pid = StartVisible(
        display, dir, {},
        {"--url=" + server.Url("/gate/big.bin"), "--target-path=" + dir / "dl/big.bin",
         "--shell-exec=/usr/bin/touch " + dir / "ended"});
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

TEST_F(UpfetchTest, TheContextMenusAboutEntryOpensTheAboutBox) {
    VirtualDisplay display;
    if (display.name().empty() || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "no Xvfb or xdotool";
    LoopbackServer server(dir / "srv");
    dir.Write("srv/big.bin", std::string(1 << 20, 'u'));
    const pid_t pid = StartVisible(
        display, dir, {}, {"--url=" + server.Url("/gate/big.bin"), "--target-path=" + dir / "dl/big.bin"});
    ASSERT_TRUE(display.WaitForTitle("Upfetch: Downloading Update...", 30000)) << display.Windows();
    // The right button on the dialog's border opens the context menu at the
    // pointer; a click on its entry opens the About box (also while the
    // download runs, when the About button is disabled).
    auto shown = [&](const std::string& title) {
        return !display.Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).empty();
    };
    auto waitShown = [&](const std::string& title, bool wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (shown(title) != wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return shown(title) == wanted;
    };
    ASSERT_TRUE(waitShown("Upfetch: Downloading Update...", true));
    std::string window = display.Xdotool(
        {"search", "--onlyvisible", "--name", "^Upfetch: Downloading Update...$"});
    window = window.substr(0, window.find('\n'));
    // The menu's popup window has the program's name. A click that comes
    // before the dialog takes input is lost: it is given again until the
    // menu shows.
    bool menu = false;
    for (int attempt = 0; attempt < 10 && !menu; ++attempt) {
        display.Xdotool({"mousemove", "--window", window, "4", "4", "click", "3"});
        for (int waited = 0; waited < 3000 && !(menu = shown("Upfetch")); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(menu) << display.Windows();
    if (menu) {
        display.Xdotool({"mousemove_relative", "40", "12", "click", "1"});
        EXPECT_TRUE(waitShown("About", true)) << display.Windows();
        EXPECT_TRUE(display.PressAndWait("About", "Return", [&] { return !shown("About"); }, 30000));
    }
    dir.Write("srv/big.bin.go", "");
    const int code = WaitChild(pid, 30000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("dl/big.bin").size(), 1u << 20);
}

TEST_F(UpfetchTest, TheStatusLineNamesTheTestTheRetryAndTheExtraction) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    LoopbackServer server(dir / "srv");
    const std::vector<ArchiveItem> update = {{"readme.txt", "version 2\n"}};
    ASSERT_TRUE(WriteArchive(dir / "srv/update.7z", "7z", update));
    // The first answer is damaged: tested, fetched again, tested, extracted.
    std::string bad = dir.Read("srv/update.7z");
    bad[34] ^= 0x55;
    dir.Write("srv/update.7z.bad", bad);
    const pid_t pid = StartVisible(
        display, dir,
        {"GTK_MODULES=" UPFETCH_LABEL_LOG_MODULE, "UPFETCH_LABEL_LOG=" + dir / "labels.log"},
        {"--url=" + server.Url("/retry/update.7z"), "--extract-to=" + dir / "inst"});
    const int code = WaitChild(pid, 60000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("inst/readme.txt"), "version 2\n");
    // The status texts in their order, among the other labels' texts.
    std::istringstream log(dir.Read("labels.log"));
    std::string steps;
    for (std::string line; std::getline(log, line);)
        if (line == "Testing archive..." || line == "Extracting files..." ||
            line == "Invalid archive, retry download...")
            steps += line + "\n";
    EXPECT_EQ(steps, "Testing archive...\nInvalid archive, retry download...\n"
                     "Testing archive...\nExtracting files...\n")
        << dir.Read("labels.log");
}

TEST_F(UpfetchTest, TheProgramToCloseIsBroughtToTheFrontFirst) {
    VirtualDisplay display;
    if (display.name().empty() || access("/usr/bin/xdotool", X_OK) != 0 ||
        !display.StartWindowManager())
        GTEST_SKIP() << "no Xvfb, xdotool or openbox";
    auto start = [&](const std::string& title) {
        return StartBackground({"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11",
                                "NO_AT_BRIDGE=1", UPFETCH_TITLED_WINDOW, title});
    };
    auto active = [&] {
        std::string name = display.Xdotool({"getactivewindow", "getwindowname"});
        return name.substr(0, name.find('\n'));
    };
    auto waitActive = [&](const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (active() != title && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return active() == title;
    };
    // The program to close, then another window that takes the focus from it.
    const pid_t old = start("Old program");
    ASSERT_TRUE(waitActive("Old program")) << display.Windows();
    const pid_t other = start("Other program");
    ASSERT_TRUE(waitActive("Other program")) << display.Windows();
    // The old program ignores SIGTERM: it stays until the kill time-out.
    const pid_t pid = StartVisible(
        display, dir, {}, {"--close-pid=" + std::to_string(old), "--kill-timeout=60000"});
    EXPECT_TRUE(waitActive("Old program")) << active();
    StopChild(old);
    const int code = WaitChild(pid, 30000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    StopChild(other);
}
