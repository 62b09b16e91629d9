/*
 * Runs the number and text helpers over tables of inputs and compares each result with one written
 * out by hand. The earlier tests go from numbers to text: integers, trimmed decimals, powers of
 * ten, rounding, and the grouped and padded form that builds on rounding. The later ones read text
 * back into a double or a 32-bit integer and check where reading stops. The tests share no state,
 * so they can run in any order.
 */
#include "foundation/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// The flag blanks zero alone: -5 prints the same digits with it set.
TEST(NumberText, IntAndLongTextsWithBlankZero) {
    EXPECT_EQ(IntToText(true, 0), "");
    EXPECT_EQ(IntToText(false, 0), "0");
    EXPECT_EQ(IntToText(true, -5), "-5");
    EXPECT_EQ(LongToText(true, 0), "");
    // The magnitude of INT32_MIN does not fit a 32-bit signed integer, so code that negates first
    // and then takes digits would overflow here.
    EXPECT_EQ(LongToText(false, INT32_MIN), "-2147483648");
    EXPECT_EQ(LongToText(true, INT32_MAX), "2147483647");
}

// The blank is decided by the value, not by the printed text: 0.0 and -0.0 give "", while 1e-7
// becomes 0.000000 at six decimals and is trimmed to "0".
TEST(NumberText, DoubleToTextTrimsZeros) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.5"},         {3.0, "3"},     {0.0, ""},   {-0.0, ""},
        {-2.5, "-2.5"},         {100.0, "100"}, {1e-7, "0"}, {1234567.1234567, "1234567.123457"},
        {0.000001, "0.000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoubleToText(c.value), c.text) << c.value;
}

// Without a separator the zeros carry value, so "100" stays. Both '.' and ',' count as separators,
// and one left bare goes too: "2,000" loses three zeros and then the comma.
TEST(NumberText, TrimTrailingZerosOnlyAfterASeparator) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.500", "1.5"}, {"100", "100"}, {"100.00", "100"}, {"2,000", "2"}, {"0.0", "0"},
        {"10.", "10"},    {"abc", "abc"}, {"1.05", "1.05"},  {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimTrailingZeros(c.in), c.out) << c.in;
}

TEST(NumberText, ZeroString) {
    EXPECT_EQ(ZeroString(3), "000");
    EXPECT_EQ(ZeroString(0), "");
    EXPECT_EQ(ZeroString(-2), "");
}

// Inside -8 to 8 the result must equal the parsed literal exactly, which repeated multiplication
// by 0.1 would miss through accumulated error. Outside that range EXPECT_DOUBLE_EQ tolerates a few
// units in the last place.
TEST(NumberText, PowerOfTenIsExactInsideTheTable) {
    for (int n = -8; n <= 8; ++n) {
        const double literal = std::stod("1e" + std::to_string(n));
        EXPECT_EQ(PowerOfTen(n), literal) << n;
    }
    EXPECT_DOUBLE_EQ(PowerOfTen(9), 1e9);
    EXPECT_DOUBLE_EQ(PowerOfTen(-12), 1e-12);
}

// The automatic choice goes by magnitude without the sign, so -15.5 gets no decimals, like 12.34.
// Small values get enough decimals to reach their first digit: 0.00123456 takes three and gives
// 0.001. At the limit of eight, 1e-9 vanishes to 0.
TEST(NumberText, RoundToDecimals) {
    struct Case {
        int decimals;
        double value;
        double expected;
    } cases[] = {
        // The automatic choice by magnitude.
        {kAutoDecimals, 1.234, 1.23},
        {kAutoDecimals, 12.34, 12.0},
        {kAutoDecimals, 10.0, 10.0},
        {kAutoDecimals, 5.55, 5.6}, // from 2 up to 10: one decimal
        {kAutoDecimals, 2.0, 2.0},
        {kAutoDecimals, 1.999, 2.0}, // below 2: two decimals
        {kAutoDecimals, 0.0123456, 0.01},
        {kAutoDecimals, 0.00123456, 0.001},
        {kAutoDecimals, 0.000123456, 0.0001},
        {kAutoDecimals, 1.5e-7, 2e-7}, // 7 decimals
        {kAutoDecimals, 1.6e-8, 2e-8}, // none reached: 8 decimals
        {kAutoDecimals, 1e-9, 0.0},
        {kAutoDecimals, -15.5, -16.0},
        // Half away from zero, not to even.
        {0, -2.5, -3.0},
        {0, 2.5, 3.0},
        {0, 3.5, 4.0},
        {0, 0.49999999, 0.0},
        {1, 0.25, 0.3},
        {1, -0.25, -0.3},
        {2, 1234567.891, 1234567.89},
        {3, 2.0, 2.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundToDecimals(c.decimals, c.value), c.expected)
            << c.decimals << " " << c.value;
}

// Rounding comes before the sign and the zero test: -0.001 at two decimals is already zero, so it
// loses its minus and is blanked when blankZero is set. Grouping also sees the rounded value:
// -1234.5 at no decimals becomes -1235, then "-1.235".
TEST(NumberText, FormatNumberText) {
    struct Case {
        double value;
        int decimals;
        bool group;
        const char* decimalSep;
        // A string, since a separator can take several bytes, as the UTF-8 no-break space does.
        // That row splits its literal because a hex escape would swallow the digits 456. An empty
        // separator leaves the digits joined even with grouping on.
        const char* groupSep;
        bool blankZero;
        bool pad;
        const char* expected;
    } cases[] = {
        {1234567.891, 2, true, ",", ".", false, true, "1.234.567,89"},
        {0.0, 2, false, ",", ".", true, true, ""},
        {0.0, 2, false, ",", ".", false, true, "0,00"},
        {5.0, 2, false, ",", ".", false, true, "5,00"},
        {2.5, -1, false, ",", ".", false, true, "2,5"}, // no rounding, no padding
        {2.567, -1, false, ",", ".", false, true, "2,567"},
        {1.5, 3, false, ",", ".", false, false, "1,5"},
        {1.5, 3, false, ",", ".", false, true, "1,500"},
        {-1234.5, 0, true, ",", ".", false, false, "-1.235"},
        {-1234.5, 2, true, ",", ".", false, true, "-1.234,50"},
        {-0.001, 2, false, ",", ".", false, true, "0,00"}, // rounds to zero: no sign
        {-0.001, 2, false, ",", ".", true, true, ""},
        {0.5, 2, true, ",", ".", false, true, "0,50"},
        {1234.5678, 2, false, ".", ",", false, true, "1234.57"},
        {1234.5678, 2, true, ".", ",", false, true, "1,234.57"},
        {1000.0, 0, true, ",", ".", false, true, "1.000"},
        {100.0, 0, true, ",", ".", false, true, "100"},
        {999999.0, 0, true, ",", "'", false, true, "999'999"},
        {123456.0, 0, true, ",", "\xC2\xA0", false, true,
         "123\xC2\xA0"
         "456"},
        {12345.0, 1, true, ",", "", false, true, "12345,0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatNumberText(c.value, c.decimals, c.group, c.decimalSep, c.groupSep,
                                   c.blankZero, c.pad),
                  c.expected)
            << c.value << " " << c.decimals;
    }
}

// The separator that comes first acts as the decimal one and the other ends the number: "1.234,5"
// stops at the comma with 1.234, "5,5.5" stops at the point with 5.5.
TEST(NumberText, StringToDoubleChoosesTheSeparator) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"  0012,5", 12.5},
        {"1.234,5", 1.234},
        {"abc", 0.0},
        {"", 0.0},
        {"x12", 0.0},
        {"-3,25", -3.25},
        {"+1,5", 1.5},
        {"0,5", 0.5},
        {"5,5.5", 5.5},
        {"12abc", 12.0},
        {"1e3", 1000.0},
        {"2,5e2", 250.0},
        {"000", 0.0},
        {"\t 7", 7.0},
        {"12 345,6", 12.0},
        // A ',' among the 25 characters decides; one further out does not.
        {"123456789012345678901234,5", 123456789012345678901234.5},
        {"1234567890123456789012345,5", 1234567890123456789012345.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(StringToDouble(c.text), c.expected) << c.text;
    EXPECT_EQ(StringToDouble(nullptr), 0.0);
}

// The end pointer marks the first character not read. It also tells a missing number from a real
// zero: for "kg" the value is 0 and end equals the start of the text.
TEST(NumberText, ParseDecimalTextReportsWhereTheNumberEnds) {
    const char* text = "3,5 kg";
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(ParseDecimalText(text, ',', &end), 3.5);
    EXPECT_STREQ(end, " kg");

    text = "3.5";
    EXPECT_DOUBLE_EQ(ParseDecimalText(text, ',', &end), 3.0);
    EXPECT_STREQ(end, ".5");

    text = "kg";
    EXPECT_EQ(ParseDecimalText(text, '.', &end), 0.0);
    EXPECT_EQ(end, text);
}

// One sign at most is read, so "+-3" holds no number and gives 0. Values past either limit stay at
// that limit: 2147483648, one above the maximum, gives INT32_MAX.
TEST(NumberText, TextToInt32ReadsAsAtoiAndSaturates) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"42", 42},
        {" \t\n-17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"1 2", 1},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToInt32(c.text), c.expected) << c.text;
}
