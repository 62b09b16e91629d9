// The stand-alone browser beside the plug-in: one top-level window on the
// URL given with "--url=" (else about:blank), titled "cefsimple" until the
// page sets a title, with an error page for a load that fails. "--use-views"
// gives the same window (there is only one kind of window here). Two keys
// of "chromium_plugin.ini" beside the program match the plug-in's: without
// enable_high_dpi_support windows are not scaled; logging ("verbose",
// "info", "error", "disable") says what goes to "_qvcef/chromium_run.log" in
// $TMPDIR (the plug-in's folder, which is not made here).
#include "plugin_settings.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Severity { kVerbose = 1, kInfo = 2, kError = 4, kDisabled = 99 };
int g_severity = kInfo;
FILE* g_logFile = nullptr;

void Log(int severity, const std::string& text) {
    if (g_logFile && severity >= g_severity) {
        std::fprintf(g_logFile, "%s\n", text.c_str());
        std::fflush(g_logFile);
    }
}

// The settings file beside the program.
std::string ProgramSetting(const char* key) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string file(path, static_cast<size_t>(n));
    file = file.substr(0, file.rfind('/') + 1) + "chromium_plugin.ini";
    return chromium::IniFile(file).Get("CHROMIUM_PLUGIN", key);
}

void ReadSettings() {
    const std::string dpi = ProgramSetting("enable_high_dpi_support");
    if (!dpi.empty() && !chromium::ParseFlag(dpi)) {
        setenv("GDK_SCALE", "1", 1);
        setenv("GDK_DPI_SCALE", "1", 1);
    }
    const std::string logging = ProgramSetting("logging");
    if (strcasecmp(logging.c_str(), "verbose") == 0)
        g_severity = kVerbose;
    else if (strcasecmp(logging.c_str(), "info") == 0)
        g_severity = kInfo;
    else if (strcasecmp(logging.c_str(), "error") == 0)
        g_severity = kError;
    else if (strcasecmp(logging.c_str(), "disable") == 0)
        g_severity = kDisabled;
    if (g_severity == kDisabled)
        return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/_qvcef";
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        g_logFile = std::fopen((folder + "/chromium_run.log").c_str(), "ae");
}

// The error page shows outside text: both texts are escaped for HTML.
std::string Escape(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += *p;
        }
    }
    return out;
}

gboolean OnLoadFailed(WebKitWebView* web, WebKitLoadEvent, const char* uri, GError* error,
                      gpointer) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE; // an aborted load keeps the engine's page
    Log(kError, std::string("failed to load ") + (uri ? uri : "") + ": " + error->message + " (" +
                    std::to_string(error->code) + ")");
    const std::string page = "<html><body bgcolor=\"white\"><h2>Failed to load URL " +
                             Escape(uri) + " with error " + Escape(error->message) + " (" +
                             std::to_string(error->code) + ").</h2></body></html>";
    webkit_web_view_load_alternate_html(web, page.c_str(), uri, nullptr);
    return TRUE;
}

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(web);
    if (title && *title)
        gtk_window_set_title(GTK_WINDOW(window), title);
}

} // namespace

int main(int argc, char** argv) {
    std::string url;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--url=", 6) == 0)
            url = argv[i] + 6;
        else if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
    }
    if (url.empty())
        url = "about:blank";
    ReadSettings();
    Log(kInfo, "showing " + url);
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("chromium_run: no display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "cefsimple");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* web = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), web);
    g_signal_connect(web, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    g_signal_connect(web, "notify::title", G_CALLBACK(OnTitle), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(web);
    gtk_main();
    if (g_logFile)
        std::fclose(g_logFile);
    return 0;
}
