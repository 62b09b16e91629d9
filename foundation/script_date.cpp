// Dates for the script class Date; see script_date.h.

#include "foundation/script_date.h"

#include "foundation/c_locale.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>

namespace {

// Broken-down time of the seconds; false, and all fields 0, when the value
// is beyond what the C runtime can break down (years outside int).
bool BreakDown(int64_t seconds, bool utc, struct tm& out) {
    std::memset(&out, 0, sizeof out);
    const time_t t = time_t(seconds);
    if (utc ? gmtime_r(&t, &out) : localtime_r(&t, &out))
        return true;
    std::memset(&out, 0, sizeof out);
    return false;
}

struct tm BreakDown(int64_t seconds, bool utc) {
    struct tm out;
    BreakDown(seconds, utc, out);
    return out;
}

// UTC minus local time at the instant, from the local broken-down time's
// own offset. (Reading the UTC fields back through mktime as local time, the
// older way, answers the offset of a different instant and is an hour off
// next to a daylight-saving change.)
int32_t ZoneOffsetAt(int64_t seconds) {
    struct tm local;
    if (!BreakDown(seconds, false, local))
        return 0;
    return int32_t(-local.tm_gmtoff);
}

CScriptDate::Fields ToFields(const struct tm& t, int32_t milliseconds) {
    return {int32_t(int64_t(t.tm_year) + 1900),
            t.tm_mon,
            t.tm_mday,
            t.tm_wday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            milliseconds};
}

// The language part of the locale's time category ("de" of "de_DE.UTF-8");
// "C" for the C locale.
std::string TimeLanguage(locale_t locale) {
    const char* name = locale ? nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), locale) : "C";
    std::string language = name ? name : "C";
    const size_t cut = language.find_first_of("_.@");
    if (cut != std::string::npos)
        language.resize(cut);
    return language;
}

// The long date of the Windows runtime's %#x, in the locale's language.
const char* LongDateFormat(locale_t locale) {
    const std::string language = TimeLanguage(locale);
    if (language == "de")
        return "%A, %-d. %B %Y";
    if (language == "fr" || language == "it" || language == "nl")
        return "%A %-d %B %Y";
    if (language == "es")
        return "%A, %-d de %B de %Y";
    if (language == "en" || language == "C" || language == "POSIX")
        return "%A, %B %-d, %Y";
    return "%A, %-d %B %Y";
}

size_t Utf8Characters(const char* text, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

CScriptDate::CScriptDate() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    m_seconds = int64_t(now.tv_sec);
    m_milliseconds = int32_t(now.tv_nsec / 1000000);
    Changed();
}

CScriptDate::CScriptDate(int64_t seconds, int32_t milliseconds)
    : m_seconds(seconds), m_milliseconds(milliseconds) {
    Changed();
}

void CScriptDate::Changed() {
    m_zoneOffset = ZoneOffsetAt(m_seconds);
}

double CScriptDate::GetTime() const {
    return double(m_seconds) * 1000.0 + m_milliseconds;
}

void CScriptDate::SetTime(int64_t value) {
    if (value > 2147483647) {
        m_seconds = value / 1000;
        m_milliseconds = int32_t(value % 1000);
    } else {
        m_seconds = value;
        m_milliseconds = 0;
    }
    Changed();
}

void CScriptDate::SetComponents(std::span<const int32_t> args, int start, bool withDefaults,
                                bool utc) {
    // UTC components are read and written with gmtime_r and timegm. (Shifting
    // the value by the zone offset and going through local time instead
    // gives the same away from daylight-saving changes and is an hour off
    // next to them.)
    int32_t c[7] = {0, 0, 0, 0, 0, 0, 0};
    if (withDefaults) {
        const Fields f = ToFields(BreakDown(m_seconds, utc), m_milliseconds);
        const int32_t current[7] = {f.year,    f.month,   f.day,         f.hours,
                                    f.minutes, f.seconds, f.milliseconds};
        std::memcpy(c, current, sizeof c);
    }
    for (size_t i = 0; start >= 0 && i < args.size() && start + i < 7; ++i)
        c[start + i] = args[i];

    // Unsigned, as scripts have always had it: a negative month, day, time
    // or millisecond is "too large" and resets.
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    if (u(c[Year]) < 1970)
        c[Year] = 1970;
    if (u(c[Month]) > 11)
        c[Month] = 0;
    if (u(c[Day]) < 1 || u(c[Day]) > 31)
        c[Day] = 1;
    if (u(c[Hours]) > 23)
        c[Hours] = 0;
    if (u(c[Minutes]) > 59)
        c[Minutes] = 0;
    if (u(c[Seconds]) > 59)
        c[Seconds] = 0;
    if (u(c[Milliseconds]) > 999)
        c[Milliseconds] = 0;

    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    const int64_t year = int64_t(c[Year]) - 1900;
    fields.tm_year = year < INT_MIN ? INT_MIN : int(year);
    fields.tm_mon = c[Month];
    fields.tm_mday = c[Day];
    fields.tm_hour = c[Hours];
    fields.tm_min = c[Minutes];
    fields.tm_sec = c[Seconds];
    fields.tm_isdst = -1; // the C runtime decides
    errno = 0;
    const time_t value = utc ? timegm(&fields) : mktime(&fields);
    if (value == time_t(-1) && errno != 0)
        return; // beyond the C runtime's range: the date stays as it was
    m_seconds = int64_t(value);
    m_milliseconds = c[Milliseconds];
    Changed();
}

void CScriptDate::SetFromText(std::string_view text) {
    const std::string copy(text); // sscanf needs the terminating zero
    int f[7] = {0, 0, 0, 0, 0, 0, 0};
    const int n = std::sscanf(copy.c_str(), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", &f[0], &f[1],
                              &f[2], &f[3], &f[4], &f[5], &f[6]);
    if (n >= 2 && n <= 7) {
        f[Month] -= 1;
        const bool utc = n == 2 || n == 3 || n == 7;
        SetComponents(std::span<const int32_t>(f, size_t(n)), 0, false, utc);
        return;
    }
    errno = 0;
    SetTime(std::strtoll(copy.c_str(), nullptr, 10));
}

double CScriptDate::UTC(std::span<const int32_t> args) {
    CScriptDate date;
    date.SetComponents(args, 0, false, true);
    return date.GetTime();
}

int64_t CScriptDate::UTCSeconds(std::span<const int32_t> args) const {
    CScriptDate date(*this);
    date.SetComponents(args, 0, false, true);
    return date.m_seconds;
}

double CScriptDate::Now() {
    return CScriptDate().GetTime();
}

double CScriptDate::Parse(std::string_view text) {
    CScriptDate date;
    date.SetFromText(text);
    return date.GetTime();
}

CScriptDate::Fields CScriptDate::GetLocal() const {
    return ToFields(BreakDown(m_seconds, false), m_milliseconds);
}

CScriptDate::Fields CScriptDate::GetUTC() const {
    return ToFields(BreakDown(m_seconds, true), m_milliseconds);
}

std::string CScriptDate::TranslateFormat(std::string_view pattern, locale_t locale) {
    std::string out;
    out.reserve(pattern.size() + 8);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] != '#') {
            // A conversion without the flag ("%%" included) goes through whole.
            out += c;
            out += pattern[++i];
            continue;
        }
        if (i + 2 >= pattern.size()) {
            out += "%#"; // a dangling flag stays as written
            break;
        }
        const char conversion = pattern[i + 2];
        i += 2;
        switch (conversion) {
        case 'c':
            out += LongDateFormat(locale);
            out += " %X";
            break;
        case 'x':
            out += LongDateFormat(locale);
            break;
        case 'd':
        case 'H':
        case 'I':
        case 'j':
        case 'm':
        case 'M':
        case 'S':
        case 'U':
        case 'w':
        case 'W':
        case 'y':
        case 'Y':
            out += "%-";
            out += conversion;
            break;
        default:
            out += '%';
            out += conversion;
            break;
        }
    }
    return out;
}

std::string CScriptDate::Format(std::string_view pattern, locale_t locale, bool utc) const {
    if (pattern.empty())
        return {};
    if (!locale)
        locale = GetCLocale();
    const std::string format = TranslateFormat(pattern, locale);
    const struct tm fields = BreakDown(m_seconds, utc);
    // Room for the longest text allowed in 4-byte characters.
    char buffer[FormatMaxChars * 4 + 1];
    const size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &fields, locale);
    if (n == 0 || Utf8Characters(buffer, n) > FormatMaxChars)
        return {};
    return std::string(buffer, n);
}

std::string CScriptDate::ToString() const {
    return Format("%c", nullptr, false);
}
std::string CScriptDate::ToLocaleString(locale_t userLocale) const {
    return Format("%#c", userLocale, false);
}
std::string CScriptDate::ToDateString() const {
    return Format("%x", nullptr, false);
}
std::string CScriptDate::ToLocaleDateString(locale_t userLocale) const {
    return Format("%#x", userLocale, false);
}
std::string CScriptDate::ToTimeString() const {
    return Format("%X", nullptr, false);
}
std::string CScriptDate::ToLocaleTimeString(locale_t userLocale) const {
    return Format("%#X", userLocale, false);
}
std::string CScriptDate::ToUTCString() const {
    return Format("%a, %d %b %Y %X GMT", nullptr, true);
}

std::string CScriptDate::ToISOString() const {
    const std::string stamp = Format("%Y-%m-%dT%H:%M:%S", nullptr, true);
    char buffer[FormatMaxChars * 4 + 16];
    std::snprintf(buffer, sizeof buffer, "%s.%03dZ", stamp.c_str(), int(m_milliseconds));
    return buffer;
}
