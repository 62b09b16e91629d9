// The files that large replies are sent from, so that no reply keeps its
// body in memory while a client is slow to read it: compressed copies of
// the files sent with gzip or deflate, and unnamed temporary files for
// bodies made in memory (script results, pages).
//
// A compressed copy is made once per file version into the program's
// temporary folder, so that a compressed reply states its length in the
// head and goes out from a file like any other. A version is the file's
// path, device, inode, size and modification time together with the
// encoding and the level; a copy is handed out only for the version it was
// made from. Past CATALOG.SOCKETSERVER.COMPRESSED_CACHE_SIZE bytes the
// copies used longest ago are deleted, and all go when the server stops.
#pragma once

#include "foundation/norq_string.h"
#include "server/resolved_files.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>

// Compresses the pieces that next gives (an empty piece ends the input)
// with gzip or the zlib format at the level, handing each output block to
// put. False when zlib fails, next or put fails, or nothing came out.
bool DeflatePieces(bool gzip, int level, const std::function<bool(std::string_view&)>& next,
                   const std::function<bool(const char*, size_t)>& put);

// Appends the first size bytes of the open file to out; false when it
// holds fewer or cannot be read.
bool AppendFileBytes(int fd, uint64_t size, CNorqString& out);

// A new temporary file without a name (it is gone once closed), holding
// the bytes, its offset at 0; -1 when it cannot be made or written.
int WriteUnnamedTempFile(std::string_view bytes);

class CompressedFiles {
public:
    CompressedFiles() = default;
    ~CompressedFiles() { Clear(); }
    CompressedFiles(const CompressedFiles&) = delete;
    CompressedFiles& operator=(const CompressedFiles&) = delete;

    // An open descriptor of the compressed copy of the file that source
    // reads (st its fstat), made now when this version has none, and the
    // copy's size; -1 when no copy can be made. Threads that ask for a
    // copy being made wait for it. With onlyReady nothing is made or
    // waited for: -2 when no copy of this version is ready.
    int Open(const CNorqString& path, int source, const struct stat& st, bool gzip, int level,
             uint64_t& size, bool onlyReady = false);
    // Deletes every copy.
    void Clear();

private:
    struct Version {
        FileVersion file;
        int level;
        bool operator==(const Version&) const = default;
    };
    struct Entry {
        Version version{};
        bool ready = false;
        CNorqString file;
        uint64_t size = 0;
        uint64_t lastUse = 0;
    };
    using Entries = std::map<CNorqString, Entry>;

    static Version VersionOf(const struct stat& st, int level);
    // Compresses the source into a new file of the temporary folder: its
    // descriptor (and name and size), or -1.
    static int MakeCopy(int source, const Version& version, bool gzip, int level,
                        CNorqString& file, uint64_t& size);
    void Drop(Entries::iterator it);
    // Deletes the copies used longest ago while the sum is over the limit.
    void Trim();

    std::mutex m_lock;
    std::condition_variable m_changed;
    Entries m_entries;
    uint64_t m_total = 0;
    uint64_t m_uses = 0;
};

// The process's compressed copies.
CompressedFiles& GetCompressedFiles();
