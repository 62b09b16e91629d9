/*
 * Checks a printf-style formatter that matches every conversion with a typed argument before it
 * prints. ParsePrintfDirective reads one directive at a position, and ScanPrintfFormat collects
 * the conversions of a whole format or refuses it. FormatPrintfChecked is all or nothing, while
 * the append functions let a caller work through a format piece by piece. AppendPrintfOneArgument
 * is the lenient way: what it cannot print is copied as text.
 */
#include "foundation/printf_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Scanning judges the form only, so "%n" counts as a conversion here and is refused when
// formatting. A length modifier must suit its letter, which rules out "%hf" and "%Ld". Width and
// precision end at 4096, and the twenty nines check that the digits cannot overflow on the way to
// that limit.
TEST(PrintfFormat, ScanFindsEachConversionOrRefusesTheFormat) {
    struct Case {
        const char* format;
        bool valid;
        size_t conversions;
    } cases[] = {
        {"%d", true, 1},          {"plain", true, 0},
        {"%%", true, 0},          {"a%%b%5.2f", true, 1},
        {"%d%s", true, 2},        {"%n", true, 1},
        {"%I64d", true, 1},       {"%lld", true, 1},
        {"%hhd", true, 1},        {"%Lf", true, 1},
        {"%-+ #012.3e", true, 1}, {"%*d", false, 0},
        {"%.*f", false, 0},       {"%", false, 0},
        {"abc%", false, 0},       {"%5", false, 0},
        {"%k", false, 0},         {"%m", false, 0},
        {"%a", false, 0},         {"%hf", false, 0},
        {"%lp", false, 0},        {"%Ld", false, 0},
        {"%5%", false, 0},        {"%4097d", false, 0},
        {"%.4097f", false, 0},    {"%99999999999999999999d", false, 0},
        {"%d %5.2 mm", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<PrintfConversion> convs;
        EXPECT_EQ(ScanPrintfFormat(c.format, convs), c.valid) << c.format;
        // A refused format leaves no conversions behind: "%d %5.2 mm" starts with a good one, yet
        // the list is empty.
        EXPECT_EQ(convs.size(), c.conversions) << c.format;
    }
}

TEST(PrintfFormat, DirectiveParts) {
    PrintfConversion conv;
    // The '%' sits at index 1 and the letter at 8, so end is 9, one past the letter. A '0' ahead
    // of the width is a flag, which leaves 8 as the width.
    ASSERT_EQ(ParsePrintfDirective("x%-08.3lfy", 1, conv), PrintfDirective::Conversion);
    EXPECT_EQ(conv.begin, 1u);
    EXPECT_EQ(conv.end, 9u);
    EXPECT_EQ(conv.letter, 'f');
    EXPECT_EQ(conv.kind, PrintfKind::Floating);
    EXPECT_STREQ(conv.flags, "-0");
    EXPECT_EQ(conv.width, 8);
    EXPECT_EQ(conv.precision, 3);
    EXPECT_TRUE(conv.lengthL);

    ASSERT_EQ(ParsePrintfDirective("%%d", 0, conv), PrintfDirective::Percent);
    EXPECT_EQ(conv.end, 2u);
    // Index 1 holds the 'd', and a directive has to start at a '%'.
    EXPECT_EQ(ParsePrintfDirective("%d", 1, conv), PrintfDirective::Invalid);
}

namespace {

struct FormatCase {
    const char* format;
    std::vector<PrintfArg> args;
    const char* expected; // null: the format must be refused
    // Rows that leave this member out get the point, so only the comma cases name a separator.
    char decimalSeparator = '.';
};

} // namespace

// Narrowing keeps the low bits: 70000 as %hd is 70000 - 65536 = 4464, 200 as %hhd is 200 - 256 =
// -56, and 2^32 as %d is 0. The l modifier means 32 bits here, so -1 as %lu prints 4294967295. The
// decimal separator changes inside the number only: "3,14 m." keeps its full stop. In "50% off:
// %d" the "% o" reads as an octal conversion with a space flag, so two conversions face one
// argument.
TEST(PrintfFormat, FormatCheckedConversions) {
    const FormatCase cases[] = {
        // Integers, narrowed to the width the length modifier names.
        {"%d", {PrintfArg::Int(42)}, "42"},
        {"%5d|", {PrintfArg::Int(42)}, "   42|"},
        {"%-5d|", {PrintfArg::Int(42)}, "42   |"},
        {"%05d", {PrintfArg::Int(7)}, "00007"},
        {"%+d", {PrintfArg::Int(42)}, "+42"},
        {"%x", {PrintfArg::Int(255)}, "ff"},
        {"%#X", {PrintfArg::Int(255)}, "0XFF"},
        {"%o", {PrintfArg::Int(8)}, "10"},
        {"%#d", {PrintfArg::Int(42)}, "42"},
        {"%u", {PrintfArg::Int(-1)}, "4294967295"},
        {"%lu", {PrintfArg::Int(-1)}, "4294967295"},
        {"%llu", {PrintfArg::Int(-1)}, "18446744073709551615"},
        {"%I64d", {PrintfArg::Int(INT64_C(1) << 40)}, "1099511627776"},
        {"%d", {PrintfArg::Int(INT64_C(1) << 32)}, "0"},
        {"%d", {PrintfArg::Int(INT64_C(0xFFFFFFFF))}, "-1"},
        {"%hd", {PrintfArg::Int(70000)}, "4464"},
        {"%hhd", {PrintfArg::Int(200)}, "-56"},
        {"%.3d", {PrintfArg::Int(5)}, "005"},
        {"%p", {PrintfArg::Int(255)}, "0xff"},
        // Floating conversions, with the caller's decimal separator.
        {"%.2f", {PrintfArg::Double(3.14159)}, "3.14"},
        {"%.2f", {PrintfArg::Double(3.14159)}, "3,14", ','},
        {"%.2f m.", {PrintfArg::Double(3.14159)}, "3,14 m.", ','},
        {"%10.3f|", {PrintfArg::Double(3.14159)}, "     3.142|"},
        {"%e", {PrintfArg::Double(1.0)}, "1.000000e+00"},
        {"%G", {PrintfArg::Double(0.0001)}, "0.0001"},
        {"%Lf", {PrintfArg::Double(0.5)}, "0.500000"},
        {"%.15g", {PrintfArg::Double(0.1)}, "0.1"},
        // Texts and characters, written by our own code.
        {"%s=%s", {PrintfArg::String("a"), PrintfArg::String("b")}, "a=b"},
        {"%.2s", {PrintfArg::String("abc")}, "ab"},
        {"%5s", {PrintfArg::String("ab")}, "   ab"},
        {"%-5s|", {PrintfArg::String("ab")}, "ab   |"},
        {"%c", {PrintfArg::Int(65)}, "A"},
        {"%3c", {PrintfArg::Int(65)}, "  A"},
        // Literal text and "%%".
        {"100%%", {}, "100%"},
        {"%%d", {}, "%d"},
        {"%d%%", {PrintfArg::Int(5)}, "5%"},
        // Refused: wrong kind, wrong count, '*', "%n", malformed.
        {"%d", {PrintfArg::Double(1.5)}, nullptr},
        {"%f", {PrintfArg::Int(1)}, nullptr},
        {"%s", {PrintfArg::Int(1)}, nullptr},
        {"%c", {PrintfArg::String("a")}, nullptr},
        {"%d", {}, nullptr},
        {"%d", {PrintfArg::Int(1), PrintfArg::Int(2)}, nullptr},
        {"%d %d", {PrintfArg::Int(1)}, nullptr},
        {"%n", {PrintfArg::Int(1)}, nullptr},
        {"%*d", {PrintfArg::Int(5), PrintfArg::Int(1)}, nullptr},
        {"50% off: %d", {PrintfArg::Int(5)}, nullptr},
    };
    for (const FormatCase& c : cases) {
        // The preset text proves that a refusal leaves the caller's string untouched.
        CNorqString out("unchanged");
        const bool ok = FormatPrintfChecked(c.format, c.args, out, c.decimalSeparator);
        if (c.expected) {
            EXPECT_TRUE(ok) << c.format;
            EXPECT_EQ(out, c.expected) << c.format;
        } else {
            EXPECT_FALSE(ok) << c.format;
            EXPECT_EQ(out, "unchanged") << c.format;
        }
    }
}

TEST(PrintfFormat, LongResultsAndTheWidthLimit) {
    CNorqString out;
    const PrintfArg one[] = {PrintfArg::Int(1)};
    // The largest width accepted: 4095 spaces and the digit.
    ASSERT_TRUE(FormatPrintfChecked("%4096d", one, out));
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(out.back(), '1');
    EXPECT_FALSE(FormatPrintfChecked("%4097d", one, out));

    const std::string longText(300, 'x');
    const PrintfArg text[] = {PrintfArg::String(longText)};
    ASSERT_TRUE(FormatPrintfChecked("[%s]", text, out));
    EXPECT_EQ(out, "[" + longText + "]");

    const PrintfArg big[] = {PrintfArg::Double(1e300)};
    ASSERT_TRUE(FormatPrintfChecked("%.2f", big, out));
    // 1e300 has 301 digits before the separator, and ".00" adds three. Only the first two digits
    // are compared, because the nearest double is not exactly that power of ten.
    EXPECT_EQ(out.size(), 301u + 3u);
    EXPECT_EQ(out.substr(0, 2), "10");
    EXPECT_EQ(out.substr(out.size() - 3), ".00");
}

TEST(PrintfFormat, AppendOneConversionAtATime) {
    // The road a multi-argument formatter takes: directive by directive.
    const std::string format = "%s: %5.1f%%";
    CNorqString out;
    PrintfConversion conv;
    ASSERT_EQ(ParsePrintfDirective(format, 0, conv), PrintfDirective::Conversion);
    // An argument of the wrong kind is refused before anything is appended, so the same conv can
    // be used again with a fitting one.
    EXPECT_FALSE(AppendPrintfConversion(out, conv, PrintfArg::Double(1.0)));
    EXPECT_EQ(out, "");
    ASSERT_TRUE(AppendPrintfConversion(out, conv, PrintfArg::String("load")));
    // conv.end is 2 here, so these two characters are the ": " that reaches up to the next
    // directive at index 4.
    AppendPrintfLiteral(out, std::string_view(format).substr(conv.end, 2));
    ASSERT_EQ(ParsePrintfDirective(format, 4, conv), PrintfDirective::Conversion);
    ASSERT_TRUE(AppendPrintfConversion(out, conv, PrintfArg::Double(99.25)));
    // The rest is "%%", which the literal function writes as a single percent sign.
    AppendPrintfLiteral(out, std::string_view(format).substr(conv.end));
    // 99.25 is exact in binary, and the tie goes to the even digit, 99.2. Width 5 adds the second
    // space.
    EXPECT_EQ(out, "load:  99.2%");
}

// The argument is spent on the first conversion that fits it: in "%s %d" an integer passes over
// %s, and in "%d %d" the second stays as text. Conversions with a length modifier are copied even
// where the kind would fit, as "%ld" shows.
TEST(PrintfFormat, OneArgumentFormatCopiesWhatItCannotPrint) {
    struct Case {
        const char* format;
        PrintfArg arg;
        const char* expected;
    };
    const Case cases[] = {
        {"a%%b %d", PrintfArg::Int(7), "a%b 7"},
        {"%n %d", PrintfArg::Int(7), "%n 7"},       // %n never reaches the formatter
        {"%*d|%.*f", PrintfArg::Int(7), "%*d|%.*f"}, // nor a '*' width or precision
        {"%ld %lf %I64d", PrintfArg::Int(7), "%ld %lf %I64d"},
        {"%s %d", PrintfArg::Int(7), "%s 7"},  // the argument fits only %d
        {"%d %d", PrintfArg::Int(7), "7 %d"},  // one argument, one conversion
        {"%-4s|", PrintfArg::String("ab"), "ab  |"},
        {"%08.3f", PrintfArg::Double(-3.14159), "-003.142"},
        {"tail %", PrintfArg::Int(1), "tail %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The leading character shows that the function appends and does not overwrite.
        CNorqString out = "<";
        AppendPrintfOneArgument(out, c.format, c.arg);
        EXPECT_EQ(out, std::string("<") + c.expected);
    }
}
