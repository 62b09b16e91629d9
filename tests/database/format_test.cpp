// Value formats: precision, rounding patterns, the number locale, key-value lists and the
// format server.

#include "database/qv_format.h"
#include "database/qv_objects.h"
#include "foundation/app_services.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

CNorqString Fmt(const char* pattern, const CVariant& v) {
    CFormatString f(pattern);
    CNorqString out;
    return f.Format(out, v);
}

// Restores the C number locale after a test that switched it.
struct NumberLocale {
    explicit NumberLocale(const char* name) { GetApp()->SetNumberLocale(name); }
    ~NumberLocale() { GetApp()->SetNumberLocale("C"); }
};

TEST(FormatPrecision, DigitsAfterTheFirstDotInsideAConversion) {
    struct Case {
        const char* pattern;
        int precision;
    } cases[] = {{"%.2f", 2},  {"%d", 6},       {"%8.3f", 3}, {">%.0f", 0},
                 {"%%.3f", 6}, {"a.b %.4f", 4}, {"%.", 0},    {"", 6}};
    for (const Case& c : cases)
        EXPECT_EQ(GetFormatPrecision(c.pattern), c.precision) << c.pattern;
}

TEST(FormatString, RoundingPatternsRoundAtThePatternsPrecision) {
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {
        {">%.2f", 2.001, "2.01"},
        {"<%.2f", 2.009, "2.00"},
        {">%.0f", 2.01, "3"},
        {"<%.0f", 2.99, "2"},
        {">%.2f", -2.001, "-2.00"},
        // Numbers that already have the pattern's decimals stay as they are, although x·f
        // lands a few ulps beside the integer.
        {">%.2f", 1.1, "1.10"},
        {"<%.2f", 4.35, "4.35"},
        {"<%.2f", 19.99, "19.99"},
        {">%.3f", 0.285, "0.285"},
        {">%.8f", 1.5e-8, "0.00000002"},
        // A pattern without a '.' rounds at 6 decimals; an integer conversion then prints the
        // integer part.
        {">%d", 2.2, "2"},
        {">%d", 2.9999999, "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fmt(c.pattern, CVariant(c.value)), c.text) << c.pattern << " " << c.value;
}

TEST(FormatString, PlainPatternsUseTheVariantsConversion) {
    EXPECT_EQ(Fmt("%.2f", CVariant(3.14159)), "3.14");
    EXPECT_EQ(Fmt("%d mm", CVariant(12)), "12 mm");
    EXPECT_EQ(Fmt("%s!", CVariant("hi")), "hi!");
    EXPECT_EQ(Fmt("no conversion", CVariant(7)), "no conversion");
    // Patterns from data are checked: two conversions print the plain text, %n nothing.
    EXPECT_EQ(Fmt("%d %d", CVariant(7)), "7");
    EXPECT_EQ(Fmt("%n", CVariant(7)), "");
    CFormatString empty("");
    EXPECT_EQ(empty.GetRounding(), CFormatString::ROUND_NONE);
}

TEST(FormatString, TheNumberLocaleGivesTheDecimalSeparatorPerCall) {
    {
        NumberLocale german("German_Germany");
        ASSERT_EQ(GetNumberDecimalSeparator(), ',') << "de_DE.UTF-8 must be generated";
        EXPECT_EQ(Fmt("%.2f", CVariant(3.14159)), "3,14");
        EXPECT_EQ(Fmt(">%.1f", CVariant(2.01)), "2,1");
        // Nothing else in the process changes: stored numbers keep '.', on any thread.
        EXPECT_EQ(CVariant(2.5).ToString(), "2.5");
        std::thread t([] {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.1f", 2.5);
            EXPECT_STREQ(buf, "2.5");
        });
        t.join();
    }
    EXPECT_EQ(Fmt("%.2f", CVariant(3.14159)), "3.14");
    NumberLocale unknown("Klingon_Kronos");
    EXPECT_EQ(GetNumberDecimalSeparator(), '.');
}

TEST(FormatString, FormatObjectReadsTheObjectsValue) {
    CQVAttribute a;
    a.SetValue("RAW", CVariant(2.001), nullptr);
    CFormatString up(">%.2f");
    CNorqString out;
    EXPECT_EQ(up.FormatObject(out, &a), "2.01");
    CFormatString plain("%.1f");
    EXPECT_EQ(plain.FormatObject(out, &a), "2.0");
    EXPECT_EQ(plain.FormatObject(out, nullptr), "");
    CFormatStd std;
    EXPECT_EQ(std.FormatObject(out, &a), "");
    EXPECT_EQ(std.Format(out, CVariant(5)), "5");
}

TEST(FormatRangeKeyValue, RangesBecomeOptionLists) {
    CQVAttribute owner;
    auto* range = new CQVRange();
    range->Add(CVariant(1));
    range->Add(CVariant(2));
    owner.SetRange(range, false, true);
    CFormatRangeKeyValue kv("%s=%s");
    CNorqString out;
    EXPECT_EQ(kv.FormatObject(out, range), "1=1|2=2");

    // The owning attribute's format gives the display texts; "=" in them is escaped.
    CFormatString twoDecimals("%.2f");
    owner.SetFormat(&twoDecimals);
    EXPECT_EQ(kv.FormatObject(out, range), "1=1.00|2=2.00");
    CQVRange texts;
    texts.Add(CVariant("a=b"));
    EXPECT_EQ(kv.FormatObject(out, &texts), "a=b=a&amp;equal;b");
    kv.SetEscapeEquals(false);
    EXPECT_EQ(kv.FormatObject(out, &texts), "a=b=a=b");
    // A pattern that does not take two texts still gives a usable pair.
    CFormatRangeKeyValue bad("%d");
    EXPECT_EQ(bad.FormatObject(out, &texts), "a=b=a&amp;equal;b");
}

TEST(FormatRangeKeyValue, IntervalsWithAStepAndPlainObjects) {
    CQVIntervallStep steps;
    steps.SetBounds(CVariant(1), CVariant(3), false, false);
    steps.SetStep(CVariant(1));
    CFormatRangeKeyValue kv("%s:%s");
    kv.SetSeparator(";");
    CNorqString out;
    EXPECT_EQ(kv.FormatObject(out, &steps), "1:1;2:2;3:3");
    // A step that does not advance ends the list instead of looping.
    steps.SetStep(CVariant(0));
    EXPECT_EQ(kv.FormatObject(out, &steps), "1:1");

    CQVAttribute a;
    a.SetValue("RAW", CVariant("x"), nullptr);
    EXPECT_EQ(kv.FormatObject(out, &a), "x:x");
    EXPECT_EQ(kv.Format(out, CVariant(static_cast<IQVObject*>(&a))), "x:x");
}

// A format that counts its destruction.
struct CountingFormat : CFormatStd {
    explicit CountingFormat(int* deleted) : deleted(deleted) {}
    ~CountingFormat() override { ++*deleted; }
    int* deleted;
};

TEST(FormatServer, SharesOneFormatPerPatternAndOwnsWhatItHolds) {
    int deleted = 0;
    {
        CFormatServer server;
        IFormat* a = server.GetOrCreate("%.2f");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(server.GetOrCreate("%.2f"), a);
        EXPECT_EQ(server.Get("%.2f"), a);
        EXPECT_EQ(server.GetOrCreate(""), nullptr);
        EXPECT_EQ(server.Register("", new CountingFormat(&deleted)), nullptr);
        EXPECT_EQ(deleted, 1);

        IFormat* first = server.Register("N", new CountingFormat(&deleted));
        EXPECT_EQ(server.Get("N"), first);
        IFormat* second = server.Register("N", new CountingFormat(&deleted));
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(server.Get("N"), second);
        EXPECT_TRUE(server.Remove("N"));
        EXPECT_EQ(deleted, 3);
        EXPECT_FALSE(server.Remove("N"));
        server.Register("M", new CountingFormat(&deleted));
        EXPECT_TRUE(server.Configure("x", "y"));
    }
    EXPECT_EQ(deleted, 4);
}

} // namespace
