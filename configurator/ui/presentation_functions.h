#pragma once
// The built-in script functions of the configurator's presentation.
//
// Their place in the built-in list interleaves functions of several files,
// so each file offers a table of its built-ins and one registration walks
// the list's order of names, adding each name from the table that has it.

#include "script/functions/builtin_frame.h"

#include <cstdint>
#include <span>

class CDatabase;

namespace QVB {

// One built-in of a file's table; add registers it under the name.
struct PresentationBuiltin {
    const char* name;
    bool returnsValue;
    int32_t argCount;
    void (*add)(const char* name, bool returnsValue, int32_t argCount);
};

// The table entry of the built-in class Fn (registered without lower-casing).
template <class Fn>
constexpr PresentationBuiltin Builtin(const char* name, bool returnsValue, int32_t argCount) {
    return {name, returnsValue, argCount, [](const char* n, bool r, int32_t c) {
                AddBuiltin<Fn>(n, r, c, false);
            }};
}

// The tables of the function files.
std::span<const PresentationBuiltin> SessionSystemBuiltins();
std::span<const PresentationBuiltin> WindowTextBuiltins();
std::span<const PresentationBuiltin> DataSetBuiltins();
std::span<const PresentationBuiltin> ComboboxBuiltins();

// The default database, once the data server has been started on demand (a
// command-line run gets the database its script named as
// CATALOG.DEFAULTDATABASE.ID); null without one.
CDatabase* PresentationDefaultDatabase();

// Registers the presentation group in the list's order.
void RegisterPresentationGroup();

} // namespace QVB

// Hands the presentation group to the function library; the application
// calls it before the library links its list (QVB::LinkScriptFunctions).
void ProvidePresentationFunctionGroups();

// Whether the configurator table shows the marker image in the marker cell
// of the next row that needs input (on at start; EnableFocusMarker).
bool IsFocusMarkerShown();
void SetFocusMarkerShown(bool on);
