/*
 * Opens, reads, writes, copies, moves and deletes files and folders named by UTF-8 or wide paths,
 * and answers small questions about paths, drives and the environment. The file operations turn a
 * path into its native Linux name first and work on that with system calls; failure comes back as
 * false, null or -1 rather than as an exception of their own. Larger operations build on smaller
 * ones: a move across file systems is an exclusive copy followed by a delete, and deleting a
 * folder calls itself for subfolders. Change-check scopes are separate from this and only keep a
 * number per thread.
 */
#include "foundation/file_utils.h"

#include "foundation/file_path.h"
#include "platform/crt_stream.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<uint64_t> g_lastCheckScope{0};
// Zero means that the thread is in no scope; the shared counter hands out numbers from 1, so
// threads do not get the same one.
thread_local uint64_t t_checkScope = 0;

} // namespace

// Only the outermost scope of a thread takes a number and clears it again. A nested scope leaves
// both to it, so Current() stays the same until the outermost one ends.
ChangeCheckScope::ChangeCheckScope() : m_outer(t_checkScope == 0) {
    if (m_outer)
        t_checkScope = ++g_lastCheckScope;
}

ChangeCheckScope::~ChangeCheckScope() {
    if (m_outer)
        t_checkScope = 0;
}

uint64_t ChangeCheckScope::Current() {
    return t_checkScope;
}

namespace {

constexpr size_t kWipeBlock = 65536;

std::string Native(const CUtf8Conv& path) {
    return platform::ResolvePath(path.GetUtf8());
}

// Keeps the fopen mode letters Linux knows; false when the mode has no
// leading r, w or a.
bool CleanMode(const std::string& mode, std::string& out) {
    out.clear();
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    // Other letters are dropped: "rt" becomes "re" and "w+b" becomes "w+be", with the "e" added
    // below.
    for (char c : mode)
        if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b' || c == 'x')
            out += c;
    out += 'e'; // close-on-exec: started programs do not inherit our files
    return true;
}

// Overwrites a regular file with zero bytes up to its length.
void WipeFile(const std::string& native) {
    // Opened without O_TRUNC, so the zeros are written over the existing length. O_NOFOLLOW
    // refuses a link as the last component, which keeps the file it names from being overwritten.
    int fd = open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::vector<char> zeros(kWipeBlock, 0);
        uint64_t left = uint64_t(st.st_size);
        while (left) {
            // A file of 150000 bytes is written as 65536, 65536 and 18928 bytes.
            size_t n = left < kWipeBlock ? size_t(left) : kWipeBlock;
            if (!platform::WriteAll(fd, zeros.data(), n))
                break;
            left -= n;
        }
        // The zeros must be sent to the disk before DeleteFileUtf8 unlinks the file; pages still
        // waiting in memory could otherwise be dropped with it.
        fsync(fd);
    }
    close(fd);
}

std::string WithoutTrailingSeparator(std::string p) {
    if (p.size() > 1 && platform::IsPathSeparator(p.back()) &&
        !(p.size() == 3 && platform::HasDriveRoot(p)))
        p.pop_back();
    return p;
}

std::string DirectoryPartOf(const std::string& pattern) {
    // "C:\tmp\*.log" gives "C:\tmp\"; a pattern without a separator gives an empty text, so names
    // put behind it stay relative.
    size_t cut = pattern.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

} // namespace

// Works on repaired copies of both texts. The caller owns the returned stream and must close it;
// null stands for an empty path, an unusable mode or a failed open.
FILE* OpenFileUtf8(const CNorqString& path, const CNorqString& mode) {
    CNorqString p = path, m = mode;
    RepairUtf8(p);
    RepairUtf8(m);
    std::string cleanMode;
    if (p.empty() || !CleanMode(m, cleanMode))
        return nullptr;
    return fopen(platform::ResolvePath(p).c_str(), cleanMode.c_str());
}

bool ReadFileToBuffer(const CNorqString& path, QVMemBuffer<char>& buffer, uint32_t& size) {
    size = 0;
    FILE* f = OpenFileUtf8(path, "rb");
    if (!f)
        return false;
    constexpr uint64_t kMax = 0xFFFFFF00u; // the buffer counts in 32 bits
    struct stat st;
    uint64_t expected = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
    bool ok = expected < kMax;
    uint64_t length = 0;
    // Read to the end whatever the file claims: a file may shrink or grow
    // while it is read, and some report no size at all.
    uint64_t chunk = expected + 1;
    while (ok) {
        // At the limit the chunk shrinks to what still fits; once that is 0, the test below gives
        // the file up as too large.
        if (length + chunk > kMax)
            chunk = kMax - length;
        // Grow geometrically when the file turns out larger than it said.
        const uint64_t want = length + chunk, cap = buffer.GetCapacity();
        if (want >= cap && cap &&
            !buffer.EnsureCapacity(uint32_t(std::min(kMax, std::max(want, 2 * cap))))) {
            ok = false;
            break;
        }
        char* data = buffer.SetLength(uint32_t(want));
        if (!data || chunk == 0) {
            ok = false;
            break;
        }
        size_t got = fread(data + length, 1, size_t(chunk), f);
        length += got;
        if (got < chunk) {
            // A short read means either the end of the file or an error, and only ferror tells
            // them apart.
            ok = !ferror(f);
            break;
        }
        chunk = 65536;
    }
    fclose(f);
    if (!ok) {
        buffer.Free();
        return false;
    }
    // Cuts the buffer back from the requested length to the bytes that were really read.
    buffer.SetLength(uint32_t(length));
    size = uint32_t(length);
    return true;
}

bool ReadFileToString(const CNorqString& path, CNorqString& out) {
    QVMemBuffer<char> buffer;
    uint32_t size = 0;
    if (!ReadFileToBuffer(path, buffer, size)) {
        out.clear();
        return false;
    }
    // An empty file gives an empty text and still counts as success; the buffer's pointer is not
    // used then.
    out.assign(size ? buffer.GetData() : "");
    return true;
}

bool WriteBufferToFile(const CNorqString& path, const void* bytes, size_t n) {
    FILE* f = OpenFileUtf8(path, "wb");
    if (!f)
        return false;
    bool ok = n == 0 || fwrite(bytes, 1, n, f) == n;
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the stream is closed after a failed write too.
    return fclose(f) == 0 && ok;
}

bool CopyFileUtf8(const CUtf8Conv& source, const CUtf8Conv& target, bool failIfExists) {
    const std::string from = Native(source), to = Native(target);
    if (from.empty() || to.empty())
        return false;
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st, existing;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    // The same device and inode mean that both names lead to one file, perhaps through a link;
    // opening it with O_TRUNC would empty the source before it is read.
    if (stat(to.c_str(), &existing) == 0 &&
        (failIfExists || (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino))) {
        close(in);
        return false;
    }
    // O_EXCL also refuses a target created between the check above and the open.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = open(to.c_str(), flags, st.st_mode & 0777);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!platform::WriteAll(out, buf.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // The mode given to open was reduced by the umask, so the full permission bits are set
        // here. The times follow after the last write, which would have changed them again.
        fchmod(out, st.st_mode & 07777);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    // close comes first in the condition so that it runs even after a failed copy; its own failure
    // counts as one too.
    ok = close(out) == 0 && ok;
    close(in);
    // No partial copy is left behind. A target that existed before is removed as well, its old
    // content having been cut off by the open.
    if (!ok)
        unlink(to.c_str());
    return ok;
}

bool CopyFileOverwrite(const CNorqString& source, const CNorqString& target) {
    return CopyFileUtf8(CUtf8Conv(source, false), CUtf8Conv(target, false), false);
}

bool MoveFileNoReplace(const CUtf8Conv& source, const CUtf8Conv& target, bool copyAcross) {
    const std::string from = Native(source), to = Native(target);
    if (from.empty() || to.empty())
        return false;
    // The kernel checks for the target and renames in one step, so an existing target is not
    // replaced.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    struct stat st;
    // The order of the conditions matters: lstat, which may change errno, runs only after EINVAL
    // or ENOSYS, so an EXDEV from the rename is still there for the test below.
    if ((errno == EINVAL || errno == ENOSYS) && lstat(to.c_str(), &st) != 0 && errno == ENOENT) {
        // A file system without the no-replace rename: the target was
        // just seen missing.
        return rename(from.c_str(), to.c_str()) == 0;
    }
    if (!copyAcross || errno != EXDEV || lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The exclusive copy refuses an existing target, also one that appeared
    // after the rename was tried.
    if (!CopyFileUtf8(source, target, true))
        return false;
    // When the source cannot be removed, the copy goes again, so that a failed move does not leave
    // the file in two places.
    if (unlink(from.c_str()) != 0) {
        unlink(to.c_str());
        return false;
    }
    return true;
}

int MakeDirectoryUtf8(const CUtf8Conv& path) {
    const std::string native = Native(path);
    // Creates one level only: a missing parent or an existing folder gives -1. The umask reduces
    // the 0777.
    return !native.empty() && mkdir(native.c_str(), 0777) == 0 ? 0 : -1;
}

int AccessUtf8(const CUtf8Conv& path, int mode) {
    const std::string native = Native(path);
    // Bit 2 asks for writing and bit 4 for reading, so 6 asks for both; with neither bit only
    // existence is tested.
    int how = ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
    return !native.empty() && access(native.c_str(), how ? how : F_OK) == 0 ? 0 : -1;
}

bool FileExists(const CUtf8Conv& path) {
    struct stat st;
    const std::string native = Native(path);
    // stat follows links, so a link to a regular file counts, while a folder does not.
    return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileReadable(const CUtf8Conv& path) {
    CFilePath probe(path.GetWide(), CFilePath::kFileReadable);
    return probe.IsReadable();
}

int DeleteFileUtf8(const CUtf8Conv& path, bool wipe) {
    const std::string native = Native(path);
    struct stat st;
    // lstat looks at the link itself, so a link is neither made writable nor wiped but simply
    // unlinked, and its target stays.
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode)) {
        // Must come before the wipe, which has to open the file for writing.
        if (access(native.c_str(), R_OK) == 0)
            platform::SetReadOnly(native, false);
        if (wipe)
            WipeFile(native);
    }
    return unlink(native.c_str()) == 0 ? 0 : -1;
}

int DeleteDirectory(const CUtf8Conv& path, bool deleteFiles, bool recurse) {
    // With a final separator lstat would follow a link to a folder, and the link test below would
    // not see it.
    const std::string dir = WithoutTrailingSeparator(path.GetUtf8());
    const std::string native = platform::ResolvePath(dir);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) // a link to a folder goes, what it names stays
        return unlink(native.c_str()) == 0 ? 0 : -1;
    std::vector<platform::FileInfo> entries;
    if ((deleteFiles || recurse) && S_ISDIR(st.st_mode) &&
        platform::ListDirectory(dir + "\\*.*", entries)) {
        for (const platform::FileInfo& e : entries) {
            // Skipping "." and ".." keeps the recursion from entering this folder again or
            // climbing to its parent. Entries with the system attribute stay, and the final rmdir
            // then fails because the folder is not empty.
            if (e.name == "." || e.name == ".." || (e.attributes & platform::kAttrSystem))
                continue;
            const std::string child = dir + "\\" + e.name;
            const bool isDir = e.attributes & platform::kAttrDirectory;
            if (e.attributes & platform::kAttrReparsePoint) {
                // Links are removed but not entered, so nothing outside the folder is deleted
                // through them.
                if (isDir ? recurse : deleteFiles)
                    unlink(platform::ResolvePath(child).c_str());
            } else if (isDir) {
                // Results for the entries are not collected: whatever could not be deleted makes
                // the rmdir at the end fail, and that gives the -1.
                if (recurse)
                    DeleteDirectory(CUtf8Conv(child.c_str()), deleteFiles, recurse);
            } else if (deleteFiles) {
                DeleteFileUtf8(CUtf8Conv(child.c_str()), false);
            }
        }
    }
    if (access(native.c_str(), F_OK) == 0)
        platform::SetReadOnly(native, false);
    return rmdir(native.c_str()) == 0 ? 0 : -1;
}

int DeleteFilesOlderThan(const CUtf8Conv& pattern, int64_t ageSeconds) {
    const std::string text = pattern.GetUtf8();
    if (ageSeconds < 0 || text.empty())
        return -1;
    const int64_t now = int64_t(time(nullptr));
    std::vector<platform::FileInfo> entries;
    // A folder that cannot be listed counts as nothing to delete and gives 0; -1 is kept for a
    // negative age or an empty pattern.
    if (!platform::ListDirectory(text, entries))
        return 0;
    const std::string dir = DirectoryPartOf(text);
    int deleted = 0;
    for (const platform::FileInfo& e : entries) {
        if (e.name == "." || e.name == ".." ||
            (e.attributes & (platform::kAttrDirectory | platform::kAttrSystem)))
            continue;
        // The age must be exceeded: with 3600 seconds, a file written 3601 seconds ago goes and
        // one written exactly 3600 seconds ago stays. Only successful deletions are counted.
        if (now - e.lastWriteTime > ageSeconds &&
            DeleteFileUtf8(CUtf8Conv((dir + e.name).c_str()), false) == 0)
            ++deleted;
    }
    return deleted;
}

bool MakeRelativePath(const CNorqString& base, const CNorqString& target, CNorqString& out) {
    out.clear();
    // The added separator marks the base as a folder, so its last name counts as a level to climb
    // out of; an empty base is the current folder.
    const std::string from = platform::StoredCasePath(
        platform::FullPath((base.empty() ? std::string(".") : std::string(base)) + "\\"));
    const std::string to = platform::StoredCasePath(platform::FullPath(target));
    if (from.empty() || to.empty())
        return false;
    const size_t n = from.size() < to.size() ? from.size() : to.size();
    size_t common = 0, last = std::string::npos;
    for (size_t i = 0; i < n; ++i) {
        if (platform::CompareNoCaseAscii(from.substr(i, 1), to.substr(i, 1)) != 0 &&
            !(platform::IsPathSeparator(from[i]) && platform::IsPathSeparator(to[i])))
            break;
        if (platform::IsPathSeparator(from[i]) && platform::IsPathSeparator(to[i])) {
            ++common;
            // Remembers the last separator both paths share, since a match that ends inside a
            // name, as with "ab" and "ac", is no common folder.
            last = i;
        }
    }
    // Without a common separator, as on different drives, no relative path exists. A network path
    // needs four: two in front, one after the host and one after the share, so host and share must
    // both agree.
    if (last == std::string::npos || (from[0] == '\\' && common < 4))
        return false;
    // One step up for each folder left in the base. From "C:\a\b\" to "C:\a\c\f.txt" the last
    // common separator is at index 4, "b\" gives one "..\", and the result is "..\c\f.txt".
    for (size_t i = last + 1; i < from.size(); ++i)
        if (platform::IsPathSeparator(from[i]))
            out += "..\\";
    out += to.substr(last + 1);
    return true;
}

bool GetShortPathUtf8(const CNorqString& path, CNorqString& out) {
    // The path itself serves as the short form, but only when it exists; otherwise out is left
    // unchanged.
    if (path.empty() || platform::GetFileAttributes(path) == platform::kInvalidAttributes)
        return false;
    out = path;
    return true;
}

int GetDriveTypeOfPath(const CNorqString& path) {
    CNorqString p = path;
    RepairUtf8(p);
    return platform::GetDriveType(p);
}

std::u16string GetLastErrorText() {
    // Saved before anything else, because later calls may change errno. For the same reason the
    // caller must ask right after the failure.
    const int error = errno;
    std::u16string wide;
    Utf8ToWide(CNorqString(platform::ErrorText(error)), wide);
    return wide;
}

CNorqString GetEnvironmentVariableUtf8(const CNorqString& name) {
    CNorqString n = name;
    RepairUtf8(n);
    CNorqString value = platform::GetEnvironment(n);
    RepairUtf8(value);
    return value;
}

std::u16string ExpandEnvironmentVariables(const std::u16string& text) {
    // Text without a percent sign comes back as it is and is spared the conversion to UTF-8 and
    // back.
    if (text.find(u'%') == std::u16string::npos)
        return text;
    CNorqString utf8;
    WideToUtf8(text, utf8);
    CNorqString expanded = platform::ExpandEnvironmentReferences(utf8);
    RepairUtf8(expanded);
    std::u16string out;
    Utf8ToWide(expanded, out);
    return out;
}

CNorqString GetAppDataFolder(bool common) {
    return common ? platform::CommonDataFolder() : platform::UserConfigFolder();
}

std::u16string GetAppDataFolderW(bool common) {
    std::u16string out;
    Utf8ToWide(GetAppDataFolder(common), out);
    return out;
}
