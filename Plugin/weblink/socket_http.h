// The plug-in's small HTTP/1.1 client of socket mode: one request per
// connection over the plug-in's socket, plain HTTP only, the response read
// before send returns. Also the URL split that the raw "connect" shares.
#ifndef VARNEL_WEBLINK_SOCKET_HTTP_H
#define VARNEL_WEBLINK_SOCKET_HTTP_H

#include "socket_stream.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QVB_PLUGIN {

// Splits "[http[s]://]host[:port]rest": the host is the run of letters,
// digits, '.' and '-'; a port above 0 replaces port; the rest, percent-
// encoded, is the path ("/" when empty).
void SplitUrl(const std::string& url, std::string& host, uint16_t& port, std::string& path);

// An RFC 7230 token (a method or a header name): one or more of the
// letters, digits and "!#$%&'*+-.^_`|~".
bool IsHttpToken(const std::string& text);

class SocketHttpClient {
public:
    explicit SocketHttpClient(SocketStream& socket) : m_socket(socket), m_buffer(65536) {}

    // The start values: no headers, no response, GET / on port 80.
    void Clear();
    // Answers false (nothing stored) for a method that is not a token.
    bool Open(const std::string& method, const std::string& url);
    void SetRequestHeader(std::string name, std::string value);
    // Connects, writes the request and reads the response for at most wait
    // seconds (a tenth of it after the first bytes). False when no
    // connection was made; the socket's last error says why.
    bool Send(const std::string& body, double wait);

    int32_t ReadyState() const { return m_readyState; }
    int32_t Status() const { return m_readyState >= 3 ? m_status : 0; }
    std::string StatusText() const { return m_readyState >= 3 ? m_statusText : std::string(); }
    std::string ResponseText() const { return m_readyState >= 4 ? m_body : std::string(); }
    std::string ResponseHeader(const std::string& name) const;
    const std::string& HeaderText() const { return m_headerText; }
    // The one receive area of the object (65,536 bytes), also for raw reads.
    char* Buffer() { return m_buffer.data(); }

    // The steps of reading the answer, also without a socket: bytes as
    // they arrive (the first ones move the ready state to 3), and the
    // peer's end of the connection.
    void Consume(const char* data, size_t n);
    void PeerClosed();

private:
    void ReadResponse(double wait);
    void TryParseStatus();
    void ParseHeaders();
    // The decoded length once the last chunk came, else 0.
    size_t DecodeChunks();
    size_t ContentLength(bool& present) const;

    SocketStream& m_socket;
    std::map<std::string, std::string> m_requestHeaders;
    std::string m_url, m_method = "GET", m_host = "255.255.255.255", m_path = "/";
    uint16_t m_port = 80;
    bool m_https = false;

    std::string m_headerText;
    std::map<std::string, std::string> m_responseHeaders;
    std::string m_body;
    std::string m_receive;
    size_t m_chunkPos = 0;
    size_t m_searchFrom = 0; // where the search for the head's end goes on
    bool m_chunksDone = false;
    bool m_statusParsed = false;
    int32_t m_readyState = 0;
    int32_t m_status = 0;
    std::string m_statusText;
    std::vector<char> m_buffer;
};

} // namespace QVB_PLUGIN

#endif // VARNEL_WEBLINK_SOCKET_HTTP_H
