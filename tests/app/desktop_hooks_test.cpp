// The scripts' window built-ins in browser mode: setApplicationTitle retitles
// the main window, dirdialog shows a modal folder chooser (cancelled: "",
// confirmed: the folder), closeSplash takes the splash away before the
// window is ever activated.
#include "tests/app/shell_fixture.h"

namespace {

TEST_F(ShellTest, ScriptsRetitleTheWindowAndAskForAFolder) {
    Configure(BrowserSettings());
    std::filesystem::create_directories(home_ / "start/inner");
    Start({"PICK_START=" + home_ / "start"});
    const std::string id = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(id.empty()) << LogText();

    Click("contentIFRAME", "popup.html?retitle");
    EXPECT_FALSE(WaitWindow("^Retitled by script$", 20000).empty()) << Hooks();
    EXPECT_TRUE(FindWindow("^Shell Test - Start Page$").empty());

    // Escape cancels.
    Click("contentIFRAME", "popup.html?pickfolder=1");
    std::string chooser = WaitWindow("^Pick a folder$");
    ASSERT_FALSE(chooser.empty()) << Hooks();
    X({"/usr/bin/xdotool", "windowactivate", "--sync", chooser});
    X({"/usr/bin/xdotool", "key", "Escape"});
    EXPECT_TRUE(Eventually([&] { return Hooks().find("pickfolder=1 folder=[]\n") != std::string::npos; }))
        << Hooks();
    EXPECT_TRUE(Eventually([&] { return FindWindow("^Pick a folder$").empty(); }, 10000));

    // A typed path, confirmed with Return.
    Click("contentIFRAME", "popup.html?pickfolder=2");
    chooser = WaitWindow("^Pick a folder$");
    ASSERT_FALSE(chooser.empty()) << Hooks();
    X({"/usr/bin/xdotool", "windowactivate", "--sync", chooser});
    X({"/usr/bin/xdotool", "key", "ctrl+l"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    X({"/usr/bin/xdotool", "type", "--delay", "30", home_ / "start/inner"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    X({"/usr/bin/xdotool", "key", "Return"});
    EXPECT_TRUE(Eventually([&] {
        return Hooks().find("pickfolder=2 folder=[" + home_ / "start/inner]\n") != std::string::npos;
    })) << Hooks();

    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

TEST_F(ShellTest, CloseSplashTakesTheSplashAway) {
    const std::string gif = catalog_ / "splash.gif";
    ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "37x23", "xc:red", gif}).exitCode, 0);
    // A hidden window is never activated: only closeSplash ends the splash.
    Configure(BrowserSettings("setstring(\"SPLASH.FILE\", \"CATALOG\", \"$PROGDIR$/splash.gif\");\n"
                              "setstring(\"HIDDEN\", \"CATALOG.UI\", \"true\");\n"));
    const auto splashShown = [&] {
        return X({"/usr/bin/xwininfo", "-root", "-tree"}).find(" 37x23+") != std::string::npos;
    };
    for (const bool close : {false, true}) {
        std::filesystem::remove(catalog_ / "hooks.txt");
        Start({std::string("SHELL_SPLASH=") + (close ? "close" : "keep")});
        ASSERT_TRUE(Eventually([&] { return Hooks().find("NAVIGATE") != std::string::npos; }))
            << LogText();
        if (close)
            EXPECT_TRUE(Eventually([&] { return !splashShown(); }, 10000));
        else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            EXPECT_TRUE(splashShown());
        }
        kill(pid_, SIGTERM);
        EXPECT_EQ(WaitExit(20000), 0);
    }
}

} // namespace
