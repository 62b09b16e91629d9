// Starting GTK, the GUI thread, the main window's close and the end of the
// shell.
#include "app/shell/shell.h"

#include "app/shell/browser_plugin.h"
#include "app/shell/browser_window.h"
#include "app/shell/main_dialog.h"
#include "foundation/log_file.h"

#include "app/shell/gtk_api.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace shell {

namespace {

// Starts GTK once, remembers the thread that did it, and passes work from other threads to that
// thread through the default GLib context. Until StartDisplay succeeds, closing and ending do
// nothing and RunOnGuiThread simply works on the caller's thread. EndShell then takes the windows
// down and drains the events they leave.
bool g_started = false;
std::thread::id g_guiThread;

} // namespace

bool StartDisplay() {
    if (g_started)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset; either display is enough.
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return false;
    if (!GtkLibrary().Load()) {
        static bool logged = false;
        if (!logged)
            Log() << "[APP: GTK cannot be loaded, running without windows: "
                  << GtkLibrary().LastError() << "]\n";
        logged = true;
        return false;
    }
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    g_started = true;
    g_guiThread = std::this_thread::get_id();
    InstallShellDesktop();
    return true;
}

bool HasDisplay() {
    return g_started;
}

bool IsGuiThread() {
    return g_started && std::this_thread::get_id() == g_guiThread;
}

void RunOnGuiThread(const std::function<void()>& work) {
    // Queuing from the GUI thread itself would block the very loop that has to run the work.
    if (!g_started || IsGuiThread()) {
        work();
        return;
    }
    // Lives on the caller's stack, which is sound only because the caller waits below until
    // finished is set.
    struct Call {
        const std::function<void()>* work;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    } call{&work, {}, {}, false};
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            (*c->work)();
            std::lock_guard<std::mutex> guard(c->lock);
            c->finished = true;
            // Notified under the lock, so the waiter cannot return and destroy the condition
            // variable during the call.
            c->done.notify_one();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> guard(call.lock);
    // The predicate covers work that finished before the wait began, and spurious wake-ups.
    call.done.wait(guard, [&call] { return call.finished; });
}

bool HasMainWindow() {
    return g_started && (GetMainFrame() || HasMainDialog());
}

void PostMainWindowClose() {
    if (!g_started)
        return;
    g_idle_add(
        +[](gpointer) -> gboolean {
            // Looked up when the idle call runs, so a frame destroyed in the meantime is not
            // touched.
            if (CMainFrame* frame = GetMainFrame())
                frame->OnClose();
            else
                CloseMainDialog();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void EndShell() {
    if (!g_started)
        return;
    // Goes first, so that the desktop is no longer installed while its windows are being
    // destroyed.
    RemoveShellDesktop();
    CloseSplash();
    DestroyBrowserFrames();
    CloseMainDialog();
    ReleaseBrowserPlugin();
    // Let the destroyed windows' last events run.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

} // namespace shell
