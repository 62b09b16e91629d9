// The browser window: browser-mode start, frames, views, the embedded
// WebKitGTK view, the navigation hook and the window commands.
#include "app/shell/browser_window.h"

#include "Plugin/abi/plugin_abi.h"
#include "app/app.h"
#include "app/shell/browser_plugin.h"
#include "app/shell/page_print.h"
#include "app/shell/shell.h"
#include "app/shell/webkit_api.h"
#include "foundation/ini_file.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/store.h"
#include "platform/folders.h"
#include "script/engine.h"
#include "server/catalog_system.h"
#include "server/internet_session.h"
#include "script/executer.h"

#include "app/shell/gtk_api.h"

#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>

namespace shell {

namespace {

// The WebKitGTK calls; only reached once a view was made, which needs them.
const WebKitApi& WK() {
    return *LoadWebKit();
}

// State shared by all frames and views. Frames and views enter themselves in their constructors
// and leave in their destructors, so the raw pointers here own nothing. The settings are filled by
// RunBrowserMode before it makes its frame.
struct BrowserState {
    CBrowserSettings settings;
    CQuorviaUIApp* app = nullptr;
    // The program's main window: the first frame made (read by the exit
    // request from any thread).
    std::atomic<CMainFrame*> mainFrame{nullptr};
    CNQBrowserView* firstView = nullptr;
    std::set<CMainFrame*> frames;
    // Views and the frame-window map are read by script threads too.
    std::mutex viewLock;
    std::set<CNQBrowserView*> views;
    // An entry stays when its view is destroyed, because the view's destructor takes itself only
    // out of views. FrameWindowSize therefore checks the pointer against views before it uses it.
    std::map<std::string, CNQBrowserView*> frameWindows;
};

BrowserState& State() {
    static BrowserState state;
    return state;
}

CNorqString StoreText(const char* key) {
    CNorqString value;
    GetGlobalStore().GetString(key, value);
    return value;
}

bool IsTrueText(const CNorqString& text) {
    return strcasecmp(text.c_str(), "true") == 0;
}

// A text shorter than a prefix does not match. An empty prefix matches every text, which is why
// NavigationHook tests that the update URL is not empty before it compares with it.
bool StartsWith(const CNorqString& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const CNorqString& text, const char* suffix) {
    // The length is tested first, since the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters and the length
// of the text stay as they are.
CNorqString Lower(CNorqString text) {
    for (char& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// The integer of a size text, 0 when it is not a number.
int SizeNumber(const CNorqString& text) {
    // Leading digits count: "810px" gives 810 and "abc" gives 0. The frame's constructor treats a
    // size of 0 or less as not configured.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Runs a catalogue hook script with (frame name, URL) and no session path.
bool RunHookScript(const char* name, const CNorqString& frameName, const CNorqString& url,
                   bool* asBool, int* asInt) {
    // Without a script engine the answer is false and the outputs are left alone, so callers set
    // their defaults before the call. The arguments are passed as pointers to local values, which
    // live until the script has returned.
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine)
        return false;
    QVB::CVVal frameArg, urlArg, result;
    frameArg.SetString(frameName);
    urlArg.SetString(url);
    std::map<CNorqString, QVB::CVVal*> arguments{{"0", &frameArg}, {"1", &urlArg}};
    engine->ExecScriptWithArgs(result, name, &arguments, CNorqString(), 0, nullptr);
    if (asBool)
        *asBool = result.ToBool();
    if (asInt)
        *asInt = static_cast<int>(result.ToNumber());
    return true;
}

// Lower case, because IsDocumentName is given names that its callers have already lowered.
const char* const kDocumentExtensions[] = {".dxf", ".pdf", ".tif", ".bmp", ".jpg",
                                           ".gif", ".doc", ".rtf", ".xls"};

bool IsDocumentName(const CNorqString& lowered) {
    for (const char* ext : kDocumentExtensions)
        if (EndsWith(lowered, ext))
            return true;
    return false;
}

// The injected script: the window commands as functions that post their
// command's URL text, and the report of the frame's name.
const char* kCommandScript = R"JS((function () {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varnel;
  if (!h) return;
  var post = function (url) { try { h.postMessage({url: url, frame: window.name || ""}); } catch (e) {} };
  var command = function (name) {
    return function () {
      post("javascript:void(" + name + "(" + Array.prototype.slice.call(arguments).join(",") + "))");
    };
  };
  ["QVIA_RESIZE", "QVIA_MOVE_WINDOW", "QVIA_CENTER_WINDOW", "QVIA_MAXIMIZE_WINDOW",
   "QVIA_MINIMIZE_WINDOW", "QVIA_NORMAL_WINDOW", "QVIA_CLOSE_WINDOW"].forEach(function (n) {
    window[n] = command(n);
  });
  try { h.postMessage({frame: window.name || "", report: true}); } catch (e) {}
  // A followed link tells which frame it navigates: the view's policy
  // decision does not say.
  document.addEventListener("click", function (e) {
    var a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a) return;
    var t = a.target || "";
    var frame = t == "_top" || t == "_parent" ? "" :
                t && t != "_self" && t != "_blank" ? t : (window.name || "");
    try { h.postMessage({link: a.href, frame: frame}); } catch (e2) {}
  }, true);
})();)JS";

} // namespace

CBrowserSettings& BrowserSettings() {
    return State().settings;
}

CMainFrame* GetMainFrame() {
    return State().mainFrame;
}

CNQBrowserView* GetFirstView() {
    return State().firstView;
}

// The pointer is compared and not followed, so it may belong to a deleted view. The lock is
// released on return, so the answer describes the moment of the call. Null gives false.
bool IsLiveView(CNQBrowserView* view) {
    std::lock_guard<std::mutex> guard(State().viewLock);
    return view && State().views.count(view) != 0;
}

// The size of the view that showed a frame of this name (0 when none).
int FrameWindowSize(const CNorqString& frameName, bool width) {
    // The lock is held while the size is read. A view's destructor needs the same lock to leave
    // the set, so the view cannot disappear between the lookup and the read.
    std::lock_guard<std::mutex> guard(State().viewLock);
    const auto at = State().frameWindows.find(frameName);
    if (at == State().frameWindows.end() || !State().views.count(at->second))
        return 0;
    return width ? at->second->GetClientWidth() : at->second->GetClientHeight();
}

// Destroy deletes a frame, and its destructor erases it from State().frames. The loop therefore
// walks a copy, as erasing from the set during its own iteration would invalidate the iterator.
void DestroyBrowserFrames() {
    // Pop-ups first, the main frame last.
    std::vector<CMainFrame*> frames(State().frames.begin(), State().frames.end());
    for (CMainFrame* frame : frames)
        if (frame != State().mainFrame)
            frame->Destroy();
    if (CMainFrame* main = State().mainFrame)
        main->Destroy();
}

// Reads exactly "<prefix>a,b))" with decimal numbers and an optional minus sign.
// "javascript:void(QVIA_RESIZE(800,600))" with its prefix gives 800 and 600. Spaces, a plus sign
// or trailing text make it fail, and a and b are written only after the whole text has matched.
bool ParseTwoNumbers(const CNorqString& url, const char* prefix, int& a, int& b) {
    if (!StartsWith(url, prefix))
        return false;
    const char* p = url.c_str() + std::strlen(prefix);
    auto number = [&p](int& out) {
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        if (*p < '0' || *p > '9')
            return false;
        long value = 0;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
            // At most five digits are read, which keeps the value at 99999 or less, far from
            // overflow. The range test after the loop then rejects what exceeds 32767, so "40000"
            // fails although it has five digits.
            if (++digits > 5)
                return false;
            value = value * 10 + (*p - '0');
        }
        if (value > 32767)
            return false;
        out = static_cast<int>(negative ? -value : value);
        return true;
    };
    int first = 0, second = 0;
    // The order matters: the comma is consumed only after the first number was read, and the
    // second number is tried only after a comma. At the end of the text the terminator is no
    // comma, so reading stops there.
    if (!number(first) || *p++ != ',' || !number(second))
        return false;
    if (std::strcmp(p, "))") != 0)
        return false;
    a = first;
    b = second;
    return true;
}

namespace {

// The resolved path of a local target, or "" when it is none.
CNorqString LocalPath(const CNorqString& target) {
    if (StartsWith(Lower(target), "file:")) {
        gchar* name = g_filename_from_uri(target.c_str(), nullptr, nullptr);
        CNorqString path = name ? name : "";
        g_free(name);
        return path;
    }
    if (!target.empty() && target[0] == '/')
        return target;
    return CNorqString();
}

// The path must already be resolved; the folder is resolved here, and a folder that does not exist
// contains nothing. The slash added at the end stops "/opt/app" from matching "/opt/app2/a.pdf".
bool IsBelow(const CNorqString& path, CNorqString folder) {
    if (folder.empty())
        return false;
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return false;
    folder = real;
    std::free(real);
    if (folder.back() != '/')
        folder += '/';
    return path.compare(0, folder.size(), folder) == 0;
}

} // namespace

// Decides what may be handed to the desktop. Web and mail targets pass by their scheme. A local
// target must exist, have a document extension and lie below the program folder or the temporary
// folder. Everything else is refused.
bool IsAllowedExternalTarget(const CNorqString& target) {
    const CNorqString lowered = Lower(target);
    if (StartsWith(lowered, "http://") || StartsWith(lowered, "https://") ||
        StartsWith(lowered, "mailto:"))
        return true;
    const CNorqString path = LocalPath(target);
    if (path.empty())
        return false;
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    // The extension and the folder are both tested on the resolved path. A symbolic link named
    // "a.pdf" is therefore judged by the file it points to and not by its own name.
    const CNorqString resolved = real;
    std::free(real);
    if (!IsDocumentName(Lower(resolved)))
        return false;
    CNorqString tempDir;
    CPathFinder::GetSpecialDir(tempDir, "TEMP", false);
    return IsBelow(resolved, GetApp()->GetProgramFolder()) || IsBelow(resolved, tempDir);
}

// False means that the target was refused or that no program could be started for it; both cases
// are logged with the session ids masked.
bool OpenExternal(const CNorqString& target) {
    if (!IsAllowedExternalTarget(target)) {
        Log() << "[APP: not opened outside the program: " << MaskSessionIds(target) << "]\n";
        return false;
    }
    CNorqString uri = target;
    // The launch function takes a URI, so an absolute path is converted first, which also escapes
    // special characters. Targets that already have a scheme are passed on unchanged.
    if (!target.empty() && target[0] == '/') {
        gchar* fileUri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        uri = fileUri ? fileUri : "";
        g_free(fileUri);
    }
    GError* error = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (!ok) {
        Log() << "[APP: " << MaskSessionIds(target)
              << " could not be opened: " << (error ? error->message : "") << "]\n";
        g_clear_error(&error);
    }
    return ok;
}

} // namespace shell

using namespace shell;

// ---- the embedded browser ---------------------------------------------------

namespace {

// TRUE tells WebKit that the decision has been made here, FALSE leaves it to WebKit's default.
// Response decisions are not looked at; navigations and new windows go on to the view's
// BeforeNavigate.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* view = static_cast<CNQBrowserView*>(data);
    WebKitNavigationAction* action = WK().webkit_navigation_policy_decision_get_navigation_action(
        reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
    WebKitURIRequest* request = WK().webkit_navigation_action_get_request(action);
    CNorqString url = WK().webkit_uri_request_get_uri(request);
    const char* target = WK().webkit_navigation_action_get_frame_name(action);
    const bool linkClick = WK().webkit_navigation_action_get_navigation_type(action) ==
                           WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    // When WebKit gives no frame name, the name comes from the click that the injected script
    // posted just before. Without a matching click it is empty.
    const CNorqString frame = target ? CNorqString(target) : view->TakePendingFrame(url);
    // A link into a new window passes the hook in that window, except the
    // targets that the hook itself handles: "external" and the update frames.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        strcasecmp(frame.c_str(), "external") != 0 && !StartsWith(frame, "QVIA_AUTO_UPDATE"))
        return FALSE;
    // BeforeNavigate answers true when the navigation must not happen in this view, so the
    // decision is ignored and the page stays as it is.
    if (view->BeforeNavigate(url, frame, linkClick)) {
        WK().webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<CNQBrowserView*>(data)->PageLoaded();
}

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer data) {
    const char* title = WK().webkit_web_view_get_title(web);
    static_cast<CNQBrowserView*>(data)->TitleChanged(title ? title : "");
}

GtkWidget* OnCreateWindow(WebKitWebView* web, WebKitNavigationAction*, gpointer) {
    // A pop-up: a new hidden frame whose view is related to the opener.
    auto* frame = new CMainFrame(web);
    // Null tells WebKit that no window was made. For a valid frame WebKit loads the page into the
    // returned widget itself, and PageLoaded shows the frame when the load has finished.
    if (!frame->IsValid()) {
        frame->Destroy();
        return nullptr;
    }
    return frame->GetView()->GetBrowser().GetWidget();
}

void OnWebViewClose(WebKitWebView*, gpointer data) {
    // window.close() of a page closes its frame like the CLOSE command.
    static_cast<CNQBrowserView*>(data)->RequestClose();
}

// Handles the messages of the injected script. A message with a link announces a click; the others
// carry a frame name and, for a window command, the command's URL text. A value that is not an
// object is dropped.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
    auto* view = static_cast<CNQBrowserView*>(data);
    JSCValue* value = WK().webkit_javascript_result_get_js_value(message);
    if (!WK().jsc_value_is_object(value))
        return;
    // A property that is missing or not a string reads as the empty text. The property value is a
    // new reference and the string a new allocation, so both are released here.
    auto property = [value](const char* name) {
        CNorqString text;
        JSCValue* item = WK().jsc_value_object_get_property(value, name);
        if (item && WK().jsc_value_is_string(item)) {
            char* s = WK().jsc_value_to_string(item);
            text = s ? s : "";
            g_free(s);
        }
        if (item)
            g_object_unref(item);
        return text;
    };
    const CNorqString frame = property("frame");
    const CNorqString link = property("link");
    if (!link.empty()) {
        // WebKit refuses local files from served pages before any policy
        // decision: their links pass the hook here.
        if (StartsWith(Lower(link), "file:"))
            view->BeforeNavigate(link, frame, true);
        else
            view->SetPendingLink(link, frame);
        return;
    }
    // A command is recorded for its frame before it is run. Only texts with the command prefix
    // reach the hook from here, and its answer is not used because there is no navigation to
    // cancel.
    view->RecordFrame(frame);
    const CNorqString url = property("url");
    if (!url.empty() && StartsWith(url, "javascript:void(QVIA_"))
        view->NavigationHook(url, frame);
}

void OnSizeAllocate(GtkWidget*, GdkRectangle* area, gpointer data) {
    static_cast<CNQBrowserView*>(data)->SetClientSize(area->width, area->height);
}

// Notes the key for BeforeNavigate, which blocks navigations that follow Backspace. FALSE lets the
// key event go on to the page.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    static_cast<CNQBrowserView*>(data)->SetLastKey(event->keyval);
    return FALSE;
}

// A page's print request: the print dialog with the page set-up's margin,
// header and footer.
gboolean OnPrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    return shell::PrintPage(view, operation) ? TRUE : FALSE;
}

// A mouse click clears the noted key. Without this, a link clicked after Backspace was typed into
// a text field would be blocked as a keyboard "back".
gboolean OnButtonPress(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<CNQBrowserView*>(data)->SetLastKey(0);
    return FALSE;
}

} // namespace

// Makes the browser widget inside the owner's box, from the plug-in when one is loaded, otherwise
// with WebKitGTK. False leaves the fall-back to the view. The owner must outlive this object,
// since it is the data of the signal handlers.
bool CEmbeddedBrowser::Create(WebKitWebView* related) {
    GtkWidget* parent = m_owner->GetWidget();
    if (browser_interface* plugin = GetBrowserPlugin()) {
        m_widget = static_cast<GtkWidget*>(plugin->CreateView(parent, m_owner));
        if (!m_widget)
            return false;
        // The plug-in may have packed its widget into the parent already, and GTK does not accept
        // a widget that has a parent for packing.
        if (!gtk_widget_get_parent(m_widget))
            gtk_box_pack_start(GTK_BOX(parent), m_widget, TRUE, TRUE, 0);
        gtk_widget_show(m_widget);
        return true;
    }
    if (!LoadWebKit())
        return false;
    // The web processes run in WebKit's sandbox (bubblewrap).
    static const bool sandboxed = [] {
        // Runs once, when the first WebKit view is made: the sandbox and its extra paths have to
        // be set before WebKit starts a web process. FALSE in the path call makes the folder
        // writable, not read-only.
        WebKitWebContext* context = WK().webkit_web_context_get_default();
        WK().webkit_web_context_set_sandbox_enabled(context, TRUE);
        // The web process writes the printed page into the temporary folder.
        WK().webkit_web_context_add_path_to_sandbox(context, platform::PrivateTempFolder().c_str(),
                                                    FALSE);
        return true;
    }();
    (void)sandboxed;
    // Each view has its own content manager, so that the commands of a
    // page reach the view that shows it; a pop-up is related to its opener.
    m_content = WK().webkit_user_content_manager_new();
    // Injected at document start and into all frames, so the QVIA_ functions exist before a page's
    // own scripts run. The content manager keeps its own reference, so ours is released after
    // adding.
    WebKitUserScript* script =
        WK().webkit_user_script_new(kCommandScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WK().webkit_user_content_manager_add_script(m_content, script);
    WK().webkit_user_script_unref(script);
    // The name "varnel" has to be the same in three places: here, in the detail of the signal
    // connected below, and in the script's messageHandlers lookup.
    WK().webkit_user_content_manager_register_script_message_handler(m_content, "varnel");
    if (!related) {
        // The catalogue's own pages may open their pop-ups from scripts.
        WebKitSettings* settings = WK().webkit_settings_new();
        WK().webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        // The content manager takes over the reference to the settings. This keeps them alive
        // until the view below is constructed with them, and frees them with the manager.
        g_object_set_data_full(G_OBJECT(m_content), "varnel-settings", settings, g_object_unref);
    }
    g_signal_connect(m_content, "script-message-received::varnel", G_CALLBACK(OnScriptMessage),
                     m_owner);
    // The related view and the content manager can be set only during construction, hence
    // g_object_new. A related view takes the opener's settings, so no settings object was made for
    // it above.
    if (related)
        m_widget = GTK_WIDGET(g_object_new(WK().webkit_web_view_get_type(), "related-view", related, "settings",
                                           WK().webkit_web_view_get_settings(related),
                                           "user-content-manager", m_content, nullptr));
    else
        m_widget = GTK_WIDGET(g_object_new(
            WK().webkit_web_view_get_type(), "settings",
            g_object_get_data(G_OBJECT(m_content), "varnel-settings"), "user-content-manager",
            m_content, nullptr));
    // Turns the floating reference into one owned by this object. The destructor can then still
    // disconnect and release the view after GTK has taken it out of its box.
    g_object_ref_sink(m_widget);
    m_webView = reinterpret_cast<WebKitWebView*>(m_widget);
    g_signal_connect(m_widget, "decide-policy", G_CALLBACK(OnDecidePolicy), m_owner);
    g_signal_connect(m_widget, "load-changed", G_CALLBACK(OnLoadChanged), m_owner);
    g_signal_connect(m_widget, "notify::title", G_CALLBACK(OnTitle), m_owner);
    g_signal_connect(m_widget, "create", G_CALLBACK(OnCreateWindow), m_owner);
    g_signal_connect(m_widget, "close", G_CALLBACK(OnWebViewClose), m_owner);
    g_signal_connect(m_widget, "key-press-event", G_CALLBACK(OnKeyPress), m_owner);
    g_signal_connect(m_widget, "button-press-event", G_CALLBACK(OnButtonPress), m_owner);
    g_signal_connect(m_widget, "print", G_CALLBACK(OnPrint), nullptr);
    // No drop target: files and links dropped on the view do nothing (the
    // window is not announced as a drop target at all).
    gtk_drag_dest_unset(m_widget);
    gtk_box_pack_start(GTK_BOX(parent), m_widget, TRUE, TRUE, 0);
    gtk_widget_show(m_widget);
    return true;
}

CEmbeddedBrowser::~CEmbeddedBrowser() {
    // The handlers go before the reference does. Something else may still hold the object, and a
    // later signal would otherwise call into an owner that is being destroyed.
    if (m_content) {
        g_signal_handlers_disconnect_by_data(m_content, m_owner);
        g_object_unref(m_content);
    }
    if (m_webView) {
        g_signal_handlers_disconnect_by_data(m_webView, m_owner);
        g_object_unref(m_webView);
    }
}

// Uses the plug-in when there is one, which takes the URL as UTF-16, otherwise the WebKit view.
// Without either, the call does nothing.
void CEmbeddedBrowser::Navigate(const CNorqString& url) {
    if (browser_interface* plugin = GetBrowserPlugin()) {
        std::u16string wide;
        Utf8ToWide(url, wide);
        plugin->Navigate(m_owner->GetWidget(), wide.c_str());
        return;
    }
    if (m_webView)
        WK().webkit_web_view_load_uri(m_webView, url.c_str());
}

// ---- the view ---------------------------------------------------------------

CNQBrowserView::CNQBrowserView(CMainFrame* frame, WebKitWebView* related)
    : m_frame(frame), m_related(related), m_box(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
      m_browser(this) {
    // The view holds its own reference to the box besides the one of the window's container; the
    // destructor gives it back.
    g_object_ref_sink(m_box);
    m_autostartServer = IsTrueText(StoreText("CATALOG.AUTOSTARTINTERNETSERVER"));
    m_socketMode = IsTrueText(StoreText("CATALOG.CDSOCKETMODE"));
    g_signal_connect(m_box, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
    // From here on other threads can find the view through the shared state. The oldest registered
    // view becomes the first view when that place is free.
    std::lock_guard<std::mutex> guard(State().viewLock);
    State().views.insert(this);
    if (!State().firstView)
        State().firstView = this;
}

CNQBrowserView::~CNQBrowserView() {
    // The pending idle call holds this pointer, so it is removed before anything else is taken
    // down. After that the view leaves the shared set under the lock, and lookups from other
    // threads no longer find it.
    if (m_closeSource)
        g_source_remove(m_closeSource);
    {
        std::lock_guard<std::mutex> guard(State().viewLock);
        State().views.erase(this);
        if (State().firstView == this)
            State().firstView = nullptr;
    }
    g_signal_handlers_disconnect_by_data(m_box, this);
    g_object_unref(m_box);
}

bool CNQBrowserView::Create() {
    if (m_browser.Create(m_related))
        return true;
    if (!GetBrowserPlugin())
        return false;
    // The plug-in made no browser: it is dropped and the WebKitGTK view
    // takes its place.
    Log() << "[APP: the browser plug-in made no view; the built-in browser is used]\n";
    // The plug-in is dropped before the second attempt, because CEmbeddedBrowser::Create chooses
    // its branch by GetBrowserPlugin and would ask the plug-in again.
    DropBrowserPlugin();
    // While pluginInUse is set, BeforeNavigate opens nothing outside the program. The built-in
    // browser needs those rules, so the setting is cleared.
    BrowserSettings().pluginInUse = false;
    GetGlobalStore().SetString("CATALOG.UI.BROWSER", "IE");
    return m_browser.Create(m_related);
}

CNorqString CNQBrowserView::GetCurrentUri() const {
    const char* uri = m_browser.GetWebView() ? WK().webkit_web_view_get_uri(m_browser.GetWebView())
                                             : nullptr;
    return uri ? uri : "";
}

void CNQBrowserView::SetPendingLink(const CNorqString& url, const CNorqString& frameName) {
    m_pendingLink = url;
    m_pendingFrame = frameName;
}

// The announced frame is given only to a navigation to exactly the same URL. The note is cleared
// in either case, so a click whose navigation never came cannot name the frame of a later one.
CNorqString CNQBrowserView::TakePendingFrame(const CNorqString& url) {
    CNorqString frame = url == m_pendingLink ? m_pendingFrame : CNorqString();
    m_pendingLink.clear();
    m_pendingFrame.clear();
    return frame;
}

// A frame name belongs to the view that reported it last, so a second window with the same frame
// name replaces the first one's entry.
void CNQBrowserView::RecordFrame(const CNorqString& frameName) {
    std::lock_guard<std::mutex> guard(State().viewLock);
    State().frameWindows[frameName] = this;
}

// Calling this several times leads to one close. m_closeRequest also tells PageLoaded to leave the
// window alone in the meantime.
void CNQBrowserView::RequestClose() {
    m_closeRequest = true;
    // The frame closes at the next turn of the loop, after the navigation
    // that asked for it has been answered.
    if (m_closeSource)
        return;
    m_closeSource = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* view = static_cast<CNQBrowserView*>(data);
            // Cleared before OnClose, which may delete the view. The destructor would otherwise
            // remove the source that is just running. After OnClose the view must not be touched
            // again.
            view->m_closeSource = 0;
            if (view->m_closeRequest) {
                view->m_closeRequest = false;
                view->m_frame->OnClose();
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

// Runs window commands and the catalogue's navigation script. True asks the caller to cancel the
// navigation. The window commands answer false even when they did their work; true comes from the
// update script or from ONBEFORE_NAVIGATE.
bool CNQBrowserView::NavigationHook(const CNorqString& url, const CNorqString& frameName) {
    int a = 0, b = 0;
    if (StartsWith(frameName, "QVIA_AUTO_UPDATE")) {
        const CNorqString update = Lower(StoreText("CATALOG.CATVERSION.UPDATEURL"));
        const CNorqString lowered = Lower(url);
        const bool local = StartsWith(lowered, "http://localhost") ||
                           StartsWith(lowered, "http://127.0.0.1") ||
                           StartsWith(lowered, "file:");
        // The update script runs only for a URL on this machine, a file, or one that starts with
        // the configured update URL. A result other than 0 closes the window and cancels the
        // navigation, 0 lets it go on. Other URLs in such a frame are logged and then treated like
        // those of an ordinary frame.
        if (local || (!update.empty() && StartsWith(lowered, update.c_str()))) {
            int result = 0;
            RunHookScript("QVIA_AUTO_UPDATE", frameName, url, nullptr, &result);
            if (result != 0) {
                RequestClose();
                return true;
            }
            return false;
        }
        Log() << "[APP: QVIA_AUTO_UPDATE not run for " << MaskSessionIds(url) << "]\n";
    }
    // In hidden mode this branch is skipped, and the resize command ends without effect at the
    // general QVIA_ test further down.
    if (!BrowserSettings().hidden && StartsWith(url, "javascript:void(QVIA_RESIZE(")) {
        if (ParseTwoNumbers(url, "javascript:void(QVIA_RESIZE(", a, b))
            ResizeStep(a, b);
        return false;
    }
    if (StartsWith(url, "javascript:void(QVIA_MOVE_WINDOW(")) {
        // The numbers are steps from the current position and may be negative: (10,-5) moves the
        // window 10 to the right and 5 up. Malformed numbers leave it where it is.
        if (ParseTwoNumbers(url, "javascript:void(QVIA_MOVE_WINDOW(", a, b))
            m_frame->Move(a, b);
        return false;
    }
    if (url == "javascript:void(QVIA_CENTER_WINDOW())") {
        m_frame->Center();
        return false;
    }
    if (url == "javascript:void(QVIA_MAXIMIZE_WINDOW())") {
        m_frame->Maximize();
        return false;
    }
    if (url == "javascript:void(QVIA_MINIMIZE_WINDOW())") {
        m_frame->Minimize();
        return false;
    }
    if (url == "javascript:void(QVIA_NORMAL_WINDOW())") {
        m_frame->Restore();
        return false;
    }
    if (url == "javascript:void(QVIA_CLOSE_WINDOW())" || strcasecmp(url.c_str(), "exit") == 0) {
        RequestClose();
        return false;
    }
    // Any other javascript: command text changes nothing.
    if (StartsWith(url, "javascript:void(QVIA_"))
        return false;
    // What is no window command goes to the catalogue's own script when it exists. Its result,
    // read as a boolean, decides whether the navigation is cancelled; without the script nothing
    // is.
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (engine && engine->ScriptExists("ONBEFORE_NAVIGATE")) {
        bool cancel = false;
        RunHookScript("ONBEFORE_NAVIGATE", frameName, url, &cancel, nullptr);
        return cancel;
    }
    return false;
}

bool CNQBrowserView::FinishedLoading(const CNorqString& url, const CNorqString& frameName) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine || !engine->ScriptExists("ONFINISHED_LOADING"))
        return false;
    bool result = false;
    RunHookScript("ONFINISHED_LOADING", frameName, url, &result, nullptr);
    return result;
}

// Decides whether a navigation stays in this view (false) or is cancelled (true). The hook comes
// first, so commands and scripts see every navigation except the blocked "back". After it come the
// cases that stay inside, and the rest may be opened by the desktop.
bool CNQBrowserView::BeforeNavigate(const CNorqString& rawUrl, const CNorqString& frameName,
                                    bool linkClick) {
    // Keyboard "back" is blocked.
    if (m_lastKey == GDK_KEY_BackSpace)
        return true;
    RecordFrame(frameName);
    CNorqString url = rawUrl;
    // A relative "exit" arrives resolved against the page.
    const CNorqString page = GetCurrentUri();
    const size_t slash = page.rfind('/');
    if (slash != std::string::npos && slash + 1 < url.size() &&
        strcasecmp(url.c_str(), (page.substr(0, slash + 1) + "exit").c_str()) == 0)
        url = "exit";
    // The lowered text serves the comparisons only; the hook and OpenExternal get the URL with its
    // letters as they came.
    const CNorqString lowered = Lower(url);
    const bool inlineFrame = frameName.find("IFRAME") != std::string::npos ||
                             frameName.find("iframe") != std::string::npos;
    const CNorqString update = Lower(StoreText("CATALOG.CATVERSION.UPDATEURL"));
    // The update URL may stand anywhere in the navigation's URL, not just at its start. Such a
    // link stays in the window unless its frame is "external" or it names a document.
    const bool updateNavigation = !update.empty() && lowered.find(update) != std::string::npos;
    if (NavigationHook(url, frameName))
        return true;
    const bool external = strcasecmp(frameName.c_str(), "external") == 0;
    // The value "false" switches the opening outside off, except for links aimed at the frame
    // "external".
    if (strcasecmp(StoreText("CATALOG.UI.IE_REDIRECT").c_str(), "false") == 0 && !external)
        return false;
    // For "exit" the hook has already asked for the close, so there is nothing to open.
    if (url.empty() || url == "exit")
        return false;
    const bool local =
        StartsWith(lowered, "http://localhost") || StartsWith(lowered, "http://127.0.0.1");
    const bool isPage = lowered.find(".zuvo", 1) != std::string::npos ||
                        (local && lowered.find(".php", 1) != std::string::npos);
    const bool http = StartsWith(lowered, "http://");
    const bool https = StartsWith(lowered, "https://");
    // Pages always come from the server here (CD socket mode).
    if (isPage || local || BrowserSettings().pluginInUse || StartsWith(lowered, "about:") ||
        StartsWith(lowered, "data:") || StartsWith(lowered, "blob:"))
        return false;
    // The end of the whole URL is tested: "a.pdf" counts as a document, "a.pdf?v=1" does not.
    const bool document = IsDocumentName(lowered);
    // Only link clicks count as top-frame http navigations: the view cannot
    // tell an inline frame's own loads from the top frame's.
    const bool openOutside =
        external || ((http || https) && linkClick && !inlineFrame && !updateNavigation) || document;
    if (!openOutside)
        return false;
    const bool localFile = !http && !https && StartsWith(lowered, "file:");
    // The navigation is cancelled whether or not the target could be opened, so the page in the
    // view stays.
    OpenExternal(url);
    // A web link from the top frame closes this window after it was handed over; a document or a
    // link from an inline frame leaves it open. In the main window the close leads to the request
    // to exit.
    if ((http || https) && !inlineFrame && !document && !localFile)
        RequestClose();
    return true;
}

void CNQBrowserView::ResizeStep(int w, int h) {
    // ParseTwoNumbers also accepts zero and negative numbers, so they are sorted out here.
    if (w <= 0 || h <= 0) {
        // The browser's current area: the frame keeps its size.
        return;
    }
    // The view fills the frame, whose size is its content size.
    gtk_window_resize(GTK_WINDOW(m_frame->GetWindow()), w, h);
}

void CNQBrowserView::TitleChanged(const CNorqString& pageTitle) {
    // Without a template the window shows the page's title; a window whose
    // title would stay empty shows the catalogue's name.
    CNorqString title = BrowserSettings().titleTemplate;
    // The template "Shop - $HTML_TITLE$" and the page title "Cart" give "Shop - Cart". The search
    // goes on behind the inserted title, so a page title that contains the placeholder itself is
    // not replaced again and the loop ends.
    if (title.empty())
        title = pageTitle;
    else
        for (size_t at = 0; (at = title.find("$HTML_TITLE$", at)) != std::string::npos;
             at += pageTitle.size())
            title.replace(at, 12, pageTitle);
    if (title.empty())
        title = StoreText("CATALOG.NAME");
    if (title.empty())
        title = "Varnel";
    // Set through SetWindowTitle, which notes the text on the window. OnFrameTitle then recognises
    // it as the host's own and does not put it into the template a second time.
    shell::SetWindowTitle(GTK_WINDOW(m_frame->GetWindow()), title);
}

void CNQBrowserView::PageLoaded() {
    // A close that was asked for runs at the next turn of the loop, outside
    // the browser's own signal.
    if (m_closeRequest)
        return;
    ResizeStep(0, 0);
    // The first load centres the window in any case. Later loads do so only when noCenter is off,
    // which leaves a visible window where the user has put it.
    if (m_firstLoad || !BrowserSettings().noCenter)
        m_frame->Center();
    m_frame->Show(m_hidden);
    if (m_firstLoad) {
        // The first showing also ends the keep-above state that RunBrowserMode gave the window.
        m_frame->BringToFront(true);
        m_firstLoad = false;
    }
}

// ---- the frame --------------------------------------------------------------

namespace {

// The session of the browser window: the one at the first new-session
// index, else the first session there is.
QVInternetSession* BrowserSession(CQuorviaUIApp* app) {
    // Without an application, a catalogue or a session the answer is null, and OnClose then works
    // with an empty session path.
    CQVCatalogSystem* catalog = app ? app->GetCatalogSystem() : nullptr;
    if (!catalog)
        return nullptr;
    if (QVInternetSession* session = catalog->GetSession(catalog->GetFirstSessionIndex()))
        return session;
    for (int32_t i = 0; i < catalog->GetSessionCount(); ++i)
        if (QVInternetSession* session = catalog->GetSession(i))
            return session;
    return nullptr;
}

// TRUE keeps GTK from destroying the window by itself, so OnClose can refuse or postpone the
// close.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<CMainFrame*>(data)->OnClose();
    return TRUE;
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer) {
    CloseSplash();
    return FALSE;
}

// The frame is deleted when its window is destroyed. Frames are therefore made with new and ended
// through Destroy, not with delete.
void OnFrameDestroyed(GtkWidget*, gpointer data) {
    delete static_cast<CMainFrame*>(data);
}

// The title the host gave a window last, kept on the window.
constexpr char kHostTitleKey[] = "varnel-host-title";

// The browser plug-in titles its window with the page's title: that title
// is the page title of the host's template. The window's title notices may
// come after the host's own title was set (GTK queues them), so a title
// that the host set itself is let be.
void OnFrameTitle(GtkWidget* window, GParamSpec*, gpointer data) {
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    const CNorqString text = title ? title : "";
    const auto* hostTitle =
        static_cast<const CNorqString*>(g_object_get_data(G_OBJECT(window), kHostTitleKey));
    if (hostTitle && *hostTitle == text)
        return;
    if (CNQBrowserView* view = static_cast<CMainFrame*>(data)->GetView())
        view->TitleChanged(text);
}

} // namespace

// Builds a window that is not yet shown, with a view inside it. When no browser can be made,
// m_view stays null; the makers of a frame test IsValid and then call Destroy.
CMainFrame::CMainFrame(WebKitWebView* related) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!BrowserSettings().resizable)
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    // A pop-up starts at the main window's configured size.
    if (BrowserSettings().width > 0 && BrowserSettings().height > 0)
        gtk_window_set_default_size(GTK_WINDOW(m_window), BrowserSettings().width,
                                    BrowserSettings().height);
    else
        gtk_window_set_default_size(GTK_WINDOW(m_window), 810, 605);
    State().frames.insert(this);
    // The first frame takes the main role. When it is destroyed the place becomes free, and the
    // next frame made would take it.
    if (!State().mainFrame)
        State().mainFrame = this;
    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(OnFrameDestroyed), this);
    // The window and the view each hold a reference to the box, so deleting the view after a
    // failed Create leaves the window usable until Destroy.
    auto view = std::make_unique<CNQBrowserView>(this, related);
    gtk_container_add(GTK_CONTAINER(m_window), view->GetWidget());
    gtk_widget_show(view->GetWidget());
    m_view = view.release();
    // The title until a page names itself.
    m_view->TitleChanged("");
    if (!m_view->Create()) {
        Log() << "[APP: no browser could be made for the window]\n";
        delete m_view;
        m_view = nullptr;
    } else if (GetBrowserPlugin()) {
        // Connected only while the plug-in is still in use after Create. The WebKit view reports
        // its titles through OnTitle instead.
        g_signal_connect(m_window, "notify::title", G_CALLBACK(OnFrameTitle), this);
    }
}

CMainFrame::~CMainFrame() {
    // The view is deleted while the frame is still registered, and its destructor takes it out of
    // the shared set of views.
    delete m_view;
    State().frames.erase(this);
    if (State().mainFrame == this)
        State().mainFrame = nullptr;
}

bool CMainFrame::IsMainWindow() const {
    return State().mainFrame == this;
}

void CMainFrame::Destroy() {
    if (m_window) {
        GtkWidget* window = m_window;
        // Cleared before the window is destroyed, so a call of Destroy or OnClose that comes in
        // during the teardown finds no window and returns.
        m_window = nullptr;
        gtk_widget_destroy(window); // deletes this object
    }
}

// Pop-ups may close at once, and so may the main window when the application is already exiting.
// Otherwise ONCLOSE_BROWSER can refuse by answering true. If it does not, the exit is requested
// and the answer is still false: the window closes on a later call, when IsExiting is true.
bool CMainFrame::CanCloseFrame() {
    CQuorviaUIApp* app = State().app;
    if (!IsMainWindow() || !app || app->IsExiting())
        return true;
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (engine && engine->ScriptExists("ONCLOSE_BROWSER")) {
        QVB::CVVal result;
        engine->ExecScript(result, nullptr, CNorqString(), "ONCLOSE_BROWSER");
        if (result.ToBool())
            return false;
    }
    // The exit command closes the frame later, with the exit flag set.
    app->RequestExit();
    return false;
}

// Closes the frame unless it is refused. The event is stored, the size saved and, for the main
// window, the script APP run, in this order. After the final Destroy the object no longer exists.
void CMainFrame::OnClose() {
    if (!m_window || !CanCloseFrame())
        return;
    CQuorviaUIApp* app = State().app;
    CNorqString sessionPath;
    if (QVInternetSession* session = BrowserSession(app)) {
        sessionPath = session->GetStoragePath();
        // Stored before APP runs with the same session path, so the script can read which event it
        // was called for.
        GetGlobalStore().SetString(sessionPath + ".EVENT", "WM_CLOSE");
    }
    CMainFrame* main = State().mainFrame;
    // The size saved is that of the main window, also when a pop-up closes. RunBrowserMode reads
    // it at the next start when restoreSize is on.
    if (BrowserSettings().restoreSize && app && main) {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(main->GetWindow()), &w, &h);
        CIniFile ini(app->GetIniFilePath(), "UI");
        ini.WriteInt("Height", h);
        ini.WriteInt("Width", w);
    }
    if (IsMainWindow()) {
        if (CCorvelEngine* engine = CCorvelEngine::Get()) {
            // APP runs after the exit was requested; the exit flag would
            // stop its statements at once, so it runs without that stop.
            int32_t* stop = QVB::g_applicationStopFlag;
            QVB::g_applicationStopFlag = nullptr;
            QVB::CVVal result;
            engine->ExecScript(result, nullptr, sessionPath, "APP");
            // Put back before the result is looked at, so the early return leaves the stop flag in
            // place too. A true result keeps the window open.
            QVB::g_applicationStopFlag = stop;
            if (result.ToBool())
                return;
        }
    }
    Destroy();
}

void CMainFrame::Center() {
    GdkDisplay* display = gtk_widget_get_display(m_window);
    // A display may have no primary monitor; the first one is used then, and without any monitor
    // the window is not moved.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
    // The work area leaves out panels and may not begin at 0,0, so its origin is added. In an area
    // of 1920 by 1040 at 0,0 a window of 810 by 605 goes to 555,217.
    gtk_window_move(GTK_WINDOW(m_window), area.x + (area.width - w) / 2,
                    area.y + (area.height - h) / 2);
}

void CMainFrame::Move(int dx, int dy) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    gtk_window_move(GTK_WINDOW(m_window), x + dx, y + dy);
}

void CMainFrame::Maximize() {
    gtk_window_maximize(GTK_WINDOW(m_window));
}

void CMainFrame::Minimize() {
    gtk_window_iconify(GTK_WINDOW(m_window));
}

void CMainFrame::Restore() {
    // Both states are undone, because a window can be maximised and minimised at the same time.
    gtk_window_unmaximize(GTK_WINDOW(m_window));
    gtk_window_deiconify(GTK_WINDOW(m_window));
}

void CMainFrame::Show(bool hidden) {
    if (hidden) {
        // Realising creates the window's resources without putting it on the screen, so a hidden
        // window still has a native window.
        gtk_widget_realize(m_window);
        return;
    }
    gtk_widget_show(m_window);
}

void CMainFrame::BringToFront(bool firstTime) {
    // A hidden window was only realised. Presenting it would show it, so nothing is done.
    if (!gtk_widget_get_visible(m_window))
        return;
    gtk_window_present(GTK_WINDOW(m_window));
    if (firstTime)
        gtk_window_set_keep_above(GTK_WINDOW(m_window), FALSE);
}

// ---- browser mode -----------------------------------------------------------

namespace shell {

void SetWindowTitle(GtkWindow* window, const CNorqString& title) {
    // The note has to be there before the title changes, as the change triggers the notice in
    // which OnFrameTitle compares the two. GLib frees the previous copy through the given
    // function.
    g_object_set_data_full(G_OBJECT(window), kHostTitleKey, new CNorqString(title),
                           [](gpointer text) { delete static_cast<CNorqString*>(text); });
    gtk_window_set_title(window, title.c_str());
}

// Prepares the settings, loads the plug-in if one is named and opens the first window. The
// settings and the plug-in come before the frame, whose constructor reads them. False means that
// no browser could be made.
bool RunBrowserMode(CQuorviaUIApp& app) {
    BrowserState& state = State();
    state.app = &app;
    CBrowserSettings& s = state.settings;
    s.titleTemplate = StoreText("CATALOG.TITLE");
    s.restoreSize = IsTrueText(StoreText("CATALOG.RESTOREMAINWINDOWSIZEONSTART"));
    CNorqString width, height;
    // Each size is looked up by itself: first in the ini file when the size is restored, then in
    // the catalogue, at last 810 or 605. A saved width can thus be combined with the catalogue's
    // height.
    if (s.restoreSize) {
        CIniFile ini(app.GetIniFilePath(), "UI");
        height = ini.ReadString("Height", "");
        width = ini.ReadString("Width", "");
    }
    if (width.empty())
        width = StoreText("CATALOG.WIDTH");
    if (height.empty())
        height = StoreText("CATALOG.HEIGHT");
    CNorqString port = ListeningPort(app);
    s.width = width.empty() ? 810 : SizeNumber(width);
    s.height = height.empty() ? 605 : SizeNumber(height);
    s.hidden = false;
    s.noCenter = true;
    s.resizable = app.GetSettings().resizable;
    if (port.empty() || port == "0")
        port = "80";
    // The start page, by default the server's root; a path is a page of
    // the catalogue's own server.
    const CNorqString server = "http://localhost:" + port;
    // An empty value gives the server's root, and "/shop/a.zuvo" gives that page on the local
    // server. A text that starts with "//" or with a scheme is taken as it stands.
    s.startUrl = StoreText("CATALOG.UI.START_URL");
    if (s.startUrl.empty())
        s.startUrl = server + "/";
    else if (s.startUrl[0] == '/' && !StartsWith(s.startUrl, "//"))
        s.startUrl = server + s.startUrl;
    s.printHeader = "&w&b&p/&P";
    s.printFooter = "&b&b&d";
    s.pageMargin = 5.0;

    // The browser plug-in.
    const CNorqString browser = StoreText("CATALOG.UI.BROWSER");
    CNorqString folder = StoreText("CATALOG.UI.BROWSER_PATH");
    if (folder.empty()) {
        folder = app.GetProgramDirectoryWithSlash() + "plugin/mozilla/";
    } else {
        // The placeholder has 9 characters, and the search goes on behind the inserted folder.
        // With the program folder "/opt/app", the value "$PROGDIR$\plugin" ends up as
        // "/opt/app/plugin/" after the steps below.
        for (size_t at = 0; (at = folder.find("$PROGDIR$", at)) != std::string::npos;
             at += app.GetProgramDirectory().size())
            folder.replace(at, 9, app.GetProgramDirectory());
        folder.Replace('\\', '/');
        if (folder.back() != '/')
            folder += '/';
    }
    GetGlobalStore().SetString("CATALOG.UI.BROWSER_PATH", folder);
    s.pluginInUse = false;
    if (strcasecmp(browser.c_str(), "mozilla") == 0 || strcasecmp(browser.c_str(), "webkit") == 0 ||
        strcasecmp(browser.c_str(), "chromium") == 0) {
        // "mozilla" loads the library "mozilla_plugin". When loading fails, pluginInUse stays
        // false and the window gets the WebKitGTK view.
        if (LoadBrowserPlugin(folder, browser + "_plugin")) {
            s.pluginInUse = true;
            // Set before the frame is made, because the view's constructor reads this key.
            GetGlobalStore().SetString("CATALOG.CDSOCKETMODE", "true");
        }
    }

    // The window: hidden and topmost until its first page has loaded.
    auto* frame = new CMainFrame();
    if (!frame->IsValid()) {
        frame->Destroy();
        return false;
    }
    gtk_window_set_keep_above(GTK_WINDOW(frame->GetWindow()), TRUE);
    if (s.width > 0 && s.height > 0)
        gtk_window_resize(GTK_WINDOW(frame->GetWindow()), s.width, s.height);
    frame->GetView()->GetBrowser().Navigate(s.startUrl);
    if (chdir(app.GetProgramDirectory().c_str()) != 0)
        Log() << "[APP: the program folder cannot be made current]\n";

    // When CATALOG.UI.HIDDEN exists it decides alone, even with the value "false"; only without it
    // is CATALOG.UI.HIDE_BROWSER read.
    const bool hidden = GetGlobalStore().Exists("CATALOG.UI.HIDDEN")
                            ? IsTrueText(StoreText("CATALOG.UI.HIDDEN"))
                            : IsTrueText(StoreText("CATALOG.UI.HIDE_BROWSER"));
    if (hidden) {
        // In hidden mode resize commands are ignored, the window is centred after each load, and
        // PageLoaded realises this view's frame without showing it.
        s.hidden = true;
        s.noCenter = false;
        frame->GetView()->SetHidden(true);
    }
    return true;
}

} // namespace shell
