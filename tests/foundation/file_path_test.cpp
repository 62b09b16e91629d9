/*
 * Tests CFilePath both on real scratch folders and on Windows paths that exist nowhere. The object
 * holds one text, which calls such as GetDirectory, AppendName and MakeLongPath change in place,
 * so the tests use SetPath to begin a new case. Lookups on disk accept backslashes and another
 * letter case, but the text keeps its spelling until a call rewrites it. A required mode passed to
 * the constructor decides whether SetPath succeeds; the tests that care only for the text pass 0.
 */
#include "foundation/file_path.h"
#include "platform/paths.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::u16string Wide(const std::string& s) {
    std::u16string w;
    Utf8ToWide(CNorqString(s), w);
    return w;
}

// Counts the direct entries of a folder, without "." and "..", so a forgotten probe file shows up
// as one too many.
size_t EntryCount(const std::string& dir) {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace

TEST(FilePath, RequiredModesAndStatus) {
    ScratchDir dir;
    dir.Write("Data/f.txt", "x");
    CFilePath file(CNorqString(dir.path() + "\\data\\F.TXT"), CFilePath::kFileReadWrite);
    // The mask keeps the file-type bits and drops the permissions: a regular file with mode 0644
    // is 0x81A4, which leaves 0x8000.
    EXPECT_EQ(file.GetMode() & 0xF000, CFilePath::kModeRegular);
    EXPECT_TRUE(file.SetPath(CNorqString(dir / "Data/f.txt"), false));
    EXPECT_FALSE(file.SetPath(CNorqString(dir / "Data"), false)) << "a folder is no file";
    CFilePath folder(CFilePath::kDirectoryReadable);
    EXPECT_TRUE(folder.SetPath(CNorqString(dir.path() + "\\DATA\\"), false))
        << "a final separator is ignored by the status query";
    EXPECT_TRUE(folder.SetPathWide(Wide(dir / "data")));
    EXPECT_FALSE(folder.SetPath(CNorqString(dir / "missing"), false));
    // A failed query sets the mode to 0, so the mode of the folder found before does not linger.
    EXPECT_EQ(folder.GetMode(), 0);
    chmod((dir / "Data/f.txt").c_str(), 0444);
    EXPECT_FALSE(file.SetPath(CNorqString(dir / "Data/f.txt"), false)) << "no write bit";
}

TEST(FilePath, NameParts) {
    CFilePath p(CNorqString("C:\\dir\\sub\\name.ext"), 0);
    EXPECT_EQ(p.GetFileName(), "name.ext");
    EXPECT_EQ(p.GetFileNameWide(), u"name.ext");
    // Cuts the name off in place and keeps the final separator, which AppendName then relies on.
    p.GetDirectory();
    EXPECT_EQ(p.GetPath(), "C:\\dir\\sub\\");
    p.AppendName("x.txt");
    EXPECT_EQ(p.GetPath(), "C:\\dir\\sub\\x.txt") << "no second backslash";
    p.SetPath("C:\\dir", false);
    // The text has no final separator now, so AppendName puts a backslash in between.
    p.AppendName("y");
    EXPECT_EQ(p.GetPath(), "C:\\dir\\y");
    p.SetPath("/srv/cat/file", false);
    p.GetDirectory();
    EXPECT_EQ(p.GetPath(), "/srv/cat/");
    // The drive colon also ends the folder part, so "C:name" splits into "C:" and "name".
    p.SetPath("C:name", false);
    EXPECT_EQ(p.GetFileName(), "name");
    p.GetDirectory();
    EXPECT_EQ(p.GetPath(), "C:");
}

TEST(FilePath, RemoveTrailingSeparator) {
    // Roots such as "C:\" and "\" keep their separator, since without it they would name something
    // else; "a/" is kept as well. False means that the text did not change.
    struct Case {
        const char* in;
        bool dropped;
        const char* out;
    } cases[] = {
        {"C:\\", false, "C:\\"},         {"\\", false, "\\"}, {"C:\\dir\\", true, "C:\\dir"},
        {"/srv/cat/", true, "/srv/cat"}, {"a/", false, "a/"}, {"C:\\dir", false, "C:\\dir"},
    };
    for (const Case& c : cases) {
        CFilePath p(CNorqString(c.in), 0);
        EXPECT_EQ(p.RemoveTrailingSeparator(), c.dropped) << c.in;
        EXPECT_EQ(p.GetPath(), c.out);
    }
}

TEST(FilePath, AbsoluteAndLongForms) {
    ScratchDir dir;
    dir.Write("Catalog/Data/Main.DB", "");
    const std::string cwd = platform::CurrentDirectory();

    CFilePath p(CNorqString("rel\\x.txt"), 0);
    EXPECT_TRUE(p.MakeAbsolute());
    // The current folder is put in front and the backslash becomes a slash.
    EXPECT_EQ(p.GetPath(), cwd + "/rel/x.txt");
    EXPECT_FALSE(p.MakeAbsolute()) << "already full";

    p.SetPath(CNorqString(dir.path() + "\\catalog\\DATA\\main.db\\"), false);
    // Each part takes the spelling found on disk, so "catalog\DATA\main.db\" becomes
    // "Catalog/Data/Main.DB" and the final separator goes.
    EXPECT_TRUE(p.MakeLongPath());
    EXPECT_EQ(p.GetPath(), dir.path() + "/Catalog/Data/Main.DB") << "a full Linux path has slashes";
    EXPECT_TRUE(p.Exists());

    p.SetPath("c:\\nowhere\\at\\all\\", false);
    // Nothing on disk supplies a spelling here, so only the drive letter is raised and the last
    // backslash dropped.
    EXPECT_EQ(p.Normalize(false), u"C:\\nowhere\\at\\all");
    CFilePath empty(0);
    EXPECT_FALSE(empty.MakeLongPath());

    // With the cache on, a second lookup of the same text gives the same
    // answer even after the file system changed.
    p.EnableCache(true);
    p.SetPath(CNorqString(dir / "catalog"), false);
    p.MakeLongPath();
    EXPECT_EQ(p.GetPath(), dir / "Catalog");
    std::filesystem::rename(dir / "Catalog", dir / "CATALOG");
    p.SetPath(CNorqString(dir / "catalog"), false);
    p.MakeLongPath();
    EXPECT_EQ(p.GetPath(), dir / "Catalog");
    // Without the cache the same text is looked up on disk again, and the new name appears.
    p.EnableCache(false);
    p.SetPath(CNorqString(dir / "catalog"), false);
    p.MakeLongPath();
    EXPECT_EQ(p.GetPath(), dir / "CATALOG");
}

TEST(FilePath, ReadWriteProbesLeaveNothingBehind) {
    ScratchDir dir;
    dir.Write("f.txt", "keep");
    CFilePath missing(CNorqString(dir / "new.txt"), 0);
    // A file that does not exist counts as writable if it can be created, which the check tries
    // out with a real file.
    EXPECT_TRUE(missing.IsWritable());
    EXPECT_EQ(EntryCount(dir.path()), 1u) << "the probe file is gone again";

    CFilePath existing(CNorqString(dir / "f.txt"), 0);
    EXPECT_TRUE(existing.IsReadable());
    EXPECT_TRUE(existing.IsWritable());
    EXPECT_EQ(dir.Read("f.txt"), "keep") << "the write probe does not truncate";
    chmod((dir / "f.txt").c_str(), 0444);
    // Set again after chmod, so that the answers do not rest on the status from before.
    existing.SetPath(CNorqString(dir / "f.txt"), false);
    EXPECT_FALSE(existing.IsWritable());
    EXPECT_TRUE(existing.IsReadable());

    CFilePath folder(CNorqString(dir.path()), CFilePath::kDirectoryReadable);
    EXPECT_FALSE(folder.IsWritable()) << "exists but is no file";
    EXPECT_FALSE(folder.IsReadable());
    EXPECT_TRUE(folder.CanWriteDirectory());
    EXPECT_EQ(EntryCount(dir.path()), 1u);
    CFilePath noFolder(CNorqString(dir / "none"), 0);
    EXPECT_FALSE(noFolder.CanWriteDirectory());
    CFilePath inMissing(CNorqString(dir / "none/x"), 0);
    EXPECT_FALSE(inMissing.IsWritable());
    // Root is not held back by permission bits, so this part makes sense only for other users.
    if (geteuid() != 0) {
        chmod(dir.path().c_str(), 0555);
        EXPECT_FALSE(folder.CanWriteDirectory());
        // The write bit is restored so that the scratch folder can be cleaned up.
        chmod(dir.path().c_str(), 0755);
    }
}

TEST(FilePath, CompareFilePaths) {
    const std::string cwd = platform::CurrentDirectory();
    // Case, slash direction, a final separator and "." steps make no difference to the result.
    EXPECT_EQ(CFilePath::CompareFilePaths(u"C:\\A\\b", u"c:\\a\\B"), 0);
    EXPECT_EQ(CFilePath::CompareFilePaths(u"C:\\a\\b\\", u"C:/a/./b"), 0);
    // A relative path is completed with the current folder before comparing.
    EXPECT_EQ(CFilePath::CompareFilePaths(Wide("x\\y"), Wide(cwd + "/x/y/")), 0);
    EXPECT_LT(CFilePath::CompareFilePaths(u"C:\\a", u"C:\\b"), 0);
    EXPECT_GT(CFilePath::CompareFilePaths(u"C:\\b", u"C:\\a"), 0);
}

TEST(FilePath, AnsiShortPath) {
    CFilePath p(CNorqString("/srv/M\xC3\xBCller"), 0);
    CNorqString out;
    EXPECT_TRUE(p.GetAnsiShortPath(out));
    // The two UTF-8 bytes C3 BC become the single Latin-1 byte FC.
    EXPECT_EQ(out, "/srv/M\xFCller");
    EXPECT_EQ(p.GetPath(), "/srv/M\xC3\xBCller") << "the path object is unchanged";
    // The euro sign has no place in Latin-1, so the conversion fails.
    p.SetPath("/srv/\xE2\x82\xAC", false);
    EXPECT_FALSE(p.GetAnsiShortPath(out));
}
