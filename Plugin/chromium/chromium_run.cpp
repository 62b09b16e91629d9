// The stand-alone browser beside the plug-in: one top-level window on the
// URL given with "--url=" (else about:blank), titled "cefsimple" until the
// page sets a title, with an error page for a load that fails. "--use-views"
// gives the same window (there is only one kind of window here).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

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
    return 0;
}
