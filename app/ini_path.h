// Where the application's ini file lies, and its preparation at start-up.
//
// The catalogue chooses the file with CATALOG.INIFILE.NAME and
// CATALOG.INIFILE.PATH; the folder may begin with "$PROGDIR$" (the program
// folder), "$USER_APPDATA$" (the user's configuration folder) or
// "$COMMON_APPDATA$" (the machine's application-data folder). Without a
// name the file is named after the program ("Varnel.ini").
#pragma once

#include "foundation/norq_string.h"

class CQVSStore;

struct CIniLocation {
    CNorqString programDir; // without a trailing '/'
    CNorqString moduleName; // the executable's name without extension
};

// The folder of CATALOG.INIFILE.PATH with its placeholders replaced, ending
// with '/' (the program folder when the setting is empty).
CNorqString ResolveIniFolder(CQVSStore& store, const CIniLocation& where);
// The full path of the ini file.
CNorqString GetIniFilePath(CQVSStore& store, const CIniLocation& where);
// Makes sure the ini file exists: a template of the ini file's name in the
// program folder is copied to a target that does not exist yet (its folder
// is made, one level). When there is still no file at the target, the
// folder setting becomes "$PROGDIR$".
void PrepareIniFile(CQVSStore& store, const CIniLocation& where);
