// Escaping of texts that go into GUI-description XML.
//
// Every step replaces all occurrences of one text, left to right, without
// rescanning what it inserted; the order of the steps matters (the
// ampersand first, so that the later entities are not escaped again).
#include "foundation/gui_escape.h"

#include <utility>

namespace {

void EscapeJsString(CNorqString& text) {
    text.ReplaceAll("\"", "\\\"");
    text.ReplaceAll("\r\n", "\\\r\n");
    // Also the line feed of the step before: CR LF ends as "\", CR, "\", LF.
    text.ReplaceAll("\n", "\\\n");
}

// The escape after the ampersand step: the special characters, then the
// allowed tags back as single-escaped markup.
void EscapeSpecialsKeepTags(CNorqString& text) {
    text.ReplaceAll("\"", "&amp;quot;");
    text.ReplaceAll("<", "&amp;lt;");
    text.ReplaceAll(">", "&amp;gt;");
    text.ReplaceAll("$", "&amp;#x24;");
    text.ReplaceAll("~", "&amp;#x7e;");
    const auto restoreTag = [&text](const char* tag) {
        for (const char* slash : {"", "/"}) {
            const CNorqString escaped = CNorqString("&amp;lt;") + slash + tag + "&amp;gt;";
            const CNorqString markup = CNorqString("&lt;") + slash + tag + "&gt;";
            text.ReplaceAll(escaped.c_str(), markup.c_str());
        }
    };
    for (const char* tag : {"br", "sub", "sup", "b"})
        restoreTag(tag);
    text.ReplaceAll("&amp;lt;!--", "<!--");
    text.ReplaceAll("--&amp;gt;", "-->");
    for (const char* tag : {"h1", "h2", "h3", "h4", "h5", "h6", "i", "ul", "ol", "li"})
        restoreTag(tag);
}

} // namespace

void EscapeGuiText(CNorqString& text, int mode) {
    if (mode == 1) {
        EscapeJsString(text);
        return;
    }
    // Every ampersand becomes "&amp;" except one that already starts "&amp;",
    // which is not escaped twice (one pass, so no marker text can collide).
    CNorqString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '&' && text.compare(i, 5, "&amp;") != 0)
            out += "amp;";
    }
    text = std::move(out);
    EscapeSpecialsKeepTags(text);
}

void EscapeMarkupForGuiXml(CNorqString& text) {
    text.ReplaceAll("&", "&amp;");
    EscapeSpecialsKeepTags(text);
}

void EscapeEquals(CNorqString& text) {
    text.ReplaceAll("=", "&amp;equal;");
}
