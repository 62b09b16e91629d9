/*
 * Converts numbers to decimal text and back. Printing runs through DoubleToText, which writes six
 * decimals and lets TrimTrailingZeros shorten them; FormatNumberText rounds before that step, then
 * swaps the separator, pads and groups the finished digits. Reading a double ends in
 * ParseDecimalText, for which StringToDouble skips leading characters and picks the separator. The
 * functions share no changeable state, so calls need no particular order.
 */
#include "foundation/number_text.h"

#include "foundation/c_locale.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The six white-space characters of the "C" locale, compared directly so that neither the selected
// locale nor a negative char value matters.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

CNorqString IntToText(bool blankZero, int value) {
    if (blankZero && value == 0)
        return CNorqString();
    return CNorqString(std::to_string(value));
}

CNorqString LongToText(bool blankZero, int32_t value) {
    return IntToText(blankZero, value);
}

CNorqString DoubleToText(double value) {
    if (value == 0.0)
        return CNorqString();
    char buf[512]; // "%.6f" of the largest double needs 309 digits + 8
    {
        // FormatNumberText searches the result for '.', so the decimal point must not follow the
        // thread's locale.
        CLocaleScope c;
        std::snprintf(buf, sizeof buf, "%.6f", value);
    }
    return TrimTrailingZeros(buf);
}

CNorqString DoubleToShortestText(double value) {
    char buf[64];
    // to_chars writes no terminator, so result.ptr marks the end. The shortest form of a double
    // needs at most 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return CNorqString(std::string(buf, result.ptr));
}

CNorqString TrimTrailingZeros(std::string_view text) {
    // Without this test a whole number would change its value: "100" would shrink to "1". "100.00"
    // loses its zeros up to the point and then the point, giving "100".
    if (text.find_first_of(".,") == std::string_view::npos)
        return CNorqString(std::string(text));
    size_t n = text.size();
    while (n > 0 && text[n - 1] == '0')
        --n;
    if (n > 0 && (text[n - 1] == '.' || text[n - 1] == ','))
        --n;
    return CNorqString(std::string(text.substr(0, n)));
}

CNorqString ZeroString(int n) {
    // A negative n would otherwise turn into a huge size_t.
    if (n <= 0)
        return CNorqString();
    return CNorqString(std::string(static_cast<size_t>(n), '0'));
}

double PowerOfTen(int n) {
    // Exact decimal literals, so that the common roundings do not pick up
    // the error of pow().
    static const double table[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                   1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8};
    if (n >= -8 && n <= 8)
        return table[n + 8];
    return std::pow(10.0, n);
}

double RoundToDecimals(int decimals, double value) {
    const double magnitude = std::fabs(value);
    if (decimals == kAutoDecimals) {
        // The first threshold that the magnitude reaches gives the decimals;
        // the second one is 2.0, so values from 2 to 10 keep one decimal.
        static const double thresholds[] = {10.0,   2.0,     0.01,     0.001,
                                            0.0001, 0.00001, 0.000001, 0.0000001};
        // Stays in force for magnitudes below the last threshold, zero included. Otherwise the
        // index is the number of decimals: 3.14159 stops at index 1 and becomes 3.1.
        decimals = 8;
        for (int i = 0; i < 8; ++i) {
            if (magnitude >= thresholds[i]) {
                decimals = i;
                break;
            }
        }
    }
    const double factor = PowerOfTen(decimals);
    const double scaled = factor * magnitude;
    // Working on the magnitude moves halves away from zero on both sides: at 0 decimals 2.5 gives
    // 3 and -2.5 gives -3.
    double rounded = std::floor(scaled);
    if (scaled - rounded >= 0.5)
        rounded += 1.0;
    if (value < 0)
        rounded = -rounded;
    return rounded / factor;
}

CNorqString FormatNumberText(double value, int decimals, bool group,
                             std::string_view decimalSeparator, std::string_view groupSeparator,
                             bool blankZero, bool pad) {
    if (decimals >= 0)
        value = RoundToDecimals(decimals, value);
    else
        pad = false;
    if (value == 0.0 && blankZero)
        return CNorqString();
    // The sign is read after rounding, so -0.001 at 2 decimals has become zero and prints without
    // a minus.
    const bool negative = value < 0;
    if (negative)
        value = -value;

    std::string text = value == 0.0 ? std::string("0") : std::string(DoubleToText(value));
    size_t integerDigits = text.size();
    if (decimals != 0) {
        const size_t point = text.find('.');
        if (point == std::string::npos) {
            if (pad) {
                text.append(decimalSeparator);
                text.append(static_cast<size_t>(decimals), '0');
            }
        } else {
            integerDigits = point;
            text.replace(point, 1, decimalSeparator);
            if (pad) {
                // Decimals already present: "1,5" has one, so 3 wanted decimals add two zeros and
                // give "1,500".
                const size_t have = text.size() - point - decimalSeparator.size();
                if (have < static_cast<size_t>(decimals))
                    text.append(static_cast<size_t>(decimals) - have, '0');
            }
        }
    }
    // The text has no sign yet, because a minus would count as a digit: "-123" would become
    // "-.123". With '.' as group separator, "1234567" becomes "1234.567" and then "1.234.567".
    if (group && !groupSeparator.empty()) {
        // Inserting from the right keeps the positions further left valid.
        for (size_t pos = integerDigits; pos > 3;) {
            pos -= 3;
            text.insert(pos, groupSeparator);
        }
    }
    if (!decimalSeparator.empty() &&
        text.compare(0, decimalSeparator.size(), decimalSeparator) == 0)
        text.insert(0, "0");
    if (negative)
        text.insert(0, "-");
    return CNorqString(std::move(text));
}

double ParseDecimalText(const char* text, char decimalSeparator, const char** end) {
    if (end)
        *end = text;
    if (!text)
        return 0.0;
    CLocaleScope c;
    if (decimalSeparator == '.') {
        char* stop = nullptr;
        const double v = std::strtod(text, &stop);
        if (end)
            *end = stop;
        return v;
    }
    // Read the text as the "C" conversion would, with the separator in place
    // of the '.': copy it with the first separator turned into '.', and any
    // '.' into a character that ends the number as the separator's locale
    // would end it there.
    std::string copy(text);
    // The position is taken first and written last; otherwise the loop would also overwrite the
    // new '.'.
    const size_t sep = copy.find(decimalSeparator);
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] == '.')
            copy[i] = '\x01';
    }
    if (sep != std::string::npos)
        copy[sep] = '.';
    char* stop = nullptr;
    const double v = std::strtod(copy.c_str(), &stop);
    // The copy has the same length as the text, so offsets carry over: "3,25kg" stops at offset 4,
    // and end points to "kg".
    if (end)
        *end = text + (stop - copy.c_str());
    return v;
}

double StringToDouble(const char* text) {
    if (!text || !*text || IsAsciiLetter(*text))
        return 0.0;
    while (IsCSpace(*text))
        ++text;
    // One zero stays, so "00,5" becomes "0,5". The dropped zeros do not use up the 25 characters
    // searched below.
    while (text[0] == '0' && text[1] == '0')
        ++text;
    char separator = '.';
    for (int i = 0; i < 25 && text[i]; ++i) {
        if (text[i] == '.' || text[i] == ',') {
            separator = text[i];
            break;
        }
    }
    return ParseDecimalText(text, separator, nullptr);
}

int32_t TextToInt32(const char* text) {
    // The text must not be null; it is read without a test.
    while (IsCSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // With 64 bits "-2147483648" is held as a positive value before the sign is applied. Further
    // digits are skipped once the limit is passed, so long inputs cannot overflow.
    int64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        // Past 2^31 the value only has to stay beyond the limit.
        if (v <= INT64_C(0x80000000))
            v = v * 10 + (*text - '0');
        ++text;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
