// The GUI-XML escapes: texts escaped twice (the GUI transform decodes one
// level), "$" and "~" always escaped, the allowed inline tags kept as
// single-escaped markup.
#include "foundation/gui_escape.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    const char* in;
    const char* gui;    // EscapeGuiText, mode 0
    const char* markup; // EscapeMarkupForGuiXml
};

const EscapeCase kCases[] = {
    {"a<b", "a&amp;lt;b", "a&amp;lt;b"},
    {"Line1<br>Line2", "Line1&lt;br&gt;Line2", "Line1&lt;br&gt;Line2"},
    {"x &amp; y & z", "x &amp; y &amp; z", "x &amp;amp; y &amp; z"},
    {"<ol><li>x</li></ol>", "&lt;ol&gt;&lt;li&gt;x&lt;/li&gt;&lt;/ol&gt;",
     "&lt;ol&gt;&lt;li&gt;x&lt;/li&gt;&lt;/ol&gt;"},
    {"$A$ ~B~", "&amp;#x24;A&amp;#x24; &amp;#x7e;B&amp;#x7e;",
     "&amp;#x24;A&amp;#x24; &amp;#x7e;B&amp;#x7e;"},
    {"\"q\" <!-- c --> <sub>2</sub><h3>H</h3>",
     "&amp;quot;q&amp;quot; <!-- c --> &lt;sub&gt;2&lt;/sub&gt;&lt;h3&gt;H&lt;/h3&gt;",
     "&amp;quot;q&amp;quot; <!-- c --> &lt;sub&gt;2&lt;/sub&gt;&lt;h3&gt;H&lt;/h3&gt;"},
    // Not an allowed tag: stays escaped twice.
    {"<script>", "&amp;lt;script&amp;gt;", "&amp;lt;script&amp;gt;"},
    // A control byte is an ordinary byte: nothing is taken for a marker.
    {"\x01" "amp\x01&", "\x01" "amp\x01&amp;", "\x01" "amp\x01&amp;"},
    {"&amp", "&amp;amp", "&amp;amp"},
};

TEST(GuiEscape, EscapesTwiceAndKeepsTheAllowedTags) {
    for (const EscapeCase& c : kCases) {
        CNorqString gui = c.in, markup = c.in;
        EscapeGuiText(gui, 0);
        EscapeMarkupForGuiXml(markup);
        EXPECT_EQ(gui, c.gui) << c.in;
        EXPECT_EQ(markup, c.markup) << c.in;
    }
}

TEST(GuiEscape, ModeOneEscapesForAScriptString) {
    CNorqString text = "say \"hi\"\r\nnext\nend";
    EscapeGuiText(text, 1);
    EXPECT_EQ(text, "say \\\"hi\\\"\\\r\\\nnext\\\nend");
}

TEST(GuiEscape, EqualsSignsAreProtected) {
    CNorqString text = "a=b==c";
    EscapeEquals(text);
    EXPECT_EQ(text, "a&amp;equal;b&amp;equal;&amp;equal;c");
}

} // namespace
