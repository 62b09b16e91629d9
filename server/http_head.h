// The request head of HTTP/1.x: finding its end in the received bytes,
// the request line and the header lines. Pure functions over byte buffers,
// so they can be tested and fuzzed without sockets.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

// Header names compare without regard to ASCII case.
struct HeaderNameLess {
    bool operator()(const CNorqString& a, const CNorqString& b) const;
};
using HttpHeaderMap = std::map<CNorqString, CNorqString, HeaderNameLess>;

// Fills the map from "Name: value\r\n" lines (a last line without its line
// end is ignored). Names and values are trimmed; a later header replaces an
// earlier one of the same name, except "Set-Cookie", whose values are
// gathered into one entry that writes out as one line per cookie.
void ParseHeaderLines(std::string_view text, HttpHeaderMap& map, bool clearFirst);

// The largest request head the server reads: a head whose end has not come
// within this many bytes closes the connection.
constexpr size_t kMaxHeadBytes = 16384;

enum class HeadScan {
    kNeedMore, // no "\r\n\r\n" yet
    kComplete, // head found and parsed
    kTooLarge, // no head end within kMaxHeadBytes
};

struct HttpRequestHead {
    // Leading white space before the head (dropped).
    size_t skipped = 0;
    // The head: the request line and header lines, each with its "\r\n"
    // (the blank line that ends the head is not part of it).
    CNorqString head;
    // skipped + head + the final "\r\n": where the body begins.
    size_t bodyOffset = 0;
    CNorqString requestLine;
    // Between the first and the last white space of the request line,
    // trimmed; empty when the line has fewer than two blanks.
    CNorqString target;
    // The request line from its last white space on (" HTTP/1.1").
    CNorqString protocol;
    HttpHeaderMap headers;
    // Content-Length as a decimal number (0 when absent or not a number;
    // saturates at UINT64_MAX).
    uint64_t contentLength = 0;
    bool hasTransferEncoding = false;
    // A CR not followed by LF, or an LF without its CR, somewhere in the head:
    // such a request is refused, since a bare line end would make one line
    // of the request two lines of a log.
    bool bareLineBreak = false;
};

// Looks for a complete head at the start of the bytes and parses it.
HeadScan ParseHttpRequestHead(const char* data, size_t size, HttpRequestHead& out);

// The host of an address text: inside "[...]" when there is one, the part
// before a single ":", else the whole text.
CNorqString HostOfAddress(const CNorqString& address);

// Case-insensitive text helpers of the HTTP code.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view head);
bool ContainsNoCase(std::string_view text, std::string_view part);
// Decodes %XX escapes; with plusIsBlank also '+' as a blank.
CNorqString UrlDecode(std::string_view text, bool plusIsBlank);
