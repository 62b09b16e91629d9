// The literal-only JSON reader (stored JSON texts, fromStorage), and the
// text of what it read written back as JSON.
#include "script/json.h"
#include "script/garbage_collector.h"
#include "script/script_pools.h"
#include "fuzz/fuzz_support.h"

using namespace QVB;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        CreateThreadCache();
        return true;
    }();
    (void)started;
    {
        CVVal value;
        const std::string_view text = fuzz::Text(data, size);
        if (ReadJsonLiteral(text.data(), text.size(), value, nullptr)) {
            CNorqString out;
            WriteJson(out, value, false, nullptr, nullptr);
        }
    }
    SweepTrackedTables(false);
    return 0;
}
