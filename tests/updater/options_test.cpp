/*
 * Calls the option parser and the helpers for command lines, URLs, file names and sizes directly
 * and compares what they return with fixed values. No program is started and the tests share no
 * state, so they can run in any order. The local path cases do depend on the machine: /tmp has to
 * exist and /no/such/file.7z must not.
 */
#include "updater/download.h"
#include "updater/options.h"

#include <gtest/gtest.h>

using upfetch::CUpfetchOptions;

TEST(UpfetchOptions, ItemsWithoutDashesJoinTheOptionBeforeThemAndTheFirstNameWins) {
    const CUpfetchOptions o = CUpfetchOptions::Parse(
        {"stray", "--shell-exec=run", " this", "now", "--hide", "--url=a=b", "--url=second",
         "--Hide", "--exec="});
    // " this" and "now" are appended to "run" with nothing put between them, so the only space is
    // the one " this" brings.
    EXPECT_EQ(o.Get("--shell-exec"), "run thisnow");
    EXPECT_TRUE(o.Has("--hide"));
    EXPECT_EQ(o.Get("--url"), "a=b");
    EXPECT_TRUE(o.Has("--Hide")); // names are compared exactly
    EXPECT_TRUE(o.Has("--exec"));
    EXPECT_EQ(o.Get("--exec"), "");
    EXPECT_TRUE(o.Has("stray"));
    EXPECT_FALSE(o.Has("--target-path"));
    // Written back as items and parsed again, the options are the same.
    EXPECT_EQ(CUpfetchOptions::Parse(o.ToArguments()).Items(), o.Items());
}

TEST(UpfetchOptions, ProgramAndParametersSplit) {
    struct Case {
        const char* line;
        const char* program;
        const char* parameters;
    } cases[] = {
        {"prog a b", "prog", "a b"},
        {"\"/opt/my prog\"   -x \"y z\"", "/opt/my prog", "-x \"y z\""},
        {"  prog", "prog", ""},
        {"prog\t\t-v", "prog", "-v"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto [program, parameters] = upfetch::SplitProgramAndParameters(c.line);
        EXPECT_EQ(program, c.program) << c.line;
        EXPECT_EQ(parameters, c.parameters) << c.line;
    }
}

TEST(UpfetchUrls, CacheBusterOnlyOnWebUrlsWithoutAQuery) {
    const std::string busted = upfetch::AddCacheBuster("http://h/u.7z");
    ASSERT_EQ(busted.compare(0, 13, "http://h/u.7z"), 0);
    // At least one character must follow the '?', or the digit search below would pass on an empty
    // rest.
    ASSERT_GT(busted.size(), 14u);
    EXPECT_EQ(busted[13], '?');
    EXPECT_EQ(busted.find_first_not_of("0123456789", 14), std::string::npos) << busted;
    EXPECT_EQ(upfetch::AddCacheBuster("https://h/u.7z?v=1"), "https://h/u.7z?v=1");
    EXPECT_EQ(upfetch::AddCacheBuster("file:///tmp/u.7z"), "file:///tmp/u.7z");
    // Only inequality is checked, as the digits are not fixed; the upper-case scheme still counts
    // as a web URL.
    EXPECT_NE(upfetch::AddCacheBuster("HTTPS://h/u"), "HTTPS://h/u");
}

TEST(UpfetchUrls, LocalPathsBecomeFileUrls) {
    EXPECT_EQ(upfetch::NormaliseUrl("file:///C:\\a\\b.7z"), "file:///C:/a/b.7z");
    EXPECT_EQ(upfetch::NormaliseUrl("http://h/x"), "http://h/x");
    EXPECT_EQ(upfetch::NormaliseUrl(""), "");
    EXPECT_EQ(upfetch::NormaliseUrl("/no/such/file.7z"), "/no/such/file.7z");
    EXPECT_EQ(upfetch::NormaliseUrl("/tmp"), "file:///tmp");
    EXPECT_EQ(upfetch::NormaliseUrl("\\tmp"), "file:///tmp");
}

TEST(UpfetchUrls, NamesAndSizes) {
    EXPECT_EQ(upfetch::UrlFileName("http://h:1/a/b/up%20date.7z?x=1"), "up date.7z");
    EXPECT_EQ(upfetch::UrlFileName("http://h/"), "download");
    EXPECT_EQ(upfetch::UrlFileName("http://h"), "download");
    // A decoded %2F would be a path separator inside the file name, so it becomes an underscore.
    EXPECT_EQ(upfetch::UrlFileName("http://h/a%2Fb"), "a_b");
    EXPECT_EQ(upfetch::FormatByteSize(0), "0 bytes");
    EXPECT_EQ(upfetch::FormatByteSize(1023), "1023 bytes");
    // 1536 / 1024 = 1.5; three significant digits are kept, hence 1.50, 15.0 and 150.
    EXPECT_EQ(upfetch::FormatByteSize(1536), "1.50 KB");
    EXPECT_EQ(upfetch::FormatByteSize(15 * 1024 * 1024 + 1), "15.0 MB");
    EXPECT_EQ(upfetch::FormatByteSize(150ull << 30), "150 GB");
    EXPECT_EQ(upfetch::FormatByteSize(5ull << 32), "20.0 GB"); // past 32 bits
}
