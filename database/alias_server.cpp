/*
 * Translates between short alias names and folders through two maps, one for each direction.
 * Adding and removing an alias updates both, the reverse one under a folded form of the folder.
 * Expansion swaps a path's first component for its folder, and the reverse lookup tries ever
 * shorter prefixes of a file path.
 */
#include "database/alias_server.h"

#include <vector>

// Both steps must keep the length: ReplacePathByAlias uses positions found in the folded text to
// cut the original path.
CNorqString FoldAliasFolder(const CNorqString& folder) {
    CNorqString out = folder;
    out.MakeLower();
    out.Replace('\\', '/');
    return out;
}

bool IsContainedRelativePath(const CNorqString& path) {
    CNorqString p = path;
    p.Replace('\\', '/');
    int depth = 0;
    std::vector<CNorqString> parts;
    p.Split('/', parts, true);
    // Depth is checked at each step, not just at the end: "a/../b" goes 1, 0, 1 and passes, while
    // "../a" fails at once although it would end at 0.
    for (const CNorqString& part : parts) {
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return true;
}

CNorqString& CAliasServer::GetAliasPath(CNorqString& out, const CNorqString& alias) {
    auto it = m_aliases.find(alias);
    out = alias.empty() || it == m_aliases.end() ? CNorqString() : it->second;
    return out;
}

bool CAliasServer::AddAlias(const CNorqString& alias, const CNorqString& folder) {
    if (alias.empty() || folder.empty())
        return false;
    m_aliases[alias] = folder;
    // If two aliases share a folder, the later one wins the reverse lookup; both still expand.
    m_folders[FoldAliasFolder(folder)] = alias;
    return true;
}

bool CAliasServer::RemoveAlias(const CNorqString& alias) {
    if (alias.empty())
        return false;
    auto it = m_aliases.find(alias);
    if (it != m_aliases.end()) {
        auto f = m_folders.find(FoldAliasFolder(it->second));
        // Another alias may have taken over this folder's reverse entry, which must then stay.
        if (f != m_folders.end() && f->second == alias)
            m_folders.erase(f);
        m_aliases.erase(it);
    }
    return true;
}

bool CAliasServer::Expand(CNorqString& path, size_t& folderEnd) {
    if (m_aliases.empty())
        return false;
    CNorqString p = path;
    p.Replace('\\', '/');
    // A leading slash belongs to the alias name, so "/img/a.png" yields "/img/" and "img/a.png"
    // yields "img/". Each is tried with its final slash, then without.
    const size_t slash = p.find('/', !p.empty() && p[0] == '/' ? 1 : 0);
    if (slash == std::string::npos)
        return false;
    CNorqString candidate = p.substr(0, slash + 1);
    auto it = m_aliases.find(candidate);
    if (it == m_aliases.end()) {
        while (!candidate.empty() && candidate.back() == '/')
            candidate.pop_back();
        it = m_aliases.find(candidate);
        if (it == m_aliases.end())
            return false;
    }
    CNorqString result = it->second;
    result.Replace('\\', '/');
    if (result.back() != '/')
        result += '/';
    // With "img" standing for "/data/Img", "img/a.png" becomes "/data/Img/a.png" and folderEnd is
    // 10, just past the folder's slash.
    folderEnd = result.size();
    result += p.substr(slash + 1);
    path = result;
    return true;
}

bool CAliasServer::ExpandAliasPath(CNorqString& path) {
    size_t folderEnd = 0;
    return Expand(path, folderEnd);
}

bool CAliasServer::ExpandAliasPathInside(CNorqString& path) {
    // Working on a copy leaves the caller's path unchanged on failure.
    CNorqString expanded = path;
    size_t folderEnd = 0;
    if (!Expand(expanded, folderEnd) || !IsContainedRelativePath(expanded.substr(folderEnd)))
        return false;
    path = expanded;
    return true;
}

bool CAliasServer::ReplacePathByAlias(CNorqString& path) {
    if (m_folders.empty() || path.empty())
        return false;
    const CNorqString folded = FoldAliasFolder(path);
    // Longest prefix first: the whole path, then each prefix ending just after a separator.
    size_t length = folded.size();
    for (;;) {
        auto it = m_folders.find(folded.substr(0, length));
        if (it != m_folders.end()) {
            // Only the matched prefix is replaced; the rest keeps its case.
            CNorqString rest = path.substr(length);
            rest.Replace('\\', '/');
            path = it->second + rest;
            return true;
        }
        // The next candidate ends just after the last separator before the current end; a
        // separator at position 0 ends the search.
        if (length < 2)
            return false;
        // Starting at length - 2 skips the separator that ends the current prefix; otherwise the
        // same prefix would be found forever.
        const size_t sep = folded.rfind('/', length - 2);
        if (sep == std::string::npos || sep == 0)
            return false;
        length = sep + 1;
    }
}
