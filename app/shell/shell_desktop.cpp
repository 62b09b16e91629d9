// The desktop of the shell once GTK runs: message boxes, the open, save and
// folder choosers, the system clipboard, the main window's title and the
// splash.
//
// Scripts call these from any thread; the work runs on the GUI thread (a
// modal dialog spins its own loop there, so the caller waits for the answer).
#include "app/shell/shell.h"

#include "app/shell/browser_window.h"
#include "app/shell/main_dialog.h"
#include "foundation/desktop.h"
#include "foundation/system_utils.h"

#include "app/shell/gtk_api.h"

#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shell {

namespace {

bool IsFolder(const CNorqString& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const CNorqString& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The browser frame, else the server dialog, else null.
GtkWindow* MainGtkWindow() {
    if (CMainFrame* frame = GetMainFrame(); frame && frame->GetWindow())
        return GTK_WINDOW(frame->GetWindow());
    void* dialog = MainDialogWindow();
    return dialog ? GTK_WINDOW(dialog) : nullptr;
}

// The buttons of a message-box type, in the order Windows shows them.
std::vector<std::pair<const char*, int>> MessageBoxButtons(uint32_t type) {
    switch (type & QV_MB_TYPEMASK) {
    case QV_MB_OKCANCEL:
        return {{"_OK", QV_IDOK}, {"_Cancel", QV_IDCANCEL}};
    case QV_MB_ABORTRETRYIGNORE:
        return {{"_Abort", QV_IDABORT}, {"_Retry", QV_IDRETRY}, {"_Ignore", QV_IDIGNORE}};
    case QV_MB_YESNOCANCEL:
        return {{"_Yes", QV_IDYES}, {"_No", QV_IDNO}, {"_Cancel", QV_IDCANCEL}};
    case QV_MB_YESNO:
        return {{"_Yes", QV_IDYES}, {"_No", QV_IDNO}};
    case QV_MB_RETRYCANCEL:
        return {{"_Retry", QV_IDRETRY}, {"_Cancel", QV_IDCANCEL}};
    case QV_MB_CANCELTRYCONTINUE:
        return {{"_Cancel", QV_IDCANCEL}, {"_Try Again", QV_IDTRYAGAIN}, {"_Continue", QV_IDCONTINUE}};
    default:
        return {{"_OK", QV_IDOK}};
    }
}

GtkMessageType MessageBoxIcon(uint32_t type) {
    switch (type & 0xF0) {
    case 0x10:
        return GTK_MESSAGE_ERROR;
    case 0x20:
        return GTK_MESSAGE_QUESTION;
    case 0x30:
        return GTK_MESSAGE_WARNING;
    case 0x40:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

// Clipboard targets. Text goes out under the usual text targets; RTF and the
// Windows "HTML Format" text also under the names other X programs ask for.
// An HTML reader there wants markup, so "text/html" carries the part of the
// "HTML Format" text from its start marker on, without the offset header.
enum ClipboardTarget : guint { kTargetText, kTargetRtf, kTargetHtmlFragment, kTargetHtmlFormat };

using ClipboardPieces = std::map<std::string, std::string>;

std::string HtmlFragmentOf(const std::string& htmlFormat) {
    const size_t start = htmlFormat.find("<!--StartFragment-->");
    return start == std::string::npos ? htmlFormat : htmlFormat.substr(start);
}

void ServeClipboard(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data) {
    const auto& pieces = *static_cast<const ClipboardPieces*>(data);
    auto piece = [&pieces](const char* format) -> const std::string* {
        auto it = pieces.find(format);
        return it == pieces.end() ? nullptr : &it->second;
    };
    const std::string* bytes = nullptr;
    std::string fragment;
    switch (target) {
    case kTargetText:
        if (!(bytes = piece(QV_CF_UNICODETEXT)))
            bytes = piece(QV_CF_TEXT);
        if (bytes)
            gtk_selection_data_set_text(selection, bytes->data(), static_cast<gint>(bytes->size()));
        return;
    case kTargetRtf:
        bytes = piece(QV_CF_RTF);
        break;
    case kTargetHtmlFragment:
        if ((bytes = piece(QV_CF_HTML))) {
            fragment = HtmlFragmentOf(*bytes);
            bytes = &fragment;
        }
        break;
    case kTargetHtmlFormat:
        bytes = piece(QV_CF_HTML);
        break;
    default:
        return;
    }
    if (bytes)
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                               reinterpret_cast<const guchar*>(bytes->data()),
                               static_cast<gint>(bytes->size()));
}

void ReleaseClipboard(GtkClipboard*, gpointer data) {
    delete static_cast<ClipboardPieces*>(data);
}

// The clipboard's contents under the first of the targets that it offers.
bool ReadClipboardTarget(GtkClipboard* clipboard, std::initializer_list<const char*> targets,
                         std::string& data) {
    for (const char* name : targets) {
        GtkSelectionData* selection =
            gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(name, FALSE));
        if (!selection)
            continue;
        const gint length = gtk_selection_data_get_length(selection);
        const guchar* bytes = gtk_selection_data_get_data(selection);
        const bool got = length >= 0 && bytes;
        if (got)
            data.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        gtk_selection_data_free(selection);
        if (got)
            return true;
    }
    return false;
}

// Runs a chooser modally over the main window; the chosen path when it was
// confirmed (and accept, when given, took it; it may change it), else "".
// The chooser is destroyed.
CNorqString RunChooser(GtkWidget* dialog,
                       const std::function<bool(GtkWidget*, CNorqString&)>& accept = nullptr) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    CNorqString path;
    while (path.empty() && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = chosen;
            g_free(chosen);
        }
        if (!path.empty() && accept && !accept(dialog, path))
            path.clear();
    }
    gtk_widget_destroy(dialog);
    // Let the window manager see the dialog go before the script goes on.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    return path;
}

// The chooser's folder and name from the request: a name with a folder part
// starts in that folder (as it does on the system the catalogues come from),
// else the initial folder does.
void PrepareFileChooser(GtkFileChooser* chooser, const CFileDialogRequest& request) {
    CNorqString name = request.initialFileName, folder = request.initialFolder;
    name.Replace('\\', '/');
    folder.Replace('\\', '/');
    const size_t slash = name.rfind('/');
    if (slash != CNorqString::npos) {
        if (IsFolder(name.substr(0, slash + 1)))
            folder = name.substr(0, slash + 1);
        name = name.substr(slash + 1);
    }
    if (IsFolder(folder))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (!name.empty()) {
        if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE)
            gtk_file_chooser_set_current_name(chooser, name.c_str());
        else if (IsFolder(folder))
            gtk_file_chooser_set_filename(chooser, (folder + "/" + name).c_str());
    }
    // Each description with its patterns ("*.txt;*.text"); the first is chosen.
    for (const auto& [description, patterns] : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, description.c_str());
        std::vector<CNorqString> list;
        patterns.Split(';', list, true);
        for (CNorqString pattern : list) {
            pattern.Trim();
            if (!pattern.empty())
                gtk_file_filter_add_pattern(filter, pattern == "*.*" ? "*" : pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// A name typed without an extension gets the default one.
CNorqString WithDefaultExtension(const CNorqString& path, const CNorqString& extension) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (extension.empty() || (dot != CNorqString::npos && (slash == CNorqString::npos || dot > slash)))
        return path;
    return path + "." + extension;
}

// Whether the existing file may be replaced (No is the default answer).
bool AskToReplace(GtkWidget* parent, const CNorqString& path) {
    const size_t slash = path.rfind('/');
    const CNorqString name = slash == CNorqString::npos ? path : CNorqString(path.substr(slash + 1));
    GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL,
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                            "%s already exists.\nDo you want to replace it?",
                                            name.c_str());
    gtk_window_set_title(GTK_WINDOW(ask), "Confirm Save As");
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_NO);
    const bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_YES;
    gtk_widget_destroy(ask);
    return replace;
}

class CShellDesktop final : public CHeadlessDesktop {
public:
    // A modal box over the main window. Escape or closing the box answers Cancel
    // when the box has that button and OK for a lone OK button; the other boxes
    // wait for a button, as on Windows.
    int MessageBox(const CNorqString& text, const CNorqString& caption, uint32_t type) override {
        int answer = DefaultMessageBoxAnswer(type);
        RunOnGuiThread([&] {
            const auto buttons = MessageBoxButtons(type);
            GtkWidget* box = gtk_message_dialog_new(MainGtkWindow(), GTK_DIALOG_MODAL,
                                                    MessageBoxIcon(type), GTK_BUTTONS_NONE, "%s",
                                                    text.c_str());
            gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
            bool cancels = false;
            for (const auto& [label, id] : buttons) {
                gtk_dialog_add_button(GTK_DIALOG(box), label, id);
                cancels = cancels || id == QV_IDCANCEL;
            }
            gtk_dialog_set_default_response(GTK_DIALOG(box), answer);
            // Held so that a box destroyed from elsewhere (the program ending) is never
            // touched after it went.
            g_object_ref(box);
            for (;;) {
                const int response = gtk_dialog_run(GTK_DIALOG(box));
                if (response == GTK_RESPONSE_NONE)
                    break;
                if (response > 0) {
                    answer = response;
                    break;
                }
                if (cancels || buttons.size() == 1) {
                    answer = cancels ? QV_IDCANCEL : buttons.front().second;
                    break;
                }
            }
            gtk_widget_destroy(box);
            g_object_unref(box);
            while (g_main_context_pending(nullptr))
                g_main_context_iteration(nullptr, FALSE);
        });
        return answer;
    }
    bool ShowsWindows() const override { return true; }

    void* GetMainWindow() override {
        void* window = nullptr;
        RunOnGuiThread([&window] { window = MainGtkWindow(); });
        return window;
    }

    int FolderDialog(const CNorqString& title, const CNorqString& initialFolder,
                     CNorqString& folder) override {
        CNorqString chosen;
        RunOnGuiThread([&] {
            GtkWidget* dialog = gtk_file_chooser_dialog_new(
                title.c_str(), MainGtkWindow(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
            CNorqString start = initialFolder;
            start.Replace('\\', '/');
            if (IsFolder(start))
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
            chosen = RunChooser(dialog);
        });
        if (chosen.empty())
            return 0;
        folder = chosen;
        return 1;
    }

    // The open dialog, or the save dialog, which asks before it replaces a
    // file.
    int FileDialog(const CFileDialogRequest& request, CNorqString& path) override {
        CNorqString chosen;
        RunOnGuiThread([&] {
            GtkWidget* dialog = gtk_file_chooser_dialog_new(
                request.open ? "Open" : "Save As", MainGtkWindow(),
                request.open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE,
                "_Cancel", GTK_RESPONSE_CANCEL, request.open ? "_Open" : "_Save",
                GTK_RESPONSE_ACCEPT, nullptr);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            PrepareFileChooser(GTK_FILE_CHOOSER(dialog), request);
            // The default extension comes first, so that the question is
            // asked for the file that would be written.
            chosen = RunChooser(dialog, [&request](GtkWidget* chooser, CNorqString& path) {
                path = WithDefaultExtension(path, request.defaultExtension);
                return request.open || !Exists(path) || AskToReplace(chooser, path);
            });
        });
        if (chosen.empty())
            return 0;
        path = chosen;
        return 1;
    }

    bool SetClipboard(const std::map<std::string, std::string>& pieces) override {
        static const GtkTargetEntry kText[] = {
            {const_cast<gchar*>("UTF8_STRING"), 0, kTargetText},
            {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kTargetText},
            {const_cast<gchar*>("STRING"), 0, kTargetText},
            {const_cast<gchar*>("TEXT"), 0, kTargetText},
            {const_cast<gchar*>("text/plain"), 0, kTargetText}};
        static const GtkTargetEntry kRtf[] = {
            {const_cast<gchar*>("text/rtf"), 0, kTargetRtf},
            {const_cast<gchar*>("text/richtext"), 0, kTargetRtf},
            {const_cast<gchar*>(QV_CF_RTF), 0, kTargetRtf}};
        static const GtkTargetEntry kHtml[] = {
            {const_cast<gchar*>("text/html"), 0, kTargetHtmlFragment},
            {const_cast<gchar*>(QV_CF_HTML), 0, kTargetHtmlFormat}};
        std::vector<GtkTargetEntry> targets;
        if (pieces.count(QV_CF_UNICODETEXT) || pieces.count(QV_CF_TEXT))
            targets.insert(targets.end(), std::begin(kText), std::end(kText));
        if (pieces.count(QV_CF_RTF))
            targets.insert(targets.end(), std::begin(kRtf), std::end(kRtf));
        if (pieces.count(QV_CF_HTML))
            targets.insert(targets.end(), std::begin(kHtml), std::end(kHtml));
        if (targets.empty())
            return false;
        bool ok = false;
        RunOnGuiThread([&] {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            auto held = std::make_unique<ClipboardPieces>(pieces);
            // On success the clipboard owns the copy and frees it in ReleaseClipboard once
            // another owner takes over.
            ok = gtk_clipboard_set_with_data(clipboard, targets.data(),
                                             static_cast<guint>(targets.size()), ServeClipboard,
                                             ReleaseClipboard, held.get());
            if (ok) {
                held.release();
                // A clipboard manager may keep the texts once the program has ended.
                gtk_clipboard_set_can_store(clipboard, nullptr, 0);
            }
            gdk_display_flush(gdk_display_get_default());
        });
        return ok;
    }

    bool GetClipboard(const std::string& format, std::string& data) override {
        bool ok = false;
        RunOnGuiThread([&] {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (format == QV_CF_TEXT || format == QV_CF_UNICODETEXT) {
                if (gchar* text = gtk_clipboard_wait_for_text(clipboard)) {
                    data = text;
                    g_free(text);
                    ok = true;
                }
            } else if (format == QV_CF_RTF) {
                ok = ReadClipboardTarget(clipboard, {QV_CF_RTF, "text/rtf", "text/richtext"}, data);
            } else if (format == QV_CF_HTML) {
                ok = ReadClipboardTarget(clipboard, {QV_CF_HTML}, data);
                // Markup from another program gets the header Windows readers expect.
                if (!ok && ReadClipboardTarget(clipboard, {"text/html"}, data)) {
                    data = BuildHtmlClipboardText(CNorqString(data));
                    ok = true;
                }
            } else {
                ok = ReadClipboardTarget(clipboard, {format.c_str()}, data);
            }
        });
        return ok;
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

    bool Beep() override {
        bool rang = false;
        RunOnGuiThread([&rang] {
            if (GdkDisplay* display = gdk_display_get_default()) {
                gdk_display_beep(display);
                gdk_display_flush(display);
                rang = true;
            }
        });
        return rang;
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
