// Program documents: texts kept as files of the catalogue's program
// documents folder, reached through the data server's description object
// PRGDOCS (its TREECACHE.RAW selects the document, TREECACHE.CONTENT reads
// it, TREECACHE.PATH.VALUE names the folder).
//
// Document ids name files: an id holding "/", "\", "..", a NUL byte or a
// drive prefix ("C:") is refused, so no document lies outside the folder.
#pragma once

#include "foundation/norq_string.h"

namespace gui {

// False for an empty or refused id, without PRGDOCS, or when the document
// is empty.
bool LoadProgramDocument(const CNorqString& id, CNorqString& out);
// Writes the text and a line feed to <folder>/<id>.txt; false for an empty
// or refused id, an empty text, without PRGDOCS or without a folder.
bool SaveProgramDocument(const CNorqString& id, const CNorqString& text);

// Whether an id may name a document file.
bool IsSafeDocumentId(const CNorqString& id);

} // namespace gui
