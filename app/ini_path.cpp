#include "app/ini_path.h"

#include "foundation/file_utils.h"
#include "foundation/store.h"

#include <sys/stat.h>

namespace {

bool IsDirectory(const CNorqString& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

CNorqString ResolveIniFolder(CQVSStore& store, const CIniLocation& where) {
    CNorqString folder;
    store.GetString("CATALOG.INIFILE.PATH", folder);
    // Catalogue texts may write Windows separators.
    folder.Replace('\\', '/');
    folder.ReplaceAll("$PROGDIR$", where.programDir.c_str());
    if (folder.find("$USER_APPDATA$") != std::string::npos)
        folder.ReplaceAll("$USER_APPDATA$", GetAppDataFolder(false).c_str());
    if (folder.find("$COMMON_APPDATA$") != std::string::npos)
        folder.ReplaceAll("$COMMON_APPDATA$", GetAppDataFolder(true).c_str());
    if (folder.empty())
        folder = where.programDir;
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

CNorqString GetIniFilePath(CQVSStore& store, const CIniLocation& where) {
    CNorqString name;
    store.GetString("CATALOG.INIFILE.NAME", name);
    if (name.empty()) {
        name = where.moduleName;
        name.ReplaceAll("exe", "ini");
        if (name.find(".ini") == std::string::npos)
            name += ".ini";
    }
    return ResolveIniFolder(store, where) + name;
}

void PrepareIniFile(CQVSStore& store, const CIniLocation& where) {
    CNorqString name;
    store.GetString("CATALOG.INIFILE.NAME", name);
    const CNorqString target = GetIniFilePath(store, where);
    const CNorqString templ = where.programDir + "/" + name;
    const bool copy = !name.empty() && FileExists(templ.c_str()) && !FileExists(target.c_str());
    if (copy || !FileExists(target.c_str())) {
        // Failures of the folder and the copy show in the last check.
        const CNorqString folder = ResolveIniFolder(store, where);
        if (!IsDirectory(folder))
            MakeDirectoryUtf8(folder.c_str());
        if (copy && IsDirectory(folder))
            CopyFileOverwrite(templ, target);
    }
    if (!FileExists(target.c_str()))
        store.SetString("CATALOG.INIFILE.PATH", "$PROGDIR$");
}
