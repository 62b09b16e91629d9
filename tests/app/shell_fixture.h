#pragma once
// The real program with a window: Varnel on a copy of tests/catalogs/shell
// under an X server of its own with openbox, as a new user would run it
// (its own HOME and XDG folders). External opening goes to a recording
// handler that a test mimeapps.list makes the default for http, https and
// PDF. Every wait polls with a bound.

#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/virtual_display.h"

#include <filesystem>
#include <functional>
#include <regex>
#include <gtest/gtest.h>
#include <cstring>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0 ||
            display_.name().empty())
            GTEST_SKIP() << "no Xvfb, openbox or xdotool";
        ASSERT_TRUE(display_.StartWindowManager());
        std::filesystem::copy(VARNEL_SOURCE_DIR "/tests/catalogs/shell", catalog_.path(),
                              std::filesystem::copy_options::recursive);
        home_.Write("data/applications/varnel-record.desktop",
                    "[Desktop Entry]\nType=Application\nName=Record\nExec=" + home_.path() +
                        "/record.sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/"
                        "https;application/pdf;\n");
        home_.Write("config/mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/http=varnel-record.desktop\n"
                    "x-scheme-handler/https=varnel-record.desktop\n"
                    "application/pdf=varnel-record.desktop\n");
        const std::string script = home_.Write(
            "record.sh", "#!/bin/sh\necho \"$1\" >> " + home_.path() + "/opened.txt\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home_ / "runtime");
        std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        if (pid_ > 0)
            StopChild(pid_);
    }

    // The settings lines of the catalogue's init script.
    void Configure(const std::string& settings) {
        const std::string path = catalog_ / "scripts/INIT_CATALOG.b";
        std::string text = ReadWholeFile(path);
        text.replace(text.find("// @SETTINGS@"), 13, settings);
        catalog_.Write("scripts/INIT_CATALOG.b", text);
    }
    static std::string BrowserSettings(const std::string& more = "") {
        return "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", true);\n"
               "setstring(\"TITLE\", \"CATALOG\", \"Shell Test - $HTML_TITLE$\");\n" +
               more;
    }

    // With stdoutPipe the program's standard output comes on that pipe.
    void Start(const std::vector<std::string>& env = {}, int* stdoutPipe = nullptr) {
        std::vector<std::string> argv{"/usr/bin/env",
                                      "DISPLAY=" + display_.name(),
                                      "GDK_BACKEND=x11",
                                      "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                      "NO_AT_BRIDGE=1",
                                      "GTK_A11Y=none",
                                      "HOME=" + home_.path(),
                                      "XDG_DATA_HOME=" + home_ / "data",
                                      "XDG_CONFIG_HOME=" + home_ / "config",
                                      "XDG_CACHE_HOME=" + home_ / "cache",
                                      "XDG_RUNTIME_DIR=" + home_ / "runtime",
                                      // Sanitizer builds: LeakSanitizer's exit scan
                                      // crashes on JavaScriptCore's threads, so the
                                      // window runs check memory errors only.
                                      "ASAN_OPTIONS=detect_leaks=0"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(VARNEL_BINARY_DIR "/bin/Varnel");
        argv.push_back("--catalog=" + catalog_.path());
        pid_ = StartBackground(argv, stdoutPipe);
        ASSERT_GT(pid_, 0);
    }
    // The exit code once the program ended within ms, else -1.
    int WaitExit(int ms) {
        const int code = WaitChild(pid_, ms);
        if (code >= 0)
            pid_ = -1;
        return code;
    }

    std::string X(const std::vector<std::string>& argv) const {
        return RunProgram(argv, {{"DISPLAY", display_.name()}}, 10).out;
    }
    // Polls until check() holds; false after ms.
    static bool Eventually(const std::function<bool()>& check, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (check())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return check();
    }
    // The first window whose title matches the pattern (visible ones only
    // when asked), or "".
    std::string FindWindow(const std::string& pattern, bool onlyVisible = true) const {
        std::vector<std::string> argv{"/usr/bin/xdotool", "search"};
        if (onlyVisible)
            argv.push_back("--onlyvisible");
        argv.insert(argv.end(), {"--name", pattern});
        const std::string out = X(argv);
        return out.substr(0, out.find('\n'));
    }
    std::string WaitWindow(const std::string& pattern, int ms = 30000) const {
        std::string id;
        Eventually([&] { return !(id = FindWindow(pattern)).empty(); }, ms);
        return id;
    }
    struct Geometry {
        int x = -1, y = -1, width = -1, height = -1;
        bool viewable = false;
    };
    Geometry WindowGeometry(const std::string& id) const {
        const std::string out = X({"/usr/bin/xwininfo", "-id", id});
        Geometry g;
        auto field = [&out](const char* name) {
            const size_t at = out.find(name);
            return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(name));
        };
        g.x = field("Absolute upper-left X:");
        g.y = field("Absolute upper-left Y:");
        g.width = field("Width:");
        g.height = field("Height:");
        g.viewable = out.find("IsViewable") != std::string::npos;
        return g;
    }
    std::string Property(const std::string& id, const std::string& name) const {
        return X({"/usr/bin/xprop", "-id", id, name});
    }

    // Makes the start page click a link (target may be "").
    void Click(const std::string& target, const std::string& href) {
        commandText_ += std::to_string(++commands_) + "\t" + target + "\t" + href + "\n";
        catalog_.Write("html/cmd.txt", commandText_);
    }
    // Clicks a link in the page's inline frame that the navigation hook
    // reports, and waits for that line of hooks.txt: every command before it
    // has then been handled. The line, or "".
    std::string Report() {
        const std::string mark = "report=" + std::to_string(++reports_);
        Click("contentIFRAME", "popup.html?" + mark);
        std::string line;
        Eventually([&] {
            const std::string hooks = Hooks();
            const size_t at = hooks.find(mark);
            if (at == std::string::npos)
                return false;
            const size_t start = hooks.rfind('\n', at);
            line = hooks.substr(start == std::string::npos ? 0 : start + 1,
                                hooks.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
            return true;
        });
        return line;
    }
    std::string Hooks() const { return ReadWholeFile(catalog_ / "hooks.txt"); }
    std::string Opened() const { return ReadWholeFile(home_ / "opened.txt"); }
    std::string LogText() const { return ReadWholeFile(catalog_ / "logfile.txt"); }

    VirtualDisplay display_{"1024x768x24"};
    ScratchDir catalog_, home_;
    pid_t pid_ = -1;
    int commands_ = 0;
    std::string commandText_ = "0\t\t\n";
    int reports_ = 0;
};
