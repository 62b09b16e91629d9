// Dialog mode: the server dialog minimises into
// the tray of trayer, comes back on a double-click and ends the program
// with exit code 0 on Exit. Browser mode's splash picture shows while the
// program starts and goes when the window is first activated.
#include "tests/app/shell_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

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

// The port of "Server is running on Port N" on the program's standard
// output, or 0 when it did not come within ms.
int ServedPort(int fd, int ms = 30000) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const std::regex line("Server is running on Port ([0-9]+)\n");
    std::smatch m;
    while (!std::regex_search(out, m, line) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        char buf[256];
        ssize_t n = 0;
        if (poll(&p, 1, 100) > 0 && (n = read(fd, buf, sizeof buf)) <= 0)
            break;
        out.append(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    return std::regex_search(out, m, line) ? std::atoi(m[1].str().c_str()) : 0;
}

// A hidden server dialog is never mapped (so never activated); the
// program serves until a script asks it to end. HIDE_BROWSER counts only
// when HIDDEN is missing. Dialog mode is no CD mode: filedialog shows no
// dialog there.
TEST_F(ShellTest, AHiddenServerDialogNeverShowsAndEndsWhenAScriptAsks) {
    catalog_.Write("scripts/EXIT_REQUEST.b",
                   "#mode(ecma)\n"
                   "if (HttpRequest.getUrlPath() == \"/file\") {\n"
                   "    HttpResponse.setContent(\"[\" + filedialog(true, \"txt\", \"\", \"\", \"\") + \"]\");\n"
                   "    return 1;\n"
                   "}\n"
                   "if (HttpRequest.getUrlPath() == \"/exit\") {\n"
                   "    exitapp();\n"
                   "    return 1;\n"
                   "}\n"
                   "return 0;\n");
    Configure("setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", false);\n"
              "setbool(\"AUTOSTARTINTERNETSERVER\", \"CATALOG\", true);\n"
              "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"EXIT_REQUEST\");\n"
              "// @SETTINGS@");
    const struct {
        const char* settings;
        bool hidden;
    } kCases[] = {
        {"setbool(\"HIDDEN\", \"CATALOG.UI\", true);\n", true},
        {"setbool(\"HIDE_BROWSER\", \"CATALOG.UI\", true);\n", true},
        {"setbool(\"HIDDEN\", \"CATALOG.UI\", false);\n"
         "setbool(\"HIDE_BROWSER\", \"CATALOG.UI\", true);\n",
         false},
    };
    const std::string init = ReadWholeFile(catalog_ / "scripts/INIT_CATALOG.b");
    int run = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.settings);
        std::string text = init;
        text.replace(text.find("// @SETTINGS@"), 13, c.settings);
        catalog_.Write("scripts/INIT_CATALOG.b", text);
        RootEvents events(display_.name(), home_ / ("xev" + std::to_string(++run) + ".txt"));
        if (!events.ready())
            GTEST_SKIP() << "no xev";
        int out = -1;
        Start({}, &out);
        const int port = ServedPort(out);
        ASSERT_GT(port, 0) << LogText();
        if (c.hidden) {
            // The program has its display once its leader window is there;
            // the dialog follows at once on the same thread.
            ASSERT_TRUE(Eventually([&] {
                return !X({"/usr/bin/xdotool", "search", "--pid", std::to_string(pid_)}).empty();
            })) << LogText();
            EXPECT_TRUE(FindWindow("^Quorvia Server$").empty());
        } else {
            EXPECT_FALSE(WaitWindow("^Quorvia Server$").empty()) << LogText();
        }
        // Outside CD mode filedialog shows nothing and answers "".
        EXPECT_EQ(HttpBody(Curl({}, "http://127.0.0.1:" + std::to_string(port) + "/file")), "[]");
        // The reply may be cut: a connection closes once the exit flag is set.
        Curl({}, "http://127.0.0.1:" + std::to_string(port) + "/exit");
        EXPECT_EQ(WaitExit(30000), 0);
        close(out);
        EXPECT_EQ(events.Text().find("MapNotify") == std::string::npos, c.hidden) << events.Text();
    }
}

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

// The splash comes before the ini file and the databases are read, or
// with LOADDATABASESBEFORESHOWINGSPLASH "true" after them. The ini file is
// a pipe here: the program waits in its first read of it while the test
// holds the pipe open, so the test sees the start-up between the two.
TEST_F(ShellTest, TheSplashComesBeforeOrAfterTheDatabasesAreOpened) {
    const std::string gif = catalog_ / "splash.gif";
    ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "37x23", "xc:red", gif}).exitCode, 0);
    const std::string init = ReadWholeFile(catalog_ / "scripts/INIT_CATALOG.b");
    int run = 0;
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "after the databases" : "before the databases");
        RootEvents events(display_.name(), home_ / ("xev" + std::to_string(++run) + ".txt"));
        if (!events.ready())
            GTEST_SKIP() << "no xev";
        std::string text = init;
        text.replace(text.find("// @SETTINGS@"), 13,
                     BrowserSettings(
                         "setstring(\"SPLASH.FILE\", \"CATALOG\", \"$PROGDIR$/splash.gif\");\n"
                         "setstring(\"NAME\", \"CATALOG.INIFILE\", \"shell.ini\");\n" +
                         std::string(late ? "setstring(\"LOADDATABASESBEFORESHOWINGSPLASH\", "
                                            "\"CATALOG.SPLASH\", \"true\");\n"
                                          : "")));
        catalog_.Write("scripts/INIT_CATALOG.b", text);
        const std::string ini = catalog_ / "shell.ini";
        std::filesystem::remove(ini);
        ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
        Start();
        // Opening the writing end succeeds once the program opened the
        // reading end; its read then waits for the end of the text.
        int fd = -1;
        ASSERT_TRUE(Eventually([&] {
            return (fd = open(ini.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
        }, 60000)) << LogText();
        const std::string splash = events.Created(37, 23);
        if (late) {
            EXPECT_TRUE(splash.empty()) << events.Text();
        } else {
            EXPECT_FALSE(splash.empty()) << events.Text();
            EXPECT_TRUE(events.Saw("MapNotify", splash)) << events.Text();
        }
        // Later reads find a plain file; this one gets the same text.
        catalog_.Write("shell.ini.new", "[LANGUAGES]\n");
        std::filesystem::rename(catalog_ / "shell.ini.new", ini);
        EXPECT_EQ(write(fd, "[LANGUAGES]\n", 12), 12);
        close(fd);
        std::string shown;
        EXPECT_TRUE(Eventually([&] { return !(shown = events.Created(37, 23)).empty(); }))
            << events.Text();
        ASSERT_FALSE(WaitWindow("^Shell Test - Start Page$").empty()) << LogText();
        EXPECT_TRUE(Eventually([&] { return events.Saw("DestroyNotify", shown); })) << events.Text();
        kill(pid_, SIGTERM);
        EXPECT_EQ(WaitExit(20000), 0);
    }

    // Dialog mode shows no splash.
    RootEvents events(display_.name(), home_ / "xev-dialog.txt");
    std::string text = init;
    text.replace(text.find("// @SETTINGS@"), 13,
                 "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", false);\n"
                 "setstring(\"SPLASH.FILE\", \"CATALOG\", \"$PROGDIR$/splash.gif\");\n");
    catalog_.Write("scripts/INIT_CATALOG.b", text);
    Start();
    ASSERT_FALSE(WaitWindow("^Quorvia Server$").empty()) << LogText();
    EXPECT_TRUE(events.Created(37, 23).empty()) << events.Text();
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
