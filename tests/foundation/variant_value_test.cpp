/*
 * Pins down the behaviour of CVariant through its 32-bit type word, which holds a type tag in the
 * low bits and flags such as has-value, null and checked above it. Tables of cases build values
 * through constructors or ParseText, then compare the word together with the converted text or
 * number. A value's text, its number and its has-value bit are separate state, so GetText, ToInt
 * and ToString can disagree about one value, and the tests check them apart.
 */
#include "foundation/variant_value.h"

#include "fake_qv_object.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace {

// A value of the tag parsed from the text in plain mode: has-value set for a
// non-empty text.
CVariant Parsed(int tag, const char* text) {
    CVariant v;
    // With strict off an unreadable text is still accepted, "abc" as INT giving 0, so the result
    // is not checked. An empty text sets the null bit in place of has-value.
    v.ParseText(CNorqString(text), tag, false);
    return v;
}

// A STRING whose type word is exactly 12 (no flag bits), as a failed strict
// parse leaves it.
CVariant BareString(const char* text) {
    CVariant v(text);
    // The constructor gives 0x2000000C; SetType rewrites the whole word and so drops has-value
    // while the text stays. Add and AddAssign join texts only for such bare strings.
    v.SetType(CVariant::TYPE_STRING);
    return v;
}

} // namespace

// A null C string is still a set value with empty text, unlike the default, whose word is 0. The
// constructor with a tag parses its text, so "17" as SHORT ends with a numeric word.
TEST(VariantValue, ConstructorsBuildTheirTypeWords) {
    FakeQVObject object("obj");
    struct Case {
        const char* what;
        CVariant value;
        // Tag in the low bits, flags above. 0x60000004 is tag 4 with 0x40000000 for a number and
        // 0x20000000 for has-value; 0xA0000064 is tag 100 with 0x80000000 for a pointer and
        // has-value.
        uint32_t word;
        const char* text;
    } cases[] = {
        {"default", CVariant(), 0x00000000u, ""},
        {"bool", CVariant(true), 0x60000001u, "true"},
        {"int", CVariant(-12), 0x60000004u, "-12"},
        {"long", CVariant(123456L), 0x60000008u, "123456"},
        {"double", CVariant(2.5), 0x6000000Bu, "2.5"},
        {"C string", CVariant("abc"), 0x2000000Cu, "abc"},
        {"null C string", CVariant(static_cast<const char*>(nullptr)), 0x2000000Cu, ""},
        {"CNorqString", CVariant(CNorqString("xyz")), 0x2000000Cu, "xyz"},
        {"object", CVariant(static_cast<IQVObject*>(&object)), 0xA0000064u, "obj"},
        {"text with tag", CVariant(CNorqString("17"), CVariant::TYPE_SHORT), 0x60000006u, "17"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.GetTypeWord(), c.word) << c.what;
        EXPECT_EQ(c.value.ToString(), c.text) << c.what;
    }
}

// An object that fails the cast to IQVObject leaves a null pointer, but the word is still
// 0xA0000064. Has-value therefore does not prove that GetObject returns something.
TEST(VariantValue, StoreObjectPointerIsCastChecked) {
    FakeQVObject object("model");
    FakeStoreOnlyObject storeOnly;
    CVariant fromModel(static_cast<IQVSObject*>(&object));
    EXPECT_EQ(fromModel.GetTypeWord(), 0xA0000064u);
    EXPECT_EQ(fromModel.GetObject(), &object);
    CVariant fromStore(static_cast<IQVSObject*>(&storeOnly));
    EXPECT_EQ(fromStore.GetTypeWord(), 0xA0000064u);
    EXPECT_EQ(fromStore.GetObject(), nullptr);
    EXPECT_EQ(fromStore.ToString(), "");
}

// Copying and assigning share the bare pointer: nothing is cloned, and no variant deletes the
// object when it goes out of scope. Whoever creates the object must keep it alive while variants
// point to it.
TEST(VariantValue, DoesNotOwnItsObject) {
    FakeObjectCounters counters;
    auto* object = new FakeQVObject("held", &counters);
    {
        CVariant a(static_cast<IQVObject*>(object));
        CVariant b(a);
        CVariant c;
        c = b;
        EXPECT_EQ(c.GetObject(), object);
        EXPECT_EQ(c.ToString(), "held");
    }
    EXPECT_EQ(counters.clones, 0);
    EXPECT_EQ(counters.destroyed, 0);
    delete object;
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(VariantValue, ObjectAndOpaquePointerConversions) {
    FakeQVObject object("7");
    CVariant v(static_cast<IQVObject*>(&object));
    EXPECT_FALSE(v.ToBool()); // even with a pointer set
    EXPECT_EQ(v.ToInt(), 0);
    EXPECT_EQ(v.ToDouble(), 0.0);
    // ToLong yields the low 32 bits of the address, so a 64-bit pointer cannot be rebuilt from it.
    EXPECT_EQ(v.ToLong(), static_cast<int32_t>(reinterpret_cast<uintptr_t>(&object)));
    // IsZero asks whether the pointer is null, so it can be false while ToBool is false as well.
    EXPECT_FALSE(v.IsZero());
    EXPECT_TRUE(CVariant(static_cast<IQVObject*>(nullptr)).IsZero());
    EXPECT_EQ(CVariant(static_cast<IQVObject*>(nullptr)).ToString(), "");

    int condition = 0;
    CVariant c;
    // This setter produces tag 13 (0x0D), which SetType refuses. GetObject and GetOpaquePointer
    // return null for each other's tag, so neither pointer is read as the wrong type.
    c.SetOpaquePointer(&condition);
    EXPECT_EQ(c.GetTypeWord(), 0xA000000Du);
    EXPECT_EQ(c.GetOpaquePointer(), &condition);
    EXPECT_EQ(c.GetObject(), nullptr);
    EXPECT_FALSE(c.ToBool());
    EXPECT_EQ(c.ToString(), "");
    EXPECT_EQ(v.GetOpaquePointer(), nullptr);
}

// A refused tag, such as 0, 13 or 50, still changes the value: it becomes a bare STRING,
// 0x0000000C. Accepted numeric tags get 0x40000000 and tag 100 gets 0x80000000. Has-value and the
// checked flag set below are lost in each case, but the text survives.
TEST(VariantValue, SetTypeReplacesTheWholeWord) {
    struct Case {
        int tag;
        uint32_t word;
        bool result;
    } cases[] = {
        {1, 0x40000001u, true},  {4, 0x40000004u, true},   {9, 0x40000009u, true},
        {11, 0x4000000Bu, true}, {12, 0x0000000Cu, true},  {100, 0x80000064u, true},
        {0, 0x0000000Cu, false}, {13, 0x0000000Cu, false}, {50, 0x0000000Cu, false},
    };
    for (const Case& c : cases) {
        CVariant v(CNorqString("5"));
        v.SetFlags(CVariant::FLAG_CHECKED, true);
        EXPECT_EQ(v.SetType(c.tag), c.result) << c.tag;
        EXPECT_EQ(v.GetTypeWord(), c.word) << c.tag;
        EXPECT_EQ(v.GetText(), "5") << c.tag;
    }

    // The payload is kept: a value typed again reads it without has-value.
    CVariant n(7);
    EXPECT_TRUE(n.SetType(CVariant::TYPE_INT));
    EXPECT_EQ(n.ToInt(), 7);
    // The word is now 0x40000004, and without has-value ToString is empty although the number is
    // still there.
    EXPECT_EQ(n.ToString(), "");

    // A payload that held no object never becomes one.
    CVariant d(1.5);
    d.SetType(CVariant::TYPE_OBJECT);
    EXPECT_EQ(d.GetObject(), nullptr);
    EXPECT_EQ(d.ToString(), "");
}

TEST(VariantValue, FlagSetters) {
    CVariant v(3);
    // A mask that reaches into the tag is refused as a whole: the upper bit of 0x00010001 is not
    // set either, so flags cannot be used to change the type.
    EXPECT_FALSE(v.SetFlags(0x0001u, true));
    EXPECT_FALSE(v.SetFlags(0x00010001u, true));
    EXPECT_EQ(v.GetTypeWord(), 0x60000004u);
    EXPECT_TRUE(v.SetFlags(CVariant::FLAG_HIDDEN | CVariant::FLAG_DISABLED, true));
    EXPECT_EQ(v.GetTypeWord(), 0x64400004u);
    EXPECT_TRUE(v.SetFlags(CVariant::FLAG_HIDDEN, false));
    EXPECT_EQ(v.GetTypeWord(), 0x60400004u);

    CVariant s;
    s.SetType(CVariant::TYPE_INT);
    EXPECT_TRUE(s.SetChecked(false)); // clears checked, sets has-value
    EXPECT_EQ(s.GetTypeWord(), 0x60000004u);
    EXPECT_TRUE(s.SetChecked(true));
    EXPECT_EQ(s.GetTypeWord(), 0x68000004u);
    // Touches only 0x00800000; checked and has-value stay as they were in both directions.
    EXPECT_TRUE(s.SetAttributeFlag(true));
    EXPECT_EQ(s.GetTypeWord(), 0x68800004u);
    EXPECT_TRUE(s.SetAttributeFlag(false));
    EXPECT_EQ(s.GetTypeWord(), 0x68000004u);
}

// Names match regardless of case but only as a whole, so "INTEGERS" gives 0. "OBJECT" gives 0 too,
// the same answer as for an unknown name.
TEST(VariantValue, TypeFromName) {
    struct Case {
        const char* name;
        int tag;
    } cases[] = {
        {"BOOL", 1},    {"char", 2},   {"UChar", 3},  {"INT", 4},
        {"integer", 4}, {"uint", 5},   {"SHORT", 6},  {"ushort", 7},
        {"LONG", 8},    {"ulong", 9},  {"Float", 10}, {"DOUBLE", 11},
        {"string", 12}, {"OBJECT", 0}, {"", 0},       {"INTEGERS", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVariant::TypeFromName(c.name), c.tag) << c.name;
}

// The conversions of the twelve types, each value parsed from a text.
TEST(VariantValue, ConversionsOfTheTwelveTypes) {
    // Numbers that do not fit are treated by type. INT clamps, so "2147483648" reads as
    // 2147483647, while SHORT keeps the low 16 bits: 70000 - 65536 = 4464. CHAR and UCHAR parse a
    // numeric code but print the character, so "65" comes out as A.
    struct Case {
        int tag;
        const char* text;
        // BOOL takes "1" and "TRUE" as true, but "2" and "yes" as false. The STRING "12,5abc" is
        // false although its number is 12.5.
        bool asBool;
        // Fractions are cut toward zero, so -2.75 gives -2. Unsigned 4294967295 keeps its bits and
        // reads as -1, and a double out of range, such as 1e300, gives INT32_MIN.
        int32_t asInt;
        // FLOAT stops at a comma, so "1,5" is 1.0, where DOUBLE reads 1.5. FLOAT also overflows to
        // infinity at 1e300, which DOUBLE can hold.
        double asDouble;
        // A STRING is zero when it is empty, whatever its number, so "0" does not count as zero.
        bool isZero;
        const char* asString;
    } cases[] = {
        {CVariant::TYPE_BOOL, "1", true, 1, 1.0, false, "true"},
        {CVariant::TYPE_BOOL, "TRUE", true, 1, 1.0, false, "true"},
        {CVariant::TYPE_BOOL, "2", false, 0, 0.0, true, "false"},
        {CVariant::TYPE_BOOL, "yes", false, 0, 0.0, true, "false"},
        {CVariant::TYPE_CHAR, "65", true, 65, 65.0, false, "A"},
        {CVariant::TYPE_CHAR, "-56", true, -56, -56.0, false, "\xC8"},
        {CVariant::TYPE_UCHAR, "200", true, 200, 200.0, false, "\xC8"},
        {CVariant::TYPE_UCHAR, "256", false, 0, 0.0, true, ""},
        {CVariant::TYPE_INT, "-7", true, -7, -7.0, false, "-7"},
        {CVariant::TYPE_INT, "  42xyz", true, 42, 42.0, false, "42"},
        {CVariant::TYPE_INT, "2147483648", true, INT32_MAX, 2147483647.0, false, "2147483647"},
        {CVariant::TYPE_INT, "-99999999999", true, INT32_MIN, -2147483648.0, false, "-2147483648"},
        {CVariant::TYPE_UINT, "-1", true, -1, 4294967295.0, false, "4294967295"},
        {CVariant::TYPE_SHORT, "70000", true, 4464, 4464.0, false, "4464"},
        {CVariant::TYPE_SHORT, "-2", true, -2, -2.0, false, "-2"},
        {CVariant::TYPE_USHORT, "-1", true, 65535, 65535.0, false, "65535"},
        {CVariant::TYPE_LONG, "-123", true, -123, -123.0, false, "-123"},
        {CVariant::TYPE_ULONG, "-1", true, -1, 4294967295.0, false, "4294967295"},
        {CVariant::TYPE_FLOAT, "0.5", true, 0, 0.5, false, "0.500000"},
        {CVariant::TYPE_FLOAT, "1,5", true, 1, 1.0, false, "1.000000"}, // '.' only
        {CVariant::TYPE_FLOAT, "-2.75", true, -2, -2.75, false, "-2.750000"},
        {CVariant::TYPE_FLOAT, "1e300", true, INT32_MIN, HUGE_VAL, false, "inf"},
        {CVariant::TYPE_DOUBLE, "1,5", true, 1, 1.5, false, "1.5"},
        {CVariant::TYPE_DOUBLE, "0.1", true, 0, 0.1, false, "0.1"},
        {CVariant::TYPE_DOUBLE, "-3", true, -3, -3.0, false, "-3"},
        {CVariant::TYPE_DOUBLE, "100", true, 100, 100.0, false, "100"},
        {CVariant::TYPE_DOUBLE, "0", false, 0, 0.0, true, "0"},
        {CVariant::TYPE_DOUBLE, "-2.9", true, -2, -2.9, false, "-2.9"},
        {CVariant::TYPE_DOUBLE, "1e300", true, INT32_MIN, 1e300, false, nullptr},
        {CVariant::TYPE_STRING, "True", true, 0, 0.0, false, "True"},
        {CVariant::TYPE_STRING, "12,5abc", false, 12, 12.5, false, "12,5abc"},
        {CVariant::TYPE_STRING, "0", false, 0, 0.0, false, "0"},
    };
    for (const Case& c : cases) {
        const CVariant v = Parsed(c.tag, c.text);
        SCOPED_TRACE(std::to_string(c.tag) + " " + c.text);
        EXPECT_EQ(v.GetType(), c.tag);
        EXPECT_EQ(v.ToBool(), c.asBool);
        EXPECT_EQ(v.ToInt(), c.asInt);
        // Shares the expectation of ToInt because ToLong gives 32 bits too, even for ULONG.
        EXPECT_EQ(v.ToLong(), c.asInt);
        EXPECT_DOUBLE_EQ(v.ToDouble(), c.asDouble);
        EXPECT_EQ(v.IsZero(), c.isZero);
        if (c.asString) {
            EXPECT_EQ(v.ToString(), c.asString);
        }
    }
}

// DOUBLE drops trailing zeros, so 100.0 prints as 100, and 1e-7 is too small for the printed
// decimals and becomes 0. FLOAT keeps six decimals, so 0.5 prints differently for the two types.
TEST(VariantValue, ToStringOfDoublesAndFloats) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {-3.0, "-3"},
        {2.5, "2.5"},
        {100.0, "100"},
        {0.0, "0"},
        {1e-7, "0"},
        {1234567.125, "1234567.125"},
        {-0.5, "-0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVariant(c.value).ToString(), c.text) << c.value;
    EXPECT_EQ(Parsed(CVariant::TYPE_FLOAT, "0.5").ToString(), "0.500000");
    // Looks only for the letters, since C libraries may print a sign or more around them.
    EXPECT_EQ(CVariant(std::nan("")).ToString().find("nan") != std::string::npos, true);
}

TEST(VariantValue, EdgeConversions) {
    const CVariant none;
    EXPECT_EQ(none.ToString(), "");
    EXPECT_TRUE(none.IsZero());
    EXPECT_FALSE(none.ToBool());
    EXPECT_EQ(none.ToDouble(), 0.0);

    const CVariant nan(std::nan(""));
    EXPECT_TRUE(nan.ToBool());
    EXPECT_FALSE(nan.IsZero());
    EXPECT_EQ(nan.ToInt(), INT32_MIN);

    EXPECT_TRUE(CVariant("").IsZero());
    EXPECT_FALSE(CVariant("x").IsZero());
    EXPECT_TRUE(CVariant(-0.0).IsZero());
}

// Plain mode reads what it can, so "abc" as INT is a set 0; strict mode returns false and leaves a
// bare STRING. An empty text succeeds in both modes and gives a null, for INT 0x50000004: number
// and null bits without has-value.
TEST(VariantValue, ParseTextPlainAndStrict) {
    struct Case {
        int tag;
        const char* text;
        bool strict;
        // Strict mode takes "0" and "007" but refuses "-0", though its value is zero too. Tags 0
        // and 55 end as STRING; OBJECT does so in plain mode and fails in strict mode.
        bool result;
        uint32_t word;
        const char* asString;
    } cases[] = {
        {CVariant::TYPE_INT, "", false, true, 0x50000004u, ""}, // null, no has-value
        {CVariant::TYPE_INT, "12", false, true, 0x60000004u, "12"},
        {CVariant::TYPE_INT, "abc", false, true, 0x60000004u, "0"},
        {CVariant::TYPE_INT, "abc", true, false, 0x0000000Cu, ""}, // stays a STRING
        {CVariant::TYPE_INT, "0", true, true, 0x60000004u, "0"},
        {CVariant::TYPE_INT, "007", true, true, 0x60000004u, "7"},
        {CVariant::TYPE_INT, "-0", true, false, 0x0000000Cu, ""},
        {CVariant::TYPE_INT, "", true, true, 0x50000004u, ""},
        {CVariant::TYPE_BOOL, "abc", true, true, 0x60000001u, "false"}, // BOOL is not checked
        {CVariant::TYPE_DOUBLE, "1,5", true, true, 0x6000000Bu, "1.5"},
        {CVariant::TYPE_DOUBLE, "x1", true, false, 0x0000000Cu, ""},
        {CVariant::TYPE_STRING, "hello", true, true, 0x2000000Cu, "hello"},
        {CVariant::TYPE_STRING, "", false, true, 0x1000000Cu, ""},
        {CVariant::TYPE_NONE, "t", false, true, 0x2000000Cu, "t"},
        {55, "t", true, true, 0x2000000Cu, "t"},
        {CVariant::TYPE_OBJECT, "t", false, true, 0x2000000Cu, "t"},
        {CVariant::TYPE_OBJECT, "t", true, false, 0x0000000Cu, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " '" + c.text + "' " + (c.strict ? "strict" : ""));
        CVariant v;
        EXPECT_EQ(v.ParseText(CNorqString(c.text), c.tag, c.strict), c.result);
        EXPECT_EQ(v.GetTypeWord(), c.word);
        EXPECT_EQ(v.ToString(), c.asString);
        // ToString is empty after a failure because has-value is missing, so the refused text has
        // to be read with GetText.
        if (!c.result) {
            EXPECT_EQ(v.GetText(), c.text);
        }
    }
}

TEST(VariantValue, ParseTextKeepsObjectModelFlagsAndNumericText) {
    CVariant v(CNorqString("old"));
    // HIDDEN, DISABLED and ATTRIBUTE survive a successful parse, while CHECKED and PENDING_MULTI
    // are dropped. The failed parse further down clears all of them.
    v.SetFlags(CVariant::FLAG_HIDDEN | CVariant::FLAG_DISABLED | CVariant::FLAG_ATTRIBUTE |
                   CVariant::FLAG_CHECKED | CVariant::FLAG_PENDING_MULTI,
               true);
    EXPECT_TRUE(v.ParseText(CNorqString("12"), CVariant::TYPE_INT, false));
    EXPECT_EQ(v.GetTypeWord(), 0x60000004u | CVariant::FLAG_HIDDEN | CVariant::FLAG_DISABLED |
                                   CVariant::FLAG_ATTRIBUTE);
    EXPECT_EQ(v.GetText(), "old"); // numeric parses leave the text alone
    EXPECT_EQ(v.ToInt(), 12);

    // The one-argument form parses strictly for the current tag.
    EXPECT_TRUE(v.ParseText("34"));
    EXPECT_EQ(v.ToInt(), 34);
    EXPECT_FALSE(v.ParseText("abc"));
    EXPECT_EQ(v.GetTypeWord(), 0x0000000Cu);
    EXPECT_EQ(v.GetText(), "abc");

    // A failed strict parse for tag 100 keeps no flags either.
    CVariant o;
    o.SetFlags(CVariant::FLAG_HIDDEN, true);
    EXPECT_FALSE(o.ParseText(CNorqString("x"), CVariant::TYPE_OBJECT, true));
    EXPECT_EQ(o.GetTypeWord(), 0x0000000Cu);
}

// Two set numbers compare as doubles: BOOL true equals INT 1, and UINT 4294967295 differs from INT
// -1 although ToInt gives -1 for both. With a STRING or an object the texts decide, so 2.5 equals
// "2.5" but not "2.50". A default value equals another default, but neither INT 0 nor an empty
// STRING.
TEST(VariantValue, Equals) {
    FakeQVObject object("5");
    struct Case {
        const char* what;
        CVariant a;
        CVariant b;
        bool equal;
    } cases[] = {
        {"two defaults", CVariant(), CVariant(), true},
        {"default and INT 0", CVariant(), CVariant(0), false},
        {"INT 0 and default", CVariant(0), CVariant(), false},
        {"STRING empty and default", CVariant(""), CVariant(), false},
        {"INT 5 and DOUBLE 5.0", CVariant(5), CVariant(5.0), true},
        {"BOOL true and INT 1", CVariant(true), CVariant(1), true},
        {"INT 5 and STRING 5", CVariant(5), CVariant("5"), true},
        {"STRING 5 and INT 5", CVariant("5"), CVariant(5), true},
        {"INT without has-value and empty STRING", Parsed(CVariant::TYPE_INT, ""), CVariant(""),
         true},
        {"DOUBLE 2.5 and STRING 2.5", CVariant(2.5), CVariant("2.5"), true},
        {"DOUBLE 2.5 and STRING 2.50", CVariant(2.5), CVariant("2.50"), false},
        {"STRING a and A", CVariant("a"), CVariant("A"), false},
        {"UINT max and INT -1", Parsed(CVariant::TYPE_UINT, "-1"), CVariant(-1), false},
        {"NaN and NaN", CVariant(std::nan("")), CVariant(std::nan("")), false},
        {"object and its text", CVariant(static_cast<IQVObject*>(&object)), CVariant("5"), true},
        {"object and INT 5", CVariant(static_cast<IQVObject*>(&object)), CVariant(5), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.what;
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    }
}

// Two numbers order by value, but a STRING makes it a text comparison, so INT 5 is not less than
// "10". Bytes compare unsigned: 0x61 comes before 0xC3, which as a signed char would be negative
// and sort first.
TEST(VariantValue, Ordering) {
    struct Case {
        const char* what;
        CVariant a;
        CVariant b;
        bool less;
        bool lessOrEqual;
    } cases[] = {
        {"INT 2 < DOUBLE 2.5", CVariant(2), CVariant(2.5), true, true},
        {"DOUBLE 2.5 vs INT 2", CVariant(2.5), CVariant(2), false, false},
        {"INT 3 vs DOUBLE 3", CVariant(3), CVariant(3.0), false, true},
        {"texts: 10 < 9", CVariant("10"), CVariant("9"), true, true},
        {"INT 5 vs STRING 10 as texts", CVariant(5), CVariant("10"), false, false},
        {"prefix first", CVariant("ab"), CVariant("abc"), true, true},
        {"bytes unsigned", CVariant("a"), CVariant("\xC3\xA4"), true, true},
        {"default reads as empty text", CVariant(), CVariant("a"), true, true},
        {"NaN", CVariant(std::nan("")), CVariant(1.0), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.IsLess(c.b), c.less) << c.what;
        EXPECT_EQ(c.a.IsLessOrEqual(c.b), c.lessOrEqual) << c.what;
        // IsGreater is the exact opposite of IsLessOrEqual, so for NaN against 1.0, where
        // IsLessOrEqual is false, it is true.
        EXPECT_EQ(c.a.IsGreater(c.b), !c.lessOrEqual) << c.what;
    }
}

// Numbers are added as doubles, so BOOL true plus UINT 4294967295 gives 4294967296 without
// wrapping. Add joins two bare texts; with has-value set on the strings the result is an empty
// STRING.
TEST(VariantValue, BinaryArithmetic) {
    // Add and Subtract pass null on when both sides are null, giving 0x7000000B, and Add counts a
    // single null as 0. Multiply and Divide return a plain 0 without the null bit.
    const CVariant nullDouble = Parsed(CVariant::TYPE_DOUBLE, "");
    const CVariant nullInt = Parsed(CVariant::TYPE_INT, "");
    struct Case {
        const char* what;
        CVariant result;
        uint32_t word;
        // Subtract parses texts, so "5" minus "1,5" is 3.5, while Multiply and Divide give 0 for a
        // text on the left. A zero divisor gives DBL_MAX whatever the sign of either operand.
        double number;    // for DOUBLE results
        const char* text; // for STRING results
    } cases[] = {
        {"Add INT and DOUBLE", CVariant::Add(CVariant(2), CVariant(0.5)), 0x6000000Bu, 2.5, ""},
        {"Add BOOL and UINT", CVariant::Add(CVariant(true), Parsed(CVariant::TYPE_UINT, "-1")),
         0x6000000Bu, 4294967296.0, ""},
        {"Add two nulls", CVariant::Add(nullDouble, nullInt), 0x7000000Bu, 0.0, ""},
        {"Add one null", CVariant::Add(nullDouble, CVariant(1)), 0x6000000Bu, 1.0, ""},
        {"Add bare strings", CVariant::Add(BareString("ab"), BareString("cd")), 0x2000000Cu, 0.0,
         "abcd"},
        {"Add flagged strings", CVariant::Add(CVariant("ab"), CVariant("cd")), 0x2000000Cu, 0.0,
         ""},
        {"Add STRING and INT", CVariant::Add(CVariant("5"), CVariant(1)), 0x2000000Cu, 0.0, ""},
        {"Subtract", CVariant::Subtract(CVariant(5), CVariant(0.5)), 0x6000000Bu, 4.5, ""},
        {"Subtract texts", CVariant::Subtract(CVariant("5"), CVariant("1,5")), 0x6000000Bu, 3.5,
         ""},
        {"Subtract two nulls", CVariant::Subtract(nullDouble, nullDouble), 0x7000000Bu, 0.0, ""},
        {"Multiply", CVariant::Multiply(CVariant(3), CVariant(2.5)), 0x6000000Bu, 7.5, ""},
        {"Multiply with a text", CVariant::Multiply(CVariant("3"), CVariant(2)), 0x6000000Bu, 0.0,
         ""},
        {"Multiply two nulls", CVariant::Multiply(nullDouble, nullDouble), 0x6000000Bu, 0.0, ""},
        {"Divide", CVariant::Divide(CVariant(7), CVariant(2)), 0x6000000Bu, 3.5, ""},
        {"Divide 1 by 0", CVariant::Divide(CVariant(1), CVariant(0)), 0x6000000Bu, DBL_MAX, ""},
        {"Divide -1 by 0", CVariant::Divide(CVariant(-1), CVariant(0)), 0x6000000Bu, DBL_MAX, ""},
        {"Divide 0 by 0.0", CVariant::Divide(CVariant(0), CVariant(0.0)), 0x6000000Bu, DBL_MAX, ""},
        {"Divide by -0.0", CVariant::Divide(CVariant(1.0), CVariant(-0.0)), 0x6000000Bu, DBL_MAX,
         ""},
        {"Divide a text", CVariant::Divide(CVariant("6"), CVariant(2)), 0x6000000Bu, 0.0, ""},
        {"Divide two nulls", CVariant::Divide(nullDouble, CVariant(2.0)), 0x6000000Bu, 0.0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.GetTypeWord(), c.word) << c.what;
        if (c.result.GetType() == CVariant::TYPE_DOUBLE) {
            EXPECT_EQ(c.result.ToDouble(), c.number) << c.what;
        } else {
            EXPECT_EQ(c.result.GetText(), c.text) << c.what;
        }
    }
    EXPECT_EQ(CVariant::Divide(CVariant(1), CVariant(0)).ToDouble(), 1.7976931348623157e308);
}

// The left side keeps its type and the sum is narrowed to it: UCHAR 250 + 71 = 321 becomes 321 -
// 256 = 65, the letter A. BOOL acts as a logical and, so true with INT 0 gives false, and false
// with true stays false.
TEST(VariantValue, AddAssignByOwnType) {
    struct Case {
        const char* what;
        CVariant value;
        // A bare text is appended to a default or to another bare STRING. A STRING with has-value
        // stays unchanged, and so does INT 3 given bare "4", whereas ULONG 1 adds the flagged text
        // "41" and becomes 42.
        CVariant other;
        uint32_t word;
        const char* text; // ToString afterwards, or the text for bare strings
    } cases[] = {
        {"BOOL and INT 0", CVariant(true), CVariant(0), 0x60000001u, "false"},
        {"BOOL and BOOL", CVariant(true), CVariant(true), 0x60000001u, "true"},
        {"BOOL false and true", CVariant(false), CVariant(true), 0x60000001u, "false"},
        {"UCHAR wraps", Parsed(CVariant::TYPE_UCHAR, "250"), CVariant(71), 0x60000003u, "A"},
        {"CHAR and DOUBLE", Parsed(CVariant::TYPE_CHAR, "64"), CVariant(1.9), 0x60000002u, "A"},
        {"INT wraps", CVariant(INT32_MAX), CVariant(1), 0x60000004u, "-2147483648"},
        {"UINT", Parsed(CVariant::TYPE_UINT, "5"), CVariant(-6), 0x60000005u, "4294967295"},
        {"SHORT wraps", Parsed(CVariant::TYPE_SHORT, "32767"), CVariant(1), 0x60000006u, "-32768"},
        {"USHORT wraps", Parsed(CVariant::TYPE_USHORT, "65535"), CVariant(1), 0x60000007u, "0"},
        {"LONG and DOUBLE", CVariant(5L), CVariant(2.9), 0x60000008u, "7"},
        {"ULONG and text", Parsed(CVariant::TYPE_ULONG, "1"), CVariant("41"), 0x60000009u, "42"},
        {"FLOAT", Parsed(CVariant::TYPE_FLOAT, "0.5"), CVariant(0.25), 0x6000000Au, "0.750000"},
        {"DOUBLE and text", CVariant(1.0), CVariant("1,5"), 0x6000000Bu, "2.5"},
        {"DOUBLE and flagged text", CVariant(1.0), CVariant("x"), 0x6000000Bu, "1"},
        {"default and bare text", CVariant(), BareString("ab"), 0x0000000Cu, "ab"},
        {"bare and bare", BareString("a"), BareString("b"), 0x0000000Cu, "ab"},
        {"flagged and bare", CVariant("a"), BareString("b"), 0x2000000Cu, "a"},
        {"INT and bare text", CVariant(3), BareString("4"), 0x60000004u, "3"},
        {"default and INT", CVariant(), CVariant(3), 0x00000000u, ""},
        {"STRING and INT", CVariant("a"), CVariant(3), 0x2000000Cu, "a"},
    };
    for (auto& c : cases) {
        c.value.AddAssign(c.other);
        EXPECT_EQ(c.value.GetTypeWord(), c.word) << c.what;
        // Without has-value ToString would be empty, so the text of a bare STRING is read
        // directly.
        if (c.value.GetTypeWord() == CVariant::TYPE_STRING) {
            EXPECT_EQ(c.value.GetText(), c.text) << c.what;
        } else {
            EXPECT_EQ(c.value.ToString(), c.text) << c.what;
        }
    }
}

// Text and number are stored side by side. AssignString replaces the text and the type word but
// not the number, so switching back to INT finds the 7 again.
TEST(VariantValue, AssignStringKeepsThePayload) {
    CVariant v(7);
    v.AssignString(CNorqString("seven"));
    EXPECT_EQ(v.GetTypeWord(), 0x2000000Cu);
    EXPECT_EQ(v.ToString(), "seven");
    v.SetType(CVariant::TYPE_INT);
    EXPECT_EQ(v.ToInt(), 7);

    // The copy takes the inactive text along with the number, although v is typed INT at this
    // point.
    CVariant copy;
    copy.CopyFrom(v);
    EXPECT_EQ(copy.GetTypeWord(), v.GetTypeWord());
    EXPECT_EQ(copy.GetText(), "seven");
    EXPECT_EQ(copy.ToInt(), 7);
}

// The value is converted to what the conversion letter needs, so the text "2,5" with %.2f prints
// 2.50. A format that does not hold exactly one supported conversion falls back to the default
// text, while %c, %n and a null value give an empty string.
TEST(VariantValue, Format) {
    FakeQVObject object("obj");
    struct Case {
        const char* what;
        CVariant value;
        // "50% off: %d" falls back because "% o" reads as a space flag with the letter o, which
        // makes two conversions. "100%%" has none and falls back too, but "fixed", without a
        // percent sign, is returned as it stands.
        const char* format;
        const char* expected;
        // Rows that omit it get a point. A comma changes only the number, not the text around it.
        char decimalSeparator = '.';
    } cases[] = {
        {"two decimals", CVariant(3.14159), "%.2f", "3.14"},
        {"unit after the number", CVariant(3.14159), "%.2f mm", "3.14 mm"},
        {"number locale", CVariant(3.14159), "%.2f mm", "3,14 mm", ','},
        {"padded int", CVariant(42), "%05d", "00042"},
        {"hex", CVariant(42), "%x", "2a"},
        {"long", CVariant(42L), "%ld", "42"},
        {"short length", CVariant(70000), "%hd", "4464"},
        {"MSVC length", CVariant(42), "%I64d", "42"},
        {"int as double", CVariant(1), "%e", "1.000000e+00"},
        {"double as int", CVariant(2.9), "%d", "2"},
        {"text as double", CVariant("2,5"), "%.2f", "2.50"},
        {"int as text", CVariant(42), "%-5s|", "42   |"},
        {"text precision", CVariant("abc"), "[%.1s]", "[a]"},
        {"object text", CVariant(static_cast<IQVObject*>(&object)), "<%s>", "<obj>"},
        {"percent literal", CVariant(42), "100%% %d", "100% 42"},
        {"no percent", CVariant(42), "fixed", "fixed"},
        {"empty format", CVariant(2.5), "", "2.5"},
        {"null value", Parsed(CVariant::TYPE_DOUBLE, ""), "%.2f", ""},
        {"char conversion", CVariant(65), "%c", ""},
        {"count conversion", CVariant(65), "x%n", ""},
        // Formats outside the contract print the default form.
        {"only %%", CVariant(42), "100%%", "42"},
        {"two conversions", CVariant(42), "%d %d", "42"},
        {"text and number", CVariant(2.5), "%s %f", "2.5"},
        {"star width", CVariant(42), "%*d", "42"},
        {"star precision", CVariant(2.5), "%.*f", "2.5"},
        {"no conversion letter", CVariant(2.5), "%5.2 mm", "2.5"},
        {"unknown letter", CVariant(2.5), "%m", "2.5"},
        {"huge width", CVariant(42), "%100000d", "42"},
        {"stray percent", CVariant(5), "50% off: %d", "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.Format(c.format, c.decimalSeparator), c.expected) << c.what;

    const CNorqString pointer = CVariant(static_cast<IQVObject*>(&object)).Format("%p");
    EXPECT_EQ(pointer.substr(0, 2), "0x");
    // Parsing in base 16 accepts the 0x prefix, and comparing numbers leaves letter case and
    // leading zeros open.
    EXPECT_EQ(std::stoull(pointer, nullptr, 16), reinterpret_cast<uintptr_t>(&object));
}
