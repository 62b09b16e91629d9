#pragma once
// A path with its file status: tests against required mode bits, the full and
// the stored-case ("long") forms, and probes for reading and writing.
//
// Mode bits are the C runtime's: 0x4000 folder, 0x8000 regular file, 0x0100
// read, 0x0080 write (the owner's bits on Linux). The status is queried
// whenever the path changes; a path that does not exist has mode 0.

#include "foundation/norq_string.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CFilePath {
public:
    static constexpr uint16_t kModeDirectory = 0x4000;
    static constexpr uint16_t kModeRegular = 0x8000;
    static constexpr uint16_t kModeRead = 0x0100;
    static constexpr uint16_t kModeWrite = 0x0080;
    static constexpr uint16_t kDirectoryReadable = 0x4100;
    static constexpr uint16_t kFileReadable = 0x8100;
    static constexpr uint16_t kFileReadWrite = 0x8180;

    explicit CFilePath(uint16_t requiredMode = 0);
    CFilePath(const CNorqString& path, uint16_t requiredMode); // repairs the path
    CFilePath(const std::u16string& path, uint16_t requiredMode);
    // A copy has the path and the status but no name caches.
    CFilePath(const CFilePath& other);
    CFilePath& operator=(const CFilePath& other);
    ~CFilePath();

    // Set the path and query the status; true when the required mode bits
    // are all present.
    bool SetPath(const CNorqString& path, bool repair);
    bool SetPathWide(const std::u16string& path);
    // The path becomes path + '\' (unless it ends with one) + name.
    bool AppendName(const CNorqString& name);
    // The path becomes its drive and folder part, with its final separator.
    bool GetDirectory();
    CNorqString GetFileName() const;
    std::u16string GetFileNameWide() const;
    // Drops one final separator of a path of three or more characters that is
    // not a drive root; false when nothing was dropped.
    bool RemoveTrailingSeparator();

    // Makes the path full; true when it was relative.
    bool MakeAbsolute();
    // Makes the path full, with an upper-case drive letter, without a final
    // separator and with every existing component in its case on disk; false
    // when the path is empty or cannot be made full.
    bool MakeLongPath();
    // MakeAbsolute (true) or MakeLongPath (false); returns the path.
    const std::u16string& Normalize(bool absolute);

    // The short form: Linux has none, so it is the path itself.
    CNorqString GetShortPath() const;
    // The short form for interfaces that take 8-bit text, as Latin-1; the
    // result is that of the conversion (false when a character did not fit).
    bool GetAnsiShortPath(CNorqString& out) const;

    // A regular readable file that opens for reading.
    bool IsReadable() const;
    // An existing file: it is a writable regular file and opens for writing.
    // A missing file: one can be created (it is created and deleted again).
    bool IsWritable() const;
    // A readable folder in which a probe file can be created and deleted.
    bool CanWriteDirectory() const;

    // The name caches of MakeAbsolute and MakeLongPath.
    void EnableCache(bool on);

    // 0 when the two paths are equal without regard to case or after both
    // were made full and lost a final separator; else their order.
    static int CompareFilePaths(const std::u16string& a, const std::u16string& b);

    const CNorqString& GetPath() const { return m_path.GetUtf8(); }
    const std::u16string& GetPathWide() const { return m_path.GetWide(); }
    // The status mode bits of the last query (0 when the path is missing).
    uint16_t GetMode() const { return m_mode; }
    bool Exists() const { return m_mode != 0; }

private:
    using NameCache = std::map<std::u16string, std::u16string>;

    bool QueryStatus();
    bool MeetsRequired() const { return (m_mode & m_required) == m_required; }
    void SetFromUtf8(const std::string& utf8);
    // Takes the cached name of the current path when the cache holds one.
    bool TakeCachedName(const NameCache* cache, const std::u16string& key);
    // Remembers the current path as the name of key.
    void CacheName(NameCache* cache, const std::u16string& key) const;

    std::unique_ptr<NameCache> m_absoluteCache;
    std::unique_ptr<NameCache> m_longCache;
    CUtf8Conv m_path;
    uint16_t m_mode = 0;
    uint16_t m_required = 0;
};
