// Aliases in both directions, with folders keeping their case and paths written with "/".

#include "database/alias_server.h"

#include <gtest/gtest.h>

namespace {

CNorqString Expand(CAliasServer& s, const char* path) {
    CNorqString p = path;
    return s.ExpandAliasPath(p) ? p : CNorqString("<none>");
}

CNorqString Replace(CAliasServer& s, const char* path) {
    CNorqString p = path;
    return s.ReplacePathByAlias(p) ? p : CNorqString("<none>");
}

TEST(AliasServer, AliasedPathsExpandUnderTheirFolder) {
    CAliasServer s;
    EXPECT_EQ(Expand(s, "/img/a.png"), "<none>") << "no aliases yet";
    ASSERT_TRUE(s.AddAlias("/img/", "C:\\Cat\\Img\\"));
    ASSERT_TRUE(s.AddAlias("docs", "/srv/Catalog/Docs"));
    // Backslashes become "/" on both sides, and the part after the alias keeps its case. The
    // leading slash belongs to the alias, so "img/a.png" misses "/img/" and "/docs/x" misses
    // "docs".
    struct Case {
        const char* path;
        const char* expanded;
    } cases[] = {
        {"/img/a.png", "C:/Cat/Img/a.png"},
        {"\\img\\Sub\\B.png", "C:/Cat/Img/Sub/B.png"},
        {"img/a.png", "<none>"},
        {"docs/Manual.PDF", "/srv/Catalog/Docs/Manual.PDF"},
        {"docs\\x", "/srv/Catalog/Docs/x"},
        {"/docs/x", "<none>"},
        {"noseparator", "<none>"},
        {"/IMG/a.png", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(s, c.path), c.expanded) << c.path;
    // "/img" (without its slash) is tried after "/img/".
    ASSERT_TRUE(s.AddAlias("/pic", "/data/Pictures/"));
    // The folder already ends in a slash and the rest begins with one, yet the result has a single
    // slash between them.
    EXPECT_EQ(Expand(s, "/pic/x.jpg"), "/data/Pictures/x.jpg");
}

TEST(AliasServer, CallersThatServeFilesStayInsideTheFolder) {
    CAliasServer s;
    s.AddAlias("/img/", "/srv/cat/img");
    // The depth below the folder goes 1, 0, 1 and does not fall under 0, so the path is accepted.
    // The ".." stays in the result as written.
    CNorqString p = "/img/sub/../a.png";
    EXPECT_TRUE(s.ExpandAliasPathInside(p));
    EXPECT_EQ(p, "/srv/cat/img/sub/../a.png");
    // Each of these falls to depth -1: the first at once, the second after 1 and 0, the third
    // through a backslash that counts as a separator.
    for (const char* bad : {"/img/../secret", "/img/a/../../etc/passwd", "/img/..\\x"}) {
        CNorqString q = bad;
        EXPECT_FALSE(s.ExpandAliasPathInside(q)) << bad;
        EXPECT_EQ(q, bad) << "left unchanged";
    }
    // The depth runs 1, 1, 2, 1, as "." does not change it.
    EXPECT_TRUE(IsContainedRelativePath("a/./b/.."));
    EXPECT_FALSE(IsContainedRelativePath(".."));
}

TEST(AliasServer, FilePathsGoBackToTheirAlias) {
    CAliasServer s;
    EXPECT_EQ(Replace(s, "C:\\Cat\\Img\\a.png"), "<none>");
    s.AddAlias("/img/", "C:\\Cat\\Img\\");
    s.AddAlias("/whole", "/srv/Exact/file.txt");
    // The folder matches whatever its case or slashes, but the rest is copied as given. The folder
    // alone gives the bare alias, and an alias for a file needs the whole path.
    struct Case {
        const char* path;
        const char* replaced;
    } cases[] = {
        {"C:\\Cat\\Img\\Sub\\a.png", "/img/Sub/a.png"},
        {"c:/cat/img/A.png", "/img/A.png"},
        {"C:\\Cat\\Img\\", "/img/"},
        {"C:\\Cat\\Other\\a.png", "<none>"},
        {"/srv/Exact/file.txt", "/whole"},
        {"/srv/exact/FILE.TXT", "/whole"},
        {"", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Replace(s, c.path), c.replaced) << c.path;
    // A folder added without a trailing separator is found only as the whole path.
    s.AddAlias("/bare", "/srv/Bare");
    EXPECT_EQ(Replace(s, "/srv/Bare"), "/bare");
    // Expanding adds a missing separator, but this direction does not.
    EXPECT_EQ(Replace(s, "/srv/Bare/x"), "<none>");
    // Only the prefix is replaced, not a later occurrence of the same text.
    s.AddAlias("/a/", "/x/");
    EXPECT_EQ(Replace(s, "/x/y/x/z"), "/a/y/x/z");
}

TEST(AliasServer, AliasesAreExactAndCanBeRemoved) {
    CAliasServer s;
    EXPECT_FALSE(s.AddAlias("", "/x"));
    EXPECT_FALSE(s.AddAlias("a", ""));
    ASSERT_TRUE(s.AddAlias("Img", "/Data/Img/"));
    CNorqString out = "unset";
    EXPECT_EQ(s.GetAliasPath(out, "Img"), "/Data/Img/") << "the folder keeps its case";
    // Looking up an alias is exact in case, and an unknown name gives the empty text.
    EXPECT_EQ(s.GetAliasPath(out, "img"), "");
    EXPECT_EQ(s.GetAliasPath(out, ""), "");
    // Overwriting keeps the older folder entry for the reverse direction.
    ASSERT_TRUE(s.AddAlias("Img", "/Data/Img2/"));
    EXPECT_EQ(s.GetAliasPath(out, "Img"), "/Data/Img2/");
    // The prefix is swapped as plain text. The folder's slash goes with it and the alias has none,
    // so the result is "Imga".
    EXPECT_EQ(Replace(s, "/Data/Img/a"), "Img" + CNorqString("a"));
    EXPECT_FALSE(s.RemoveAlias(""));
    // Removing an unknown alias counts as success; only the empty name is refused.
    EXPECT_TRUE(s.RemoveAlias("nobody"));
    EXPECT_TRUE(s.RemoveAlias("Img"));
    EXPECT_EQ(s.GetAliasPath(out, "Img"), "");
    EXPECT_EQ(Replace(s, "/Data/Img2/a"), "<none>");
    EXPECT_EQ(Expand(s, "Img/a"), "<none>");
}

} // namespace
