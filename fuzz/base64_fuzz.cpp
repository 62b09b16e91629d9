// Base64 and base64url decoding, each decoded result encoded again and
// decoded back to the same bytes.
#include "foundation/text_encodings.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CNorqString text(fuzz::Text(data, size));
    for (bool urlSafe : {false, true}) {
        QVMemBuffer<char> bytes;
        Base64Decode(text, bytes, urlSafe);
        CNorqString encoded;
        Base64Encode(bytes, encoded, 76, urlSafe);
        QVMemBuffer<char> again;
        if (!Base64Decode(encoded, again, urlSafe) || again.GetLength() != bytes.GetLength() ||
            (bytes.GetLength() && std::memcmp(again.Data(), bytes.Data(), bytes.GetLength())))
            std::abort();
    }
    return 0;
}
