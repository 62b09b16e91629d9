// GLib, opened when the program first waits in its main loop (the headless
// server, the windows): a script run never maps it.
//
// The sources of app/ include this header in place of <glib.h> and call GLib
// as usual; each function below is looked up in the loaded library on its
// first call. A GLib function called there and missing from the list fails
// to link (the program links no GLib): add it.
#pragma once

#include "platform/lazy_library.h"

#include <glib-unix.h>
#include <glib.h>

platform::CLazyLibrary& GLibLibrary();

#define VARNEL_GLIB(name) VARNEL_LAZY_FUNCTION(::GLibLibrary(), name)
#define g_ascii_tolower VARNEL_GLIB(g_ascii_tolower)
#define g_clear_error VARNEL_GLIB(g_clear_error)
#define g_filename_from_uri VARNEL_GLIB(g_filename_from_uri)
#define g_filename_to_uri VARNEL_GLIB(g_filename_to_uri)
#define g_free VARNEL_GLIB(g_free)
#define g_get_current_time VARNEL_GLIB(g_get_current_time)
#define g_get_monotonic_time VARNEL_GLIB(g_get_monotonic_time)
#define g_idle_add VARNEL_GLIB(g_idle_add)
#define g_main_context_invoke VARNEL_GLIB(g_main_context_invoke)
#define g_main_context_iteration VARNEL_GLIB(g_main_context_iteration)
#define g_main_context_pending VARNEL_GLIB(g_main_context_pending)
#define g_main_context_wakeup VARNEL_GLIB(g_main_context_wakeup)
#define g_main_loop_new VARNEL_GLIB(g_main_loop_new)
#define g_main_loop_quit VARNEL_GLIB(g_main_loop_quit)
#define g_main_loop_run VARNEL_GLIB(g_main_loop_run)
#define g_main_loop_unref VARNEL_GLIB(g_main_loop_unref)
#define g_source_remove VARNEL_GLIB(g_source_remove)
#define g_time_val_add VARNEL_GLIB(g_time_val_add)
#define g_timeout_add VARNEL_GLIB(g_timeout_add)
#define g_unix_signal_add VARNEL_GLIB(g_unix_signal_add)
#define g_usleep VARNEL_GLIB(g_usleep)
#define g_utf8_offset_to_pointer VARNEL_GLIB(g_utf8_offset_to_pointer)
#define g_utf8_strlen VARNEL_GLIB(g_utf8_strlen)
