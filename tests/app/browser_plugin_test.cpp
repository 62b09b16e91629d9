// Browser mode with a browser plug-in: the calls that connect it, in their
// order, navigation vetoes through BeforeNavigate, the built-ins that reach
// it, and the fall-backs to the built-in browser.
#include "tests/app/shell_fixture.h"

namespace {

std::string PluginSettings(const std::string& folder) {
    return "setstring(\"BROWSER\", \"CATALOG.UI\", \"chromium\");\n"
           "setstring(\"BROWSER_PATH\", \"CATALOG.UI\", \"" +
           folder + "\");\n";
}

TEST_F(ShellTest, ThePluginIsConnectedInOrderAndCancelsThroughTheHook) {
    Configure(BrowserSettings(PluginSettings(VARNEL_BINARY_DIR "/tests/fake_browser")));
    const std::string calls = home_ / "calls.txt";
    Start({"FAKE_BROWSER_LOG=" + calls});
    ASSERT_TRUE(Eventually([&] {
        return ReadWholeFile(calls).find("?report=1 go") != std::string::npos;
    })) << ReadWholeFile(calls) << LogText();
    const std::string text = ReadWholeFile(calls);
    const std::regex order("Init\nSetCallback mozilla_callback_interface\nSetHost qvia_interface\n"
                           "CreateView\nNavigate (http://localhost:[0-9]+/)\n"
                           "BeforeNavigate \\1 go\nBeforeNavigate \\1blocked cancel\n"
                           "(FindFrameWindow \\[\\]\nExecuteScript document.title\n"
                           "FindFrameWindow \\[\\]\n)BeforeNavigate \\1\\?report=1 go\n");
    EXPECT_TRUE(std::regex_search(text, order)) << text;
    // injectjs reached the plug-in, saveframesource got its false, and the
    // frame map of the built-in browser stays empty.
    EXPECT_NE(Hooks().find("width=0 height=0 other=0 unknown=0 inject=1 save=0 browser=chromium"),
              std::string::npos)
        << Hooks();
    EXPECT_FALSE(WaitWindow("^Shell Test").empty());
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_NE(ReadWholeFile(calls).find("Destroyed"), std::string::npos);
    EXPECT_NE(LogText().find("[fake browser: navigated]"), std::string::npos);
}

// The callbacks the delivered plug-in does not use: wide log text,
// ONFINISHED_LOADING's answer per frame, a new window with its own view,
// and a view whose window the plug-in closes; a call without its context
// or out argument does nothing.
TEST_F(ShellTest, ThePluginsOtherCallbacksReachTheHost) {
    catalog_.Write("scripts/ONFINISHED_LOADING.b",
                   "main(frame, url) {\n"
                   "  writefile(\"hooks.txt\", \"FINISHED [\" + frame + \"] \" + url + \"\\n\", \"a\");\n"
                   "  return frame == \"contentIFRAME\";\n"
                   "}\n");
    Configure(BrowserSettings(PluginSettings(VARNEL_BINARY_DIR "/tests/fake_browser")));
    const std::string calls = home_ / "calls.txt";
    Start({"FAKE_BROWSER_LOG=" + calls, "FAKE_BROWSER_CALLBACKS=1"});
    ASSERT_TRUE(Eventually([&] {
        return ReadWholeFile(calls).find("\nCloseWindow\n") != std::string::npos;
    })) << ReadWholeFile(calls) << LogText();
    EXPECT_NE(ReadWholeFile(calls).find("FinishedLoading contentIFRAME true\n"
                                        "FinishedLoading other false\n"
                                        "null arguments ignored\n"
                                        "CreateView\n"
                                        "OpenNewWindow views 1->2\n"
                                        "CloseWindow\n"),
              std::string::npos)
        << ReadWholeFile(calls);
    const std::string hooks = Hooks();
    EXPECT_TRUE(std::regex_search(hooks, std::regex("FINISHED \\[contentIFRAME\\] http://localhost:[0-9]+/\n"
                                                    "FINISHED \\[other\\] http://localhost:[0-9]+/\n")))
        << hooks;
    // The calls without context ran no script.
    EXPECT_EQ(hooks.rfind("FINISHED"), hooks.find("FINISHED [other]")) << hooks;
    // The new window stays hidden; the main window still shows.
    EXPECT_FALSE(WaitWindow("^Shell Test").empty());
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_NE(LogText().find("[fake browser: Gr\u00fc\u00dfe 20 \u20ac]\n"), std::string::npos)
        << LogText();
}

TEST_F(ShellTest, APluginWithoutViewsOrLibraryLeavesTheBuiltInBrowser) {
    // A plug-in that makes no view is dropped: "IE" is stored.
    Configure(BrowserSettings(PluginSettings(VARNEL_BINARY_DIR "/tests/fake_browser")));
    Start({"FAKE_BROWSER_LOG=" + home_ / "calls.txt", "FAKE_BROWSER_NO_VIEW=1"});
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    EXPECT_NE(Report().find(" browser=IE"), std::string::npos) << Hooks();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_EQ(ReadWholeFile(home_ / "calls.txt").find("Navigate"), std::string::npos);
}

TEST_F(ShellTest, AMissingPluginLibraryIsLoggedAndTheBuiltInBrowserShows) {
    Configure(BrowserSettings(PluginSettings(home_.path())));
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_NE(LogText().find("[MozPlugIn Loader exception: "), std::string::npos) << LogText();
}

} // namespace
