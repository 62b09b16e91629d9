// The placeholder engine and the small text helpers of the table code.

#include "foundation/text_helpers.h"
#include "foundation/text_replacer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Answers names from a map; unknown names stay.
class MapReplacer : public QVTextReplacer {
public:
    using QVTextReplacer::QVTextReplacer;
    // A false answer leaves the placeholder in the text, so the value need not be touched for
    // unknown names.
    bool GetReplacement(const CNorqString& name, CNorqString& value, void*) override {
        auto it = values.find(name);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    std::map<CNorqString, CNorqString> values;
};

// Replace works in place and scans inserted values again: "$outer$" becomes "[$n$]" and then
// "[V]", which counts as 2. An unclosed name runs to the end of the text here, where
// ReplacePlaceholders would drop the delimiter.
TEST(TextReplacer, MultiCharacterScanner) {
    struct Case {
        const char* text;
        const char* want;
        int count;
    } cases[] = {
        {"a$$b", "a$b", 0}, // an empty name leaves one "$"
        {"x$n$y", "xVy", 1},
        {"$outer$!", "[V]!", 2},             // a value's placeholders expand too
        {"$unknown$ $n$", "$unknown$ V", 1}, // unknown names stay
        {"tail $n", "tail V", 1},            // the name runs to the end
    };
    for (const Case& c : cases) {
        MapReplacer r;
        r.values = {{"n", "V"}, {"outer", "[$n$]"}};
        CNorqString text = c.text;
        EXPECT_EQ(r.Replace(text, nullptr), c.count) << c.text;
        EXPECT_EQ(text, c.want) << c.text;
    }
}

TEST(TextReplacer, OwnDelimitersAndTheBaseAnswer) {
    MapReplacer r("($", "$)");
    r.values = {{"A", "1"}};
    // A bare "$" is ordinary text once the opening delimiter is "($".
    CNorqString text = "($A$) and $A$";
    EXPECT_EQ(r.Replace(text, nullptr), 1);
    EXPECT_EQ(text, "1 and $A$");

    QVTextReplacer base;
    CNorqString t = "a$x$b";
    // The base class answers with an empty value, so the placeholder is removed and still counted.
    EXPECT_EQ(base.Replace(t, nullptr), 1);
    EXPECT_EQ(t, "ab");
    // The two delimiters are set independently: the opening one is accepted although the empty
    // closing one is refused and the old "$" stays.
    EXPECT_FALSE(base.SetDelimiters("[", ""));
    EXPECT_EQ(base.GetOpen(), "[");
    EXPECT_EQ(base.GetClose(), "$");
}

TEST(TextReplacer, AValueThatReproducesItsPlaceholderStops) {
    MapReplacer r;
    r.values = {{"loop", "<$loop$>"}, {"twice", "$twice$$twice$"}};
    CNorqString text = "$loop$";
    int n = r.Replace(text, nullptr);
    // This engine stops after MaxDepth replacements, one fewer than ReplacePlaceholders does.
    EXPECT_EQ(n, QVTextReplacer::MaxDepth);
    EXPECT_NE(text.find("$loop$"), std::string::npos);

    CNorqString doubling = "$twice$";
    // Doubling grows the text with each step, so both the number of replacements and the size are
    // bounded.
    EXPECT_LE(r.Replace(doubling, nullptr), QVTextReplacer::MaxReplacements);
    EXPECT_LE(doubling.size(), QVTextReplacer::MaxTextSize);
}

TEST(TextHelpers, FieldsSplitsAndReplacements) {
    CNorqString f;
    // Fields count from 0. An index past the end or below 0 gives an empty text and is no error,
    // so it looks like an empty field.
    GetDelimitedField(f, 2, "a;b");
    EXPECT_EQ(f, "");
    GetDelimitedField(f, 1, "a;;c");
    EXPECT_EQ(f, "");
    GetDelimitedField(f, 2, "a;;c");
    EXPECT_EQ(f, "c");
    GetDelimitedField(f, -1, "a");
    EXPECT_EQ(f, "");

    CNorqStringArray parts;
    // The empty piece in the middle is kept, the one after the last separator is not.
    SplitToStringArray("a;;b;", parts, ';');
    EXPECT_EQ(parts, (CNorqStringArray{"a", "", "b"}));
    EXPECT_EQ(StringArrayIndexOf("B", parts, false), -1);
    EXPECT_EQ(StringArrayIndexOf("B", parts, true), 2);

    // One text is inserted per blank, so two blanks on each side give "@L" twice.
    CNorqString t = "  x  ";
    ReplaceLeadingChar(t, ' ', "@L");
    ReplaceTrailingChar(t, ' ', "@L");
    EXPECT_EQ(t, "@L@Lx@L@L");
    CNorqString s = "a;b;";
    // The inserted semicolons are not replaced again; otherwise this would not end.
    ReplaceCharWithText(s, ';', ";;");
    EXPECT_EQ(s, "a;;b;;");
    TrimTrailingSemicolons(s);
    EXPECT_EQ(s, "a;;b");

    // The answer is 1 for a match and 0 for none, not an ordering. An empty text on either side
    // matches, as does "*" as the first.
    EXPECT_EQ(CompareFilterTexts("", "k"), 1);
    EXPECT_EQ(CompareFilterTexts("*", "k"), 1);
    EXPECT_EQ(CompareFilterTexts("x", ""), 1);
    EXPECT_EQ(CompareFilterTexts("k", "k"), 1);
    EXPECT_EQ(CompareFilterTexts("x", "k"), 0);
}

} // namespace
