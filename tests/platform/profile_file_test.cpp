/*
 * Checks reading and writing of INI profiles, byte for byte where the layout matters. Inputs are
 * written raw into a ScratchDir, changed through WriteProfileString, and then compared either as
 * whole file content or by reading a value back. The reading rules, the three encodings, the
 * refused writes and the per-user application profile are covered in turn.
 */
#include "platform/profile_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;

namespace {

// Turns a failed lookup into a visible marker, so that a missing key and a key with an empty value
// give different results.
std::string Read(const std::string& file, const char* section, const char* key) {
    std::string v;
    return ReadProfileString(file, section, key, v) ? v : std::string("<missing>");
}

// Builds the bytes of a UTF-16 file: the byte order mark, then each unit with its low byte first,
// so U+00E4 becomes E4 00.
std::string Utf16Le(const std::u16string& s) {
    std::string out("\xFF\xFE", 2);
    for (char16_t c : s)
        out += char(c & 0xFF), out += char(c >> 8);
    return out;
}

} // namespace

TEST(ProfileRead, WindowsRules) {
    ScratchDir dir;
    const std::string f = dir.Write("Cat.ini", "; leading comment\n"
                                               "[Allgemein]\n"
                                               "  LokalerPfad =  C:\\Data  \n"
                                               "quoted=\"  a b  \"\n"
                                               "single='x'\n"
                                               "half=\"open\n"
                                               ";Commented=1\n"
                                               "Dup=first\n"
                                               "dup=second\n"
                                               "empty=\n"
                                               "novalue\n"
                                               "[Other]\n"
                                               "dup=other\n"
                                               "[ALLGEMEIN]\n"
                                               "later=1\n");
    // Section and key names ignore case and the first match wins: "Dup" gives "first", and "later"
    // is missing because the second [ALLGEMEIN] is not searched. One matching pair of quotes is
    // removed and the blanks inside it stay, while a lone quote is part of the value.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"ALLGEMEIN", "lokalerpfad", "C:\\Data"},
        {"allgemein", "quoted", "  a b  "},
        {"allgemein", "single", "x"},
        {"allgemein", "half", "\"open"},
        {"allgemein", "Commented", "<missing>"},
        {"allgemein", ";Commented", "<missing>"},
        {"allgemein", "DUP", "first"},
        {"allgemein", "empty", ""},
        {"allgemein", "novalue", "<missing>"},
        {"other", "dup", "other"},
        {"allgemein", "later", "<missing>"},
        {"missing", "dup", "<missing>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(f, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(Read(dir / "absent.ini", "a", "b"), "<missing>");
    // Catalogue texts name the file with backslashes and in another case.
    EXPECT_EQ(Read(dir.path() + "\\cat.INI", "Other", "dup"), "other");
}

TEST(ProfileRead, Encodings) {
    ScratchDir dir;
    const std::string bom = dir.Write("bom.ini", "\xEF\xBB\xBF[s]\r\nk=\xC3\xA4\r\n");
    // A lone E4 byte is not valid UTF-8, so this file has to be read as Latin-1 and still yields
    // the same UTF-8 text as the first one.
    const std::string latin = dir.Write("latin.ini", "[s]\nk=\xE4\n");
    // U+1F600 takes two UTF-16 units, which must be joined into one four-byte UTF-8 sequence.
    const std::string wide = dir.Write("wide.ini", Utf16Le(u"[s]\r\nk=\u00E4\U0001F600\r\n"));
    EXPECT_EQ(Read(bom, "s", "k"), "\xC3\xA4");
    EXPECT_EQ(Read(latin, "s", "k"), "\xC3\xA4");
    EXPECT_EQ(Read(wide, "s", "k"), "\xC3\xA4\xF0\x9F\x98\x80");
}

TEST(ProfileWrite, KeepsLayoutLineEndsAndEncoding) {
    ScratchDir dir;
    const std::string f = dir.Write("a.ini", "; settings\r\n"
                                             "[One]\r\n"
                                             "Name = old\r\n"
                                             "other=1\r\n"
                                             "\r\n"
                                             "[Two]\r\n"
                                             "x=y");
    ASSERT_TRUE(WriteProfileString(f, "one", "NAME", "new value"));
    // A new key goes behind the last entry of its section, before the blank line that separates it
    // from [Two].
    ASSERT_TRUE(WriteProfileString(f, "ONE", "added", "2"));
    // The file ends in "x=y" without a line end; one must be added first, or the new section
    // header would be glued to that value.
    ASSERT_TRUE(WriteProfileString(f, "Three", "k", "v"));
    EXPECT_EQ(dir.Read("a.ini"), "; settings\r\n"
                                 "[One]\r\n"
                                 "Name = new value\r\n"
                                 "other=1\r\n"
                                 "added=2\r\n"
                                 "\r\n"
                                 "[Two]\r\n"
                                 "x=y\r\n"
                                 "[Three]\r\n"
                                 "k=v\r\n");
    EXPECT_EQ(Read(f, "one", "name"), "new value");

    const std::string wide = dir.Write("w.ini", Utf16Le(u"[s]\r\nk=1\r\n"));
    ASSERT_TRUE(WriteProfileString(wide, "s", "k", "\xE2\x82\xAC"));
    EXPECT_EQ(dir.Read("w.ini"), Utf16Le(u"[s]\r\nk=\u20AC\r\n"));

    const std::string latin = dir.Write("l.ini", "[s]\na=\xE4\n");
    // The new value arrives as UTF-8 but is stored as the single byte F6, in keeping with the
    // file's Latin-1.
    ASSERT_TRUE(WriteProfileString(latin, "s", "b", "\xC3\xB6"));
    EXPECT_EQ(dir.Read("l.ini"), "[s]\na=\xE4\nb=\xF6\n");
    // The euro sign has no Latin-1 byte, so the existing lines must be converted along with the
    // new one; mixing both encodings would spoil the older values.
    ASSERT_TRUE(WriteProfileString(latin, "s", "c", "\xE2\x82\xAC"));
    EXPECT_EQ(dir.Read("l.ini"), "[s]\na=\xC3\xA4\nb=\xC3\xB6\nc=\xE2\x82\xAC\n")
        << "a character beyond Latin-1 turns the file into UTF-8";
}

TEST(ProfileWrite, CreatesFilesAndRefusesStructureChanges) {
    ScratchDir dir;
    const std::string f = dir / "new.ini";
    ASSERT_TRUE(WriteProfileString(f, "S", "k", "v"));
    EXPECT_EQ(dir.Read("new.ini"), "[S]\nk=v\n");
    // Long enough to show a value being cut off by a fixed-size buffer on either the write or the
    // read.
    const std::string longValue(5000, 'z');
    ASSERT_TRUE(WriteProfileString(f, "S", "long", longValue));
    EXPECT_EQ(Read(f, "s", "LONG"), longValue);

    // Refused because the text would read back as something else: a line break would start a new
    // section, "=" would end the key early and "]" the section name.
    EXPECT_FALSE(WriteProfileString(f, "S", "k", "a\n[Evil]\nx=1"));
    EXPECT_FALSE(WriteProfileString(f, "S", "a=b", "v"));
    EXPECT_FALSE(WriteProfileString(f, "S]x", "k", "v"));
    EXPECT_FALSE(WriteProfileString(f, "", "k", "v"));
    EXPECT_FALSE(WriteProfileString(f, "S", " ", "v"));
    // Missing parent folders are not created by a write.
    EXPECT_FALSE(WriteProfileString(dir / "no/folder.ini", "S", "k", "v"));
    EXPECT_EQ(Read(f, "S", "k"), "v");

    // Writing through a link changes the file it names and keeps the link.
    ASSERT_EQ(symlink("new.ini", (dir / "link.ini").c_str()), 0);
    chmod(f.c_str(), 0600);
    ASSERT_TRUE(WriteProfileString(dir / "link.ini", "S", "k", "w"));
    struct stat st;
    // lstat examines the link itself and stat the file behind it. Replacing the link by a new
    // regular file would fail the first check, and a new file with default permissions the second.
    ASSERT_EQ(lstat((dir / "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file's mode is kept";
    EXPECT_EQ(Read(f, "S", "k"), "w");
}

TEST(ProfileWrite, ApplicationProfileUnderTheConfigFolder) {
    ScratchDir dir;
    const char* old = getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the old pointer; afterwards that pointer just
    // tells whether the variable was set.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    EXPECT_EQ(ApplicationProfilePath(), dir / "cfg/Varnel/profile.ini");
    // Needed before the write, since WriteProfileString fails when the folder does not exist.
    ASSERT_TRUE(EnsureApplicationProfileFolder());
    ASSERT_TRUE(WriteProfileString(ApplicationProfilePath(), "Adresse", "Name", "X"));
    EXPECT_EQ(Read(dir / "cfg/Varnel/profile.ini", "adresse", "name"), "X");
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
