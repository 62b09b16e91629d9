/*
 * Tests the manager of temporary files on real folders: how it names files, locks its folder,
 * removes files by age or on request, and cleans up at the end of its life. Names are kept in sets
 * until their files are deleted, and a file that resists deletion moves to a pending list that
 * later deletions try again. The fixture points TMPDIR at a scratch folder, so the private folder
 * is created and removed there. Where age matters, a derived class replaces the clock, so no test
 * has to sleep.
 */
#include "foundation/tmp_files.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/text_forms.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A manager whose clock the test moves on.
class ClockedTmpFiles : public CTmpFiles {
public:
    // Seconds added to the start time. Time stands still until a test raises this, which makes the
    // limits exact to the second.
    int64_t offset = 0;

protected:
    int64_t CurrentTime() const override { return m_start + offset; }

private:
    const int64_t m_start = int64_t(time(nullptr));
};

bool Exists(const std::string& p) {
    struct stat st;
    // Does not follow links, so a link counts as present even when its target is missing.
    // ResolvePath is needed because names from the manager can contain backslashes.
    return lstat(platform::ResolvePath(p).c_str(), &st) == 0;
}

void Touch(const std::string& p) {
    FILE* f = fopen(platform::ResolvePath(p).c_str(), "wb");
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_NE(f, nullptr) << p;
    fclose(f);
}

// Every test gets its own $TMPDIR, so the private folder lies in it.
class TmpFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: a private folder left from before is given up first, and only then
        // does the new TMPDIR decide where the next one is made.
        platform::RemovePrivateTempFolderIfEmpty();
        setenv("TMPDIR", m_base.path().c_str(), 1);
    }
    void TearDown() override {
        platform::RemovePrivateTempFolderIfEmpty();
        unsetenv("TMPDIR");
    }
    ScratchDir m_base;
};

} // namespace

TEST_F(TmpFilesTest, NamesLieInThePrivateLockedFolder) {
    CTmpFiles tmp;
    CNorqString a, b;
    tmp.CreateTempFileName(a, "xml");
    tmp.CreateTempFileName(b, "");
    const CNorqString dir = tmp.GetTempDir();
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    ASSERT_EQ(dir.rfind(m_base.path() + "/varnel-", 0), 0u) << dir;
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // Only the owner may enter the folder, whatever the umask is.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(a.rfind(dir + "/t", 0), 0u) << a;
    ASSERT_EQ(b.rfind(dir + "/t", 0), 0u) << b;
    // A name is the folder, "/t", 32 hex digits, a dot and the extension. The digits start 2
    // characters after the folder and the dot stands at 34; it is written even when the extension
    // is empty.
    EXPECT_TRUE(IsLowerHex(a.substr(dir.size() + 2, 32))) << a;
    EXPECT_TRUE(IsLowerHex(b.substr(dir.size() + 2, 32))) << b;
    EXPECT_EQ(a.substr(dir.size() + 34), ".xml");
    EXPECT_EQ(b.substr(dir.size() + 34), ".");
    EXPECT_NE(a, b);
    EXPECT_EQ(tmp.GetSetSize(QV_TMP_DEFAULT_SET), 2u);

    ASSERT_TRUE(tmp.IsLocked());
    EXPECT_EQ(tmp.GetLockPath(), dir + "/_qv_lock");
    const std::string lockFile = std::string(dir) + "/_qv_lock";
    ASSERT_TRUE(Exists(lockFile));
    // The folder is visibly in use: an exclusive flock is refused.
    int fd = open(lockFile.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file, not to the process, so a second open in the same process
    // meets the manager's lock as another program would.
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);

    EXPECT_TRUE(tmp.CreateTempFileName(a, "a/b").empty()) << "no separators in extensions";
}

TEST_F(TmpFilesTest, EndOfLifeCleansUp) {
    std::string dir;
    // Lives outside the inner block, so the registered folder can only have been removed by the
    // manager's destructor.
    ScratchDir extra;
    extra.Write("reg/inner/f.txt", "");
    {
        CTmpFiles tmp;
        CNorqString name;
        tmp.CreateTempFileName(name, "html");
        Touch(name);
        dir = tmp.GetTempDir();
        tmp.RegisterDirectory(CNorqString(extra / "reg"));
        EXPECT_FALSE(tmp.RegisterDirectory(""));
    }
    EXPECT_FALSE(Exists(dir)) << "files, lock and private folder are gone";
    EXPECT_FALSE(Exists(extra / "reg"));
}

TEST_F(TmpFilesTest, LockMendedResultAndLinks) {
    CTmpFiles tmp;
    ScratchDir a, b;
    EXPECT_TRUE(tmp.LockDirectory(CNorqString(a.path())));
    EXPECT_TRUE(Exists(a / "_qv_lock"));
    EXPECT_TRUE(tmp.LockDirectory(CNorqString(b.path())));
    EXPECT_FALSE(Exists(a / "_qv_lock")) << "the earlier lock is released";
    // A missing folder is refused before the old lock is given up, unlike the linked lock file
    // below, where the old lock is already gone when the attempt fails.
    EXPECT_FALSE(tmp.LockDirectory(CNorqString(a / "missing")));
    EXPECT_TRUE(tmp.IsLocked()) << "a refused folder keeps the old lock";

    // A planted link is never opened through.
    ScratchDir c;
    c.Write("victim", "data");
    ASSERT_EQ(symlink((c / "victim").c_str(), (c / "_qv_lock").c_str()), 0);
    EXPECT_FALSE(tmp.LockDirectory(CNorqString(c.path())));
    EXPECT_FALSE(tmp.IsLocked());
    EXPECT_EQ(c.Read("victim"), "data");
    // Releasing when nothing is locked does no harm and leaves the path empty.
    tmp.ReleaseLock();
    EXPECT_EQ(tmp.GetLockPath(), "");
}

TEST_F(TmpFilesTest, SetTempDirNeedsAWritableFolder) {
    CTmpFiles tmp;
    ScratchDir own;
    EXPECT_FALSE(tmp.SetTempDir(""));
    EXPECT_FALSE(tmp.SetTempDir(CNorqString(own / "missing")));
    ASSERT_TRUE(tmp.SetTempDir(CNorqString(own.path())));
    // Setting the same folder again succeeds, although the manager itself holds the lock there.
    EXPECT_TRUE(tmp.SetTempDir(CNorqString(own.path())));
    EXPECT_EQ(tmp.GetTempDir(), own.path());
    EXPECT_TRUE(Exists(own / "_qv_lock"));

    CNorqString path, second;
    // The subfolder is put in front of the file name as given, backslash included, and the name is
    // entered in the set "PAGES".
    ASSERT_TRUE(tmp.CreateTempFileNameEx(path, second, "PAGES", "htm", "sub\\"));
    EXPECT_EQ(path.rfind(own.path() + "/sub\\t", 0), 0u) << path;
    EXPECT_EQ(second, path);
    EXPECT_EQ(tmp.GetSetSize("PAGES"), 1u);
    // These would leave the temporary folder, by parent steps with either separator or by starting
    // at a root or a drive. A refusal also clears the path and adds nothing to the set.
    for (const char* bad : {"..\\x", "a/../../x", "/etc/", "C:\\x", "\\x"}) {
        EXPECT_FALSE(tmp.CreateTempFileNameEx(path, second, "PAGES", "htm", bad)) << bad;
        EXPECT_TRUE(path.empty());
    }
    EXPECT_EQ(tmp.GetSetSize("PAGES"), 1u);
}

TEST_F(TmpFilesTest, CleanUpByAge) {
    ClockedTmpFiles tmp;
    CNorqString a, b, gone;
    tmp.CreateTempFileName(a, "x");
    tmp.CreateTempFileName(b, "x");
    tmp.CreateTempFileName(gone, "x");
    Touch(a);
    Touch(b);
    // A file must be older than the limit, not just as old: at age 0 a limit of 0 keeps it, and
    // one second later it goes.
    tmp.CleanUpSet(0, QV_TMP_DEFAULT_SET);
    EXPECT_TRUE(Exists(a)) << "not yet a second old";
    EXPECT_EQ(tmp.GetSetSize(QV_TMP_DEFAULT_SET), 3u);

    tmp.offset = 1;
    tmp.CleanUpSet(0, QV_TMP_DEFAULT_SET);
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(tmp.GetSetSize(QV_TMP_DEFAULT_SET), 0u) << "missing files are dropped too";

    CNorqString young, old, second;
    // Entered at offset 1, so at offset 100 this file is 99 seconds old and exceeds the limit of
    // 50, while the one created then has age 0.
    tmp.CreateTempFileNameEx(old, second, "S", "x", "");
    Touch(old);
    tmp.offset = 100;
    tmp.CreateTempFileNameEx(young, second, "S", "x", "");
    Touch(young);
    tmp.CleanUpAll(50);
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(young));
    EXPECT_EQ(tmp.GetSetSize("S"), 1u);
}

TEST_F(TmpFilesTest, PendingDeletionsAreRetriedAfterThirtySeconds) {
    ClockedTmpFiles tmp;
    CNorqString stuck;
    tmp.CreateTempFileName(stuck, "x");
    // A folder in the file's place cannot be deleted as a file.
    ASSERT_EQ(mkdir(platform::ResolvePath(stuck).c_str(), 0755), 0);
    // A deletion that fails answers false and moves the name from its set to the pending list.
    EXPECT_FALSE(tmp.DeleteTempFile(stuck));
    EXPECT_EQ(tmp.GetPendingCount(), 1u);
    EXPECT_EQ(tmp.GetSetSize(QV_TMP_DEFAULT_SET), 0u);

    // It becomes an ordinary file again; a call within 30 seconds leaves it.
    rmdir(platform::ResolvePath(stuck).c_str());
    Touch(stuck);
    CNorqString other;
    tmp.CreateTempFileName(other, "x");
    // Exactly 30 seconds are not enough for a new attempt. At 61 more than 30 seconds have passed
    // since both earlier calls, so the next deletion, of whatever file, also clears the pending
    // one.
    tmp.offset = 30;
    EXPECT_TRUE(tmp.DeleteTempFile(other));
    EXPECT_TRUE(Exists(stuck));
    tmp.offset = 61;
    EXPECT_TRUE(tmp.DeleteTempFile(other));
    EXPECT_FALSE(Exists(stuck));
    EXPECT_EQ(tmp.GetPendingCount(), 0u);
}

TEST_F(TmpFilesTest, DeletesOnlyBelowTheTemporaryFolder) {
    CTmpFiles tmp;
    ScratchDir outside;
    const std::string victim = outside.Write("victim.txt", "keep");
    const CNorqString dir = tmp.GetTempDir();
    EXPECT_FALSE(tmp.DeleteTempFile(CNorqString(victim)));
    m_base.Write("escape.txt", "keep");
    // The path begins with the right folder but climbs out of it, so comparing prefixes alone
    // would let it through.
    EXPECT_FALSE(tmp.DeleteTempFile(dir + "\\..\\escape.txt"));
    EXPECT_EQ(m_base.Read("escape.txt"), "keep");
    // A link inside the folder does not lead the deletion out of it.
    ASSERT_EQ(symlink(outside.path().c_str(), (std::string(dir) + "/out").c_str()), 0);
    EXPECT_FALSE(tmp.DeleteTempFile(dir + "\\out\\victim.txt"));
    EXPECT_EQ(outside.Read("victim.txt"), "keep");
    // Refused paths must not become pending, or a later retry would work on files outside the
    // folder.
    EXPECT_EQ(tmp.GetPendingCount(), 0u);

    CNorqString mine;
    tmp.CreateTempFileName(mine, "x");
    Touch(mine);
    EXPECT_TRUE(tmp.DeleteTempFile(mine));
    EXPECT_FALSE(Exists(mine));
    EXPECT_TRUE(tmp.DeleteTempFile(mine)) << "a missing file counts as deleted";
    // The manager does not know this link, so the test removes it to let the private folder become
    // empty.
    unlink((std::string(dir) + "/out").c_str());
}

TEST_F(TmpFilesTest, ClearWithAndWithoutFolders) {
    CTmpFiles tmp;
    ScratchDir reg;
    reg.Write("cache/keep.txt", "");
    CNorqString a, b, second;
    tmp.CreateTempFileName(a, "x");
    tmp.CreateTempFileNameEx(b, second, "OTHER", "y", "");
    Touch(a);
    Touch(b);
    ASSERT_TRUE(tmp.RegisterDirectory(CNorqString(reg / "cache")));
    // Clears the files of both sets but leaves registered folders; only the call with true removes
    // those, with their contents.
    tmp.Clear(false);
    EXPECT_FALSE(Exists(a));
    EXPECT_FALSE(Exists(b));
    EXPECT_EQ(tmp.GetSetSize("OTHER"), 0u);
    EXPECT_TRUE(Exists(reg / "cache/keep.txt")) << "registered folders stay";
    tmp.Clear(true);
    EXPECT_FALSE(Exists(reg / "cache"));
}

TEST_F(TmpFilesTest, NamesFromManyThreads) {
    CTmpFiles tmp;
    std::vector<std::thread> threads;
    // Each thread appends to its own list, and the outer vector has its final size before they
    // start, so the lists need no lock and only the manager is shared.
    std::vector<std::vector<CNorqString>> names(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                CNorqString n;
                names[t].push_back(tmp.CreateTempFileName(n, "x"));
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<CNorqString> all;
    for (auto& v : names)
        all.insert(v.begin(), v.end());
    // 8 threads with 200 names each give 1600, and the set would be smaller if two names were
    // equal. The manager's own count shows that no entry was lost.
    EXPECT_EQ(all.size(), 1600u);
    EXPECT_EQ(tmp.GetSetSize(QV_TMP_DEFAULT_SET), 1600u);
}
