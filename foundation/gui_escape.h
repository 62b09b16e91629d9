// Escaping of texts that go into GUI-description XML.
#pragma once

#include "foundation/norq_string.h"

// The text escaped so that it survives one more un-escaping when the GUI
// description is transformed into HTML: "&" becomes "&amp;", '"' becomes
// "&amp;quot;", "<" becomes "&amp;lt;" and ">" becomes "&amp;gt;".
CNorqString EscapeMarkupForGuiXml(const CNorqString& text);

// Escapes a text in place for GUI-description markup. Mode 1 escapes it for a script string
// ('"' and line ends get a backslash); any other mode: ampersands become "&amp;" (an existing
// "&amp;" is kept), '"', '<', '>', '$' and '~' become "&amp;quot;", "&amp;lt;", "&amp;gt;",
// "&amp;#x24;" and "&amp;#x7e;", then the allowed tags (br, sub, sup, b, comments, h1 to h6,
// i, ul, ol, li) come back as single-escaped markup.
void EscapeGuiText(CNorqString& text, int mode);
