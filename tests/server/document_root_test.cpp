// The document root, the alias table and the allowed directories.
#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/store.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Path checks run against a real folder tree in a scratch directory, with the program folder
// pointed into it. Root, aliases and allowed directories sit in tables shared by the whole
// process, so a changed setting takes effect through ResetDocumentTables, which SetRoot calls
// after storing the root. Tests then add aliases and ask in both directions: URL to file, and file
// to URL or permission. TearDown removes the settings, resets the tables and puts the program
// folder back.
class DocumentRoot : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "prog/html/img/a");
        fs::create_directories(dir_ / "prog/pics");
        fs::create_directories(dir_ / "srv/cat");
        // The name starts with "cat" like its neighbour, so a plain prefix comparison would mix
        // the two up.
        fs::create_directories(dir_ / "srv/catalog-x");
        dir_.Write("prog/html/index.htm", "i");
        dir_.Write("srv/cat/f.txt", "f");
        dir_.Write("srv/catalog-x/g.txt", "g");
        // Saved before it is replaced, because the application object outlives the test.
        oldProgram_ = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(dir_ / "prog");
        ResetDocumentTables();
    }
    void TearDown() override {
        GetGlobalStore().Delete("CATALOG.SOCKETSERVER");
        ResetDocumentTables();
        GetApp()->SetProgramFolder(oldProgram_);
    }
    void SetRoot(const std::string& root) {
        GetGlobalStore().SetString("CATALOG.SOCKETSERVER.DOCUMENT_ROOT", root.c_str());
        ResetDocumentTables();
    }
    ScratchDir dir_;
    CNorqString oldProgram_;
};

} // namespace

TEST_F(DocumentRoot, WithoutSettingTheRootIsTheProgramFolderAndNothingIsAllowed) {
    EXPECT_EQ(GetDocumentRoot(), dir_ / "prog");
    // The fallback root serves as a base for paths only; it does not enter the allowed
    // directories, so no URL can be formed either.
    EXPECT_FALSE(IsAllowedDirectory(dir_ / "prog/html/index.htm"));
    CNorqString url;
    EXPECT_FALSE(FilePathToUrl(dir_ / "prog/html/index.htm", url));
}

TEST_F(DocumentRoot, TheRootSettingIsPlacedWrittenBackAndAllowed) {
    // $PROGDIR$ stands for the program folder, and the store holds the expanded path afterwards.
    SetRoot("$PROGDIR$/html");
    EXPECT_EQ(GetDocumentRoot(), dir_ / "prog/html");
    CNorqString stored;
    GetGlobalStore().GetString("CATALOG.SOCKETSERVER.DOCUMENT_ROOT", stored);
    EXPECT_EQ(stored, dir_ / "prog/html");
    EXPECT_TRUE(IsAllowedDirectory(dir_ / "prog/html/index.htm"));
    EXPECT_FALSE(IsAllowedDirectory(dir_ / "prog/secret.txt"));
    CNorqString url;
    // The ".." is resolved before the root is cut off: html/img/../index.htm is html/index.htm,
    // which leaves /index.htm.
    ASSERT_TRUE(FilePathToUrl(dir_ / "prog/html/img/../index.htm", url));
    EXPECT_EQ(url, "/index.htm");
}

TEST_F(DocumentRoot, PathsArePlacedBelowTheRoot) {
    SetRoot(dir_ / "prog/html");
    const CNorqString root = dir_ / "prog/html";
    // A leading separator of either kind is kept and a missing one is added, so an empty path
    // gives the root plus "/". Paths with a drive letter or two leading separators count as
    // complete and stay as they are.
    struct Case {
        const char* in;
        CNorqString out;
    } cases[] = {{"/a/b.png", root + "/a/b.png"}, {"a.png", root + "/a.png"},
                 {"", root + "/"},                {"\\x", root + "\\x"},
                 {"C:\\data\\x", "C:\\data\\x"},  {"//host/share", "//host/share"},
                 {"\\\\host\\share", "\\\\host\\share"}};
    for (const Case& c : cases) {
        CNorqString path = c.in;
        MakeDocumentPath(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

TEST_F(DocumentRoot, DirectoryIndexNamesAreTriedInOrder) {
    // Set before SetRoot, whose reset makes the tables take up new settings. Two blanks between
    // the names do not make an empty name.
    GetGlobalStore().SetString("CATALOG.SOCKETSERVER.DIRECTORY_INDEX", "index.html  index.htm");
    SetRoot(dir_ / "prog/html");
    GetDocumentRoot();
    CNorqString folder = dir_ / "prog/html";
    // index.html does not exist, so the second name is taken and appended to the folder in place.
    ASSERT_TRUE(FindDirectoryIndex(folder));
    EXPECT_EQ(folder, dir_ / "prog/html/index.htm");
    CNorqString empty = dir_ / "prog/pics";
    EXPECT_FALSE(FindDirectoryIndex(empty));
}

TEST_F(DocumentRoot, AliasesMapTheirFirstSegment) {
    SetRoot(dir_ / "prog/html");
    EXPECT_TRUE(AddAliasPath("img", dir_ / "prog/pics"));
    // "img" and "/img/" are the same alias, so this is a second attempt to define it.
    EXPECT_FALSE(AddAliasPath("/img/", dir_ / "srv/cat")) << "the first directory stays";
    EXPECT_FALSE(AddAliasPath("/", dir_ / "srv/cat")) << "too short";
    EXPECT_FALSE(AddAliasPath("", dir_ / "srv/cat")) << "too short";
    EXPECT_FALSE(AddAliasPath("/none/", dir_ / "missing"));
    CNorqString mapped;
    // The mapping is done on the text alone: no a/b.png exists below prog/pics.
    ASSERT_TRUE(ResolveAliasPath("/img/a/b.png", mapped));
    EXPECT_EQ(mapped, dir_ / "prog/pics/a/b.png");
    // Without the slash after it the alias does not match, and the output receives the path
    // unchanged.
    EXPECT_FALSE(ResolveAliasPath("/img", mapped));
    EXPECT_EQ(mapped, "/img");
    EXPECT_FALSE(ResolveAliasPath("/x/img/a", mapped));
    EXPECT_EQ(AliasDirectoryOf(dir_ / "prog/pics/a/b.png"), dir_ / "prog/pics");
    // The folder lies outside the root prog/html, so it is allowed through the alias alone.
    EXPECT_TRUE(IsAllowedDirectory(dir_ / "prog/pics"));
    CNorqString url;
    ASSERT_TRUE(FilePathToUrl(dir_ / "prog/pics/a.png", url));
    EXPECT_EQ(url, "/img/a.png");
}

TEST_F(DocumentRoot, RemovingAnAliasKeepsADirectoryThatAnotherStillUses) {
    SetRoot(dir_ / "prog/html");
    ASSERT_TRUE(AddAliasPath("/one/", dir_ / "srv/cat"));
    ASSERT_TRUE(AddAliasPath("/two/", dir_ / "srv/cat"));
    EXPECT_TRUE(RemoveAliasPath("one"));
    EXPECT_FALSE(RemoveAliasPath("one"));
    // /two/ still leads here. Permission ends only when the last alias for the directory is gone.
    EXPECT_TRUE(IsAllowedDirectory(dir_ / "srv/cat/f.txt"));
    EXPECT_TRUE(RemoveAliasPath("/two/"));
    EXPECT_FALSE(IsAllowedDirectory(dir_ / "srv/cat/f.txt"));
}

// Folders are resolved once and kept; a folder replaced by a link to
// another one (or moved away) while serving is resolved again.
TEST_F(DocumentRoot, AFolderReplacedWhileServingIsResolvedAgain) {
    const std::string folder = dir_ / "srv/cat";
    // This first question gets the folder resolved, so the checks after the swap would fail on a
    // kept result.
    EXPECT_TRUE(IsPathInside(dir_ / "srv/cat/f.txt", folder));
    fs::rename(folder, dir_ / "srv/cat-old");
    fs::create_directory_symlink(dir_ / "srv/catalog-x", folder);
    EXPECT_TRUE(IsPathInside(dir_ / "srv/catalog-x/g.txt", folder));
    // The file still exists, but the folder's name no longer leads to it.
    EXPECT_FALSE(IsPathInside(dir_ / "srv/cat-old/f.txt", folder));
    // Removes the link itself, not the directory behind it, which frees the name for the rename.
    fs::remove(folder);
    fs::rename(dir_ / "srv/cat-old", folder);
    EXPECT_TRUE(IsPathInside(dir_ / "srv/cat/f.txt", folder));
    EXPECT_FALSE(IsPathInside(dir_ / "srv/catalog-x/g.txt", folder));
}

TEST_F(DocumentRoot, AllowedDirectoriesEndAtAComponentBoundaryAndFollowLinks) {
    SetRoot(dir_ / "prog/html");
    ASSERT_TRUE(AddAliasPath("/cat/", dir_ / "srv/cat"));
    EXPECT_TRUE(IsAllowedDirectory(dir_ / "srv/cat/f.txt"));
    // "srv/cat" is a textual prefix of this path, but the next character is "a" and not a
    // separator.
    EXPECT_FALSE(IsAllowedDirectory(dir_ / "srv/catalog-x/g.txt"));
    // A link inside an allowed directory that points outside is not allowed.
    fs::create_symlink(dir_ / "srv/catalog-x/g.txt", dir_ / "srv/cat/link.txt");
    // The link is judged by its target in srv/catalog-x, although its own path lies below the
    // alias directory.
    EXPECT_FALSE(IsAllowedDirectory(dir_ / "srv/cat/link.txt"));
    EXPECT_TRUE(IsPathInside(dir_ / "srv/cat/f.txt", dir_ / "srv/cat"));
    EXPECT_FALSE(IsPathInside(dir_ / "srv/cat/link.txt", dir_ / "srv/cat"));
    // A path that does not exist is never inside, even when its text says so.
    EXPECT_FALSE(IsPathInside(dir_ / "srv/cat/missing", dir_ / "srv/cat"));
}
