// Socket mode's HTTP/1.1 client.
#include "socket_http.h"

#include "gzip_stream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace QVB_PLUGIN {

namespace {

// Speaks plain HTTP/1.1 over one socket: Open fixes method and target, Send writes the request and
// reads until the answer is complete, the peer closes or the wait runs out. Received bytes gather
// in m_receive, and Consume takes them through status line, header block and body, however the
// reads cut them. m_readyState carries the progress: 1 opened, 2 sent, 3 first bytes in, 4
// complete. Clear puts it back to 0 and has to come before a client is used for another exchange,
// since Open leaves the parse state of the previous answer in place.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && IsSpace(text[from]))
        ++from;
    while (to > from && IsSpace(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Cuts the text from left to right: scheme, host, optional port, and the rest as path. With
// h:8080/a b after the scheme, the host is h, the port 8080 and the path /a%20b. Without a port,
// or with port 0, the caller's value stays.
void SplitUrl(const std::string& url, std::string& host, uint16_t& port, std::string& path) {
    size_t at = 0;
    if (StartsWith(url, "http://"))
        at = 7;
    else if (StartsWith(url, "https://"))
        at = 8;
    const size_t hostStart = at;
    while (at < url.size() && (std::isalnum(static_cast<unsigned char>(url[at])) ||
                               url[at] == '.' || url[at] == '-'))
        ++at;
    host = url.substr(hostStart, at - hostStart);
    if (at + 1 < url.size() && url[at] == ':' &&
        std::isdigit(static_cast<unsigned char>(url[at + 1]))) {
        ++at;
        unsigned long value = 0;
        while (at < url.size() && std::isdigit(static_cast<unsigned char>(url[at]))) {
            // Beyond this bound further digits are skipped but still consumed, so the value cannot
            // overflow and no digit slips into the path.
            if (value <= 0xFFFFFFul)
                value = value * 10 + static_cast<unsigned long>(url[at] - '0');
            ++at;
        }
        const uint16_t given = static_cast<uint16_t>(value);
        if (given > 0)
            port = given;
    }
    static const char kPlain[] = "!#$&'()*+,-./:;=?@_~";
    path.clear();
    for (; at < url.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(url[at]);
        // strchr also finds the terminating zero of kPlain, so a zero byte has to be ruled out
        // first or it would pass unescaped.
        if (std::isalnum(c) || (c != 0 && std::strchr(kPlain, c))) {
            path += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            path += escaped;
        }
    }
    if (path.empty())
        path = "/";
}

bool IsHttpToken(const std::string& text) {
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && !std::strchr("!#$%&'*+-.^_`|~", c))
            return false;
    return true;
}

void SocketHttpClient::Clear() {
    m_requestHeaders.clear();
    m_url.clear();
    m_method = "GET";
    m_host = "255.255.255.255";
    m_path = "/";
    m_port = 80;
    m_https = false;
    m_headerText.clear();
    m_responseHeaders.clear();
    m_body.clear();
    m_receive.clear();
    m_chunkPos = 0;
    m_searchFrom = 0;
    m_chunksDone = false;
    m_statusParsed = false;
    m_readyState = 0;
    m_status = 0;
    m_statusText.clear();
}

bool SocketHttpClient::Open(const std::string& method, const std::string& url) {
    std::string upper = method;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // A method that is not a token could rewrite the request line.
    if (!IsHttpToken(upper))
        return false;
    // Nothing is stored before the method has passed, so a refused call leaves the earlier request
    // as it was.
    m_method = upper;
    m_url = url;
    m_https = StartsWith(url, "https://");
    SplitUrl(url, m_host, m_port, m_path);
    // These four are written on each Open and replace values set earlier under the same names; a
    // caller's own values must be set after Open.
    m_requestHeaders["Accept"] = "text/html,application/xhtml+xml,application/xml";
    m_requestHeaders["Connection"] = "Keep-Alive";
    m_requestHeaders["User-Agent"] = "Corvel - weblink_plugin/1.0";
    m_requestHeaders["Host"] = m_host;
    m_readyState = 1;
    return true;
}

void SocketHttpClient::SetRequestHeader(std::string name, std::string value) {
    auto clean = [](std::string& text) {
        text = Trim(text);
        std::string kept;
        // A line break inside a name or value would begin a new header line in the request, so
        // those characters are dropped after the ends are trimmed.
        for (char c : text)
            if (c != '\r' && c != '\n')
                kept += c;
        text.swap(kept);
    };
    clean(name);
    clean(value);
    m_requestHeaders[name] = value;
}

// True means that the connection was made and reading was tried, not that a whole answer came;
// only m_readyState 4 tells that.
bool SocketHttpClient::Send(const std::string& body, double wait) {
    // No open request (a refused method): nothing goes out.
    if (m_readyState < 1) {
        m_socket.SetLastError(10022);
        return false;
    }
    // TLS is not spoken here: an https URL is refused rather than sent in
    // the clear.
    if (m_https) {
        m_socket.SetLastError(kWsaProtoNoSupport);
        return false;
    }
    sockaddr_in address;
    if (int32_t error = ResolveIPv4(m_host, m_port, address)) {
        m_socket.SetLastError(error);
        return false;
    }
    // Connecting and sending get a wait of at least 0, while ReadResponse receives the caller's
    // value unchanged.
    const double limit = wait > 0 ? wait : 0;
    if (!m_socket.Connect(address, limit))
        return false;

    std::string request;
    request.reserve(body.size() + 8192);
    request += m_method + " " + m_path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : m_requestHeaders)
        request += name + ": " + value + "\r\n";
    if (!body.empty()) {
        char length[48];
        std::snprintf(length, sizeof length, "Content-Length: %zu\r\n", body.size());
        request += length;
    }
    request += "\r\n";
    request += body;
    m_socket.Send(request.data(), request.size(), limit);
    if (m_readyState < 2)
        m_readyState = 2;
    ReadResponse(wait);
    return true;
}

void SocketHttpClient::ReadResponse(double wait) {
    // Leaving the loop early keeps m_readyState at 2 or 3 and whatever has been parsed so far.
    while (m_readyState < 4) {
        if (!m_socket.WaitReadable(wait))
            break;
        bool closed = false;
        const size_t got = m_socket.ReadAvailable(m_buffer.data(), 65535, closed);
        if (got == 0) {
            if (closed)
                PeerClosed();
            break;
        }
        // This must come before Consume, which raises the state to 3, so the cut happens once: a
        // wait of 5 becomes 0.5 for the later reads.
        if (m_readyState < 3)
            wait /= 10; // after the first bytes, a tenth of the wait
        Consume(m_buffer.data(), got);
    }
}

void SocketHttpClient::PeerClosed() {
    // A body without any length ends where the peer closes.
    if (m_readyState == 3 && !m_headerText.empty() &&
        m_responseHeaders.count("Content-Length") == 0 &&
        ResponseHeader("Transfer-Encoding") != "chunked") {
        m_body.swap(m_receive);
        m_receive.clear();
        m_readyState = 4;
    }
}

void SocketHttpClient::Consume(const char* data, size_t n) {
    if (m_readyState >= 4 || n == 0)
        return;
    ReserveBytes(m_receive, m_receive.size() + n);
    m_receive.append(data, n);
    if (m_readyState < 3) {
        m_readyState = 3;
        // Whitespace ahead of the status line is dropped in the first block only; later blocks may
        // begin with spaces that belong to the body.
        size_t lead = 0;
        while (lead < m_receive.size() && IsSpace(m_receive[lead]))
            ++lead;
        m_receive.erase(0, lead);
    }
    // The status has to be read before the header block is cut out of m_receive below. By the time
    // the blank line is found, the first line is whole, so it has been tried.
    if (!m_statusParsed)
        TryParseStatus();
    if (m_headerText.empty()) {
        const size_t d = m_receive.find("\r\n\r\n", m_searchFrom);
        if (d == std::string::npos) {
            // The separator may be split between two reads, so the last three bytes are searched
            // again: after 100 bytes without a match the next search starts at 97.
            m_searchFrom = m_receive.size() > 3 ? m_receive.size() - 3 : 0;
            return;
        }
        // Keeping the last header's line break makes every line end alike and leaves m_headerText
        // non-empty, which marks the headers as done on later calls.
        m_headerText = m_receive.substr(0, d + 2);
        m_receive.erase(0, d + 4);
        ParseHeaders();
        // Room for the whole body at once: no copying while it grows.
        bool present = false;
        if (const size_t length = ContentLength(present); length > m_receive.size())
            ReserveBytes(m_receive, std::min(length, kMaxAnnouncedReserve));
    }
    size_t expected;
    // Chunked coding is looked at first and overrides a Content-Length sent along with it.
    auto te = m_responseHeaders.find("Transfer-Encoding");
    if (te != m_responseHeaders.end() && te->second == "chunked") {
        expected = DecodeChunks();
    } else {
        bool present = false;
        expected = ContentLength(present);
        // The body is moved only when all of it is there: with a length of 10 and 7 bytes
        // received, m_body stays empty and the state 3. Bytes beyond the length remain in
        // m_receive.
        if (expected > 0 && m_body.empty() && m_receive.size() >= expected) {
            if (m_receive.size() == expected) {
                m_body.swap(m_receive);
                m_receive.clear();
            } else {
                m_body = m_receive.substr(0, expected);
                m_receive.erase(0, expected);
            }
        }
    }
    // An expected size of 0 stands for a length that is unknown or not reached yet, so it does not
    // complete the answer here.
    if (expected > 0 && expected == m_body.size())
        m_readyState = 4;
}

// The status line is read once it is whole, also when it came in pieces.
void SocketHttpClient::TryParseStatus() {
    const size_t end = m_receive.find("\r\n");
    if (m_receive.size() < 5 && end == std::string::npos)
        return;
    if (end == std::string::npos && m_receive.size() < 256)
        return; // wait for the rest of the line
    // Set before the checks, so a malformed line is not tried again with each block; m_status then
    // stays 0.
    m_statusParsed = true;
    if (strncasecmp(m_receive.c_str(), "HTTP/", 5) != 0 || end == std::string::npos)
        return;
    size_t at = 5;
    while (at < end && !IsSpace(m_receive[at]))
        ++at;
    if (end - at > 63)
        return;
    const std::string rest = m_receive.substr(at, end - at);
    int code = 0;
    int used = 0;
    // For "HTTP/1.1 200 OK" the rest is " 200 OK": %d skips the blank and reads 200, %n gives 4,
    // and the text starts one further, at "OK". %n does not count in the result of sscanf.
    if (std::sscanf(rest.c_str(), "%d%n", &code, &used) != 1)
        return;
    m_status = code;
    const size_t textAt = static_cast<size_t>(used) + 1;
    m_statusText = textAt < rest.size() ? rest.substr(textAt) : std::string();
}

void SocketHttpClient::ParseHeaders() {
    m_responseHeaders.clear();
    size_t start = 0;
    while (start < m_headerText.size()) {
        size_t end = m_headerText.find("\r\n", start);
        if (end == std::string::npos)
            end = m_headerText.size();
        const size_t colon = m_headerText.find(':', start);
        // The search for a colon may run into a later line, hence the comparison with end. A
        // status line without a colon is passed over in the same way.
        if (colon != std::string::npos && colon < end) {
            const std::string name = Trim(m_headerText.substr(start, colon - start));
            const std::string value = Trim(m_headerText.substr(colon + 1, end - colon - 1));
            m_responseHeaders.emplace(name, value); // the first value stays
        }
        start = end + 2;
    }
}

size_t SocketHttpClient::ContentLength(bool& present) const {
    auto found = m_responseHeaders.find("Content-Length");
    present = found != m_responseHeaders.end();
    if (!present)
        return 0;
    unsigned long long value = 0;
    for (char c : found->second) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the multiplication cannot overflow however long the number
        // is.
        if (value > (1ull << 40))
            return 0; // no body of that size is awaited
    }
    return static_cast<size_t>(value);
}

// Moves whole chunks from m_receive to m_body and answers the body's size once the closing zero
// chunk is seen, 0 before that. m_chunkPos moves only past a complete chunk, so a partial one is
// parsed again from its size line when more bytes have come. With "4", a line break, "Wiki" and a
// line break, the data starts at 3 and ends at 7, and the next chunk at 9.
size_t SocketHttpClient::DecodeChunks() {
    while (!m_chunksDone && m_chunkPos < m_receive.size()) {
        const char* p = m_receive.data() + m_chunkPos;
        const size_t left = m_receive.size() - m_chunkPos;
        size_t i = 0;
        // Swallows the line break after the previous chunk's data when it had not arrived yet as
        // that chunk was taken.
        while (i < left && IsSpace(p[i]))
            ++i;
        unsigned long long size = 0;
        size_t digits = 0;
        for (; i < left && HexDigit(p[i]) >= 0; ++i, ++digits) {
            size = size * 16 + static_cast<unsigned>(HexDigit(p[i]));
            if (size > (1ull << 40))
                return 0; // a size no answer can have: never complete
        }
        // No size yet, or its digits may go on in the next read.
        if (digits == 0 || i == left)
            break;
        if (size == 0) {
            m_chunksDone = true;
            break;
        }
        // Searching for the line end rather than expecting it here skips chunk extensions after
        // the size.
        const size_t lineEnd = m_receive.find("\r\n", m_chunkPos + i);
        if (lineEnd == std::string::npos)
            break;
        const size_t dataAt = lineEnd + 2;
        if (m_receive.size() - dataAt < size)
            break;
        ReserveBytes(m_body, m_body.size() + static_cast<size_t>(size));
        m_body.append(m_receive, dataAt, static_cast<size_t>(size));
        const size_t after = dataAt + static_cast<size_t>(size);
        const size_t next = m_receive.find("\r\n", after);
        m_chunkPos = next == std::string::npos ? after : next + 2;
        // Drop what was decoded once it is most of the buffer.
        if (m_chunkPos > (1u << 20) && m_chunkPos * 2 > m_receive.size()) {
            m_receive.erase(0, m_chunkPos);
            m_chunkPos = 0;
        }
    }
    return m_chunksDone ? m_body.size() : 0;
}

// A missing header and one with an empty value both give an empty string.
std::string SocketHttpClient::ResponseHeader(const std::string& name) const {
    auto found = m_responseHeaders.find(name);
    return found == m_responseHeaders.end() ? std::string() : found->second;
}

} // namespace QVB_PLUGIN
