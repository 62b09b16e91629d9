// The splash picture of browser mode: a borderless window in the middle of
// the screen that shows CATALOG.SPLASH.FILE (an animated GIF plays its
// frames) until the main window is first activated or the program ends.
//
// The frames are advanced here, not by GTK's image widget, so that the
// delay rule holds: a frame delay under 5 hundredths of a second plays as
// 100 ms. A single-frame picture gets no timer at all.
#include "app/shell/shell.h"

#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/store.h"

#include "app/shell/gtk_api.h"

#include <sys/stat.h>

namespace shell {

namespace {

struct Splash {
    GtkWidget* window = nullptr;
    GtkWidget* image = nullptr;
    GdkPixbufAnimation* animation = nullptr;
    GdkPixbufAnimationIter* frames = nullptr;
    guint timer = 0;
    // The animation's own clock (GdkPixbuf's iterator API takes a
    // GTimeVal): the start plus the delays played.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal clock{};
    G_GNUC_END_IGNORE_DEPRECATIONS
};

Splash* g_splash = nullptr;

int FrameDelay(GdkPixbufAnimationIter* frames) {
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(frames);
    return delay >= 0 && delay < 50 ? 100 : delay;
}

gboolean NextFrame(gpointer) {
    if (!g_splash)
        return G_SOURCE_REMOVE;
    // Advance by exactly the current frame's (adjusted) delay.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_time_val_add(&g_splash->clock, gdk_pixbuf_animation_iter_get_delay_time(g_splash->frames) * 1000L);
    gdk_pixbuf_animation_iter_advance(g_splash->frames, &g_splash->clock);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_image_set_from_pixbuf(GTK_IMAGE(g_splash->image),
                              gdk_pixbuf_animation_iter_get_pixbuf(g_splash->frames));
    const int delay = FrameDelay(g_splash->frames);
    if (delay < 0) {
        g_splash->timer = 0;
        return G_SOURCE_REMOVE;
    }
    g_splash->timer = g_timeout_add(static_cast<guint>(delay), NextFrame, nullptr);
    return G_SOURCE_REMOVE;
}

} // namespace

void ShowSplash() {
    if (g_splash || !HasDisplay())
        return;
    CNorqString path;
    GetGlobalStore().GetString("CATALOG.SPLASH.FILE", path);
    if (CPathFinder* finder = GetApp() ? GetApp()->GetPathFinder() : nullptr)
        finder->ExpandPath(path);
    path.Replace('\\', '/');
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    if (!animation) {
        Log() << "[APP: the splash picture " << path
              << " cannot be shown: " << (error ? error->message : "") << "]\n";
        g_clear_error(&error);
        return;
    }
    g_splash = new Splash();
    g_splash->animation = animation;
    g_splash->window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_position(GTK_WINDOW(g_splash->window), GTK_WIN_POS_CENTER);
    if (gdk_pixbuf_animation_is_static_image(animation)) {
        g_splash->image = gtk_image_new_from_pixbuf(gdk_pixbuf_animation_get_static_image(animation));
    } else {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        g_get_current_time(&g_splash->clock);
        g_splash->frames = gdk_pixbuf_animation_get_iter(animation, &g_splash->clock);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_splash->image = gtk_image_new_from_pixbuf(
            gdk_pixbuf_animation_iter_get_pixbuf(g_splash->frames));
        const int delay = FrameDelay(g_splash->frames);
        if (delay >= 0)
            g_splash->timer = g_timeout_add(static_cast<guint>(delay), NextFrame, nullptr);
    }
    gtk_container_add(GTK_CONTAINER(g_splash->window), g_splash->image);
    gtk_widget_show_all(g_splash->window);
    // Let it paint before the start-up goes on, and hold it 500 ms.
    const gint64 until = g_get_monotonic_time() + 500 * 1000;
    while (g_get_monotonic_time() < until) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(10 * 1000);
    }
}

void CloseSplash() {
    if (!g_splash)
        return;
    Splash* splash = g_splash;
    g_splash = nullptr;
    if (splash->timer)
        g_source_remove(splash->timer);
    gtk_widget_destroy(splash->window);
    if (splash->frames)
        g_object_unref(splash->frames);
    g_object_unref(splash->animation);
    delete splash;
}

} // namespace shell
