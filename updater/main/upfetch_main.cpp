// Upfetch: downloads, tests and installs an update as its command line
// says. With "--hide" it runs without any window; without a display it does
// the same and says so on standard error.

#include "updater/upfetch_dlg.h"
#include "updater/view.h"

#include <cstdio>
#include <gtk/gtk.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool visible = upfetch::CUpfetchOptions::Parse(args).Has("--hide") == false;
    if (visible && !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Upfetch: no display; running without the dialog\n");
        visible = false;
    }
    upfetch::CUpfetchDlg dialog(args, visible);
    dialog.SetView(visible ? upfetch::MakeGtkView(dialog) : upfetch::MakeHiddenView());
    return dialog.Run();
}
