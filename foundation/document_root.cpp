// The server's file tables. Four locks, one per table; no function holds
// two at once except alias changes, which keep the allowed directories in
// step with the alias table. The kept real paths of folders have a fifth,
// taken last and alone.
#include "foundation/document_root.h"

#include "foundation/app_services.h"
#include "foundation/store.h"
#include "platform/paths.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex g_settingsLock;
std::mutex g_indexLock;
std::mutex g_aliasLock;
std::mutex g_allowedLock;

CNorqString g_documentRoot;
CNorqString g_programDir;
std::vector<CNorqString> g_indexNames;
// Prefix -> directory, in prefix order (the order FilePathToUrl tries).
std::map<CNorqString, CNorqString> g_aliases;
std::vector<CNorqString> g_allowed;
// Counts the changes of g_allowed, so that copies of it know when they are
// out of date.
std::atomic<uint64_t> g_allowedVersion{1};

bool Exists(const CNorqString& path) {
    struct stat st;
    return stat(platform::ResolvePath(path).c_str(), &st) == 0;
}

bool IsRegularFile(const CNorqString& path) {
    struct stat st;
    return stat(platform::ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The absolute form of an existing path (with "/" separators, no trailing
// separator); a missing path stays as given.
CNorqString AbsoluteIfExists(const CNorqString& path) {
    if (!Exists(path))
        return path;
    std::string full = platform::FullPath(platform::ToNativePath(path));
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

// The real path (links resolved); a missing path gives its full form by
// text, so it can still be compared.
std::string RealPath(const CNorqString& path) {
    std::string native = platform::ResolvePath(path);
    char buffer[PATH_MAX];
    if (realpath(native.c_str(), buffer))
        return buffer;
    std::string full = platform::FullPath(native);
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

// The real path of an existing path; false when it does not exist (one
// resolution answers both).
bool ExistingRealPath(const CNorqString& path, std::string& real) {
    const std::string native = platform::ResolvePath(path);
    char buffer[PATH_MAX];
    if (!realpath(native.c_str(), buffer))
        return false;
    real = buffer;
    return true;
}

// RealPath of a folder that requests are checked against (the document
// root, alias and allowed folders). Resolving walks every component of the
// path, so the result is kept while the folder's path and the kept real
// path both still name the same directory (two stats); a folder that was
// moved or replaced, or is reached through a changed link, is resolved
// again. A folder that does not exist is never kept.
std::string FolderRealPath(const CNorqString& folder) {
    struct Kept {
        std::string real;
        dev_t device;
        ino_t inode;
    };
    static std::mutex lock;
    static std::map<std::string, Kept> kept;
    const std::string native = platform::ResolvePath(folder);
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return RealPath(folder);
    {
        std::lock_guard<std::mutex> hold(lock);
        auto it = kept.find(native);
        struct stat again;
        if (it != kept.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
            stat(it->second.real.c_str(), &again) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino)
            return it->second.real;
    }
    std::string real;
    if (!ExistingRealPath(folder, real))
        return RealPath(folder);
    std::lock_guard<std::mutex> hold(lock);
    if (kept.size() >= 256)
        kept.clear();
    kept[native] = Kept{real, st.st_dev, st.st_ino};
    return real;
}

bool RealPathInside(const std::string& inner, const std::string& outer) {
    if (outer.empty() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

bool StartsWithNoCase(const CNorqString& text, const CNorqString& head) {
    return text.size() >= head.size() &&
           platform::CompareNoCaseAscii(std::string_view(text).substr(0, head.size()), head) == 0;
}

void AddAllowedLocked(const CNorqString& directory) {
    for (const CNorqString& d : g_allowed)
        if (d == directory)
            return;
    g_allowed.push_back(directory);
    ++g_allowedVersion;
}

bool IsAllowedLocked(const std::string& real) {
    for (const CNorqString& d : g_allowed)
        if (RealPathInside(real, FolderRealPath(d)))
            return true;
    return false;
}

void ReplaceProgDir(CNorqString& text, const CNorqString& dir) {
    for (size_t at = 0; (at = text.find("$PROGDIR$", at)) != std::string::npos; at += dir.size())
        text.replace(at, 9, dir);
}

void LoadDocumentRootLocked() {
    CQVSStore& store = GetGlobalStore();
    CNorqString root;
    store.GetString("CATALOG.SOCKETSERVER.DOCUMENT_ROOT", root);
    // Called under the settings lock, with the program directory made.
    const CNorqString programDir = g_programDir;
    ReplaceProgDir(root, programDir);
    root = root.empty() ? programDir : AbsoluteIfExists(root);
    if (root.size() > 1 && root.back() == '\\')
        root.pop_back();
    if (root != programDir) {
        std::lock_guard<std::mutex> lock(g_allowedLock);
        AddAllowedLocked(root);
    }
    g_documentRoot = root;
    store.SetString("CATALOG.SOCKETSERVER.DOCUMENT_ROOT", root);
}

void LoadDirectoryIndex() {
    std::lock_guard<std::mutex> lock(g_indexLock);
    g_indexNames.clear();
    CNorqString names;
    if (!GetGlobalStore().GetString("CATALOG.SOCKETSERVER.DIRECTORY_INDEX", names))
        return;
    size_t at = 0;
    while (at < names.size()) {
        while (at < names.size() && std::isspace(static_cast<unsigned char>(names[at])))
            ++at;
        size_t end = at;
        while (end < names.size() && !std::isspace(static_cast<unsigned char>(names[end])))
            ++end;
        if (end > at)
            g_indexNames.emplace_back(names.substr(at, end - at));
        at = end;
    }
}

} // namespace

CNorqString GetProgramDir() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    if (g_programDir.empty())
        g_programDir = GetApp()->GetProgramFolder();
    return g_programDir;
}

CNorqString GetDocumentRoot() {
    GetProgramDir();
    bool loaded = false;
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        if (g_documentRoot.empty()) {
            LoadDocumentRootLocked();
            loaded = true;
        }
    }
    if (loaded)
        LoadDirectoryIndex();
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_documentRoot;
}

void ResetDocumentTables() {
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        g_documentRoot.clear();
        g_programDir.clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_indexLock);
        g_indexNames.clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_allowedLock);
        std::lock_guard<std::mutex> aliasLock(g_aliasLock);
        g_aliases.clear();
        g_allowed.clear();
        ++g_allowedVersion;
    }
}

void MakeDocumentPath(CNorqString& path) {
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return;
    if (path.size() >= 2 && platform::IsPathSeparator(path[0]) &&
        platform::IsPathSeparator(path[1]))
        return;
    if (path.empty() || !platform::IsPathSeparator(path[0]))
        path.insert(0, "/");
    path.insert(0, GetDocumentRoot());
}

bool FindDirectoryIndex(CNorqString& directory) {
    std::vector<CNorqString> names;
    {
        std::lock_guard<std::mutex> lock(g_indexLock);
        names = g_indexNames;
    }
    CNorqString base = directory;
    if (!base.empty() && !platform::IsPathSeparator(base.back()))
        base += "/";
    for (const CNorqString& name : names) {
        CNorqString candidate = base + name;
        if (IsRegularFile(candidate)) {
            directory = candidate;
            return true;
        }
    }
    return false;
}

bool IsAllowedDirectory(const CNorqString& path) {
    const std::string real = RealPath(path);
    std::lock_guard<std::mutex> lock(g_allowedLock);
    return IsAllowedLocked(real);
}

bool IsAllowedRealPath(const CNorqString& realPath) {
    // Each thread keeps the real paths of the allowed directories: while
    // the table is unchanged they are resolved again once a second, not for
    // every file (three stats and two shared locks).
    struct Folders {
        uint64_t version = 0;
        std::chrono::steady_clock::time_point made;
        std::vector<std::string> real;
    };
    thread_local Folders folders;
    const auto now = std::chrono::steady_clock::now();
    if (folders.version != g_allowedVersion.load() || now - folders.made > std::chrono::seconds(1)) {
        std::lock_guard<std::mutex> lock(g_allowedLock);
        folders.version = g_allowedVersion.load();
        folders.made = now;
        folders.real.clear();
        for (const CNorqString& d : g_allowed)
            folders.real.push_back(FolderRealPath(d));
    }
    for (const std::string& folder : folders.real)
        if (RealPathInside(realPath, folder))
            return true;
    return false;
}

bool IsPathInside(const CNorqString& file, const CNorqString& folder) {
    std::string real;
    if (!ExistingRealPath(file, real) || !Exists(folder))
        return false;
    return RealPathInside(real, FolderRealPath(folder));
}

void NormalizeUrlPrefix(CNorqString& prefix) {
    prefix.Replace('\\', '/');
    if (prefix.empty() || prefix.front() != '/')
        prefix.insert(0, "/");
    if (prefix.back() != '/')
        prefix += "/";
}

bool AddAliasPath(const CNorqString& prefixIn, const CNorqString& directoryIn) {
    CNorqString prefix = prefixIn;
    NormalizeUrlPrefix(prefix);
    CNorqString directory = directoryIn;
    // An absolute folder that exists stays as it is (what a drive path is
    // on Windows); other paths are placed below the document root.
    if (directory.empty() || !platform::IsPathSeparator(directory[0]) || !Exists(directory))
        MakeDocumentPath(directory);
    directory = AbsoluteIfExists(directory);
    if (prefix.size() <= 2 || !Exists(directory))
        return false;
    const CNorqString root = GetDocumentRoot();
    directory.Replace('\\', '/');
    std::lock_guard<std::mutex> allowedLock(g_allowedLock);
    if (!IsAllowedLocked(RealPath(directory)) && directory != root)
        AddAllowedLocked(directory);
    std::lock_guard<std::mutex> lock(g_aliasLock);
    return g_aliases.emplace(prefix, directory).second;
}

bool RemoveAliasPath(const CNorqString& prefixIn) {
    CNorqString prefix = prefixIn;
    NormalizeUrlPrefix(prefix);
    std::lock_guard<std::mutex> allowedLock(g_allowedLock);
    std::lock_guard<std::mutex> lock(g_aliasLock);
    auto it = g_aliases.find(prefix);
    if (it == g_aliases.end())
        return false;
    const CNorqString directory = it->second;
    g_aliases.erase(it);
    bool stillUsed = false;
    for (const auto& alias : g_aliases)
        stillUsed = stillUsed || alias.second == directory;
    if (!stillUsed)
        for (auto a = g_allowed.begin(); a != g_allowed.end(); ++a)
            if (*a == directory) {
                g_allowed.erase(a);
                ++g_allowedVersion;
                break;
            }
    return true;
}

bool ResolveAliasPath(const CNorqString& path, CNorqString& result) {
    result = path;
    if (path.size() <= 2 || path[0] != '/')
        return false;
    const size_t slash = path.find('/', 1);
    if (slash == std::string::npos)
        return false;
    const CNorqString segment = path.substr(0, slash + 1);
    std::lock_guard<std::mutex> lock(g_aliasLock);
    auto it = g_aliases.find(segment);
    if (it == g_aliases.end())
        return false;
    result = it->second + CNorqString(path.substr(slash));
    return true;
}

CNorqString AliasDirectoryOf(const CNorqString& mappedPath) {
    std::lock_guard<std::mutex> lock(g_aliasLock);
    for (const auto& alias : g_aliases) {
        const CNorqString& dir = alias.second;
        if (mappedPath.compare(0, dir.size(), dir) == 0 &&
            (mappedPath.size() == dir.size() || mappedPath[dir.size()] == '/'))
            return dir;
    }
    return CNorqString();
}

bool FilePathToUrl(const CNorqString& file, CNorqString& result) {
    if (file.empty())
        return false;
    CNorqString full = platform::FullPath(platform::ToNativePath(file));
    if (full.empty() || !IsAllowedDirectory(full))
        return false;
    auto finish = [&result](const CNorqString& prefix, CNorqString rest) {
        if (!rest.empty() && platform::IsPathSeparator(rest[0]))
            rest.erase(0, 1);
        rest.Replace('\\', '/');
        result = prefix + rest;
        return true;
    };
    const CNorqString root = GetDocumentRoot();
    if (StartsWithNoCase(full, root))
        return finish("/", full.substr(root.size()));
    full.Replace('\\', '/');
    std::lock_guard<std::mutex> lock(g_aliasLock);
    for (const auto& alias : g_aliases)
        if (StartsWithNoCase(full, alias.second))
            return finish(alias.first, full.substr(alias.second.size()));
    return false;
}

std::vector<std::pair<CNorqString, CNorqString>> GetAliasTable() {
    std::lock_guard<std::mutex> lock(g_aliasLock);
    return {g_aliases.begin(), g_aliases.end()};
}
