// Language string tables over a real SQLite table, and the standard text
// replacer over a small object-model element.

#include "database/db_server.h"
#include "database/string_table.h"
#include "foundation/qv_object.h"

#include "db_fixture.h"

#include <gmock/gmock.h>

#include <map>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class StringTableTest : public dbtest::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The key, another column, then the languages; "ENGLISH" has six or
        // more characters and is no language.
        dbtest::MakeSqlite3(Path("cat.db"), R"(
            CREATE TABLE TEXTS(QVCR_CODE TEXT, QVCR_COMMENT TEXT, DE TEXT, EN TEXT, FR TEXT,
                               ENGLISH TEXT);
            INSERT INTO TEXTS VALUES ('HELLO', 'c', 'Hallo', 'Hello', 'Bonjour', 'x');
            INSERT INTO TEXTS VALUES ('ONLYDE', 'c', 'Nur deutsch', '', '', 'x');
            INSERT INTO TEXTS VALUES ('O''K', 'c', 'Gut', 'Okay', '', 'x');
            INSERT INTO TEXTS VALUES ('LINES', 'c', char(10) || 'a' || char(10) || char(10) || 'b' || char(10), '', '', 'x');
            INSERT INTO TEXTS VALUES ('NAME', 'c', 'Name', 'name', '', 'x');
            INSERT INTO TEXTS VALUES ('LOOP', 'c', 'again |LOOP|', '', '', 'x');
        )");
        db = server.InitDB("SQLITE;" + Path("cat.db"), "STANDARD_DB", "");
        ASSERT_NE(db, nullptr);
    }

    CQVStringTable Table(const char* language = "EN") {
        CQVStringTable t(&server, db);
        t.SetTableName("TEXTS");
        t.SetLanguage(language);
        return t;
    }

    CDBServer server;
    CDatabase* db = nullptr;
};

TEST_F(StringTableTest, LookupsWithAndWithoutTheCache) {
    for (bool load : {false, true}) {
        CQVStringTable t = Table();
        if (load) {
            EXPECT_EQ(t.Load(""), 6);
            EXPECT_TRUE(t.IsLoaded());
        }
        EXPECT_EQ(t.GetString("HELLO"), "Hello") << load;
        EXPECT_EQ(t.GetStringInLanguage("HELLO", "FR"), "Bonjour") << load;
        EXPECT_EQ(t.GetString("O'K"), "Okay") << load;
        EXPECT_EQ(t.GetString("MISSING"), "MISSING") << load;
        CNorqString text = "unchanged";
        EXPECT_FALSE(t.Lookup("MISSING", "EN", text));
        EXPECT_EQ(text, "unchanged");
    }
    // Unloaded, an empty text has no fallback until one is set; loaded, the
    // first language column is the fallback.
    CQVStringTable plain = Table();
    EXPECT_EQ(plain.GetString("ONLYDE"), "ONLYDE");
    CQVStringTable loaded = Table();
    loaded.Load("");
    EXPECT_EQ(loaded.GetFallbackLanguage(), "DE");
    EXPECT_EQ(loaded.GetString("ONLYDE"), "Nur deutsch");
    EXPECT_TRUE(loaded.HasLanguage("FR"));
    EXPECT_FALSE(loaded.HasLanguage("ENGLISH"));
    EXPECT_FALSE(loaded.HasLanguage("QVCR_COMMENT"));
    EXPECT_FALSE(loaded.SetFallbackLanguage("XX"));
    EXPECT_EQ(loaded.GetString("ONLYDE"), "ONLYDE");
    EXPECT_TRUE(loaded.SetFallbackLanguage("DE"));

    CNorqString lang = "IT";
    EXPECT_TRUE(loaded.ResolveLanguage(lang));
    EXPECT_EQ(lang, "DE");
    lang = "FR";
    EXPECT_TRUE(loaded.ResolveLanguage(lang));
    EXPECT_EQ(lang, "FR");

    // A selected column list keeps the key column first.
    CQVStringTable two = Table();
    EXPECT_EQ(two.Load("EN,FR"), 6);
    EXPECT_TRUE(two.HasLanguage("EN"));
    EXPECT_FALSE(two.HasLanguage("DE"));
    EXPECT_EQ(two.GetString("HELLO"), "Hello");
}

TEST_F(StringTableTest, ALoadedTableAnswersMissingKeysWithoutAQuery) {
    CQVStringTable t = Table();
    ASSERT_EQ(t.Load(""), 6);
    ASSERT_TRUE(server.ExecSQL("STANDARD_DB", "ALTER TABLE TEXTS RENAME TO GONE"));
    EnableLog();
    EXPECT_EQ(t.GetString("MISSING"), "MISSING");
    EXPECT_EQ(t.GetString("HELLO"), "Hello");
    // An unknown language is asked of the database, which fails now.
    EXPECT_EQ(t.GetStringInLanguage("HELLO", "IT"), "HELLO");
    const std::string log = LogText();
    EXPECT_THAT(log, Not(HasSubstr("MISSING")));
    EXPECT_THAT(log, HasSubstr("no such table: TEXTS"));

    // A table without rows (or without the table) stays unloaded.
    CQVStringTable none = Table();
    EXPECT_LE(none.Load(""), 0);
    EXPECT_FALSE(none.IsLoaded());
    CQVStringTable unnamed(&server, db);
    EXPECT_EQ(unnamed.Load(""), 0);
}

TEST_F(StringTableTest, PlaceholdersWholeTextsAndLineFeeds) {
    CQVStringTable t = Table("EN");
    t.Load("");
    const CStringOverrideMap overrides = {{"NAME", "Anna"}};
    struct Case {
        const char* text;
        const CStringOverrideMap* overrides;
        const char* want;
        int count;
    } cases[] = {
        {"|HELLO|, |NAME|!", &overrides, "Hello, Anna!", 2},
        {"|NAME| and |NAME|", &overrides, "Anna and Anna", 2},
        {"|NAME|", nullptr, "name", 1},
        {"|UNKNOWN| x", nullptr, "UNKNOWN x", 1},
        {"HELLO", nullptr, "Hello", 1},     // the whole text is a key
        {"a|HELLO", nullptr, "a|HELLO", 0}, // a single "|" is no placeholder
        {"NOPE", nullptr, "NOPE", 0},
        {"\na\n\nb\n", nullptr, "a\r\nb", 0}, // line feeds at both ends go
    };
    for (const Case& c : cases) {
        CNorqString text = c.text;
        EXPECT_EQ(t.TranslateInPlace(text, c.overrides, "EN"), c.count) << c.text;
        EXPECT_EQ(text, c.want) << c.text;
        EXPECT_EQ(t.Translate(c.text, c.overrides, "EN"), c.want) << c.text;
    }
    // A text from the table is normalized too.
    EXPECT_EQ(t.Translate("LINES", nullptr, "DE"), "a\r\nb");
    // A text that brings back its own placeholder stops.
    CNorqString loop = "|LOOP|";
    EXPECT_EQ(t.TranslateInPlace(loop, nullptr, "DE"), CQVStringTable::MaxPlaceholders);
}

TEST_F(StringTableTest, TheCurrentLanguageFallsBackToEnglishThenGerman) {
    CQVStringTable fr = Table("FR");
    fr.Load("");
    ASSERT_TRUE(fr.SetFallbackLanguage("FR")); // no help for empty FR texts
    CNorqString text = "O'K";
    EXPECT_EQ(fr.TranslateInPlace(text, nullptr), 1);
    EXPECT_EQ(text, "Okay"); // FR empty, EN next
    text = "ONLYDE";
    EXPECT_EQ(fr.TranslateInPlace(text, nullptr), 1);
    EXPECT_EQ(text, "Nur deutsch"); // then DE
    text = "NOPE";
    EXPECT_EQ(fr.TranslateInPlace(text, nullptr), 1);
    EXPECT_EQ(text, "NOPE");
    // With a language given there is no such chain.
    text = "ONLYDE";
    EXPECT_EQ(fr.TranslateInPlace(text, nullptr, "FR"), 0);
    EXPECT_EQ(text, "ONLYDE");
    EXPECT_EQ(fr.Translate("ONLYDE", nullptr), "ONLYDE");
}

// An element whose owner of type 66 answers "<name>.VALUE".
class FakeObject : public IQVObject {
public:
    FakeObject(int type, FakeObject* owner) : type_(type), owner_(owner) {}
    IQVObject* Clone() const override { return new FakeObject(*this); }
    int GetTypeId() const override { return type_; }
    IQVObject* GetOwner(int typeId) override {
        for (FakeObject* o = owner_; o; o = o->owner_)
            if (o->type_ == typeId || typeId == -1)
                return o;
        return nullptr;
    }
    bool GetValueAsString(const char* path, CNorqString& out, IQVContext*, int) override {
        auto it = values.find(path);
        if (it == values.end())
            return false;
        out = it->second;
        return true;
    }
    bool GetValue(const char*, CVariant&, IQVContext*) override { return false; }
    bool SetValue(const char*, const CVariant&, IQVContext*) override { return false; }
    bool SetValueAsString(const char*, const char*, IQVContext*) override { return false; }

    std::map<std::string, std::string> values;

private:
    int type_;
    FakeObject* owner_;
};

TEST(StdTextReplacer, FillsPlaceholdersFromTheOwnerOfType66) {
    FakeObject configuration(66, nullptr);
    configuration.values = {{"WIDTH.VALUE", "120"}, {"UNIT.VALUE", "mm"}};
    FakeObject group(47, &configuration);
    FakeObject attribute(48, &group);

    CQVStdTextReplacer r;
    CNorqString text = "($WIDTH$) ($UNIT$), ($NONE$) and $WIDTH$";
    EXPECT_EQ(r.Replace(text, &attribute), 3);
    EXPECT_EQ(text, "120 mm,  and $WIDTH$");

    // Without a value source the placeholders stay.
    CQVStdTextReplacer lonely;
    FakeObject orphan(48, nullptr);
    CNorqString kept = "($WIDTH$)";
    EXPECT_EQ(lonely.Replace(kept, &orphan), 0);
    EXPECT_EQ(kept, "($WIDTH$)");
    // A later call without an element keeps the earlier source.
    CNorqString again = "($UNIT$)";
    EXPECT_EQ(r.Replace(again, nullptr), 1);
    EXPECT_EQ(again, "mm");
}

} // namespace
