// The regular-expression layer: flags, groups, UTF-8 byte offsets, the walk
// over successive matches, the replacement syntax and the match limits.

#include "platform/regex_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

using platform::RegexFlagsFromLetters;
using platform::RegexLimits;
using platform::RegexMatch;
using platform::RegexMatcher;
using platform::RegexPattern;
using platform::RegexStatus;

namespace {

// All matches of the pattern as (start, end) pairs.
std::vector<std::pair<int64_t, int64_t>> Walk(const RegexPattern& re, std::string_view text,
                                              size_t start = 0) {
    std::vector<std::pair<int64_t, int64_t>> spans;
    // Start is an offset into the whole text and the spans count from the text's beginning. A
    // pattern made in the call itself lives until the full expression ends, so it outlasts the
    // walk.
    RegexMatcher m(re, text, start);
    while (m.Next())
        spans.emplace_back(m.Current().Start(), m.Current().End());
    // Next() answers false at the end of the matches and on a failure alike. Without this check a
    // walk cut short by a limit would return a short list that looks complete.
    EXPECT_EQ(m.Status(), RegexStatus::NoMatch);
    return spans;
}

// The first match's text, or "<none>".
std::string First(const RegexPattern& re, std::string_view text) {
    RegexMatch m;
    if (re.Match(text, 0, m) != RegexStatus::Matched)
        return "<none>";
    return std::string(m.Group(text));
}

} // namespace

TEST(RegexEngine, FlagLettersMapToTheirBits) {
    EXPECT_EQ(RegexFlagsFromLetters(""), 0u);
    EXPECT_EQ(RegexFlagsFromLetters("s"), 1u);
    EXPECT_EQ(RegexFlagsFromLetters("m"), 2u);
    EXPECT_EQ(RegexFlagsFromLetters("g"), 4u);
    EXPECT_EQ(RegexFlagsFromLetters("i"), 8u);
    EXPECT_EQ(RegexFlagsFromLetters("r"), 16u);
    EXPECT_EQ(RegexFlagsFromLetters("x"), 32u);
    // The bits do not overlap, so the letters add up: 4 + 8 + 2 + 1 + 32 + 16 = 63, here in an
    // order other than that of the bits.
    EXPECT_EQ(RegexFlagsFromLetters("gimsxr"), 63u);
    // Unknown letters and upper case are ignored.
    EXPECT_EQ(RegexFlagsFromLetters("GIqz-"), 0u);
}

TEST(RegexEngine, FlagsChangeWhatMatches) {
    // Without "s" the dot stops at a CR as well as at an LF. With "m" a CR LF counts as one line
    // end, so "^b$" finds "b" with no CR in the match.
    struct Case {
        const char* pattern;
        const char* flags;
        const char* text;
        const char* first; // "<none>" for no match
    } cases[] = {
        {"abc", "", "xABCx", "<none>"},
        {"abc", "i", "xABCx", "ABC"},
        {"ä", "i", "Ä", "Ä"}, // case folding beyond ASCII
        {"a.b", "", "a\nb", "<none>"},
        {"a.b", "s", "a\nb", "a\nb"},
        {"^b$", "", "a\nb\nc", "<none>"},
        {"^b$", "m", "a\nb\nc", "b"},
        {"^b$", "m", "a\r\nb\r\nc", "b"}, // Windows line ends end lines too
        {"a.b", "", "a\rb", "<none>"},
        {"a b # comment", "", "ab", "<none>"},
        {"a b # comment", "x", "ab", "ab"},
        {"a\\ b", "x", "a b", "a b"},
        {"b+", "r", "abbbc", "bbb"}, // right to left is matched left to right
        {"B", "gim", "abc", "b"},
    };
    for (const Case& c : cases) {
        RegexPattern re(c.pattern, RegexFlagsFromLetters(c.flags));
        ASSERT_TRUE(re.IsCompiled()) << c.pattern << ": " << re.ErrorMessage();
        EXPECT_EQ(First(re, c.text), c.first) << c.pattern << " /" << c.flags;
    }
    EXPECT_TRUE(RegexPattern("x", RegexFlagsFromLetters("r")).RightToLeftIgnored());
    EXPECT_FALSE(RegexPattern("x", RegexFlagsFromLetters("gimsx")).RightToLeftIgnored());
    // "g" is only reported here. It does not alter a single Match, and Replace goes by its count
    // argument: with flags 0 it still replaces every match.
    EXPECT_TRUE(RegexPattern("x", RegexFlagsFromLetters("g")).IsGlobal());
}

TEST(RegexEngine, CompileErrorsAreReportedAndMatchNothing) {
    // Each pattern fails for its own reason: an open group, an open class, nothing to repeat, a
    // reversed range, a name used twice and a lone backslash at the end.
    const char* broken[] = {"a(b", "[abc", "*a", "a{2,1}", "(?<n>a)(?<n>b)", "\\"};
    for (const char* p : broken) {
        RegexPattern re(p, 0);
        EXPECT_FALSE(re.IsCompiled()) << p;
        // rfind with position 0 can only find the prefix at the very start, so a result of 0 means
        // that the message begins with it.
        EXPECT_EQ(re.ErrorMessage().rfind("regular expression error at offset ", 0), 0u)
            << re.ErrorMessage();
        EXPECT_GE(re.ErrorOffset(), 0) << p;
        RegexMatch m;
        // A broken pattern can still be called: Match answers Error rather than NoMatch, and
        // Replace gives the text back. The text "a(b" equals the first pattern, so a fallback to
        // literal matching would show up here.
        EXPECT_EQ(re.Match("a(b", 0, m), RegexStatus::Error);
        EXPECT_FALSE(m.Matched());
        EXPECT_FALSE(re.Search("anything"));
        EXPECT_EQ(re.Replace("a(b", "x"), "a(b");
        RegexMatcher walk(re, "abc");
        EXPECT_FALSE(walk.Next());
        EXPECT_EQ(re.CaptureCount(), 0);
    }
    RegexPattern re("a(b", 0);
    EXPECT_NE(re.ErrorMessage().find("missing closing parenthesis"), std::string::npos)
        << re.ErrorMessage();
    // A later compile replaces the error.
    EXPECT_TRUE(re.Compile("a(b)", 0));
    EXPECT_TRUE(re.ErrorMessage().empty());
    // -1 stands for no error. A failed compile gives 0 or more, since a pattern such as "*a" can
    // be wrong at its very start.
    EXPECT_EQ(re.ErrorOffset(), -1);
}

TEST(RegexEngine, NumberedAndNamedGroupsGiveBytePositions) {
    RegexPattern re("(?<year>\\d{4})-(\\d\\d)(?:-(\\d\\d))?(x)?", 0);
    ASSERT_TRUE(re.IsCompiled());
    // Groups are numbered by their opening parentheses, named ones included: year is 1, the two
    // digits are 2, the optional digits 3 and (x) 4. The (?: ) around group 3 takes no number.
    EXPECT_EQ(re.CaptureCount(), 4);
    EXPECT_EQ(re.GroupNumber("year"), 1);
    // An unknown name gives -1 and not 0, because 0 is the number of the whole match.
    EXPECT_EQ(re.GroupNumber("month"), -1);
    std::vector<std::pair<std::string, int>> names{{"year", 1}};
    EXPECT_EQ(re.GroupNames(), names);

    const std::string text = "on 2024-05 and";
    RegexMatch m;
    ASSERT_EQ(re.Match(text, 0, m), RegexStatus::Matched);
    EXPECT_EQ(m.GroupCount(), 4);
    // "on " takes bytes 0 to 2, so the match starts at 3. Ends are exclusive: 3 plus the 7 bytes
    // of "2024-05" is 10.
    EXPECT_EQ(m.Start(), 3);
    EXPECT_EQ(m.End(), 10);
    EXPECT_EQ(m.Group(text), "2024-05");
    EXPECT_EQ(m.Start(1), 3);
    EXPECT_EQ(m.End(1), 7);
    EXPECT_EQ(m.Group(text, 2), "05");
    // Groups that took no part, and group numbers the pattern lacks.
    for (int g : {3, 4}) {
        EXPECT_FALSE(m.IsSet(g));
        EXPECT_EQ(m.Start(g), -1);
        EXPECT_EQ(m.End(g), -1);
        EXPECT_EQ(m.Length(g), 0);
        EXPECT_EQ(m.Group(text, g), "");
    }
    // HasGroup asks whether the pattern has the group, IsSet whether the group took part: group 4
    // exists but is not set, group 5 does not exist. Start gives -1 for both.
    EXPECT_FALSE(m.HasGroup(5));
    EXPECT_EQ(m.Start(5), -1);
    EXPECT_EQ(m.Start(-1), -1);

    // The names come sorted by name and not by number: "a" is group 2 and still stands first.
    std::vector<std::pair<std::string, int>> two{{"a", 2}, {"b", 1}};
    EXPECT_EQ(RegexPattern("(?<b>x)(?<a>y)", 0).GroupNames(), two);
    EXPECT_TRUE(RegexPattern("none", 0).GroupNames().empty());
}

TEST(RegexEngine, OffsetsCountBytesOfUtf8) {
    const std::string text = "\xC3\xA4\xC3\xB6\xE2\x82\xAC x"; // "äö€ x"
    RegexMatch m;
    RegexPattern x("x", 0);
    ASSERT_EQ(x.Match(text, 0, m), RegexStatus::Matched);
    // The two umlauts take 2 bytes each, the euro sign 3 and the blank 1, so "x" stands at byte 8
    // although it is the fifth character.
    EXPECT_EQ(m.Start(), 8);
    // "." takes one character, whatever its byte count.
    RegexPattern dots("^(.)(.)(.)", 0);
    ASSERT_EQ(dots.Match(text, 0, m), RegexStatus::Matched);
    EXPECT_EQ(m.End(1), 2);
    EXPECT_EQ(m.End(2), 4);
    EXPECT_EQ(m.End(3), 7);
    EXPECT_EQ(m.Group(text, 3), "\xE2\x82\xAC");
    // Invalid bytes in the text never make matching fail.
    const std::string bad = "\xFF\xFE"
                            "abc\xC3";
    // The literal above is in two parts because a hex escape takes in all hex digits that follow
    // it, and a, b and c are hex digits.
    RegexPattern abc("abc", 0);
    ASSERT_EQ(abc.Match(bad, 0, m), RegexStatus::Matched);
    EXPECT_EQ(m.Start(), 2);
    // The byte after "c" is the first half of a two-byte character with nothing behind it. It is
    // no character, so the dot does not take it.
    EXPECT_EQ(First(RegexPattern("c.", 0), bad), "<none>");
    // A pattern that is not UTF-8 (Latin-1 "ä") is taken byte by byte.
    RegexPattern latin("\xE4+", 0);
    ASSERT_TRUE(latin.IsCompiled()) << latin.ErrorMessage();
    ASSERT_EQ(latin.Match("x\xE4\xE4y", 0, m), RegexStatus::Matched);
    EXPECT_EQ(m.Start(), 1);
    EXPECT_EQ(m.End(), 3);
}

TEST(RegexEngine, MatchFromAnOffsetSeesTheTextBefore) {
    RegexMatch m;
    RegexPattern behind("(?<=a)b", 0);
    // The search begins at "b", but the lookbehind still reads the "a" before it. For the same
    // reason "^" and "\b" fail at offset 1 below: it is neither the start of the text nor a word
    // boundary.
    ASSERT_EQ(behind.Match("ab", 1, m), RegexStatus::Matched);
    EXPECT_EQ(m.Start(), 1);
    EXPECT_EQ(RegexPattern("^b", 0).Match("ab", 1, m), RegexStatus::NoMatch);
    EXPECT_EQ(RegexPattern("\\bb", 0).Match("ab", 1, m), RegexStatus::NoMatch);
    RegexPattern b("b", 0);
    ASSERT_EQ(b.Match("abcb", 2, m), RegexStatus::Matched);
    EXPECT_EQ(m.Start(), 3);
    EXPECT_EQ(m.End(), 4);
    EXPECT_EQ(b.Match("abcb", 4, m), RegexStatus::NoMatch);
    // The end of the text is a valid offset; past it is an error.
    EXPECT_EQ(RegexPattern("$", 0).Match("ab", 2, m), RegexStatus::Matched);
    EXPECT_EQ(b.Match("ab", 3, m), RegexStatus::Error);
    // The match before this one succeeded into the same m, so this also shows that an error clears
    // an old result.
    EXPECT_FALSE(m.Matched());
    // An empty match at the offset can be refused.
    RegexPattern star("a*", 0);
    ASSERT_EQ(star.Match("bab", 1, m, true), RegexStatus::Matched);
    EXPECT_EQ(m.Start(), 1);
    EXPECT_EQ(m.End(), 2);
    // "a*" would match emptily at 0, before the "b". As that is refused, the search moves on and
    // finds the "a" at 1.
    ASSERT_EQ(star.Match("bab", 0, m, true), RegexStatus::Matched);
    EXPECT_EQ(m.Start(), 1);
}

TEST(RegexEngine, WalkAdvancesPastEmptyMatches) {
    using Spans = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(Walk(RegexPattern("x*", 0), "ab"), (Spans{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(Walk(RegexPattern("a*", 0), "aab"), (Spans{{0, 2}, {2, 2}, {3, 3}}));
    // After an empty match the walk tries the same offset again with empty matches refused. So {0,
    // 0} is followed by {0, 1}, and only then does the walk stand at 1.
    EXPECT_EQ(Walk(RegexPattern("a*?", 0), "aa"), (Spans{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(Walk(RegexPattern("", 0), ""), (Spans{{0, 0}}));
    // One empty match per character, not per byte.
    EXPECT_EQ(Walk(RegexPattern("x*", 0), "\xC3\xA4"
                                          "b"),
              (Spans{{0, 0}, {2, 2}, {3, 3}}));
    // Never between the CR and the LF of a line end.
    EXPECT_EQ(Walk(RegexPattern("x*", 0), "a\r\nb"), (Spans{{0, 0}, {1, 1}, {3, 3}, {4, 4}}));
    EXPECT_EQ(Walk(RegexPattern("b", 0), "abcbb"), (Spans{{1, 2}, {3, 4}, {4, 5}}));
    EXPECT_EQ(Walk(RegexPattern("b", 0), "abcbb", 2), (Spans{{3, 4}, {4, 5}}));
    EXPECT_TRUE(Walk(RegexPattern("z", 0), "abc").empty());

    RegexPattern b("b", 0);
    // Walk expects NoMatch at the end, so this case drives the matcher itself. Offset 3 is one
    // past the end of "ab", and the status has to tell that from a text without matches.
    RegexMatcher past(b, "ab", 3);
    EXPECT_FALSE(past.Next());
    EXPECT_EQ(past.Status(), RegexStatus::Error);
}

TEST(RegexEngine, ReplacementReferences) {
    RegexPattern re("(?<first>\\w)(\\w)(\\d)?", 0);
    ASSERT_TRUE(re.IsCompiled());
    const std::string text = "<ab>";
    RegexMatch m;
    ASSERT_EQ(re.Match(text, 0, m), RegexStatus::Matched);
    // The match is "ab" at 1 to 3, with group 3 unset. A reference to an unset group becomes
    // empty, while one that names nothing in the pattern stays as written.
    struct Case {
        const char* replacement;
        const char* expanded;
    } cases[] = {
        {"$0|$1|$2", "ab|a|b"},
        {"$&", "ab"},
        {"$`", "<"},
        {"$'", ">"},
        {"$$1", "$1"},
        {"${first}-$2", "a-b"},
        {"${nope}", "${nope}"},
        {"${first", "${first"},
        {"$3", ""},    // group that took no part
        {"$4", "$4"},  // group the pattern lacks
        {"$10", "a0"}, // no group 10: group 1, then "0"
        {"$02", "b"},  // a leading zero still names group 2
        {"$", "$"},
        {"a$", "a$"},
        {"$x$", "$x$"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(re.Expand(c.replacement, text, m), c.expanded) << c.replacement;

    // Two-digit references reach groups 10 and beyond.
    std::string many;
    for (int i = 0; i < 12; ++i)
        many += "(.)";
    RegexPattern twelve(many, 0);
    const std::string letters = "abcdefghijkl";
    ASSERT_EQ(twelve.Match(letters, 0, m), RegexStatus::Matched);
    EXPECT_EQ(twelve.Expand("$12$11$10$1$01", letters, m), "lkjaa");
    // At most two digits are read: "$123" is group 12, "l", followed by the text "3".
    EXPECT_EQ(twelve.Expand("$123", letters, m), "l3");
}

TEST(RegexEngine, ReplaceCountsAndStart) {
    RegexPattern re("(\\d+)", 0);
    EXPECT_EQ(re.Replace("a1b22c333", "<$1>"), "a<1>b<22>c<333>");
    EXPECT_EQ(re.Replace("a1b22c333", "<$1>", 0, 1), "a<1>b22c333");
    // The first 3 bytes, "a1b", are copied unsearched, so the "1" stays. A count of -1 sets no
    // bound, and a count of 0 replaces nothing.
    EXPECT_EQ(re.Replace("a1b22c333", "<$1>", 3, -1), "a1b<22>c<333>");
    EXPECT_EQ(re.Replace("a1b22c333", "<$1>", 3, 1), "a1b<22>c333");
    EXPECT_EQ(re.Replace("a1b22c333", "", 0, 0), "a1b22c333");
    EXPECT_EQ(re.Replace("abc", "x"), "abc");
    // $` and $' refer to the whole text, not to the rest after the last match.
    EXPECT_EQ(RegexPattern("b", 0).Replace("abc", "[$`|$']"), "a[a|c]c");

    RegexStatus status = RegexStatus::Error;
    re.Replace("abc", "x", 0, -1, &status);
    EXPECT_EQ(status, RegexStatus::NoMatch);
    re.Replace("a1", "x", 0, -1, &status);
    EXPECT_EQ(status, RegexStatus::Matched);
    EXPECT_EQ(re.Replace("a1", "x", 3, -1, &status), "a1");
    EXPECT_EQ(status, RegexStatus::Error);

    // Empty matches are replaced once per position.
    EXPECT_EQ(RegexPattern("x*", 0).Replace("abc", "-"), "-a-b-c-");
    // The empty match at 0 gives the first dash, "aaa" the second, the empty match right behind it
    // at 4 the third and the end of the text the last.
    EXPECT_EQ(RegexPattern("a*", 0).Replace("baaac", "-"), "-b--c-");
    EXPECT_EQ(RegexPattern("x*", 0).Replace("\xC3\xA4", "-"), "-\xC3\xA4-");
    EXPECT_EQ(RegexPattern("^", RegexFlagsFromLetters("m")).Replace("a\nb", "> "), "> a\n> b");
}

TEST(RegexEngine, FormatDetectionPattern) {
    // The pattern the number-format function uses to spot a floating format.
    RegexPattern re("%.?[0-9]*[e,f,g]", 0);
    ASSERT_TRUE(re.IsCompiled());
    EXPECT_TRUE(re.Search("%.2f"));
    EXPECT_TRUE(re.Search("value %5f units"));
    EXPECT_TRUE(re.Search("%g"));
    // The dot may only stand directly after the percent sign. In "%5.2f" the digit comes first,
    // and the dot then meets the class, which holds letters and commas only.
    EXPECT_FALSE(re.Search("%5.2f"));
    EXPECT_FALSE(re.Search("%d"));
}

TEST(RegexEngine, RunawayBacktrackingHitsTheLimit) {
    // A run of n letters can be cut into groups in 2^(n-1) ways, and the "!" makes each of them
    // fail at "$". With 40 letters, trying them all is out of reach.
    RegexPattern re("(a+)+$", 0);
    ASSERT_TRUE(re.IsCompiled());
    const std::string text = std::string(40, 'a') + "!";
    const auto before = std::chrono::steady_clock::now();
    RegexMatch m;
    EXPECT_EQ(re.Match(text, 0, m), RegexStatus::LimitExceeded);
    EXPECT_FALSE(m.Matched());
    EXPECT_FALSE(re.Search(text));
    RegexStatus status = RegexStatus::Matched;
    // Replace returns the text unchanged when a limit stops it, so only the status tells this from
    // a text without matches.
    EXPECT_EQ(re.Replace(text, "x", 0, -1, &status), text);
    EXPECT_EQ(status, RegexStatus::LimitExceeded);
    RegexMatcher walk(re, text);
    EXPECT_FALSE(walk.Next());
    EXPECT_EQ(walk.Status(), RegexStatus::LimitExceeded);
    // Generous bound: three runs to the limit, on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    // The same pattern is fine where it does not backtrack wildly.
    EXPECT_EQ(First(re, "xaaaa"), "aaaa");
}

TEST(RegexEngine, DepthAndMatchLimitsAreTheCallersToChoose) {
    // Every repetition of the alternative is a backtracking point.
    const std::string text = std::string(5000, 'a') + "c";
    RegexPattern roomy("(?:a|b)*c", 0);
    EXPECT_EQ(First(roomy, text).size(), text.size());

    RegexLimits shallow;
    shallow.depthLimit = 1000;
    RegexPattern tight("(?:a|b)*c", 0, shallow);
    RegexMatch m;
    EXPECT_EQ(tight.Match(text, 0, m), RegexStatus::LimitExceeded);
    // The limit goes with the pattern but is measured on each match: the same object still handles
    // a short text.
    EXPECT_EQ(tight.Match("aac", 0, m), RegexStatus::Matched);

    RegexLimits small;
    small.heapLimitKiB = 1;
    RegexPattern low("(?:a|b)*c", 0, small);
    EXPECT_EQ(low.Match(text, 0, m), RegexStatus::LimitExceeded);

    RegexLimits few;
    few.matchLimit = 50;
    const std::string ten = std::string(10, 'a') + "!";
    RegexPattern brief("(a+)+$", 0, few);
    EXPECT_EQ(brief.Match(ten, 0, m), RegexStatus::LimitExceeded);
    // With the default limits the same search runs to its end and answers NoMatch. LimitExceeded
    // therefore means undecided, not absent.
    EXPECT_EQ(RegexPattern("(a+)+$", 0).Match(ten, 0, m), RegexStatus::NoMatch);
}

TEST(RegexEngine, PatternsMoveWithTheirState) {
    RegexPattern a("(b)", RegexFlagsFromLetters("gi"));
    RegexPattern b(std::move(a));
    EXPECT_TRUE(b.IsCompiled());
    EXPECT_TRUE(b.IsGlobal());
    EXPECT_EQ(First(b, "aBc"), "B");
    EXPECT_FALSE(a.IsCompiled()); // NOLINT(bugprone-use-after-move): moved-from is empty
    // A moved-from pattern can be assigned to again and then has the compiled state back, here
    // with its one group.
    a = std::move(b);
    EXPECT_EQ(a.CaptureCount(), 1);
    EXPECT_FALSE(b.IsCompiled()); // NOLINT(bugprone-use-after-move)
}
