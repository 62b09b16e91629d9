#pragma once
// Enumeration of the entries that match a wildcard pattern, in the manner of
// the Windows find functions: FindFirst makes the first entry current and
// fetches the next one at once; FindNext moves on and answers false when the
// entry it made current is the last, so a caller handles the current entry
// after every call, including the one that answered false:
//
//     CUtf8FindFiles ff;
//     bool more = ff.FindFirst(pattern);
//     while (ff.HasEntry()) {
//         use(ff.GetFullPath());
//         if (!more)
//             break;
//         more = ff.FindNext();
//     }

#include "foundation/norq_string.h"
#include "platform/file_info.h"

#include <cstdint>
#include <vector>

class CUtf8FindFiles {
public:
    CUtf8FindFiles() = default;
    virtual ~CUtf8FindFiles();

    // Closes any search, keeps pattern and folder part and starts the search;
    // false when nothing matches. The pattern's folder part is everything up
    // to the last backslash or, without one, the last slash.
    virtual bool FindFirst(const CNorqString& pattern);
    virtual bool FindNext();
    // Ends the search: no current entry afterwards.
    void CloseSearch();
    // A folder entry named "." or "..".
    virtual bool IsDots() const;
    virtual CNorqString GetFileName() const;
    // Folder part + name; empty without an entry.
    virtual CNorqString GetFullPath() const;
    // Seconds since 1970-01-01 UTC; false without an entry.
    virtual bool GetLastWriteTime(int64_t& seconds) const;
    virtual bool GetLastAccessTime(int64_t& seconds) const;
    virtual bool GetCreationTime(int64_t& seconds) const;

    bool HasEntry() const { return m_current.attributes != platform::kInvalidAttributes; }
    bool IsDirectory() const { return Has(platform::kAttrDirectory); }
    bool IsSystem() const { return Has(platform::kAttrSystem); }
    bool IsHidden() const { return Has(platform::kAttrHidden); }
    bool IsNormal() const { return HasEntry() && m_current.attributes == platform::kAttrNormal; }
    bool IsArchived() const { return Has(platform::kAttrArchive); }
    bool IsReadOnly() const { return Has(platform::kAttrReadOnly); }
    bool IsCompressed() const { return Has(platform::kAttrCompressed); }
    bool IsEncrypted() const { return Has(platform::kAttrEncrypted); }
    // A symbolic link (reported with its target's other attributes).
    bool IsLink() const { return Has(platform::kAttrReparsePoint); }
    uint64_t GetFileSize() const { return HasEntry() ? m_current.size : 0; }

private:
    bool Has(uint32_t bit) const { return HasEntry() && (m_current.attributes & bit); }
    void Close();
    void Fetch(platform::FileInfo& into);

    platform::FileInfo m_current;
    platform::FileInfo m_next;
    // The open search: a listing taken when the search starts and the
    // position of the entry to fetch next.
    bool m_open = false;
    std::vector<platform::FileInfo> m_entries;
    size_t m_position = 0;
    CNorqString m_pattern;
    CNorqString m_directory;
};
