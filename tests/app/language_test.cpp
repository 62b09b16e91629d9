// The language, the translation table and the ini file's place, in
// process: the edge cases that the catalogue run does not reach.
#include "app/ini_path.h"
#include "app/language.h"
#include "database/db_server.h"
#include "foundation/store.h"
#include "foundation/log_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"
#include "tests/support/sqlite_file.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Checks translation lookups, language selection and the choice of ini file against small
// databases and files built in scratch folders. The Translations fixture turns this script into an
// SQLite file, opens it through a CDBServer and loads a CTranslationTable, which the tests then
// ask by language index. Other tests drive CAppLanguage, which keeps a current and a default
// language on top of such a table. The IniPath tests steer the location through entries in the
// global store, so those entries have to be removed around each test.
const char* kLanguages = "CREATE TABLE SPRACHEN(id TEXT, ersatz_sprache TEXT);\n"
                         "INSERT INTO SPRACHEN VALUES ('DE', ''), ('EN', 'DE');\n"
                         "CREATE TABLE QVTR_DICTIONARY(QVCR_CODE TEXT, DE TEXT, EN TEXT);\n"
                         "INSERT INTO QVTR_DICTIONARY VALUES ('A', 'a-de', 'a-en'),"
                         " ('A', 'second', 'second'), ('B', 'b-de', ''),"
                         " (CAST(X'47524FDF45' AS TEXT), 'gross', 'big');\n";

class Translations : public ::testing::Test {
protected:
    // Each test calls this first. The extra SQL runs after the base script, so a test can change
    // the schema before the table is loaded. A failed ASSERT leaves only this helper, not the
    // calling test.
    void Open(const std::string& extraSql) {
        ASSERT_TRUE(MakeSqlite3File(dir_ / "lang.sqlite", std::string(kLanguages) + extraSql));
        ASSERT_NE(server_.InitDB("SQLITE;" + dir_ / "lang.sqlite", "LANGUAGE_DB", ""), nullptr);
        ASSERT_TRUE(table_.Load(server_, GetGlobalStore()));
    }
    // The table is emptied while the connections it was loaded from are still open.
    void TearDown() override {
        table_.Clear();
        server_.CloseAll();
    }
    ScratchDir dir_;
    CDBServer server_;
    CTranslationTable table_;
};

TEST_F(Translations, FullLoadKeepsTheFirstRowFallsBackAndFindsTheLatin1Spelling) {
    Open("");
    EXPECT_FALSE(table_.IsDynamic());
    // The index follows the row order in SPRACHEN, DE 0 and EN 1, and the code is found in either
    // case.
    const int de = table_.FindLanguage("de"), en = table_.FindLanguage("EN");
    ASSERT_EQ(de, 0);
    ASSERT_EQ(en, 1);
    EXPECT_EQ(table_.TranslateByIndex("A", en), "a-en") << "the first of two rows wins";
    EXPECT_EQ(table_.TranslateByIndex("B", en), "b-de") << "EN falls back to DE";
    // An id without a row comes back unchanged, so a missing translation still shows a text.
    EXPECT_EQ(table_.TranslateByIndex("C", en), "C");
    EXPECT_EQ(table_.TranslateByIndex("", en), "");
    // The id is Latin-1 in the file; the UTF-8 spelling finds it.
    EXPECT_EQ(table_.TranslateByIndex("GRO\xC3\x9F" "E", de), "gross");
}

TEST_F(Translations, DynamicModeRemembersWhatItDidNotFind) {
    // The index on QVCR_CODE is what makes the load choose dynamic mode; the same data without it
    // is loaded in full.
    Open("CREATE INDEX dict ON QVTR_DICTIONARY(QVCR_CODE);\n");
    ASSERT_TRUE(table_.IsDynamic());
    EXPECT_EQ(table_.TranslateByIndex("B", 1), "b-de");
    EXPECT_EQ(table_.TranslateByIndex("NEW", 0), "NEW");
    // A row added later is not asked for again.
    ASSERT_TRUE(server_.ExecSQL("LANGUAGE_DB",
                                "INSERT INTO QVTR_DICTIONARY VALUES ('NEW', 'neu', 'new')"));
    EXPECT_EQ(table_.TranslateByIndex("NEW", 0), "NEW");
    // The quotes have to reach the database as part of the id. Pasted into the SQL as they are,
    // they would make the condition true for every row and return a translation instead of the id.
    EXPECT_EQ(table_.TranslateByIndex("x' OR '1'='1", 0), "x' OR '1'='1");
    // A reload starts afresh.
    table_.Clear();
    ASSERT_TRUE(table_.Load(server_, GetGlobalStore()));
    EXPECT_EQ(table_.TranslateByIndex("NEW", 1), "new");
}

// Without SPRACHEN the load still succeeds but knows no language, so index 0 gives "A" back
// although the dictionary holds a DE text for it.
TEST(TranslationsWithoutLanguages, LeaveTextsAsTheyAreAndSaySo) {
    ScratchDir dir;
    ScratchLog log(dir);
    ASSERT_TRUE(MakeSqlite3File(dir / "lang.sqlite",
                                "CREATE TABLE QVTR_DICTIONARY(QVCR_CODE TEXT, DE TEXT);\n"
                                "INSERT INTO QVTR_DICTIONARY VALUES ('A', 'a-de');\n"));
    CDBServer server;
    ASSERT_NE(server.InitDB("SQLITE;" + dir / "lang.sqlite", "MAIN", ""), nullptr);
    // No LANGUAGE_DB is opened here, so the load uses the default database, as the logged name
    // MAIN shows.
    server.SetDefaultDatabaseName("MAIN");
    CTranslationTable table;
    ASSERT_TRUE(table.Load(server, GetGlobalStore()));
    EXPECT_EQ(table.TranslateByIndex("A", 0), "A");
    const std::string text = log.Text();
    EXPECT_NE(text.find("LoadTranslateTable: db = MAIN"), std::string::npos) << text;
    EXPECT_NE(text.find("LoadTranslateTable: no languages (table SPRACHEN of MAIN)"),
              std::string::npos)
        << text;
    table.Clear();
    server.CloseAll();
}

TEST(AppLanguage, ACorruptIniFileGivesTheDefaults) {
    ScratchDir dir;
    // The length is passed because the text begins with a NUL byte, where a plain C string would
    // end. The 20 bytes stop after "Lang", inside the key name.
    dir.Write("bad.ini", std::string("\x00\xff[LANGUAGES\n=\x01\nLanguageID\n", 20));
    CAppLanguage language;
    EXPECT_EQ(language.GetStartLanguage(dir / "bad.ini"), "DE");
    EXPECT_TRUE(ReadMetricUnits(dir / "bad.ini"));
    EXPECT_EQ(language.GetStartLanguage(dir / "missing.ini"), "DE");
}

// The cases build on each other: a refused code leaves the language of the case before, and an
// empty code returns to the default DE. Eight characters are taken, nine are not. The last case is
// refused because ABCDEFGH is already the current language.
TEST(AppLanguage, SetLanguageTakesOnlyShortCodesOfLettersDigitsAndColons) {
    CAppLanguage language;
    language.SetDefaultLanguageId("DE");
    CNorqString locale;
    struct Case {
        const char* code;
        bool taken;
        const char* after;
    } cases[] = {
        {"EN", true, "EN"},          {"de-DE", false, "EN"},    {"a b", false, "EN"},
        {"ABCDEFGHI", false, "EN"},  {"x:y", true, "x:y"},      {"", true, "DE"},
        {"ABCDEFGH", true, "ABCDEFGH"}, {"ABCDEFGH", false, "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(language.SetLanguage(c.code, locale), c.taken);
        EXPECT_EQ(language.GetLanguage(), c.after);
    }
    // Without a loaded table the current language still counts as known, while EN, set earlier and
    // since replaced, does not.
    EXPECT_TRUE(language.HasLanguage("ABCDEFGH"));
    EXPECT_FALSE(language.HasLanguage("EN")) << "no language map";
}

TEST_F(Translations, AnUnknownDefaultLanguageBecomesTheSecondOne) {
    Open("");
    CAppLanguage language;
    language.ReloadTranslateTable(server_, GetGlobalStore());
    CNorqString id = "FR";
    EXPECT_FALSE(language.SetDefaultLanguageID(id)) << "no translation operators";
    // The argument is changed in place: FR is not in the table, so it becomes the language at
    // index 1, in lower case. A known id such as DE keeps its spelling.
    EXPECT_TRUE(language.EnsureDefaultLanguage(id));
    EXPECT_EQ(id, "en");
    CNorqString known = "DE";
    EXPECT_TRUE(language.EnsureDefaultLanguage(known));
    EXPECT_EQ(known, "DE");
    EXPECT_TRUE(language.HasLanguage("de"));
    EXPECT_FALSE(language.HasLanguage("fr"));
    CNorqString locale;
    language.SetLanguage("EN", locale);
    EXPECT_EQ(language.Translate("A"), "a-en");
    // Asks for a language by name while EN stays the current one; an unknown name gives the text
    // back.
    EXPECT_EQ(language.TranslateForLanguage("A", "de"), "a-de");
    EXPECT_EQ(language.TranslateForLanguage("A", "xx"), "A");
    language.ClearTranslateTable();
}

class IniPath : public ::testing::Test {
protected:
    void SetUp() override {
        // $USER_APPDATA$ resolves to this folder, which keeps the test out of the user's real
        // configuration.
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        // The store is shared by the whole process, so entries left by another test would change
        // the paths expected here.
        store_.Delete("CATALOG.INIFILE");
    }
    void TearDown() override { store_.Delete("CATALOG.INIFILE"); }
    ScratchDir program_, config_;
    CQVSStore& store_ = GetGlobalStore();
    // Has to stay below program_, because members are initialised in order of declaration and this
    // one reads its path.
    CIniLocation where_{program_.path(), "Varnel"};
};

TEST_F(IniPath, NamesAndFolders) {
    EXPECT_EQ(GetIniFilePath(store_, where_), program_ / "Varnel.ini");
    store_.SetString("CATALOG.INIFILE.NAME", "settings");
    EXPECT_EQ(GetIniFilePath(store_, where_), program_ / "settings") << "a given name stays";
    // The backslash is accepted as a separator and becomes a slash in the result.
    store_.SetString("CATALOG.INIFILE.PATH", "$PROGDIR$\\sub");
    EXPECT_EQ(GetIniFilePath(store_, where_), program_ / "sub/settings");
    store_.SetString("CATALOG.INIFILE.PATH", "$COMMON_APPDATA$/x/");
    EXPECT_EQ(GetIniFilePath(store_, where_), "/var/lib/x/settings");
}

TEST_F(IniPath, TheTemplateIsCopiedOnceAndAnUnusableFolderFallsBackToTheProgramFolder) {
    program_.Write("cat.ini", "[LANGUAGES]\nMeasurementID=us\n");
    store_.SetString("CATALOG.INIFILE.NAME", "cat.ini");
    store_.SetString("CATALOG.INIFILE.PATH", "$USER_APPDATA$/Cat");
    PrepareIniFile(store_, where_);
    const std::string target = config_ / "Cat/cat.ini";
    ASSERT_EQ(GetIniFilePath(store_, where_), target);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(ReadMetricUnits(target)) << "only the exact US selects US units";
    // Target and template now differ, US against us. A second copy would bring back metric units,
    // so the false below proves that the existing target was kept.
    config_.Write("Cat/cat.ini", "[LANGUAGES]\nMeasurementID=US\n");
    PrepareIniFile(store_, where_);
    EXPECT_FALSE(ReadMetricUnits(target)) << "a later start keeps the target";

    // Two levels cannot be made: the ini file moves to the program folder.
    store_.SetString("CATALOG.INIFILE.PATH", "$USER_APPDATA$/a/b");
    PrepareIniFile(store_, where_);
    // The fallback changes what GetIniFilePath answers from now on, and not even the first level,
    // a, is left behind.
    EXPECT_EQ(GetIniFilePath(store_, where_), program_ / "cat.ini");
    EXPECT_FALSE(std::filesystem::exists(config_ / "a"));
}

} // namespace
