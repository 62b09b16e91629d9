// Request paths kept after their path walk, and the bytes of small files.
#include "server/resolved_files.h"

#include "foundation/file_utils.h"

#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

// Past this many paths the kept ones are dropped and gathered anew: a
// crawler asking for many names must not grow the table without end.
constexpr size_t kMaxEntries = 4096;

std::string KeyOf(const CNorqString& folder, const CNorqString& path) {
    std::string key;
    key.reserve(folder.size() + path.size() + 1);
    key += folder;
    key += '\n';
    key += path;
    return key;
}

// Whether the file's change time is settled: far enough behind the clock
// that a later write stamps a later time.
bool OldEnough(const struct stat& st) {
    struct timespec now;
    return clock_gettime(CLOCK_REALTIME, &now) == 0 && IsFileTimeSettled(st.st_ctim, now);
}

} // namespace

FileVersion FileVersion::Of(const struct stat& st) {
    return FileVersion{st.st_dev,         st.st_ino,         st.st_size,       st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool ResolvedFiles::Find(const CNorqString& folder, const CNorqString& path, struct stat& st,
                         KeptBytes* bytes) {
    FileVersion version;
    KeptBytes kept;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_entries.find(KeyOf(folder, path));
        if (it == m_entries.end())
            return false;
        version = it->second.version;
        // The bytes' count is touched only for a caller that sends them.
        if (bytes && it->second.bytes) {
            it->second.lastUse = ++m_uses;
            kept = it->second.bytes;
        }
    }
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !(FileVersion::Of(st) == version))
        return false;
    if (bytes)
        *bytes = std::move(kept);
    return true;
}

bool ResolvedFiles::Keep(const CNorqString& folder, const CNorqString& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    struct stat st;
    if (!real || path != real.get() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_entries.size() >= kMaxEntries) {
        m_entries.clear();
        m_bytesHeld = 0;
    }
    Entry& e = m_entries[KeyOf(folder, path)];
    DropBytes(e);
    e.version = FileVersion::Of(st);
    return true;
}

void ResolvedFiles::KeepBytes(const CNorqString& folder, const CNorqString& path,
                              const struct stat& st, std::string_view bytes) {
    const FileVersion version = FileVersion::Of(st);
    if (bytes.size() > kMaxFileBytes || static_cast<uint64_t>(version.size) != bytes.size() ||
        !OldEnough(st))
        return;
    auto kept = std::make_shared<const CNorqString>(bytes);
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_entries.find(KeyOf(folder, path));
    // Only for the path as the version it is kept as: the path may have
    // been dropped or found changed meanwhile.
    if (it == m_entries.end() || !(it->second.version == version))
        return;
    DropBytes(it->second);
    while (m_bytesHeld + bytes.size() > kMaxTotalBytes) {
        Entry* oldest = nullptr;
        for (auto& [key, e] : m_entries)
            if (e.bytes && (!oldest || e.lastUse < oldest->lastUse))
                oldest = &e;
        if (!oldest)
            return;
        DropBytes(*oldest);
    }
    it->second.bytes = std::move(kept);
    it->second.lastUse = ++m_uses;
    m_bytesHeld += bytes.size();
}

void ResolvedFiles::DropBytes(Entry& e) {
    if (!e.bytes)
        return;
    m_bytesHeld -= e.bytes->size();
    e.bytes.reset();
}

void ResolvedFiles::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
    m_bytesHeld = 0;
}

uint64_t ResolvedFiles::BytesHeld() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytesHeld;
}

ResolvedFiles& GetResolvedFiles() {
    static ResolvedFiles files;
    return files;
}
