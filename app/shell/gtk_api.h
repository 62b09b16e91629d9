// GTK 3 and the libraries beneath it (GDK, GdkPixbuf, GObject, GIO), opened
// when the program first shows a window.
//
// The program links none of them: a run without a display (a script run,
// the headless server) never maps the GTK stack (GLib: app/glib_api.h).
// The shell's sources include this header in place of <gtk/gtk.h> and call
// GTK as usual: each function below is looked up in the loaded library on
// its first call. StartDisplay loads the library before anything
// else runs on it, so a machine without GTK runs windowless with a log line.
//
// A GTK function called by the shell and missing here fails to link (the
// program links no GTK library): add it to the list.
#pragma once

#include "app/glib_api.h"
#include "platform/lazy_library.h"

#include <gtk/gtk.h>

namespace shell {

// One handle serves the whole list: each macro below goes through this accessor. Being a function
// with a local static, it builds the handle at the first call, so use does not depend on the order
// in which the sources' globals are initialised.
platform::CLazyLibrary& GtkLibrary();

} // namespace shell

// Takes the bare function name. A macro is not expanded again inside its own expansion, so
// gtk_box_new becomes VARNEL_GTK(gtk_box_new) and the inner name reaches VARNEL_LAZY_FUNCTION
// unchanged. The leading :: on shell lets the macro work inside any namespace.
#define VARNEL_GTK(name) VARNEL_LAZY_FUNCTION(::shell::GtkLibrary(), name)

// These defines must stay below the include of gtk.h; above it they would rewrite GTK's own
// declarations. They take no parameters, so a name is also replaced where it is passed as a
// callback rather than called.
#define g_app_info_launch_default_for_uri VARNEL_GTK(g_app_info_launch_default_for_uri)
#define g_object_get_data VARNEL_GTK(g_object_get_data)
#define g_object_new VARNEL_GTK(g_object_new)
#undef g_object_ref // the header's typed wrapper calls the linked name
// Without the typed wrapper the result is a plain gpointer, which C++ callers must cast back to
// the object's type.
#define g_object_ref VARNEL_GTK(g_object_ref)
#undef g_object_ref_sink // the header's typed wrapper calls the linked name
// Turns the floating reference of a new widget into an owned one, or adds a reference when none is
// floating. As with g_object_ref, the result is a gpointer.
#define g_object_ref_sink VARNEL_GTK(g_object_ref_sink)
#define g_object_set_data_full VARNEL_GTK(g_object_set_data_full)
#define g_object_unref VARNEL_GTK(g_object_unref)
// g_signal_connect and g_signal_connect_swapped are macros over this function, so this entry
// serves them too.
#define g_signal_connect_data VARNEL_GTK(g_signal_connect_data)
// The g_signal_handlers_disconnect_by_func and by_data macros expand to this one.
#define g_signal_handlers_disconnect_matched VARNEL_GTK(g_signal_handlers_disconnect_matched)
// Checked casts end here: GTK_BOX(w) calls this with gtk_box_get_type(). That is why the list
// carries _get_type entries; a cast to a further class needs its own.
#define g_type_check_instance_cast VARNEL_GTK(g_type_check_instance_cast)
#define gdk_atom_intern VARNEL_GTK(gdk_atom_intern)
#define gdk_display_flush VARNEL_GTK(gdk_display_flush)
#define gdk_display_get_default VARNEL_GTK(gdk_display_get_default)
#define gdk_display_get_monitor VARNEL_GTK(gdk_display_get_monitor)
// May return null when no monitor is marked as primary, so a caller needs another choice, such as
// gdk_display_get_monitor with index 0.
#define gdk_display_get_primary_monitor VARNEL_GTK(gdk_display_get_primary_monitor)
#define gdk_monitor_get_workarea VARNEL_GTK(gdk_monitor_get_workarea)
#define gdk_pixbuf_animation_get_iter VARNEL_GTK(gdk_pixbuf_animation_get_iter)
#define gdk_pixbuf_animation_get_static_image VARNEL_GTK(gdk_pixbuf_animation_get_static_image)
#define gdk_pixbuf_animation_is_static_image VARNEL_GTK(gdk_pixbuf_animation_is_static_image)
#define gdk_pixbuf_animation_iter_advance VARNEL_GTK(gdk_pixbuf_animation_iter_advance)
// Milliseconds, or -1 for a frame that stays for good. Test for -1 before starting a timer: as an
// unsigned 32-bit interval it would be 4294967295.
#define gdk_pixbuf_animation_iter_get_delay_time VARNEL_GTK(gdk_pixbuf_animation_iter_get_delay_time)
// The iterator owns this pixbuf and may reuse it on the next advance; take a reference or a copy
// to keep it longer.
#define gdk_pixbuf_animation_iter_get_pixbuf VARNEL_GTK(gdk_pixbuf_animation_iter_get_pixbuf)
#define gdk_pixbuf_animation_new_from_file VARNEL_GTK(gdk_pixbuf_animation_new_from_file)
#define gtk_box_get_type VARNEL_GTK(gtk_box_get_type)
#define gtk_box_new VARNEL_GTK(gtk_box_new)
#define gtk_box_pack_start VARNEL_GTK(gtk_box_pack_start)
#define gtk_button_new_with_mnemonic VARNEL_GTK(gtk_button_new_with_mnemonic)
#define gtk_clipboard_get VARNEL_GTK(gtk_clipboard_get)
// Applies to the current clipboard content, so it has to follow gtk_clipboard_set_with_data; a new
// owner resets it.
#define gtk_clipboard_set_can_store VARNEL_GTK(gtk_clipboard_set_can_store)
#define gtk_clipboard_set_with_data VARNEL_GTK(gtk_clipboard_set_with_data)
// Runs the main loop while it waits, so other handlers can run before it returns. The result may
// be null; otherwise release it with gtk_selection_data_free.
#define gtk_clipboard_wait_for_contents VARNEL_GTK(gtk_clipboard_wait_for_contents)
#define gtk_clipboard_wait_for_text VARNEL_GTK(gtk_clipboard_wait_for_text)
#define gtk_container_add VARNEL_GTK(gtk_container_add)
#define gtk_container_get_type VARNEL_GTK(gtk_container_get_type)
#define gtk_container_set_border_width VARNEL_GTK(gtk_container_set_border_width)
#define gtk_dialog_add_button VARNEL_GTK(gtk_dialog_add_button)
#define gtk_dialog_get_type VARNEL_GTK(gtk_dialog_get_type)
// Runs a nested main loop until a response arrives, and leaves the dialog in existence; the caller
// still has to destroy it.
#define gtk_dialog_run VARNEL_GTK(gtk_dialog_run)
#define gtk_dialog_set_default_response VARNEL_GTK(gtk_dialog_set_default_response)
#define gtk_file_chooser_add_filter VARNEL_GTK(gtk_file_chooser_add_filter)
#define gtk_file_chooser_dialog_new VARNEL_GTK(gtk_file_chooser_dialog_new)
#define gtk_file_chooser_get_action VARNEL_GTK(gtk_file_chooser_get_action)
// Returns a new string to be released with g_free, or null when nothing suitable is selected.
#define gtk_file_chooser_get_filename VARNEL_GTK(gtk_file_chooser_get_filename)
#define gtk_file_chooser_get_type VARNEL_GTK(gtk_file_chooser_get_type)
#define gtk_file_chooser_set_current_folder VARNEL_GTK(gtk_file_chooser_set_current_folder)
// Takes the UTF-8 text for the name box of a save dialog, whereas gtk_file_chooser_set_filename
// takes a path in the file system's encoding.
#define gtk_file_chooser_set_current_name VARNEL_GTK(gtk_file_chooser_set_current_name)
#define gtk_file_chooser_set_do_overwrite_confirmation                                              \
    VARNEL_GTK(gtk_file_chooser_set_do_overwrite_confirmation)
#define gtk_file_chooser_set_filename VARNEL_GTK(gtk_file_chooser_set_filename)
#define gtk_file_chooser_set_local_only VARNEL_GTK(gtk_file_chooser_set_local_only)
#define gtk_file_filter_add_pattern VARNEL_GTK(gtk_file_filter_add_pattern)
#define gtk_file_filter_new VARNEL_GTK(gtk_file_filter_new)
#define gtk_file_filter_set_name VARNEL_GTK(gtk_file_filter_set_name)
#define gtk_grid_attach VARNEL_GTK(gtk_grid_attach)
#define gtk_grid_get_type VARNEL_GTK(gtk_grid_get_type)
#define gtk_grid_new VARNEL_GTK(gtk_grid_new)
#define gtk_grid_set_column_spacing VARNEL_GTK(gtk_grid_set_column_spacing)
#define gtk_grid_set_row_spacing VARNEL_GTK(gtk_grid_set_row_spacing)
#define gtk_image_get_type VARNEL_GTK(gtk_image_get_type)
#define gtk_image_new_from_icon_name VARNEL_GTK(gtk_image_new_from_icon_name)
#define gtk_image_new_from_pixbuf VARNEL_GTK(gtk_image_new_from_pixbuf)
#define gtk_image_set_from_pixbuf VARNEL_GTK(gtk_image_set_from_pixbuf)
// Returns false when no display can be opened, where gtk_init would end the program; a windowless
// run depends on that difference.
#define gtk_init_check VARNEL_GTK(gtk_init_check)
#define gtk_label_get_type VARNEL_GTK(gtk_label_get_type)
#define gtk_label_new VARNEL_GTK(gtk_label_new)
#define gtk_label_set_xalign VARNEL_GTK(gtk_label_set_xalign)
#define gtk_menu_get_type VARNEL_GTK(gtk_menu_get_type)
#define gtk_menu_item_new_with_label VARNEL_GTK(gtk_menu_item_new_with_label)
#define gtk_menu_new VARNEL_GTK(gtk_menu_new)
#define gtk_menu_popup VARNEL_GTK(gtk_menu_popup)
#define gtk_menu_shell_append VARNEL_GTK(gtk_menu_shell_append)
#define gtk_menu_shell_get_type VARNEL_GTK(gtk_menu_shell_get_type)
#define gtk_message_dialog_new VARNEL_GTK(gtk_message_dialog_new)
#define gtk_selection_data_free VARNEL_GTK(gtk_selection_data_free)
#define gtk_selection_data_get_data VARNEL_GTK(gtk_selection_data_get_data)
// Negative when the data could not be fetched, so check the sign before using it as a size.
#define gtk_selection_data_get_length VARNEL_GTK(gtk_selection_data_get_length)
#define gtk_selection_data_get_target VARNEL_GTK(gtk_selection_data_get_target)
#define gtk_selection_data_set VARNEL_GTK(gtk_selection_data_set)
#define gtk_selection_data_set_text VARNEL_GTK(gtk_selection_data_set_text)
#define gtk_status_icon_is_embedded VARNEL_GTK(gtk_status_icon_is_embedded)
// A status icon is a plain GObject and not a widget: release it with g_object_unref, not
// gtk_widget_destroy.
#define gtk_status_icon_new_from_icon_name VARNEL_GTK(gtk_status_icon_new_from_icon_name)
// Has the signature of the position callback that gtk_menu_popup accepts, to place a menu beside
// the icon.
#define gtk_status_icon_position_menu VARNEL_GTK(gtk_status_icon_position_menu)
#define gtk_status_icon_set_title VARNEL_GTK(gtk_status_icon_set_title)
#define gtk_status_icon_set_tooltip_text VARNEL_GTK(gtk_status_icon_set_tooltip_text)
#define gtk_status_icon_set_visible VARNEL_GTK(gtk_status_icon_set_visible)
#define gtk_widget_destroy VARNEL_GTK(gtk_widget_destroy)
#define gtk_widget_get_display VARNEL_GTK(gtk_widget_get_display)
#define gtk_widget_get_parent VARNEL_GTK(gtk_widget_get_parent)
#define gtk_widget_get_type VARNEL_GTK(gtk_widget_get_type)
#define gtk_widget_get_visible VARNEL_GTK(gtk_widget_get_visible)
#define gtk_widget_hide VARNEL_GTK(gtk_widget_hide)
// Creates the widget's GDK window without putting it on screen, the state CMainFrame::Show
// describes for a hidden frame.
#define gtk_widget_realize VARNEL_GTK(gtk_widget_realize)
#define gtk_widget_set_can_default VARNEL_GTK(gtk_widget_set_can_default)
#define gtk_widget_set_halign VARNEL_GTK(gtk_widget_set_halign)
#define gtk_widget_show VARNEL_GTK(gtk_widget_show)
#define gtk_widget_show_all VARNEL_GTK(gtk_widget_show_all)
#define gtk_window_deiconify VARNEL_GTK(gtk_window_deiconify)
#define gtk_window_get_position VARNEL_GTK(gtk_window_get_position)
#define gtk_window_get_size VARNEL_GTK(gtk_window_get_size)
#define gtk_window_get_type VARNEL_GTK(gtk_window_get_type)
// Iconify, maximize and their opposites are requests to the window manager, which may act later or
// refuse; a size read straight afterwards can still be the old one.
#define gtk_window_iconify VARNEL_GTK(gtk_window_iconify)
#define gtk_window_maximize VARNEL_GTK(gtk_window_maximize)
#define gtk_window_move VARNEL_GTK(gtk_window_move)
#define gtk_window_new VARNEL_GTK(gtk_window_new)
#define gtk_window_present VARNEL_GTK(gtk_window_present)
#define gtk_window_resize VARNEL_GTK(gtk_window_resize)
// The widget must first be allowed to be the default, through gtk_widget_set_can_default.
#define gtk_window_set_default VARNEL_GTK(gtk_window_set_default)
#define gtk_window_set_default_size VARNEL_GTK(gtk_window_set_default_size)
#define gtk_window_set_icon_name VARNEL_GTK(gtk_window_set_icon_name)
#define gtk_window_set_keep_above VARNEL_GTK(gtk_window_set_keep_above)
#define gtk_window_set_modal VARNEL_GTK(gtk_window_set_modal)
#define gtk_window_set_position VARNEL_GTK(gtk_window_set_position)
#define gtk_window_set_resizable VARNEL_GTK(gtk_window_set_resizable)
// The string belongs to the window and can be null; copy it before setting a new title.
#define gtk_window_get_title VARNEL_GTK(gtk_window_get_title)
#define gtk_window_set_title VARNEL_GTK(gtk_window_set_title)
#define gtk_window_unmaximize VARNEL_GTK(gtk_window_unmaximize)
