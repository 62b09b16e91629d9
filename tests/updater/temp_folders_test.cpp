/*
 * Runs the temporary-folder functions on real files, with TMPDIR pointed at a scratch tree so that
 * no other folder is touched. The fixture prepares a private base folder. A test then plants files
 * and a clean-up list, calls InitTempFolders, and compares the disk and the list's exact bytes
 * with what it expects. GetTempFolders and the functions that make names or add list lines work on
 * what that call set up, so it comes first. The last test needs no such call and covers the write,
 * remove and path functions.
 */
#include "updater/temp_folders.h"

#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Builds the list's bytes as UTF-16LE: the mark FF FE, then each character followed by a zero
// byte. The name "a" gives FF FE 61 00 0D 00 0A 00. This holds for ASCII names only.
std::string ListText(const std::vector<std::string>& names) {
    std::string raw = "\xFF\xFE";
    for (const std::string& name : names)
        for (char c : name + "\r\n") {
            raw += c;
            raw += '\0';
        }
    return raw;
}

void Age(const std::string& path, int seconds) {
    struct utimbuf t;
    t.actime = t.modtime = time(nullptr) - seconds;
    utime(path.c_str(), &t);
}

class TempFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "tmp/_upf");
        // Set explicitly because create_directories applies the umask, and a base folder open to
        // others is passed over.
        chmod((dir / "tmp/_upf").c_str(), 0700);
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }
    ScratchDir dir;
};

} // namespace

TEST_F(TempFoldersTest, OldEntriesGoYoungOnesStayAndUnsafeLinesTouchNothing) {
    const std::string base = dir / "tmp/_upf/";
    dir.Write("tmp/_upf/0a1_old.7z", "old");
    dir.Write("tmp/_upf/0b2_young.7z", "young");
    dir.Write("victim.txt", "keep me");
    dir.Write("tmp/_upf/_upf_cleanup.txt",
              ListText({"0a1_old.7z", "0b2_young.7z", "0c3_gone.7z", "../../victim.txt",
                        "..\\..\\victim.txt"}));
    // 7200 seconds is two hours, past the one-hour limit passed below; the young file keeps the
    // time of its writing.
    Age(base + "0a1_old.7z", 7200);
    // Aged as well, so that its survival cannot be put down to its being too young.
    Age(dir / "victim.txt", 7200);

    ASSERT_TRUE(upfetch::InitTempFolders("_upf", 1.0));
    EXPECT_EQ(upfetch::GetTempFolders().baseFolder, dir / "tmp/_upf");
    EXPECT_FALSE(std::filesystem::exists(base + "0a1_old.7z"));
    EXPECT_TRUE(std::filesystem::exists(base + "0b2_young.7z"));
    EXPECT_EQ(dir.Read("victim.txt"), "keep me");
    EXPECT_EQ(dir.Read("tmp/_upf/_upf_cleanup.txt"), ListText({"0b2_young.7z"}));

    // A name already inside another line's text is not added again.
    upfetch::AddToCleanupList("young");
    EXPECT_EQ(dir.Read("tmp/_upf/_upf_cleanup.txt"), ListText({"0b2_young.7z"}));
    const std::string made = upfetch::MakeTempName("new.zip");
    const std::string name = made.substr(base.size());
    // Three hexadecimal digits and an underscore make 4, "new.zip" makes 7: 11 characters after
    // the base folder.
    ASSERT_EQ(name.size(), 4 + 7u) << made;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 3u);
    EXPECT_EQ(name.substr(3), "_new.zip");
    EXPECT_EQ(dir.Read("tmp/_upf/_upf_cleanup.txt"), ListText({"0b2_young.7z", name}));
}

TEST_F(TempFoldersTest, ZeroOrNegativeHoursLeaveTheListAlone) {
    dir.Write("tmp/_upf/0a1_old.7z", "old");
    Age(dir / "tmp/_upf/0a1_old.7z", 7200);
    // A clean-up pass would drop the second name, which has no file, so unchanged bytes show that
    // no pass ran.
    const std::string list = ListText({"0a1_old.7z", "0dd_missing"});
    dir.Write("tmp/_upf/_upf_cleanup.txt", list);
    for (double hours : {0.0, -5.0}) {
        ASSERT_TRUE(upfetch::InitTempFolders("_upf", hours));
        EXPECT_TRUE(std::filesystem::exists(dir / "tmp/_upf/0a1_old.7z"));
        EXPECT_EQ(dir.Read("tmp/_upf/_upf_cleanup.txt"), list);
    }
}

TEST_F(TempFoldersTest, ASharedOrPlantedBaseFolderIsNotUsed) {
    // Open to others, then a link planted in its place: each time a fresh
    // private folder ending in "_upf" is made beside it.
    chmod((dir / "tmp/_upf").c_str(), 0777);
    // Round 0 meets the folder with mode 0777. The end of that round swaps it for a link, which
    // round 1 meets.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(upfetch::InitTempFolders("_upf", 24));
        const std::string base = upfetch::GetTempFolders().baseFolder;
        EXPECT_NE(base, dir / "tmp/_upf");
        EXPECT_EQ(base.substr(0, (dir / "tmp/").size()), dir / "tmp/");
        EXPECT_EQ(base.substr(base.size() - 4), "_upf");
        struct stat st;
        // lstat does not follow links, so a link returned as the base folder would fail the mode
        // check.
        ASSERT_EQ(lstat(base.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::filesystem::remove_all(dir / "tmp/_upf");
        std::filesystem::create_directories(dir / "elsewhere");
        std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "tmp/_upf");
    }
}

TEST_F(TempFoldersTest, ReadOnlyFilesAreWrittenOnlyWhenMadeWritable) {
    const std::string file = dir.Write("ro.txt", "x");
    chmod(file.c_str(), 0444);
    EXPECT_FALSE(upfetch::IsFileWritable(file));
    EXPECT_FALSE(upfetch::CanWriteFile(file, false));
    EXPECT_FALSE(upfetch::RemoveFile(file, false));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(upfetch::CanWriteFile(file, true));
    // Read-only again, so that RemoveFile starts from the same state whatever the call before left
    // behind.
    chmod(file.c_str(), 0444);
    EXPECT_TRUE(upfetch::RemoveFile(file, true));
    EXPECT_FALSE(std::filesystem::exists(file));

    // The probes must answer without leaving the file or folder they asked about.
    EXPECT_TRUE(upfetch::CanWriteFile(dir / "new.txt", false));
    EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
    EXPECT_TRUE(upfetch::CanWriteFolder(dir / "newdir", false));
    EXPECT_FALSE(std::filesystem::exists(dir / "newdir"));
    EXPECT_TRUE(upfetch::CreateFolderForWriting(dir / "a\\b//c/"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_EQ(upfetch::NormalisePath(dir / "a\\b//c/", true), dir / "a/b/c");
}
