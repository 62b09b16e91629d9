// The request paths that named a regular file below their folder, kept so
// that a repeated request for the same file skips the path walk (a stat
// and a readlink per folder level) on the event loop, and the bytes of the
// small ones, so that their replies need no open, read or close.
//
// Only a path that was its own real path is kept: no link, no "." or "..",
// no case folding on the way. A kept path is used again only while lstat
// finds the same file there (device, inode, size, modification and change
// time): a file that was changed, replaced or moved, or a folder on the way
// that became a link to elsewhere, finds another inode or none and is
// walked anew.
//
// Kept bytes are handed out only for the version they were read from.
// Every write moves the change time, which no one can set back, so a file
// rewritten in place with the same size would look unchanged only when the
// write fell into the same tick of the kernel's file clock as the version
// kept; bytes are therefore kept only from a file whose change time is
// well behind the clock when they are read (IsFileTimeSettled), and a later write
// stamps a later time.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

// Which file a stat found and which version of it: device, inode, size,
// modification and change time.
struct FileVersion {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t seconds;
    long nanoseconds;
    time_t changeSeconds;
    long changeNanoseconds;
    static FileVersion Of(const struct stat& st);
    bool operator==(const FileVersion&) const = default;
};

// The bytes of a kept file, shared by the replies that send them.
using KeptBytes = std::shared_ptr<const CNorqString>;

class ResolvedFiles {
public:
    // Files up to this size have their bytes kept.
    static constexpr uint64_t kMaxFileBytes = 16384;
    // The kept bytes of all files together stay within this many; the
    // bytes used longest ago go first. They are not part of the held-bytes
    // limit: a reply sent from them copies them into its own text, which is.
    static constexpr uint64_t kMaxTotalBytes = 4 << 20;

    // Whether the path (below folder) is kept and lstat still finds the
    // same regular file there; st is then that lstat, and bytes (when
    // given) the file's kept bytes of that version, or empty.
    bool Find(const CNorqString& folder, const CNorqString& path, struct stat& st,
              KeptBytes* bytes = nullptr);
    // Keeps the path when it is its own real path and a regular file.
    bool Keep(const CNorqString& folder, const CNorqString& path);
    // Keeps the bytes read from a kept path as the version st of the file,
    // when they are small enough and the file is old enough (see above).
    void KeepBytes(const CNorqString& folder, const CNorqString& path, const struct stat& st,
                   std::string_view bytes);
    void Clear();
    // The kept bytes of all files together.
    uint64_t BytesHeld();

private:
    struct Entry {
        FileVersion version{};
        KeptBytes bytes;
        uint64_t lastUse = 0;
    };
    void DropBytes(Entry& e);

    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_entries;
    uint64_t m_bytesHeld = 0;
    uint64_t m_uses = 0;
};

// The process's kept request paths.
ResolvedFiles& GetResolvedFiles();
