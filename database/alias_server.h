#pragma once
// The alias server: short names that stand for catalogue folders, translated in both
// directions (an aliased path into a file path, a file path back into its alias form).
//
// Folders keep the case they were registered with and paths are written with "/": this is a
// Linux file system, where lower-casing a path would name another file. Folders are matched
// without regard to ASCII case and separator kind, as catalogue texts written for Windows expect.

#include "foundation/norq_string.h"

#include <map>

class IAliasServer {
public:
    virtual ~IAliasServer() = default;
    // The folder of an alias (exact case); the empty text for an empty or unknown alias.
    virtual CNorqString& GetAliasPath(CNorqString& out, const CNorqString& alias) = 0;
    virtual bool AddAlias(const CNorqString& alias, const CNorqString& folder) = 0;
    virtual bool RemoveAlias(const CNorqString& alias) = 0;
    // A file path below a registered folder becomes alias + rest; false when none matches.
    virtual bool ReplacePathByAlias(CNorqString& path) = 0;
    // An aliased path ("/img/a.png", "img/a.png") becomes the file path under the alias's
    // folder; false when it names no alias.
    virtual bool ExpandAliasPath(CNorqString& path) = 0;
};

class CAliasServer : public IAliasServer {
public:
    CNorqString& GetAliasPath(CNorqString& out, const CNorqString& alias) override;
    bool AddAlias(const CNorqString& alias, const CNorqString& folder) override;
    bool RemoveAlias(const CNorqString& alias) override;
    bool ReplacePathByAlias(CNorqString& path) override;
    bool ExpandAliasPath(CNorqString& path) override;

    // ExpandAliasPath for callers that open or serve the file: also false when the part after
    // the alias climbs out of the folder ("..").
    bool ExpandAliasPathInside(CNorqString& path);

private:
    // Expands and tells where the folder part ends in the result.
    bool Expand(CNorqString& path, size_t& folderEnd);

    std::map<CNorqString, CNorqString> m_aliases; // alias -> folder as registered
    std::map<CNorqString, CNorqString> m_folders; // folder folded (lower case, "/") -> alias
};

// The folder text in the form the reverse lookup compares: ASCII lower case, "\" as "/".
CNorqString FoldAliasFolder(const CNorqString& folder);

// True when a relative path ("a/../b") never climbs above its starting folder.
bool IsContainedRelativePath(const CNorqString& path);
