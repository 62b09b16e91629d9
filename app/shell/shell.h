// The desktop shell: what the program shows when it has a display.
//
// Browser mode shows the catalogue's pages in a window of its own (a GTK
// window holding a WebKitGTK view, or the view of a browser plug-in);
// dialog mode shows a small server dialog that minimises into a tray icon;
// browser mode can show a splash picture while it starts. Everything runs
// on the GUI thread inside the program's one GLib main loop, so the
// windowless road and the windows share the same loop and the same exit.
//
// GTK is started only when a window is to be shown (StartDisplay); a
// program without DISPLAY or WAYLAND_DISPLAY never touches it.
#pragma once

#include "foundation/norq_string.h"

#include <functional>

class CQuorviaUIApp;

namespace shell {

// Starts GTK on the display the environment names; true when it runs
// (also on later calls). Call on the main thread.
bool StartDisplay();
bool HasDisplay();
// True on the thread that started GTK.
bool IsGuiThread();
// Runs the work on the GUI thread and waits for it (at once when called
// there).
void RunOnGuiThread(const std::function<void()>& work);

// Browser mode: reads the window settings, loads a browser plug-in when
// CATALOG.UI.BROWSER names one, creates the hidden main window and starts
// the first navigation. False when the window cannot be made.
bool RunBrowserMode(CQuorviaUIApp& app);
// The port the catalogue's server really listens on (CATALOG.PORT may ask
// for any, with 0); CATALOG.PORT as it stands when no server runs.
CNorqString ListeningPort(CQuorviaUIApp& app);
// Dialog mode: shows the server dialog (unless CATALOG.UI.HIDDEN).
bool RunDialogMode(CQuorviaUIApp& app);
// True while the main window (browser frame or server dialog) exists.
bool HasMainWindow();
// The exit command: asks the main window to close, from any thread (the
// close runs on the GUI thread). Nothing without a main window.
void PostMainWindowClose();

// The splash picture of CATALOG.SPLASH.FILE (browser mode only).
void ShowSplash();
void CloseSplash();

// Installs the shell's desktop (folder chooser, main window title, splash)
// once GTK runs; removed again at the end of the shell.
void InstallShellDesktop();
void RemoveShellDesktop();

// Destroys the windows and releases the browser plug-in (end of program).
void EndShell();

// Hands the browser-window built-ins (saveframesource, injectjs,
// getwindowparam) to the function library.
void ProvideBrowserWindowFunctions();

} // namespace shell
