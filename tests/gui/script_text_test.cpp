// Where a page text's script elements lie, and what a value placed there
// becomes: the page scans each text it expands with these.
#include "gui/common/script_text.h"

#include <gtest/gtest.h>

namespace {

using QVGui::CScriptSpans;
using QVGui::ScriptContext;

// The context at the "@" of each text (the "@" stands where a placeholder
// would open).
struct SpanCase {
    const char* text;
    bool xml;
    ScriptContext expected;
};

TEST(ScriptText, PlacesInsideAndOutsideScriptElements) {
    const SpanCase cases[] = {
        {"<dialog><script ><![CDATA[var a = @;]]></script></dialog>", true, ScriptContext::CData},
        {"<script >var a = @;</script>", true, ScriptContext::XmlText},
        {"<SCRIPT type=\"x\" ><![CDATA[@]]></SCRIPT>", true, ScriptContext::CData},
        // The element ends at its end tag outside CDATA, not at one inside.
        {"<script ><![CDATA[\"</script>\"]]>@</script>", true, ScriptContext::XmlText},
        {"<script ><![CDATA[x]]></script><label text=\"@\"/>", true, ScriptContext::None},
        {"<script src=\"@\"/><p>@</p>", true, ScriptContext::None},
        {"<scripts >@</scripts>", true, ScriptContext::None},
        {"<!-- <script> --><p>@</p>", true, ScriptContext::None},
        {"<html><![CDATA[<p>]]><p>@</p></html>", true, ScriptContext::None},
        {"<button onclick=\"x('<script>')\" >@</button>", true, ScriptContext::None},
        // HTML: everything up to "</script" is script text, CDATA or not.
        {"<head><script>var a = @;</script></head>", false, ScriptContext::Page},
        {"<script>//<![CDATA[\nvar a = @;\n//]]></script>", false, ScriptContext::Page},
        {"<script/>@</script>", false, ScriptContext::Page},
        {"<script>x</script><p>@</p>", false, ScriptContext::None},
        {"<script>x</ScRiPt ><p>@</p>", false, ScriptContext::None},
        {"<p>a < b</p><script>@</script>", false, ScriptContext::Page},
    };
    for (const SpanCase& c : cases) {
        const CNorqString text = c.text;
        const size_t at = text.rfind('@');
        EXPECT_EQ(CScriptSpans(text, c.xml).At(at), c.expected) << c.text;
    }
}

TEST(ScriptText, ValuesBecomeScriptTextThatCannotEndTheElement) {
    const struct {
        ScriptContext context;
        const char* value;
        const char* expected;
    } cases[] = {
        {ScriptContext::Page, "[\"</script>\",\"<!--\",\"a&b\"]",
         "[\"<\\/script>\",\"<\\!--\",\"a&b\"]"},
        {ScriptContext::CData, "\"]]>\" </b>", "\"]]]]><![CDATA[>\" <\\/b>"},
        {ScriptContext::XmlText, "a<b && \"c\" </x>", "a&lt;b &amp;&amp; \"c\" &lt;\\/x&gt;"},
        {ScriptContext::None, "</script>", "</script>"},
    };
    for (const auto& c : cases) {
        CNorqString value = c.value;
        QVGui::EscapeScriptValue(value, c.context);
        EXPECT_EQ(value, c.expected) << c.value;
    }
}

} // namespace
