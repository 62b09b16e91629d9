/*
 * Tests CIniFile by reading a prepared file, by comparing the exact bytes it writes, and by using
 * the application profile that stands in when no file name is given. An object is bound to one
 * file and one section, and each read passes the default to return when the key is missing. The
 * Exchange methods join both directions: their first argument selects reading into the variable or
 * writing it out.
 */
#include "foundation/ini_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

TEST(IniFile, ReadsTypedValuesAndTheMissingMarker) {
    ScratchDir dir;
    const std::string longValue(1000, 'v');
    dir.Write("cat.ini", "[ALLGEMEIN]\n"
                         "LokalerPfad=C:\\daten\n"
                         "Count = 42\n"
                         "Ratio=2.5\n"
                         "Marker=INIFILEERROR\n"
                         "Flag=7\n"
                         "Long=" +
                             longValue + "\n");
    // File name, section and the keys below differ in case from what was written, so lookups must
    // ignore case in all three.
    CIniFile ini(CNorqString(dir.path() + "\\CAT.ini"), "allgemein");
    EXPECT_EQ(ini.ReadString("lokalerpfad", "def"), "C:\\daten");
    EXPECT_EQ(ini.ReadString("Long", ""), longValue) << "longer than 299 characters";
    EXPECT_EQ(ini.ReadString("none", "def"), "def");
    EXPECT_EQ(ini.ReadInt("Count", -1), 42);
    EXPECT_EQ(ini.ReadInt("none", -1), -1);
    EXPECT_EQ(ini.ReadInt("Marker", -1), -1) << "the marker text reads as missing";
    EXPECT_EQ(ini.ReadInt("LokalerPfad", -1), 0) << "atoi of a text";
    EXPECT_DOUBLE_EQ(ini.ReadDouble("Ratio", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadDouble("none", 1.5), 1.5);
    EXPECT_TRUE(ini.KeyExists("count"));
    EXPECT_FALSE(ini.KeyExists("none"));

    bool flag = false;
    EXPECT_TRUE(ini.ExchangeBool(true, "Flag", flag));
    EXPECT_TRUE(flag) << "any non-zero integer";
    flag = true;
    // On a read the result tells whether the key was found; a missing key leaves the variable as
    // it was.
    EXPECT_FALSE(ini.ExchangeBool(true, "none", flag));
    EXPECT_TRUE(flag) << "the current value is the default";
    int n = 5;
    EXPECT_FALSE(ini.ExchangeInt(true, "none", n));
    EXPECT_EQ(n, 5);
    CNorqString s = "keep";
    EXPECT_TRUE(ini.ExchangeString(true, "Count", s));
    EXPECT_EQ(s, "42");
    double d = 0;
    EXPECT_TRUE(ini.ExchangeDouble(true, "Ratio", d));
    EXPECT_DOUBLE_EQ(d, 2.5);
}

TEST(IniFile, WritesInTheProgramsFormats) {
    ScratchDir dir;
    CIniFile ini(CNorqString(dir / "w.ini"), "S");
    EXPECT_TRUE(ini.WriteInt("i", -3));
    EXPECT_TRUE(ini.WriteDouble("d", 1.25));
    EXPECT_TRUE(ini.WriteString("s", "M\xFCller")); // Latin-1 in, repaired
    bool b = true;
    EXPECT_TRUE(ini.ExchangeBool(false, "b", b));
    int n = 9;
    EXPECT_TRUE(ini.ExchangeInt(false, "n", n));
    // Keys appear in the order of writing, doubles with six decimals and true as 1. The single
    // byte FC has become the UTF-8 pair C3 BC.
    EXPECT_EQ(dir.Read("w.ini"), "[S]\ni=-3\nd=1.250000\ns=M\xC3\xBCller\nb=1\nn=9\n");
    // A line break inside a value would split the entry into two lines of the file, so the write
    // is refused.
    EXPECT_FALSE(ini.WriteString("bad", "line\nbreak"));
    CIniFile nowhere(CNorqString(dir / "no/such/dir.ini"), "S");
    EXPECT_FALSE(nowhere.WriteInt("i", 1));
}

TEST(IniFile, WithoutFileNameUsesTheApplicationProfile) {
    ScratchDir dir;
    // Set before the profile is used, so that it lands in the scratch directory and not in the
    // user's own configuration.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    CIniFile profile("", "Adresse");
    EXPECT_EQ(profile.ReadString("Name", "TRALALA"), "TRALALA");
    EXPECT_TRUE(profile.WriteString("Name", "Firma"));
    EXPECT_EQ(profile.ReadString("name", "TRALALA"), "Firma");
    EXPECT_EQ(dir.Read("config/Varnel/profile.ini"), "[Adresse]\nName=Firma\n");
    unsetenv("XDG_CONFIG_HOME");
}
