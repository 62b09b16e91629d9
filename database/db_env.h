#pragma once
// What the database layer needs from the rest of the program: the log, the
// data store, the path finder, temporary files, the application's flags and
// the derived catalogue key. Each is one small function here so that the
// drivers and the server name their needs in one place.

#include <string>

// Writes one log line (the text carries its own line break).
void DBLog(const std::string& text);
// The same with secrets (database keys, passwords) masked.
void DBLogMasked(const std::string& text);

// Data-store reads; missing paths answer false.
bool DBStoreGetBool(const std::string& path);
bool DBStoreGetText(const std::string& path, std::string& out);

// Expands a leading "$NAME$" of a file name through the application's path
// finder; the name is left as it is when there is nothing to expand.
std::string DBExpandPath(const std::string& path);

// A new temporary file name with the given extension (without the dot).
std::string DBTempFileName(const char* extension);

// The application's cancel flag (copy of a CD-ROM database).
bool DBCancelRequested();
// The application's debug flag (CATALOG.DEBUG, read at start-up).
bool DBDebugEnabled();
// Writes a text to a named trace channel.
void DBTrace(const char* channel, const std::string& text);

// The derived built-in database key (lower-case hex); empty when it cannot
// be computed. Never logged.
std::string DBDerivedKey();
