/*
 * Converts bytes to text and back, as base64 in two alphabets and as hexadecimal. The base64
 * encoder works out its output size first and then writes into the string in place. Both decoding
 * forms push characters one at a time through Base64Decoder, which carries an unfinished group
 * along, so block borders in a stream do not matter. They feed it until an error or Done(), and
 * call Finish once if there was no error. The forms that fill a buffer collect their bytes in a
 * std::string first and hand them over through AssignBuffer.
 */
#include "foundation/text_encodings.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace {

const char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps a character to its 6-bit value, or to -1 outside the chosen alphabet: 'a' gives 26 and '0'
// gives 52. The alphabets differ only in the characters for 62 and 63.
int Base64Value(unsigned char c, bool urlSafe) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == (urlSafe ? '-' : '+'))
        return 62;
    if (c == (urlSafe ? '_' : '/'))
        return 63;
    return -1;
}

// Decoding state shared by the text and the stream forms.
class Base64Decoder {
public:
    explicit Base64Decoder(bool urlSafe) : m_urlSafe(urlSafe) {}

    // False on a character outside the alphabet; Done() after the first "=".
    bool Feed(unsigned char c, std::string& out) {
        if (c == '=') {
            m_done = true;
            return true;
        }
        if (isspace(c))
            return true;
        int v = Base64Value(c, m_urlSafe);
        if (v < 0)
            return false;
        m_bits = (m_bits << 6) | uint32_t(v);
        // Four 6-bit values make 24 bits, which are three bytes: "TWFu" gives 19, 22, 5, 46 and so
        // "Man".
        if (++m_count == 4) {
            out.push_back(char(m_bits >> 16));
            out.push_back(char(m_bits >> 8));
            out.push_back(char(m_bits));
            m_bits = 0;
            m_count = 0;
        }
        return true;
    }
    bool Done() const { return m_done; }
    // Turns an unfinished group into its whole bytes and drops the filler bits. Two characters
    // hold 12 bits, so a shift by 4 leaves one byte; three hold 18, so shifts by 10 and 2 give
    // two.
    void Finish(std::string& out) {
        if (m_count == 2) {
            out.push_back(char(m_bits >> 4));
        } else if (m_count == 3) {
            out.push_back(char(m_bits >> 10));
            out.push_back(char(m_bits >> 2));
        }
        m_count = 0;
        m_bits = 0;
    }

private:
    bool m_urlSafe;
    bool m_done = false;
    int m_count = 0;
    uint32_t m_bits = 0;
};

} // namespace

void Base64Encode(const void* bytes, size_t n, CNorqString& result, int lineLength, bool urlSafe) {
    result.clear();
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (!p || n == 0)
        return;
    const char* alphabet = urlSafe ? UrlAlphabet : StandardAlphabet;
    const bool breakLines = !urlSafe && lineLength > 0;
    // A break follows at most every ceil(lineLength / 4) groups.
    const size_t groups = (n + 2) / 3;
    // Rounds up, since a break comes only after a whole group: a lineLength of 10 breaks after 3
    // groups, at 12 characters. The size computed next is an upper limit for the unchecked writes
    // through out; the last resize cuts it to what was written.
    const size_t groupsPerLine = breakLines ? (size_t(lineLength) + 3) / 4 : 0;
    result.resize(4 * groups + (breakLines ? groups / groupsPerLine : 0));
    char* out = result.data();
    size_t o = 0, lineStart = 0;
    auto endOfGroup = [&] {
        if (breakLines && o - lineStart >= size_t(lineLength)) {
            out[o++] = '\n';
            lineStart = o;
        }
    };
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out[o++] = alphabet[v >> 18];
        out[o++] = alphabet[(v >> 12) & 63];
        out[o++] = alphabet[(v >> 6) & 63];
        out[o++] = alphabet[v & 63];
        endOfGroup();
    }
    size_t rest = n - i;
    if (rest > 0) {
        // One left-over byte gives two characters and two give three, the missing low bits being
        // zero: 'M' becomes "TQ", then "==" in the standard alphabet.
        uint32_t v = uint32_t(p[i]) << 16;
        if (rest == 2)
            v |= uint32_t(p[i + 1]) << 8;
        out[o++] = alphabet[v >> 18];
        out[o++] = alphabet[(v >> 12) & 63];
        if (rest == 2)
            out[o++] = alphabet[(v >> 6) & 63];
        if (!urlSafe) {
            out[o++] = '=';
            if (rest == 1)
                out[o++] = '=';
        }
        endOfGroup();
    }
    result.resize(o);
}

void Base64Encode(const QVMemBuffer<char>& bytes, CNorqString& result, int lineLength,
                  bool urlSafe) {
    Base64Encode(bytes.Data(), bytes.GetLength(), result, lineLength, urlSafe);
}

// Callers empty out beforehand, so no bytes means nothing to do. The length is passed as 32 bits,
// hence the upper limit.
static bool AssignBuffer(QVMemBuffer<char>& out, const std::string& bytes) {
    if (bytes.empty())
        return true;
    if (bytes.size() > UINT32_MAX - 64)
        return false;
    out.Assign(bytes.data(), uint32_t(bytes.size()));
    return out.GetLength() == bytes.size();
}

bool Base64Decode(const CNorqString& text, QVMemBuffer<char>& out, bool urlSafe) {
    out.SetLength(0);
    Base64Decoder decoder(urlSafe);
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    for (unsigned char c : text) {
        if (!decoder.Feed(c, bytes)) {
            // The complete groups before the bad character stay decoded.
            AssignBuffer(out, bytes);
            return false;
        }
        if (decoder.Done())
            break;
    }
    decoder.Finish(bytes);
    return AssignBuffer(out, bytes);
}

bool Base64DecodeStream(std::istream& in, std::ostream& out, bool urlSafe) {
    Base64Decoder decoder(urlSafe);
    std::string bytes;
    char block[4096];
    bool ok = true;
    while (ok && !decoder.Done() && in) {
        in.read(block, sizeof block);
        std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        for (std::streamsize i = 0; i < got && !decoder.Done(); ++i) {
            if (!decoder.Feed(static_cast<unsigned char>(block[i]), bytes)) {
                ok = false;
                break;
            }
        }
        // Writing out whenever a block's worth has gathered keeps the memory use bounded for long
        // inputs.
        if (bytes.size() >= sizeof block) {
            out.write(bytes.data(), std::streamsize(bytes.size()));
            bytes.clear();
        }
    }
    // After a bad character the unfinished group is dropped, but the complete groups before it are
    // still written.
    if (ok)
        decoder.Finish(bytes);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return ok && bool(out);
}

// Appends without clearing result; a null pointer adds nothing. The high half of each byte comes
// first.
void BytesToHex(const void* bytes, size_t n, CNorqString& result) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (!p)
        return;
    result.reserve(result.size() + 2 * n);
    for (size_t i = 0; i < n; ++i) {
        result.push_back(digits[p[i] >> 4]);
        result.push_back(digits[p[i] & 15]);
    }
}

int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool HexToBytes(const CNorqString& text, QVMemBuffer<char>& out) {
    out.SetLength(0);
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i + 2 <= text.size(); i += 2) {
        int hi = HexDigitValue(static_cast<unsigned char>(text[i]));
        int lo = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
        // Nothing has been assigned to out yet, so a bad pair leaves it empty.
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(char(hi << 4 | lo));
    }
    if (!AssignBuffer(out, bytes)) {
        out.SetLength(0);
        return false;
    }
    return true;
}
