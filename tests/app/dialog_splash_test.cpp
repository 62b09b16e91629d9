// Dialog mode: the server dialog minimises into
// the tray of trayer, comes back on a double-click and ends the program
// with exit code 0 on Exit. Browser mode's splash picture shows while the
// program starts and goes when the window is first activated.
#include "tests/app/shell_fixture.h"

namespace {

TEST_F(ShellTest, TheServerDialogMinimisesIntoTheTrayAndExits) {
    if (access("/usr/bin/trayer", X_OK) != 0)
        GTEST_SKIP() << "no trayer";
    Configure("setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", false);\n"
              "setbool(\"AUTOSTARTINTERNETSERVER\", \"CATALOG\", true);\n"
              "setstring(\"TITLE\", \"CATALOG\", \"$HTML_TITLE$\");\n");
    const pid_t tray = StartBackground({"/usr/bin/env", "DISPLAY=" + display_.name(),
                                        "/usr/bin/trayer", "--edge", "bottom", "--widthtype",
                                        "request", "--height", "32", "--SetDockType", "true"});
    ASSERT_TRUE(Eventually([&] { return !FindWindow("^panel$", false).empty(); }));
    Start();
    // "$HTML_TITLE$" keeps the dialog's own caption.
    std::string id = WaitWindow("^Quorvia Server$");
    ASSERT_FALSE(id.empty()) << LogText();

    X({"/usr/bin/xdotool", "windowminimize", id});
    std::string icon;
    ASSERT_TRUE(Eventually([&] {
        icon = FindWindow("^shell-test \\([0-9]+\\)$", false);
        return !icon.empty() && FindWindow("^Quorvia Server$").empty();
    })) << "the dialog did not go into the tray";
    const Geometry where = WindowGeometry(icon);
    X({"/usr/bin/xdotool", "mousemove", std::to_string(where.x + where.width / 2),
       std::to_string(where.y + where.height / 2)});
    // A single click does nothing; a double-click brings the dialog back.
    X({"/usr/bin/xdotool", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(FindWindow("^Quorvia Server$").empty());
    X({"/usr/bin/xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    id = WaitWindow("^Quorvia Server$", 10000);
    ASSERT_FALSE(id.empty());
    // Exit (the default button has the focus).
    ASSERT_TRUE(Eventually([&] {
        X({"/usr/bin/xdotool", "windowactivate", id});
        X({"/usr/bin/xdotool", "key", "Return"});
        return WaitChild(pid_, 500) == 0 ? (pid_ = -1, true) : pid_ == -1;
    }));
    StopChild(tray);
}

// The windows made, mapped and destroyed on the display, as xev reports
// them from the root window: a splash that lives for a moment is still
// seen, however late a poll would have come.
class RootEvents {
public:
    RootEvents(const std::string& display, const std::string& file) : m_file(file) {
        if (access("/usr/bin/xev", X_OK) != 0)
            return;
        m_pid = StartBackground({"/bin/sh", "-c",
                                 "DISPLAY=" + display +
                                     " exec /usr/bin/xev -root -event substructure -event property"
                                     " > '" + file + "'"});
        // Ready once a change of a root property comes back through it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Text().find("_VARNEL_MARK") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            RunProgram({"/usr/bin/xprop", "-root", "-f", "_VARNEL_MARK", "8s", "-set",
                        "_VARNEL_MARK", "1"},
                       {{"DISPLAY", display}}, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_ready = Text().find("_VARNEL_MARK") != std::string::npos;
    }
    ~RootEvents() { StopChild(m_pid); }
    bool ready() const { return m_ready; }
    std::string Text() const { return ReadWholeFile(m_file); }
    // The id of the first window made with this size, or "".
    std::string Created(int width, int height) const {
        std::smatch m;
        const std::string text = Text();
        const std::regex made("CreateNotify event[^\n]*\n\\s*parent 0x[0-9a-f]+, window (0x[0-9a-f]+), "
                              "\\([-0-9]+,[-0-9]+\\), width " +
                              std::to_string(width) + ", height " + std::to_string(height) + "\n");
        return std::regex_search(text, m, made) ? m[1].str() : std::string();
    }
    // Whether an event of this kind ("MapNotify", "DestroyNotify") came for
    // the window.
    bool Saw(const std::string& kind, const std::string& window) const {
        return std::regex_search(Text(), std::regex(kind + " event[^\n]*\n\\s*event 0x[0-9a-f]+, window " +
                                                    window + "[,\\n]"));
    }

private:
    std::string m_file;
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST_F(ShellTest, TheSplashShowsUntilTheWindowIsActivated) {
    const std::string gif = catalog_ / "splash.gif";
    ASSERT_EQ(RunProgram({"/usr/bin/convert", "-delay", "2", "-size", "37x23", "xc:red",
                          "xc:blue", "-loop", "0", gif})
                  .exitCode,
              0);
    RootEvents events(display_.name(), home_ / "xev.txt");
    if (!events.ready())
        GTEST_SKIP() << "no xev";
    Configure(BrowserSettings("setstring(\"SPLASH.FILE\", \"CATALOG\", \"$PROGDIR$/splash.gif\");\n"));
    Start();
    std::string splash;
    EXPECT_TRUE(Eventually([&] { return !(splash = events.Created(37, 23)).empty(); }, 30000))
        << LogText() << events.Text();
    EXPECT_TRUE(Eventually([&] { return events.Saw("MapNotify", splash); })) << events.Text();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty());
    EXPECT_TRUE(Eventually([&] { return events.Saw("DestroyNotify", splash); })) << events.Text();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

TEST_F(ShellTest, ABadSplashPictureGivesNoSplash) {
    catalog_.Write("broken.gif", "GIF89a not really");
    Configure(BrowserSettings("setstring(\"SPLASH.FILE\", \"CATALOG\", \"$PROGDIR$/broken.gif\");\n"));
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_NE(LogText().find("[APP: the splash picture "), std::string::npos) << LogText();
}

} // namespace
