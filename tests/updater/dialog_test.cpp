// The visible dialog of the real Upfetch under Xvfb.

#include "tests/updater/upfetch_fixture.h"

namespace fs = std::filesystem;

namespace {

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
        {"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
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
    EXPECT_FALSE(display.WaitForTitle("Upfetch: Downloading Update...", 0));
}

TEST_F(UpfetchTest, WithoutAUrlTheVisibleDialogSaysSoInItsTitle) {
    VirtualDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "no Xvfb";
    // Closing a program that does not close holds the chain for a while.
    const pid_t stubborn = StartBackground({"/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 30"});
    const pid_t pid = StartBackground(
        {"/usr/bin/env", "DISPLAY=" + display.name(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
         "TMPDIR=" + dir / "tmp", kUpfetch, "--close-pid=" + std::to_string(stubborn),
         "--kill-timeout=3000"});
    EXPECT_TRUE(display.WaitForTitle("Upfetch: Invalid URL", 10000)) << display.Windows();
    const int code = WaitChild(pid, 30000);
    if (code < 0)
        StopChild(pid);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(WaitChild(stubborn, 5000), 128 + SIGKILL);
}
