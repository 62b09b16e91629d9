// The request paths that named a regular file below their folder, kept so
// that a repeated request for the same file skips the path walk (a stat
// and a readlink per folder level) on the event loop.
//
// Only a path that was its own real path is kept: no link, no "." or "..",
// no case folding on the way. A kept path is used again only while lstat
// finds the same file there (device, inode, size and modification time):
// a file that was changed, replaced or moved, or a folder on the way that
// became a link to elsewhere, finds another inode or none and is walked
// anew.
#pragma once

#include "foundation/norq_string.h"

#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

// Which file a stat found and which version of it: device, inode, size and
// modification time.
struct FileVersion {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t seconds;
    long nanoseconds;
    static FileVersion Of(const struct stat& st);
    bool operator==(const FileVersion&) const = default;
};

class ResolvedFiles {
public:
    // Whether the path (below folder) is kept and lstat still finds the
    // same regular file there; st is then that lstat.
    bool Find(const CNorqString& folder, const CNorqString& path, struct stat& st);
    // Keeps the path when it is its own real path and a regular file.
    void Keep(const CNorqString& folder, const CNorqString& path);
    void Clear();

private:
    std::mutex m_lock;
    std::unordered_map<std::string, FileVersion> m_entries;
};

// The process's kept request paths.
ResolvedFiles& GetResolvedFiles();
