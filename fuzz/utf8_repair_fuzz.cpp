// The UTF-8 repair: its result must always be valid UTF-8, and a second
// repair must change nothing.
#include "foundation/norq_string.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CNorqString text(fuzz::Text(data, size));
    RepairUtf8(text);
    // The check stops at a NUL byte, which the repair keeps.
    if (!IsValidUtf8(text.c_str()) || RepairUtf8(text))
        std::abort();
    return 0;
}
