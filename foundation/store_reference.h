#pragma once
// References from catalogue texts (masks, tables, settings) into the data
// store: "$SECTION.KEY$" names a setting below a base path, "$NAME$rest"
// names an entry through the store value NAME.

#include "foundation/norq_string.h"

class CQVSStore;

// Turns a reference into a data-store path (out):
//   - an empty text gives the base path;
//   - "$SECTION.KEY$" gives the context base, SECTION and KEY joined (without
//     a "." the section is empty and the key is the whole name); the store is
//     not consulted;
//   - "$NAME$rest" gives, when the store holds a value at basePath.NAME, that
//     value's text followed by rest;
//   - anything else, and a "$NAME$rest" whose path does not exist, gives
//     basePath joined with the text.
void ReferenceToStoragePath(const CNorqString& contextBase, CNorqString& out,
                            const CNorqString& basePath, const CNorqString& text);
void ReferenceToStoragePath(CQVSStore& store, const CNorqString& contextBase, CNorqString& out,
                            const CNorqString& basePath, const CNorqString& text);

// Replaces a reference in the text by a value of the store, in place:
//   - "$SECTION.KEY$": the text at basePath.SECTION.KEY when that path
//     exists (empty when the store gives no text);
//   - "$NAME$rest": when basePath.IT.NAME exists, its text v names the entry
//     basePath.v + rest, whose text becomes the text (empty when there is
//     none);
//   - other texts stay.
// Then, with translate set and a text shorter than 256 bytes, the text is
// translated by the application: into the language when one is given, else
// into the current language.
void ResolveStoreReference(CNorqString& text, const CNorqString& basePath, bool translate,
                           const CNorqString& language);
void ResolveStoreReference(CQVSStore& store, CNorqString& text, const CNorqString& basePath,
                           bool translate, const CNorqString& language);
