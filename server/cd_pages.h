// Pages for file-based display: in CD mode the browser opens pages as files,
// so alias URL prefixes and links to the local server are turned into
// folder paths and local names before it reads them.
#pragma once

#include "foundation/norq_string.h"

// Copies the catalogue's stylesheet (CATALOG.STYLESHEET.FILE of the alias
// CATALOG.STYLESHEET.ALIAS) into CATALOG.HTMLTEMP and rewrites the copy;
// once per run (CATALOG.STYLESHEETREPLACE_DONE).
void PrepareCdModeStylesheet();

// Rewrites the file in place: the first local page URL or form action, then
// every alias prefix "/name/" (and "/name\") by its folder path; with UTF-8
// screen encoding the result starts with a byte order mark. A file that
// cannot be opened is left untouched and answers false, as does an empty
// name.
bool ReplaceAliases(const CNorqString& fileName);

// Forgets the alias replacement table (it is built once per run).
void ResetAliasReplacements();
