// The escapes of catalogue texts for HTML, URLs and identifiers.
#include "gui/common/text_escapes.h"

#include <cstdio>

namespace {

// The UTF-8 form of a Latin-1 letter (0xA0..0xFF).
CNorqString Utf8Of(unsigned char latin1) {
    CNorqString out;
    out += static_cast<char>(0xC0 | (latin1 >> 6));
    out += static_cast<char>(0x80 | (latin1 & 0x3F));
    return out;
}

// Replaces the letter in both forms. The UTF-8 form goes first: its bytes
// are no Latin-1 letters of the lists, so the two steps never meet.
void ReplaceLetter(CNorqString& text, unsigned char latin1, const char* replacement) {
    text.ReplaceAll(Utf8Of(latin1).c_str(), replacement);
    const char single[2] = {static_cast<char>(latin1), 0};
    text.ReplaceAll(single, replacement);
}

} // namespace

void EscapeHtmlText(CNorqString& text) {
    RepairUtf8(text);
    static const char kMarker[] = "\x01amp\x01";
    text.ReplaceAll("&amp;", kMarker);
    text.ReplaceAll("&", "&amp;");
    text.ReplaceAll(kMarker, "&amp;");
    text.ReplaceAll("\"", "&quot;");
    text.ReplaceAll("<", "&lt;");
    text.ReplaceAll(">", "&gt;");
    text.ReplaceAll("$", "&#x24;");
    text.ReplaceAll("~", "&#x7e;");
    text.ReplaceAll("&lt;br&gt;", "<br>");
}

void UnescapeDollarTilde(CNorqString& text) {
    text.ReplaceAll("&amp;#x24;", "$");
    text.ReplaceAll("&amp;#x7e;", "~");
}

void UrlEscape(CNorqString& text) {
    text.ReplaceAll(" ", "%20");
    for (unsigned char c : {0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF, 0xE0, 0xE1, 0xE2, 0xE8,
                            0xE9, 0xE7}) {
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", c);
        ReplaceLetter(text, c, code);
    }
}

void MakeIdentifier(CNorqString& text) {
    text.ReplaceAll("\\", "_");
    text.ReplaceAll("/", "_");
    text.ReplaceAll(":", "_");
    text.ReplaceAll(" ", "");
    text.ReplaceAll(".", "");
    static const struct {
        unsigned char letter;
        const char* replacement;
    } kLetters[] = {{0xE4, "ae"}, {0xC4, "AE"}, {0xF6, "oe"},     {0xD6, "OE"},   {0xFC, "ue"},
                    {0xDC, "UE"}, {0xE8, "egrave"}, {0xE9, "eegue"}, {0xE7, "ccedil"}};
    for (const auto& l : kLetters)
        ReplaceLetter(text, l.letter, l.replacement);
}
