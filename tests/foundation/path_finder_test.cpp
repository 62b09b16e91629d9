/*
 * Checks CPathFinder against real files in scratch folders, with one of them installed as the
 * program folder for each test. A finder walks the folders of its current set in order, and
 * folders named in an install ini are searched ahead of the program folder. The tests go from
 * resolving single folder names through $name$ expansion to file searches, custom sets and one
 * finder shared by threads. The program folder belongs to the application object, so the fixture
 * must put the old one back.
 */
#include "foundation/app_services.h"
#include "foundation/path_finder.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include "tests/support/scratch_dir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A catalogue folder as program folder for the length of a test.
class PathFinderTest : public ::testing::Test {
protected:
    // The old folder has to be saved before it is replaced, since the application object outlives
    // the test.
    void SetUp() override {
        m_oldProg = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(CNorqString(m_prog.path()));
    }
    // Runs before the fixture's members are destroyed, so the application does not keep pointing
    // at m_prog's folder once that object is gone.
    void TearDown() override { GetApp()->SetProgramFolder(m_oldProg); }

    ScratchDir m_prog;
    CNorqString m_oldProg;
};

// Starts from "stale" so that a lookup which forgets to write its result shows up in the
// comparison. EXPECT_TRUE is needed here because the ASSERT macros return without a value and do
// not compile in a function that returns one.
CNorqString Dir(const char* name, bool withBackslash) {
    CNorqString out("stale");
    EXPECT_TRUE(CPathFinder::GetSpecialDir(out, name, withBackslash)) << name;
    return out;
}

} // namespace

TEST_F(PathFinderTest, SpecialFoldersAndTheSeparatorRule) {
    ScratchDir tmp;
    // The TEMP lookup below must land under this folder, so the variable is set, and any empty
    // private folder dropped, before the first lookup.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    platform::RemovePrivateTempFolderIfEmpty();
    const CNorqString temp = Dir("TEMP", true);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    ASSERT_EQ(temp.rfind(tmp.path() + "/varnel-", 0), 0u) << temp;
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_NE(temp[temp.size() - 2], '\\') << "exactly one";
    EXPECT_EQ(Dir("TEMP", false) + "\\", temp);

    EXPECT_EQ(Dir("C:\\", true), "C:\\");
    // A root keeps its separator even when none is asked for: "C:" alone would mean the current
    // folder of that drive, and "/" would become empty.
    EXPECT_EQ(Dir("C:\\", false), "C:\\");
    EXPECT_EQ(Dir("/", false), "/");
    EXPECT_EQ(Dir("D:\\data\\", false), "D:\\data");
    // A trailing slash of either kind is replaced, not added to: "D:\data/" ends in a single
    // backslash.
    EXPECT_EQ(Dir("D:\\data/", true), "D:\\data\\");
    EXPECT_EQ(Dir("WINDOWS", false), "/etc");
    EXPECT_EQ(Dir("SYSTEM", true), "/usr/lib\\");
    EXPECT_EQ(Dir("CURRENT", false), platform::CurrentDirectory());
    EXPECT_EQ(Dir("PROG", false), m_prog.path());
    EXPECT_EQ(Dir("PROGDIR", true), m_prog.path() + "/");
    EXPECT_EQ(Dir("LokalerPfad", false), "LokalerPfad") << "literal for the static lookup";
    // Has to come while tmp still exists and TMPDIR still names it, so that later tests do not
    // meet a private folder inside a removed one.
    platform::RemovePrivateTempFolderIfEmpty();
    unsetenv("TMPDIR");
}

// Only a path that begins with '$' is expanded, up to the next '$'. A failed expansion still
// changes the path: "$NOEND" comes back as "NOEND", so a caller who needs the text as given must
// keep a copy.
TEST_F(PathFinderTest, ExpandPath) {
    CPathFinder finder;
    const CNorqString temp = Dir("TEMP", false);
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {"plain\\path", false, "plain\\path"},
        {"$$TEMP$x", true, temp + "x"},
        {"$PROGDIR$\\db\\main.db", true, m_prog.path() + "\\db\\main.db"},
        {"$PROG$", true, m_prog.path()},
        {"$some\\folder$\\x", true, "some\\folder\\x"},
        {"$NOEND", false, "NOEND"},
        {"$LokalerPfad$\\x", false, "LokalerPfad$\\x"},
    };
    for (const Case& c : cases) {
        CNorqString path(c.in);
        EXPECT_EQ(finder.ExpandPath(path), c.ok) << c.in;
        EXPECT_EQ(path, c.out) << c.in;
    }
}

// The scratch program folder holds no varnel.INI, so the ini lookups fail and clear their output.
// FindFile must carry on past them to the program folder.
TEST_F(PathFinderTest, WithoutInstallIniTheIniFoldersAreSkipped) {
    CPathFinder finder;
    CNorqString out("stale");
    EXPECT_FALSE(finder.GetLocalPath(out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(finder.GetCDPath(out));
    EXPECT_FALSE(finder.GetDirectory("LokalerPfad", out, true));
    EXPECT_FALSE(finder.LocateInstallIni(out));

    // The search ignores case, and the result carries the name as it stands on disk, not as it was
    // asked for.
    m_prog.Write("Scripts.TXT", "x");
    ASSERT_TRUE(finder.FindFile("scripts.txt", out, CPathFinder::kCheckReadable));
    EXPECT_EQ(out, m_prog.path() + "/Scripts.TXT") << "stored name, found in PROG";
    EXPECT_EQ(finder.GetCurrentSet(), "DEFAULT");
    EXPECT_FALSE(finder.FindFile("absent.txt", out));
}

TEST_F(PathFinderTest, InstallIniFoldersComeFirst) {
    ScratchDir local, cd;
    // One folder is written with a trailing backslash and one without, so the GetDirectory calls
    // below have to remove a separator in the first case and add one in the second.
    m_prog.Write("varnel.INI",
                 "[Allgemein]\nLokalerPfad=" + local.path() + "\\\nCDPfad=" + cd.path() + "\n");
    // The same name lies in the local and the program folder, so the path found proves which is
    // searched first.
    local.Write("data.db", "local");
    m_prog.Write("data.db", "prog");
    cd.Write("only_cd.db", "cd");

    CPathFinder finder;
    CNorqString out;
    ASSERT_TRUE(finder.LocateInstallIni(out));
    EXPECT_EQ(out, m_prog.path() + "/varnel.INI");
    EXPECT_EQ(finder.GetCurrentSet(), "DEFAULT") << "the set is restored";
    ASSERT_TRUE(finder.GetLocalPath(out));
    EXPECT_EQ(out, local.path() + "\\");
    ASSERT_TRUE(finder.GetDirectory("LokalerPfad", out, false));
    EXPECT_EQ(out, local.path());
    ASSERT_TRUE(finder.GetDirectory("CDPfad", out, true));
    EXPECT_EQ(out, cd.path() + "\\");

    ASSERT_TRUE(finder.FindFile("DATA.DB", out));
    EXPECT_EQ(out, local.path() + "\\data.db");
    ASSERT_TRUE(finder.FindFile("only_cd.db", out));
    EXPECT_EQ(out, cd.path() + "\\only_cd.db");
    EXPECT_EQ(finder.FindFileAttributes("only_cd.db", out), platform::kAttrNormal);
    EXPECT_EQ(finder.FindFileAttributes("nothing", out), platform::kInvalidAttributes);
}

TEST_F(PathFinderTest, ExtensionsChecksAndStoredNames) {
    CPathFinder finder;
    m_prog.Write("Data.SQLite", "x");
    m_prog.Write("noext.cfg", "x");
    m_prog.Write("locked.txt", "x");
    // Mode 0444 allows reading and no writing, so the two access checks below must answer
    // differently for one file.
    chmod((m_prog / "locked.txt").c_str(), 0444);
    const std::string base = m_prog.path() + "\\";
    CNorqString out;

    // The extensions replace the one in the name and are tried in order, with or without their
    // dot: data.db does not exist, then .sqlite matches Data.SQLite. A name without an extension
    // gets one appended.
    ASSERT_TRUE(finder.FindCheckedFile(base + "data.xml", out, 0, {"db", ".sqlite"}));
    EXPECT_EQ(out, base + "Data.SQLite");
    ASSERT_TRUE(finder.FindCheckedFile(base + "noext", out, 0, {"cfg"}));
    EXPECT_EQ(out, base + "noext.cfg");
    EXPECT_FALSE(finder.FindCheckedFile(base + "data.xml", out, 0, {"db"}));
    EXPECT_TRUE(finder.FindCheckedFile(base + "locked.txt", out, CPathFinder::kCheckReadable));
    EXPECT_FALSE(finder.FindCheckedFile(base + "locked.txt", out, CPathFinder::kCheckWritable));
    EXPECT_EQ(finder.FindWithExtensions(base + "data", out, {"sqlite"}), platform::kAttrNormal);

    // The argument is also the result: on success it takes the spelling on disk, on failure it
    // stays as it was.
    CNorqString path(base + "DATA.sqlite");
    EXPECT_TRUE(finder.FileExists(path));
    EXPECT_EQ(path, base + "Data.SQLite");
    CNorqString missing(base + "none");
    EXPECT_FALSE(finder.FileExists(missing));
    EXPECT_EQ(missing, base + "none");
}

TEST_F(PathFinderTest, SetsAndFolderSearches) {
    CPathFinder finder;
    ScratchDir other;
    mkdir((other / "Pages").c_str(), 0755);
    EXPECT_FALSE(finder.AddSet(""));
    EXPECT_FALSE(finder.AddSet("DEFAULT"));
    EXPECT_TRUE(finder.AddSet("MINE"));
    EXPECT_FALSE(finder.AddToSet("NOSET", "PROG"));
    EXPECT_FALSE(finder.AddToSet("MINE", ""));
    // A folder is not tested for existence when it is added. The search skips it later, which is
    // why the first directory found is the second one added.
    EXPECT_TRUE(finder.AddToSet("MINE", CNorqString(other / "missing")));
    EXPECT_TRUE(finder.AddToSet("MINE", CNorqString(other.path())));
    EXPECT_TRUE(finder.AddToSet("MINE", "PROG"));
    EXPECT_FALSE(finder.SetCurrentSet("NOSET"));
    ASSERT_TRUE(finder.SetCurrentSet("MINE"));

    CNorqString out;
    ASSERT_TRUE(finder.FindFirstDirectory(
        out, CPathFinder::kCheckReadable | CPathFinder::kCheckWritable, true));
    EXPECT_EQ(out, other.path() + "\\");
    ASSERT_TRUE(finder.FindDirectory("pages", out, CPathFinder::kCheckReadable));
    // Unlike a file search, this returns the name as requested: the folder on disk is "Pages".
    EXPECT_EQ(out, other.path() + "\\pages");
    EXPECT_FALSE(finder.FindDirectory("nothing", out, 0));
    CNorqString prog;
    ASSERT_TRUE(finder.GetProgPath(prog));
    EXPECT_EQ(prog, m_prog.path());
}

// Switching the set for an ini lookup must not show in other threads. If it did, a search running
// at that moment would leave out TEMP and miss the file.
TEST_F(PathFinderTest, OneFinderServesManyThreads) {
    // A file only the DEFAULT set reaches (through TEMP), looked for while
    // other threads switch to the INSTALLINI set and back.
    CNorqString temp;
    ASSERT_TRUE(CPathFinder::GetSpecialDir(temp, "TEMP", false));
    const std::string file = std::string(temp) + "/only_in_temp.txt";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    CPathFinder finder;
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    // Threads 0 and 2 search while 1 and 3 look for the ini, which makes 600 searches against 600
    // switches.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                CNorqString out;
                if (t % 2)
                    finder.LocateInstallIni(out);
                else if (!finder.FindFile("only_in_temp.txt", out))
                    ++misses;
            }
        });
    // Joining comes before the unlink, or a search still running would count a miss for a file
    // already deleted.
    for (auto& t : threads)
        t.join();
    unlink(file.c_str());
    platform::RemovePrivateTempFolderIfEmpty();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(finder.GetCurrentSet(), "DEFAULT");
}
