// The database layer's links to the rest of the program.

#include "database/db_env.h"

#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"

void DBLog(const std::string& text) {
    Log() << text << LogFlushIfEnabled;
}

void DBLogMasked(const std::string& text) {
    Log() << MaskSecrets(text) << LogFlushIfEnabled;
}

bool DBStoreGetBool(const std::string& path) {
    bool value = false;
    GetGlobalStore().GetBool(path, value);
    return value;
}

bool DBStoreGetText(const std::string& path, std::string& out) {
    CNorqString text;
    bool found = GetGlobalStore().GetString(path, text);
    out = text;
    return found;
}

std::string DBExpandPath(const std::string& path) {
    CNorqString expanded = path;
    if (CPathFinder* finder = GetApp()->GetPathFinder())
        finder->ExpandPath(expanded);
    return expanded;
}

std::string DBTempFileName(const char* extension) {
    CTmpFiles* tmp = GetApp()->GetTmpFiles();
    if (!tmp)
        return {};
    CNorqString name;
    tmp->CreateTempFileName(name, extension);
    return name;
}

bool DBCancelRequested() {
    return GetApp()->GetCancelFlag();
}

bool DBDebugEnabled() {
    return GetApp()->GetDebugFlag();
}
void DBTrace(const char* channel, const std::string& text) {
    DebugTrace(GetTraceChannels(), 1000, channel, "%s", text.c_str());
}

// SEAM: the encryption-compression container derives the key once it lands.
std::string DBDerivedKey() {
    return {};
}
