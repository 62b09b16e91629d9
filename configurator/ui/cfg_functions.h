#pragma once
// The tables of the cfg built-in functions, one per file, for the presentation group's
// registration (presentation_functions.h), which enters them in the built-in list's order.
#include "configurator/ui/presentation_functions.h"

namespace QVB {

// Opening a configuration, values, bounds and the selection of values.
std::span<const PresentationBuiltin> CfgValueBuiltins();
// Visibility, enabling, completeness, value data and condition states.
std::span<const PresentationBuiltin> CfgStateBuiltins();
// Variables, status, messages, child nodes, the configuration dump and tree, named conditions
// and the version texts.
std::span<const PresentationBuiltin> CfgNodeBuiltins();
// Parts, bills of materials and type codes.
std::span<const PresentationBuiltin> CfgBomBuiltins();

} // namespace QVB
