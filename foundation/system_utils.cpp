#include "foundation/system_utils.h"

#include "platform/guid.h"

CNorqString CreateGuidString() {
    return CNorqString(platform::NewGuidText());
}
