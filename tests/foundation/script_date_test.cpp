// Dates of the script class Date, under the time zones UTC and
// Europe/Berlin (one hour east of UTC, two in summer).

#include "foundation/c_locale.h"
#include "foundation/script_date.h"
#include "tests/support/zone_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Seconds of a UTC calendar time (months from 1 here, for readability).
int64_t Utc(int year, int month, int day, int h = 0, int m = 0, int s = 0) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // timegm reads the fields as UTC whatever zone is active, so the expected values come out the
    // same in both runs of a test.
    return int64_t(timegm(&t));
}

// Starts at component 0 with both flags false: no earlier components are kept, and the arguments
// are read as local time.
CScriptDate FromArgs(std::vector<int32_t> args) {
    CScriptDate d;
    d.SetComponents(args, 0, false, false);
    return d;
}

// The test runs once per zone; `east` is the zone's winter offset in hours.
struct Zone {
    const char* name;
    int east;       // hours east of UTC in winter
    int eastSummer; // and in summer
};

// zone_ is built from the test parameter before a test body runs and destroyed after it. Winter()
// and Summer() give offsets in seconds; an expected instant is the wall time read by Utc() minus
// that offset, so noon in Berlin in January is 12:00 - 3600 s = 11:00 UTC.
class ScriptDateZones : public ::testing::TestWithParam<Zone> {
protected:
    ScriptDateZones() : zone_(GetParam().name) {}
    int64_t Winter() const { return int64_t(GetParam().east) * 3600; }
    int64_t Summer() const { return int64_t(GetParam().eastSummer) * 3600; }
    ZoneScope zone_;
};

INSTANTIATE_TEST_SUITE_P(Zones, ScriptDateZones,
                         ::testing::Values(Zone{"UTC", 0, 0}, Zone{"Europe/Berlin", 1, 2}),
                         [](const auto& info) {
                             return std::string(info.param.east ? "Berlin" : "UTC");
                         });

} // namespace

TEST_P(ScriptDateZones, ComponentsAreClampedAndNormalisedInLocalTime) {
    // Two repairs are checked. A component outside its range is reset, so month 12 gives January
    // of the same year and hour 24 gives 0. A day up to 31 that the month lacks runs on instead:
    // February 2021 has 28 days, so day 31 becomes 3 March.
    struct Case {
        std::vector<int32_t> args;
        int64_t utcOfLocal; // the local wall time read as UTC
        bool summer;
    } cases[] = {
        {{1960, 5, 1}, Utc(1970, 6, 1), false},  // year below 1970 (no DST then)
        {{2020, 12, 1}, Utc(2020, 1, 1), false}, // month above 11
        {{2021, 1, 31}, Utc(2021, 3, 3), false}, // 31 February runs on
        {{2020, 5}, Utc(2020, 6, 1), true},      // day 0 becomes 1
        {{2020, 0, 15, 24, 60, 60, 1000}, Utc(2020, 1, 15), false},
        {{2020, -1, -3, -1, -1, -1}, Utc(2020, 1, 1), false}, // negatives reset
        {{2020, 6, 10, 13, 14, 15, 16}, Utc(2020, 7, 10, 13, 14, 15), true},
    };
    for (const Case& c : cases) {
        CScriptDate d = FromArgs(c.args);
        EXPECT_EQ(d.GetSeconds(), c.utcOfLocal - (c.summer ? Summer() : Winter()))
            << c.args[0] << "-" << c.args[1];
    }
    CScriptDate d = FromArgs({2020, 6, 10, 13, 14, 15, 16});
    EXPECT_EQ(d.GetMilliseconds(), 16);
    CScriptDate::Fields f = d.GetLocal();
    EXPECT_EQ(f.year, 2020);
    EXPECT_EQ(f.month, 6);
    EXPECT_EQ(f.day, 10);
    EXPECT_EQ(f.weekday, 5); // a Friday
    EXPECT_EQ(f.hours, 13);
    EXPECT_EQ(f.minutes, 14);
    EXPECT_EQ(f.seconds, 15);
    EXPECT_EQ(f.milliseconds, 16);
    EXPECT_EQ(d.GetUTC().hours, 13 - GetParam().eastSummer);
    EXPECT_EQ(FromArgs({2020, 2, 4}).GetLocal().weekday, 3);
}

TEST_P(ScriptDateZones, ZoneOffsetFollowsDaylightSavingTime) {
    CScriptDate winter(Utc(2020, 1, 15, 12), 0), summer(Utc(2020, 7, 15, 12), 0);
    // The sign is that of JavaScript's getTimezoneOffset: minutes to add to local time to reach
    // UTC, so Berlin gives -60 in winter and -120 in summer.
    EXPECT_EQ(winter.GetTimezoneOffset(), -60 * GetParam().east);
    EXPECT_EQ(summer.GetTimezoneOffset(), -60 * GetParam().eastSummer);
    EXPECT_EQ(winter.GetZoneOffset(), -Winter());
    // Right at the spring change in Berlin (2020-03-29 01:00 UTC).
    CScriptDate before(Utc(2020, 3, 29, 0, 59, 59), 0), after(Utc(2020, 3, 29, 1), 0);
    // The two instants are one second apart on either side of the change: in Berlin local 01:59:59
    // is followed by 03:00:00, which is the hour 1 + 2 expected last.
    EXPECT_EQ(before.GetTimezoneOffset(), -60 * GetParam().east);
    EXPECT_EQ(after.GetTimezoneOffset(), -60 * GetParam().eastSummer);
    EXPECT_EQ(after.GetLocal().hours, 1 + GetParam().eastSummer);
}

TEST_P(ScriptDateZones, SetTimeTakesLargeValuesAsMilliseconds) {
    CScriptDate d;
    d.SetTime(1000);
    EXPECT_EQ(d.GetSeconds(), 1000);
    EXPECT_EQ(d.GetMilliseconds(), 0);
    EXPECT_EQ(d.GetUTC().minutes, 16);
    EXPECT_EQ(d.GetUTC().seconds, 40);
    d.SetTime(1600000000123LL);
    EXPECT_EQ(d.GetSeconds(), Utc(2020, 9, 13, 12, 26, 40));
    EXPECT_EQ(d.GetMilliseconds(), 123);
    EXPECT_DOUBLE_EQ(d.GetTime(), 1600000000123.0);
    EXPECT_EQ(d.GetTimezoneOffset(), -60 * GetParam().eastSummer);
    // The border is INT32_MAX: 2147483647 still counts as seconds, and one more counts as
    // milliseconds, 2147483648 / 1000 = 2147483 with 648 left over.
    d.SetTime(2147483647);
    EXPECT_EQ(d.GetSeconds(), 2147483647);
    d.SetTime(2147483648LL);
    EXPECT_EQ(d.GetSeconds(), 2147483);
    EXPECT_EQ(d.GetMilliseconds(), 648);
    d.SetTime(-5);
    EXPECT_EQ(d.GetSeconds(), -5);
    EXPECT_EQ(d.GetUTC().year, 1969);
    EXPECT_DOUBLE_EQ(d.GetTime(), -5000.0);
    // Far beyond the calendar: no crash, the value stays.
    d.SetTime(INT64_MIN);
    EXPECT_EQ(d.GetSeconds(), INT64_MIN);
    d.GetLocal();
    EXPECT_FALSE(d.ToISOString().empty());
}

TEST_P(ScriptDateZones, TextsParseAsUtcOrLocalByTheirFields) {
    const double local10 = double(Utc(2020, 3, 4, 10) - Winter()) * 1000.0;
    // The number of fields picks the zone: two, three and seven are read as UTC, four to six as
    // local time, and a Z does not change that. A lone number follows the rule of SetTime: 12345
    // is seconds and gives 12345000 ms, while 1600000000123 is milliseconds already. Text without
    // a number gives 0.
    struct Case {
        const char* text;
        double ms;
    } cases[] = {
        {"2020-03-04", double(Utc(2020, 3, 4)) * 1000.0},
        {"2020-03", double(Utc(2020, 3, 1)) * 1000.0},
        {"2020-03-04T10", local10},
        {"2020-03-04T10:00", local10},
        {"2020-03-04T10:00:00Z", local10}, // six fields: local time
        {"2020-03-04T10:05:06.007", double(Utc(2020, 3, 4, 10, 5, 6)) * 1000.0 + 7},
        {"2020-13-04", double(Utc(2020, 1, 4)) * 1000.0}, // month 13 resets
        {"abc", 0.0},
        {"", 0.0},
        {"12345", 12345000.0}, // one field: a number of seconds
        {"  42", 42000.0},
        {"1600000000123", 1600000000123.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CScriptDate::Parse(c.text), c.ms) << c.text;
    CScriptDate d;
    d.SetFromText("2020-03-04T10:05:06.007");
    EXPECT_EQ(d.ToISOString(), "2020-03-04T10:05:06.007Z");
}

TEST_P(ScriptDateZones, SettersKeepTheOtherComponentsAndResetNegatives) {
    CScriptDate d = FromArgs({2020, 2, 4, 10, 5, 6, 7});
    // The lambda works on d itself, so each step below starts from the date the previous one left.
    // It returns local fields even when utc is true.
    auto set = [&](int start, std::vector<int32_t> args, bool utc = false) {
        d.SetComponents(args, start, true, utc);
        return d.GetLocal();
    };
    CScriptDate::Fields f = set(CScriptDate::Year, {2021});
    EXPECT_EQ(f.year, 2021);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 4);
    EXPECT_EQ(f.hours, 10);
    EXPECT_EQ(f.milliseconds, 7);
    f = set(CScriptDate::Month, {5, 20}); // month and day
    EXPECT_EQ(f.month, 5);
    EXPECT_EQ(f.day, 20);
    f = set(CScriptDate::Minutes, {-1}); // no borrowing from the hour
    EXPECT_EQ(f.hours, 10);
    EXPECT_EQ(f.minutes, 0);
    // 25 is reset to 0, not carried into the next day; the seconds still hold the 6 from the start
    // because no argument reached them.
    f = set(CScriptDate::Hours, {25, 30});
    EXPECT_EQ(f.hours, 0);
    EXPECT_EQ(f.minutes, 30);
    EXPECT_EQ(f.seconds, 6);
    f = set(CScriptDate::Milliseconds, {-7});
    EXPECT_EQ(f.milliseconds, 0);
    f = set(CScriptDate::Day, {0});
    EXPECT_EQ(f.day, 1);
    f = set(CScriptDate::Seconds, {59, 999, 123}); // surplus arguments are ignored
    EXPECT_EQ(f.seconds, 59);
    EXPECT_EQ(f.milliseconds, 999);
    f = set(CScriptDate::Year, {}); // no arguments: the date stays
    EXPECT_EQ(f.year, 2021);
    EXPECT_EQ(f.month, 5);

    // The UTC setters work on the UTC components.
    d = FromArgs({2020, 0, 15, 12});
    set(CScriptDate::Hours, {5}, true);
    EXPECT_EQ(d.GetUTC().hours, 5);
    EXPECT_EQ(d.GetUTC().day, 15);
    EXPECT_EQ(d.GetSeconds(), Utc(2020, 1, 15, 5));
    set(CScriptDate::Month, {6}, true);
    // The move from January to July crosses into summer time, yet the UTC hour stays 5; a detour
    // through local time would shift it by an hour in Berlin.
    EXPECT_EQ(d.GetSeconds(), Utc(2020, 7, 15, 5));
    // Next to a daylight-saving change too.
    d = CScriptDate(Utc(2020, 3, 29, 1, 30), 0);
    set(CScriptDate::Minutes, {45}, true);
    EXPECT_EQ(d.GetSeconds(), Utc(2020, 3, 29, 1, 45));
    d = CScriptDate(Utc(2020, 10, 25, 0, 30), 0);
    set(CScriptDate::Hours, {1}, true);
    // Berlin shows 02:30 twice that night, at 00:30 UTC and at 01:30 UTC, so this step cannot be
    // told apart in local time.
    EXPECT_EQ(d.GetSeconds(), Utc(2020, 10, 25, 1, 30));
    EXPECT_DOUBLE_EQ(CScriptDate::UTC(std::vector<int32_t>{2020, 2, 29, 1, 30}),
                     double(Utc(2020, 3, 29, 1, 30)) * 1000.0);

    // A negative year is not below 1970 when compared unsigned: it stays.
    d = FromArgs({2020, 0, 15});
    // -1 read as unsigned is 4294967295, above 1970, whereas the 1960 of the first test is below
    // it and becomes 1970.
    f = set(CScriptDate::Year, {-1});
    EXPECT_EQ(f.year, -1);
}

TEST_P(ScriptDateZones, UtcComponentsGiveTheSameInstantEverywhere) {
    const std::vector<int32_t> args{2020, 2, 4, 10, 5, 6, 7};
    EXPECT_DOUBLE_EQ(CScriptDate::UTC(args), double(Utc(2020, 3, 4, 10, 5, 6)) * 1000.0 + 7);
    EXPECT_DOUBLE_EQ(CScriptDate::UTC(std::vector<int32_t>{2020, 6}),
                     double(Utc(2020, 7, 1)) * 1000.0);
    CScriptDate d(1234, 5);
    EXPECT_EQ(d.UTCSeconds(args), Utc(2020, 3, 4, 10, 5, 6));
    EXPECT_EQ(d.GetSeconds(), 1234);
    EXPECT_EQ(d.GetMilliseconds(), 5);
    const double before = CScriptDate::Now();
    // 1.6e12 ms falls in September 2020; a value in seconds would stay far below that bound.
    // Equality is allowed next because both calls can fall in the same millisecond.
    EXPECT_GT(before, 1.6e12);
    EXPECT_LE(before, CScriptDate::Now());
}

TEST_P(ScriptDateZones, TextForms) {
    CScriptDate d(Utc(2020, 3, 4, 10, 5, 6), 7);
    EXPECT_EQ(d.ToISOString(), "2020-03-04T10:05:06.007Z");
    EXPECT_EQ(d.ToUTCString(), "Wed, 04 Mar 2020 10:05:06 GMT");
    const std::string hour = std::to_string(10 + GetParam().east);
    EXPECT_EQ(d.ToString(), "Wed Mar  4 " + hour + ":05:06 2020");
    EXPECT_EQ(d.ToDateString(), "03/04/20");
    EXPECT_EQ(d.ToTimeString(), hour + ":05:06");
    EXPECT_EQ(d.ToLocaleDateString(nullptr), "Wednesday, March 4, 2020");
    EXPECT_EQ(d.ToLocaleString(nullptr), "Wednesday, March 4, 2020 " + hour + ":05:06");
    EXPECT_EQ(d.ToLocaleTimeString(nullptr), hour + ":05:06");
    // The last argument picks the zone, true for UTC and false for local. "%#" drops the leading
    // zero, so 04 becomes 4.
    EXPECT_EQ(d.Format("%#d.%#m.%Y %#H:%M", nullptr, true), "4.3.2020 10:05");
    EXPECT_EQ(d.Format("%d.%m.%Y %H:%M", nullptr, false), "04.03.2020 " + hour + ":05");
    EXPECT_EQ(d.Format("100%% %#a %#%", nullptr, true), "100% Wed %");

    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, nullptr) << "de_DE.UTF-8 must be generated (build.sh does it)";
    EXPECT_EQ(d.ToLocaleDateString(german), "Mittwoch, 4. M\xC3\xA4rz 2020");
    EXPECT_EQ(d.ToLocaleString(german), "Mittwoch, 4. M\xC3\xA4rz 2020 " + hour + ":05:06");
    EXPECT_EQ(d.Format("%B", german, true), "M\xC3\xA4rz");
    // Formatting with the German locale leaves nothing behind: a null locale still gives English
    // names.
    EXPECT_EQ(d.Format("%B", nullptr, true), "March");
    // Texts of the C conversions stay in the C locale.
    EXPECT_EQ(d.Format("%A", GetCLocale(), true), "Wednesday");
    freelocale(german);
}

TEST(ScriptDate, FormatLimitsAndWindowsFlags) {
    ZoneScope zone("UTC");
    CScriptDate d(Utc(2020, 3, 4, 10, 5, 6), 0);
    EXPECT_EQ(d.Format("", nullptr, true), "");
    // 255 characters is the longest result; one more gives an empty text instead of a cut one.
    EXPECT_EQ(d.Format(std::string(255, 'x'), nullptr, true), std::string(255, 'x'));
    EXPECT_EQ(d.Format(std::string(256, 'x'), nullptr, true), "");
    // 255 characters of two bytes each still fit.
    std::string umlauts;
    for (int i = 0; i < 255; ++i)
        umlauts += "\xC3\xA4";
    EXPECT_EQ(d.Format(umlauts, nullptr, true), umlauts);
    std::string days; // 30 weekday names: 270 characters
    for (int i = 0; i < 30; ++i)
        days += "%A";
    EXPECT_EQ(d.Format(days, nullptr, true), "");
    // 56 pattern characters are 28 names of 9 letters, 252 in all, which is within the limit.
    EXPECT_EQ(d.Format(days.substr(0, 56), nullptr, true).size(), 252u);

    // "%#" turns into "%-" before number conversions and is dropped before names and X, which have
    // no zero to strip. "%%" is taken as a pair first, so the "#" after it is plain text, and an
    // unfinished conversion at the end stays as written. With x and c it selects the long date.
    struct Case {
        const char* windows;
        const char* here;
    } cases[] = {
        {"%#d", "%-d"},
        {"%#Y-%#j", "%-Y-%-j"},
        {"%#a %#B", "%a %B"},
        {"%#X", "%X"},
        {"%%#d", "%%#d"},
        {"%", "%"},
        {"%#", "%#"},
        {"a%#x", "a%A, %B %-d, %Y"},
        {"%#c", "%A, %B %-d, %Y %X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScriptDate::TranslateFormat(c.windows, GetCLocale()), c.here) << c.windows;
}
