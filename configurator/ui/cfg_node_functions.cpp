#include "configurator/ui/cfg_functions.h"

namespace QVB {

std::span<const PresentationBuiltin> CfgNodeBuiltins() {
    return {};
}

} // namespace QVB
