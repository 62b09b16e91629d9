// The HTTP request head: the head parser over the received bytes, then the
// request's classification (URL parts, query), its header map and query
// parameters, and the URL decoder.
#include "server/http_head.h"
#include "server/http_request.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::Text(data, size);
    UrlDecode(bytes, true);
    HostOfAddress(CNorqString(bytes.substr(0, 64)));
    HttpRequestHead head;
    if (ParseHttpRequestHead(bytes.data(), bytes.size(), head) != HeadScan::kComplete)
        return 0;
    QVSocketRequest request;
    request.SetHeaderText(head.head);
    request.SetBody(CNorqString(bytes.substr(head.bodyOffset)));
    request.Classify("127.0.0.1", head.target, head.protocol,
                     head.hasTransferEncoding ? 411 : 0);
    request.GetQueryParameter("name");
    request.GetUrlWithQuery();
    request.GetHeadersJson();
    request.GetKind();
    return 0;
}
