// Values inside script elements.
#include "gui/common/script_text.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace QVGui {

namespace {

// A prefix that would run past the end of the text compares unequal, so callers need no length
// check of their own.
bool StartsAt(const CNorqString& text, size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// "<script" followed by a blank, ">" or "/" (either case).
bool IsScriptStart(const CNorqString& text, size_t at) {
    // The length check keeps the comparison inside the text. The character after the seven of
    // "<script" decides: "<script>" and "<script src" match, "<scripts>" does not.
    if (at + 7 > text.size() || strncasecmp(text.c_str() + at, "<script", 7) != 0)
        return false;
    if (at + 7 == text.size())
        return false;
    const unsigned char next = static_cast<unsigned char>(text[at + 7]);
    return std::isspace(next) || next == '>' || next == '/';
}

// Jumps from one "<" to the next and compares only there, so the searched text must itself begin
// with "<".
size_t FindNoCase(const CNorqString& text, const char* what, size_t from) {
    const size_t n = std::char_traits<char>::length(what);
    for (size_t at = text.find('<', from); at != CNorqString::npos; at = text.find('<', at + 1))
        if (at + n <= text.size() && strncasecmp(text.c_str() + at, what, n) == 0)
            return at;
    return CNorqString::npos;
}

// The ">" that ends the tag opened at `at`, quoted values passed over.
size_t TagEnd(const CNorqString& text, size_t at) {
    // Holds the quote character that is open, or 0. Only the same character closes it, so in
    // title="it's > that" neither the apostrophe nor the ">" ends anything.
    char quote = 0;
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return CNorqString::npos;
}

// The end of a section that runs to `close`, past its closing text.
size_t SectionEnd(const CNorqString& text, size_t from, const char* close) {
    // A section that is never closed takes the rest of the text.
    const size_t at = text.find(close, from);
    return at == CNorqString::npos ? text.size() : at + std::char_traits<char>::length(close);
}

} // namespace

// Walks the text once from left to right. pos only moves forward, so the spans are stored in
// ascending order and do not overlap, which the binary search in At needs.
CScriptSpans::CScriptSpans(const CNorqString& text, bool xml) {
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        const size_t lt = text.find('<', pos);
        if (lt == CNorqString::npos)
            break;
        // Comments and CDATA sections must be tested before tags: "<!" also passes the tag test
        // below, and TagEnd would then stop at the first ">" inside the section.
        if (StartsAt(text, lt, "<!--")) {
            pos = SectionEnd(text, lt + 4, "-->");
            continue;
        }
        if (StartsAt(text, lt, "<![CDATA[")) {
            pos = SectionEnd(text, lt + 9, "]]>");
            continue;
        }
        const unsigned char next = lt + 1 < n ? static_cast<unsigned char>(text[lt + 1]) : 0;
        if (!std::isalpha(next) && next != '/' && next != '!' && next != '?') {
            pos = lt + 1; // a "<" that opens no tag
            continue;
        }
        const size_t end = TagEnd(text, lt);
        if (end == CNorqString::npos)
            break;
        pos = end + 1;
        // An end tag "</script>" is no start here, as "/" follows its "<". In XML a "/" right
        // before the ">" means an element without text.
        if (!IsScriptStart(text, lt) || (xml && text[end - 1] == '/'))
            continue;
        if (!xml) {
            const size_t close = FindNoCase(text, "</script", pos);
            const size_t bodyEnd = close == CNorqString::npos ? n : close;
            Add(pos, bodyEnd, ScriptContext::Page);
            // Stays on the "</script" itself, which the next round passes over as an ordinary tag.
            pos = bodyEnd;
            continue;
        }
        // GUI-description XML: element text and CDATA sections up to the
        // end tag outside them.
        size_t at = pos;
        // Example: in "<script>a<![CDATA[b]]>c</script>" the body starts at 8; the loop stores 8-9
        // as XmlText, 18-19 as CData and 22-23 as XmlText.
        for (;;) {
            const size_t lessThan = text.find('<', at);
            if (lessThan == CNorqString::npos) {
                Add(at, n, ScriptContext::XmlText);
                pos = n;
                break;
            }
            if (StartsAt(text, lessThan, "<![CDATA[")) {
                Add(at, lessThan, ScriptContext::XmlText);
                const size_t close = text.find("]]>", lessThan + 9);
                const size_t cdataEnd = close == CNorqString::npos ? n : close;
                Add(lessThan + 9, cdataEnd, ScriptContext::CData);
                at = close == CNorqString::npos ? n : close + 3;
                continue;
            }
            if (lessThan + 8 <= n && strncasecmp(text.c_str() + lessThan, "</script", 8) == 0) {
                Add(at, lessThan, ScriptContext::XmlText);
                pos = lessThan;
                break;
            }
            at = lessThan + 1;
        }
    }
}

void CScriptSpans::Add(size_t begin, size_t end, ScriptContext context) {
    // Empty ranges are dropped, so "<script></script>" alone leaves Empty() true.
    if (begin < end)
        m_spans.push_back({begin, end, context});
}

ScriptContext CScriptSpans::At(size_t offset) const {
    // Finds the first span that begins after the offset and steps back one. With spans 8-9 and
    // 18-19, offset 12 steps back to 8-9 and, lying past its end, gives None.
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), offset,
                               [](size_t value, const Span& span) { return value < span.begin; });
    if (it == m_spans.begin())
        return ScriptContext::None;
    --it;
    return offset < it->end ? it->context : ScriptContext::None;
}

void EscapeScriptValue(CNorqString& value, ScriptContext context) {
    if (context == ScriptContext::None)
        return;
    // These two steps look for a literal "<" and so must run before the entity step, which leaves
    // none.
    value.ReplaceAll("</", "<\\/");
    value.ReplaceAll("<!--", "<\\!--");
    if (context == ScriptContext::CData) {
        // "a]]>b" becomes "a]]]]><![CDATA[>b", which an XML read joins again from "a]]" and ">b".
        value.ReplaceAll("]]>", "]]]]><![CDATA[>");
    } else if (context == ScriptContext::XmlText) {
        // "&" goes first, or the "&" of the new "&lt;" would be escaped again. "</b>" ends up as
        // "&lt;\/b&gt;".
        value.ReplaceAll("&", "&amp;");
        value.ReplaceAll("<", "&lt;");
        value.ReplaceAll(">", "&gt;");
    }
}

} // namespace QVGui
