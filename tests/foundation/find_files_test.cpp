/*
 * Runs CUtf8FindFiles over files laid out in a scratch directory. FindFirst starts a search and
 * FindNext moves it on, but their answers do not say whether an entry is there to read: the last
 * of several entries arrives together with false. HasEntry therefore decides whether the getters
 * may be used, and the loops in Visit and in the attribute test are both built on that.
 */
#include "foundation/find_files.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The documented loop: the current entry is handled after every call,
// including the one that answered false.
std::vector<std::string> Visit(CUtf8FindFiles& ff, const std::string& pattern,
                               std::vector<std::string>* fullPaths = nullptr) {
    std::vector<std::string> names;
    bool more = ff.FindFirst(CNorqString(pattern));
    // False can come with an entry or without one, so HasEntry controls the loop. With several
    // matches the last comes with false and leaves by the break; with a single match FindFirst
    // answers true and the next call leaves no entry.
    while (ff.HasEntry()) {
        names.push_back(ff.GetFileName());
        if (fullPaths)
            fullPaths->push_back(ff.GetFullPath());
        if (!more)
            break;
        more = ff.FindNext();
    }
    return names;
}

} // namespace

TEST(FindFiles, VisitsEveryEntryOnceTheLastAfterFalse) {
    ScratchDir dir;
    // The capital B checks the order: by byte value B.txt would come before a.txt. d.dat must be
    // filtered out by the pattern.
    for (const char* n : {"a.txt", "B.txt", "c.txt", "d.dat"})
        dir.Write(std::string("f/") + n, n);
    CUtf8FindFiles ff;
    std::vector<std::string> full;
    // The folder was written as f, so the pattern works only if backslashes and a different case
    // in the path are accepted.
    EXPECT_EQ(Visit(ff, dir.path() + "\\F\\*.txt", &full),
              (std::vector<std::string>{"a.txt", "B.txt", "c.txt"}));
    EXPECT_EQ(full.back(), dir.path() + "\\F\\c.txt") << "the pattern's folder part as given";
    EXPECT_FALSE(ff.FindNext()) << "closed after the last";

    // One entry: FindFirst gives it, FindNext answers false with no entry.
    ASSERT_TRUE(ff.FindFirst(CNorqString(dir / "f/d.dat")));
    EXPECT_EQ(ff.GetFileName(), "d.dat");
    EXPECT_FALSE(ff.FindNext());
    EXPECT_FALSE(ff.HasEntry());
    EXPECT_EQ(ff.GetFullPath(), "");

    EXPECT_FALSE(ff.FindFirst(CNorqString(dir / "f/*.none")));
    EXPECT_FALSE(ff.HasEntry());
    EXPECT_FALSE(ff.IsDirectory());
    EXPECT_EQ(ff.GetFileSize(), 0u);
    // The 7 shows that a failed time query leaves the caller's variable untouched.
    int64_t t = 7;
    EXPECT_FALSE(ff.GetLastWriteTime(t));
    EXPECT_EQ(t, 7);
}

TEST(FindFiles, BarePatternGivesBareNames) {
    ScratchDir dir;
    dir.Write("one.x", "");
    dir.Write("two.x", "");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CUtf8FindFiles ff;
    std::vector<std::string> full;
    std::vector<std::string> names = Visit(ff, "*.x", &full);
    // The working directory belongs to the whole process, so it is restored before any comparison
    // can fail.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"one.x", "two.x"}));
    EXPECT_EQ(full, names);
}

TEST(FindFiles, AttributesSizesAndTimes) {
    ScratchDir dir;
    dir.Write("d/file.bin", "12345");
    dir.Write("d/.hidden", "");
    dir.Write("d/ro", "");
    chmod((dir / "d/ro").c_str(), 0444);
    mkdir((dir / "d/sub").c_str(), 0755);
    CUtf8FindFiles ff;
    std::map<std::string, std::string> seen;
    // The pattern also has to match names without a dot, such as ro and sub.
    bool more = ff.FindFirst(CNorqString(dir / "d/*.*"));
    while (ff.HasEntry()) {
        std::string flags;
        flags += ff.IsDots() ? "." : "";
        flags += ff.IsDirectory() ? "D" : "";
        flags += ff.IsHidden() ? "H" : "";
        flags += ff.IsReadOnly() ? "R" : "";
        flags += ff.IsNormal() ? "N" : "";
        flags += ff.IsSystem() ? "S" : "";
        flags += std::to_string(ff.GetFileSize());
        int64_t w = 0, a = 0, c = 0;
        EXPECT_TRUE(ff.GetLastWriteTime(w) && ff.GetLastAccessTime(a) && ff.GetCreationTime(c));
        EXPECT_GT(w, 1600000000);
        EXPECT_GT(c, 1600000000);
        // The map sorts by name, so the comparison does not depend on the order of the search.
        seen[ff.GetFileName()] = flags;
        if (!more)
            break;
        more = ff.FindNext();
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{".", ".D0"},
                                                        {"..", ".D0"},
                                                        {".hidden", "H0"},
                                                        {"file.bin", "N5"},
                                                        {"ro", "R0"},
                                                        {"sub", "D0"}}));
}
