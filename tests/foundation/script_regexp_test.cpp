// The matching logic behind the script class RegExp: exec and match over the
// saved match list, split with limits and groups, both forms of replace, and
// patterns that do not compile.

#include "foundation/log_file.h"
#include "foundation/script_regexp.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using Parts = std::vector<std::string>;

namespace {

CScriptRegExp Make(const char* pattern, const char* flags) {
    CScriptRegExp re;
    EXPECT_TRUE(re.Compile(pattern, flags)) << pattern << ": " << re.ErrorMessage();
    return re;
}

} // namespace

TEST(ScriptRegExp, GlobalMatchTakesEveryWholeMatch) {
    CScriptRegExp re = Make("a(b)", "gi");
    const CNorqString text = "xAB ab aB";
    CScriptRegExp::ExecResult r = re.Exec(text, true, true);
    EXPECT_EQ(r.parts, (Parts{"AB", "ab", "aB"}));
    EXPECT_EQ(r.index, 7); // the start of the last match
    EXPECT_EQ(r.end, 9);
    // The list is used up: the same text with lastIndex not 0 gives nothing.
    r = re.Exec(text, true, true);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_EQ(r.end, 0);
    // lastIndex 0 starts over.
    r = re.Exec(text, false, true);
    EXPECT_EQ(r.parts.size(), 3u);
}

TEST(ScriptRegExp, ExecWalksMatchByMatchWithGroups) {
    CScriptRegExp re = Make("(\\w)=(\\d)?", "");
    const CNorqString text = "a=1, b=, c=3";
    struct Step {
        Parts parts;
        int64_t index, end;
    } steps[] = {
        {{"a=1", "a", "1"}, 0, 3},
        {{"b=", "b", ""}, 5, 7}, // a group that took no part gives ""
        {{"c=3", "c", "3"}, 9, 12},
    };
    for (const Step& s : steps) {
        CScriptRegExp::ExecResult r = re.Exec(text, true, false);
        EXPECT_EQ(r.parts, s.parts);
        EXPECT_EQ(r.index, s.index);
        EXPECT_EQ(r.end, s.end);
    }
    CScriptRegExp::ExecResult after = re.Exec(text, true, false);
    EXPECT_TRUE(after.parts.empty());
    EXPECT_EQ(after.end, 0);
    // Another text builds a new list.
    CScriptRegExp::ExecResult other = re.Exec("z=9", true, false);
    EXPECT_EQ(other.parts, (Parts{"z=9", "z", "9"}));
    // match() without "g" takes one match with its groups, like exec.
    CScriptRegExp::ExecResult once = re.Exec(text, false, true);
    EXPECT_EQ(once.parts, (Parts{"a=1", "a", "1"}));
    EXPECT_EQ(re.Cursor(), 3u);
    EXPECT_EQ(re.MatchList().size(), 9u);
}

TEST(ScriptRegExp, OtherOperationsEmptyTheMatchList) {
    CScriptRegExp re = Make("b", "g");
    const CNorqString text = "abcb";
    EXPECT_EQ(re.Exec(text, true, false).parts, Parts{"b"});
    EXPECT_TRUE(re.Test(text));
    EXPECT_TRUE(re.HasContext());
    EXPECT_TRUE(re.MatchList().empty());
    // A context exists and the text is the same, so the empty list is used.
    CScriptRegExp::ExecResult r = re.Exec(text, true, false);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(re.Search("xxb"), 2);
    EXPECT_EQ(re.Search("xx"), -1);
    EXPECT_FALSE(re.Test("xx"));
    re.Split(text, -1);
    EXPECT_TRUE(re.MatchList().empty());
    re.Exec(text, false, false);
    re.Replace(text, "x");
    EXPECT_TRUE(re.MatchList().empty());
    EXPECT_EQ(re.Cursor(), 0u);
}

TEST(ScriptRegExp, SplitWithLimitsAndGroups) {
    CScriptRegExp comma = Make(",", "");
    EXPECT_EQ(comma.Split("a,b,c", -1), (Parts{"a", "b", "c"}));
    EXPECT_EQ(comma.Split("a,b,c", 2), (Parts{"a", "b"}));
    EXPECT_EQ(comma.Split("a,b,c", 3), (Parts{"a", "b", "c"}));
    EXPECT_EQ(comma.Split("a,b,c", 0), Parts{});
    EXPECT_EQ(comma.Split("a,b,", -1), (Parts{"a", "b", ""}));
    EXPECT_EQ(comma.Split("abc", -1), Parts{"abc"});
    EXPECT_EQ(comma.Split("", -1), Parts{""});

    CScriptRegExp captured = Make("\\s*([;,])\\s*", "");
    EXPECT_EQ(captured.Split("a , b;c", -1), (Parts{"a", ",", "b", ";", "c"}));
    // Every element counts against the limit, groups included.
    EXPECT_EQ(captured.Split("a , b;c", 2), (Parts{"a", ","}));
    EXPECT_EQ(captured.Split("a , b;c", 3), (Parts{"a", ",", "b"}));
}

TEST(ScriptRegExp, ReplaceWithTextFollowsTheGlobalFlag) {
    EXPECT_EQ(Make("(\\d)", "").Replace("1a2b3", "<$1>"), "<1>a2b3");
    EXPECT_EQ(Make("(\\d)", "g").Replace("1a2b3", "<$1>"), "<1>a<2>b<3>");
    EXPECT_EQ(Make("(?<d>\\d)", "g").Replace("1a2", "${d}$$"), "1$a2$");
    EXPECT_EQ(Make("B", "gi").Replace("abcb", "[$`]"), "a[a]c[abc]");
}

TEST(ScriptRegExp, ReplaceWithFunctionTakesEveryMatch) {
    CScriptRegExp re = Make("(\\w)(\\d)", ""); // no "g", all the same
    std::vector<int64_t> starts;
    std::string out =
        re.Replace("a1 b2 c3", [&](const platform::RegexMatch& m, std::string_view text) {
            starts.push_back(m.Start());
            return std::string(m.Group(text, 2)) + std::string(m.Group(text, 1));
        });
    EXPECT_EQ(out, "1a 2b 3c");
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 3, 6}));
    EXPECT_EQ(re.Replace("none", [](const platform::RegexMatch&,
                                    std::string_view) { return std::string("!"); }),
              "none");
}

TEST(ScriptRegExp, ColonBracketNeverOpensAPosixClass) {
    CScriptRegExp re;
    // As written this is a POSIX class outside brackets, which does not
    // compile; with "[\:" it is a plain class of ':' and 'a'.
    ASSERT_TRUE(re.Compile("[:a:]+", "")) << re.ErrorMessage();
    EXPECT_EQ(re.Exec("x:a:ay", false, false).parts, Parts{":a:a"});
    ASSERT_TRUE(re.Compile("x[:]", ""));
    EXPECT_TRUE(re.Test("x:"));
}

TEST(ScriptRegExp, BrokenPatternMatchesNothing) {
    CScriptRegExp re;
    EXPECT_FALSE(re.Compile("(a", "g"));
    EXPECT_NE(re.ErrorMessage().find("regular expression error at offset"), std::string::npos);
    EXPECT_FALSE(re.Test("(a"));
    EXPECT_EQ(re.Search("(a"), -1);
    CScriptRegExp::ExecResult r = re.Exec("(a", false, true);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(re.Split("a(a", -1), Parts{"a(a"});
    EXPECT_EQ(re.Replace("a(a", "x"), "a(a");
    EXPECT_EQ(re.Replace("a(a", [](const platform::RegexMatch&,
                                   std::string_view) { return std::string("x"); }),
              "a(a");
}

TEST(ScriptRegExp, RunawayPatternFailsCleanly) {
    CScriptRegExp re = Make("(a+)+$", "g");
    const std::string text = std::string(40, 'a') + "!";
    EXPECT_FALSE(re.Test(text));
    EXPECT_EQ(re.Split(text, -1), Parts{text});
    EXPECT_EQ(re.Replace(text, [](const platform::RegexMatch&,
                                  std::string_view) { return std::string("x"); }),
              text);
}

TEST(ScriptRegExp, RightToLeftIsLoggedOnce) {
    ScratchDir dir;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    DeleteLogFile();
    GetLogFile()->SetEnabled(true);
    CScriptRegExp a, b;
    EXPECT_TRUE(a.Compile("b+", "r"));
    EXPECT_TRUE(b.Compile("c", "gr"));
    EXPECT_EQ(a.Exec("abbc", false, false).parts, Parts{"bb"});
    DeleteLogFile();
    ASSERT_EQ(chdir(old), 0);
    const std::string log = dir.Read("logfile.txt");
    const std::string notice = CScriptRegExp::RightToLeftNotice;
    const size_t first = log.find(notice);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(notice, first + 1), std::string::npos) << log;
}
