// A GTK module for the dialog tests (loaded through GTK_MODULES): every
// text that a label of the program takes is appended as one line to the
// file named by UPFETCH_LABEL_LOG, so that a test can follow the status
// line, the progress line and the texts of message boxes.
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

namespace {

void OnLabelText(GObject* label, GParamSpec*, gpointer) {
    const char* path = std::getenv("UPFETCH_LABEL_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", gtk_label_get_text(GTK_LABEL(label)));
        std::fclose(f);
    }
}

// Each label is watched once it has a parent, before its texts change.
gboolean OnParentSet(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    GObject* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (GTK_IS_LABEL(widget) && !g_object_get_data(widget, "label-log")) {
        g_object_set_data(widget, "label-log", GINT_TO_POINTER(1));
        g_signal_connect(widget, "notify::label", G_CALLBACK(OnLabelText), nullptr);
        OnLabelText(widget, nullptr, nullptr);
    }
    return TRUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    g_type_class_ref(GTK_TYPE_LABEL);
    g_signal_add_emission_hook(g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, OnParentSet,
                               nullptr, nullptr);
}
