// GLib, opened on first use.
#include "app/glib_api.h"

platform::CLazyLibrary& GLibLibrary() {
    static platform::CLazyLibrary library("libglib-2.0.so.0");
    return library;
}
