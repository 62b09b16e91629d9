// The browser window of browser mode: the frame (a top-level GTK window),
// its view (a box the browser fills) and the embedded browser (a
// WebKitGTK view, or the window a browser plug-in made inside the view).
//
// A frame starts hidden and topmost and shows itself when its first page
// has loaded; closing the main frame asks ONCLOSE_BROWSER and then APP, and
// ends the program. Pages steer their window through window commands
// (javascript:void(QVIA_...) URLs) and every navigation passes the view's
// navigation hook, where catalogue scripts may veto it.
#pragma once

#include "foundation/norq_string.h"

#include <atomic>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

class CQuorviaUIApp;
class CNQBrowserView;

namespace shell {

// The settings browser mode starts with.
struct CBrowserSettings {
    CNorqString titleTemplate; // CATALOG.TITLE
    CNorqString startUrl;
    int width = 810;
    int height = 605;
    bool hidden = false;
    bool noCenter = true;
    bool resizable = true;
    bool restoreSize = false; // CATALOG.RESTOREMAINWINDOWSIZEONSTART
    bool pluginInUse = false;
    // Page set-up of printing: header and footer in the page-setup codes
    // (&w title, &p page, &P pages, &d date, &b alignment) and the margin
    // of every side, in millimetres.
    CNorqString printHeader;
    CNorqString printFooter;
    double pageMargin = 0;
};
CBrowserSettings& BrowserSettings();

// Parses a window command with two numbers strictly: the exact prefix,
// two decimal integers (optional minus, magnitude at most 32767) with a
// comma and no blanks, then "))" and the end of the text.
bool ParseTwoNumbers(const CNorqString& url, const char* prefix, int& a, int& b);

// True when the target may be handed to the desktop's default program:
// http, https and mailto URLs, and local document files (the extensions
// below) inside the catalogue or the temporary folder.
bool IsAllowedExternalTarget(const CNorqString& target);
// Opens the target with the desktop's default program (GIO, never a
// shell); refused targets and failures are logged.
bool OpenExternal(const CNorqString& target);

} // namespace shell

// The embedded browser of one view.
class CEmbeddedBrowser {
public:
    explicit CEmbeddedBrowser(CNQBrowserView* owner) : m_owner(owner) {}
    ~CEmbeddedBrowser();
    CEmbeddedBrowser(const CEmbeddedBrowser&) = delete;
    CEmbeddedBrowser& operator=(const CEmbeddedBrowser&) = delete;
    // Makes the browser inside the view: the plug-in's window when the
    // plug-in is in use, else a WebKitGTK view (related to another view for
    // a pop-up). False when no browser could be made.
    bool Create(WebKitWebView* related);
    void Navigate(const CNorqString& url);
    // The plug-in destroys its window itself: forget it.
    void Detach() { m_widget = nullptr; }
    GtkWidget* GetWidget() const { return m_widget; }
    WebKitWebView* GetWebView() const { return m_webView; }

private:
    CNQBrowserView* m_owner;
    GtkWidget* m_widget = nullptr;
    WebKitWebView* m_webView = nullptr; // held while the view lives
    struct _WebKitUserContentManager* m_content = nullptr;
};

class CMainFrame;

class CNQBrowserView {
public:
    // frame owns the view; related: the opener's view for a pop-up.
    CNQBrowserView(CMainFrame* frame, WebKitWebView* related);
    ~CNQBrowserView();
    CNQBrowserView(const CNQBrowserView&) = delete;
    CNQBrowserView& operator=(const CNQBrowserView&) = delete;

    // Creates the browser (with the fall-back from a failing plug-in to
    // the WebKitGTK view); false when none could be made.
    bool Create();
    GtkWidget* GetWidget() const { return m_box; }
    CMainFrame* GetFrame() const { return m_frame; }
    CEmbeddedBrowser& GetBrowser() { return m_browser; }

    // The navigation hook: true cancels the navigation.
    bool NavigationHook(const CNorqString& url, const CNorqString& frameName);
    // The finished-loading step (ONFINISHED_LOADING).
    bool FinishedLoading(const CNorqString& url, const CNorqString& frameName);
    // A navigation of the WebKitGTK view, before it happens: the hook, then
    // the choice between loading it and opening it outside; true cancels.
    bool BeforeNavigate(const CNorqString& url, const CNorqString& frameName, bool linkClick);
    // The top-level document has loaded.
    void PageLoaded();
    // The frame's title: CATALOG.TITLE with every "$HTML_TITLE$" replaced
    // by the page's title; the page's title alone without a template; the
    // catalogue's name (else "Varnel") rather than no title at all.
    void TitleChanged(const CNorqString& pageTitle);
    // Sizes the frame so that the browser's area is w x h (the current
    // area when either is not above 0).
    void ResizeStep(int w, int h);
    void RequestClose();
    void SetHidden(bool hidden) { m_hidden = hidden; }
    void SetLastKey(unsigned key) { m_lastKey = key; }

    // The browser's area as last allocated (read from any thread).
    int GetClientWidth() const { return m_clientWidth.load(); }
    int GetClientHeight() const { return m_clientHeight.load(); }
    void SetClientSize(int w, int h) {
        m_clientWidth = w;
        m_clientHeight = h;
    }
    // The page the view shows (to resolve a relative "exit").
    CNorqString GetCurrentUri() const;
    // The link a page is following and the frame it navigates; the next
    // navigation to that URL takes the frame name.
    void SetPendingLink(const CNorqString& url, const CNorqString& frameName);
    CNorqString TakePendingFrame(const CNorqString& url);
    // Records that a frame of this name is shown by this view.
    void RecordFrame(const CNorqString& frameName);

private:
    CMainFrame* m_frame;
    WebKitWebView* m_related;
    GtkWidget* m_box;
    CEmbeddedBrowser m_browser;
    bool m_autostartServer = false;
    bool m_socketMode = false;
    bool m_closeRequest = false;
    bool m_hidden = false;
    bool m_firstLoad = true;
    unsigned m_lastKey = 0;
    CNorqString m_pendingLink;
    CNorqString m_pendingFrame;
    unsigned m_closeSource = 0;
    std::atomic<int> m_clientWidth{0};
    std::atomic<int> m_clientHeight{0};
};

class CMainFrame {
public:
    // A new hidden frame with its view; related: the opener's WebKitGTK
    // view for a pop-up. IsValid() is false when the view failed.
    explicit CMainFrame(WebKitWebView* related = nullptr);
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    bool IsValid() const { return m_view != nullptr; }
    GtkWidget* GetWindow() const { return m_window; }
    CNQBrowserView* GetView() const { return m_view; }
    bool IsMainWindow() const;
    // The close handling of the window (close box, CLOSE command, exit).
    void OnClose();
    // Destroys the window; the object is deleted with it.
    void Destroy();
    void Center();
    void Move(int dx, int dy);
    void Maximize();
    void Minimize();
    void Restore();
    // Shows the frame (hidden: realised but not mapped).
    void Show(bool hidden);
    void BringToFront(bool firstTime);

private:
    bool CanCloseFrame();

    GtkWidget* m_window = nullptr;
    CNQBrowserView* m_view = nullptr;
};

// The frames that exist, for the exit command and the plug-in callbacks.
namespace shell {
CMainFrame* GetMainFrame();
CNQBrowserView* GetFirstView();
bool IsLiveView(CNQBrowserView* view);
// The browser area's width or height of the view that showed a frame of
// this name, 0 when none did or that view is gone (any thread).
int FrameWindowSize(const CNorqString& frameName, bool width);
void DestroyBrowserFrames();
// Titles a window as the host means it (a frame's template applied, a
// script's title): the title watch kept for the browser plug-in's pages
// leaves it alone.
void SetWindowTitle(GtkWindow* window, const CNorqString& title);
} // namespace shell
