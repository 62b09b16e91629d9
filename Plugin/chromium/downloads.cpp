/*
 * Follows every download of a WebKit context from its start to the saved, opened or deleted file,
 * and prints a page to PDF. WatchDownloads hooks the signals; once a destination is needed a
 * Record enters g_records, and RunLauncher decides by dialog or by settings what happens to it.
 * FinishDecision then hands WebKit a destination or cancels, and the failed or finished handler
 * removes the record. Cancelling can run the failed handler at once, so a record must not be
 * touched after a cancel. SaveAsPdf is separate and shares only the save dialog, the name
 * reservation and the test answers with downloads.
 */
#include "downloads.h"
#include "plugin_settings.h"
#include "platform/pdf_stamp/pdf_stamp.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace chromium {

// ---- the test hook ------------------------------------------------------------

std::string NextTestAnswer() {
    // The variable is read once, on the first call; later changes to the environment have no
    // effect. The closing zero counts as a separator, so the last item needs no ";", and empty
    // items are dropped: "open;;ok" gives "open" and then "ok".
    static std::deque<std::string> answers = [] {
        std::deque<std::string> list;
        const char* text = std::getenv("CHROMIUM_PLUGIN_TEST_ANSWERS");
        std::string item;
        for (const char* p = text ? text : ""; ; ++p) {
            if (*p == ';' || !*p) {
                if (!item.empty())
                    list.push_back(item);
                item.clear();
                if (!*p)
                    break;
            } else {
                item += *p;
            }
        }
        return list;
    }();
    // Empty means no answers are left. Since empty items never enter the list, the caller can use
    // "" as the end of its loop.
    if (answers.empty())
        return "";
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {

// One dialog waiting for its test answer, with the words it understands and the response each
// stands for. AnswerForTest allocates it and GiveTestAnswer frees it. The dialog is held by a weak
// pointer, so it turns null if the dialog is destroyed before the timer runs.
struct PendingAnswer {
    GtkWidget* dialog;
    std::vector<std::pair<std::string, int>> answers;
};

// With CHROMIUM_PLUGIN_TEST_GATE naming a file, the answers wait until it
// exists: a test can then look at what happens while a dialog is open
// without racing the answer.
bool TestGateClosed() {
    const char* gate = std::getenv("CHROMIUM_PLUGIN_TEST_GATE");
    return gate && *gate && access(gate, F_OK) != 0;
}

// Timer callback that answers one dialog. It takes words from the shared queue until one fits this
// dialog; words that are unknown or whose button is disabled are used up and logged. Words after
// the fitting one stay for the next dialog: with "accept;ok" a save dialog takes "accept" and the
// message box after it takes "ok".
gboolean GiveTestAnswer(gpointer data) {
    auto* waiting = static_cast<PendingAnswer*>(data);
    // While the gate is closed the timer keeps running and still needs the data, so ownership is
    // taken only after this test. A dialog that is already gone does not wait for the gate.
    if (waiting->dialog && TestGateClosed())
        return G_SOURCE_CONTINUE;
    std::unique_ptr<PendingAnswer> pending(waiting);
    if (!pending->dialog)
        return G_SOURCE_REMOVE;
    // GTK would otherwise write null into freed memory when the dialog is destroyed after pending
    // has been deleted.
    g_object_remove_weak_pointer(G_OBJECT(pending->dialog),
                                 reinterpret_cast<gpointer*>(&pending->dialog));
    for (std::string answer = NextTestAnswer(); !answer.empty(); answer = NextTestAnswer()) {
        auto it = std::find_if(pending->answers.begin(), pending->answers.end(),
                               [&](const auto& a) { return a.first == answer; });
        if (it == pending->answers.end()) {
            PluginLog("[chromium_plugin: test answer \"" + answer + "\" not understood]\n");
            continue;
        }
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(pending->dialog),
                                                               it->second);
        if (button && !gtk_widget_is_sensitive(button)) {
            PluginLog("[chromium_plugin: test answer \"" + answer + "\": the button is disabled]\n");
            continue;
        }
        // The response can open a further dialog from within this call, for instance the save
        // dialog after "save". That dialog registers its own timer and takes its own word from the
        // queue, so this loop must stop here.
        gtk_dialog_response(GTK_DIALOG(pending->dialog), it->second);
        break;
    }
    return G_SOURCE_REMOVE;
}

} // namespace

// Must be called before the dialog runs its own loop, as gtk_dialog_run blocks until a response
// comes. The test is for the variable being set at all: with an empty value the dialog is still
// logged, but no answer is given.
void AnswerForTest(GtkDialog* dialog, std::initializer_list<std::pair<const char*, int>> answers) {
    if (!std::getenv("CHROMIUM_PLUGIN_TEST_ANSWERS"))
        return;
    auto* pending = new PendingAnswer{GTK_WIDGET(dialog), {}};
    // The buttons the answers stand for, with their texts as shown.
    std::string buttons;
    for (const auto& a : answers) {
        pending->answers.emplace_back(a.first, a.second);
        GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, a.second);
        const char* label = button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button))
                                                           : nullptr;
        buttons += std::string(" ") + a.first + "=[" + (label ? label : "") + "]";
    }
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    PluginLog("[chromium_plugin: test dialog \"" + std::string(title ? title : "") + "\"" + buttons +
              "]\n");
    // The weak pointer is registered on the address of the heap object's member, so pending must
    // not move or be copied while it waits.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&pending->dialog));
    g_timeout_add(300, GiveTestAnswer, pending);
}

namespace {

// ---- download records ---------------------------------------------------------

enum Action { kSaveOnly = 0, kOpenWithPicked = 2, kOpenAssociated = 4 };
struct LauncherDialog;
void CloseLauncher(LauncherDialog* d);
// The dialog's response ids. They are positive because GTK keeps the negative ones for itself;
// closing the window arrives as such a negative id and ends in the default case of
// OnDialogResponse.
enum Command { kOpen = 1, kCancel = 2, kSave = 3, kOpenFolder = 260 };

// All that is known of one download, from the question for its destination until it fails,
// finishes or loses its view. Records live on the heap, owned by g_records, because weak pointers
// and LauncherDialog hold addresses into them. The destructor closes an open dialog, so erasing a
// record is enough to take its dialog down.
struct Record {
    unsigned id = 0;
    // Borrowed, no reference is taken here; it serves as the key by which RecordOf finds the
    // record in the signal handlers.
    WebKitDownload* download = nullptr;
    WebKitWebView* web = nullptr; // weak: cleared when the view goes
    int action = kSaveOnly;
    std::string url, fileName, extension, disposition, mime, contentType;
    // target is the full path proposed at first, then the one chosen by the user, and at the end
    // the one WebKit reports. No file of this download exists there before decided is set.
    std::string target, appName, appPath;
    GAppInfo* app = nullptr; // the application that opens the file
    bool attachment = false;
    bool blocked = false;    // never opened
    bool decided = false; // the destination is set: the file is ours
    // Set before a cancel is sent. If the download goes on regardless, OnReceivedData sees the
    // flag with the next data and cancels again.
    bool cancelRequested = false;
    // Bytes. A total of 0 means that the server gave no length.
    guint64 received = 0, total = 0;
    // Seconds on the clock of Now(), not the time of day.
    double start = 0;
    LauncherDialog* launcher = nullptr; // the dialog while it decides
    ~Record() {
        if (launcher)
            CloseLauncher(launcher); // the record goes first (its view closed)
        if (app)
            g_object_unref(app);
        if (web)
            g_object_remove_weak_pointer(G_OBJECT(web), reinterpret_cast<gpointer*>(&web));
    }
};

std::map<unsigned, std::unique_ptr<Record>> g_records;
unsigned g_nextId = 1;
bool g_dialogTexts = false;
// The value last shown; -1 means no progress is shown. Starting at -1 means that nothing is sent
// while there has been no download.
int g_taskbarValue = -1;

// The desktop's form of a taskbar button's progress is the launcher-entry
// signal on the session bus, which docks and task managers show on the icon
// of the program's desktop file (named after the program). Without a session
// bus the value is only kept.
void SetTaskbarProgress(int value) {
    // Any negative value becomes -1 (hidden) and values above 100 become 100. For example, 42 is
    // sent as progress 0.42 with the bar visible, and -1 as 0 with the bar hidden. An unchanged
    // value returns early, so a stream of data signals sends at most one message per whole percent
    // step.
    value = value < 0 ? -1 : std::min(value, 100);
    if (value == g_taskbarValue)
        return;
    g_taskbarValue = value;
    // Asked for once in the life of the process: if the first try gives no bus, it is not tried
    // again.
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const char* program = g_get_prgname();
    if (!bus || !program)
        return;
    const std::string uri = std::string("application://") + program + ".desktop";
    const std::string path = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(uri.c_str()));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(value < 0 ? 0 : value / 100.0));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(value >= 0));
    g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
    // Pushes the signal out now and does not leave it to a later turn of the main loop.
    g_dbus_connection_flush(bus, nullptr, nullptr, nullptr);
}

Record* RecordOf(WebKitDownload* download) {
    for (auto& [id, record] : g_records)
        if (record->download == download)
            return record.get();
    return nullptr;
}

// Monotonic time in seconds, so that setting the system clock does not disturb the duplicate test.
double Now() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// Progress over all downloads together, weighted by size: 30 of 100 bytes and 120 of 300 bytes
// give 150 of 400, so 37.5. Records whose view is gone are left out. No downloads, no known sizes,
// or more received than announced all give 100, which also avoids a division by zero.
double Percentage() {
    guint64 received = 0, total = 0;
    for (auto& [id, r] : g_records)
        if (r->web) {
            received += r->received;
            total += r->total;
        }
    if (total == 0 || received >= total)
        return 100.0;
    return static_cast<double>(received) * 100.0 / static_cast<double>(total);
}

// A record with the same URL started less than 10 seconds ago.
bool IsDuplicateDownload(const std::string& url, double start) {
    // Only records still in g_records count, so a download that has ended can be repeated at once.
    // With a running one started at 100.0, the same URL at 107.5 is a duplicate and at 112.0 it is
    // not.
    for (auto& [id, r] : g_records)
        if (r->url == url && start - r->start < 10.0)
            return true;
    return false;
}

// Downloads whose type the desktop runs as a program, besides the list of
// types that run code when opened.
const char kBlocked[] =
    " ad ade adp app application asp bas bat chm cmd com cpl crt exe fxp hlp hta inf ins isp js"
    " jse lnk mad maf mag mam maq mar mas mat mau mav maw mda mdb mde mdt mdw mdz msc msh mshxml"
    " msi msp mst ops pcd pif plg prf prg pst reg scf scr sct shb shs url vb vbe vbs vsd vsmacros"
    " vss vst vsw ws wsc wsf wsh desktop sh bash run bin appimage jar py pl deb rpm ";

// The list begins and ends with a space and the extension is searched with a space on both sides,
// so only whole words match: "EXE" is found as " exe ", while "ex" is not found. New entries must
// be in lower case and keep the spaces around them.
bool IsBlockedExtension(const std::string& extension) {
    std::string ext;
    for (char c : extension)
        ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !ext.empty() && std::string(kBlocked).find(" " + ext + " ") != std::string::npos;
}

// A file with an execute bit, or of a type the desktop would run.
bool IsExecutableFile(const std::string& path, const std::string& contentType) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    return !contentType.empty() && g_content_type_can_be_executable(contentType.c_str());
}

// Launches the application on the finished file, or does nothing when the file was only to be
// saved or no application is known. The program test is repeated here because only now is there a
// file whose execute bits can be read.
void OpenFile(Record& r) {
    if (r.action == kSaveOnly || !r.app)
        return;
    if (r.blocked || IsExecutableFile(r.target, r.contentType)) {
        PluginLog("[chromium_plugin: " + r.target + " is a program and is not opened]\n");
        return;
    }
    GFile* file = g_file_new_for_path(r.target.c_str());
    // A list of one element on the stack is enough, as the launch only reads it; it must not be
    // freed with g_list_free.
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch(r.app, &files, nullptr, &error)) {
        PluginLog("[chromium_plugin: cannot open " + r.target + ": " + error->message + "]\n");
        g_error_free(error);
    }
    g_object_unref(file);
}

// ---- the "File Download" dialog -----------------------------------------------

struct LauncherDialog {
    Record* record;
    GtkWidget* dialog = nullptr;
    GtkWidget* image = nullptr;
    GtkWidget* name = nullptr;
    GtkWidget* type = nullptr;
    GtkWidget* url = nullptr;
    GtkWidget* path = nullptr;
    GtkWidget* appEntry = nullptr;
    GtkWidget* openButton = nullptr;
    GtkWidget* owner = nullptr; // the view's window
    bool skip = false;
    bool savePathChosen = false;
};

void FinishDecision(LauncherDialog* d, int command);

// Clears the record's pointer first, so that the destructor of Record does not close the same
// dialog again. d is invalid afterwards.
void CloseLauncher(LauncherDialog* d) {
    d->record->launcher = nullptr;
    if (d->dialog)
        gtk_widget_destroy(d->dialog);
    delete d;
}

// The save-file dialog over the window of parent, proposing path, with a
// filter for the extension (named filterName; none when empty) and one for
// all files; the chosen path, "" when cancelled.
std::string RunSaveDialog(GtkWidget* parent, const char* title, const std::string& path,
                          const std::string& extension, const std::string& filterName) {
    GtkWidget* top = parent ? gtk_widget_get_toplevel(parent) : nullptr;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        title, top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        DialogText("IDC_CANCEL").c_str(), GTK_RESPONSE_CANCEL, DialogText("IDC_SAVE").c_str(),
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    // GTK asks before an existing file is chosen. FinishDecision relies on this when it allows
    // WebKit to overwrite.
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_folder(fc, GetFolderPart(path).c_str());
    gtk_file_chooser_set_current_name(fc, GetFileNamePart(path).c_str());
    if (!extension.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filterName.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(fc, filter);
    }
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "all files (*.*)");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(fc, all);
    AnswerForTest(GTK_DIALOG(chooser), {{"accept", GTK_RESPONSE_ACCEPT}, {"cancel", GTK_RESPONSE_CANCEL}});
    std::string chosen;
    // Runs a nested main loop, so other signals, timers and downloads are served while the user
    // chooses. Closing the window gives another response and ends like a cancel, with "".
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
        if (char* file = gtk_file_chooser_get_filename(fc)) {
            chosen = file;
            g_free(file);
        }
    gtk_widget_destroy(chooser);
    return chosen;
}

// The save-file dialog of a download: true when a path was chosen (it
// becomes the target and its folder the download folder).
bool ChooseSavePath(LauncherDialog* d) {
    Record& r = *d->record;
    const std::string file =
        RunSaveDialog(d->skip || !d->dialog ? d->owner : d->dialog, "Save", r.target, r.extension,
                      r.extension + " files (*." + r.extension + ")");
    if (file.empty())
        return false;
    // The name proposed earlier is no longer needed once another is chosen, so it is given up
    // before target is replaced.
    if (file != r.target)
        ReleaseDownloadName(r.target);
    r.target = file;
    r.fileName = GetFileNamePart(r.target);
    r.extension = GetExtension(r.target);
    if (d->path)
        gtk_entry_set_text(GTK_ENTRY(d->path), r.target.c_str());
    // The next download is proposed in the folder the user picked for this one.
    SetDownloadFolder(GetFolderPart(r.target));
    d->savePathChosen = true;
    return true;
}

void PickApplication(GtkButton*, gpointer data) {
    auto* d = static_cast<LauncherDialog*>(data);
    Record& r = *d->record;
    GtkWidget* chooser = gtk_app_chooser_dialog_new_for_content_type(
        GTK_WINDOW(d->dialog), GTK_DIALOG_MODAL,
        r.contentType.empty() ? "application/octet-stream" : r.contentType.c_str());
    AnswerForTest(GTK_DIALOG(chooser), {{"pick", GTK_RESPONSE_OK}, {"cancel", GTK_RESPONSE_CANCEL}});
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_OK) {
        if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser))) {
            // The chooser hands over a reference of its own, which the record now holds until its
            // destructor; the application held before must be released first.
            if (r.app)
                g_object_unref(r.app);
            r.app = app;
            r.action = kOpenWithPicked;
            const char* exe = g_app_info_get_executable(app);
            // Shows the full path if the program is found in PATH, otherwise the name as the
            // application states it. exe belongs to app, while found has to be freed.
            char* found = exe ? g_find_program_in_path(exe) : nullptr;
            r.appPath = found ? found : (exe ? exe : "");
            g_free(found);
            gtk_entry_set_text(GTK_ENTRY(d->appEntry), r.appPath.c_str());
            // A type the desktop runs as a program stays closed.
            gtk_widget_set_sensitive(d->openButton, !(r.contentType.size() &&
                                     g_content_type_can_be_executable(r.contentType.c_str())));
            r.blocked = !gtk_widget_get_sensitive(d->openButton);
        }
    }
    gtk_widget_destroy(chooser);
}

void ChoosePath(GtkButton*, gpointer data) {
    ChooseSavePath(static_cast<LauncherDialog*>(data));
}

void OpenFolder(LauncherDialog* d) {
    const std::string folder = GetFolderPart(gtk_entry_get_text(GTK_ENTRY(d->path)));
    char* uri = g_filename_to_uri(folder.empty() ? DownloadFolder().c_str() : folder.c_str(),
                                  nullptr, nullptr);
    if (uri)
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
}

// Acts on a button of the dialog. Opening the folder, or leaving the save dialog without a path,
// keeps the dialog open; the other ways lead to FinishDecision, which deletes d, so nothing may
// follow it. Escape and the window's close button count as cancel.
void OnDialogResponse(GtkDialog*, int response, gpointer data) {
    auto* d = static_cast<LauncherDialog*>(data);
    Record& r = *d->record;
    switch (response) {
    case kOpen:
        // The entry still shows the name of the default application unless PickApplication
        // replaced it with a path. An unchanged entry thus means the default application, even
        // where RunLauncher had preset saving only. If both are empty there is no application, and
        // OpenFile later leaves the file unopened.
        if (r.appName == gtk_entry_get_text(GTK_ENTRY(d->appEntry)))
            r.action = kOpenAssociated;
        FinishDecision(d, kOpen);
        return;
    case kSave:
        // A path already picked with the "..." button is not asked for a second time.
        if (!d->savePathChosen && !ChooseSavePath(d)) {
            if (d->skip)
                FinishDecision(d, kCancel);
            return; // the dialog stays
        }
        r.action = kSaveOnly;
        FinishDecision(d, kSave);
        return;
    case kOpenFolder:
        OpenFolder(d);
        return;
    default:
        FinishDecision(d, kCancel);
    }
}

GtkWidget* ReadOnlyEntry(const std::string& text) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_widget_set_hexpand(entry, TRUE);
    return entry;
}

void BuildDialog(LauncherDialog* d) {
    Record& r = *d->record;
    GtkWidget* top = d->owner ? gtk_widget_get_toplevel(d->owner) : nullptr;
    d->dialog = gtk_dialog_new();
    GtkWindow* window = GTK_WINDOW(d->dialog);
    gtk_window_set_title(window, "File Download");
    if (top && GTK_IS_WINDOW(top))
        gtk_window_set_transient_for(window, GTK_WINDOW(top));
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_keep_above(window, TRUE); // stays above the host's windows
    gtk_window_set_default_size(window, 560, -1);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
    GIcon* icon = r.app ? g_app_info_get_icon(r.app) : nullptr;
    d->image = icon ? gtk_image_new_from_gicon(icon, GTK_ICON_SIZE_DIALOG)
                    : gtk_image_new_from_icon_name("document-save", GTK_ICON_SIZE_DIALOG);
    gtk_grid_attach(GTK_GRID(grid), d->image, 0, 0, 1, 2);
    d->name = gtk_label_new(nullptr);
    char* markup = g_markup_printf_escaped("<span size='large' weight='bold'>%s</span>",
                                           r.fileName.c_str());
    gtk_label_set_markup(GTK_LABEL(d->name), markup);
    g_free(markup);
    gtk_label_set_xalign(GTK_LABEL(d->name), 0);
    gtk_label_set_ellipsize(GTK_LABEL(d->name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_grid_attach(GTK_GRID(grid), d->name, 1, 0, 2, 1);
    d->type = gtk_label_new(r.mime.c_str());
    gtk_label_set_xalign(GTK_LABEL(d->type), 0);
    gtk_grid_attach(GTK_GRID(grid), d->type, 1, 1, 2, 1);
    d->url = ReadOnlyEntry(r.url);
    gtk_grid_attach(GTK_GRID(grid), d->url, 0, 2, 3, 1);
    d->path = ReadOnlyEntry(r.target);
    gtk_grid_attach(GTK_GRID(grid), d->path, 0, 3, 2, 1);
    GtkWidget* pathButton = gtk_button_new_with_label("...");
    g_signal_connect(pathButton, "clicked", G_CALLBACK(ChoosePath), d);
    gtk_grid_attach(GTK_GRID(grid), pathButton, 2, 3, 1, 1);
    GtkWidget* openWith = gtk_label_new(
        g_dialogTexts ? DialogText("IDC_OPENWITH").c_str() : "Open with");
    gtk_label_set_xalign(GTK_LABEL(openWith), 0);
    gtk_grid_attach(GTK_GRID(grid), openWith, 0, 4, 3, 1);
    d->appEntry = ReadOnlyEntry(r.appName);
    gtk_grid_attach(GTK_GRID(grid), d->appEntry, 0, 5, 2, 1);
    GtkWidget* appButton = gtk_button_new_with_label("...");
    g_signal_connect(appButton, "clicked", G_CALLBACK(PickApplication), d);
    gtk_grid_attach(GTK_GRID(grid), appButton, 2, 5, 1, 1);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d->dialog))), grid, TRUE,
                       TRUE, 0);

    // Button texts come from DialogText only when that is enabled and the key has a text;
    // otherwise the built-in English one is used.
    const auto text = [](const char* key, const char* fallback) {
        return g_dialogTexts && !DialogText(key).empty() ? DialogText(key) : std::string(fallback);
    };
    gtk_dialog_add_button(GTK_DIALOG(d->dialog), text("IDC_OPEN_FOLDER", "Open folder").c_str(),
                          kOpenFolder);
    d->openButton = gtk_dialog_add_button(GTK_DIALOG(d->dialog), text("IDC_OK", "Open ").c_str(),
                                          kOpen);
    gtk_dialog_add_button(GTK_DIALOG(d->dialog), text("IDC_SAVE", "Save").c_str(), kSave);
    gtk_dialog_add_button(GTK_DIALOG(d->dialog), text("IDC_CANCEL", "Cancel").c_str(), kCancel);
    g_signal_connect(d->dialog, "response", G_CALLBACK(OnDialogResponse), d);
}

// Decides the record's action, then shows the dialog, or runs its command
// at once when the dialog is skipped or there is no target.
void RunLauncher(Record& r, GtkWidget* owner) {
    auto* d = new LauncherDialog{&r};
    d->owner = owner;
    d->skip = PluginSettings().LibraryFlag("skip_app_launcher_dialog", false);
    r.action = kSaveOnly;
    if (!r.extension.empty() || !r.mime.empty()) {
        // The type is guessed from the file name alone. Only if that gives nothing known does the
        // server's MIME type count, so "report.pdf" sent as application/octet-stream is still
        // treated as a PDF.
        char* type = g_content_type_guess(r.fileName.c_str(), nullptr, 0, nullptr);
        if ((!type || g_content_type_is_unknown(type)) && !r.mime.empty()) {
            g_free(type);
            type = g_content_type_from_mime_type(r.mime.c_str());
        }
        r.contentType = type ? type : "";
        g_free(type);
        if (GAppInfo* app = r.contentType.empty()
                                ? nullptr
                                : g_app_info_get_default_for_type(r.contentType.c_str(), FALSE)) {
            const char* exe = g_app_info_get_executable(app);
            char* found = exe ? g_find_program_in_path(exe) : nullptr;
            // An application counts only if its program is found in PATH. Then the record takes
            // over the reference; otherwise it is released here and the download can only be
            // saved, unless the user picks another.
            if (found) {
                r.action = kOpenAssociated;
                r.app = app;
                r.appPath = found;
                r.appName = g_app_info_get_display_name(app);
            } else {
                g_object_unref(app);
            }
            g_free(found);
        }
    }
    const bool executableType =
        !r.contentType.empty() && g_content_type_can_be_executable(r.contentType.c_str());
    r.blocked = IsBlockedExtension(r.extension) || executableType;
    bool openEnabled = true;
    // A blocked type disables Open. An extension for which IsSaveAsExtension holds only makes Save
    // the default, and Open stays available to the user.
    if (r.blocked) {
        r.action = kSaveOnly;
        openEnabled = false;
    } else if (!r.extension.empty() && r.action != kSaveOnly && IsSaveAsExtension(r.extension)) {
        r.action = kSaveOnly;
    }
    if (r.appName.empty())
        r.action = kSaveOnly;
    // Without the dialog only an inline file with an application of its own
    // is opened at once, never a program.
    if (d->skip && (r.blocked || (r.action != kSaveOnly && (r.attachment || r.appPath.empty()))))
        d->skip = false;
    // Without the dialog, a file with a usable application goes to the proposed target and is
    // opened when finished; for others the save dialog is the only question, and leaving it
    // cancels the download.
    if (d->skip) {
        if (r.action != kSaveOnly)
            FinishDecision(d, kOpen);
        else if (ChooseSavePath(d))
            FinishDecision(d, kSave);
        else
            FinishDecision(d, kCancel);
        return;
    }
    // No free name in the download folder could be found, so there is nothing to propose.
    if (r.target.empty()) {
        FinishDecision(d, kCancel);
        return;
    }
    BuildDialog(d);
    // From here on the record owns the dialog: if its view closes, the dialog closes with it.
    r.launcher = d;
    gtk_widget_set_sensitive(d->openButton, openEnabled);
    gtk_dialog_set_default_response(GTK_DIALOG(d->dialog),
                                    r.action == kSaveOnly ? kSave : kOpen);
    gtk_widget_show_all(d->dialog);
    PluginLog("[chromium_plugin: File Download " + r.fileName + " (" + r.mime + ") open " +
              (openEnabled ? "enabled" : "disabled") + ", default " +
              (r.action == kSaveOnly ? "Save" : "Open") + "]\n");
    AnswerForTest(GTK_DIALOG(d->dialog),
                  {{"open", kOpen}, {"save", kSave}, {"cancel", kCancel}, {"folder", kOpenFolder}});
}

// Ends the decision, with or without a dialog. The record is fetched from d before CloseLauncher
// deletes d. For a cancel the flag is set before the call, as the failed handler may remove the
// record during it.
void FinishDecision(LauncherDialog* d, int command) {
    Record& r = *d->record;
    CloseLauncher(d);
    if (command == kCancel) {
        // Nothing reaches the download folder.
        r.cancelRequested = true;
        webkit_download_cancel(r.download);
        return;
    }
    char* uri = g_filename_to_uri(r.target.c_str(), nullptr, nullptr);
    // The conversion fails for a path that is not absolute; without a destination the download
    // cannot go on.
    if (!uri) {
        webkit_download_cancel(r.download);
        return;
    }
    webkit_download_set_allow_overwrite(r.download, TRUE); // a free or confirmed name
    webkit_download_set_destination(r.download, uri);
    g_free(uri);
    // Only now may OnFailed and UpdateDownloadProgress delete the file at target. Before this
    // point a file of that name would not come from this download.
    r.decided = true;
}

std::string LowerText(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Builds the record when WebKit asks where to save. TRUE says that the question is handled, though
// the dialog may still be open at that time: FinishDecision gives the destination or the cancel
// later.
gboolean OnDecideDestination(WebKitDownload* download, const char* suggested, gpointer) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string url = uri ? uri : "";
    const double start = Now();
    // A duplicate is cancelled before it gets a record, so OnFailed finds none and leaves the
    // running download alone.
    if (IsDuplicateDownload(url, start)) {
        PluginLog("[chromium_plugin: the download of " + url + " is already running]\n");
        webkit_download_cancel(download);
        return TRUE;
    }
    auto record = std::make_unique<Record>();
    Record& r = *record;
    r.id = g_nextId++;
    r.download = download;
    r.url = url;
    r.start = start;
    const char* name = response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
    // Only the last part of the suggested name is kept, so a server cannot name a folder. An empty
    // name, "." or ".." is replaced, since none of them can be a file.
    r.fileName = GetFileNamePart(name && *name ? name : (suggested ? suggested : ""));
    if (r.fileName.empty() || r.fileName == "." || r.fileName == "..")
        r.fileName = "download";
    r.extension = GetExtension(r.fileName);
    if (response) {
        if (const char* mime = webkit_uri_response_get_mime_type(response))
            r.mime = mime;
        r.total = webkit_uri_response_get_content_length(response);
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
            if (const char* cd = soup_message_headers_get_one(headers, "Content-Disposition"))
                r.disposition = cd;
    }
    // Compared in lower case, so "Attachment; filename=a.pdf" counts as well. An attachment is
    // never opened without the dialog.
    r.attachment = LowerText(r.disposition).find("attachment") != std::string::npos;
    std::string free = r.fileName;
    r.target = MakeFreeFileName(DownloadFolder(), free);
    r.web = webkit_download_get_web_view(download);
    if (r.web)
        g_object_add_weak_pointer(G_OBJECT(r.web), reinterpret_cast<gpointer*>(&r.web));
    // The record must be in the map before RunLauncher, because a cancel in there leads to
    // OnFailed, which looks it up. The reference r survives the move, as only the pointer moves,
    // but it may be dangling once RunLauncher returns.
    g_records[r.id] = std::move(record);
    RunLauncher(r, r.web ? GTK_WIDGET(r.web) : nullptr);
    return TRUE;
}

void OnReceivedData(WebKitDownload* download, guint64, gpointer) {
    if (Record* r = RecordOf(download)) {
        r->received = webkit_download_get_received_data_length(download);
        if (WebKitURIResponse* response = webkit_download_get_response(download))
            r->total = std::max<guint64>(r->total, webkit_uri_response_get_content_length(response));
        if (r->cancelRequested) {
            // Cleared first so that the cancel is sent once for each request; the record may be
            // gone after the call.
            r->cancelRequested = false;
            webkit_download_cancel(download);
            return;
        }
        UpdateDownloadProgress();
    }
}

void RemoveRecord(Record* r) {
    g_records.erase(r->id);
    UpdateDownloadProgress();
}

// Handles errors and cancels alike, though only real errors are logged. The partial file is
// deleted if a destination had been set, and the reserved name is given up in either case.
void OnFailed(WebKitDownload* download, GError* error, gpointer) {
    Record* r = RecordOf(download);
    if (!r)
        return;
    if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        PluginLog("[chromium_plugin: the download of " + r->url + " failed: " + error->message +
                  "]\n");
    if (!r->target.empty()) {
        if (r->decided)
            DeleteFileForce(r->target);
        ReleaseDownloadName(r->target);
    }
    RemoveRecord(r);
}

void OnFinished(WebKitDownload* download, gpointer) {
    Record* r = RecordOf(download);
    if (!r)
        return; // failed before: already gone
    // The path WebKit wrote to replaces the planned one, since OpenFile checks and launches
    // exactly this file.
    if (const char* destination = webkit_download_get_destination(download))
        if (char* path = g_filename_from_uri(destination, nullptr, nullptr)) {
            r->target = path;
            g_free(path);
        }
    r->received = webkit_download_get_received_data_length(download);
    r->total = std::max(r->total, r->received);
    PluginLog("[chromium_plugin: downloaded " + r->url + " to " + r->target + "]\n");
    // Must come before RemoveRecord, which frees the record and its application.
    OpenFile(*r);
    RemoveRecord(r);
}

// No record exists yet. A download that fails before it asks for a destination is therefore passed
// over by OnFailed.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(OnReceivedData), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(OnFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(OnFinished), nullptr);
}

} // namespace

// To be called once for a context; a second call would connect each handler twice.
void WatchDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

void SetDialogTextsEnabled(bool enabled) { g_dialogTexts = enabled; }

// Drops the downloads that have lost their view, or are about to lose the one in closing, then
// shows and returns the overall progress. With nothing left it returns 100 and hides the taskbar
// progress; 37.5 is returned as it is but shown as 37.
double UpdateDownloadProgress(WebKitWebView* closing) {
    // Downloads of a closing view, or of a view already gone, go with it.
    // Finished ones remove their records themselves when WebKit reports
    // them.
    std::vector<unsigned> orphans;
    // The ids are collected first, because erasing inside this loop would invalidate its iterator.
    for (auto& [id, r] : g_records)
        if (!r->web || (closing && r->web == closing))
            orphans.push_back(id);
    for (unsigned id : orphans) {
        auto it = g_records.find(id);
        if (it == g_records.end())
            continue;
        // What is needed later is copied out, then the record is erased before the cancel.
        // OnFailed then finds no record, so the name and the partial file have to be dealt with
        // here. The file is deleted only after the cancel.
        WebKitDownload* download = it->second->download;
        const std::string target = it->second->decided ? it->second->target : "";
        ReleaseDownloadName(it->second->target);
        g_records.erase(it);
        webkit_download_cancel(download);
        if (!target.empty())
            DeleteFileForce(target);
    }
    const double percentage = Percentage();
    SetTaskbarProgress(g_records.empty() ? -1 : static_cast<int>(percentage));
    return percentage;
}

// Includes downloads whose dialog is still open.
size_t DownloadCount() { return g_records.size(); }

// Cancels the downloads that have a destination. Those still waiting for a decision only keep the
// flag, and OnReceivedData cancels them when their first data comes.
void CancelAllDownloads() {
    for (auto& [id, r] : g_records)
        r->cancelRequested = true;
    // WebKit cancels at once; a record may go while the loop runs.
    std::vector<WebKitDownload*> running;
    for (auto& [id, r] : g_records)
        if (r->decided)
            running.push_back(r->download);
    for (WebKitDownload* download : running)
        webkit_download_cancel(download);
}

// ---- Save as PDF ----------------------------------------------------------------

namespace {

void ShowPdfResult(WebKitWebView* web, const std::string& path, bool ok) {
    const std::string text =
        "File \"" + path + "\" " + (ok ? "saved successfully." : "failed to save.");
    PluginLog("[chromium_plugin: Save as PDF: " + text + "]\n");
    GtkWidget* top = web ? gtk_widget_get_toplevel(GTK_WIDGET(web)) : nullptr;
    GtkWidget* box = gtk_message_dialog_new(top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                            GTK_DIALOG_MODAL, ok ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Save as PDF");
    AnswerForTest(GTK_DIALOG(box), {{"ok", GTK_RESPONSE_OK}});
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// One print to PDF. SaveAsPdf allocates it, OnPrintFailed only marks it, and OnPrintFinished frees
// it, as WebKit sends "finished" after "failed" too. web is a weak pointer and turns null if the
// view closes during printing.
struct PdfJob {
    WebKitWebView* web;
    std::string path;
    bool failed = false;
    // With save_pdf_header_footer: the page's title and date above, its
    // URL and the page numbers below, in the default page set-up's margins.
    bool headerFooter = false;
    std::string title, url;
};

// Stamps the finished PDF in place: the same path is given twice. The margins are plain numbers in
// points, so the page set-up can be released before the stamping, while the texts are borrowed
// from job. A failure is only logged, and the save still counts as successful.
void StampHeaderFooter(const PdfJob& job) {
    GtkPageSetup* setup = gtk_page_setup_new();
    const VarnelPdfStamp stamp{"&d&b&w", "&u&b&b&p/&P", job.title.c_str(), job.url.c_str(),
                               gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS),
                               gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS),
                               gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS)};
    g_object_unref(setup);
    char error[512];
    if (!VarnelStampPdf(job.path.c_str(), job.path.c_str(), &stamp, error, sizeof error))
        PluginLog("[chromium_plugin: Save as PDF: no header and footer: " + std::string(error) +
                  "]\n");
}

void OnPrintFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* job = static_cast<PdfJob*>(data);
    job->failed = true;
    PluginLog(std::string("[chromium_plugin: printing failed: ") + error->message + "]\n");
}

void OnPrintFinished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
    struct stat st {};
    // The absence of an error is not enough: there must also be a file with content at the path.
    const bool ok = !job->failed && stat(job->path.c_str(), &st) == 0 && st.st_size > 0;
    if (ok && job->headerFooter)
        StampHeaderFooter(*job);
    // The job is freed at the end of this function, so GTK must not keep the address of its
    // member.
    if (job->web)
        g_object_remove_weak_pointer(G_OBJECT(job->web), reinterpret_cast<gpointer*>(&job->web));
    ShowPdfResult(job->web, job->path, ok);
    g_object_unref(operation);
}

} // namespace

void SaveAsPdf(WebKitWebView* web) {
    if (!web)
        return;
    std::string name = "page.pdf";
    std::string path = MakeFreeFileName(DownloadFolder(), name);
    if (path.empty())
        path = "page.pdf";
    const std::string chosen = RunSaveDialog(GTK_WIDGET(web), "", path, "pdf", ".pdf");
    // Covers the cancel as well: then chosen is "", which differs from path, and the reserved name
    // is given up.
    if (path != chosen)
        ReleaseDownloadName(path);
    if (chosen.empty())
        return;
    path = chosen;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    WebKitPrintOperation* operation = webkit_print_operation_new(web);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // The title and URL are copied now, because the page may change or close before printing has
    // finished.
    auto* job = new PdfJob{web, path, false, false, "", ""};
    job->headerFooter = PluginSettings().UserFlag("save_pdf_header_footer", false);
    const char* title = webkit_web_view_get_title(web);
    const char* url = webkit_web_view_get_uri(web);
    job->title = title ? title : "";
    job->url = url ? url : "";
    g_object_add_weak_pointer(G_OBJECT(web), reinterpret_cast<gpointer*>(&job->web));
    g_signal_connect(operation, "failed", G_CALLBACK(OnPrintFailed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(OnPrintFinished), job);
    // Prints without a print dialog, using the settings above, and returns before the file is
    // done. The reference to operation is kept until OnPrintFinished releases it.
    webkit_print_operation_print(operation);
}

} // namespace chromium
