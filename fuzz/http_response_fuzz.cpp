// The HTTP client plug-in's reading of an answer in socket mode: the bytes
// handed over in pieces (their size from the first byte), then the peer's
// close when the second byte asks; and the URL split of the rest.
#include "socket_http.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned piece = 1 + fuzz::Selector(data, size) % 97;
    const bool close = fuzz::Selector(data, size) & 1;
    const std::string_view bytes = fuzz::Text(data, size);
    std::string host, path;
    uint16_t port = 80;
    QVB_PLUGIN::SplitUrl(std::string(bytes.substr(0, 512)), host, port, path);
    QVB_PLUGIN::SocketStream socket;
    QVB_PLUGIN::SocketHttpClient client(socket);
    for (size_t at = 0; at < bytes.size(); at += piece)
        client.Consume(bytes.data() + at, std::min<size_t>(piece, bytes.size() - at));
    if (close)
        client.PeerClosed();
    client.Status();
    client.StatusText();
    client.ResponseText();
    client.ResponseHeader("Content-Length");
    return 0;
}
