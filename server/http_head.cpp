// Request-head parsing. Everything here reads only the bytes it is given
// and never more than kMaxHeadBytes of them while looking for the head end.
#include "server/http_head.h"

#include "foundation/text_encodings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Turns received bytes into a parsed request head without touching a socket. ParseHttpRequestHead
// finds the blank line, copies the head, lets ParseHeaderLines fill the header map, then cuts up
// the request line and derives the length and the flags from those results. The map is ordered by
// HeaderNameLess, so a lookup finds a header in whatever case it was sent. The text helpers are
// shared with the code that classifies requests and builds replies.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Header names are ASCII tokens: no locale is asked (this runs for every
// comparison in every header map).
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool HeaderNameLess::operator()(const CNorqString& a, const CNorqString& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && EqualsNoCase(text.substr(0, head.size()), head);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.empty())
        return true;
    // Adding on the left keeps the unsigned sizes from wrapping when part is longer than text; the
    // loop then does not run.
    for (size_t i = 0; i + part.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, part.size()), part))
            return true;
    return false;
}

CNorqString UrlDecode(std::string_view text, bool plusIsBlank) {
    CNorqString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape needs two hex digits after the '%', otherwise it is copied as it stands: "%41"
        // gives "A", while "%4" and "%zz" stay. Decoded bytes are not looked at again, so "%2541"
        // gives "%41".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
            const int lo = HexDigitValue(static_cast<unsigned char>(text[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsBlank && c == '+') ? ' ' : c;
    }
    return out;
}

void ParseHeaderLines(std::string_view text, HttpHeaderMap& map, bool clearFirst) {
    if (clearFirst)
        map.clear();
    CNorqString cookies;
    bool haveCookie = false;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos)
            break;
        const std::string_view line = text.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        // This lets a whole head be passed in: a request line without a colon is skipped here.
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = Trimmed(line.substr(0, colon));
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (name.empty())
            continue;
        if (EqualsNoCase(name, "Set-Cookie")) {
            if (haveCookie)
                cookies += "\r\nSet-Cookie: ";
            cookies.append(value);
            haveCookie = true;
            continue;
        }
        map[CNorqString(std::string(name))] = CNorqString(std::string(value));
    }
    if (haveCookie && !map.count("Set-Cookie"))
        map["Set-Cookie"] = cookies;
}

HeadScan ParseHttpRequestHead(const char* data, size_t size, HttpRequestHead& out) {
    out = HttpRequestHead();
    size_t skip = 0;
    while (skip < size && IsBlank(data[skip]))
        ++skip;
    const std::string_view bytes(data + skip, size - skip);
    const std::string_view window = bytes.substr(0, std::min(bytes.size(), kMaxHeadBytes));
    const size_t end = window.find("\r\n\r\n");
    // The end must lie wholly within the window. Leading blanks do not count towards the size, so
    // 16384 bytes after them without an end are too large, and fewer ask for more.
    if (end == std::string_view::npos)
        return bytes.size() >= kMaxHeadBytes ? HeadScan::kTooLarge : HeadScan::kNeedMore;
    out.skipped = skip;
    // The first two bytes of the match end the last header line. Without them ParseHeaderLines
    // would ignore that line.
    out.head.assign(bytes.substr(0, end + 2));
    // Counted from data, not from the first non-blank byte: 2 skipped bytes and an end at 40 put
    // the body at 46.
    out.bodyOffset = skip + end + 4;
    ParseHeaderLines(out.head, out.headers, true);

    const size_t lineEnd = out.head.find("\r\n");
    out.requestLine = out.head.substr(0, lineEnd);
    const std::string_view line = out.requestLine;
    // "GET /a b HTTP/1.1" has its first blank at 3 and its last at 8, giving the target "/a b" and
    // the protocol " HTTP/1.1". With a single blank both positions coincide and the target stays
    // empty.
    size_t first = 0;
    while (first < line.size() && !IsBlank(line[first]))
        ++first;
    size_t last = line.size();
    while (last > 0 && !IsBlank(line[last - 1]))
        --last;
    if (first < line.size() && last > 0) {
        --last; // the last white-space character itself
        if (last > first)
            out.target.assign(Trimmed(line.substr(first, last - first)));
        out.protocol.assign(line.substr(last));
    }

    auto it = out.headers.find("Content-Length");
    if (it != out.headers.end()) {
        uint64_t n = 0;
        for (char c : it->second) {
            if (c < '0' || c > '9')
                break;
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            // The test comes before the multiplication, so the number cannot wrap to a small one.
            // Once at UINT64_MAX it stays there, whatever digits follow.
            n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
        }
        out.contentLength = n;
    }
    out.hasTransferEncoding = out.headers.count("Transfer-Encoding") != 0;
    const std::string_view text = out.head;
    for (size_t i = 0; i < text.size() && !out.bareLineBreak; ++i) {
        if (text[i] == '\r')
            out.bareLineBreak = i + 1 >= text.size() || text[i + 1] != '\n';
        else if (text[i] == '\n')
            out.bareLineBreak = i == 0 || text[i - 1] != '\r';
    }
    return HeadScan::kComplete;
}

CNorqString HostOfAddress(const CNorqString& address) {
    const size_t close = address.find(']');
    if (close != std::string::npos) {
        const size_t open = address.find('[');
        const size_t from = open == std::string::npos || open > close ? 0 : open + 1;
        return address.substr(from, close - from);
    }
    const size_t colon = address.find(':');
    if (colon != std::string::npos && address.find(':', colon + 1) == std::string::npos)
        return address.substr(0, colon);
    return address;
}
