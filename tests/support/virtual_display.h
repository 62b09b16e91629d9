#pragma once
// An X server of its own (Xvfb on a free display number, optionally with a
// window manager) for the tests that show windows.

#include "tests/support/background_program.h"
#include "tests/support/run_program.h"

#include <chrono>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// An X server of its own on a free display number.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screen = "800x600x24") {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int out = -1;
        m_pid = StartBackground(
            {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, &out);
        std::string number;
        struct pollfd p = {out, POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1 && c != '\n')
            number += c;
        close(out);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~VirtualDisplay() {
        StopChild(m_windowManager);
        StopChild(m_pid);
    }
    // Starts openbox on the display; false when it did not take over
    // within ms (it then owns the WM_S0 selection). On a loaded machine
    // openbox now and then fails to open a display that has just come up
    // and ends at once: it is started again until the time is up.
    bool StartWindowManager(int ms = 10000) {
        if (m_name.empty() || access("/usr/bin/openbox", X_OK) != 0)
            return false;
        for (int waited = 0; waited < ms; waited += 100) {
            if (m_windowManager < 0)
                m_windowManager = StartBackground(
                    {"/usr/bin/env", "DISPLAY=" + m_name, "/usr/bin/openbox", "--sm-disable"});
            if (RunProgram({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                           {{"DISPLAY", m_name}}, 10)
                    .out.find("window id") != std::string::npos)
                return true;
            if (m_windowManager > 0 && waitpid(m_windowManager, nullptr, WNOHANG) == m_windowManager)
                m_windowManager = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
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

    // Runs xdotool on this display; its standard output.
    std::string Xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {{"DISPLAY", m_name}}, 10).out;
    }
    // Gives the visible window with this exact title the focus, types a key
    // once and waits up to ms for check() to hold. A key typed again before
    // its effect shows would reach whatever has the focus by then.
    template <typename Check>
    bool PressAndWait(const std::string& title, const std::string& key, Check check, int ms) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string id;
        while ((id = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"})).empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // --sync returns once the X server moved the focus: the key follows
        // it in the window's event queue.
        Xdotool({"windowfocus", "--sync", id.substr(0, id.find('\n'))});
        Xdotool({"key", key});
        while (!check()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    pid_t m_pid = -1;
    pid_t m_windowManager = -1;
    std::string m_name;
};

