#pragma once
// File-extension rules: the comma-separated extension lists of file-system references, parsed
// once and kept for the server's life.

#include "foundation/norq_string.h"

#include <map>
#include <vector>

class CFileExtServer {
public:
    CFileExtServer() = default;
    virtual ~CFileExtServer() = default;
    CFileExtServer(const CFileExtServer&) = delete;
    CFileExtServer& operator=(const CFileExtServer&) = delete;

    // The list of a text split at every ',' (empty parts kept, nothing trimmed or folded);
    // null for the empty text. The list belongs to the server and stays where it is.
    const std::vector<CNorqString>* GetExtensionList(const CNorqString& text);

private:
    // std::map nodes never move, so handed-out lists stay valid.
    std::map<CNorqString, std::vector<CNorqString>> m_lists;
};
