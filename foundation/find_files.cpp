/*
 * Takes a complete listing when a search starts and hands out its entries through a look-ahead of
 * one. FindFirst fills m_current and m_next; FindNext shifts the second into the first and refills
 * it, so the end is known while the last entry is still current. The accessors test m_current
 * through HasEntry, not m_open.
 */
#include "foundation/find_files.h"

CUtf8FindFiles::~CUtf8FindFiles() {
    Close();
}

// Leaves m_current and m_next alone: FindNext calls this on reaching the last entry, which must
// stay readable.
void CUtf8FindFiles::Close() {
    m_open = false;
    m_entries.clear();
    m_position = 0;
}

void CUtf8FindFiles::CloseSearch() {
    Close();
    m_current = platform::FileInfo();
    m_next = platform::FileInfo();
}

void CUtf8FindFiles::Fetch(platform::FileInfo& into) {
    if (m_open && m_position < m_entries.size())
        into = std::move(m_entries[m_position++]);
    else
        into = platform::FileInfo();
}

bool CUtf8FindFiles::FindFirst(const CNorqString& pattern) {
    Close();
    m_current = platform::FileInfo();
    m_next = platform::FileInfo();
    m_pattern = pattern;
    RepairUtf8(m_pattern);
    // The separator stays in m_directory, so GetFullPath can simply append the name: "C:\a\*.txt"
    // gives "C:\a\".
    size_t cut = m_pattern.rfind('\\');
    if (cut == std::string::npos)
        cut = m_pattern.rfind('/');
    m_directory =
        cut == std::string::npos ? CNorqString() : CNorqString(m_pattern.substr(0, cut + 1));
    m_open = platform::ListDirectory(m_pattern, m_entries) && !m_entries.empty();
    if (!m_open) {
        Close();
        return false;
    }
    Fetch(m_current);
    Fetch(m_next);
    return true;
}

bool CUtf8FindFiles::FindNext() {
    if (!HasEntry())
        return false;
    // With entries a and b, the first call makes b current and returns false; one more call leaves
    // no entry.
    m_current = std::move(m_next);
    Fetch(m_next);
    if (!HasEntry() || m_next.attributes == platform::kInvalidAttributes) {
        Close();
        return false;
    }
    return true;
}

bool CUtf8FindFiles::IsDots() const {
    return IsDirectory() && (m_current.name == "." || m_current.name == "..");
}

CNorqString CUtf8FindFiles::GetFileName() const {
    return HasEntry() ? CNorqString(m_current.name) : CNorqString();
}

CNorqString CUtf8FindFiles::GetFullPath() const {
    return HasEntry() ? m_directory + CNorqString(m_current.name) : CNorqString();
}

bool CUtf8FindFiles::GetLastWriteTime(int64_t& seconds) const {
    if (!HasEntry())
        return false;
    seconds = m_current.lastWriteTime;
    return true;
}

bool CUtf8FindFiles::GetLastAccessTime(int64_t& seconds) const {
    if (!HasEntry())
        return false;
    seconds = m_current.lastAccessTime;
    return true;
}

bool CUtf8FindFiles::GetCreationTime(int64_t& seconds) const {
    if (!HasEntry())
        return false;
    seconds = m_current.creationTime;
    return true;
}
