// The GTK library, opened on first use.
#include "app/shell/gtk_api.h"

namespace shell {

platform::CLazyLibrary& GtkLibrary() {
    // libgtk-3 brings GDK, GdkPixbuf, GObject and GIO as its own
    // dependencies, so one handle finds every function of the list.
    static platform::CLazyLibrary library("libgtk-3.so.0");
    return library;
}

} // namespace shell
