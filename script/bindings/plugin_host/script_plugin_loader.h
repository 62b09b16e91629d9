// The loader of script plug-ins: finds the library of a new plug-in script
// object, loads it and makes the plug-in object.
//
// What to load comes from the new-expression (two or more arguments: the
// library file, the class, and whether the library is shared) or from the
// settings PLUGINS.<NAME>.LIBFILE, .LIBCLASS and .MANAGED below the folder
// PLUGINS.PATH, where NAME is the object's class name upper-cased.
//
// A shared ("managed", the default) library is loaded once per resolved
// path and kept in a map until the script engine ends; each object gets a
// fresh instance of the class, which the object owns. Otherwise the object
// loads the library for itself and the object is that library's cached
// instance: the library goes with the object.
//
// Libraries are opened by absolute path only and the current folder never
// changes (FindPluginLibrary gives the search rules).
#pragma once

#include "foundation/norq_string.h"
#include "script/bindings/plugin_host/plugin_library.h"

namespace QVB {

class ObjectBind;

// PLUGINS.PATH with "$PROGDIR$" replaced by the program folder.
CNorqString PluginFolder();

// Where the file is when it is not looked for elsewhere: below the folder
// (the program folder when the folder is empty), or the absolute name.
CNorqString PluginLibraryPath(const CNorqString& folder, const CNorqString& file);

// The absolute path of an existing plug-in library, or "" when there is
// none. A relative file name is looked for below the folder (itself taken
// relative to the program folder), then in the program folder, then beside
// the executable; an absolute one only where it names. Windows names are
// mapped: backslashes are separators, case is ignored where the name does
// not exist as written, "<stem>.dll" (any case) is tried as "<stem>.so"
// first, and a name without extension is also tried with ".so" and as
// "lib<name>.so".
CNorqString FindPluginLibrary(const CNorqString& folder, const CNorqString& file);

// The plug-in object for the binding's new script object, an object whose
// GetClassName is interfaceName, or null (each failure logged). holder
// receives the library when the object loaded one for itself; the object
// then belongs to that library. With holder empty the object is the
// caller's, who deletes it.
// The object is initialised (its Init, operation 2 of every plug-in
// interface) through the interface I.
using PluginInit = void (*)(PDL::DynamicClass* object);
PDL::DynamicClass* LoadScriptPluginObject(ObjectBind& binding, const char* interfaceName,
                                          PluginInit init, PDL::PluginLibraryPtr& holder);

template <class I>
I* LoadScriptPlugin(ObjectBind& binding, const char* interfaceName, PDL::PluginLibraryPtr& holder) {
    return static_cast<I*>(LoadScriptPluginObject(
        binding, interfaceName, [](PDL::DynamicClass* object) { static_cast<I*>(object)->Init(); },
        holder));
}

// Unloads the shared libraries; the engine's end calls it once no plug-in
// object is left.
void ReleaseManagedPluginLibraries();

} // namespace QVB
