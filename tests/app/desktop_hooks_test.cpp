// The scripts' window built-ins in browser mode: setApplicationTitle retitles
// the main window, dirdialog shows a modal folder chooser (cancelled: "",
// confirmed: the folder), closeSplash (and the first page of a mask) takes
// the splash away before the window is ever activated, the clipboard built-ins use the display's
// clipboard, which other programs read and fill, and message boxes wait for
// their answer.
#include "tests/app/shell_fixture.h"

#include <sstream>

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

// Another X program on the same display: "text" and "html" print what the
// clipboard offers as text and as text/html; "own TEXT FILE" puts TEXT on the
// clipboard, writes FILE once it owns it and keeps serving it.
constexpr char kClipboardHelper[] = R"(import sys, gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk, GLib
cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
mode = sys.argv[1]
if mode == 'text':
    t = cb.wait_for_text()
    sys.stdout.buffer.write(('[%s]' % (t or '')).encode())
elif mode == 'html':
    d = cb.wait_for_contents(Gdk.Atom.intern('text/html', False))
    data = d.get_data() if d is not None and d.get_length() >= 0 else b''
    sys.stdout.buffer.write(b'[' + data + b']')
else:
    cb.set_text(sys.argv[2], -1)
    def ready():
        open(sys.argv[3], 'w').write('ready')
        return False
    GLib.idle_add(ready)
    GLib.timeout_add_seconds(120, Gtk.main_quit)
    Gtk.main()
)";

TEST_F(ShellTest, ClipboardIsTheDisplaysSharedWithOtherPrograms) {
    if (access("/usr/bin/python3", X_OK) != 0 ||
        RunProgram({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0')"})
                .exitCode != 0)
        GTEST_SKIP() << "no python3 with GTK bindings";
    Configure(BrowserSettings());
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    const std::string helper = home_.Write("clip.py", kClipboardHelper);
    const auto other = [&](const std::string& mode) {
        return RunProgram({"/usr/bin/python3", helper, mode},
                          {{"DISPLAY", display_.name()}, {"GDK_BACKEND", "x11"}}, 60)
            .out;
    };
    const auto hooked = [&](const std::string& text) {
        return Eventually([&] { return Hooks().find(text) != std::string::npos; });
    };

    Click("contentIFRAME", "popup.html?copytext");
    ASSERT_TRUE(hooked("copytext copied=")) << Hooks();
    EXPECT_EQ(other("text"), "[Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac 1]");

    // HTML replaces the text; other programs get the markup without the
    // offset header that Windows readers expect.
    Click("contentIFRAME", "popup.html?copyhtml");
    ASSERT_TRUE(hooked("copyhtml copied=")) << Hooks();
    EXPECT_EQ(other("text"), "[]");
    const std::string html = other("html");
    EXPECT_NE(html.find("<b>fett</b>"), std::string::npos) << html;
    EXPECT_EQ(html.find("StartFragment:"), std::string::npos) << html;

    // A text another program put there is what the script reads.
    const std::string ready = home_ / "owner-ready";
    const pid_t owner =
        StartBackground({"/usr/bin/env", "DISPLAY=" + display_.name(), "GDK_BACKEND=x11",
                         "/usr/bin/python3", helper, "own", "von au\xc3\x9f" "en", ready});
    ASSERT_GT(owner, 0);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(ready); }));
    Click("contentIFRAME", "popup.html?paste");
    EXPECT_TRUE(hooked("paste clip=[von au\xc3\x9f" "en]")) << Hooks();
    StopChild(owner);

    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

// filedialog in browser mode: the save dialog adds the default extension
// to a typed name and asks before it replaces a file (No by default); the
// open dialog cancelled with Escape answers "".
TEST_F(ShellTest, ScriptsAskForAFileToSaveOrOpen) {
    Configure(BrowserSettings());
    const std::string start = home_ / "start";
    home_.Write("start/notes.txt", "kept\n");
    Start({"PICK_START=" + start});
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    const auto answered = [&](const std::string& mark, const std::string& file) {
        return Eventually([&] {
            return Hooks().find(mark + " file=[" + file + "]\n") != std::string::npos;
        });
    };
    // Types the keys into the window of that title once it shows.
    const auto keys = [&](const std::string& title, const std::vector<std::string>& sequence) {
        const std::string window = WaitWindow("^" + title + "$");
        if (window.empty())
            return false;
        X({"/usr/bin/xdotool", "windowactivate", "--sync", window});
        for (const std::string& key : sequence) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (key.rfind("type:", 0) == 0)
                X({"/usr/bin/xdotool", "type", "--delay", "30", key.substr(5)});
            else
                X({"/usr/bin/xdotool", "key", key});
        }
        return true;
    };

    // A name typed without extension.
    Click("contentIFRAME", "popup.html?savefile=1");
    ASSERT_TRUE(keys("Save As", {"ctrl+a", "type:report", "Return"})) << Hooks();
    EXPECT_TRUE(answered("savefile=1", start + "/report.txt")) << Hooks();

    // notes.txt exists: Return keeps it and the dialog stays; Yes replaces.
    Click("contentIFRAME", "popup.html?savefile=2");
    ASSERT_TRUE(keys("Save As", {"Return"})) << Hooks();
    ASSERT_TRUE(keys("Confirm Save As", {"Return"})) << Hooks();
    EXPECT_TRUE(Eventually([&] { return FindWindow("^Confirm Save As$").empty(); }, 10000));
    EXPECT_EQ(Hooks().find("savefile=2"), std::string::npos) << Hooks();
    ASSERT_TRUE(keys("Save As", {"Return"})) << Hooks();
    ASSERT_TRUE(keys("Confirm Save As", {"alt+y"})) << Hooks();
    EXPECT_TRUE(answered("savefile=2", start + "/notes.txt")) << Hooks();
    EXPECT_EQ(ReadWholeFile(start + "/notes.txt"), "kept\n");

    Click("contentIFRAME", "popup.html?openfile=1");
    ASSERT_TRUE(keys("Open", {"Escape"})) << Hooks();
    EXPECT_TRUE(answered("openfile=1", "")) << Hooks();
    EXPECT_TRUE(Eventually([&] { return FindWindow("^Open$").empty(); }, 10000));

    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

TEST_F(ShellTest, MessageBoxesWaitForTheButtonChosen) {
    Configure(BrowserSettings());
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    // Opens the page that shows a box, waits for the box, types the keys and
    // gives what the hook wrote after the page's address.
    const auto answer = [&](const std::string& page, const std::string& title,
                            const std::string& keys) -> std::string {
        Click("contentIFRAME", "popup.html?" + page);
        const std::string box = WaitWindow(title);
        if (box.empty())
            return "no box: " + Hooks();
        X({"/usr/bin/xdotool", "windowactivate", "--sync", box});
        std::vector<std::string> argv{"/usr/bin/xdotool", "key", "--delay", "100"};
        std::istringstream names(keys);
        for (std::string key; names >> key;)
            argv.push_back(key);
        X(argv);
        std::string said = "no answer: " + Hooks();
        Eventually([&] {
            const std::string hooks = Hooks();
            const size_t at = hooks.find(page + " ");
            if (at == std::string::npos)
                return false;
            const size_t from = at + page.size() + 1;
            said = hooks.substr(from, hooks.find('\n', from) - from);
            return true;
        });
        EXPECT_TRUE(Eventually([&] { return FindWindow(title).empty(); }, 10000)) << page;
        return said;
    };
    // Return takes the default button, here the second (No).
    EXPECT_EQ(answer("boxyesno", "^shell-test$", "Return"), "answer=7");
    // Escape answers Cancel; a box without Cancel stays until a button is chosen.
    EXPECT_EQ(answer("boxokcancel", "^shell-test$", "Escape"), "answer=2");
    EXPECT_EQ(answer("again-boxyesno", "^shell-test$", "Escape alt+y"), "answer=6");
    EXPECT_EQ(answer("boxthree", "^shell-test$", "alt+n"), "answer=7");
    EXPECT_EQ(answer("alertbox", "^Script Message$", "Return"), "alerted");

    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

// A script error shows its report in a "Script Error" box (the report also
// goes to the log first); the program waits for OK and goes on. The
// catalogue setting can switch the boxes on, never off. An evaluated text
// runs with boxes off: its error gives the log line only.
TEST_F(ShellTest, ScriptErrorsShowABoxUntilOk) {
    Configure(BrowserSettings("setbool(\"SHOW_ERROR_MESSAGES\", \"CATALOG.CORVEL\", false);\n"));
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();

    Click("contentIFRAME", "popup.html?scripterror");
    const std::string box = WaitWindow("^Script Error$");
    ASSERT_FALSE(box.empty()) << LogText();
    const auto logged = [&](const std::string& text) {
        return Eventually([&] { return LogText().find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("*************************************\nunknown function: noSuchFunction"))
        << LogText();
    X({"/usr/bin/xdotool", "windowactivate", "--sync", box});
    X({"/usr/bin/xdotool", "key", "Return"});
    EXPECT_TRUE(Eventually([&] { return FindWindow("^Script Error$").empty(); }, 10000));
    EXPECT_FALSE(Report().empty()) << Hooks() << LogText();

    Click("contentIFRAME", "popup.html?evalerror");
    EXPECT_TRUE(Eventually([&] { return Hooks().find("evalerror evaluated=") != std::string::npos; }))
        << Hooks() << LogText();
    EXPECT_TRUE(FindWindow("^Script Error$").empty());
    EXPECT_TRUE(logged("unknown function: noSuchEvalFunction")) << LogText();

    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

// With windows, beep rings the display's bell and answers non-zero; the
// window-less answer is 0 (the golden system run).
TEST_F(ShellTest, BeepRingsTheDisplaysBell) {
    Configure(BrowserSettings());
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    Click("contentIFRAME", "popup.html?beep");
    EXPECT_TRUE(Eventually([&] { return Hooks().find(" beeped=1") != std::string::npos; }))
        << Hooks() << LogText();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_NE(LogText().find("[beep: 440 Hz, 10 ms]"), std::string::npos) << LogText();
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
    // The first page of a mask takes the splash away too: a session request
    // whose PROCESS opens a mask builds that mask's page.
    std::filesystem::remove(catalog_ / "hooks.txt");
    catalog_.Write("scripts/PROCESS.b", "#mode(ecma)\nthis.new_dlg = \"MASK_A\";\n");
    catalog_.Write("scripts/BuildDlgVars.b",
                   "#mode(ecma)\nwritefile(\"built.txt\", \"BuildDlgVars\\n\", \"a\");\n");
    std::string init = ReadWholeFile(catalog_ / "scripts/INIT_CATALOG.b");
    init += "setstring(\"START_URL\", \"CATALOG.UI\", \"/qvia?start=1\");\n";
    catalog_.Write("scripts/INIT_CATALOG.b", init);
    Start({"SHELL_SPLASH=keep"});
    ASSERT_TRUE(Eventually([&] { return Hooks().find("/qvia?start=1") != std::string::npos; }))
        << Hooks() << LogText();
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(catalog_ / "built.txt"); }))
        << LogText();
    EXPECT_TRUE(Eventually([&] { return !splashShown(); }, 10000));
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

} // namespace
