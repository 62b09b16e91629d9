/*
 * Finds files and directories by trying an ordered list of folder names, called a set. The
 * searches go through ForEachFolder, which turns each name of the current set into a path with
 * GetDirectory and hands it to a callback until one accepts. Two of the names stand for paths kept
 * in an installation INI file; that file is itself found by such a search, under a set of its own,
 * and the values are cached. The nested calls take the same lock again, so it has to be recursive.
 */
#include "foundation/path_finder.h"

#include "foundation/app_services.h"
#include "foundation/constants.h"
#include "foundation/file_path.h"
#include "foundation/ini_file.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include <cstring>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A drive root ("C:\") and the Linux root stay as they are; otherwise one
// final separator goes and, when asked, one backslash is added.
void ApplySeparatorRule(CNorqString& dir, bool withBackslash) {
    if ((dir.size() == 3 && dir[1] == ':') || dir == "/")
        return;
    // Removing before adding prevents a doubled separator: "/opt/a/" becomes "/opt/a" and then
    // "/opt/a\".
    if (!dir.empty() && platform::IsPathSeparator(dir.back()))
        dir.pop_back();
    if (withBackslash)
        dir += '\\';
}

// The names that GetDirectory resolves through the installation INI; the rest go to GetSpecialDir.
bool IsIniFolder(const CNorqString& name) {
    return name == QV_INI_LOKALERPFAD || name == QV_INI_CDPFAD;
}

// The candidate with its extension replaced by ext (or added after a '.').
CNorqString WithExtension(const CNorqString& path, CNorqString ext) {
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    // A dot counts only inside the last path part. "/a.b/file" with "ini" has its dot before the
    // name and gives "/a.b/file.ini", while "/a.b/x.txt" gives "/a.b/x.ini".
    size_t nameStart = path.find_last_of("\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + "." + ext;
    return CNorqString(path.substr(0, dot + 1)) + ext;
}

bool PassesFolderChecks(const CNorqString& dir, int checks) {
    CFilePath probe(dir, 0);
    if (!probe.Exists())
        return false;
    // The whole mask is compared, so every bit of kDirectoryReadable must be set. With checks of
    // 0, existence is enough.
    if ((checks & CPathFinder::kCheckReadable) &&
        (probe.GetMode() & CFilePath::kDirectoryReadable) != CFilePath::kDirectoryReadable)
        return false;
    return !(checks & CPathFinder::kCheckWritable) || probe.CanWriteDirectory();
}

} // namespace

CPathFinder::CPathFinder() : m_currentSet("DEFAULT") {
    // Neither INI folder may be added to this set: resolving one reads the INI, and locating the
    // INI walks this set, so the calls would never end. The order within a set is the search
    // order.
    m_sets.push_back({"INSTALLINI", {QV_DIR_WINDOWS, QV_DIR_PROG}});
    m_sets.push_back(
        {"DEFAULT", {QV_INI_LOKALERPFAD, QV_DIR_PROG, QV_INI_CDPFAD, QV_DIR_WINDOWS, QV_DIR_TEMP}});
    // operator[] creates the entries with empty values, which the getters take as "not loaded
    // yet".
    m_folderCache[QV_INI_LOKALERPFAD];
    m_folderCache[QV_INI_CDPFAD];
    m_folderCache[QV_DIR_PROG];
}

CPathFinder::~CPathFinder() = default;

CNorqString CPathFinder::GetCurrentSet() {
    Guard guard(m_lock);
    return m_currentSet;
}

// Takes no lock itself: the caller must hold m_lock while it uses the returned pointer, which
// leads into m_sets. Null means that no set bears the current name.
const std::vector<CNorqString>* CPathFinder::CurrentFolders() const {
    for (const auto& set : m_sets)
        if (set.first == m_currentSet)
            return &set.second;
    return nullptr;
}

bool CPathFinder::AddSet(const CNorqString& name) {
    Guard guard(m_lock);
    if (name.empty())
        return false;
    for (const auto& set : m_sets)
        if (set.first == name)
            return false;
    m_sets.push_back({name, {}});
    return true;
}

// The folder is appended and so searched last. It may also be a literal path, since GetSpecialDir
// returns names it does not know as they are. Repeated names are accepted.
bool CPathFinder::AddToSet(const CNorqString& setName, const CNorqString& folderName) {
    Guard guard(m_lock);
    if (setName.empty() || folderName.empty())
        return false;
    for (auto& set : m_sets) {
        if (set.first == setName) {
            set.second.push_back(folderName);
            return true;
        }
    }
    return false;
}

bool CPathFinder::SetCurrentSet(const CNorqString& name) {
    Guard guard(m_lock);
    for (const auto& set : m_sets) {
        if (set.first == name) {
            m_currentSet = name;
            return true;
        }
    }
    return false;
}

bool CPathFinder::GetSpecialDir(CNorqString& out, const CNorqString& name, bool withBackslash) {
    if (name == QV_DIR_PROG || name == QV_DIR_PROGDIR) {
        CAppServices* app = GetApp();
        // The application object supplies both forms, so ApplySeparatorRule is not run here.
        out = withBackslash ? app->GetProgramFolderWithSlash() : app->GetProgramFolder();
        return !out.empty();
    }
    std::string dir;
    if (name == QV_DIR_WINDOWS)
        dir = platform::WindowsFolder();
    else if (name == QV_DIR_SYSTEM)
        dir = platform::SystemFolder();
    else if (name == QV_DIR_TEMP)
        dir = platform::PrivateTempFolder();
    else if (name == QV_DIR_CURRENT)
        dir = platform::CurrentDirectory();
    else
        dir = name;
    // An empty result for a non-empty name means that the folder could not be determined; out then
    // keeps its old value.
    if (dir.empty() && !name.empty())
        return false;
    out = dir;
    ApplySeparatorRule(out, withBackslash);
    return true;
}

bool CPathFinder::GetDirectory(const CNorqString& name, CNorqString& out, bool withBackslash) {
    Guard guard(m_lock);
    if (!IsIniFolder(name))
        return GetSpecialDir(out, name, withBackslash);
    bool ok = name == QV_INI_LOKALERPFAD ? GetLocalPath(out) : GetCDPath(out);
    // Works on the caller's copy; the cache keeps the path as the INI states it.
    if (ok)
        ApplySeparatorRule(out, withBackslash);
    return ok;
}

bool CPathFinder::CachedIniPath(const char* name, CNorqString& out) {
    Guard guard(m_lock);
    CNorqString& cached = m_folderCache[name];
    // An empty entry is read anew on each call, so a missing INI or value is not remembered as a
    // failure. The result of ReadIniPath needs no test, because a failure leaves the entry empty
    // and the last line reports it.
    if (cached.empty())
        ReadIniPath(name);
    out = m_folderCache[name];
    return !out.empty();
}

bool CPathFinder::GetLocalPath(CNorqString& out) {
    return CachedIniPath(QV_INI_LOKALERPFAD, out);
}

bool CPathFinder::GetCDPath(CNorqString& out) {
    return CachedIniPath(QV_INI_CDPFAD, out);
}

// Fills the cache on first use; later calls return the stored folder until SetProgPath refreshes
// it. GetDirectory does not use this entry but asks the application object each time.
bool CPathFinder::GetProgPath(CNorqString& out) {
    Guard guard(m_lock);
    if (m_folderCache[QV_DIR_PROG].empty())
        SetProgPath();
    out = m_folderCache[QV_DIR_PROG];
    return !out.empty();
}

void CPathFinder::SetProgPath() {
    Guard guard(m_lock);
    m_folderCache[QV_DIR_PROG] = GetApp()->GetProgramFolder();
}

bool CPathFinder::ReadIniPath(const CNorqString& name) {
    Guard guard(m_lock);
    CNorqString ini;
    if (!LocateInstallIni(ini))
        return false;
    CIniFile file(ini, QV_INI_SECTION_ALLGEMEIN);
    CNorqString value = file.ReadString(name, "");
    // Stored even when empty, which makes CachedIniPath read the file again next time.
    m_folderCache[name] = value;
    return !value.empty();
}

bool CPathFinder::LocateInstallIni(CNorqString& out) {
    Guard guard(m_lock);
    const CNorqString previous = m_currentSet;
    // FindFile searches whichever set is current, so the set is switched for this one search. The
    // lock is held until the old name is back, so GetCurrentSet on another thread cannot see the
    // switch.
    m_currentSet = "INSTALLINI";
    bool found = FindFile(QV_INSTALL_INI_NAME, out, kCheckReadable);
    m_currentSet = previous;
    return found;
}

bool CPathFinder::FileExists(CNorqString& path) {
    std::vector<platform::FileInfo> entries;
    if (!platform::ListDirectory(path, entries) || entries.empty())
        return false;
    size_t cut = path.find_last_of("\\/");
    // On success the last part of path is replaced by the name of the first listed entry, and the
    // folder part keeps its separator. On failure path is untouched.
    path = CNorqString(cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) +
           CNorqString(entries.front().name);
    return true;
}

bool CPathFinder::FindCheckedFile(const CNorqString& path, CNorqString& out, int checks,
                                  const std::vector<CNorqString>& extensions) {
    // Round 0 tries the path as given, later rounds extension i - 1: "x.txt" with "ini" and "cfg"
    // tries "x.txt", "x.ini", "x.cfg". A candidate that fails a check does not end the search, and
    // out is set only on success.
    for (size_t i = 0; i <= extensions.size(); ++i) {
        CNorqString candidate = i == 0 ? path : WithExtension(path, extensions[i - 1]);
        if (!FileExists(candidate))
            continue;
        CFilePath probe(candidate, CFilePath::kFileReadable);
        if ((checks & kCheckReadable) && !probe.IsReadable())
            continue;
        if ((checks & kCheckWritable) && !probe.IsWritable())
            continue;
        out = candidate;
        return true;
    }
    return false;
}

bool CPathFinder::ForEachFolder(bool withBackslash,
                                const std::function<bool(const CNorqString&)>& visit) {
    // Held during the callbacks too, so a callback must not wait for another thread that needs
    // this object.
    Guard guard(m_lock);
    const std::vector<CNorqString>* folders = CurrentFolders();
    if (!folders)
        return false;
    const std::vector<CNorqString> names = *folders; // a lookup may read the INI
    for (const CNorqString& name : names) {
        CNorqString dir;
        // A folder that cannot be determined is skipped and the search goes on.
        if (GetDirectory(name, dir, withBackslash) && visit(dir))
            return true;
    }
    return false;
}

bool CPathFinder::FindFile(const CNorqString& fileName, CNorqString& out, int checks,
                           const std::vector<CNorqString>& extensions) {
    // Asking for the final separator lets the file name be appended directly.
    return ForEachFolder(true, [&](const CNorqString& dir) {
        return FindCheckedFile(dir + fileName, out, checks, extensions);
    });
}

uint32_t CPathFinder::FindWithExtensions(const CNorqString& path, CNorqString& out,
                                         const std::vector<CNorqString>& extensions) {
    if (!FindCheckedFile(path, out, 0, extensions))
        return platform::kInvalidAttributes;
    return platform::GetFileAttributes(out);
}

uint32_t CPathFinder::FindFileAttributes(const CNorqString& fileName, CNorqString& out,
                                         const std::vector<CNorqString>& extensions) {
    uint32_t attrs = platform::kInvalidAttributes;
    // The returned bool is not needed: attrs stays invalid when the set has no folders or no
    // folder holds the file.
    ForEachFolder(true, [&](const CNorqString& dir) {
        attrs = FindWithExtensions(dir + fileName, out, extensions);
        return attrs != platform::kInvalidAttributes;
    });
    return attrs;
}

bool CPathFinder::FindDirectory(const CNorqString& name, CNorqString& out, int checks) {
    return ForEachFolder(true, [&](const CNorqString& dir) {
        if (!PassesFolderChecks(dir + name, checks))
            return false;
        out = dir + name;
        return true;
    });
}

bool CPathFinder::FindFirstDirectory(CNorqString& out, int checks, bool withBackslash) {
    // The folder itself is tested, with no name appended, so withBackslash also decides the form
    // of out.
    return ForEachFolder(withBackslash, [&](const CNorqString& dir) {
        if (!PassesFolderChecks(dir, checks))
            return false;
        out = dir;
        return true;
    });
}

bool CPathFinder::ExpandPath(CNorqString& path) {
    Guard guard(m_lock);
    size_t dollars = 0;
    while (dollars < path.size() && path[dollars] == '$')
        ++dollars;
    if (dollars == 0)
        return false;
    // From here on path has lost its leading '$' characters, also when the function returns false.
    path.erase(0, dollars);
    size_t close = path.find('$');
    if (close == std::string::npos)
        return false;
    CNorqString name(path.substr(0, close)), dir;
    if (!GetDirectory(name, dir, false))
        return false;
    // The folder comes without an added separator, so the rest brings its own: "$/data$/x.txt"
    // gives "/data" plus "/x.txt".
    path = dir + CNorqString(path.substr(close + 1));
    return true;
}
