// The database layer's links to the rest of the program.

#include "database/db_env.h"

#include "foundation/log_file.h"

#include "foundation/log_file.h"

#include <cstdlib>
#include <unistd.h>

void DBLog(const std::string& text) { Log() << text << LogFlushIfEnabled; }

void DBLogMasked(const std::string& text) { Log() << MaskSecrets(text) << LogFlushIfEnabled; }

// SEAM(f3): CQVSStore reads once the data store lands.
bool DBStoreGetBool(const std::string&) {
    return false;
}
bool DBStoreGetText(const std::string&, std::string& out) {
    out.clear();
    return false;
}

// SEAM(f4): CPathFinder::ExpandPath of the application's path finder.
std::string DBExpandPath(const std::string& path) {
    return path;
}

// SEAM: CTmpFiles once the temporary-file manager lands.
std::string DBTempFileName(const char* extension) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/varnelXXXXXX." + extension;
    int fd = mkstemps(name.data(), static_cast<int>(std::char_traits<char>::length(extension)) + 1);
    if (fd < 0)
        return {};
    close(fd);
    return name;
}

// SEAM(f1): the application's flags.
bool DBCancelRequested() {
    return false;
}
bool DBDebugEnabled() {
    return false;
}
// SEAM: DebugTrace once the trace channels land.
void DBTrace(const char*, const std::string&) {}

// SEAM: the encryption-compression container derives the key once it lands.
std::string DBDerivedKey() {
    return {};
}
