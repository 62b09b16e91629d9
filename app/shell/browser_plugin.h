// The browser plug-in: a library named by CATALOG.UI.BROWSER + "_plugin"
// whose browser_interface object makes the browser windows of the views,
// and the callback object through which it reports navigations, new
// windows and console lines back.
#pragma once

#include "foundation/norq_string.h"

class browser_interface;

namespace shell {

// Loads the library "<name>", "<name>.so" or "lib<name>.so" from the
// folder (absolute paths only; the current folder is not changed), takes
// its object of the class <name> and connects it: Init, SetCallback (a new
// callback object), SetHost (a new host interface). True when the object
// exists afterwards; a failure is logged as "[MozPlugIn Loader exception:
// ...]".
bool LoadBrowserPlugin(const CNorqString& folder, const CNorqString& name);
// The plug-in's object, or null when no plug-in is in use.
browser_interface* GetBrowserPlugin();
// The fall-back when the plug-in cannot make a view: it is no longer used
// (the library stays loaded until the end).
void DropBrowserPlugin();
// Deletes the plug-in's object and unloads the library.
void ReleaseBrowserPlugin();

} // namespace shell
