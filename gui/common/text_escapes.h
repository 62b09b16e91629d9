// The escapes of catalogue texts for HTML, URLs and identifiers, and the
// undoing of the placeholder escapes.
//
// The GUI-XML escape itself (EscapeGuiText, EscapeMarkupForGuiXml) lives in
// the foundation, whose own code escapes texts for GUI descriptions too.
// Each operation works in place, step by step; a step replaces every
// occurrence of one text from left to right and does not scan its own
// replacement again.
#pragma once

#include "foundation/norq_string.h"

// Single-level HTML escape: the text is repaired to UTF-8 first; an existing
// "&amp;" stays, every other "&" becomes "&amp;"; '"', '<', '>', '$' and '~'
// become "&quot;", "&lt;", "&gt;", "&#x24;" and "&#x7e;"; "&lt;br&gt;" comes
// back as "<br>".
void EscapeHtmlText(CNorqString& text);

// Undoes the GUI-XML escapes of the placeholder delimiters: "&amp;#x24;"
// becomes "$" and "&amp;#x7e;" becomes "~".
void UnescapeDollarTilde(CNorqString& text);

// Percent-encodes the space and the accented letters ä ö ü Ä Ö Ü ß à á â è é
// ç for URLs, in their Latin-1 byte and in their UTF-8 form alike ("%E4"
// for both: the code of the Latin-1 letter).
void UrlEscape(CNorqString& text);

// Makes an identifier-safe name: '\', '/' and ':' become '_', spaces and
// dots go, the umlauts become "ae" "AE" "oe" "OE" "ue" "UE", è "egrave", é
// "eegue" and ç "ccedil" (Latin-1 and UTF-8 forms alike).
void MakeIdentifier(CNorqString& text);
