// The server dialog of dialog mode and its tray icon.
//
// The dialog shows the version and "Server is running on Port N"; its Exit
// button, close box and Escape key end the program. Minimising it adds a
// tray icon; once a tray has taken the icon the dialog hides, and a
// double-click on the icon brings it back (a single click does nothing, a
// right click opens the tray menu). Without a tray minimising leaves the
// dialog as the window manager made it. A hidden dialog is never shown.
#include "app/shell/main_dialog.h"

#include "app/app.h"
#include "app/shell/shell.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "server/catalog_system.h"
#include "server/socket_server.h"

#include "app/shell/gtk_api.h"

#include <atomic>
#include <strings.h>

namespace shell {

namespace {

// Keeps the whole dialog in one heap object behind g_dialog, which RunDialogMode creates and
// CloseMainDialog deletes. Minimising runs through OnWindowState, AddTrayIcon and OnTrayEmbedded,
// and RestoreFromTray undoes it. The close routes meet in CloseMainDialog, which also asks the
// application to exit. The widgets and g_dialog belong to the GUI thread; only the atomic flag
// beside it is meant for other threads. GTK must be running before RunDialogMode is called.
struct MainDialog {
    GtkWidget* window = nullptr;
    GtkStatusIcon* tray = nullptr;
    CNorqString tip;
    bool trayMode = true;
    // True from the moment a tray has taken the icon until the restore; the window is hidden for
    // that time.
    bool iconShown = false;
    // Set while an icon has been asked for and no tray has confirmed it yet.
    bool wantTray = false;
};

MainDialog* g_dialog = nullptr;
// For the exit request, which may come from any thread.
std::atomic<bool> g_dialogOpen{false};

CNorqString StoreText(const char* key) {
    CNorqString value;
    GetGlobalStore().GetString(key, value);
    return value;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void RestoreFromTray() {
    // A restore that comes after the close, or a second one in a row, ends here.
    if (!g_dialog || !g_dialog->trayMode || !g_dialog->iconShown)
        return;
    // The icon is only hidden, not released, so the next minimise can reuse it with its handlers
    // still connected.
    gtk_status_icon_set_visible(g_dialog->tray, FALSE);
    // OnWindowState ignores a minimise while this is set, so leaving it true would make the tray
    // work only once.
    g_dialog->iconShown = false;
    // Not iconic any more before it maps again.
    gtk_window_deiconify(GTK_WINDOW(g_dialog->window));
    gtk_widget_show(g_dialog->window);
    gtk_window_present(GTK_WINDOW(g_dialog->window));
}

void OnTrayEmbedded(GtkStatusIcon* icon, GParamSpec*, gpointer) {
    // Reached both from the property signal and directly from AddTrayIcon; wantTray lets only the
    // first of them act. The signal also fires when an icon leaves its tray, hence the embedded
    // test.
    if (!g_dialog || !g_dialog->wantTray || !gtk_status_icon_is_embedded(icon))
        return;
    g_dialog->wantTray = false;
    g_dialog->iconShown = true;
    // Hiding waits for the tray's confirmation, since a window hidden without an icon would leave
    // the user no way back to it.
    gtk_widget_hide(g_dialog->window);
}

gboolean OnTrayButton(GtkStatusIcon*, GdkEventButton* event, gpointer) {
    if (event->button == 1 && event->type == GDK_2BUTTON_PRESS)
        RestoreFromTray();
    // FALSE lets GTK go on with the click, which is how a right click becomes the "popup-menu"
    // signal.
    return FALSE;
}

void OnTrayMenu(GtkStatusIcon* icon, guint button, guint time, gpointer) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* restore = gtk_menu_item_new_with_label("Restore");
    GtkWidget* exitItem = gtk_menu_item_new_with_label("Exit");
    // The plus sign turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can cast.
    g_signal_connect(restore, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer) {
                         RestoreFromTray();
                     }),
                     nullptr);
    g_signal_connect(exitItem, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer) {
                         CloseMainDialog();
                     }),
                     nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), restore);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), exitItem);
    gtk_widget_show_all(menu);
    // The positioning function expects the status icon as its user data, so icon is passed right
    // after it.
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                   time);
}

void AddTrayIcon() {
    // The caller has already checked g_dialog. The icon is built on the first minimise only, so
    // its signals are connected once.
    if (!g_dialog->tray) {
        g_dialog->tray = gtk_status_icon_new_from_icon_name("network-server");
        gtk_status_icon_set_tooltip_text(g_dialog->tray, g_dialog->tip.c_str());
        gtk_status_icon_set_title(g_dialog->tray, g_dialog->tip.c_str());
        g_signal_connect(g_dialog->tray, "notify::embedded", G_CALLBACK(OnTrayEmbedded), nullptr);
        g_signal_connect(g_dialog->tray, "button-press-event", G_CALLBACK(OnTrayButton),
                         nullptr);
        g_signal_connect(g_dialog->tray, "popup-menu", G_CALLBACK(OnTrayMenu), nullptr);
    }
    // Must be set before the icon becomes visible, because OnTrayEmbedded drops a notification
    // that finds it false.
    g_dialog->wantTray = true;
    gtk_status_icon_set_visible(g_dialog->tray, TRUE);
    // An icon that is embedded already may cause no property change, so the state is also checked
    // at once.
    OnTrayEmbedded(g_dialog->tray, nullptr, nullptr);
}

G_GNUC_END_IGNORE_DEPRECATIONS

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // The changed mask singles out the transition: a later event about focus, say, still carries
    // the iconified state but not the changed bit, and adds nothing.
    if (g_dialog && (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && iconified &&
        g_dialog->trayMode && !g_dialog->iconShown)
        AddTrayIcon();
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    CloseMainDialog();
    // TRUE stops GTK's default handler, which would destroy the window that CloseMainDialog has
    // just destroyed.
    return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    CloseMainDialog();
    return TRUE;
}

} // namespace

std::string TrayTip(const std::string& name, const std::string& port) {
    std::string tip = name + " (" + port + ")";
    // 127 characters, cut between characters.
    glong count = g_utf8_strlen(tip.c_str(), -1);
    // Counted in characters but resized in bytes: 127 two-byte characters keep 254 bytes. The port
    // is at the end and goes first: a 130-letter name with port 8080 makes 137 characters, and the
    // cut leaves only name.
    if (count > 127)
        tip.resize(static_cast<size_t>(g_utf8_offset_to_pointer(tip.c_str(), 127) - tip.c_str()));
    return tip;
}

bool HasMainDialog() {
    return g_dialogOpen.load();
}

void* MainDialogWindow() {
    return g_dialog ? g_dialog->window : nullptr;
}

void CloseMainDialog() {
    if (!g_dialog)
        return;
    MainDialog* dialog = g_dialog;
    // Cleared before anything is torn down, so a handler that runs during the destruction finds no
    // dialog and a nested close returns at once.
    g_dialog = nullptr;
    g_dialogOpen = false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (dialog->tray) {
        gtk_status_icon_set_visible(dialog->tray, FALSE);
        g_object_unref(dialog->tray);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_destroy(dialog->window);
    delete dialog;
    // Closing the dialog ends the program.
    if (CAppServices* app = GetApp())
        app->RequestExit();
}

CNorqString ListeningPort(CQuorviaUIApp& app) {
    CQVCatalogSystem* catalog = app.GetCatalogSystem();
    return catalog && catalog->GetServer()
               ? CNorqString(std::to_string(catalog->GetServer()->GetPort()))
               : StoreText("CATALOG.PORT");
}

bool RunDialogMode(CQuorviaUIApp& app) {
    const CNorqString name = StoreText("CATALOG.NAME");
    const CNorqString title = StoreText("CATALOG.TITLE");
    const CNorqString port = ListeningPort(app);
    // The first key wins whenever it exists, whatever its value; the second is read only in its
    // absence.
    const CNorqString hiddenText = GetGlobalStore().Exists("CATALOG.UI.HIDDEN")
                                       ? StoreText("CATALOG.UI.HIDDEN")
                                       : StoreText("CATALOG.UI.HIDE_BROWSER");
    g_dialog = new MainDialog();
    g_dialogOpen = true;
    g_dialog->tip = TrayTip(name, port);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_dialog->window = window;
    // An empty title, or one that is still the literal placeholder, gives way to the fixed name.
    gtk_window_set_title(GTK_WINDOW(window), !title.empty() && title != "$HTML_TITLE$"
                                                 ? title.c_str()
                                                 : "Quorvia Server");
    gtk_window_set_icon_name(GTK_WINDOW(window), "network-server");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    GtkWidget* icon = gtk_image_new_from_icon_name("network-server", GTK_ICON_SIZE_DIALOG);
    CNorqString version = "Varnel " + StoreText("STOCK.VERSION");
    // With the name "Parts" and version 4.2 the label reads "Parts - Varnel 4.2"; without a name,
    // "Varnel 4.2".
    if (!name.empty())
        version = name + " - " + version;
    GtkWidget* versionLabel = gtk_label_new(version.c_str());
    GtkWidget* portLabel = gtk_label_new(("Server is running on Port " + port).c_str());
    gtk_label_set_xalign(GTK_LABEL(versionLabel), 0);
    gtk_label_set_xalign(GTK_LABEL(portLabel), 0);
    GtkWidget* exitButton = gtk_button_new_with_mnemonic("E_xit");
    gtk_widget_set_halign(exitButton, GTK_ALIGN_CENTER);
    g_signal_connect(exitButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                         CloseMainDialog();
                     }),
                     nullptr);
    // The numbers are column, row, width and height: the icon spans both label rows, and the
    // button spans both columns below.
    gtk_grid_attach(GTK_GRID(grid), icon, 0, 0, 1, 2);
    gtk_grid_attach(GTK_GRID(grid), versionLabel, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), portLabel, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), exitButton, 0, 2, 2, 1);
    gtk_container_add(GTK_CONTAINER(window), grid);
    // GTK accepts only a widget that can be the default, so this precedes gtk_window_set_default.
    // Enter then presses Exit.
    gtk_widget_set_can_default(exitButton, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), exitButton);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
    // Case does not matter, but only this word hides the dialog; "1" or "yes" shows it.
    if (strcasecmp(hiddenText.c_str(), "true") == 0) {
        // Never shown and never active: the program runs until a script
        // asks it to end.
        gtk_widget_show_all(grid);
        // The window exists although it is not on screen, so HasMainDialog is true and
        // CloseMainDialog works as usual.
        return true;
    }
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(window);
    return true;
}

} // namespace shell
