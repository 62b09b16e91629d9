/*
 * Hands out names for temporary files, remembers them in named sets with their time of creation,
 * and deletes the files by age, on request or when the object ends. SetFolderLocked makes a folder
 * the current one, adds its resolved path to the accepted roots and moves the lock file there.
 * DeleteTempFile deletes only below those roots and queues what it could not delete for a later
 * try. The public methods share this state under one recursive mutex, which they need because they
 * call each other while holding it.
 */
#include "foundation/tmp_files.h"

#include "foundation/constants.h"
#include "foundation/file_path.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/system_utils.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int64_t kPendingRetrySeconds = 30;

using Lock = std::lock_guard<std::recursive_mutex>;

// Uses lstat, so a link counts as existing even when its target is gone.
bool PathExists(const CNorqString& path) {
    struct stat st;
    const std::string native = platform::ResolvePath(path);
    return !native.empty() && lstat(native.c_str(), &st) == 0;
}

// A missing file counts as deleted; otherwise deleted when it is gone after
// DeleteFileUtf8 (which makes a read-only file writable first). The file
// found is checked again by its exact name: a case-blind search of a large
// folder for every deleted file would make clearing the folder quadratic.
bool CheckedDelete(const CNorqString& path) {
    struct stat st;
    const std::string native = platform::ResolvePath(path);
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return true;
    DeleteFileUtf8(CUtf8Conv(native.c_str()), false);
    return lstat(native.c_str(), &st) != 0;
}

// Deletes the named files in two passes: names that exist as written go
// first; the others are matched against one listing per folder, read after
// the first pass. No name costs a case-blind search of its whole folder,
// which made clearing a folder of many files quadratic. The result tells
// for each name whether its file is gone.
std::vector<bool> DeleteNamedFiles(const std::vector<const CNorqString*>& names) {
    std::vector<bool> gone(names.size(), false);
    std::vector<size_t> inexact;
    for (size_t i = 0; i < names.size(); ++i) {
        struct stat st;
        // ToNativePath is used here instead of ResolvePath so that a name missing as written does
        // not start a search of its folder.
        const std::string native = platform::ToNativePath(*names[i]);
        if (!native.empty() && lstat(native.c_str(), &st) == 0)
            gone[i] = CheckedDelete(*names[i]);
        else
            inexact.push_back(i);
    }
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::unordered_map<std::string, std::unordered_set<std::string>> listings;
    for (size_t i : inexact) {
        const std::string native = platform::ToNativePath(*names[i]);
        const size_t slash = native.rfind('/');
        const std::string parent =
            slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
        // A folder is read once, when its first name comes up. If it cannot be opened, the listing
        // stays empty and its names count as gone.
        auto [listing, fresh] = listings.try_emplace(parent);
        if (fresh) {
            if (DIR* dir = opendir(platform::ResolvePath(parent).c_str())) {
                while (const dirent* entry = readdir(dir))
                    listing->second.insert(lower(entry->d_name));
                closedir(dir);
            }
        }
        const std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
        // Both sides are lowered for ASCII letters, so "A.TXT" matches a listed "a.txt". Only a
        // name that is listed in some case pays for the search inside CheckedDelete.
        gone[i] = !listing->second.count(lower(base)) || CheckedDelete(*names[i]);
    }
    return gone;
}

std::string RealPath(const std::string& native) {
    // With a null buffer realpath allocates the result, which must be freed here. It fails for a
    // path that does not exist, and the answer is then empty.
    char* real = realpath(native.c_str(), nullptr);
    if (!real)
        return {};
    std::string out(real);
    free(real);
    return out;
}

CNorqString JoinFolder(const CNorqString& folder, const CNorqString& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    // The system's separator: the name is shown to scripts as it is.
    return folder + "/" + name;
}

// True only for a whole component "..", with either separator: "a/../b" has one, "a..b" does not.
bool HasDotDotComponent(const std::string& text) {
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find_first_of("\\/", i);
        if (j == std::string::npos)
            j = text.size();
        if (text.compare(i, j - i, "..") == 0)
            return true;
        i = j + 1;
    }
    return false;
}

} // namespace

CTmpFiles::CTmpFiles() : m_lastDelete(int64_t(time(nullptr))) {}

CTmpFiles::~CTmpFiles() {
    // The order matters: the lock file and the registered files and folders must go first, since
    // the private folder is removed only if it is empty.
    ReleaseLock();
    Clear(true);
    if (m_usesPrivateFolder)
        platform::RemovePrivateTempFolderIfEmpty();
}

int64_t CTmpFiles::CurrentTime() const {
    return int64_t(time(nullptr));
}

bool CTmpFiles::GetSystemTempDir(CNorqString& out) {
    return CPathFinder::GetSpecialDir(out, QV_DIR_TEMP, false);
}

// Callers hold m_lock. The answer tells whether the folder could be locked; the folder becomes the
// current one either way.
bool CTmpFiles::SetFolderLocked(const CNorqString& folder) {
    m_tempDir = folder;
    m_tempDir2 = folder;
    std::string real = RealPath(platform::ResolvePath(folder));
    if (!real.empty()) {
        // Roots are added and not replaced, so files made in an earlier temporary folder can still
        // be deleted after a switch. Comparing resolved paths keeps a folder reached by two
        // spellings from being entered twice.
        bool known = false;
        for (const std::string& root : m_tempRoots)
            known = known || root == real;
        if (!known)
            m_tempRoots.push_back(real);
    }
    return LockDirectory(folder);
}

bool CTmpFiles::InitTempDir() {
    Lock lock(m_lock);
    CNorqString dir;
    if (!GetSystemTempDir(dir))
        return false;
    m_usesPrivateFolder = true;
    // The result is left aside: a folder that cannot be locked is still used.
    SetFolderLocked(dir);
    return true;
}

bool CTmpFiles::SetTempDir(const CNorqString& folder) {
    if (folder.empty())
        return false;
    Lock lock(m_lock);
    // Setting the current folder again succeeds without a new probe and without releasing the
    // lock.
    if (folder == m_tempDir)
        return true;
    CFilePath probe(folder, CFilePath::kDirectoryReadable);
    if (!probe.CanWriteDirectory())
        return false;
    SetFolderLocked(folder);
    return true;
}

// Chooses the system folder on first use. The answer is empty when that folder cannot be found.
CNorqString CTmpFiles::GetTempDir() {
    Lock lock(m_lock);
    if (m_tempDir.empty())
        InitTempDir();
    return m_tempDir;
}

// Takes a folder into the care of this object: Clear(true) deletes it with its contents, while
// ClearKeepingFolders deletes just the files below it.
bool CTmpFiles::RegisterDirectory(const CNorqString& folder) {
    if (folder.empty())
        return false;
    Lock lock(m_lock);
    m_folders.push_back(folder);
    return true;
}

// The name is "t", the GUID without its dashes, a dot and the extension, so callers pass the
// extension without a dot.
CNorqString CTmpFiles::NewBaseName(const CNorqString& extension) const {
    CNorqString guid = CreateGuidString();
    guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
    CNorqString name;
    name.Format("t%s", guid.c_str());
    return name + "." + extension;
}

// Makes and registers a name but does not create the file. An extension with a separator is
// refused, as it would lead into another folder; out is then empty.
CNorqString CTmpFiles::CreateTempFileName(CNorqString& out, const CNorqString& extension) {
    out.clear();
    if (extension.find_first_of("\\/") != std::string::npos)
        return out;
    Lock lock(m_lock);
    out = JoinFolder(GetTempDir(), NewBaseName(extension));
    AddFile(out, QV_TMP_DEFAULT_SET);
    return out;
}

CNorqString CTmpFiles::CreateTempFileNameIn(CNorqString& out, const CNorqString& extension,
                                            const CNorqString& folder) {
    Lock lock(m_lock);
    const CNorqString current = GetTempDir();
    // Switches the current folder for one name and back again, moving the lock file each time. The
    // mutex is held throughout, so other threads do not see the switch. If the folder is refused,
    // the name is made in the current one. The other folder stays among the roots, so
    // DeleteTempFile accepts the file later.
    const bool moved = !folder.empty() && folder != current && SetTempDir(folder);
    CreateTempFileName(out, extension);
    if (moved)
        SetTempDir(current);
    return out;
}

bool CTmpFiles::CreateTempFileNameEx(CNorqString& outPath, CNorqString& outSecondPath,
                                     const CNorqString& setName, const CNorqString& extension,
                                     const CNorqString& prefix) {
    outPath.clear();
    outSecondPath.clear();
    // The prefix may name a subfolder, as in "sub/x", so separators are allowed in it; absolute
    // paths, drive letters and ".." are refused to keep the result below the temporary folder.
    if (platform::IsAbsolutePath(prefix) || platform::HasDriveLetter(prefix) ||
        HasDotDotComponent(prefix) || extension.find_first_of("\\/") != std::string::npos)
        return false;
    Lock lock(m_lock);
    const CNorqString relative = prefix + NewBaseName(extension);
    outPath = relative;
    // Must come before m_tempDir2 is read, because the first call is what fills it.
    const CNorqString dir = GetTempDir();
    CFilePath probe(dir, CFilePath::kDirectoryReadable);
    // When the folder cannot be written, outPath stays the relative name, outSecondPath stays
    // empty, and the relative name is what gets registered.
    if (probe.CanWriteDirectory()) {
        outSecondPath = JoinFolder(m_tempDir2, relative);
        outPath = JoinFolder(dir, relative);
    }
    AddFile(outPath, setName);
    return !outPath.empty();
}

bool CTmpFiles::AddFile(const CNorqString& fileName, const CNorqString& setName) {
    if (fileName.empty() || setName.empty())
        return false;
    Lock lock(m_lock);
    m_sets[setName].push_back({fileName, CurrentTime()});
    return true;
}

// Answers the root that holds the file, or an empty text. Callers hold m_lock; GetTempRootOf is
// the form that takes it.
std::string CTmpFiles::TempRootOf(const CNorqString& fileName) const {
    // The folder that holds the file, with links and ".." resolved, must lie
    // inside one of the temporary folders.
    std::string native = platform::ResolvePath(platform::FullPath(fileName));
    size_t slash = native.rfind('/');
    if (slash == std::string::npos)
        return {};
    // Only the parent is resolved, not the file itself, so a link is judged by where it lies and
    // not by its target. A parent that does not exist belongs to no root.
    std::string parent = RealPath(slash == 0 ? "/" : native.substr(0, slash));
    if (parent.empty())
        return {};
    for (const std::string& root : m_tempRoots)
        if (parent == root || parent.rfind(root + "/", 0) == 0)
            return root;
    return {};
}

std::string CTmpFiles::GetTempRootOf(const CNorqString& fileName) const {
    Lock lock(m_lock);
    return TempRootOf(fileName);
}

// True when the file is gone or was never there; false when it lies outside the temporary folders
// or could not be deleted, in which case it joins m_pending.
bool CTmpFiles::DeleteTempFile(const CNorqString& fileName) {
    Lock lock(m_lock);
    const int64_t now = CurrentTime();
    // The gap is measured from the previous call, so a quick series of deletions does not try the
    // whole queue again each time.
    if (now - m_lastDelete > kPendingRetrySeconds && !m_pending.empty()) {
        std::vector<CNorqString> still;
        for (const CNorqString& name : m_pending)
            if (!CheckedDelete(name))
                still.push_back(name);
        m_pending.swap(still);
    }
    m_lastDelete = now;
    auto set = m_sets.find(QV_TMP_DEFAULT_SET);
    if (set != m_sets.end()) {
        for (auto it = set->second.begin(); it != set->second.end(); ++it) {
            if (it->name == fileName) {
                // Erasing invalidates the iterator, so the loop must end here. The entry goes
                // whatever becomes of the file: one that cannot be deleted is tracked by m_pending
                // from then on.
                set->second.erase(it);
                break;
            }
        }
    }
    if (!PathExists(fileName))
        return true;
    if (!IsBelowTempFolders(fileName)) {
        Log() << "[CTmpFiles: not in the temporary folder, not deleted: " << fileName << "]\n";
        return false;
    }
    if (CheckedDelete(fileName))
        return true;
    m_pending.push_back(fileName);
    return false;
}

void CTmpFiles::CleanUpSet(int64_t ageSeconds, const CNorqString& setName) {
    Lock lock(m_lock);
    auto set = m_sets.find(setName);
    if (set == m_sets.end())
        return;
    const int64_t now = CurrentTime();
    // These pointers lead into set->second, which must not change before the loop below has
    // compared them.
    std::vector<const CNorqString*> old;
    // Strictly older: with an age of 60, a file made 60 seconds ago stays and one made 61 seconds
    // ago goes.
    for (const Entry& e : set->second)
        if (now - e.created > ageSeconds)
            old.push_back(&e.name);
    const std::vector<bool> gone = DeleteNamedFiles(old);
    std::vector<Entry> kept;
    size_t next = 0;
    for (Entry& e : set->second) {
        // The old names are in the order of the entries, so one index walks along both. It moves
        // on for each old entry, gone or not; an entry whose file is still there is kept for the
        // next clean-up.
        if (next < old.size() && old[next] == &e.name && gone[next++])
            continue;
        kept.push_back(std::move(e));
    }
    set->second.swap(kept);
}

void CTmpFiles::CleanUpAll(int64_t ageSeconds) {
    Lock lock(m_lock);
    // The key is passed by reference while the map is walked; that works because CleanUpSet
    // changes a set's entries but adds or removes no set.
    for (auto& set : m_sets)
        CleanUpSet(ageSeconds, set.first);
}

void CTmpFiles::Clear(bool withFolders) {
    Lock lock(m_lock);
    std::vector<const CNorqString*> names;
    for (auto& set : m_sets)
        for (const Entry& e : set.second)
            names.push_back(&e.name);
    // Must run before m_sets.clear(), as the names point into the sets. Entries are forgotten even
    // when their file could not be deleted.
    DeleteNamedFiles(names);
    m_sets.clear();
    if (withFolders) {
        for (const CNorqString& folder : m_folders)
            DeleteDirectory(folder, true);
        m_folders.clear();
    }
}

namespace {

// Deletes the files below a folder and keeps every folder; links are
// removed, never followed; lock files stay.
void DeleteFilesBelow(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == QV_TMP_LOCK_NAME)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat reports a link to a folder as a link, so it goes to unlink and not into the
        // recursion.
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            DeleteFilesBelow(path);
        else
            unlink(path.c_str());
    }
    closedir(dir);
}

} // namespace

void CTmpFiles::ClearKeepingFolders() {
    Lock lock(m_lock);
    // Clear(false) leaves m_folders filled, and the loop below needs it.
    Clear(false);
    for (const CNorqString& folder : m_folders)
        DeleteFilesBelow(platform::ResolvePath(folder));
    m_folders.clear();
}

bool CTmpFiles::DeleteDirectory(const CNorqString& folder, bool recurse) {
    // The leading "::" selects the global function; without it the lookup would stop at this
    // member.
    return ::DeleteDirectory(CUtf8Conv(folder.c_str()), recurse, recurse) == 0;
}

bool CTmpFiles::LockDirectory(const CNorqString& folder) {
    Lock lock(m_lock);
    CFilePath dir(folder, CFilePath::kModeDirectory);
    if ((dir.GetMode() & CFilePath::kModeDirectory) == 0)
        return false;
    // One lock is held at a time. The old one is released only after the new folder proved to be a
    // directory; if the open below fails, none is held.
    ReleaseLock();
    m_lockPath = JoinFolder(folder, QV_TMP_LOCK_NAME);
    // Never through a planted link; the shared flock lets other programs
    // see that the folder is in use.
    m_lockFd = open(platform::ResolvePath(m_lockPath).c_str(),
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd < 0) {
        m_lockPath.clear();
        return false;
    }
    // LOCK_NB makes the call return at once instead of waiting. Its result does not affect the
    // answer, which tells that the lock file is open.
    flock(m_lockFd, LOCK_SH | LOCK_NB);
    return true;
}

// Can be called without a lock held. Closing the descriptor also drops the flock, and the path is
// cleared last because unlink still needs it.
void CTmpFiles::ReleaseLock() {
    Lock lock(m_lock);
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
        unlink(platform::ResolvePath(m_lockPath).c_str());
    }
    m_lockPath.clear();
}

bool CTmpFiles::IsLocked() const {
    Lock lock(m_lock);
    return m_lockFd >= 0;
}

CNorqString CTmpFiles::GetLockPath() const {
    Lock lock(m_lock);
    return m_lockPath;
}

size_t CTmpFiles::GetSetSize(const CNorqString& setName) const {
    Lock lock(m_lock);
    auto set = m_sets.find(setName);
    return set == m_sets.end() ? 0 : set->second.size();
}

size_t CTmpFiles::GetPendingCount() const {
    Lock lock(m_lock);
    return m_pending.size();
}
