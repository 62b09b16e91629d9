// The point in time behind the script class Date.
//
// A date is signed 64-bit seconds since 1970-01-01 00:00:00 UTC plus the
// milliseconds below the second, and the zone offset at that instant (UTC
// minus local time in seconds, positive west of Greenwich). Local time is
// the process time zone (TZ), reckoned with the C runtime's 64-bit
// localtime_r, gmtime_r and mktime.
//
// There are no invalid dates: components out of range are replaced when a
// date is set from components (see SetComponents), and any number is a
// valid time value. Months count from 0 (January), as scripts expect.
#pragma once

#include <cstdint>
#include <ctime>
#include <locale.h>
#include <span>
#include <string>
#include <string_view>

class CScriptDate {
public:
    // The order of the components in argument lists and SetComponents.
    enum Component {
        Year = 0,
        Month = 1,
        Day = 2,
        Hours = 3,
        Minutes = 4,
        Seconds = 5,
        Milliseconds = 6,
    };

    // The broken-down fields the getters answer.
    struct Fields {
        int32_t year;    // full year
        int32_t month;   // 0 to 11
        int32_t day;     // day of the month, 1 to 31
        int32_t weekday; // 0 (Sunday) to 6
        int32_t hours, minutes, seconds;
        int32_t milliseconds;
    };

    // The current time.
    CScriptDate();
    // An exact instant.
    CScriptDate(int64_t seconds, int32_t milliseconds);

    int64_t GetSeconds() const { return m_seconds; }
    int32_t GetMilliseconds() const { return m_milliseconds; }
    // UTC minus local time in seconds at this instant.
    int32_t GetZoneOffset() const { return m_zoneOffset; }
    // getTimezoneOffset: the zone offset in whole minutes.
    int32_t GetTimezoneOffset() const { return m_zoneOffset / 60; }
    // getTime and valueOf: seconds * 1000 + milliseconds.
    double GetTime() const;

    // setTime: a value above 2,147,483,647 is milliseconds, any other value
    // (negative ones too) seconds with milliseconds 0.
    void SetTime(int64_t value);

    // Sets the date from components (the constructor with two or more
    // arguments, the setters, UTC). The arguments replace the components
    // from `start` on, in the order year, month, day, hours, minutes,
    // seconds, milliseconds; the others are the current local components
    // (withDefaults) or 0. Then: a year below 1970 becomes 1970, a month
    // above 11 becomes 0, a day outside 1..31 becomes 1, hours above 23,
    // minutes or seconds above 59 and milliseconds above 999 become 0 - all
    // compared unsigned, so negative values count as too large (and reset;
    // a negative year is not below 1970 and stays). mktime then normalises
    // the local time (day 31 of a short month runs into the next month).
    // With `utc` the components are UTC components instead of local ones.
    void SetComponents(std::span<const int32_t> args, int start, bool withDefaults, bool utc);

    // The one-argument constructor and parse for a text: read as
    // "%04d-%02d-%02dT%02d:%02d:%02d.%03d" (month counted from 1). Two to
    // seven fields set the date from them: UTC for 2, 3 or 7 fields, local
    // time for 4 to 6. Any other text is taken as an integer (0 when it has
    // no leading number) through SetTime.
    void SetFromText(std::string_view text);

    // The static UTC: milliseconds of the UTC components.
    static double UTC(std::span<const int32_t> args);
    // The instance UTC: seconds of the UTC components; the date itself is
    // left as it is.
    int64_t UTCSeconds(std::span<const int32_t> args) const;
    // now and the static getTime: the current time in milliseconds.
    static double Now();
    // The static parse of a text: milliseconds of SetFromText's date.
    static double Parse(std::string_view text);

    Fields GetLocal() const;
    Fields GetUTC() const;

    // format(pattern, userLocale, utc): the strftime pattern applied to the
    // local or UTC time in the locale (null: the "C" locale). The Windows
    // runtime's "#" flag is honoured: %#c and %#x give the long date (and
    // time) of the locale's language, %#d, %#H, %#I, %#j, %#m, %#M, %#S,
    // %#U, %#w, %#W, %#y and %#Y drop leading zeros, and on the other
    // conversions it has no effect. A result longer than 255 characters
    // gives the empty text.
    std::string Format(std::string_view pattern, locale_t locale, bool utc) const;
    static constexpr size_t FormatMaxChars = 255;

    std::string ToString() const;                              // "%c", "C" locale
    std::string ToLocaleString(locale_t userLocale) const;     // "%#c"
    std::string ToDateString() const;                          // "%x"
    std::string ToLocaleDateString(locale_t userLocale) const; // "%#x"
    std::string ToTimeString() const;                          // "%X"
    std::string ToLocaleTimeString(locale_t userLocale) const; // "%#X"
    std::string ToUTCString() const;                           // "%a, %d %b %Y %X GMT", UTC
    std::string ToISOString() const; // "2020-03-04T10:05:06.007Z", also toJSON

    // The strftime pattern with the Windows "#" forms turned into the C
    // library's (exposed for tests).
    static std::string TranslateFormat(std::string_view pattern, locale_t locale);

private:
    void Changed();

    int64_t m_seconds = 0;
    int32_t m_milliseconds = 0;
    int32_t m_zoneOffset = 0;
};
