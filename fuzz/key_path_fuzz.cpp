// Key paths in the script and the outside-name mode: the text is parsed,
// written back, and used for a write and a read in the data store.
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CNorqString text(fuzz::Text(data, size));
    CQVSStore& store = GetGlobalStore();
    for (auto mode : {QVSKeyList::MODE_SCRIPT, QVSKeyList::MODE_OUTSIDE}) {
        QVSKeyList keys;
        if (!keys.Parse(text.c_str(), mode))
            continue;
        keys.ToText();
        QVSKeyList below("FUZZ");
        below.Append(keys);
        store.SetString(below, "x");
        CNorqString back;
        store.GetString(below, back);
    }
    store.Delete("FUZZ");
    return 0;
}
