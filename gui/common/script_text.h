// Values inside script elements. A dialog variable in a mask's script
// element stands for script text, not for markup: its value gets none of
// the GUI escapes, only what keeps it from ending the element, and, where
// the page text is read once more as XML before it becomes HTML, the form
// that this read turns back into the value.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <vector>

namespace QVGui {

// Where a byte of a page text lies.
enum class ScriptContext {
    None,    // outside every script element
    Page,    // script text that reaches the page as it stands (HTML masks)
    CData,   // a CDATA section inside a script element of GUI-description XML
    XmlText, // script element text of GUI-description XML, outside CDATA
};

// The script elements of one text, found once: element names compared
// without regard to case, comments and CDATA sections outside script
// elements skipped, quoted attribute values inside tags passed over. In
// GUI-description XML (xml set) a script element ends at the first
// "</script" outside its CDATA sections and an empty "<script/>" has no
// text; in HTML its text runs to the first "</script", as browsers read it.
class CScriptSpans {
public:
    CScriptSpans(const CNorqString& text, bool xml);
    ScriptContext At(size_t offset) const;
    bool Empty() const { return m_spans.empty(); }

private:
    struct Span {
        size_t begin, end;
        ScriptContext context;
    };
    void Add(size_t begin, size_t end, ScriptContext context);
    std::vector<Span> m_spans;
};

// The value as the script receives it: every "</" becomes "<\/" and every
// "<!--" "<\!--" (a browser would take either for the element's end or
// keep the element open past its end tag; in script strings and JSON
// strings both read as the original text). Then, for the XML read: in a
// CDATA section every "]]>" is split into "]]]]><![CDATA[>" (two adjacent
// sections, which the transform writes as one text), and element text gets
// "&", "<" and ">" as entities. No change for ScriptContext::None.
void EscapeScriptValue(CNorqString& value, ScriptContext context);

} // namespace QVGui
