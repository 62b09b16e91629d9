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
