/*
 * Holds a path together with the status bits found for it on disk. The operations that change the
 * path store the new text and then query the status again, so the mode bits describe the current
 * path as of its last change, not later changes on disk. The probes first test those stored bits
 * and then really open or create a file, because the owner's bits alone do not tell what this
 * process may do. Optional caches remember the full and stored-case names, but not the status.
 */
#include "foundation/file_path.h"

#include "foundation/system_utils.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsDriveRootOnly(const std::string& p) {
    return p.size() == 3 && platform::HasDriveRoot(p);
}

// Drops one final separator unless the path is a root.
std::string StripFinalSeparator(std::string p) {
    // "C:\data\" becomes "C:\data", while "\" and "C:\" stay as they are, because the separator is
    // what makes them roots.
    if (p.size() > 1 && platform::IsPathSeparator(p.back()) && !IsDriveRootOnly(p))
        p.pop_back();
    return p;
}

// Orders texts with ASCII letters in lower case and "\" read as "/", so "a\B" equals "A/b". Bytes
// are compared unsigned, which puts non-ASCII UTF-8 after ASCII; a text that is the beginning of
// the other comes first.
int ComparePathTexts(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto fold = [](char c) -> unsigned char {
            if (c == '\\')
                return '/';
            return (unsigned char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        };
        unsigned char x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

CFilePath::CFilePath(uint16_t requiredMode) : m_required(requiredMode) {}

CFilePath::CFilePath(const CNorqString& path, uint16_t requiredMode) : m_required(requiredMode) {
    SetPath(path, true);
}

CFilePath::CFilePath(const std::u16string& path, uint16_t requiredMode) : m_required(requiredMode) {
    SetPathWide(path);
}

CFilePath::CFilePath(const CFilePath& other)
    : m_path(other.m_path), m_mode(other.m_mode), m_required(other.m_required) {}

// The name caches of the target stay: they map path texts to names and do not depend on the
// current path.
CFilePath& CFilePath::operator=(const CFilePath& other) {
    if (this != &other) {
        m_path = other.m_path;
        m_mode = other.m_mode;
        m_required = other.m_required;
    }
    return *this;
}

CFilePath::~CFilePath() {
    EnableCache(false);
}

bool CFilePath::QueryStatus() {
    // Cleared first, so a path that cannot be resolved or queried ends with mode 0, which Exists()
    // reads as missing.
    m_mode = 0;
    const std::string p = StripFinalSeparator(m_path.GetUtf8());
    struct stat st;
    const std::string native = platform::ResolvePath(p);
    if (!native.empty() && stat(native.c_str(), &st) == 0) {
        // Something that is neither folder nor regular file, such as a device, gets 0x2000, so it
        // still counts as existing. A regular file its owner may read and write gets 0x8000 +
        // 0x0100 + 0x0080 = 0x8180, which is kFileReadWrite.
        m_mode = S_ISDIR(st.st_mode) ? kModeDirectory : S_ISREG(st.st_mode) ? kModeRegular : 0x2000;
        if (st.st_mode & S_IRUSR)
            m_mode |= kModeRead;
        if (st.st_mode & S_IWUSR)
            m_mode |= kModeWrite;
        if (st.st_mode & S_IXUSR)
            m_mode |= 0x0040;
    }
    return MeetsRequired();
}

// Leaves m_mode stale; the caller must run QueryStatus afterwards.
void CFilePath::SetFromUtf8(const std::string& utf8) {
    m_path.SetUtf8(CNorqString(utf8), false);
}

bool CFilePath::SetPath(const CNorqString& path, bool repair) {
    m_path.SetUtf8(path, repair);
    return QueryStatus();
}

bool CFilePath::SetPathWide(const std::u16string& path) {
    m_path.SetWideString(path);
    return QueryStatus();
}

bool CFilePath::AppendName(const CNorqString& name) {
    std::string p = m_path.GetUtf8();
    if (p.empty() || p.back() != '\\')
        p += '\\';
    p += name;
    SetFromUtf8(p);
    return QueryStatus();
}

bool CFilePath::GetDirectory() {
    const std::string p = m_path.GetUtf8();
    size_t cut = p.find_last_of("\\/");
    // "C:\a\b.txt" becomes "C:\a\", "C:b.txt" becomes "C:" and "b.txt" becomes empty. A path that
    // already ends with a separator stays the same, so going up a level needs
    // RemoveTrailingSeparator first.
    if (cut != std::string::npos)
        SetFromUtf8(p.substr(0, cut + 1));
    else
        SetFromUtf8(platform::HasDriveLetter(p) ? p.substr(0, 2) : std::string());
    return QueryStatus();
}

CNorqString CFilePath::GetFileName() const {
    const std::string& p = m_path.GetUtf8();
    size_t cut = p.find_last_of("\\/");
    if (cut != std::string::npos)
        return CNorqString(p.substr(cut + 1));
    return CNorqString(platform::HasDriveLetter(p) ? p.substr(2) : p);
}

std::u16string CFilePath::GetFileNameWide() const {
    std::u16string wide;
    Utf8ToWide(GetFileName(), wide);
    return wide;
}

bool CFilePath::RemoveTrailingSeparator() {
    const std::string p = m_path.GetUtf8();
    if (p.size() < 3 || !platform::IsPathSeparator(p.back()) || IsDriveRootOnly(p))
        return false;
    SetFromUtf8(p.substr(0, p.size() - 1));
    QueryStatus();
    return true;
}

bool CFilePath::MakeAbsolute() {
    const std::u16string key = m_path.GetWide();
    // Must be worked out before the cache lookup, which replaces m_path on a hit; the result
    // describes the path as it was given.
    const bool relative = !platform::IsAbsolutePath(m_path.GetUtf8());
    if (TakeCachedName(m_absoluteCache.get(), key))
        return relative;
    const std::string full = platform::FullPath(m_path.GetUtf8());
    if (!full.empty())
        SetFromUtf8(full);
    CacheName(m_absoluteCache.get(), key);
    QueryStatus();
    return relative;
}

bool CFilePath::MakeLongPath() {
    if (m_path.IsEmpty())
        return false;
    const std::u16string key = m_path.GetWide();
    if (TakeCachedName(m_longCache.get(), key))
        return true;
    std::string full = platform::FullPath(m_path.GetUtf8());
    if (full.empty())
        return false;
    if (platform::HasDriveLetter(full) && full[0] >= 'a' && full[0] <= 'z')
        full[0] = char(full[0] - 'a' + 'A');
    full = platform::StoredCasePath(StripFinalSeparator(full));
    SetFromUtf8(full);
    CacheName(m_longCache.get(), key);
    QueryStatus();
    return true;
}

bool CFilePath::TakeCachedName(const NameCache* cache, const std::u16string& key) {
    if (!cache)
        return false;
    auto it = cache->find(key);
    if (it == cache->end())
        return false;
    m_path.SetWideString(it->second);
    // The status is queried even on a cache hit, since the file may have come or gone since the
    // name was remembered.
    QueryStatus();
    return true;
}

void CFilePath::CacheName(NameCache* cache, const std::u16string& key) const {
    if (cache)
        (*cache)[key] = m_path.GetWide();
}

const std::u16string& CFilePath::Normalize(bool absolute) {
    if (absolute)
        MakeAbsolute();
    else
        MakeLongPath();
    return m_path.GetWide();
}

CNorqString CFilePath::GetShortPath() const {
    return Exists() ? m_path.GetUtf8() : CNorqString();
}

bool CFilePath::GetAnsiShortPath(CNorqString& out) const {
    return Utf8ToLatin1(m_path.GetUtf8(), out);
}

bool CFilePath::IsReadable() const {
    if ((m_mode & kFileReadable) != kFileReadable)
        return false;
    // O_NONBLOCK keeps the open from waiting should the name have become a pipe since the status
    // was queried.
    int fd =
        open(platform::ResolvePath(m_path.GetUtf8()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool CFilePath::IsWritable() const {
    const std::string native = platform::ResolvePath(m_path.GetUtf8());
    if (native.empty())
        return false;
    if (m_mode != 0) {
        if ((m_mode & kFileReadWrite) != kFileReadWrite)
            return false;
        int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }
    // O_EXCL makes the open fail when something has appeared under the name, so the unlink below
    // removes a file that this call created.
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    unlink(native.c_str());
    return true;
}

bool CFilePath::CanWriteDirectory() const {
    if ((m_mode & kDirectoryReadable) != kDirectoryReadable)
        return false;
    CFilePath probe(*this);
    probe.RemoveTrailingSeparator();
    // The random part makes a clash with an existing name unlikely. AppendName queries the new
    // name, finds mode 0, and IsWritable therefore takes its create-and-delete branch.
    probe.AppendName(CNorqString("_chk_" + CreateGuidString().substr(0, 8)));
    return probe.IsWritable();
}

void CFilePath::EnableCache(bool on) {
    if (on) {
        if (!m_absoluteCache)
            m_absoluteCache = std::make_unique<NameCache>();
        if (!m_longCache)
            m_longCache = std::make_unique<NameCache>();
    } else {
        m_absoluteCache.reset();
        m_longCache.reset();
    }
}

int CFilePath::CompareFilePaths(const std::u16string& a, const std::u16string& b) {
    CNorqString x, y;
    WideToUtf8(a, x);
    WideToUtf8(b, y);
    // Texts that match apart from ASCII case are settled here, without the work of making both
    // paths full.
    if (platform::CompareNoCaseAscii(x, y) == 0)
        return 0;
    return ComparePathTexts(StripFinalSeparator(platform::FullPath(x)),
                            StripFinalSeparator(platform::FullPath(y)));
}
