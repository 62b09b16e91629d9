// The generic XML imports into the data store: the document mapping
// (importxmlstring) and the plain mapping (importplainxmlfile), chosen by
// the first byte.
#include "foundation/store.h"
#include "foundation/xml_document.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned selector = fuzz::Selector(data, size);
    CQVSStore& store = GetGlobalStore();
    if (selector & 1) {
        const CNorqString& file = fuzz::WriteInputFile(data, size, "xml");
        CQVSPlainXMLManager manager;
        if (selector & 2) {
            manager.SetRepeatingNames("item|row|a");
            manager.SetAttributes(true);
        }
        manager.ImportFile("FUZZ", file);
    } else {
        QVBasicSAXParser parser(store, "FUZZ", (selector & 2) != 0);
        parser.ParseString(CNorqString(fuzz::Text(data, size)));
    }
    store.Delete("FUZZ");
    return 0;
}
