// Compressed copies of files and unnamed temporary files for reply bodies.
#include "server/reply_files.h"

#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/tmp_files.h"
#include "platform/crt_stream.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "server/server_settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// zlib's output block and the pieces a file is read in.
constexpr size_t kPiece = 65536;

// The program's temporary folder as a Linux path.
std::string TempFolder() {
    std::string folder;
    if (CTmpFiles* files = GetApp()->GetTmpFiles())
        folder = platform::ResolvePath(files->GetTempDir());
    if (folder.empty())
        folder = platform::PrivateTempFolder();
    return folder;
}

} // namespace

bool DeflatePieces(bool gzip, int level, const std::function<bool(std::string_view&)>& next,
                   const std::function<bool(const char*, size_t)>& put) {
    z_stream z;
    // zlib reads the allocator fields during set-up, and null ones select its own malloc and free.
    // The window value 31 below is 15 plus 16, which asks for a gzip wrapper, while 15 gives the
    // zlib one.
    std::memset(&z, 0, sizeof z);
    // "deflate" is the zlib format (RFC 9110, 8.4.1.2): raw deflate data
    // under that name is refused by clients that follow the standard.
    if (deflateInit2(&z, level, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    char block[kPiece];
    bool ok = true;
    bool any = false;
    int rc = Z_OK;
    for (bool last = false; ok && !last;) {
        std::string_view piece;
        if (!next(piece)) {
            ok = false;
            break;
        }
        // An empty piece means the end, so next must not return one between two filled pieces. The
        // last round gives deflate no input and only makes it finish the stream.
        last = piece.empty();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        // A block filled to the last byte may mean that deflate holds more output, so it is called
        // again until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(block);
            z.avail_out = sizeof block;
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // Z_BUF_ERROR is not a failure here: it comes when the previous call filled the block
            // exactly and nothing is left to write.
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const size_t n = sizeof block - z.avail_out;
            if (n > 0) {
                any = true;
                ok = put(block, n);
            }
        } while (ok && z.avail_out == 0);
    }
    deflateEnd(&z);
    return ok && rc == Z_STREAM_END && any;
}

// pread takes its own offset, so the descriptor's position stays where it was. After a false
// return out keeps its grown length, and its tail is not file content.
bool AppendFileBytes(int fd, uint64_t size, CNorqString& out) {
    const size_t start = out.size();
    out.resize(start + size);
    uint64_t got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(fd, out.data() + start + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<uint64_t>(n);
    }
    return true;
}

int WriteUnnamedTempFile(std::string_view bytes) {
    const std::string folder = TempFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/zr-XXXXXX";
        // mkostemp writes the chosen name over the X characters, and the unlink below needs that
        // result.
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        return -1;
    if (!platform::WriteAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

CompressedFiles& GetCompressedFiles() {
    static CompressedFiles files;
    return files;
}

CompressedFiles::Version CompressedFiles::VersionOf(const struct stat& st, int level) {
    return Version{FileVersion::Of(st), level};
}

// Runs without m_lock, as compression can take long. On success the caller owns both the
// descriptor and the named file; on failure neither remains.
int CompressedFiles::MakeCopy(int source, const Version& version, bool gzip, int level,
                              CNorqString& file, uint64_t& size) {
    std::string name = TempFolder() + "/zc-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Log() << "[SOCKETSERVER: no compressed copy: code " << errno << " (" << std::strerror(errno)
              << ") in " << name << "]\n";
        return -1;
    }
    char buffer[kPiece];
    off_t at = 0;
    size = 0;
    const bool packed = DeflatePieces(
        gzip, level,
        [&](std::string_view& piece) {
            ssize_t n;
            do
                n = ::pread(source, buffer, sizeof buffer, at);
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return false;
            // At the end of the file n is 0, which gives the empty piece that DeflatePieces takes
            // as the end.
            at += n;
            piece = std::string_view(buffer, static_cast<size_t>(n));
            return true;
        },
        [&](const char* bytes, size_t n) {
            size += n;
            return platform::WriteAll(fd, bytes, n);
        });
    // A file that changed while it was read gives no copy: the copy would
    // hold parts of two versions.
    struct stat now;
    if (!packed || at != version.file.size || fstat(source, &now) != 0 ||
        !(VersionOf(now, level) == version)) {
        ::close(fd);
        ::unlink(name.c_str());
        return -1;
    }
    file = name;
    return fd;
}

// A missing copy is entered as a placeholder, compressed with the lock released, then published
// and announced to the waiting threads. The source descriptor stays the caller's.
int CompressedFiles::Open(const CNorqString& path, int source, const struct stat& st, bool gzip,
                          int level, uint64_t& size, bool onlyReady) {
    const CNorqString key = CNorqString(gzip ? "gzip " : "deflate ") + path;
    const Version version = VersionOf(st, level);
    std::unique_lock<std::mutex> lock(m_lock);
    bool cache = true;
    for (;;) {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            break;
        Entry& e = it->second;
        // Tested before the wait, so such a caller is not held up by a compression under way.
        if (onlyReady && !(e.ready && e.version == version))
            return -2;
        if (!e.ready) {
            // Another version is being made: this one is made apart.
            if (!(e.version == version)) {
                cache = false;
                break;
            }
            // The wait releases the lock, so the entry may have changed or gone, and the loop
            // looks it up again. If the maker failed, one waiter finds no entry and becomes the
            // maker.
            m_changed.wait(lock);
            continue;
        }
        if (e.version == version) {
            const int fd = ::open(e.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            struct stat copy;
            if (fd >= 0 && fstat(fd, &copy) == 0 && static_cast<uint64_t>(copy.st_size) == e.size) {
                e.lastUse = ++m_uses;
                size = e.size;
                return fd;
            }
            // The copy was deleted or changed from outside: made again.
            if (fd >= 0)
                ::close(fd);
        }
        Drop(it);
        break;
    }
    if (onlyReady)
        return -2;
    // The new entry has ready false, which tells other threads that this copy is being made.
    if (cache)
        m_entries[key].version = version;
    lock.unlock();
    CNorqString file;
    const int fd = MakeCopy(source, version, gzip, level, file, size);
    lock.lock();
    auto it = cache ? m_entries.find(key) : m_entries.end();
    if (it != m_entries.end() && !it->second.ready && it->second.version == version) {
        if (fd < 0) {
            // Without this erase, threads waiting for the version would find the placeholder again
            // and wait for ever.
            m_entries.erase(it);
        } else {
            Entry& e = it->second;
            e.ready = true;
            e.file = file;
            e.size = size;
            e.lastUse = ++m_uses;
            m_total += size;
            // The new copy has the highest lastUse, so it goes last. If it alone exceeds the
            // limit, it is deleted too and fd still reads it; e must not be used after this.
            Trim();
        }
        m_changed.notify_all();
    } else if (fd >= 0) {
        // Not kept (made apart, or the copies were cleared meanwhile): the
        // open descriptor still reads it.
        ::unlink(file.c_str());
    }
    return fd;
}

// m_lock must be held, and the iterator is invalid afterwards. Placeholders own no file and add
// nothing to m_total.
void CompressedFiles::Drop(Entries::iterator it) {
    if (it->second.ready) {
        ::unlink(it->second.file.c_str());
        m_total -= it->second.size;
    }
    m_entries.erase(it);
}

void CompressedFiles::Trim() {
    const uint64_t limit = ServerSettings().compressedCacheSize;
    // With a limit of 100 and copies of 60 (use 3) and 50 (use 7), the sum of 110 drops the 60 and
    // leaves 50.
    while (m_total > limit) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.ready &&
                (oldest == m_entries.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        if (oldest == m_entries.end())
            return;
        // A reply that has the copy open goes on reading it.
        Drop(oldest);
    }
}

void CompressedFiles::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Placeholders stay, because their makers still look for them in Open. The iterator moves on
    // before Drop erases the entry it pointed to.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        if (it->second.ready)
            Drop(it++);
        else
            ++it;
}
