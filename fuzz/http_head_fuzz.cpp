// The HTTP request head: the head parser over the received bytes, then the
// request's classification (URL parts, query, the client behind proxies),
// its header map and query parameters, the URL decoder and the escaping of
// the request line for the logs.
#include "server/access_log.h"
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
    // The refusals the socket makes before classifying; the peer is a
    // trusted proxy by default, so X-Forwarded-For lists are read too.
    request.Classify("127.0.0.1", head.target, head.protocol,
                     head.bareLineBreak ? 400 : head.hasTransferEncoding ? 411 : 0);
    // What reaches a log line never holds a line end.
    const CNorqString logged = EscapeLogControls(head.requestLine);
    if (logged.find_first_of("\r\n") != std::string::npos)
        __builtin_trap();
    request.GetQueryParameter("name");
    request.GetUrlWithQuery();
    request.GetHeadersJson();
    request.GetKind();
    return 0;
}
