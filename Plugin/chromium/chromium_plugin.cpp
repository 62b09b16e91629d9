// The browser plug-in: the catalogue's pages in WebKitGTK views inside the
// host's windows. One web context over one data manager on the profile and
// cache folders serves every view; all engine and window calls run on the
// GTK main thread. Slots 14 and 15 may come from a script thread: the view
// tables and the pending scripts are guarded by one mutex, and the script
// itself runs on the main thread at the next tick of the view's timer.
#include "downloads.h"
#include "plugin_abi.h"
#include "plugin_settings.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace chromium {
namespace {

// Converts UTF-16 from the boundary to UTF-8 in one pass up to the terminating zero. A null
// pointer gives an empty string, which is why FindFrameWindow can pass its name on untested.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        char32_t c = *text;
        // text[0] is not zero here, so text[1] is at worst the terminating zero, which fails the
        // range test. For a pair, the ++text in the next line consumes the low half and the loop's
        // own step then passes the pair: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate
        // From here c is a whole code point with no surrogate left in it, and its size alone picks
        // one to four bytes.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E4 gives 0xC0 | 3 = C3 and 0x80 | 0x24 = A4.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes: U+20AC gives E2 82 AC. The replacement for a lone surrogate, U+FFFD,
            // also comes this way as EF BF BD.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes, reached only through a joined surrogate pair: U+1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One browser window of the host. CreateBrowserView allocates it and enters it in g_views;
// DestroyBrowserView is the one place that deletes it. Signal handlers and the script timer carry
// the raw pointer as their data, so they have to be disconnected before the delete.
struct View {
    GtkWidget* box = nullptr;    // the window returned to the host
    // Null while the view waits for a pop-up to fill it; AttachWeb sets it. Code that uses the
    // engine has to test it first.
    WebKitWebView* web = nullptr;
    GtkWidget* parent = nullptr; // the host's window
    // Stored as the host gave it and handed back in the callbacks about this view.
    void* context = nullptr;
    // Set at the first finished load, so later navigations do not place and show the window again.
    bool shown = false;
    // Guarded by g_lock. It holds one script: a newer one replaces a script that has not run yet.
    std::string pendingScript;
    // An address that Navigate got before there was a browser; AttachWeb loads and clears it.
    std::string pendingUrl;
    // The parent pointer in hexadecimal at first; OnCreate replaces it with the target name of the
    // window.open call, if that has one.
    std::string name;
    // The GLib source id of OnScriptTimer, 0 while no timer runs.
    guint timer = 0;
    double zoom = 0.0;          // the browser's zoom level (factor 1.2^zoom)
    std::string menuUrl;        // the URL the last context menu was opened on
    GSimpleActionGroup* actions = nullptr; // the context menu's commands
};

// Recursive because CreateBrowserView and ExecuteScript hold it while they call FindBrowserView,
// which takes it again.
std::recursive_mutex g_lock;
// Holds the views that show a page and those still waiting for a browser. A view taken out of here
// is about to be deleted.
std::map<GtkWidget*, View*> g_views;  // by parent window
// Parents of views made while another view existed, oldest first. TakePopupTarget consumes them
// from the front; an entry may outlive its view, so each is looked up in g_views again.
std::deque<GtkWidget*> g_pendingParents;
// The first parent that CreateBrowserView was given. It is compared and looked up but never
// dereferenced.
GtkWidget* g_mainParent = nullptr;
// The same pointer as ChromiumPlugin::m_callback, which owns it. It may be null, so each use tests
// it.
mozilla_callback_interface* g_callback = nullptr;
// Made by EngineContext for the first browser and released in Shutdown once the views are gone.
WebKitWebContext* g_context = nullptr;
// The main view's zoom level. New windows start with it, and it is saved together with the
// geometry.
double g_zoomLevel = 0.0;
bool g_fileCache = true; // enable_file_cache, toggled from the context menu
// Set by Shutdown and not reset: from then on CreateView answers null and a veto connection closes
// itself when its pending read completes.
bool g_quit = false;
GSocketService* g_vetoService = nullptr;
// URLs that the navigation veto passed on their way to the engine: their
// main-resource request is not asked about a second time.
std::deque<std::string> g_approved;
// Followed links and the frame each navigates, until their navigation is
// decided.
std::deque<std::pair<std::string, std::string>> g_linkFrames;

// The main window's last geometry, kept while it lives and saved when its
// view goes.
struct Geometry {
    // False until the main window reports a position, so that SaveGeometry does not overwrite
    // saved values with zeros.
    bool known = false;
    int left = 0, top = 0, width = 0, height = 0;
} g_geometry;

// Writes to the debug log first, so a message survives even while the host has not set a callback.
void HostLog(const std::string& text) {
    WriteDebugLog(text);
    if (g_callback)
        g_callback->Log(text.c_str());
}

// Accepts several kinds of widget for one view: the host's parent window itself, a direct child of
// it such as the box, or the top-level window around the box. The cheap map lookups come before
// the walk over the views.
View* FindBrowserView(GtkWidget* window) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!window)
        return nullptr;
    if (auto it = g_views.find(window); it != g_views.end())
        return it->second;
    // A top-level widget has no GTK parent, so this looks up null. That finds nothing, because
    // CreateView refuses a null parent.
    if (auto it = g_views.find(gtk_widget_get_parent(window)); it != g_views.end())
        return it->second;
    for (auto& [parent, view] : g_views)
        if (view->box && gtk_widget_get_toplevel(view->box) == window)
            return view;
    return nullptr;
}

// An empty name means the main view, which is how FindFrameWindow answers for a null or empty
// name. Other names are compared exactly, and the first match in map order wins.
View* FindViewByName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (g_views.empty())
        return nullptr;
    if (name.empty()) {
        auto it = g_views.find(g_mainParent);
        return it == g_views.end() ? nullptr : it->second;
    }
    for (auto& [parent, view] : g_views)
        if (view->name == name)
            return view;
    return nullptr;
}

// For a widget that is in no window yet, gtk_widget_get_toplevel answers the topmost widget it
// finds, possibly the box itself. The type test turns that case into null.
GtkWindow* TopWindow(View* view) {
    GtkWidget* top = view->box ? gtk_widget_get_toplevel(view->box) : nullptr;
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Called when the main view goes. ShowViewWindow takes the presence of "zoom_level" as the sign
// that a geometry was saved, so that key has to be written along with the others.
void SaveGeometry() {
    const Settings& s = PluginSettings();
    if (!g_geometry.known)
        return;
    s.WriteUserNumber("client_width", g_geometry.width);
    s.WriteUserNumber("client_height", g_geometry.height);
    s.WriteUserNumber("screen_left", g_geometry.left);
    s.WriteUserNumber("screen_top", g_geometry.top);
    s.WriteUserNumber("zoom_level", g_zoomLevel);
    s.WriteUserNumber("desktop_scale_factor_x", 100);
    s.WriteUserNumber("desktop_scale_factor_y", 100);
    s.WriteUserFlag("enable_file_cache", g_fileCache);
}

// Records only what the visible window reports, so moves made before it is shown do not count.
// FALSE lets GTK go on handling the event.
gboolean OnTopConfigure(GtkWidget* widget, GdkEvent*, gpointer) {
    if (!gtk_widget_get_visible(widget))
        return FALSE;
    gtk_window_get_position(GTK_WINDOW(widget), &g_geometry.left, &g_geometry.top);
    gtk_window_get_size(GTK_WINDOW(widget), &g_geometry.width, &g_geometry.height);
    g_geometry.known = true;
    return FALSE;
}

// Removes the view from the tables; with notify the host hears of it.
void DestroyBrowserView(View* view, bool notify) {
    {
        // Taking the view out of the table first makes the rest run once. If the host destroys its
        // window while it is inside CloseWindow below, OnBoxDestroy calls here again, finds no
        // entry and returns, with the View still intact.
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        auto it = g_views.find(view->parent);
        if (it == g_views.end() || it->second != view)
            return;
        g_views.erase(it);
    }
    if (view->parent == g_mainParent)
        SaveGeometry();
    if (view->web)
        UpdateDownloadProgress(view->web);
    if (view->actions)
        g_object_unref(view->actions);
    // The timer's data is this view; a tick after the delete would use freed memory.
    if (view->timer)
        g_source_remove(view->timer);
    // The view has already left g_views, so a host that asks for GetViewCount inside this callback
    // gets the number without it.
    if (notify && g_callback)
        g_callback->CloseWindow(view->context);
    if (view->web) {
        // Removes the handlers AttachWeb connected, matched by their data pointer. It has to
        // precede try_close, which can raise "close" later, when the View no longer exists.
        g_signal_handlers_disconnect_matched(view->web, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, view);
        webkit_web_view_try_close(view->web);
    }
    if (view->box) {
        // Dropping the last reference to the box emits "destroy", which would lead back into
        // OnBoxDestroy with this view.
        g_signal_handlers_disconnect_matched(view->box, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, view);
        // Gives up the reference taken with g_object_ref_sink in CreateBrowserView.
        g_object_unref(view->box);
    }
    delete view;
}

// Runs when the host tears down the widgets around the box. The view's own reference keeps the box
// object valid until DestroyBrowserView lets go of it.
void OnBoxDestroy(GtkWidget*, gpointer data) {
    DestroyBrowserView(static_cast<View*>(data), true);
}

// low must not exceed high, otherwise the answer depends on which test comes first. ShowViewWindow
// ensures this with std::max on the upper bound.
int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

// Sizes and places the view's top-level window and shows it.
void ShowViewWindow(View* view) {
    // There is nothing to place until the host has put the box into a window and a browser is
    // attached. A window that is already visible keeps its place.
    GtkWindow* top = TopWindow(view);
    if (!top || !view->web || gtk_widget_get_visible(GTK_WIDGET(top)))
        return;
    const Settings& s = PluginSettings();
    size_t count;
    View* mainView;
    {
        // Copies what is needed from the tables and lets the lock go before the window calls,
        // which can run signal handlers.
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        count = g_views.size();
        auto it = g_views.find(g_mainParent);
        mainView = it == g_views.end() ? nullptr : it->second;
    }
    // The number of views decides, not the way this one was made: a view that is alone in the
    // table is treated as the main window.
    const bool popup = count > 1;
    int width = 0, height = 0;
    gtk_window_get_size(top, &width, &height);
    bool restored = false;
    int left = 0, topY = 0;
    // Size and zoom come back only for a single view with a saved zoom level. A pop-up keeps the
    // size its window has and takes the current zoom.
    if (!popup && s.HasUserValue("zoom_level")) {
        restored = true;
        width = static_cast<int>(s.UserNumber("client_width", width));
        height = static_cast<int>(s.UserNumber("client_height", height));
        left = static_cast<int>(s.UserNumber("screen_left", 0));
        topY = static_cast<int>(s.UserNumber("screen_top", 0));
        g_zoomLevel = s.UserNumber("zoom_level", 0.0);
    }
    view->zoom = g_zoomLevel;
    webkit_web_view_set_zoom_level(view->web, std::pow(1.2, g_zoomLevel));
    // The minimum is applied before the limit to the work area, so the monitor wins: a saved 500 x
    // 300 grows to 600 x 400, but on a work area 580 wide it ends at 580.
    width = std::max(width, 600);
    height = std::max(height, 400);
    // The fallback area, kept when there is no display or monitor to ask.
    GdkRectangle work{0, 0, 1024, 768};
    if (GdkDisplay* display = gdk_display_get_default())
        if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)
                                      ? gdk_display_get_primary_monitor(display)
                                      : gdk_display_get_monitor(display, 0))
            gdk_monitor_get_workarea(monitor, &work);
    width = std::min(width, work.width);
    height = std::min(height, work.height);
    int x, y;
    if (!popup && restored && s.LibraryFlag("restore_frame_position", true)) {
        x = left;
        y = topY;
    } else if (popup && mainView && TopWindow(mainView)) {
        int mx = 0, my = 0;
        gtk_window_get_position(TopWindow(mainView), &mx, &my);
        // Pop-ups cascade from the main window by the number of views: with two views the offset
        // is 16 and 20 pixels, with three it is 32 and 40.
        const int n = static_cast<int>(count);
        x = mx + 16 * n - 16;
        y = my + 20 * n - 20;
    } else {
        // Centred in the work area: with work.x 0, a work width of 1920 and a window width of 600,
        // x is 960 - 300 = 660.
        x = (work.x + work.x + work.width) / 2 - width / 2;
        y = (work.y + work.y + work.height) / 2 - height / 2;
    }
    // Keeps the whole window inside the work area. std::max holds the upper bound at or above the
    // lower one; a window as wide as the area gets work.x exactly.
    x = Clamp(x, work.x, std::max(work.x, work.x + work.width - width));
    y = Clamp(y, work.y, std::max(work.y, work.y + work.height - height));
    gtk_window_resize(top, width, height);
    gtk_window_move(top, x, y);
    // Pop-ups are left out, so moving them does not overwrite the geometry saved for the main
    // window.
    if (!popup)
        g_signal_connect(top, "configure-event", G_CALLBACK(OnTopConfigure), nullptr);
    gtk_window_set_keep_above(top, FALSE);
    gtk_widget_show(GTK_WIDGET(top));
    gtk_widget_grab_focus(GTK_WIDGET(view->web));
}

// The view's timer: runs the pending script; while one ran the window stays
// above the others for one tick.
gboolean OnScriptTimer(gpointer data) {
    View* view = static_cast<View*>(data);
    std::string script;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        // Takes the script and leaves an empty one in one step under the lock, so the engine call
        // below runs without holding it and a script thread can store the next one.
        script.swap(view->pendingScript);
    }
    GtkWindow* top = TopWindow(view);
    if (!script.empty() && view->web) {
        // No callback is passed, so the script's result and its errors are not collected.
        webkit_web_view_evaluate_javascript(view->web, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        if (top)
            gtk_window_set_keep_above(top, TRUE);
        // One more tick is needed even when no further script comes: it lowers the window again
        // and ends the timer.
        return G_SOURCE_CONTINUE;
    }
    if (top)
        gtk_window_set_keep_above(top, FALSE);
    // ExecuteScript starts a timer only while this id is 0, so it has to be cleared when the
    // source removes itself. DestroyBrowserView would otherwise remove an id that is gone.
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    view->timer = 0;
    return G_SOURCE_REMOVE;
}

// TRUE tells WebKit that the decision was made here, FALSE leaves it to the default. Responses may
// become downloads; navigations and new windows are put to the host through BeforeNavigate.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A response no frame can show, or one sent as an attachment, is a
        // download in every frame (WebKit's default does so only for the
        // main frame).
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* r = webkit_response_policy_decision_get_response(response);
        SoupMessageHeaders* headers = r ? webkit_uri_response_get_http_headers(r) : nullptr;
        const char* disposition =
            headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        // Compares the first ten characters without regard to case, so "Attachment;
        // filename=a.pdf" counts and "inline" does not.
        const bool attachment =
            disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
        if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    View* view = static_cast<View*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* target = webkit_navigation_action_get_frame_name(action);
    std::string frame = target ? target : "";
    // Looks for the click that the page script reported for this address. A frame name from the
    // engine has priority over the reported one. The entry is used up either way, so it cannot be
    // applied to a later navigation to the same address.
    for (auto it = g_linkFrames.begin(); it != g_linkFrames.end(); ++it)
        if (uri && it->first == uri) {
            if (frame.empty())
                frame = it->second;
            g_linkFrames.erase(it);
            break;
        }
    bool cancel = false;
    if (g_callback)
        g_callback->BeforeNavigate(view->context, uri ? uri : "", frame.c_str(), &cancel);
    // The host answers through the flag. A refused navigation is not remembered in g_approved.
    if (cancel) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Lets VetoRequest pass the request for this address without asking the host again. At most 64
    // are kept and the oldest goes first, since some navigations may not lead to such a request.
    g_approved.push_back(uri ? uri : "");
    if (g_approved.size() > 64)
        g_approved.pop_front();
    return FALSE;
}

// ---- the veto of sub-resource requests, asked by the web processes ----------

struct VetoConnection {
    // One connected web process. It owns a reference to each of its two objects; OnVetoLine
    // releases them and deletes the struct when the connection ends.
    GSocketConnection* connection;
    GDataInputStream* input;
};

// Translates the page id that a web process sends into the view. Views without a browser are
// skipped, as they have no page.
View* FindViewByPageId(guint64 id) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (auto& [parent, view] : g_views)
        if (view->web && webkit_web_view_get_page_id(view->web) == id)
            return view;
    return nullptr;
}

// "<page id>\t<url>": true cancels.
bool VetoRequest(const std::string& line) {
    // A line without a tab is no valid question and is let through.
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return false;
    const std::string url = line.substr(tab + 1);
    // An approval counts once: it is erased at the first match, and a second request for the same
    // address is put to the host.
    for (auto it = g_approved.begin(); it != g_approved.end(); ++it)
        if (*it == url) {
            g_approved.erase(it);
            return false;
        }
    // strtoull stops at the tab, so a line that starts with "12" and a tab gives page 12. A page
    // that belongs to no view is not vetoed.
    View* view = FindViewByPageId(std::strtoull(line.c_str(), nullptr, 10));
    bool cancel = false;
    if (view && g_callback)
        g_callback->BeforeNavigate(view->context, url.c_str(), "", &cancel);
    return cancel;
}

void ReadVetoQuestion(VetoConnection* c);

// Handles one question and then asks for the next line, so each connection has a single read
// outstanding and its answers keep the order of its questions.
void OnVetoLine(GObject* source, GAsyncResult* result, gpointer data) {
    auto* c = static_cast<VetoConnection*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result,
                                                      &length, nullptr);
    // A null line means the other side closed or the read failed. No further read is started, so
    // this is the last use of c and the place to free it.
    if (!line || g_quit) {
        g_free(line);
        g_object_unref(c->input);
        g_object_unref(c->connection);
        delete c;
        return;
    }
    const bool cancel = VetoRequest(line);
    g_free(line);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection));
    // The answer is exactly two bytes, the digit and the line end, hence the fixed length of 2.
    g_output_stream_write_all(out, cancel ? "1\n" : "0\n", 2, nullptr, nullptr, nullptr);
    ReadVetoQuestion(c);
}

// Returns at once; OnVetoLine runs from the main loop when a line or the end of the stream has
// arrived.
void ReadVetoQuestion(VetoConnection* c) {
    g_data_input_stream_read_line_async(c->input, G_PRIORITY_DEFAULT, nullptr, OnVetoLine, c);
}

// The service drops its reference to the connection after the signal, so one is taken here for
// VetoConnection. TRUE stops further handlers from seeing the connection.
gboolean OnVetoIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    auto* c = new VetoConnection{
        G_SOCKET_CONNECTION(g_object_ref(connection)),
        g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))};
    ReadVetoQuestion(c);
    return TRUE;
}

// The socket in the process's temporary folder; "" when none could be made.
std::string StartVetoService() {
    const std::string& folder = PluginTempFolder();
    if (folder.empty())
        return "";
    const std::string path = folder + "/veto.sock";
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    g_vetoService = g_socket_service_new();
    GError* error = nullptr;
    const bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(g_vetoService), address,
                                                  G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                  nullptr, nullptr, &error);
    // The listener keeps what it needs of the address, so this reference is released on success
    // and on failure alike.
    g_object_unref(address);
    if (!ok) {
        HostLog(std::string("[chromium_plugin: no veto socket: ") + error->message + "]\n");
        g_error_free(error);
        g_object_unref(g_vetoService);
        // Back to null, so that Shutdown does not stop a service that was already released.
        g_vetoService = nullptr;
        return "";
    }
    // Read and write for the owner only, so processes of other users cannot connect to the socket.
    chmod(path.c_str(), 0600);
    g_signal_connect(g_vetoService, "incoming", G_CALLBACK(OnVetoIncoming), nullptr);
    g_socket_service_start(g_vetoService);
    return path;
}

// Gives the web processes the extension that asks about sub-resources. When the library or the
// socket is missing it returns early: pages still load, and BeforeNavigate is then asked about
// navigations only.
void SetUpWebExtension(WebKitWebContext* context) {
    const std::string& library = PluginSettings().libraryFile;
    // The folder lies beside the plug-in library: "/a/b/plugin.so" leads to "/a/b/chromium_run.d".
    const std::string folder = library.substr(0, library.rfind('/')) + "/chromium_run.d";
    struct stat st {};
    if (stat((folder + "/chromium_run_extension.so").c_str(), &st) != 0) {
        HostLog("[chromium_plugin: no web-process extension in " + folder +
                ": sub-resources are not vetoed]\n");
        return;
    }
    // A static local, so the service is started at most once per process and the same path is used
    // afterwards.
    static const std::string socket = StartVetoService();
    if (socket.empty())
        return;
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    // The extension receives the socket path as its start-up data, in the form of a string
    // variant.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(socket.c_str()));
    // The web processes run in a sandbox that shows them only chosen paths, so the folder with the
    // socket has to be added. FALSE makes it writable, not read-only.
    webkit_web_context_add_path_to_sandbox(context, PluginTempFolder().c_str(), FALSE);
}

// The window stays hidden until its first page has finished loading, so the user does not see an
// empty frame.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    View* view = static_cast<View*>(data);
    if (event == WEBKIT_LOAD_FINISHED && !view->shown) {
        view->shown = true;
        ShowViewWindow(view);
    }
}

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer data) {
    if (GtkWindow* top = TopWindow(static_cast<View*>(data))) {
        const char* title = webkit_web_view_get_title(web);
        gtk_window_set_title(top, title ? title : "");
    }
}

// Asks the window to close as its close button would, which leaves the decision to the host. The
// view itself goes only when the box is destroyed.
void OnWebClose(WebKitWebView*, gpointer data) {
    if (GtkWindow* top = TopWindow(static_cast<View*>(data)))
        gtk_window_close(top);
}

void AttachWeb(View* view, WebKitWebView* web);

// Console messages of every frame reach the host's log as
// "[CONSOLE_LOG: message, source (line)]": a document-start script wraps the
// console's methods and posts each message with the script and line that
// logged it.
const char kConsoleScript[] = R"JS((function () {
  if (window.__varnelConsole) return;
  window.__varnelConsole = true;
  var handler = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.varnelConsole;
  if (!handler) return;
  ["log", "info", "warn", "error", "debug"].forEach(function (kind) {
    var original = console[kind];
    console[kind] = function () {
      var parts = [];
      for (var i = 0; i < arguments.length; ++i) {
        try { parts.push(String(arguments[i])); } catch (e) { parts.push(""); }
      }
      var source = location.href, line = 0;
      try {
        var frame = (new Error()).stack.split("\n")[1] || "";
        var m = /^(?:.*@)?(.*):(\d+):\d+$/.exec(frame);
        if (m) { source = m[1]; line = +m[2]; }
      } catch (e) {}
      try { handler.postMessage({message: parts.join(" "), source: source, line: line}); }
      catch (e) {}
      return original.apply(console, arguments);
    };
  });
  // The frame a followed link navigates: its target, else this frame.
  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var frame = link.target;
    if (!frame || frame == "_self") frame = window.name;
    if (frame == "_top" || (frame == "_parent" && window.parent == window)) frame = "";
    if (frame == "_parent") { try { frame = window.parent.name; } catch (e) { frame = ""; } }
    try { handler.postMessage({link: link.href, frame: frame}); } catch (e) {}
  }, true);
})();)JS";


// Converts the property with JavaScript's own rules, so a missing property gives the text
// "undefined" and a number its digits. The caller has to test for "undefined" itself.
std::string JsProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    char* text = value ? jsc_value_to_string(value) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    if (value)
        g_object_unref(value);
    return out;
}

// Receives both kinds of message the page script posts: a followed link, which goes to
// g_linkFrames for OnDecidePolicy, and a console message, which goes to the host's log.
void OnConsoleMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!g_callback || !value || !jsc_value_is_object(value))
        return;
    // Console messages have no "link" property and read as "undefined" here, which sends them on
    // to the log branch.
    if (const std::string link = JsProperty(value, "link"); !link.empty() && link != "undefined") {
        g_linkFrames.emplace_back(link, JsProperty(value, "frame"));
        // A click does not have to end in a navigation. The limit of 16 pushes out entries that
        // were not claimed.
        if (g_linkFrames.size() > 16)
            g_linkFrames.pop_front();
        return;
    }
    const std::string line = "[CONSOLE_LOG: " + JsProperty(value, "message") + ", " +
                             JsProperty(value, "source") + " (" +
                             std::to_string(std::atoi(JsProperty(value, "line").c_str())) + ")]\n";
    g_callback->Log(line.c_str());
}

// The content manager every view shares: the console script and its handler.
WebKitUserContentManager* ContentManager() {
    // Built at the first call and kept for the life of the process, so the script and its handler
    // are registered once, however many views share them.
    static WebKitUserContentManager* manager = [] {
        WebKitUserContentManager* m = webkit_user_content_manager_new();
        WebKitUserScript* script = webkit_user_script_new(
            kConsoleScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m, script);
        // The manager holds its own reference to the script after add_script.
        webkit_user_script_unref(script);
        // Connected before the name is registered, so that no message can arrive without a
        // listener.
        g_signal_connect(m, "script-message-received::varnelConsole",
                         G_CALLBACK(OnConsoleMessage), nullptr);
        webkit_user_content_manager_register_script_message_handler(m, "varnelConsole");
        return m;
    }();
    return manager;
}

// The view of the next window the host made for a pop-up, after asking it
// for one; nullptr when the host gave none.
View* TakePopupTarget(View* from) {
    // The host has to call CreateView before this returns: that call appends the new parent to
    // g_pendingParents, from which the loop below takes it. The lock is not yet taken here, so the
    // host is free to call back.
    if (g_callback)
        g_callback->OpenNewWindow(from->context);
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Drops entries whose view has gone or already has a browser, until one is left that can be
    // filled.
    while (!g_pendingParents.empty()) {
        auto it = g_views.find(g_pendingParents.front());
        g_pendingParents.pop_front();
        if (it != g_views.end() && !it->second->web)
            return it->second;
    }
    HostLog("[chromium_plugin: no host window for a pop-up]\n");
    return nullptr;
}

// WebKit requires the view returned for "create" to be related to its opener. A related view
// shares the opener's context and web process, and here its settings object as well.
WebKitWebView* NewRelatedWeb(WebKitWebView* opener) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                        webkit_web_view_get_settings(opener),
                                        "user-content-manager", ContentManager(), nullptr));
}

// A page's window.open: the host makes a hidden frame whose view takes the
// new browser, named after the target of the call.
GtkWidget* OnCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    View* target = TakePopupTarget(static_cast<View*>(data));
    // A null answer makes the page's window.open fail.
    if (!target)
        return nullptr;
    WebKitWebView* web = NewRelatedWeb(opener);
    const char* name = webkit_navigation_action_get_frame_name(action);
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        // From now on FindFrameWindow finds the window under the name the page gave it. A call
        // without a name leaves the hexadecimal one in place.
        if (name && *name)
            target->name = name;
    }
    AttachWeb(target, web);
    return GTK_WIDGET(web);
}

// ---- the context menu and its commands ---------------------------------------

enum MenuCommand {
    // RunCommand ignores numbers outside 32800 to 32850, so a new command has to lie in that
    // range. The numbers are also what the "menu:" test answers contain.
    kGoBack = 32801, kGoForward = 32802, kReload = 32804, kZoomIn = 32806, kZoomOut = 32807,
    kZoomReset = 32808, kDevTools = 32809, kCancelDownloads = 32810, kSavePdf = 32811,
    kFileCache = 32812, kCopyUrl = 32813, kEngineVersion = 32814
};

// Levels are exponents of 1.2: level 0 is 100 %, 0.5 about 110 % and -1 about 83 %. Only the main
// view changes g_zoomLevel, so zooming a pop-up affects neither the saved value nor later windows.
void SetZoom(View* view, double level) {
    view->zoom = level;
    webkit_web_view_set_zoom_level(view->web, std::pow(1.2, level));
    if (view->parent == g_mainParent)
        g_zoomLevel = level;
}

// A host window of its own with the engine's version.
void ShowEngineVersion(View* from) {
    View* target = TakePopupTarget(from);
    if (!target)
        return;
    // The browser has to be attached before the page is loaded into target->web. OnLoadChanged
    // then shows the window when that small page has finished.
    AttachWeb(target, NewRelatedWeb(from->web));
    char html[256];
    std::snprintf(html, sizeof html,
                  "<!DOCTYPE html><html><head><title>Engine version</title></head><body>"
                  "<p>WebKitGTK %u.%u.%u</p></body></html>",
                  webkit_get_major_version(), webkit_get_minor_version(),
                  webkit_get_micro_version());
    webkit_web_view_load_html(target->web, html, "about:blank");
}

void RunCommand(View* view, int command) {
    // A view without a browser cannot run a command, and the cases below use view->web unchecked.
    if (!view->web || command < 32800 || command > 32850)
        return;
    switch (command) {
    case kGoBack: webkit_web_view_go_back(view->web); break;
    case kGoForward: webkit_web_view_go_forward(view->web); break;
    case kReload: webkit_web_view_reload_bypass_cache(view->web); break;
    case kZoomIn: SetZoom(view, view->zoom + 0.5); break;
    case kZoomOut: SetZoom(view, view->zoom - 0.5); break;
    case kZoomReset: SetZoom(view, 0.0); break;
    case kDevTools: {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view->web);
        // The inspector may open docked in the page's window, so it is shown first and then
        // detached.
        webkit_web_inspector_show(inspector);
        webkit_web_inspector_detach(inspector); // a window of its own
        break;
    }
    case kCancelDownloads: CancelAllDownloads(); break;
    case kSavePdf: SaveAsPdf(view->web); break;
    case kFileCache:
        // The new value is saved at once, and EngineContext reads it back when it decides on the
        // disk cache at the next start.
        g_fileCache = !g_fileCache;
        PluginSettings().WriteUserFlag("enable_file_cache", g_fileCache);
        // The disk cache folder is fixed for the context's lifetime; the
        // memory cache follows at once.
        webkit_web_context_set_cache_model(g_context, g_fileCache ? WEBKIT_CACHE_MODEL_WEB_BROWSER
                                                                  : WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        break;
    case kCopyUrl:
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), view->menuUrl.c_str(), -1);
        break;
    case kEngineVersion: ShowEngineVersion(view); break;
    default: break;
    }
}

// The action is declared with an int32 parameter, so the variant has that type and holds the
// command number of the chosen item.
void OnMenuAction(GSimpleAction*, GVariant* parameter, gpointer data) {
    RunCommand(static_cast<View*>(data), g_variant_get_int32(parameter));
}

// Appends one item of the plug-in's own (a separator for command 0); the
// labels are kept for the test hook's log line.
void AppendItem(WebKitContextMenu* menu, View* view, int command, const std::string& label,
                std::string& labels) {
    if (command == 0) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        labels += "|";
        return;
    }
    // Items made here share the single "command" action and differ only in the number attached to
    // them, which OnMenuAction receives.
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(view->actions), "command");
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                         action, label.c_str(), g_variant_new_int32(command)));
    labels += "[" + label + "]";
}

// Adds the plug-in's items to the menu WebKit has prepared. FALSE at the end lets WebKit show it;
// TRUE, used by the test hook, suppresses it.
gboolean OnContextMenu(WebKitWebView* web, WebKitContextMenu* menu, GdkEvent*,
                       WebKitHitTestResult* hit, gpointer data) {
    View* view = static_cast<View*>(data);
    const Settings& s = PluginSettings();
    std::string labels;
    // Made when the view's first menu opens and reused afterwards; DestroyBrowserView releases the
    // group.
    if (!view->actions) {
        view->actions = g_simple_action_group_new();
        GSimpleAction* command = g_simple_action_new("command", G_VARIANT_TYPE_INT32);
        g_signal_connect(command, "activate", G_CALLBACK(OnMenuAction), view);
        g_action_map_add_action(G_ACTION_MAP(view->actions), G_ACTION(command));
        // The group holds its own reference to the action; the same goes for the cache action
        // below.
        g_object_unref(command);
        // A boolean state makes the menu draw this item with a check mark.
        GSimpleAction* cache = g_simple_action_new_stateful("cache", nullptr,
                                                            g_variant_new_boolean(g_fileCache));
        g_signal_connect(cache, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer v) {
            RunCommand(static_cast<View*>(v), kFileCache);
            // Runs after RunCommand has flipped g_fileCache, so the mark shows the new value.
            g_simple_action_set_state(a, g_variant_new_boolean(g_fileCache));
        }), view);
        g_action_map_add_action(G_ACTION_MAP(view->actions), G_ACTION(cache));
        g_object_unref(cache);
    }
    if (webkit_hit_test_result_get_context(hit) != 0) {
        const char* link = webkit_hit_test_result_get_link_uri(hit);
        const char* media = webkit_hit_test_result_get_image_uri(hit);
        if (!media || !*media)
            media = webkit_hit_test_result_get_media_uri(hit);
        const char* page = webkit_web_view_get_uri(web);
        // The most specific address wins: an image inside a link gives the link, an image alone
        // its own address, and anything else the page. It is stored in the view because the copy
        // command runs later, when the hit test is gone.
        view->menuUrl = link && *link ? link : media && *media ? media : page ? page : "";
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(view->actions), "command");
        // Inserted at positions 0 and 1, above WebKit's own items; the rest is appended below
        // them. In the labels "..." stands for WebKit's items.
        webkit_context_menu_insert(menu, webkit_context_menu_item_new_from_gaction(
                                             action, (view->menuUrl + "  (Copy URL)").c_str(),
                                             g_variant_new_int32(kCopyUrl)), 0);
        webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), 1);
        labels = "[" + view->menuUrl + "  (Copy URL)]|...";
        AppendItem(menu, view, 0, "", labels);
        AppendItem(menu, view, kReload, "Reload", labels);
        AppendItem(menu, view, 0, "", labels);
        AppendItem(menu, view, kZoomIn, "Zoom +", labels);
        AppendItem(menu, view, kZoomOut, "Zoom -", labels);
        AppendItem(menu, view, kZoomReset, "Zoom 100%", labels);
        if (s.UserFlag("save_pdf_enabled", true)) {
            AppendItem(menu, view, 0, "", labels);
            AppendItem(menu, view, kSavePdf, "Save as PDF", labels);
        }
        if (!s.LibraryFlag("disable_developer_tools", false)) {
            AppendItem(menu, view, 0, "", labels);
            AppendItem(menu, view, kDevTools, "Open DevTools", labels);
        }
        AppendItem(menu, view, 0, "", labels);
        GSimpleAction* cache = G_SIMPLE_ACTION(
            g_action_map_lookup_action(G_ACTION_MAP(view->actions), "cache"));
        // The flag is shared by the views and may have been switched from another window since
        // this action was made, so the mark is refreshed for each menu.
        g_simple_action_set_state(cache, g_variant_new_boolean(g_fileCache));
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                             G_ACTION(cache), "Enable file cache", nullptr));
        labels += std::string("[") + (g_fileCache ? "x" : " ") + " Enable file cache]";
        AppendItem(menu, view, 0, "", labels);
        AppendItem(menu, view, kEngineVersion, "Show engine version", labels);
    }
    const double percentage = UpdateDownloadProgress();
    // Without running downloads no cancel item is added. The label is built afresh for each menu,
    // so its percentage is that of the moment the menu opened.
    if (const size_t count = DownloadCount()) {
        char label[128];
        if (count == 1)
            std::snprintf(label, sizeof label, "Cancel Download ((1 file, %.2lf %% complete)",
                          percentage);
        else
            std::snprintf(label, sizeof label, "Cancel all Downloads (%zu files, %.2lf %% complete)",
                          count, percentage);
        AppendItem(menu, view, 0, "", labels);
        AppendItem(menu, view, kCancelDownloads, label, labels);
    }
    // Test hook: "menu:N" logs the items and runs command N instead of
    // showing the menu.
    if (std::getenv("CHROMIUM_PLUGIN_TEST_ANSWERS")) {
        const std::string answer = NextTestAnswer();
        if (answer.rfind("menu:", 0) == 0) {
            HostLog("[chromium_plugin: context menu " + labels + "]\n");
            // Skips the five characters of "menu:", so "menu:32804" runs the reload command.
            const int command = std::atoi(answer.c_str() + 5);
            // The command runs from the main loop after this signal handler has returned. The job
            // carries the parent, not the View, because the view may be destroyed in between; it
            // is looked up again.
            g_idle_add(+[](gpointer p) {
                auto* job = static_cast<std::pair<GtkWidget*, int>*>(p);
                View* target = nullptr;
                {
                    std::lock_guard<std::recursive_mutex> lock(g_lock);
                    if (auto it = g_views.find(job->first); it != g_views.end())
                        target = it->second;
                }
                if (target)
                    RunCommand(target, job->second);
                delete job;
                return G_SOURCE_REMOVE;
            }, new std::pair<GtkWidget*, int>(view->parent, command));
            return TRUE;
        }
    }
    return FALSE;
}

// Gives the view its browser. The handlers get the view as their data, by which DestroyBrowserView
// later finds and disconnects them. They are connected before the pending address is loaded, so
// that load already passes through OnDecidePolicy.
void AttachWeb(View* view, WebKitWebView* web) {
    view->web = web;
    g_signal_connect(web, "decide-policy", G_CALLBACK(OnDecidePolicy), view);
    g_signal_connect(web, "load-changed", G_CALLBACK(OnLoadChanged), view);
    g_signal_connect(web, "notify::title", G_CALLBACK(OnTitle), view);
    g_signal_connect(web, "create", G_CALLBACK(OnCreate), view);
    g_signal_connect(web, "close", G_CALLBACK(OnWebClose), view);
    g_signal_connect(web, "context-menu", G_CALLBACK(OnContextMenu), view);
    gtk_box_pack_start(GTK_BOX(view->box), GTK_WIDGET(web), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(web));
    if (!view->pendingUrl.empty()) {
        webkit_web_view_load_uri(web, view->pendingUrl.c_str());
        view->pendingUrl.clear();
    }
}

// The engine's built-in PDF viewer off: a PDF is then a type no frame can
// show, so it goes the way of every other download.
void TurnOffPdfViewer(WebKitSettings* settings) {
    // Searches the engine's feature list by identifier. An engine without this feature leaves the
    // settings unchanged.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "PDFJSViewer") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

// Text fields are spell-checked in the engine's locale, else in the user's
// languages ("de_DE", "de" from LANGUAGE, LC_ALL, LC_MESSAGES or LANG);
// languages without a dictionary are left out by the engine.
void TurnOnSpellChecking(WebKitWebContext* context, std::string locale) {
    std::vector<std::string> names;
    if (!locale.empty()) {
        // The setting may be written as "de-DE", while the dictionaries are named in the form
        // "de_DE".
        std::replace(locale.begin(), locale.end(), '-', '_');
        names.push_back(locale);
    } else {
        // The list also holds variants such as "de_DE.UTF-8" and the fallback "C", which name no
        // dictionary; what is left is, for example, "de_DE" and "de".
        for (const char* const* name = g_get_language_names(); *name; ++name)
            if (std::strpbrk(*name, ".@") == nullptr && std::strcmp(*name, "C") != 0 &&
                std::strcmp(*name, "POSIX") != 0)
                names.push_back(*name);
    }
    // Points into the strings of names and is therefore filled only when names is complete: a
    // growing vector would move its strings.
    std::vector<const char*> languages;
    for (const std::string& name : names)
        languages.push_back(name.c_str());
    // WebKit reads the list up to a null pointer.
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, languages.data());
}

// Builds the shared context at the first call and answers the same one afterwards. The order
// matters: extension and sandbox settings have to be in place before the first web process starts.
WebKitWebContext* EngineContext() {
    if (g_context)
        return g_context;
    const Settings& s = PluginSettings();
    const bool diskCache = g_fileCache = s.UserFlag("enable_file_cache", true);
    const std::string profile = s.ProfileFolder(), cache = s.CacheFolder();
    // Without a profile folder the data manager is ephemeral and keeps the website data in memory
    // only.
    WebKitWebsiteDataManager* data =
        profile.empty() ? webkit_website_data_manager_new_ephemeral()
                        : webkit_website_data_manager_new(
                              "base-data-directory", profile.c_str(), "base-cache-directory",
                              diskCache ? cache.c_str() : nullptr, nullptr);
    RemoveStaleTempFolders();
    g_context = webkit_web_context_new_with_website_data_manager(data);
    // Before the first web process starts: its extension and the socket.
    SetUpWebExtension(g_context);
    // The context holds its own reference to the data manager.
    g_object_unref(data);
    if (!diskCache)
        webkit_web_context_set_cache_model(g_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Cookies are kept in a file only when there is a profile; otherwise they end with the
    // process.
    if (!profile.empty()) {
        const std::string cookies = profile + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(g_context),
                                                     cookies.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    webkit_web_context_set_sandbox_enabled(g_context, TRUE);
    if (const std::string locale = s.UserText("locale"); !locale.empty()) {
        const char* languages[] = {locale.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(g_context, languages);
    }
    if (!s.UserFlag("disable_spell_checking", false))
        TurnOnSpellChecking(g_context, s.UserText("locale"));
    SetDownloadFolder("");
    WatchDownloads(g_context);
    return g_context;
}

// Answers the view for parent, making it if needed. The first view gets its browser at once, while
// one made beside others is queued until a page or the version command needs a window.
View* CreateBrowserView(GtkWidget* parent, void* context) {
    std::unique_lock<std::recursive_mutex> lock(g_lock);
    if (!g_mainParent)
        g_mainParent = parent;
    // Asking twice for the same parent gives the same view, and the context of the second call is
    // ignored.
    if (View* found = FindBrowserView(parent))
        return found;
    View* view = new View();
    view->parent = parent;
    view->context = context;
    view->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A new widget has a floating reference. Taking it makes the view an owner, so the box
    // outlives its removal from the host's window.
    g_object_ref_sink(view->box);
    char name[64];
    // A unique name until a page gives another: a parent at address 0x55aa is called "55aa".
    std::snprintf(name, sizeof name, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<intptr_t>(parent)));
    view->name = name;
    g_signal_connect(view->box, "destroy", G_CALLBACK(OnBoxDestroy), view);
    g_views[parent] = view;
    // The new view is already counted, so 1 means it is the only one. That also holds after
    // earlier views have been closed.
    if (g_views.size() == 1) {
        // Released before the engine is set up, so a script thread that needs the tables does not
        // wait for that.
        lock.unlock();
        WebKitSettings* settings = webkit_settings_new_with_settings(
            "enable-html5-local-storage", TRUE, "enable-html5-database", TRUE,
            "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras",
            !PluginSettings().LibraryFlag("disable_developer_tools", false), nullptr);
        if (PluginSettings().UserFlag("disable_pdf_extension", false))
            TurnOffPdfViewer(settings);
        WebKitWebView* web = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", EngineContext(), "settings", settings,
            "user-content-manager", ContentManager(), nullptr));
        // The browser keeps its own reference to the settings.
        g_object_unref(settings);
        AttachWeb(view, web);
    } else {
        g_pendingParents.push_back(parent);
    }
    return view;
}

// The object the host talks to. It owns the two host interfaces, while views, context and veto
// service are kept in the variables above, so two objects of this class in one process would share
// them.
class ChromiumPlugin final : public browser_interface {
public:
    // Shutdown comes first because it still reports each open view through the callback, which is
    // deleted after it.
    ~ChromiumPlugin() override {
        Shutdown();
        delete m_callback;
        delete m_host;
    }
    const char* GetClassName() override { return "browser_interface"; }
    void Init() override {}
    bool Shutdown() override {
        // Makes a second call harmless, as when the host shuts down explicitly and the destructor
        // then does it again.
        if (g_quit)
            return true;
        // Set before the views are closed: a host that asks for a new view from inside CloseWindow
        // gets null, so the loop below comes to an end.
        g_quit = true;
        for (;;) {
            View* view;
            {
                std::lock_guard<std::recursive_mutex> lock(g_lock);
                if (g_views.empty())
                    break;
                // Always takes the first remaining view. DestroyBrowserView erases it from the
                // map, and no iterator is kept across that call, which may run host code.
                view = g_views.begin()->second;
            }
            DestroyBrowserView(view, true);
        }
        if (g_vetoService) {
            g_socket_service_stop(g_vetoService);
            g_socket_listener_close(G_SOCKET_LISTENER(g_vetoService));
            g_object_unref(g_vetoService);
            g_vetoService = nullptr;
        }
        PluginSettings().WriteUserFlag("enable_file_cache", g_fileCache);
        if (g_context) {
            g_object_unref(g_context);
            g_context = nullptr;
        }
        DeleteTempFiles();
        return true;
    }
    void Reset() override {}
    const char16_t* GetInterfaceVersion(int32_t) override { return u"1.00"; }
    const void* QueryText(int32_t) override { return nullptr; }
    const void* QueryText2(int32_t, int32_t) override { return nullptr; }
    // Takes ownership and deletes the earlier interface. The same pointer given again is left
    // alone, since deleting it would destroy the one in use.
    void SetHost(qvia_interface* host) override {
        if (host == m_host)
            return;
        delete m_host;
        m_host = host;
        SetDialogTextsEnabled(host != nullptr);
    }
    void SetCallback(mozilla_callback_interface* callback) override {
        if (callback == m_callback)
            return;
        delete m_callback;
        m_callback = callback;
        // The free functions call the host through this copy, so it has to change together with
        // m_callback.
        g_callback = callback;
    }
    // The answered box is for the host to pack into its window; the view keeps its own reference
    // to it.
    void* CreateView(void* parent, void* context) override {
        if (!parent || g_quit)
            return nullptr;
        return CreateBrowserView(static_cast<GtkWidget*>(parent), context)->box;
    }
    void* FindView(void* window) override {
        View* view = FindBrowserView(static_cast<GtkWidget*>(window));
        return view ? view->box : nullptr;
    }
    // Only the exact parent window is accepted, not a child or the top-level window as in
    // Navigate. The lock is released before DestroyBrowserView calls the host.
    bool CloseView(void* parent) override {
        View* view;
        {
            std::lock_guard<std::recursive_mutex> lock(g_lock);
            auto it = g_views.find(static_cast<GtkWidget*>(parent));
            if (it == g_views.end())
                return false;
            view = it->second;
        }
        DestroyBrowserView(view, true);
        return true;
    }
    bool Navigate(void* parent, const char16_t* url) override {
        View* view = FindBrowserView(static_cast<GtkWidget*>(parent));
        if (!view || !url)
            return false;
        // A view still waiting for its browser remembers the address, and the last one given wins.
        if (view->web)
            webkit_web_view_load_uri(view->web, Narrow(url).c_str());
        else
            view->pendingUrl = Narrow(url);
        return true;
    }
    bool ExecuteScript(void* parent, const char16_t* code) override {
        if (!code || !*code)
            return false;
        // Held from the lookup to the end, so the view cannot leave the tables between finding it
        // and storing the script. This call may come from a script thread.
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        View* view = FindBrowserView(static_cast<GtkWidget*>(parent));
        if (!view)
            return false;
        view->pendingScript = Narrow(code);
        // g_timeout_add attaches to the default main context, so the tick runs on the GTK main
        // thread whichever thread calls here. While a timer is running, storing the script is
        // enough.
        if (!view->timer)
            view->timer = g_timeout_add(25, OnScriptTimer, view);
        return true;
    }
    // Answers the host's own parent window, not the box. The first argument is ignored, so names
    // are searched across all views.
    void* FindFrameWindow(void*, const char16_t* name) override {
        View* view = FindViewByName(Narrow(name));
        return view ? view->parent : nullptr;
    }
    int32_t GetViewCount() override {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        return static_cast<int32_t>(g_views.size());
    }
    bool SaveFrameSource(void*, const char16_t*) override { return false; }

private:
    mozilla_callback_interface* m_callback = nullptr;
    qvia_interface* m_host = nullptr;
};

} // namespace

// Makes HostLog, which is local to this source, callable from the plug-in's other sources.
void PluginLog(const std::string& text) { HostLog(text); }

} // namespace chromium

// With nothrow a lack of memory gives null, in keeping with the rule that no exception crosses the
// boundary.
VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createchromium_plugin() {
    return new (std::nothrow) chromium::ChromiumPlugin();
}

// The same class under a second export name.
VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createchromium() {
    return new (std::nothrow) chromium::ChromiumPlugin();
}
