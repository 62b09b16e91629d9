#pragma once
// File helpers on UTF-8 paths: open, read and write whole files, copy,
// delete (with optional wiping), delete trees and old files, folders, access
// tests, relative paths, drive types, environment and special folders.
//
// Paths may be written the Windows way (backslashes, "C:\" roots, another
// case than on disk); the platform layer maps them when the file system is
// reached. The helpers report failure through their results and never throw.

#include "foundation/norq_string.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Whether a file time (CLOCK_REALTIME) is at least 100 ms older than now.
// A change in the same clock tick as the time leaves it as it is, so only a
// settled time tells that a later change will show.
inline bool IsFileTimeSettled(const timespec& time, const timespec& now) {
    constexpr int64_t kSettledNanoseconds = 100'000'000;
    return (static_cast<int64_t>(now.tv_sec) - time.tv_sec) * 1'000'000'000 +
               (now.tv_nsec - time.tv_nsec) >=
           kSettledNanoseconds;
}

// One unit of work on this thread (a session request): file checks that
// notice changes between units (a database file's change stamp) may answer
// within it from what they found earlier in it, instead of asking the file
// system again a few microseconds later. A scope made inside another joins
// it.
class ChangeCheckScope {
public:
    ChangeCheckScope();
    ~ChangeCheckScope();
    ChangeCheckScope(const ChangeCheckScope&) = delete;
    ChangeCheckScope& operator=(const ChangeCheckScope&) = delete;

    // The id of this thread's scope (unique in the process); 0 outside one.
    static uint64_t Current();

private:
    bool m_outer;
};

// Opens a file with fopen modes ("rb", "wb", "rb+" ...); path and mode are
// repaired first (text that is not UTF-8 is taken as Latin-1). Null on
// failure. The file is opened close-on-exec.
FILE* OpenFileUtf8(const CNorqString& path, const CNorqString& mode);

// Reads a whole file into the buffer (zero-terminated); size is the number of
// bytes actually read. False when the file cannot be opened or read, or when
// it is too large for the buffer.
bool ReadFileToBuffer(const CNorqString& path, QVMemBuffer<char>& buffer, uint32_t& size);

// The file's text up to its first zero byte; on failure out is emptied and
// the result is false.
bool ReadFileToString(const CNorqString& path, CNorqString& out);

// Writes the bytes as the whole file; true when all n bytes were written.
bool WriteBufferToFile(const CNorqString& path, const void* bytes, size_t n);

// Copies a file (contents, mode and times). With failIfExists an existing
// target is not overwritten. A file is never copied onto itself.
bool CopyFileUtf8(const CUtf8Conv& source, const CUtf8Conv& target, bool failIfExists);
bool CopyFileOverwrite(const CNorqString& source, const CNorqString& target);

// Moves or renames a file or folder without ever replacing a target: an
// existing target makes it fail. Across file systems (with copyAcross) a
// regular file is copied to a target created exclusively and the source is
// removed after the copy is complete (a failed copy leaves the source and
// no target); without copyAcross such a move fails.
bool MoveFileNoReplace(const CUtf8Conv& source, const CUtf8Conv& target, bool copyAcross = true);

// Creates one folder: 0 on success, -1 on failure.
int MakeDirectoryUtf8(const CUtf8Conv& path);

// The access test with the C runtime's modes (0 exists, 2 write, 4 read,
// 6 both): 0 when allowed, -1 otherwise.
int AccessUtf8(const CUtf8Conv& path, int mode);

// True when the path names an existing regular file.
bool FileExists(const CUtf8Conv& path);

// True when the path names a regular file that can be opened for reading.
bool IsFileReadable(const CUtf8Conv& path);

// Deletes a file: a read-only file is made writable first; with wipe, its
// contents are overwritten with zero bytes before it is unlinked. A symbolic
// link is unlinked itself, never wiped or changed through. 0 on success,
// -1 on failure.
int DeleteFileUtf8(const CUtf8Conv& path, bool wipe);

// Removes a folder; with deleteFiles its files go first, with recurse its
// sub-folders (system entries are skipped). Symbolic links are removed
// themselves and never followed. 0 when the folder is gone, -1 otherwise.
int DeleteDirectory(const CUtf8Conv& path, bool deleteFiles, bool recurse);

// Deletes the files matching a wildcard pattern whose last write lies more
// than age seconds in the past; the number deleted, -1 for a negative age or
// an empty pattern.
int DeleteFilesOlderThan(const CUtf8Conv& pattern, int64_t ageSeconds);

// The path of target relative to the folder base ("" means "."), written
// with backslashes ("..\c\f.txt"). False when the two have no common root
// (another drive, or for network paths fewer than four common separators).
bool MakeRelativePath(const CNorqString& base, const CNorqString& target, CNorqString& out);

// The short (8.3) form of an existing path: Linux has none, so it is the path
// itself. Out stays unchanged, and the result is false, when the path does
// not exist.
bool GetShortPathUtf8(const CNorqString& path, CNorqString& out);

// The drive type (DRIVE_* values of platform/file_info.h) of the file system
// that holds the path.
int GetDriveTypeOfPath(const CNorqString& path);

// The calling thread's last system error (errno): "<number> <message>".
std::u16string GetLastErrorText();

// The value of an environment variable, empty when it is not set.
CNorqString GetEnvironmentVariableUtf8(const CNorqString& name);

// Replaces %NAME% references of set variables by their values.
std::u16string ExpandEnvironmentVariables(const std::u16string& text);

// The user's application-data folder ($XDG_CONFIG_HOME, default ~/.config)
// or, with common, the machine's (/var/lib).
CNorqString GetAppDataFolder(bool common);
std::u16string GetAppDataFolderW(bool common);
