/*
 * Splits a text at its commas on the first request and keeps the list under that exact text, so
 * "a,,b" gives "a", "" and "b", and a repeated request returns the same list.
 */
#include "database/file_ext_server.h"

const std::vector<CNorqString>* CFileExtServer::GetExtensionList(const CNorqString& text) {
    if (text.empty())
        return nullptr;
    auto it = m_lists.find(text);
    if (it != m_lists.end())
        return &it->second;
    std::vector<CNorqString> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.emplace_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return &m_lists.emplace(text, std::move(parts)).first->second;
}
