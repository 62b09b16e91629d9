/*
 * Decodes entities in a single pass from left to right: the text between an "&" and a near ";" is
 * looked up, and a code point other than 0 is appended as UTF-8. Decoded characters are not
 * scanned again, so "&amp;lt;" becomes "&lt;" and not "<". Because 0 means "no entity" throughout,
 * "&#0;" stays as written.
 */
#include "foundation/html_entities.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The HTML 4 names of U+00A0 to U+00FF, in code order.
const char* const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedEntity {
    const char* name;
    uint32_t code;
};

const NamedEntity kOtherNames[] = {
    {"quot", 0x22},    {"amp", 0x26},     {"apos", 0x27},    {"lt", 0x3C},      {"gt", 0x3E},
    {"OElig", 0x152},  {"oelig", 0x153},  {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178},
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"bull", 0x2022},  {"hellip", 0x2026},
    {"euro", 0x20AC},  {"trade", 0x2122},
};

// The code point of an entity's name (what stands between "&" and ";"),
// or 0 when it names none.
uint32_t EntityCode(std::string_view name) {
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        std::string_view digits = name.substr(hex ? 2 : 1);
        // Eight digits fit uint32_t in either base (at most 0xFFFFFFFF), so the sum cannot wrap
        // round into the valid range before the check below.
        if (digits.empty() || digits.size() > 8)
            return 0;
        uint32_t code = 0;
        for (char c : digits) {
            // Stays -1 for a character that is no digit of the base: "#12a" is rejected, while
            // "#x12a" gives 0x12A.
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            if (v < 0)
                return 0;
            // "#228" runs through 2, 22, 228; "#xE4" through 14 and 14 * 16 + 4 = 228.
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        return surrogate || code > 0x10FFFF ? 0 : code;
    }
    // The index is the offset from U+00A0, so the table's order must not change: "Auml" at index
    // 36 gives 0xC4.
    for (size_t i = 0; i < 96; ++i)
        if (name == kLatin1Names[i])
            return static_cast<uint32_t>(0xA0 + i);
    for (const NamedEntity& e : kOtherNames)
        if (name == e.name)
            return e.code;
    return 0;
}

} // namespace

CNorqString DecodeHtmlEntities(const CNorqString& text) {
    CNorqString out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t amp; (amp = text.find('&', pos)) != std::string::npos;) {
        out.append(text, pos, amp - pos);
        // Entity names are short; a ";" further away ends no entity.
        const size_t semi = text.find(';', amp + 1);
        // The distance of 12 leaves room for names of up to 11 characters.
        const uint32_t code =
            semi != std::string::npos && semi - amp <= 12
                ? EntityCode(std::string_view(text).substr(amp + 1, semi - amp - 1))
                : 0;
        if (code == 0) {
            // Only the "&" is consumed, so an entity starting right behind it is still found:
            // "&&lt;" becomes "&<".
            out += '&';
            pos = amp + 1;
            continue;
        }
        AppendCodePointUtf8(out, code);
        pos = semi + 1;
    }
    out.append(text, pos, std::string::npos);
    return out;
}
