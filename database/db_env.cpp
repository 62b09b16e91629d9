// The database layer's links to the rest of the program.

#include "database/db_env.h"

#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/qv_crypt_compress.h"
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

// The built-in database key: the 16 bytes of "Tovrek-Malbin", its
// terminating zero and two 0xCC bytes, enciphered by the container class
// with its default key and written as lower-case hex. Existing catalogues
// are keyed with it; it is a fixed value and protects nothing by itself.
std::string DBDerivedKey() {
    static const char bytes[16] = {'T', 'o', 'v', 'r', 'e', 'k', '-', 'M',
                                   'a', 'l', 'b', 'i', 'n', '\0', '\xCC', '\xCC'};
    QVCryptCompress cipher(0);
    CNorqString key;
    if (!cipher.EncryptString(key, CNorqString(bytes, sizeof bytes), false, nullptr))
        return {};
    return key;
}
