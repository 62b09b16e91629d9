// HTML character entities in texts.
#pragma once

#include "foundation/norq_string.h"

// The UTF-8 text with its HTML character entities replaced by their
// characters: numeric ones ("&#228;", "&#xE4;", any code point but a
// surrogate, up to U+10FFFF) and the named ones of HTML 4 for the XML
// characters, the Latin-1 range and common punctuation ("&amp;", "&auml;",
// "&euro;", "&ndash;" ...). Names are case-sensitive and need their ";";
// anything else that begins with "&" stays as it is.
CNorqString DecodeHtmlEntities(const CNorqString& text);
