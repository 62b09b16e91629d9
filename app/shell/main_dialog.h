// Dialog mode: the small server dialog ("Quorvia Server") that names the
// catalogue's port and minimises into a tray icon (GtkStatusIcon).
#pragma once

#include <string>

namespace shell {

bool HasMainDialog();
// The dialog's GtkWindow, or null (GUI thread).
void* MainDialogWindow();
// Closes the dialog (the Exit button, the close box, Escape, the tray
// menu's Exit and the exit command all end here).
void CloseMainDialog();
// The tray tip: name + " (" + port + ")", cut to 127 characters.
std::string TrayTip(const std::string& name, const std::string& port);

} // namespace shell
