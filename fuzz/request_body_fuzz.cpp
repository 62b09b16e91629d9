// Request bodies: the transformation a body gets before handlers see it
// (base64 of binary bodies, multipart/form-data parts re-encoded), with the
// content type and the alphabet chosen by the first byte.
#include "server/request_body.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kTypes[] = {"multipart/form-data; boundary=xyz",
                                         "application/octet-stream", "text/plain",
                                         "application/x-www-form-urlencoded"};
    const unsigned selector = fuzz::Selector(data, size);
    RequestBodyOptions options;
    options.base64url = (selector & 4) != 0;
    CNorqString body(fuzz::Text(data, size));
    TransformRequestBody(body, kTypes[selector % 4], options);
    CNorqString again(fuzz::Text(data, size));
    RewriteMultipartBody(again, options);
    return 0;
}
