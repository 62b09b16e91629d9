// Browser mode with the built-in browser: the window appears at its first
// page titled from the template, obeys the page's window commands, opens
// pop-ups, hands external targets to the desktop's handler (and refuses a
// program), and closes through ONCLOSE_BROWSER and APP.
#include "tests/app/shell_fixture.h"

namespace {

bool Near(int value, int expected, int slack) {
    return value >= expected - slack && value <= expected + slack;
}

TEST_F(ShellTest, TheWindowShowsItsPageAndObeysItsCommands) {
    Configure(BrowserSettings());
    catalog_.Write("tool.sh", "#!/bin/sh\necho ran > ran.txt\n");
    catalog_.Write("docs/manual.pdf", "%PDF-1.4\n");
    Start();
    const std::string id = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(id.empty()) << LogText();
    Geometry g = WindowGeometry(id);
    EXPECT_EQ(g.width, 810);
    EXPECT_EQ(g.height, 605);
    // No longer topmost once shown; centred on the first load.
    EXPECT_EQ(Property(id, "_NET_WM_STATE").find("ABOVE"), std::string::npos);
    EXPECT_TRUE(Near(g.x, (1024 - 810) / 2, 12)) << g.x;

    // The page is painted (its background colour).
    const std::string pixel =
        RunProgram({"/usr/bin/import", "-window", id, "-crop", "1x1+400+300", "txt:-"},
                   {{"DISPLAY", display_.name()}}, 20)
            .out;
    EXPECT_NE(pixel.find("srgb(51,102,204)"), std::string::npos) << pixel;

    Click("", "javascript:void(QVIA_RESIZE(640,480))");
    EXPECT_TRUE(Eventually([&] {
        g = WindowGeometry(id);
        return g.width == 640 && g.height == 480;
    })) << g.width << "x" << g.height;
    // Malformed commands change nothing; the built-ins report the view.
    for (const char* bad : {"javascript:void(QVIA_RESIZE(800))",
                            "javascript:void(QVIA_RESIZE(40000,300))",
                            "javascript:void(QVIA_RESIZE('a',3))",
                            "javascript:void(QVIA_MOVE_WINDOW(5))"}) {
        Click("", bad);
        Report();
    }
    const std::string report = Report();
    EXPECT_NE(report.find("NAVIGATE [contentIFRAME] http://localhost:"), std::string::npos)
        << report;
    EXPECT_NE(report.find(" width=640 height=480 other=0 unknown=0 inject=0 save=0 browser="),
              std::string::npos)
        << report;
    const Geometry before = WindowGeometry(id);
    EXPECT_EQ(before.width, 640);
    EXPECT_EQ(before.height, 480);

    Click("", "javascript:void(QVIA_MOVE_WINDOW(-10,20))");
    EXPECT_TRUE(Eventually([&] {
        g = WindowGeometry(id);
        return g.x == before.x - 10 && g.y == before.y + 20;
    })) << g.x << "," << g.y << " from " << before.x << "," << before.y;
    Click("", "javascript:void(QVIA_CENTER_WINDOW())");
    EXPECT_TRUE(Eventually([&] {
        g = WindowGeometry(id);
        return Near(g.x, (1024 - 640) / 2, 12) && Near(g.y, (768 - 480) / 2, 30);
    })) << g.x << "," << g.y;

    Click("", "javascript:void(QVIA_MAXIMIZE_WINDOW())");
    EXPECT_TRUE(Eventually([&] {
        return Property(id, "_NET_WM_STATE").find("MAXIMIZED_HORZ") != std::string::npos;
    }));
    Click("", "javascript:void(QVIA_NORMAL_WINDOW())");
    EXPECT_TRUE(Eventually([&] {
        return Property(id, "_NET_WM_STATE").find("MAXIMIZED") == std::string::npos;
    }));
    Click("", "javascript:void(QVIA_MINIMIZE_WINDOW())");
    EXPECT_TRUE(Eventually(
        [&] { return Property(id, "WM_STATE").find("Iconic") != std::string::npos; }));
    Click("", "javascript:void(QVIA_NORMAL_WINDOW())");
    EXPECT_TRUE(Eventually(
        [&] { return Property(id, "WM_STATE").find("Normal") != std::string::npos; }));

    // A pop-up gets a window of its own.
    Click("_blank", "popup.html");
    EXPECT_FALSE(WaitWindow("^Shell Test - Popup Page$").empty());

    // A PDF document goes to the desktop's handler, the window stays; a
    // program is refused.
    Click("", "file://" + catalog_.path() + "/docs/manual.pdf");
    EXPECT_TRUE(Eventually([&] { return Opened().find("/docs/manual.pdf") != std::string::npos; }))
        << LogText();
    Click("external", "file://" + catalog_.path() + "/tool.sh");
    Report();
    EXPECT_FALSE(std::filesystem::exists(catalog_ / "ran.txt"));
    EXPECT_FALSE(FindWindow("^Shell Test - Start Page$").empty());

    // A top-frame http link opens outside and the window that followed it
    // closes, which ends the program.
    Click("", "http://example.invalid/page?sessionid=SECRET");
    EXPECT_EQ(WaitExit(30000), 0) << LogText();
    EXPECT_NE(Opened().find("http://example.invalid/page"), std::string::npos);
    EXPECT_NE(Hooks().find("ONCLOSE_BROWSER\nAPP WM_CLOSE\n"), std::string::npos) << Hooks();
    // The refused program, logged; session ids never reach the log.
    EXPECT_NE(LogText().find("[APP: not opened outside the program: file://"), std::string::npos)
        << Hooks() << LogText();
    EXPECT_EQ(Opened().find("tool.sh"), std::string::npos);
    EXPECT_EQ(LogText().find("SECRET"), std::string::npos);
}

// Without CATALOG.TITLE the window shows the page's own title, and the
// catalogue's name for a page without one; a start URL given as a path is a
// page of the catalogue's own server, on the port it was given (PORT 0).
TEST_F(ShellTest, APathStartUrlIsTheServersPageAndThePageTitlesTheWindow) {
    Configure("setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", true);\n"
              "setstring(\"START_URL\", \"CATALOG.UI\", \"/index.html?from=path\");\n");
    catalog_.Write("html/untitled.html", "<!DOCTYPE html>\n<html><body><p>No title</p></body></html>\n");
    Start();
    ASSERT_FALSE(WaitWindow("^Start Page$").empty()) << LogText();
    Click("", "untitled.html");
    EXPECT_FALSE(WaitWindow("^shell-test$").empty()) << LogText();
}

TEST_F(ShellTest, OncloseBrowserAndAppKeepTheWindowOpen) {
    Configure(BrowserSettings());
    // ONCLOSE_BROWSER refuses the close box.
    Start({"SHELL_KEEP=onclose"});
    std::string id = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(id.empty()) << LogText();
    X({"/usr/bin/wmctrl", "-c", "Shell Test - Start Page"});
    ASSERT_TRUE(Eventually([&] { return Hooks().find("ONCLOSE_BROWSER") != std::string::npos; }));
    Report();
    EXPECT_TRUE(WindowGeometry(id).viewable);
    EXPECT_EQ(Hooks().find("APP"), std::string::npos) << Hooks();
    EXPECT_EQ(WaitExit(0), -1);
    StopChild(pid_);
    pid_ = -1;

    // APP keeps it open when the page closes its window.
    std::filesystem::remove(catalog_ / "hooks.txt");
    commands_ = 0;
    commandText_ = "0\t\t\n";
    catalog_.Write("html/cmd.txt", commandText_);
    Start({"SHELL_KEEP=app"});
    id = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(id.empty());
    Click("", "javascript:void(QVIA_CLOSE_WINDOW())");
    ASSERT_TRUE(Eventually([&] { return Hooks().find("APP WM_CLOSE") != std::string::npos; }))
        << Hooks();
    EXPECT_NE(Hooks().find("ONCLOSE_BROWSER\nAPP WM_CLOSE\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(FindWindow("^Shell Test").empty());
    EXPECT_EQ(WaitExit(0), -1);
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

// With RESTOREMAINWINDOWSIZEONSTART the ini's "UI" size wins over
// CATALOG.WIDTH and HEIGHT, and closing the window keeps its size there
// for the next start; a size text that is no number keeps the created
// size. Without the switch the ini is neither read nor written.
TEST_F(ShellTest, TheWindowSizeIsKeptInTheIniFile) {
    const std::string sizes = "setstring(\"NAME\", \"CATALOG.INIFILE\", \"shell.ini\");\n"
                              "setint(\"WIDTH\", \"CATALOG\", 700);\n"
                              "setint(\"HEIGHT\", \"CATALOG\", 500);\n";
    const std::string init = ReadWholeFile(catalog_ / "scripts/INIT_CATALOG.b");
    auto run = [&](const std::string& restore, const std::string& ini) {
        std::string text = init;
        text.replace(text.find("// @SETTINGS@"), 13,
                     BrowserSettings(sizes + (restore.empty() ? ""
                                                               : "setstring(\"RESTOREMAINWINDOWSIZEONSTART\", "
                                                                 "\"CATALOG\", \"" + restore + "\");\n")));
        catalog_.Write("scripts/INIT_CATALOG.b", text);
        catalog_.Write("shell.ini", ini);
        Start();
        return WaitWindow("^Shell Test - Start Page$");
    };
    std::string id = run("True", "[UI]\nHeight=400\nWidth=600\n");
    ASSERT_FALSE(id.empty()) << LogText();
    Geometry g = WindowGeometry(id);
    EXPECT_EQ(g.width, 600);
    EXPECT_EQ(g.height, 400);
    // The user resizes it and closes it with the close box.
    X({"/usr/bin/xdotool", "windowsize", id, "660", "450"});
    EXPECT_TRUE(Eventually([&] {
        g = WindowGeometry(id);
        return g.width == 660 && g.height == 450;
    })) << g.width << "x" << g.height;
    X({"/usr/bin/wmctrl", "-i", "-c", id});
    ASSERT_EQ(WaitExit(30000), 0);
    const std::string kept = ReadWholeFile(catalog_ / "shell.ini");
    EXPECT_NE(kept.find("Height=450"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Width=660"), std::string::npos) << kept;

    // A width that is no number is not replaced by CATALOG.WIDTH: the
    // window keeps the size it was made with (the 810 x 605 of a window
    // without a size).
    id = run("true", "[UI]\nHeight=420\nWidth=wide\n");
    ASSERT_FALSE(id.empty()) << LogText();
    g = WindowGeometry(id);
    EXPECT_EQ(g.width, 810);
    EXPECT_EQ(g.height, 605);
    kill(pid_, SIGTERM);
    ASSERT_EQ(WaitExit(30000), 0);

    // Switched off: the catalogue's size, and the ini stays as it was.
    id = run("", "[UI]\nHeight=400\nWidth=600\n");
    ASSERT_FALSE(id.empty()) << LogText();
    g = WindowGeometry(id);
    EXPECT_EQ(g.width, 700);
    EXPECT_EQ(g.height, 500);
    X({"/usr/bin/wmctrl", "-i", "-c", id});
    ASSERT_EQ(WaitExit(30000), 0);
    EXPECT_NE(ReadWholeFile(catalog_ / "shell.ini").find("Height=400\nWidth=600\n"), std::string::npos);
}

TEST_F(ShellTest, AHiddenWindowLoadsButNeverShowsAndEndsOnExit) {
    Configure(BrowserSettings("setbool(\"HIDDEN\", \"CATALOG.UI\", true);\n"));
    Start();
    ASSERT_TRUE(Eventually([&] { return !FindWindow("^Shell Test - Start Page$", false).empty(); }))
        << LogText();
    Report();
    EXPECT_EQ(FindWindow("^Shell Test"), "");
    // A relative link to "exit" closes the window, which ends the program.
    Click("", "exit");
    EXPECT_EQ(WaitExit(20000), 0);
    EXPECT_NE(Hooks().find("ONCLOSE_BROWSER\nAPP "), std::string::npos) << Hooks();
}

TEST_F(ShellTest, UpdateFramesRunTheirHookAndExternalLinksGoOutside) {
    Configure(BrowserSettings(
        "setstring(\"UPDATEURL\", \"CATALOG.CATVERSION\", \"http://example.invalid/upd\");\n"));
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    // A local URL in an update frame runs the hook; 0 lets it go on.
    Click("QVIA_AUTO_UPDATE_2", "popup.html?stay");
    ASSERT_TRUE(Eventually([&] {
        return Hooks().find("AUTO_UPDATE [QVIA_AUTO_UPDATE_2] http://localhost:") !=
               std::string::npos;
    })) << Hooks();
    EXPECT_FALSE(FindWindow("^Shell Test - Start Page$").empty());
    // Under the update URL, a result other than 0 cancels and closes.
    Click("QVIA_AUTO_UPDATE_3", "http://example.invalid/upd/check?close");
    EXPECT_EQ(WaitExit(30000), 0) << Hooks();
    EXPECT_NE(Hooks().find("AUTO_UPDATE [QVIA_AUTO_UPDATE_3] http://example.invalid/upd/check"),
              std::string::npos);
    EXPECT_EQ(Opened().find("/upd/check"), std::string::npos);

    // The frame "external" opens an http link outside (no pop-up), and the
    // window that followed it closes.
    commands_ = 0;
    commandText_ = "0\t\t\n";
    catalog_.Write("html/cmd.txt", commandText_);
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty());
    Click("external", "http://example.invalid/outside");
    EXPECT_TRUE(Eventually([&] { return Opened().find("/outside") != std::string::npos; }));
    EXPECT_EQ(WaitExit(30000), 0);
}

} // namespace

namespace {

// The words of a PDF with their boxes (pdftotext -bbox), one per line:
// "xMin yMin word".
std::string PdfWords(const std::string& pdf) {
    const std::string html =
        RunProgram({"/usr/bin/pdftotext", "-bbox", pdf, "-"}, {}, 30).out;
    std::string out;
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word);
         it != std::sregex_iterator(); ++it)
        out += (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + "\n";
    return out;
}

} // namespace

TEST_F(ShellTest, APagePrintsWithThePageMarginAndTheViewIsNoDropTarget) {
    if (access("/usr/bin/pdftotext", X_OK) != 0)
        GTEST_SKIP() << "no pdftotext";
    Configure(BrowserSettings());
    // The program's temporary folder lies under TMPDIR.
    const std::string tmp = home_ / "tmp";
    std::filesystem::create_directories(tmp);
    Start({"TMPDIR=" + tmp});
    const std::string id = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(id.empty()) << LogText();
    // A file dropped on the page is refused without being looked at.
    catalog_.Write("dropped.html", "<title>Dropped</title>");
    const Geometry g = WindowGeometry(id);
    const ProgramResult probe =
        RunProgram({XDND_PROBE, id, std::to_string(g.x + g.width / 2),
                    std::to_string(g.y + g.height / 2), "file://" + catalog_ / "dropped.html"},
                   {{"DISPLAY", display_.name()}}, 40);
    EXPECT_EQ(probe.out, "dropped=0 asked=0\n") << probe.err;

    // The page's print request opens the print dialog; "Print to File"
    // writes output.pdf into the current (catalogue) folder. Its A4 page has
    // the 5 mm margin: the page's first word (the body has no margin) begins
    // 14.17 points from the left edge.
    Click("", "javascript:void(window.print())");
    const std::string dialog = WaitWindow("^Print$");
    ASSERT_FALSE(dialog.empty()) << X({"/usr/bin/xwininfo", "-root", "-tree"});
    const std::string pdf = catalog_ / "output.pdf";
    // The first printer is chosen and the dialog confirmed; keys that come
    // before the dialog takes them are given again.
    for (int attempt = 0; attempt < 10 && !FindWindow("^Print$").empty(); ++attempt) {
        X({"/usr/bin/xdotool", "windowfocus", "--sync", dialog});
        X({"/usr/bin/xdotool", "key", "Down", "Return"});
        Eventually([&] { return FindWindow("^Print$").empty(); }, 3000);
    }
    EXPECT_TRUE(Eventually([&] {
        return std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0 &&
               !PdfWords(pdf).empty();
    })) << LogText();
    const std::string words = PdfWords(pdf);
    EXPECT_EQ(words.rfind("14.17", 0), 0u) << words;
    EXPECT_NE(words.find(" Shell\n"), std::string::npos) << words;

    // The header ("&w&b&p/&P") above the body's start at 14.17 points: the
    // window title on the left, the page number and count in the centre;
    // the footer ("&b&b&d") below the body's end: today's date on the right.
    // The temporary file WebKit printed to is gone.
    const double top = 14.17, bottom = 841.89 - 14.17;
    auto wordAt = [&](const std::string& text) {
        std::istringstream in(words);
        double x = 0, y = 0;
        std::string word;
        while (in >> x >> y >> word)
            if (word == text)
                return std::pair<double, double>(x, y);
        return std::pair<double, double>(-1, -1);
    };
    const auto title = wordAt("Shell");
    EXPECT_GE(title.first, 14.0) << words;
    EXPECT_LT(title.second, top - 5) << words;
    const auto page = wordAt("1/1");
    EXPECT_GT(page.first, 250) << words;
    EXPECT_GE(page.second, 0) << words;
    EXPECT_LT(page.second, top - 5) << words;
    char today[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%x", std::localtime(&now));
    const auto date = wordAt(today);
    EXPECT_GT(date.first, 450) << today << "\n" << words;
    EXPECT_GT(date.second, bottom) << today << "\n" << words;
    EXPECT_TRUE(Eventually([&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 tmp, std::filesystem::directory_options::skip_permission_denied))
            if (entry.path().filename().string().rfind("print-", 0) == 0)
                return false;
        return true;
    }));
}
