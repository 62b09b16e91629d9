// Request parameters: the URL-encoded and multipart decoder, the
// hexadecimal query form and the safe file name, each over the same bytes;
// the first byte picks which runs first, so both orders of a shared map
// are tried.
#include "server/request_params.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned selector = fuzz::Selector(data, size);
    const std::string_view text = fuzz::Text(data, size);
    RequestParameterMap map;
    if (selector & 1) {
        ParseQueryString(text, map);
        ParseRequestParameters(text, map);
    } else {
        ParseRequestParameters(text, map);
        ParseQueryString(text, map);
    }
    MakeSafeFileName(text);
    return 0;
}
