// The storage-XML import in its three forms, chosen by the first byte:
// plain text, a gzip file and a file read through the container or legacy
// decipherment.
#include "foundation/storage_xml.h"
#include "foundation/store.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned selector = fuzz::Selector(data, size) % 3;
    const CNorqString& file = fuzz::WriteInputFile(data, size, "xml");
    CQVSirrXMLManager manager;
    if (selector == 0)
        manager.ImportFile("FUZZ", file, false);
    else if (selector == 1)
        manager.ImportGzFile("FUZZ", file);
    else
        manager.ImportFile("FUZZ", file, true);
    GetGlobalStore().Delete("FUZZ");
    return 0;
}
