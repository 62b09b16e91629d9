// Escaping of texts that go into GUI-description XML.
#include "foundation/gui_escape.h"

CNorqString EscapeMarkupForGuiXml(const CNorqString& text) {
    CNorqString out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&amp;quot;";
            break;
        case '<':
            out += "&amp;lt;";
            break;
        case '>':
            out += "&amp;gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

void EscapeJsString(CNorqString& text) {
    text.ReplaceAll("\"", "\\\"");
    text.ReplaceAll("\r\n", "\\\r\n");
    text.ReplaceAll("\n", "\\\n");
}

} // namespace

void EscapeGuiText(CNorqString& text, int mode) {
    if (mode == 1) {
        EscapeJsString(text);
        return;
    }
    // An existing "&amp;" is set aside so that it is not escaped twice.
    static const char kMarker[] = "\x01amp\x01";
    text.ReplaceAll("&amp;", kMarker);
    text.ReplaceAll("&", "&amp;");
    text.ReplaceAll(kMarker, "&amp;");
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
