// Escaping of texts that go into GUI-description XML.
#pragma once

#include "foundation/norq_string.h"

// The text escaped so that it survives one more un-escaping when the GUI
// description is transformed into HTML: "&" becomes "&amp;", '"' becomes
// "&amp;quot;", "<" becomes "&amp;lt;" and ">" becomes "&amp;gt;".
CNorqString EscapeMarkupForGuiXml(const CNorqString& text);
