// The encryption-compression container reader (versions 1 and 2) and the
// legacy scrambled file reader, chosen by the first byte, read to the end.
#include "foundation/crypted_file.h"
#include "foundation/qv_crypt_compress.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned selector = fuzz::Selector(data, size);
    const CNorqString& file = fuzz::WriteInputFile(data, size, "dat");
    char buffer[4096];
    if (selector & 1) {
        CCryptedFile legacy;
        if (legacy.Open(file))
            while (legacy.Read(buffer, sizeof buffer) > 0) {
            }
        return 0;
    }
    QVCryptCompress crypt;
    if (crypt.OpenForRead(file) != 0) {
        const size_t step = 1 + (selector >> 1) * 61; // vary the read sizes
        while (crypt.Read(buffer, step < sizeof buffer ? step : sizeof buffer) > 0) {
        }
    }
    CNorqString whole;
    QVCryptCompress again;
    again.ReadFileToString(file, whole);
    return 0;
}
