// The desktop of the shell once GTK runs: the folder chooser, the main
// window's title and the splash. Message boxes, the clipboard and file
// dialogs keep the headless forms.
//
// Scripts call these from any thread; the work runs on the GUI thread (a
// modal dialog spins its own loop there, so the caller waits for the answer).
#include "app/shell/shell.h"

#include "app/shell/browser_window.h"
#include "app/shell/main_dialog.h"
#include "foundation/desktop.h"

#include "app/shell/gtk_api.h"

#include <sys/stat.h>

namespace shell {

namespace {

bool IsFolder(const CNorqString& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The browser frame, else the server dialog, else null.
GtkWindow* MainGtkWindow() {
    if (CMainFrame* frame = GetMainFrame(); frame && frame->GetWindow())
        return GTK_WINDOW(frame->GetWindow());
    void* dialog = MainDialogWindow();
    return dialog ? GTK_WINDOW(dialog) : nullptr;
}

class CShellDesktop final : public CHeadlessDesktop {
public:
    void* GetMainWindow() override {
        void* window = nullptr;
        RunOnGuiThread([&window] { window = MainGtkWindow(); });
        return window;
    }

    int FolderDialog(const CNorqString& title, const CNorqString& initialFolder,
                     CNorqString& folder) override {
        int answer = 0;
        RunOnGuiThread([&] {
            GtkWidget* dialog = gtk_file_chooser_dialog_new(
                title.c_str(), MainGtkWindow(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
            gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
            gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
            CNorqString start = initialFolder;
            start.Replace('\\', '/');
            if (IsFolder(start))
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
            if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                    folder = chosen;
                    g_free(chosen);
                    answer = 1;
                }
            }
            gtk_widget_destroy(dialog);
            // Let the window manager see the dialog go before the script goes on.
            while (g_main_context_pending(nullptr))
                g_main_context_iteration(nullptr, FALSE);
        });
        return answer;
    }

    void SetMainWindowTitle(const CNorqString& title) override {
        RunOnGuiThread([&title] {
            if (GtkWindow* window = MainGtkWindow()) {
                shell::SetWindowTitle(window, title);
                gdk_display_flush(gdk_display_get_default());
            }
        });
    }

    void CloseSplash() override {
        RunOnGuiThread([] {
            shell::CloseSplash();
            gdk_display_flush(gdk_display_get_default());
        });
    }
};

CShellDesktop g_desktop;

} // namespace

void InstallShellDesktop() {
    SetDesktop(&g_desktop);
}

void RemoveShellDesktop() {
    if (GetDesktop() == &g_desktop)
        SetDesktop(nullptr);
}

} // namespace shell
