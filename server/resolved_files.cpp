// Request paths kept after their path walk.
#include "server/resolved_files.h"

#include <climits>
#include <cstdlib>
#include <memory>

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

} // namespace

FileVersion FileVersion::Of(const struct stat& st) {
    return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

bool ResolvedFiles::Find(const CNorqString& folder, const CNorqString& path, struct stat& st) {
    FileVersion kept;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_entries.find(KeyOf(folder, path));
        if (it == m_entries.end())
            return false;
        kept = it->second;
    }
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && FileVersion::Of(st) == kept;
}

void ResolvedFiles::Keep(const CNorqString& folder, const CNorqString& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    struct stat st;
    if (!real || path != real.get() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_entries.size() >= kMaxEntries)
        m_entries.clear();
    m_entries[KeyOf(folder, path)] = FileVersion::Of(st);
}

void ResolvedFiles::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

ResolvedFiles& GetResolvedFiles() {
    static ResolvedFiles files;
    return files;
}
