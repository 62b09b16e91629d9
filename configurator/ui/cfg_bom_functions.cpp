#include "configurator/ui/cfg_functions.h"

namespace QVB {

std::span<const PresentationBuiltin> CfgBomBuiltins() {
    return {};
}

} // namespace QVB
