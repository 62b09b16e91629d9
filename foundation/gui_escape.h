// Escaping of texts that go into GUI-description XML.
//
// GUI-description XML is read once more when it is transformed into HTML,
// and that reader decodes entities; texts for it are therefore escaped
// twice, so that the page still shows the escaped form. A few inline tags
// (line breaks, sub- and superscripts, bold, italics, headings, lists,
// comments) pass through as markup. "$" and "~" are always escaped: the
// dialog-variable replacer takes them for placeholder delimiters.
#pragma once

#include "foundation/norq_string.h"

// Escapes a text in place for GUI-description markup. Mode 1 escapes it for a script string
// ('"' and line ends get a backslash); any other mode: ampersands become "&amp;" (an existing
// "&amp;" is kept), '"', '<', '>', '$' and '~' become "&amp;quot;", "&amp;lt;", "&amp;gt;",
// "&amp;#x24;" and "&amp;#x7e;", then the allowed tags (br, sub, sup, b, comments, h1 to h6,
// i, ul, ol, li) come back as single-escaped markup.
void EscapeGuiText(CNorqString& text, int mode);

// The same GUI-XML escape for texts that may already hold entities: every ampersand becomes
// "&amp;", an existing "&amp;" included (the string method transformChars).
void EscapeMarkupForGuiXml(CNorqString& text);

// Protects "=" inside "value=text" item lists: every "=" becomes "&amp;equal;".
void EscapeEquals(CNorqString& text);
