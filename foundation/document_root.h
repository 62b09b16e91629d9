// The HTTP server's file tables: the document root, the program directory,
// the directory-index names, the URL aliases and the allowed directories.
//
// They live here, below the server, because the script classes that turn
// file names into URLs use them as well as the server does. Every table has
// its own lock; any thread may call these functions.
//
// Paths are UTF-8 texts with "/" separators. Files are checked by their real
// paths (symbolic links resolved), so a link inside the document root that
// points elsewhere does not make the target servable.
#pragma once

#include "foundation/norq_string.h"

#include <utility>
#include <vector>

// The document root: CATALOG.SOCKETSERVER.DOCUMENT_ROOT ("$PROGDIR$" is the
// program directory; empty means the program directory), loaded on first
// use together with CATALOG.SOCKETSERVER.DIRECTORY_INDEX.
CNorqString GetDocumentRoot();
// The program directory (absolute, no trailing separator), made once.
CNorqString GetProgramDir();
// Forgets the document root, the directory-index names, the aliases and
// the allowed directories, so that the next use reads the settings again
// (a new server start, tests).
void ResetDocumentTables();

// Puts the document root in front of a path. A path with a drive letter
// ("C:...") or a network path ("//host", "\\host") stays unchanged; any
// other path gets "/" in front when it lacks one.
void MakeDocumentPath(CNorqString& path);

// With index names and a directory: the directory joined with the first
// index name that exists as a file; true when one was found.
bool FindDirectoryIndex(CNorqString& directory);

// True when the real path of the path lies in the real path of an allowed
// directory, compared case-sensitively at a component boundary.
bool IsAllowedDirectory(const CNorqString& path);
// IsAllowedDirectory of a path the caller knows to be its own real path (no
// link, "." or ".." on the way): the path is not resolved again, and the
// allowed directories' real paths are those the calling thread found at
// most a second ago (at once anew when the table changed).
bool IsAllowedRealPath(const CNorqString& realPath);
// True when the real path of file lies in the real path of the folder (at a
// component boundary). False when either does not exist.
bool IsPathInside(const CNorqString& file, const CNorqString& folder);

// Every "\" becomes "/" and the text gets a leading and a trailing "/".
void NormalizeUrlPrefix(CNorqString& prefix);
// Registers prefix -> directory (an existing absolute folder as it is, any
// other path placed with MakeDocumentPath); false for a
// prefix of two characters or fewer, a directory that does not exist, or a
// prefix already registered (which keeps its directory).
bool AddAliasPath(const CNorqString& prefix, const CNorqString& directory);
// Removes an alias; its directory stops being allowed unless another alias
// still maps to it. True when the prefix existed.
bool RemoveAliasPath(const CNorqString& prefix);
// The first path segment ("/img/" of "/img/a.png") looked up among the
// aliases: true and result the alias directory followed by the rest of the
// path; false and result the unchanged path.
bool ResolveAliasPath(const CNorqString& path, CNorqString& result);
// The alias whose directory the mapped path lies in, as that directory
// (empty when the mapped path begins with no alias directory).
CNorqString AliasDirectoryOf(const CNorqString& mappedPath);
// The URL path under which the server would send the file; false when the
// file is outside the allowed directories and the document root's aliases.
bool FilePathToUrl(const CNorqString& file, CNorqString& result);

// The alias table in its order (prefix, directory), for listings.
std::vector<std::pair<CNorqString, CNorqString>> GetAliasTable();
