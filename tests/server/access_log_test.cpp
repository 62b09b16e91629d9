// The access log: the line format, the time zone offset, English month
// names, masked session ids and the rotation past 4 MiB.
#include "server/access_log.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zone_scope.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace fs = std::filesystem;


// Fixed time stamps go through CommonLogTime under several zones and one other locale, while
// AccessLog writes into a scratch folder whose file text, sizes and names are then compared. The
// switch and the file name are process-wide state: a test sets them with ConfigureAccessLog before
// it writes and switches the log off at its end.
TEST(AccessLog, CommonLogTimeHasEnglishMonthsAndTheZoneOffset) {
    const time_t when = 1700000000; // 2023-11-14 22:13:20 UTC
    {
        ZoneScope tz("UTC");
        EXPECT_EQ(CommonLogTime(when), "14/Nov/2023:22:13:20 +0000");
    }
    {
        ZoneScope tz("Europe/Berlin");
        EXPECT_EQ(CommonLogTime(when), "14/Nov/2023:23:13:20 +0100");
        // Summer time counts: +0200 in July.
        EXPECT_EQ(CommonLogTime(1689000000), "10/Jul/2023:16:40:00 +0200");
    }
    {
        ZoneScope tz("America/New_York");
        EXPECT_EQ(CommonLogTime(when), "14/Nov/2023:17:13:20 -0500");
    }
    {
        ZoneScope tz("Asia/Kolkata");
        // Half-hour offsets keep their minutes, and the date moves with them: 22:13:20 plus 5:30
        // is 03:43:20 on the 15th.
        EXPECT_EQ(CommonLogTime(when), "15/Nov/2023:03:43:20 +0530");
    }
    // A German locale (a script's setlocale) does not change the names.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        ZoneScope tz("UTC");
        // March is chosen because its German short name differs from "Mar"; "Nov" would read the
        // same in both languages.
        EXPECT_EQ(CommonLogTime(1678000000), "05/Mar/2023:07:06:40 +0000");
        std::setlocale(LC_ALL, "C");
    }
}

TEST(AccessLog, LinesAreWrittenOnlyWhileSwitchedOn) {
    ScratchDir dir;
    const std::string file = dir / "access.log";
    ConfigureAccessLog(true, "");
    EXPECT_FALSE(IsAccessLogOn()) << "an empty name leaves it off";
    EXPECT_FALSE(AccessLog("1.2.3.4", "GET / HTTP/1.1", 200, 5));
    ConfigureAccessLog(true, file);
    // The id is masked after a plain "=" and after the escaped "%3D", and the size 0 is written as
    // "-".
    ASSERT_TRUE(AccessLog("1.2.3.4", "GET /x?sessionid=SNabc123&y=sessionid%3DSN9 HTTP/1.1", 404, 0));
    ASSERT_TRUE(AccessLog("::1", "GET /f HTTP/1.1", 200, 1234));
    const std::string text = dir.Read("access.log");
    // regex_match must cover the whole text, so the file holds these two lines in this order and
    // nothing else.
    EXPECT_TRUE(std::regex_match(
        text, std::regex("1\\.2\\.3\\.4 - - \\[[^\\]]+\\] \"GET /x\\?sessionid=\\*\\*\\*&y="
                         "sessionid%3D\\*\\*\\* HTTP/1\\.1\" 404 -\n"
                         "::1 - - \\[[^\\]]+\\] \"GET /f HTTP/1\\.1\" 200 1234\n")))
        << text;
    // A file that cannot be opened switches the log off.
    ConfigureAccessLog(true, dir / "no/such/folder/a.log");
    EXPECT_FALSE(AccessLog("a", "b", 200, 1));
    EXPECT_FALSE(IsAccessLogOn());
    ConfigureAccessLog(false, "");
}

TEST(AccessLog, AFilePastFourMebibytesIsRenamedAside) {
    ScratchDir dir;
    const std::string file = dir / "access.log";
    dir.Write("access.log", std::string(4194304, 'x'));
    ConfigureAccessLog(true, file);
    // The file holds exactly 4 * 1024 * 1024 = 4194304 bytes, which is still within the limit, so
    // this line is appended. Only the next call finds the file too large and renames it before
    // writing.
    ASSERT_TRUE(AccessLog("a", "GET / HTTP/1.1", 200, 1));
    EXPECT_GT(fs::file_size(file), 4194304u) << "exactly 4 MiB is not rotated";
    ASSERT_TRUE(AccessLog("a", "GET / HTTP/1.1", 200, 1));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 2u);
    // directory_iterator gives no fixed order. After sorting, "access-..." comes first because '-'
    // sorts before '.'.
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(std::regex_match(names[0], std::regex("access-\\d{8}-\\d{6}\\.log"))) << names[0];
    EXPECT_EQ(names[1], "access.log");
    // The new file holds just the second line.
    EXPECT_LT(fs::file_size(file), 100u);
    // A name without a dot after its first character is never rotated.
    dir.Write(".plain", std::string(4194305, 'x'));
    ConfigureAccessLog(true, dir / ".plain");
    ASSERT_TRUE(AccessLog("a", "b", 200, 1));
    // One byte past the limit would be enough to rotate, yet the line went into the same file.
    EXPECT_GT(fs::file_size(dir / ".plain"), 4194305u);
    ConfigureAccessLog(false, "");
}
