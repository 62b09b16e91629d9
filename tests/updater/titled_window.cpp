// A program with one titled window (argv[1]) that does not end on SIGTERM:
// the dialog tests' program to be closed.
#include <csignal>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    std::signal(SIGTERM, SIG_IGN);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "window");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
