// The visible dialog of the real Upfetch under Xvfb.

#include "tests/updater/upfetch_fixture.h"

namespace fs = std::filesystem;

namespace {

// For sanitizer builds: the font cache that GTK's font library keeps.
const std::string kLeakSuppressions =
    "LSAN_OPTIONS=suppressions=" VARNEL_SOURCE_DIR "/tests/updater/lsan-gtk.supp";

// An X server of its own on a free display number.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int out = -1;
        m_pid = StartBackground({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24",
                                 "-nolisten", "tcp"},
                                &out);
        std::string number;
        struct pollfd p = {out, POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1 && c != '\n')
            number += c;
        close(out);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~VirtualDisplay() { StopChild(m_pid); }
    const std::string& name() const { return m_name; }

    // The window tree's text (titles in quotes).
    std::string Windows() const {
        return RunProgram({"/usr/bin/xwininfo", "-root", "-tree"}, {{"DISPLAY", m_name}}, 10).out;
    }
    // Waits up to ms for a window with this title.
    bool WaitForTitle(const std::string& title, int ms) const {
        for (int waited = 0; waited < ms; waited += 100) {
            if (Windows().find("\"" + title + "\"") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Runs xdotool on this display; its standard output.
    std::string Xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {{"DISPLAY", m_name}}, 10).out;
    }
    // Gives the visible window with this exact title the focus and types a
    // key, again until check() holds; false when it does not within ms.
    template <typename Check>
    bool PressUntil(const std::string& title, const std::string& key, Check check, int ms) const {
        for (int waited = 0; waited < ms; waited += 300) {
            const std::string id = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!id.empty()) {
                Xdotool({"windowfocus", "--sync", id.substr(0, id.find('\n'))});
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                Xdotool({"key", key});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (check())
                return true;
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace

TEST_F(UpfetchTest, TheVisibleDialogShowsTheDownloadAndClosesWhenDone) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    LoopbackServer server(dir / "srv");
    dir.Write("srv/big.bin", std::string(1 << 20, 'u'));
    const pid_t pid = StartBackground(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", kLeakSuppressions,
         "TMPDIR=" + dir / "tmp", kUpfetch, "--url=" + server.Url("/slow/big.bin"),
         "--target-path=" + dir / "dl/big.bin"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(display.WaitForTitle("Upfetch: Downloading Update...", 10000)) << display.Windows();
    // The download takes about two seconds; then the chain closes the dialog.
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
         "TMPDIR=" + dir / "tmp", kUpfetch, "--url=" + server.Url("/slow/big.bin"),
         "--target-path=" + dir / "dl/big.bin", "--shell-exec=/usr/bin/touch " + dir / "ended"});
    ASSERT_TRUE(display.WaitForTitle("Upfetch: Downloading Update...", 10000));
    // Stop has the focus while the download runs; the failure box follows.
    auto boxShown = [&] {
        return !display.Xdotool({"search", "--onlyvisible", "--name", "^Upfetch$"}).empty();
    };
    EXPECT_TRUE(display.PressUntil("Upfetch: Downloading Update...", "space", boxShown, 10000));
    EXPECT_TRUE(display.PressUntil("Upfetch", "Return", [&] { return !boxShown(); }, 10000));
    const int code = WaitChild(pid, 20000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir / "dl/big.bin"));
    EXPECT_FALSE(fs::exists(dir / "dl/big.bin.part"));
    EXPECT_TRUE(fs::exists(dir / "ended"));
}
