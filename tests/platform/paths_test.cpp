/*
 * Checks path handling at two levels. The PathText tests work on strings: drive letters,
 * separators, dot folding and wildcards, with the current directory as the base of relative full
 * paths. The PathResolve tests need real folders, because there the spelling of each existing
 * component is looked up on disk, including after the folder has changed between two lookups.
 */
#include "platform/paths.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

using namespace platform;

TEST(PathText, DrivesAndNativeForm) {
    // "C:" followed by no separator is a drive without a root, so "C:rel\x" is not absolute and
    // becomes "rel/x". A digit is no drive letter, so "1:" stays in the native path.
    struct Case {
        const char* in;
        bool drive, root, absolute;
        const char* native;
    } cases[] = {
        {"C:\\data\\x.db", true, true, true, "/data/x.db"},
        {"c:/data", true, true, true, "/data"},
        {"C:rel\\x", true, false, false, "rel/x"},
        {"C:", true, false, false, ""},
        {".\\logfile.txt", false, false, false, "./logfile.txt"},
        {"\\\\server\\share", false, false, true, "//server/share"},
        {"/usr/lib", false, false, true, "/usr/lib"},
        {"1:\\x", false, false, false, "1:/x"},
        {"", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HasDriveLetter(c.in), c.drive);
        EXPECT_EQ(HasDriveRoot(c.in), c.root);
        EXPECT_EQ(IsAbsolutePath(c.in), c.absolute);
        EXPECT_EQ(ToNativePath(c.in), c.native);
    }
}

TEST(PathText, FullPathFoldsDotsAndKeepsTheForm) {
    const std::string cwd = CurrentDirectory();
    ASSERT_FALSE(cwd.empty());
    // "." vanishes, ".." cancels "b", and the trailing separator survives. Drive paths come out
    // with backslashes, the others below with slashes.
    EXPECT_EQ(FullPath("C:\\a\\.\\b\\..\\c\\"), "C:\\a\\c\\");
    EXPECT_EQ(FullPath("C:/a/b"), "C:\\a\\b");
    EXPECT_EQ(FullPath("C:\\..\\.."), "C:\\");
    // The first ".." removes "x"; the second finds nothing left above the root and is dropped.
    EXPECT_EQ(FullPath("/x/../../y"), "/y");
    EXPECT_EQ(FullPath("/x//y\\z"), "/x/y/z");
    EXPECT_EQ(FullPath("sub\\f.txt"), cwd + "/sub/f.txt");
    EXPECT_EQ(FullPath(".\\"), cwd + "/");
    EXPECT_EQ(FullPath(""), "");
}

TEST(PathText, WindowsWildcards) {
    // "*.*" and "data.*" also match names without a dot, while "*." takes just those. In "f*o*o"
    // the stars cover "x" and "y" of "fxoyo"; "fxoy" fails because no "o" is left for the end.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "readme", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*", "x", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"data.*", "data", true},
        {"data.*", "Data.db", true},
        {"*.", "readme", true},
        {"*.", "read.me", false},
        {"f*o*o", "foo", true},
        {"f*o*o", "fxoyo", true},
        {"f*o*o", "fxoy", false},
        {"exact.ini", "EXACT.INI", true},
        {"exact.ini", "exact.in", false},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match);
    }
    EXPECT_TRUE(HasWildcards("a*"));
    EXPECT_FALSE(HasWildcards("a.txt"));
}

TEST(PathResolve, FindsNamesInOtherCaseThroughBackslashes) {
    ScratchDir dir;
    dir.Write("Catalog/Data/Main.DB", "x");
    const std::string root = dir.path();
    // Written as a catalogue would: backslashes and another case.
    EXPECT_EQ(ResolvePath(root + "\\catalog\\DATA\\main.db"), root + "/Catalog/Data/Main.DB");
    // StoredCasePath corrects the case but keeps the backslashes it was given; ResolvePath also
    // turns them into slashes.
    EXPECT_EQ(StoredCasePath(root + "\\catalog\\DATA\\main.db"), root + "\\Catalog\\Data\\Main.DB");
    // A missing last name keeps its spelling; its folders are still found.
    EXPECT_EQ(ResolvePath(root + "\\CATALOG\\data\\New.txt"), root + "/Catalog/Data/New.txt");
    // Nothing after a missing folder is looked up.
    EXPECT_EQ(ResolvePath(root + "/nope/data"), root + "/nope/data");
    // An exact name wins over one that differs in case.
    dir.Write("Catalog/data/x", "y");
    EXPECT_EQ(ResolvePath(root + "/Catalog/data/x"), root + "/Catalog/data/x");
    // "DATA" matches neither folder exactly, and "Data" sorts before "data" because 'D' is the
    // smaller byte. Data holds no x, yet the search does not go back to try the other folder.
    EXPECT_EQ(ResolvePath(root + "/catalog/DATA/x"), root + "/Catalog/Data/x")
        << "the first entry in byte order is taken";
}

TEST(PathResolve, ChangedFoldersAreListedAgain) {
    ScratchDir dir;
    dir.Write("Big/File1.txt", "x");
    const std::string folder = dir.path() + "/Big";
    // Moves the folder's modification time ten seconds back, so that it no longer counts as just
    // changed.
    auto age = [&] {
        // A folder unchanged for a while: its listing is kept.
        std::filesystem::last_write_time(
            folder, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
    };
    age();
    // This miss comes first so that a listing without File2.txt exists before the file is created.
    EXPECT_EQ(ResolvePath(folder + "/FILE2.TXT"), folder + "/FILE2.TXT");
    EXPECT_EQ(ResolvePath(folder + "/file1.TXT"), folder + "/File1.txt");
    // New, renamed and removed entries change the folder: the kept listing
    // is not used for it any more.
    dir.Write("Big/File2.txt", "y");
    EXPECT_EQ(ResolvePath(folder + "/FILE2.TXT"), folder + "/File2.txt");
    age();
    EXPECT_EQ(ResolvePath(folder + "/FILE2.TXT"), folder + "/File2.txt");
    std::filesystem::rename(folder + "/File2.txt", folder + "/Other.txt");
    EXPECT_EQ(ResolvePath(folder + "/FILE2.TXT"), folder + "/FILE2.TXT");
    EXPECT_EQ(ResolvePath(folder + "/other.TXT"), folder + "/Other.txt");
}

TEST(PathResolve, RelativePathsStartInTheCurrentFolder) {
    ScratchDir dir;
    dir.Write("Sub/File.txt", "x");
    // Keeps just the last component, so the test relies on the scratch folder lying directly in
    // the current directory.
    const std::string rel = dir.path().substr(dir.path().rfind('/') + 1);
    EXPECT_EQ(ResolvePath(".\\" + rel + "\\sub\\file.TXT"), "./" + rel + "/Sub/File.txt");
    EXPECT_EQ(ResolvePath(rel + "\\SUB"), rel + "/Sub");
}
