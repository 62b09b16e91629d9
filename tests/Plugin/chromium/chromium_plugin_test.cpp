// Varnel in browser mode with the "chromium" plug-in: the catalogue's page
// from its own server in a WebKit view inside the host's window, the
// navigation veto, window.open into a second host window, injected script,
// and the main window's zoom and geometry kept in the user file.
#include "tests/app/shell_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

class ChromiumTest : public ShellTest {
protected:
    void UsePlugin(const std::string& more = "") {
        Configure(BrowserSettings("setstring(\"BROWSER\", \"CATALOG.UI\", \"chromium\");\n"
                                  "setstring(\"BROWSER_PATH\", \"CATALOG.UI\", \"" VARNEL_BINARY_DIR
                                  "/bin\");\n"
                                  "setstring(\"TYPE\", \"MIMETYPE.JS\", \"text/javascript\");\n" +
                                  more));
    }
    // The plug-in's own lines, written at once (the host's log file is
    // written in blocks).
    std::string DebugLog() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home_ / "tmp/_qvcef", error))
            return ReadWholeFile(entry.path() / "debug.log");
        return "";
    }
    std::string UserFile() const {
        return ReadWholeFile(home_ / "data/qvcef/profile/chromium_plugin_user.ini");
    }
};

TEST_F(ChromiumTest, ShowsTheCatalogueAndAsksTheHostBeforeEveryNavigation) {
    UsePlugin();
    catalog_.Write("html/console.html",
                   "<!DOCTYPE html><html><body>\n<script>console.log('page says', 42)</script>"
                   "</body></html>\n");
    catalog_.Write("html/sub.html", "<!DOCTYPE html><html><body>\n<script src=\"ok.js\"></script>"
                                    "<script src=\"blocked.js\"></script></body></html>\n");
    catalog_.Write("html/ok.js", "console.log('ok script ran'); location.href = 'popup.html?okran';\n");
    catalog_.Write("html/blocked.js", "console.log('blocked script ran');\n");
    const std::string hook = catalog_ / "scripts/ONBEFORE_NAVIGATE.b";
    std::string text = ReadWholeFile(hook);
    text.replace(text.find("  writefile("), 0,
                 "  if (url.indexOf(\"inject\") >= 0)\n"
                 "    injectjs(\"\", \"console.log('injected ' + (1 + 1))\");\n");
    catalog_.Write("scripts/ONBEFORE_NAVIGATE.b", text);
    Start();
    // The plug-in's page titles the window through CATALOG.TITLE.
    const std::string main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();
    EXPECT_EQ(LogText().find("MozPlugIn Loader exception"), std::string::npos);
    // The hook sees frame navigations with their frame; the built-ins reach
    // the plug-in (injectjs true, saveframesource false).
    const std::string report = Report();
    EXPECT_NE(report.find("NAVIGATE [contentIFRAME] http://localhost:"), std::string::npos)
        << Hooks();
    EXPECT_NE(report.find("inject=1 save=0 browser=chromium"), std::string::npos) << report;
    // A vetoed navigation is asked for and never loaded: the next report
    // still follows.
    Click("contentIFRAME", "popup.html?blocked");
    EXPECT_FALSE(Report().empty());
    EXPECT_NE(Hooks().find("NAVIGATE [contentIFRAME] http://localhost:"), std::string::npos);
    EXPECT_NE(Hooks().find("popup.html?blocked"), std::string::npos) << Hooks();
    // Console lines of any frame reach the log; script injected by the
    // hook runs once; a vetoed sub-resource is asked for with an empty frame
    // and never loaded while the others load.
    Click("contentIFRAME", "console.html");
    Click("contentIFRAME", "popup.html?inject");
    Click("contentIFRAME", "sub.html");
    EXPECT_TRUE(Eventually([&] {
        return Hooks().find("popup.html?okran") != std::string::npos;
    })) << Hooks();
    EXPECT_TRUE(std::regex_search(Hooks(), std::regex("NAVIGATE \\[\\] http://localhost:[0-9]+/ok.js")))
        << Hooks();
    EXPECT_FALSE(Report().empty());
    EXPECT_TRUE(std::regex_search(Hooks(), std::regex("NAVIGATE \\[\\] http://localhost:[0-9]+/blocked.js")))
        << Hooks();

    // window.open with a target: a second host window shows the page.
    Click("namedPopup", "popup.html");
    EXPECT_FALSE(WaitWindow("^Shell Test - Popup Page$").empty()) << LogText();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("[CONSOLE_LOG: page says 42, http://localhost:"), std::string::npos) << log;
    EXPECT_NE(log.find("/console.html (2)]"), std::string::npos) << log;
    EXPECT_NE(log.find("[CONSOLE_LOG: injected 2, "), std::string::npos) << log;
    EXPECT_EQ(log.find("injected 2"), log.rfind("injected 2")) << log;
    EXPECT_NE(log.find("[CONSOLE_LOG: ok script ran, "), std::string::npos) << log;
    EXPECT_EQ(log.find("blocked script ran"), std::string::npos) << log;
}

TEST_F(ChromiumTest, TheMainWindowReturnsWhereItWasAfterARestart) {
    UsePlugin();
    Start();
    std::string main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();
    X({"/usr/bin/xdotool", "windowmove", main, "40", "50"});
    X({"/usr/bin/xdotool", "windowsize", main, "700", "500"});
    ASSERT_TRUE(Eventually([&] {
        const Geometry g = WindowGeometry(main);
        return g.width == 700 && g.height == 500;
    }));
    const Geometry before = WindowGeometry(main);
    kill(pid_, SIGTERM);
    ASSERT_EQ(WaitExit(20000), 0) << LogText();
    const std::string user = UserFile();
    EXPECT_NE(user.find("[APPID_"), std::string::npos) << user;
    EXPECT_NE(user.find("client_width=700\n"), std::string::npos) << user;
    EXPECT_NE(user.find("client_height=500\n"), std::string::npos) << user;
    EXPECT_NE(user.find("zoom_level=0\n"), std::string::npos) << user;

    // A broken line in the file changes nothing of the rest.
    home_.Write("data/qvcef/profile/chromium_plugin_user.ini", "garbage line\n" + user);
    Start();
    main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();
    const Geometry after = WindowGeometry(main);
    EXPECT_EQ(after.width, 700);
    EXPECT_EQ(after.height, 500);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0);
}

} // namespace

namespace {

// The stand-alone browser: a page's title replaces "cefsimple"; a refused
// port shows the error page (the window keeps its title, the program runs).
// Its settings file beside it: logging "ERROR" writes only the failure to
// "_qvcef/chromium_run.log"; "disable" writes nothing.
TEST_F(ChromiumTest, TheStandAloneBrowserShowsAPageAndTheErrorPage) {
    const std::string program = home_ / "bin/chromium_run";
    std::filesystem::create_directories(home_ / "bin");
    std::filesystem::copy_file(VARNEL_BINARY_DIR "/bin/chromium_run", program);
    std::filesystem::create_directories(home_ / "tmp/_qvcef");
    std::filesystem::permissions(home_ / "tmp/_qvcef", std::filesystem::perms::owner_all);
    const std::string log = home_ / "tmp/_qvcef/chromium_run.log";
    const auto run = [&](const std::string& url) {
        pid_ = StartBackground({"/usr/bin/env", "DISPLAY=" + display_.name(), "GDK_BACKEND=x11",
                                "WEBKIT_DISABLE_COMPOSITING_MODE=1", "NO_AT_BRIDGE=1",
                                "HOME=" + home_.path(), "XDG_DATA_HOME=" + home_ / "data",
                                "XDG_CACHE_HOME=" + home_ / "cache",
                                "XDG_RUNTIME_DIR=" + home_ / "runtime", "TMPDIR=" + home_ / "tmp",
                                program, "--url=" + url});
        ASSERT_GT(pid_, 0);
    };
    home_.Write("bin/chromium_plugin.ini", "[CHROMIUM_PLUGIN]\nlogging=disable\n");
    run("data:text/html,<title>Hello There</title><p>hi</p>");
    EXPECT_FALSE(WaitWindow("^Hello There$").empty());
    StopChild(pid_);
    pid_ = -1;
    EXPECT_FALSE(std::filesystem::exists(log));

    // A port nobody listens on: bound, then closed.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    home_.Write("bin/chromium_plugin.ini", "[CHROMIUM_PLUGIN]\nlogging=ERROR\n");
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    run(url);
    const std::string window = WaitWindow("^cefsimple$");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(Eventually([&] { return ReadWholeFile(log).find("failed to load " + url + ": ") == 0; }))
        << ReadWholeFile(log);
    EXPECT_EQ(ReadWholeFile(log).find("showing"), std::string::npos);
    EXPECT_EQ(WaitChild(pid_, 0), -1); // still running
}

} // namespace

namespace {

// Downloads from the catalogue's own server pass the "File Download" dialog
// (answered by the plug-in's test hook) into the download folder under free
// names; a program is never opened; the context menu saves the page as PDF.
TEST_F(ChromiumTest, DownloadsPassTheDialogAndThePageIsSavedAsPdf) {
    if (access("/usr/bin/pdftotext", X_OK) != 0)
        GTEST_SKIP() << "no pdftotext";
    UsePlugin("setstring(\"TYPE\", \"MIMETYPE.ZIP\", \"application/zip\");\n"
              "setstring(\"TYPE\", \"MIMETYPE.SH\", \"application/x-shellscript\");\n");
    catalog_.Write("html/data.zip", "zip bytes of the catalogue\n");
    catalog_.Write("html/tool.sh", "#!/bin/sh\necho never run\n");
    // The recording handler opens archives and shell scripts too.
    home_.Write("data/applications/varnel-record.desktop",
                "[Desktop Entry]\nType=Application\nName=Record\nExec=" + home_.path() +
                    "/record.sh %f\nMimeType=application/zip;application/x-shellscript;\n");
    home_.Write("config/mimeapps.list", "[Default Applications]\n"
                                        "application/zip=varnel-record.desktop\n"
                                        "application/x-shellscript=varnel-record.desktop\n");
    const std::string downloads = home_ / "Downloads";
    home_.Write("Downloads/data.zip", "an earlier download\n");
    std::filesystem::create_directories(home_ / "tmp");
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=save;accept;open;open;cancel;menu:32811;accept;ok"});
    const std::string main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();

    // An archive defaults to Save; the name taken gets the first free number.
    Click("contentIFRAME", "data.zip");
    ASSERT_TRUE(Eventually([&] {
        return ReadWholeFile(downloads + "/data-1.zip") == "zip bytes of the catalogue\n";
    })) << DebugLog();
    EXPECT_EQ(ReadWholeFile(downloads + "/data.zip"), "an earlier download\n");
    // It can still be opened with the associated application.
    Click("contentIFRAME", "data.zip?again");
    ASSERT_TRUE(Eventually([&] { return Opened().find("/Downloads/data-2.zip") != std::string::npos; }))
        << LogText() << Opened();
    // A shell script: Open is disabled, the dialog is cancelled, nothing is
    // written or run.
    Click("contentIFRAME", "tool.sh");
    EXPECT_TRUE(Eventually([&] { return DebugLog().find("test answer \"open\": the button is disabled") != std::string::npos; }))
        << DebugLog();
    EXPECT_FALSE(Report().empty());

    // The page's context menu: the URL to copy first, Save as PDF among the
    // items; the PDF reads back with the page's text.
    X({"/usr/bin/xdotool", "mousemove", "--window", main, "300", "200", "click", "3"});
    const std::string pdf = downloads + "/page.pdf";
    ASSERT_TRUE(Eventually([&] { return DebugLog().find("saved successfully.") != std::string::npos; }))
        << DebugLog();
    const std::string text =
        RunProgram({"/usr/bin/pdftotext", pdf, "-"}, {}, 20).out;
    EXPECT_NE(text.find("Shell test page"), std::string::npos) << text;
    // Without save_pdf_header_footer: no page numbers, no URL.
    EXPECT_EQ(text.find("1/1"), std::string::npos) << text;
    EXPECT_EQ(text.find("localhost:"), std::string::npos) << text;
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();

    const std::string log = LogText();
    EXPECT_NE(log.find("File Download data.zip (application/zip) open enabled, default Save"),
              std::string::npos) << log;
    EXPECT_NE(log.find("File Download tool.sh (application/x-shellscript) open disabled"),
              std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(
        log, std::regex("context menu \\[http://localhost:[0-9]+/[^ ]*  \\(Copy URL\\)\\]\\|\\.\\.\\.\\|"
                        "\\[Reload\\]\\|\\[Zoom \\+\\]\\[Zoom -\\]\\[Zoom 100%\\]\\|\\[Save as PDF\\]\\|"
                        "\\[Open DevTools\\]\\|\\[x Enable file cache\\]\\|\\[Show engine version\\]\\]")))
        << log;
    EXPECT_NE(log.find("Save as PDF: File \"" + pdf + "\" saved successfully."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(downloads + "/tool.sh"));
    EXPECT_EQ(Opened().find("tool.sh"), std::string::npos) << Opened();
    const std::string user = UserFile();
    EXPECT_NE(user.find("default_download_dir=" + downloads + "/\n"), std::string::npos) << user;
    EXPECT_NE(user.find("enable_file_cache=true\n"), std::string::npos) << user;

    // With save_pdf_header_footer the saved page has the title and the date
    // above and its URL and the page numbers below.
    home_.Write("data/qvcef/profile/chromium_plugin_user.ini",
                user + "save_pdf_header_footer=true\n");
    // The debug log read below is the new run's, and the new page starts
    // from an empty command list (it would replay the clicks above, whose
    // download dialogs would take the answers meant for this run).
    std::filesystem::remove_all(home_ / "tmp/_qvcef");
    commands_ = 0;
    commandText_ = "0\t\t\n";
    catalog_.Write("html/cmd.txt", commandText_);
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=menu:32811;accept;ok"});
    const std::string again = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(again.empty()) << LogText();
    X({"/usr/bin/xdotool", "mousemove", "--window", again, "300", "200", "click", "3"});
    std::string savedLog;
    std::smatch saved;
    const std::regex savedLine("File \"([^\"]+)\" saved successfully\\.");
    ASSERT_TRUE(Eventually([&] {
        savedLog = DebugLog();
        return std::regex_search(savedLog, saved, savedLine) && saved[1] != pdf;
    })) << DebugLog();
    const std::string stamped =
        RunProgram({"/usr/bin/pdftotext", saved[1].str(), "-"}, {}, 20).out;
    EXPECT_NE(stamped.find("Shell test page"), std::string::npos) << stamped;
    EXPECT_NE(stamped.find("1/1"), std::string::npos) << stamped;
    EXPECT_TRUE(std::regex_search(stamped, std::regex("http://localhost:[0-9]+/"))) << stamped;
}

} // namespace

namespace {

// The library file beside a copy of the plug-in: skip_app_launcher_dialog
// saves an archive and opens a document of an associated type without the
// dialog, but a program still gets it; the menu loses the items its
// settings turn off.
TEST_F(ChromiumTest, TheLibraryFileSkipsTheDialogButNeverForAProgram) {
    const std::string folder = home_ / "plugin";
    std::filesystem::create_directories(folder);
    std::filesystem::copy(VARNEL_BINARY_DIR "/bin/chromium_plugin.so", folder);
    std::filesystem::copy(VARNEL_BINARY_DIR "/bin/chromium_run.d", folder + "/chromium_run.d",
                          std::filesystem::copy_options::recursive);
    home_.Write("plugin/chromium_plugin.ini",
                "[CHROMIUM_PLUGIN]\nskip_app_launcher_dialog=1\ndisable_developer_tools=TRUE\n"
                "save_pdf_enabled=yes\n");
    Configure(BrowserSettings("setstring(\"BROWSER\", \"CATALOG.UI\", \"chromium\");\n"
                              "setstring(\"BROWSER_PATH\", \"CATALOG.UI\", \"" + folder + "\");\n"
                              "setstring(\"TYPE\", \"MIMETYPE.ZIP\", \"application/zip\");\n"
                              "setstring(\"TYPE\", \"MIMETYPE.VDAT\", \"application/x-varnel-data\");\n"
                              "setstring(\"TYPE\", \"MIMETYPE.SH\", \"application/x-shellscript\");\n"));
    catalog_.Write("html/data.zip", "zip\n");
    catalog_.Write("html/sheet.vdat", "data sheet\n");
    catalog_.Write("html/tool.sh", "#!/bin/sh\necho never run\n");
    home_.Write("data/applications/varnel-record.desktop",
                "[Desktop Entry]\nType=Application\nName=Record\nExec=" + home_.path() +
                    "/record.sh %f\nMimeType=application/zip;application/x-varnel-data;"
                    "application/x-shellscript;\n");
    home_.Write("config/mimeapps.list", "[Default Applications]\n"
                                        "application/zip=varnel-record.desktop\n"
                                        "application/x-varnel-data=varnel-record.desktop\n"
                                        "application/x-shellscript=varnel-record.desktop\n");
    std::filesystem::create_directories(home_ / "tmp");
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=accept;cancel;menu:0"});
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    const std::string downloads = home_ / "Downloads";
    // An archive: saved through the save-file dialog alone.
    Click("contentIFRAME", "data.zip");
    ASSERT_TRUE(Eventually([&] { return ReadWholeFile(downloads + "/data.zip") == "zip\n"; }))
        << DebugLog();
    // A document with an application of its own: opened at once.
    Click("contentIFRAME", "sheet.vdat");
    ASSERT_TRUE(Eventually([&] { return Opened().find("/Downloads/sheet.vdat") != std::string::npos; }))
        << DebugLog();
    // A program: the dialog shows, with Open disabled.
    Click("contentIFRAME", "tool.sh");
    EXPECT_TRUE(Eventually([&] {
        return DebugLog().find("File Download tool.sh (application/x-shellscript) open disabled") !=
               std::string::npos;
    })) << DebugLog();
    EXPECT_TRUE(Eventually([&] { return FindWindow("^File Download$").empty(); }));
    X({"/usr/bin/xdotool", "mousemove", "--window", WaitWindow("^Shell Test - Start Page$"), "300", "200",
       "click", "3"});
    EXPECT_TRUE(Eventually([&] { return DebugLog().find("context menu ") != std::string::npos; }))
        << DebugLog();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
    const std::string log = LogText(); // the debug log goes with the temporary folder
    EXPECT_EQ(log.find("File Download data.zip"), std::string::npos) << log;
    EXPECT_EQ(log.find("File Download sheet.vdat"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(downloads + "/tool.sh"));
    EXPECT_EQ(Opened().find("tool.sh"), std::string::npos) << Opened();
    // "yes" reads as false: no Save as PDF; "TRUE" hides the developer tools.
    EXPECT_NE(log.find("[Zoom 100%]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[Save as PDF]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Open DevTools"), std::string::npos) << log;
}

} // namespace

namespace {

// The context menu's commands: zoom in twice, the file cache turned off,
// and the engine's version in a host window of its own; zoom and cache are
// in the user file after the end.
TEST_F(ChromiumTest, MenuCommandsZoomToggleTheCacheAndShowTheEngineVersion) {
    UsePlugin();
    std::filesystem::create_directories(home_ / "tmp");
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=menu:32806;menu:32806;menu:32812;menu:32814"});
    const std::string main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();
    for (int menus = 1; menus <= 4; ++menus) {
        X({"/usr/bin/xdotool", "mousemove", "--window", main, "300", "200", "click", "3"});
        const auto count = [&] {
            const std::string log = DebugLog();
            int n = 0;
            for (size_t at = log.find("context menu "); at != std::string::npos;
                 at = log.find("context menu ", at + 1))
                ++n;
            return n;
        };
        ASSERT_TRUE(Eventually([&] { return count() == menus; })) << DebugLog();
    }
    EXPECT_FALSE(WaitWindow("^Shell Test - Engine version$").empty()) << DebugLog();
    const std::string log = DebugLog();
    // The cache item shows its state: on for the first three menus.
    EXPECT_NE(log.find("[x Enable file cache]"), std::string::npos) << log;
    EXPECT_NE(log.rfind("[  Enable file cache]"), std::string::npos) << log;
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
    const std::string user = UserFile();
    EXPECT_NE(user.find("zoom_level=1\n"), std::string::npos) << user;
    EXPECT_NE(user.find("enable_file_cache=false\n"), std::string::npos) << user;
}

} // namespace

namespace {

// Two clicks on one link at once: the second download is dropped while the
// first is decided. The first dialog's answers wait until the second was
// dropped.
TEST_F(ChromiumTest, TwoClicksOnOneLinkStartOneDownload) {
    UsePlugin("setstring(\"TYPE\", \"MIMETYPE.ZIP\", \"application/zip\");\n");
    catalog_.Write("html/data.zip", "zip\n");
    catalog_.Write("html/twice.html",
                   "<!DOCTYPE html><html><body><script>\n"
                   "function click() {\n"
                   "  var a = document.createElement('a');\n"
                   "  a.href = 'data.zip'; a.download = 'data.zip';\n"
                   "  document.body.appendChild(a); a.click();\n"
                   "}\nclick(); setTimeout(click, 50);\n</script></body></html>\n");
    std::filesystem::create_directories(home_ / "tmp");
    const std::string gate = home_ / "answer.gate";
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=save;accept", "CHROMIUM_PLUGIN_TEST_GATE=" + gate});
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    Click("contentIFRAME", "twice.html");
    ASSERT_TRUE(Eventually([&] {
        return DebugLog().find("/data.zip is already running]") != std::string::npos;
    })) << DebugLog();
    home_.Write("answer.gate", "");
    const std::string downloads = home_ / "Downloads";
    ASSERT_TRUE(Eventually([&] { return ReadWholeFile(downloads + "/data.zip") == "zip\n"; }))
        << DebugLog();
    EXPECT_FALSE(Report().empty());
    const std::string log = DebugLog();
    EXPECT_NE(log.find("/data.zip is already running]"), std::string::npos) << log;
    EXPECT_EQ(log.find("chromium_plugin: File Download"), log.rfind("chromium_plugin: File Download"))
        << log;
    EXPECT_FALSE(std::filesystem::exists(downloads + "/data-1.zip"));
}

} // namespace

namespace {

// The port a helper program prints on its first line, or 0.
int FirstLinePort(int fd) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return std::atoi(line.c_str());
}

// Whether the folder holds an entry whose name begins with prefix (WebKit
// may write a download under a name of its own until it is complete).
bool HasEntry(const std::string& folder, const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Two downloads that are still running: the page's context menu ends with
// "Cancel all Downloads" for both, which cancels them and removes their
// files; the menu then has no such item. The first item copies the URL it
// was opened on to the clipboard.
TEST_F(ChromiumTest, CancelAllDownloadsEndsTheRunningOnesAndCopyUrlFillsTheClipboard) {
    int out = -1;
    const pid_t server = StartBackground(
        {"/usr/bin/python3", VARNEL_SOURCE_DIR "/tests/Plugin/chromium/endless_downloads.py"}, &out);
    const int port = FirstLinePort(out);
    close(out);
    ASSERT_GT(port, 0);
    UsePlugin();
    std::filesystem::create_directories(home_ / "tmp");
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=save;accept;save;accept;menu:0;menu:32810;menu:0;menu:32813"});
    const std::string main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();
    const std::string downloads = home_ / "Downloads";
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    Click("contentIFRAME", base + "one.zip");
    ASSERT_TRUE(Eventually([&] { return HasEntry(downloads, "one.zip"); }, 30000)) << DebugLog();
    Click("contentIFRAME", base + "two.zip");
    ASSERT_TRUE(Eventually([&] { return HasEntry(downloads, "two.zip"); }, 30000)) << DebugLog();

    // Right-clicks the page; the items of the number-th menu as logged.
    const auto menu = [&](int number) {
        X({"/usr/bin/xdotool", "mousemove", "--window", main, "300", "200", "click", "3"});
        std::string line;
        Eventually([&] {
            const std::string log = DebugLog();
            size_t at = std::string::npos;
            for (int n = 0; n < number; ++n)
                if ((at = log.find("context menu ", at + 1)) == std::string::npos)
                    return false;
            line = log.substr(at, log.find('\n', at) - at);
            return true;
        });
        return line;
    };
    std::string items = menu(1);
    EXPECT_NE(items.find("|[Cancel all Downloads (2 files, "), std::string::npos) << items;
    EXPECT_NE(items.find(" % complete)]"), std::string::npos) << items;
    EXPECT_FALSE(menu(2).empty());
    EXPECT_TRUE(Eventually([&] {
        return !HasEntry(downloads, "one.zip") && !HasEntry(downloads, "two.zip");
    })) << DebugLog();
    items = menu(3);
    EXPECT_FALSE(items.empty()) << DebugLog();
    EXPECT_EQ(items.find("Cancel"), std::string::npos) << items;

    // Copy URL of the page.
    items = menu(4);
    std::smatch page;
    ASSERT_TRUE(std::regex_search(items, page, std::regex("\\[(http://localhost:[0-9]+/)  \\(Copy URL\\)\\]")))
        << items;
    Click("contentIFRAME", "popup.html?paste");
    EXPECT_TRUE(Eventually([&] {
        return Hooks().find(" clip=[" + page[1].str() + "]") != std::string::npos;
    })) << Hooks();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
    StopChild(server);
}

} // namespace

namespace {

// The download dialog's buttons in the user's language: German texts for a
// German locale, English ones otherwise.
TEST_F(ChromiumTest, TheDownloadDialogSpeaksTheUsersLanguage) {
    UsePlugin("setstring(\"TYPE\", \"MIMETYPE.ZIP\", \"application/zip\");\n");
    catalog_.Write("html/data.zip", "zip\n");
    std::filesystem::create_directories(home_ / "tmp");
    const struct {
        const char* locale;
        const char* buttons;
    } kCases[] = {
        {"de_DE.UTF-8", "open=[OK] save=[Speichern] cancel=[Abbrechen] folder=[Ordner \xC3\xB6" "ffnen]"},
        {"C.UTF-8", "open=[OK] save=[Save] cancel=[Cancel] folder=[Open folder]"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.locale);
        std::filesystem::remove_all(home_ / "tmp/_qvcef");
        commands_ = 0;
        commandText_ = "0\t\t\n";
        catalog_.Write("html/cmd.txt", commandText_);
        Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp", std::string("LC_ALL=") + c.locale,
               "CHROMIUM_PLUGIN_TEST_ANSWERS=cancel"});
        ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
        Click("contentIFRAME", "data.zip");
        EXPECT_TRUE(Eventually([&] {
            return DebugLog().find("test dialog \"File Download\" " + std::string(c.buttons) + "]") !=
                   std::string::npos;
        })) << DebugLog();
        kill(pid_, SIGTERM);
        EXPECT_EQ(WaitExit(20000), 0) << LogText();
    }
}

// The zoom level kept in the user file is the main browser's zoom at the
// next start: at level 1 a page is 1.2 times larger, so its window is 1.2
// times fewer CSS pixels wide.
TEST_F(ChromiumTest, TheKeptZoomLevelIsRestoredAtTheNextStart) {
    UsePlugin();
    catalog_.Write("html/zoom.html",
                   "<!DOCTYPE html><html><body><script>"
                   "location.href = 'popup.html?zoomwidth=' + parent.innerWidth;"
                   "</script></body></html>\n");
    const auto pageWidth = [&] {
        Click("contentIFRAME", "zoom.html");
        std::smatch m;
        const std::regex width("popup\\.html\\?zoomwidth=([0-9]+)\n");
        std::string hooks;
        Eventually([&] { return std::regex_search(hooks = Hooks(), m, width); });
        return m.empty() ? 0 : std::atoi(m[1].str().c_str());
    };
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    const int plain = pageWidth();
    ASSERT_GT(plain, 0) << Hooks();
    kill(pid_, SIGTERM);
    ASSERT_EQ(WaitExit(20000), 0) << LogText();
    std::string user = UserFile();
    const size_t at = user.find("zoom_level=0\n");
    ASSERT_NE(at, std::string::npos) << user;
    user.replace(at, 13, "zoom_level=1\n");
    home_.Write("data/qvcef/profile/chromium_plugin_user.ini", user);

    std::filesystem::remove(catalog_ / "hooks.txt");
    commands_ = 0;
    commandText_ = "0\t\t\n";
    catalog_.Write("html/cmd.txt", commandText_);
    Start();
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    const int zoomed = pageWidth();
    EXPECT_NEAR(zoomed * 1.2, plain, 2.0) << plain << " then " << zoomed;
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
    EXPECT_NE(UserFile().find("zoom_level=1\n"), std::string::npos) << UserFile();
}

} // namespace

namespace {

// A PDF shows in the engine's own viewer; with disable_pdf_extension in the
// user file there is no viewer, so the PDF passes the download dialog.
TEST_F(ChromiumTest, APdfIsADownloadOnlyWithoutTheViewer) {
    UsePlugin("setstring(\"TYPE\", \"MIMETYPE.PDF\", \"application/pdf\");\n"
              "setstring(\"TYPE\", \"MIMETYPE.ZIP\", \"application/zip\");\n");
    catalog_.Write("html/sheet.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                     "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                                     "trailer<</Root 1 0 R>>\n%%EOF\n");
    catalog_.Write("html/data.zip", "zip\n");
    std::filesystem::create_directories(home_ / "tmp");
    const std::string pdfDialog = "File Download sheet.pdf (application/pdf)";

    // With the viewer: the PDF is a page; the archive clicked after it is the
    // only download.
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=cancel;cancel"});
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    Click("contentIFRAME", "sheet.pdf");
    EXPECT_FALSE(Report().empty());
    Click("contentIFRAME", "data.zip");
    ASSERT_TRUE(Eventually([&] {
        return DebugLog().find("File Download data.zip (application/zip)") != std::string::npos;
    })) << DebugLog();
    EXPECT_EQ(DebugLog().find(pdfDialog), std::string::npos) << DebugLog();
    kill(pid_, SIGTERM);
    ASSERT_EQ(WaitExit(20000), 0) << LogText();

    std::string user = UserFile();
    const size_t at = user.find("zoom_level=");
    ASSERT_NE(at, std::string::npos) << user;
    user.insert(at, "disable_pdf_extension=true\n");
    home_.Write("data/qvcef/profile/chromium_plugin_user.ini", user);
    std::filesystem::remove_all(home_ / "tmp/_qvcef");
    commands_ = 0;
    commandText_ = "0\t\t\n";
    catalog_.Write("html/cmd.txt", commandText_);
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp",
           "CHROMIUM_PLUGIN_TEST_ANSWERS=cancel"});
    ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
    Click("contentIFRAME", "sheet.pdf");
    EXPECT_TRUE(Eventually([&] { return DebugLog().find(pdfDialog) != std::string::npos; }))
        << DebugLog();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
    EXPECT_FALSE(std::filesystem::exists(home_ / "Downloads/sheet.pdf"));
}

} // namespace

namespace {

// A running download shows its progress on the program's launcher entry of
// the session bus; once the last download is cancelled the progress goes.
TEST_F(ChromiumTest, RunningDownloadsShowTheirProgressOnTheLauncherEntry) {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0 || access("/usr/bin/dbus-monitor", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon";
    // The bus, its monitor and the download server end with the test, also
    // when an assertion ends it early.
    struct Children {
        std::vector<pid_t> pids;
        ~Children() {
            for (auto pid = pids.rbegin(); pid != pids.rend(); ++pid)
                if (*pid > 0)
                    StopChild(*pid);
        }
    } children;
    int out = -1;
    const pid_t bus = StartBackground({"/usr/bin/dbus-daemon", "--session", "--nofork",
                                       "--print-address=1", "--address=unix:dir=" + home_.path()},
                                      &out);
    std::string address;
    for (char c; read(out, &c, 1) == 1 && c != '\n';)
        address += c;
    close(out);
    children.pids.push_back(bus);
    ASSERT_FALSE(address.empty());
    const std::string signals = home_ / "signals.txt";
    const pid_t monitor = StartBackground(
        {"/bin/sh", "-c", "exec /usr/bin/dbus-monitor --address \"$0\" "
                          "\"type='signal',interface='com.canonical.Unity.LauncherEntry'\" > \"$1\"",
         address, signals});
    children.pids.push_back(monitor);
    // The monitor listens once the bus has named it.
    ASSERT_TRUE(Eventually([&] { return ReadWholeFile(signals).find("NameAcquired") != std::string::npos; }))
        << ReadWholeFile(signals);
    const pid_t server = StartBackground(
        {"/usr/bin/python3", VARNEL_SOURCE_DIR "/tests/Plugin/chromium/endless_downloads.py"}, &out);
    children.pids.push_back(server);
    const int port = FirstLinePort(out);
    close(out);
    ASSERT_GT(port, 0);
    UsePlugin();
    std::filesystem::create_directories(home_ / "tmp");
    Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp", "DBUS_SESSION_BUS_ADDRESS=" + address,
           "CHROMIUM_PLUGIN_TEST_ANSWERS=save;accept;menu:32810"});
    const std::string main = WaitWindow("^Shell Test - Start Page$");
    ASSERT_FALSE(main.empty()) << LogText();
    Click("contentIFRAME", "http://127.0.0.1:" + std::to_string(port) + "/one.zip");
    const std::string shown = "string \"application://Varnel.desktop\"";
    const std::regex visible("progress-visible\"\\s+variant\\s+boolean true");
    ASSERT_TRUE(Eventually([&] {
        const std::string text = ReadWholeFile(signals);
        return text.find(shown) != std::string::npos && std::regex_search(text, visible);
    }, 30000)) << ReadWholeFile(signals) << DebugLog();
    X({"/usr/bin/xdotool", "mousemove", "--window", main, "300", "200", "click", "3"});
    const std::regex hidden("boolean true[^]*progress-visible\"\\s+variant\\s+boolean false");
    EXPECT_TRUE(Eventually([&] { return std::regex_search(ReadWholeFile(signals), hidden); }))
        << ReadWholeFile(signals) << DebugLog();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(20000), 0) << LogText();
}

} // namespace

namespace {

// Reddish pixels at the top of a window, where the typed line is: the
// wavy line under a misspelled word.
int RedPixels(const std::string& png) {
    const std::string out =
        RunProgram({"/usr/bin/convert", png, "-crop", "600x120+0+0", "+repage", "-fx",
                    "(r>0.59&&g<0.51&&b<0.51)?1:0", "-format", "%[fx:round(mean*w*h)]", "info:"},
                   {}, 30)
            .out;
    return std::atoi(out.c_str());
}

// Typed text is spell-checked in the user's language unless
// disable_spell_checking is set in the user file.
TEST_F(ChromiumTest, TypedWordsAreSpellCheckedUnlessTheSettingsTurnItOff) {
    if (access("/usr/bin/import", X_OK) != 0 || access("/usr/bin/convert", X_OK) != 0 ||
        access("/usr/share/hunspell/en_US.dic", R_OK) != 0)
        GTEST_SKIP() << "no ImageMagick or no en_US dictionary";
    UsePlugin();
    // The probe frame's navigation tells the test that the typing arrived.
    catalog_.Write("html/spell.html",
                   "<!DOCTYPE html><html><body style=\"margin:0\">"
                   "<textarea id=\"t\" autofocus style=\"font-size:32px;width:98vw;height:80vh\">"
                   "</textarea><iframe name=\"probe\" style=\"display:none\"></iframe><script>"
                   "var t = document.getElementById('t');"
                   "t.addEventListener('input', function () {"
                   "  if (/wiht $/.test(t.value)) probe.location = 'popup.html?typed'; });"
                   "</script></body></html>\n");
    std::filesystem::create_directories(home_ / "tmp");
    const auto typedRedPixels = [&](int run) {
        std::filesystem::remove(catalog_ / "hooks.txt");
        commands_ = 0;
        commandText_ = "0\t\t\n";
        catalog_.Write("html/cmd.txt", commandText_);
        Start({"GSETTINGS_BACKEND=memory", "TMPDIR=" + home_ / "tmp", "LANGUAGE=", "LC_ALL=en_US.UTF-8"});
        const std::string main = WaitWindow("^Shell Test - Start Page$");
        EXPECT_FALSE(main.empty()) << LogText();
        Click("", "spell.html");
        EXPECT_TRUE(Eventually([&] { return Hooks().find("spell.html") != std::string::npos; })) << Hooks();
        X({"/usr/bin/xdotool", "mousemove", "--window", main, "200", "100", "click", "1"});
        X({"/usr/bin/xdotool", "type", "--delay", "30", "teh wrold sentense wiht "});
        EXPECT_TRUE(Eventually([&] { return Hooks().find("popup.html?typed") != std::string::npos; }))
            << Hooks();
        const std::string shot = home_ / ("shot" + std::to_string(run) + ".png");
        // The line is drawn with the text; a few frames may still be on their
        // way. Each shot takes a while, so the deadline is on the clock.
        int red = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run == 0 ? 20 : 1);
        do {
            X({"/usr/bin/import", "-window", main, shot});
            red = RedPixels(shot);
        } while (red <= 100 && std::chrono::steady_clock::now() < deadline);
        kill(pid_, SIGTERM);
        EXPECT_EQ(WaitExit(20000), 0) << LogText();
        return red;
    };
    const int checked = typedRedPixels(0);
    std::string user = UserFile();
    const size_t at = user.find("zoom_level=");
    ASSERT_NE(at, std::string::npos) << user;
    user.insert(at, "disable_spell_checking=true\n");
    home_.Write("data/qvcef/profile/chromium_plugin_user.ini", user);
    const int unchecked = typedRedPixels(1);
    EXPECT_GT(checked, 100);
    EXPECT_LT(unchecked, checked / 4) << checked;
}

} // namespace
