// Meta-variables of configurator texts (cell contents, info texts, page
// fragments written by catalogue authors), filled from the current
// session's data, the catalogue settings, the dictionary, files and the
// current configuration before the text is put into a page; the body of an
// HTML fragment for embedding it into a page; and the "key=value;..." lists
// of option texts.
//
// Forms (open marker, name, close marker; a name is not empty and holds no
// space and no '<'):
//   %NAME%            settings variables (only when asked for): LANG is the
//                     current language code, any other name the text at
//                     <session>.CFGSETTINGS.NAME
//   $*.PATH$          the text at <session>.PATH
//   ($NAME$)          the text at <session>.CFGVARIABLES.INFO.NAME, also in
//                     its GUI-escaped spelling (&amp;#x24;NAME&amp;#x24;)
//   {{FILE:NAME}}     the text of a catalogue file (alias names resolved)
//   {{DICT:KEY}}      the dictionary translation of the key
//   {{SPECIAL:TYPECODE}} the type code of the session's current configuration
// <session> is the session whose request is being handled.
#pragma once

#include "foundation/norq_string.h"

#include <map>

namespace QVGui {

// Replaces all meta-variables in place, round after round, so that values
// that hold meta-variables themselves (a file including files, a setting
// naming settings) are filled too; at most MetaVarRounds rounds, which ends
// values that refer to themselves. Session texts ("$*.") are final: what
// they hold is never read as meta-variables. Texts shorter than 3 bytes
// stay.
void ReplaceGuiMetaVars(CNorqString& text, bool withSettings);
inline constexpr int MetaVarRounds = 16;

// Replaces every occurrence of the form open NAME close (the values are not
// scanned again); true when at least one was replaced. An occurrence whose
// name is empty or holds a space or '<' is no meta-variable: the search goes
// on from its close marker, which may open the next one (as with '%').
bool ReplaceMetaVar(CNorqString& text, const char* open, const char* close);

// The body of an HTML document as a <div> with the body's attributes and
// content (an <html> element without a body likewise); text before the
// first '<' is dropped; the result is repaired to UTF-8.
void ExtractHtmlBody(CNorqString& text);

// The process-wide HTML clean-up switch (off until the start-up sets it
// from CATALOG.CLEANUPHTML): on, information texts of the configurator's
// tables are reduced to their body (ExtractHtmlBody).
bool HtmlCleanup();
void SetHtmlCleanup(bool on);

// Reads "key=value;key=value": keys and values are trimmed; entries without
// '=', with '=' first or with an empty key are skipped; a later key replaces
// an earlier one. Answers the number of keys in the map.
int ParseKeyValueList(const CNorqString& text, std::map<CNorqString, CNorqString>& map);

// The value of one key of such a list; out is emptied first. False for an
// empty text, a list without entries or a missing key, and with
// requireValue also for an empty value.
bool LookupKeyValue(const CNorqString& text, const CNorqString& key, CNorqString& out,
                    bool requireValue);

// The path of a catalogue file named by a text: an alias name resolved by
// the alias server, any other relative name below the catalogue folder.
// False (out empty) unless the file exists inside the catalogue folder or,
// for an alias name, inside the alias's folder: texts of catalogue authors
// must not read other files of the machine.
bool ResolveCatalogFile(const CNorqString& name, CNorqString& out);

} // namespace QVGui
