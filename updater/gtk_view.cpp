// The visible dialog on GTK 3: source, target and extract-to fields (read
// only), progress line and bar, status line, and the buttons Start (kept
// hidden), Stop, Exit and About. GTK windows have no system menu: the
// entry "About Upfetch..." is in the dialog's context menu instead (right
// button, the Menu key or Shift+F10).

#include "updater/upfetch_dlg.h"
#include "updater/view.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <vector>

namespace upfetch {

namespace {

constexpr char kTitle[] = "Upfetch: Downloading Update...";
constexpr char kAboutText[] = "Upfetch 2.0 (2006 - 2011)";

// One property of a window as a list of 32-bit items (longs in Xlib).
std::vector<unsigned long> WindowCardinals(Display* x, Window w, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    // Success doesn't mean the property was of the wanted kind, so the format is checked before
    // the items are read. The length 65536 counts 32-bit units, not bytes.
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 65536, False, type, &actual,
                           &format, &count, &rest, &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return out;
}

bool HasTitle(Display* x, Window w) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    bool titled = false;
    // The UTF-8 name comes first, and the older WM_NAME is the fallback when it is missing or
    // empty. Any property type will do, because only the presence of text counts, not its
    // encoding.
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, AnyPropertyType,
                               &actual, &format, &count, &rest, &data) == Success)
            titled = data && count > 0;
        if (data)
            XFree(data);
        // Keeps a failed call in the next pass from testing and freeing the old buffer again.
        data = nullptr;
        if (titled)
            return true;
    }
    return false;
}

// The windows the window manager manages (_NET_CLIENT_LIST, in the order
// they were mapped), else the children of the root window.
std::vector<Window> TopLevelWindows(Display* x, Window root) {
    std::vector<Window> out;
    for (unsigned long w : WindowCardinals(x, root, "_NET_CLIENT_LIST", XA_WINDOW))
        out.push_back(static_cast<Window>(w));
    if (!out.empty())
        return out;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, root, &rootReturn, &parent, &children, &count) && children)
        out.assign(children, children + count);
    if (children)
        XFree(children);
    return out;
}

// The window manager activates the window (raised, with the focus); the
// request comes as from a pager, which focus-stealing rules let through.
void Activate(Display* x, Window root, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    // The event names the target window but is sent to the root with the two substructure masks,
    // since that is where a window manager listens.
    XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Where no window manager takes requests, this raises the window directly. XFlush then pushes
    // both requests out, as Xlib could otherwise hold them in its buffer.
    XRaiseWindow(x, w);
    XFlush(x);
}

// Wraps a window whose child widgets GTK owns: they go with m_window, and the members are plain
// pointers to them. Close clears m_window, and the setters test it before touching a child, so
// setting a text after Close does nothing. The signals carry this object's address, so it must
// stay where it is while the window lives. GTK isn't thread-safe: calls belong on the thread that
// runs its main loop.
class CGtkView : public IUpfetchView {
public:
    // GTK has to be initialised before this runs. The window is already shown when the constructor
    // returns.
    explicit CGtkView(CUpfetchDlg& dialog) : m_dialog(dialog) {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), kTitle);
        gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 480, -1);
        gtk_window_set_icon_name(GTK_WINDOW(m_window), "system-software-update");
        gtk_container_set_border_width(GTK_CONTAINER(m_window), 10);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);

        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
        gtk_container_add(GTK_CONTAINER(m_window), grid);

        m_source = AddField(grid, 0, "Source:");
        m_target = AddField(grid, 1, "Target:");
        m_extractTo = AddField(grid, 2, "Extract to:");

        AddLabel(grid, 3, "Progress:");
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        m_progressLine = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(m_progressLine), 0);
        gtk_label_set_ellipsize(GTK_LABEL(m_progressLine), PANGO_ELLIPSIZE_MIDDLE);
        m_bar = gtk_progress_bar_new();
        gtk_box_pack_start(GTK_BOX(box), m_bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), m_progressLine, FALSE, FALSE, 0);
        gtk_widget_set_hexpand(box, TRUE);
        gtk_grid_attach(GTK_GRID(grid), box, 1, 3, 1, 1);

        AddLabel(grid, 4, "Status:");
        m_status = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(m_status), 0);
        gtk_label_set_ellipsize(GTK_LABEL(m_status), PANGO_ELLIPSIZE_END);
        gtk_grid_attach(GTK_GRID(grid), m_status, 1, 4, 1, 1);

        GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
        gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
        gtk_box_set_spacing(GTK_BOX(buttons), 6);
        m_start = AddButton(buttons, "_Start", G_CALLBACK(OnStartClicked));
        m_stop = AddButton(buttons, "S_top", G_CALLBACK(OnStopClicked));
        m_exit = AddButton(buttons, "E_xit", G_CALLBACK(OnExitClicked));
        m_about = AddButton(buttons, "_About", G_CALLBACK(OnAboutClicked));
        gtk_grid_attach(GTK_GRID(grid), buttons, 0, 5, 2, 1);

        // The context menu with the About entry.
        m_menu = gtk_menu_new();
        GtkWidget* item = gtk_menu_item_new_with_mnemonic("_About Upfetch...");
        g_signal_connect(item, "activate", G_CALLBACK(OnAboutActivated), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item);
        // The menu isn't inside the grid, so the window's show_all below doesn't reach it.
        // Attaching it afterwards ties its life to the window.
        gtk_widget_show_all(m_menu);
        gtk_menu_attach_to_widget(GTK_MENU(m_menu), m_window, nullptr);
        gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(m_window, "button-press-event", G_CALLBACK(OnButtonPress), this);
        g_signal_connect(m_window, "popup-menu", G_CALLBACK(OnPopupMenu), this);

        gtk_widget_show_all(m_window);
        // Comes after show_all, which would bring the button back. SetVisible changes the window
        // alone, so the button stays hidden through later calls.
        gtk_widget_hide(m_start);
        gtk_widget_set_sensitive(m_stop, FALSE);
    }

    ~CGtkView() override { Close(); }

    void SetTitle(const std::string& text) override {
        if (m_window)
            gtk_window_set_title(GTK_WINDOW(m_window), text.c_str());
    }
    void SetSource(const std::string& text) override { SetEntry(m_source, text); }
    void SetTarget(const std::string& text) override { SetEntry(m_target, text); }
    void SetExtractTo(const std::string& text) override { SetEntry(m_extractTo, text); }
    void SetStatus(const std::string& text) override { SetLabel(m_status, text); }
    void SetProgressText(const std::string& text) override { SetLabel(m_progressLine, text); }
    // GTK wants a fraction from 0 to 1, so percent has to lie between 0 and 100: 45 gives 0.45.
    // Dividing by 100.0 avoids integer division, which would give 0 for everything below 100.
    void SetProgress(int percent) override {
        if (m_window)
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_bar), percent / 100.0);
    }
    void SetDownloading(bool running) override {
        if (!m_window)
            return;
        if (running)
            for (GtkWidget* w : {m_source, m_target, m_extractTo})
                gtk_widget_set_sensitive(w, FALSE);
        for (GtkWidget* w : {m_start, m_exit, m_about})
            gtk_widget_set_sensitive(w, !running);
        gtk_widget_set_sensitive(m_stop, running);
        // Comes last, because the focus needs a button that is sensitive by then: Stop while
        // running, Exit afterwards.
        gtk_widget_grab_focus(running ? m_stop : m_exit);
    }
    void EnableStop(bool enable) override {
        if (m_window)
            gtk_widget_set_sensitive(m_stop, enable);
    }
    // gtk_dialog_run spins a main loop of its own, so other events are handled while the box is
    // open and may open a second box or call Close. m_message therefore names the innermost box,
    // and outer brings back the one beneath it. The view has to outlive this call, as m_message is
    // written after the loop ends.
    void ShowMessage(const std::string& text, bool error) override {
        // The text goes through "%s" so that a percent sign in it isn't read as a format. After
        // Close the box has no parent window.
        GtkWidget* box = gtk_message_dialog_new(
            m_window ? GTK_WINDOW(m_window) : nullptr, GTK_DIALOG_MODAL,
            error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), "Upfetch");
        GtkWidget* outer = m_message;
        m_message = box;
        gtk_dialog_run(GTK_DIALOG(box));
        m_message = outer;
        gtk_widget_destroy(box);
    }
    void SetVisible(bool visible) override {
        if (m_window)
            gtk_widget_set_visible(m_window, visible);
    }
    void BringToFront(pid_t pid) override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display))
            return;
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        const Window root = DefaultRootWindow(x);
        // A window may go while it is looked at.
        gdk_x11_display_error_trap_push(display);
        // Takes the first viewable, titled window of the process in list order and stops there.
        // The loop is left with break, not return, so that the error trap is popped. Windows
        // without _NET_WM_PID are passed over, as their process is unknown.
        for (Window w : TopLevelWindows(x, root)) {
            const std::vector<unsigned long> owner = WindowCardinals(x, w, "_NET_WM_PID", XA_CARDINAL);
            XWindowAttributes attributes{};
            if (owner.empty() || static_cast<pid_t>(owner[0]) != pid ||
                !XGetWindowAttributes(x, w, &attributes) || attributes.map_state != IsViewable ||
                !HasTitle(x, w))
                continue;
            Activate(x, root, w);
            break;
        }
        // Errors from the requests made since the push are dropped, even if they arrive later;
        // outside a trap GDK would end the program on them.
        gdk_x11_display_error_trap_pop_ignored(display);
    }
    void Close() override {
        // A message box open at that moment ends as if dismissed.
        if (m_message)
            gtk_dialog_response(GTK_DIALOG(m_message), GTK_RESPONSE_CANCEL);
        // The response above only ends the box's loop; ShowMessage destroys the box once
        // gtk_dialog_run returns. gtk_widget_destroy emits no delete-event, so OnDelete and
        // through it the dialog's OnExit aren't called from here.
        if (m_window) {
            gtk_widget_destroy(m_window); // its context menu goes with it
            m_window = nullptr;
            m_menu = nullptr;
        }
    }

private:
    static void AddLabel(GtkWidget* grid, int row, const char* text) {
        GtkWidget* label = gtk_label_new(text);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    }
    static GtkWidget* AddField(GtkWidget* grid, int row, const char* label) {
        AddLabel(grid, row, label);
        GtkWidget* entry = gtk_entry_new();
        gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
        gtk_widget_set_hexpand(entry, TRUE);
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 48);
        gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
        return entry;
    }
    // The callback must take a GtkButton* and a gpointer: GCallback hides the real type, so the
    // compiler can't catch a mismatch. The view arrives as the second argument.
    GtkWidget* AddButton(GtkWidget* box, const char* text, GCallback callback) {
        GtkWidget* button = gtk_button_new_with_mnemonic(text);
        g_signal_connect(button, "clicked", callback, this);
        gtk_container_add(GTK_CONTAINER(box), button);
        return button;
    }
    void SetEntry(GtkWidget* entry, const std::string& text) {
        if (m_window)
            gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    }
    void SetLabel(GtkWidget* label, const std::string& text) {
        if (m_window)
            gtk_label_set_text(GTK_LABEL(label), text.c_str());
    }

    // TRUE tells GTK that the close request is dealt with. With FALSE it would destroy the window
    // itself and leave m_window pointing at a dead widget; the dialog decides instead.
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<CGtkView*>(self)->m_dialog.OnExit();
        return TRUE;
    }
    static void OnStartClicked(GtkButton*, gpointer self) {
        static_cast<CGtkView*>(self)->m_dialog.OnStart();
    }
    static void OnStopClicked(GtkButton*, gpointer self) {
        static_cast<CGtkView*>(self)->m_dialog.OnStop();
    }
    static void OnExitClicked(GtkButton*, gpointer self) {
        static_cast<CGtkView*>(self)->m_dialog.OnExit();
    }
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
        CGtkView* view = static_cast<CGtkView*>(self);
        if (!gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event)))
            return FALSE;
        gtk_menu_popup_at_pointer(GTK_MENU(view->m_menu), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    static gboolean OnPopupMenu(GtkWidget*, gpointer self) {
        CGtkView* view = static_cast<CGtkView*>(self);
        // The keyboard gives no click position, so the menu's top left corner is put at the
        // window's centre. Its first entry is then selected, so that Enter works at once.
        gtk_menu_popup_at_widget(GTK_MENU(view->m_menu), view->m_window, GDK_GRAVITY_CENTER,
                                 GDK_GRAVITY_NORTH_WEST, nullptr);
        gtk_menu_shell_select_first(GTK_MENU_SHELL(view->m_menu), FALSE);
        return TRUE;
    }
    static void OnAboutActivated(GtkMenuItem*, gpointer self) { ShowAbout(self); }
    static void OnAboutClicked(GtkButton*, gpointer self) { ShowAbout(self); }
    // Shared by the button and the menu entry, whose signals pass senders of different types. It
    // blocks until the box is answered or closed, while the main loop is still served, and
    // destroys the box afterwards.
    static void ShowAbout(gpointer self) {
        CGtkView* view = static_cast<CGtkView*>(self);
        GtkWidget* about = gtk_dialog_new_with_buttons(
            "About", GTK_WINDOW(view->m_window), GTK_DIALOG_MODAL, "OK", GTK_RESPONSE_OK, nullptr);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(about));
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(row), 12);
        gtk_box_pack_start(GTK_BOX(row),
                           gtk_image_new_from_icon_name("system-software-update", GTK_ICON_SIZE_DIALOG),
                           FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), gtk_label_new(kAboutText), FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(area), row);
        // gtk_dialog_run shows the dialog but not the widgets added to its content area, so the
        // row has to be shown first.
        gtk_widget_show_all(about);
        gtk_dialog_run(GTK_DIALOG(about));
        gtk_widget_destroy(about);
    }

    CUpfetchDlg& m_dialog;
    // Null after Close, which makes it the test for whether the child pointers below are still
    // valid; apart from m_menu those aren't cleared.
    GtkWidget* m_window = nullptr;
    GtkWidget* m_message = nullptr;
    GtkWidget* m_source = nullptr;
    GtkWidget* m_target = nullptr;
    GtkWidget* m_extractTo = nullptr;
    GtkWidget* m_progressLine = nullptr;
    GtkWidget* m_bar = nullptr;
    GtkWidget* m_status = nullptr;
    GtkWidget* m_start = nullptr;
    GtkWidget* m_stop = nullptr;
    GtkWidget* m_exit = nullptr;
    GtkWidget* m_about = nullptr;
    GtkWidget* m_menu = nullptr;
};

} // namespace

// The caller owns the view and with it the window: releasing the pointer closes it. The dialog is
// held by reference and has to live longer than the view.
std::unique_ptr<IUpfetchView> MakeGtkView(CUpfetchDlg& dialog) {
    return std::make_unique<CGtkView>(dialog);
}

} // namespace upfetch
