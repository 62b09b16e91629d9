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

TEST_F(ShellTest, TheSplashShowsUntilTheWindowIsActivated) {
    const std::string gif = catalog_ / "splash.gif";
    ASSERT_EQ(RunProgram({"/usr/bin/convert", "-delay", "2", "-size", "37x23", "xc:red",
                          "xc:blue", "-loop", "0", gif})
                  .exitCode,
              0);
    Configure(BrowserSettings("setstring(\"SPLASH.FILE\", \"CATALOG\", \"$PROGDIR$/splash.gif\");\n"));
    Start();
    const auto splashShown = [&] {
        return X({"/usr/bin/xwininfo", "-root", "-tree"}).find(" 37x23+") != std::string::npos;
    };
    EXPECT_TRUE(Eventually(splashShown, 20000)) << LogText();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty());
    EXPECT_TRUE(Eventually([&] { return !splashShown(); }, 10000));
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
