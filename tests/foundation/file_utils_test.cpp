/*
 * Runs the file helpers on real files in scratch folders and checks both the answer and what is
 * left on disk. Paths may be written with backslashes, in another letter case or in Latin-1; the
 * helpers find the stored name first and then act on it. Yes-or-no helpers return a bool, while
 * those modelled on C calls return 0 or -1. The deletion tests keep a second way to the data, such
 * as a hard link or a folder outside the tree, because the deleted name itself can no longer show
 * what happened.
 */
#include "foundation/file_utils.h"
#include "platform/file_info.h"

#include "tests/support/scratch_dir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

CUtf8Conv Conv(const std::string& s) {
    return CUtf8Conv(s.c_str());
}

// Uses lstat, so a symbolic link counts by itself, even when its target is gone. The name must
// match in exact case, unlike in the helpers under test.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Moves access and modification time back by the given seconds, so age tests need no waiting.
void SetAge(const std::string& p, int64_t secondsAgo) {
    struct timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = time(nullptr) - secondsAgo;
    tv[0].tv_usec = tv[1].tv_usec = 0;
    ASSERT_EQ(utimes(p.c_str(), tv), 0);
}

} // namespace

TEST(FileHelpers, CataloguePathWithBackslashesAndOtherCaseOpens) {
    ScratchDir dir;
    dir.Write("Catalog/Data/Texts.TXT", "hello");
    const CNorqString path(dir.path() + "\\CATALOG\\data\\texts.txt");
    FILE* f = OpenFileUtf8(path, "rb");
    ASSERT_NE(f, nullptr);
    // Eight zeroed bytes for five characters leave a terminator for the string comparison.
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);
    fclose(f);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(OpenFileUtf8(path, "q"), nullptr) << "unknown mode";
    EXPECT_EQ(OpenFileUtf8("", "rb"), nullptr);
    // A new file in a folder written in another case lands in that folder.
    FILE* w = OpenFileUtf8(CNorqString(dir.path() + "\\catalog\\DATA\\New.txt"), "wb");
    ASSERT_NE(w, nullptr);
    fclose(w);
    // The exact-case check proves that the existing folders were used and no second "catalog" was
    // made.
    EXPECT_TRUE(Exists(dir / "Catalog/Data/New.txt"));
}

TEST(FileHelpers, LatinOnePathsAreRepaired) {
    ScratchDir dir;
    dir.Write("M\xC3\xBCller.txt", "x");              // stored in UTF-8
    // A lone FC byte is not valid UTF-8, so the path is taken as Latin-1 and its FC turned into C3
    // BC before the lookup.
    CNorqString latin(dir.path() + "/M\xFCller.txt"); // given in Latin-1
    FILE* f = OpenFileUtf8(latin, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
}

TEST(FileHelpers, ReadAndWriteWholeFiles) {
    ScratchDir dir;
    // The explicit length keeps the zero byte and what follows it.
    const std::string bytes("ab\0cd", 5);
    ASSERT_TRUE(WriteBufferToFile(CNorqString(dir / "f.bin"), bytes.data(), bytes.size()));
    EXPECT_EQ(dir.Read("f.bin"), bytes);

    QVMemBuffer<char> buffer;
    // A wrong starting value shows that the call really sets the size.
    uint32_t size = 99;
    ASSERT_TRUE(ReadFileToBuffer(CNorqString(dir / "f.bin"), buffer, size));
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::string(buffer.GetData(), size), bytes);
    // The terminator lies behind the five bytes and is not counted in size.
    EXPECT_EQ(buffer.GetData()[5], '\0') << "terminated";

    CNorqString text("old");
    ASSERT_TRUE(ReadFileToString(CNorqString(dir / "f.bin"), text));
    EXPECT_EQ(text, "ab") << "up to the first zero byte";

    // A file whose size is not known ahead is read to its end.
    ASSERT_TRUE(ReadFileToBuffer("/proc/self/status", buffer, size));
    // Files under /proc report a size of 0, so a reader that trusted the reported size would
    // return nothing.
    EXPECT_GT(size, 0u);
    EXPECT_NE(std::string(buffer.GetData(), size).find("Name:"), std::string::npos);

    ASSERT_TRUE(WriteBufferToFile(CNorqString(dir / "empty"), "", 0));
    ASSERT_TRUE(ReadFileToBuffer(CNorqString(dir / "empty"), buffer, size));
    EXPECT_EQ(size, 0u);

    EXPECT_FALSE(ReadFileToBuffer(CNorqString(dir / "missing"), buffer, size));
    // Failure resets the size and, below, the text, so data from an earlier read cannot be
    // mistaken for a result.
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(ReadFileToString(CNorqString(dir / "missing"), text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(ReadFileToString(CNorqString(dir.path()), text)) << "a folder is no file";
    EXPECT_FALSE(WriteBufferToFile(CNorqString(dir / "no/such/f"), "x", 1));
}

TEST(FileHelpers, CopyKeepsContentModeAndTime) {
    ScratchDir dir;
    const std::string src = dir.Write("src.txt", "content");
    chmod(src.c_str(), 0640);
    // An hour-old source makes a copied time differ clearly from the time of copying.
    SetAge(src, 3600);
    ASSERT_TRUE(CopyFileUtf8(Conv(dir / "SRC.txt"), Conv(dir / "dst.txt"), true));
    EXPECT_EQ(dir.Read("dst.txt"), "content");
    struct stat a, b;
    stat(src.c_str(), &a);
    stat((dir / "dst.txt").c_str(), &b);
    EXPECT_EQ(b.st_mode & 0777, 0640u);
    EXPECT_EQ(b.st_mtime, a.st_mtime);

    dir.Write("dst.txt", "other");
    // The last argument makes the copy fail if the destination exists; with false it would be
    // replaced.
    EXPECT_FALSE(CopyFileUtf8(Conv(src), Conv(dir / "dst.txt"), true)) << "kept";
    EXPECT_EQ(dir.Read("dst.txt"), "other");
    EXPECT_TRUE(CopyFileOverwrite(CNorqString(src), CNorqString(dir / "dst.txt")));
    EXPECT_EQ(dir.Read("dst.txt"), "content");

    // Both names lead to one file. This must be noticed before the destination is opened for
    // writing, which would empty the source.
    EXPECT_FALSE(CopyFileOverwrite(CNorqString(src), CNorqString(dir / "src.txt")));
    EXPECT_EQ(dir.Read("src.txt"), "content") << "a file copied onto itself keeps its content";
    EXPECT_FALSE(CopyFileUtf8(Conv(dir / "missing"), Conv(dir / "x"), false));
    EXPECT_FALSE(CopyFileUtf8(Conv(dir.path()), Conv(dir / "x"), false)) << "folders are no files";
}

TEST(FileHelpers, FoldersAccessAndExistence) {
    ScratchDir dir;
    EXPECT_EQ(MakeDirectoryUtf8(Conv(dir / "Sub")), 0);
    // A plain mkdir would succeed on a case-sensitive file system; the helper looks for the name
    // in any case first.
    EXPECT_EQ(MakeDirectoryUtf8(Conv(dir / "sub")), -1) << "exists in another case";
    EXPECT_EQ(MakeDirectoryUtf8(Conv(dir / "a/b")), -1) << "one level only";
    dir.Write("f.txt", "x");
    EXPECT_TRUE(FileExists(Conv(dir / "F.TXT")));
    EXPECT_FALSE(FileExists(Conv(dir / "Sub")));
    EXPECT_TRUE(IsFileReadable(Conv(dir / "f.txt")));
    EXPECT_FALSE(IsFileReadable(Conv(dir / "Sub")));
    // The mode is that of access(): 0 asks for existence, 6 for reading and writing together.
    EXPECT_EQ(AccessUtf8(Conv(dir / "f.txt"), 0), 0);
    EXPECT_EQ(AccessUtf8(Conv(dir / "f.txt"), 6), 0);
    EXPECT_EQ(AccessUtf8(Conv(dir / "none"), 0), -1);
    CNorqString shortForm("unchanged");
    EXPECT_TRUE(GetShortPathUtf8(CNorqString(dir / "f.txt"), shortForm));
    // The short form of an existing file is simply its path; for a missing one the output stays
    // untouched.
    EXPECT_EQ(shortForm, dir / "f.txt");
    shortForm = "unchanged";
    EXPECT_FALSE(GetShortPathUtf8(CNorqString(dir / "none"), shortForm));
    EXPECT_EQ(shortForm, "unchanged");
}

TEST(FileHelpers, DeleteWipesReadOnlyFilesAndNeverFollowsLinks) {
    ScratchDir dir;
    const std::string f = dir.Write("secret.txt", "secret data");
    // A second name for the same file shows what the wipe wrote.
    ASSERT_EQ(link(f.c_str(), (dir / "witness").c_str()), 0);
    chmod(f.c_str(), 0444);
    EXPECT_EQ(DeleteFileUtf8(Conv(f), true), 0);
    EXPECT_FALSE(Exists(f));
    // The second link keeps the data reachable after the delete. "secret data" has 11 characters,
    // so 11 zero bytes mean it was overwritten in place at its full length.
    EXPECT_EQ(dir.Read("witness"), std::string(11, '\0'));
    struct stat st;
    stat((dir / "witness").c_str(), &st);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "the read-only flag was removed first";

    const std::string target = dir.Write("target.txt", "keep me");
    chmod(target.c_str(), 0444);
    ASSERT_EQ(symlink("target.txt", (dir / "link").c_str()), 0);
    // Wiping is requested, but only the link goes. Had it been followed, the target would now hold
    // zeros and have lost its 0444 mode.
    EXPECT_EQ(DeleteFileUtf8(Conv(dir / "link"), true), 0);
    EXPECT_FALSE(Exists(dir / "link"));
    EXPECT_EQ(dir.Read("target.txt"), "keep me");
    stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    EXPECT_EQ(DeleteFileUtf8(Conv(dir / "missing"), false), -1);
    mkdir((dir / "folder").c_str(), 0755);
    EXPECT_EQ(DeleteFileUtf8(Conv(dir / "folder"), false), -1);
}

TEST(FileHelpers, DeleteDirectoryTrees) {
    ScratchDir dir;
    ScratchDir outside;
    outside.Write("precious/file.txt", "x");
    dir.Write("tree/a.txt", "");
    dir.Write("tree/sub/b.txt", "");
    dir.Write("tree/sub/deeper/c.txt", "");
    chmod((dir / "tree/sub/b.txt").c_str(), 0444);
    // One link to a folder and one to a file, both leading out of the tree, so a walk that
    // followed either would damage the other scratch folder.
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "tree/sub/out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "precious/file.txt").c_str(), (dir / "tree/flink").c_str()), 0);

    EXPECT_EQ(DeleteDirectory(Conv(dir / "tree"), false, false), -1) << "not empty";
    // The first flag deletes the files and links directly in the folder, the second its
    // sub-folders. With only the first, "sub" remains, so the folder cannot be removed and the
    // result is -1 although files are already gone.
    EXPECT_EQ(DeleteDirectory(Conv(dir / "tree"), true, false), -1) << "sub-folders remain";
    EXPECT_FALSE(Exists(dir / "tree/a.txt"));
    EXPECT_FALSE(Exists(dir / "tree/flink"));
    EXPECT_TRUE(Exists(dir / "tree/sub/b.txt"));
    // Another case, a final backslash and the read-only b.txt must not stop the full delete.
    EXPECT_EQ(DeleteDirectory(Conv(dir.path() + "\\TREE\\"), true, true), 0);
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_TRUE(Exists(outside / "precious/file.txt")) << "links were not followed";

    // A link given as the folder itself is removed, not walked.
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "alias").c_str()), 0);
    EXPECT_EQ(DeleteDirectory(Conv(dir / "alias"), true, true), 0);
    EXPECT_FALSE(Exists(dir / "alias"));
    EXPECT_TRUE(Exists(outside / "precious/file.txt"));
    EXPECT_EQ(DeleteDirectory(Conv(dir / "missing"), true, true), -1);
}

TEST(FileHelpers, DeleteFilesOlderThan) {
    ScratchDir dir;
    SetAge(dir.Write("old1.log", ""), 7200);
    SetAge(dir.Write("OLD2.LOG", ""), 7200);
    dir.Write("new.log", "");
    SetAge(dir.Write("old.txt", ""), 7200);
    // Matches the pattern and is old enough, so only its being a folder spares it.
    mkdir((dir / "old.dir.log").c_str(), 0755);
    SetAge(dir / "old.dir.log", 7200);

    const std::string pattern = dir.path() + "\\*.log";
    // A negative age or an empty pattern is refused before anything is deleted.
    EXPECT_EQ(DeleteFilesOlderThan(Conv(pattern), -1), -1);
    EXPECT_EQ(DeleteFilesOlderThan(Conv(""), 10), -1);
    EXPECT_TRUE(Exists(dir / "old1.log"));
    // The limit is one hour and the old files are two hours old. OLD2.LOG counts because the
    // pattern ignores case; new.log is too young and old.txt does not match.
    EXPECT_EQ(DeleteFilesOlderThan(Conv(pattern), 3600), 2);
    EXPECT_FALSE(Exists(dir / "old1.log"));
    EXPECT_FALSE(Exists(dir / "OLD2.LOG"));
    EXPECT_TRUE(Exists(dir / "new.log"));
    EXPECT_TRUE(Exists(dir / "old.txt"));
    EXPECT_TRUE(Exists(dir / "old.dir.log")) << "folders are not deleted";
    // A folder that does not exist means nothing deleted, not an error.
    EXPECT_EQ(DeleteFilesOlderThan(Conv(dir / "none/*.log"), 0), 0);
}

TEST(FileHelpers, RelativePaths) {
    // The base is a folder: from C:\a\b to C:\a\c\f.txt the common part is C:\a, so one "..\"
    // leaves b and "c\f.txt" follows. Case is ignored when comparing, and different drives have no
    // relative path. Steps up are written with backslashes while the rest of the target keeps its
    // own separators, hence "..\c/f.txt".
    struct Case {
        const char* base;
        const char* target;
        bool ok;
        const char* out;
    } cases[] = {
        {"C:\\a\\b", "C:\\a\\c\\f.txt", true, "..\\c\\f.txt"},
        {"C:\\a\\b\\", "C:\\A\\B\\x\\f.txt", true, "x\\f.txt"},
        {"C:\\a\\b\\c", "C:\\a\\f.txt", true, "..\\..\\f.txt"},
        {"C:\\a\\b", "D:\\a\\c\\f.txt", false, ""},
        {"/srv/cat/b", "/srv/cat/c/f.txt", true, "..\\c/f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
        // The old text shows that a failed call empties the output.
        CNorqString out("stale");
        EXPECT_EQ(MakeRelativePath(c.base, c.target, out), c.ok);
        EXPECT_EQ(out, c.out);
    }
    // An empty base is the current folder.
    CNorqString out;
    EXPECT_TRUE(MakeRelativePath("", "sub\\f.txt", out));
    EXPECT_EQ(out, "sub/f.txt");
}

TEST(FileHelpers, EnvironmentErrorsAndSpecialFolders) {
    setenv("VARNEL_FU_TEST", "v\xC3\xA4", 1);
    EXPECT_EQ(GetEnvironmentVariableUtf8("VARNEL_FU_TEST"), "v\xC3\xA4");
    EXPECT_EQ(GetEnvironmentVariableUtf8("VARNEL_FU_UNSET"), "");
    // The bytes C3 A4 arrive as the single character U+00E4; text without references passes
    // through unchanged.
    EXPECT_EQ(ExpandEnvironmentVariables(u"%VARNEL_FU_TEST%\\x"), u"v\u00E4\\x");
    EXPECT_EQ(ExpandEnvironmentVariables(u"no refs"), u"no refs");
    unsetenv("VARNEL_FU_TEST");

    // Set directly before the call, because other library calls may change errno.
    errno = ENOENT;
    EXPECT_EQ(GetLastErrorText(), u"2 No such file or directory");

    // With false the folder comes from this variable; with true it is the machine-wide /var/lib.
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(GetAppDataFolder(false), "/cfg");
    EXPECT_EQ(GetAppDataFolderW(false), u"/cfg");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetAppDataFolder(true), "/var/lib");

    ScratchDir dir;
    const int type = GetDriveTypeOfPath(CNorqString(dir.path()));
    // Either kind is right, depending on whether the scratch folder lies on a disk or in memory.
    EXPECT_TRUE(type == platform::kDriveFixed || type == platform::kDriveRamdisk) << type;
}
