// Texts of table and tree descriptions that refer to session data or name
// texts to translate.
#pragma once

#include "foundation/norq_string.h"

namespace gui {

// A text that starts with "$" is rebuilt from its "$"-separated segments,
// which alternate between reference and literal, a reference first: a
// reference "*.path" becomes the store text at <sessionPath>.<path>
// (translated with translateValues), any other reference is translated
// with translateNames, else kept; literals stay. Any other text shorter
// than 256 bytes is translated as a whole with translateNames. Translation
// goes into the language given, else the current one.
void ResolveTextReferences(CNorqString& text, bool translateNames, const CNorqString& sessionPath,
                           bool translateValues, const CNorqString& language);

} // namespace gui
