// The single-character placeholder scanner, the string-vector helpers and
// references from catalogue texts into the data store.

#include "foundation/app_services.h"
#include "foundation/store.h"
#include "foundation/store_reference.h"
#include "foundation/text_helpers.h"
#include "foundation/text_replacer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Answers from a map and records the names and the context it was asked with, so that tests can
// check the calls as well as the resulting text.
class MapReplacer : public QVTextReplacer {
public:
    bool GetReplacement(const CNorqString& name, CNorqString& value, void* context) override {
        asked.push_back(name);
        lastContext = context;
        auto it = values.find(name);
        // An unknown name clears the value and answers false. ReplacePlaceholders inserts the
        // value all the same, so such a placeholder disappears there.
        value = it == values.end() ? CNorqString() : it->second;
        return it != values.end();
    }
    std::map<CNorqString, CNorqString> values;
    std::vector<CNorqString> asked;
    void* lastContext = nullptr;
};

} // namespace

// A delimiter without a partner is dropped and the rest of the text stays, as in "x$n". In the
// escape case the first "$" is plain text and keeps its backslash, which leaves the second one
// without a partner: it is dropped and the count is 0.
TEST(Placeholders, SingleCharacterScanner) {
    struct Case {
        const char* text;
        const char* want;
        int count;
        // When set, a name followed by a parenthesis is a call and is left for someone else to
        // handle, "$" included.
        bool calls;
        char escape;
    } cases[] = {
        {"x$n$y", "xVy", 1, false, 0},
        {"x$n", "xn", 0, false, 0}, // unclosed: no delimiter left
        {"$n$$n$", "VV", 2, false, 0},
        {"x$f(1)", "x$f(1)", 0, true, 0}, // a call stays as written
        {"x$f(1)", "xf(1)", 0, false, 0}, // without calls: an unclosed name
        {"a$$(b)", "a$$(b)", 0, true, 0},
        {"a$$b", "ab", 1, false, 0},           // empty name: its value (empty)
        {"p\\$n$q", "p\\$nq", 0, false, '\\'}, // escaped delimiter is text
        {"$unknown$!", "!", 1, false, 0},      // the answer is not consulted
        {"", "", 0, false, 0},
    };
    for (const Case& c : cases) {
        MapReplacer r;
        // The empty name has an entry of its own, because "$$" asks for it like for any other
        // name.
        r.values = {{"n", "V"}, {"", ""}};
        r.SetCalls(c.calls);
        r.SetEscapeChar(c.escape);
        CNorqString out = "old";
        // The last argument turns recursion off, so inserted values are not scanned again.
        EXPECT_EQ(r.ReplacePlaceholders(c.text, out, '$', nullptr, false), c.count) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST(Placeholders, RecursionRepairAndBounds) {
    MapReplacer r;
    // The value of "b" holds a single Latin-1 byte, which is not valid UTF-8 and therefore shows
    // whether the repair ran.
    r.values = {{"a", "<$b$>"}, {"b", "B\xe9"}, {"self", "[$self$]"}};
    int ctx = 0;
    CNorqString out;
    EXPECT_EQ(r.ReplacePlaceholders("$a$", out, '$', &ctx, false), 1);
    EXPECT_EQ(out, "<$b$>");
    EXPECT_EQ(r.lastContext, &ctx);
    // With recursion the value of "a" is scanned in turn, so both "a" and "b" count, which makes
    // 2.
    EXPECT_EQ(r.ReplacePlaceholders("$a$", out, '$', nullptr, true), 2);
    EXPECT_EQ(out, "<B\xc3\xa9>") << "inserted values are repaired (Latin-1 to UTF-8)";
    r.SetRepair(false);
    r.ReplacePlaceholders("$b$", out, '$', nullptr, false);
    EXPECT_EQ(out, "B\xe9");

    // A value that reproduces its own placeholder stops at the depth bound.
    const int n = r.ReplacePlaceholders("$self$", out, '$', nullptr, true);
    // The outermost placeholder is replaced at depth 0 and MaxDepth more follow below it. Each
    // replacement adds one pair of brackets, and the innermost placeholder stays as text.
    EXPECT_EQ(n, QVTextReplacer::MaxDepth + 1);
    EXPECT_EQ(out, std::string(QVTextReplacer::MaxDepth + 1, '[') + "$self$" +
                       std::string(QVTextReplacer::MaxDepth + 1, ']'));

    // A value that doubles itself stops at the replacement bound.
    r.values["two"] = "$two$$two$";
    // Earlier lookups are forgotten, so that the size counts those of the next call alone.
    r.asked.clear();
    r.ReplacePlaceholders("$two$", out, '$', nullptr, true);
    EXPECT_GE(r.asked.size(), size_t(QVTextReplacer::MaxReplacements));
    // The count may pass the bound a little, by up to two lookups for each nesting level.
    EXPECT_LE(r.asked.size(),
              size_t(QVTextReplacer::MaxReplacements + 2 * QVTextReplacer::MaxDepth));
}

TEST(Placeholders, ReplaceInBuffer) {
    MapReplacer r;
    r.values = {{"N", "value"}};
    CBigNorqStringBuffer buffer(64, 64, 25);
    buffer << "a $N$ b $X$";
    // Unlike ReplacePlaceholders, the buffer variant respects the answer: the unknown $X$ stays in
    // the text and is not counted.
    EXPECT_EQ(r.ReplaceInBuffer(buffer), 1);
    EXPECT_EQ(buffer.GetText(), "a value b $X$");
    EXPECT_EQ(r.lastContext, nullptr);
}

TEST(TextHelpers, StringVectors) {
    std::vector<CNorqString> v;
    EXPECT_EQ(AddToStringVector(v, "a"), 1u);
    EXPECT_EQ(AddToStringVector(v, "b"), 2u);
    // A null text still adds an entry, an empty one, so the vector has three.
    EXPECT_EQ(AddToStringVector(v, nullptr), 3u);
    EXPECT_EQ(JoinCommaList(v), "a,b");
    // Commas at the end are stripped from the joined text, however many there are, while leading
    // ones stay. The next line shows that this takes a comma belonging to an entry too: "a,,"
    // becomes "a".
    EXPECT_EQ(JoinCommaList({"", "x", "", ""}), ",x");
    EXPECT_EQ(JoinCommaList({"a,", ""}), "a");
    EXPECT_EQ(JoinCommaList({}), "");
    std::vector<CNorqString> w = {"old"};
    CopyStringVector(w, v);
    EXPECT_EQ(w, v);
    // Copying a vector onto itself must not clear it before reading it.
    CopyStringVector(w, w);
    EXPECT_EQ(w, v);
}

namespace {

// Knows one translation into the current language and one into "fr".
class TranslatingApp : public CAppServices {
public:
    // Texts without a translation are handed back unchanged with the answer true, so the caller
    // cannot tell them apart by the result.
    bool Translate(CNorqString& out, const CNorqString& text, int) override {
        out = text == "Hello" ? "Hallo" : text;
        return true;
    }
    bool TranslateTo(CNorqString& out, const CNorqString& text,
                     const CNorqString& language) override {
        out = text == "Hello" && language == "fr" ? "Bonjour" : text;
        return true;
    }
};

// Fills the global store with a small tree below "S". REF and IT.LINK hold the name "DB" and so
// act as links to the S.DB branch; the first is used for building paths, the second for resolving
// references.
class StoreReference : public ::testing::Test {
protected:
    void SetUp() override {
        store.Clear();
        store.SetString("S.DB.NAME", "catalog");
        store.SetString("S.REF", "DB");
        store.SetString("S.IT.LINK", "DB");
        store.SetString("S.DB.TITLE", "Hello");
        store.SetString("B.X.Y", "found");
    }
    // The store is shared by the whole program, so the entries are removed again for the tests
    // that follow.
    void TearDown() override { store.Clear(); }
    CQVSStore& store = GetGlobalStore();
};

} // namespace

// The first argument is the base for a reference that fills the whole text, the third the base for
// other texts. "$REF$.NAME" looks up S.REF and puts its value in front of the rest, without a
// base: "DB.NAME". If that lookup fails, the text is kept with its delimiters below "S".
TEST_F(StoreReference, ReferenceToStoragePath) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"", "S"},
        {"$DB.NAME$", "C.DB.NAME"}, // the context base, not consulting the store
        {"$NAME$", "C.NAME"},       // no dot: the key is the whole name
        {"$REF$.NAME", "DB.NAME"},  // S.REF holds "DB"
        {"$MISSING$.NAME", "S.$MISSING$.NAME"},
        {"PLAIN.KEY", "S.PLAIN.KEY"},
    };
    for (const auto& c : cases) {
        CNorqString out = "old";
        ReferenceToStoragePath("C", out, "S", c.text);
        EXPECT_EQ(out, c.want) << c.text;
    }
    CNorqString out;
    // With other bases the same rule holds: the context "S" is put in front, and "B" plays no
    // part.
    ReferenceToStoragePath("S", out, "B", "$DB.NAME$");
    EXPECT_EQ(out, "S.DB.NAME");
}

// A missing path or link leaves the text as it was, but a link that is found to a target that
// holds nothing empties it. For "$LINK$.NAME" the link S.IT.LINK gives "DB", and S.DB.NAME then
// gives "catalog".
TEST_F(StoreReference, ResolveStoreReference) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"$DB.NAME$", "catalog"},
        {"$DB.NONE$", "$DB.NONE$"}, // missing path: the text stays
        {"$LINK$.NAME", "catalog"}, // S.IT.LINK names S.DB, rest appended
        {"$LINK$.NONE", ""},        // the target holds nothing
        {"$NOLINK$.NAME", "$NOLINK$.NAME"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        CNorqString text = c.text;
        ResolveStoreReference(text, "S", false, "");
        EXPECT_EQ(text, c.want) << c.text;
    }
    // Without a dot the section is empty: $K$ names S.K; an empty value
    // empties the text.
    store.SetString("S.EMPTY", "");
    CNorqString text = "$EMPTY$";
    ResolveStoreReference(text, "S", false, "");
    EXPECT_EQ(text, "");
    // A reference that fills the whole text yields the stored value itself; the "DB" found is not
    // followed as a link.
    text = "$REF$";
    ResolveStoreReference(text, "S", false, "");
    EXPECT_EQ(text, "DB");
}

TEST_F(StoreReference, TranslatesShortTexts) {
    TranslatingApp app;
    // The app is a local object, so it must be withdrawn before the test ends; the last line does
    // that.
    SetApp(&app);
    CNorqString text = "$DB.TITLE$";
    // The flag asks for translation. An empty language goes to Translate for the current language,
    // a named one to TranslateTo.
    ResolveStoreReference(text, "S", true, "");
    EXPECT_EQ(text, "Hallo");
    text = "$DB.TITLE$";
    ResolveStoreReference(text, "S", true, "fr");
    EXPECT_EQ(text, "Bonjour");
    text = "$DB.TITLE$";
    // Without the flag the stored text is returned as it is, even though a language is given.
    ResolveStoreReference(text, "S", false, "fr");
    EXPECT_EQ(text, "Hello");
    store.SetString("S.DB.TITLE", std::string(256, 'x') + "Hello");
    text = "$DB.TITLE$";
    ResolveStoreReference(text, "S", true, "fr");
    EXPECT_EQ(text.size(), 261u) << "256 bytes or more are not translated";
    SetApp(nullptr);
}
