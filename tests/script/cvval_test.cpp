// Script values: conversions, equality and ordering per language mode,
// arithmetic, number and radix texts, roman numerals, text growth, objects.
#include "script/cvval.h"
#include "script/function.h"
#include "script/script_pools.h"
#include "script/symt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace QVB;

namespace {

// Sets a language mode for one test and puts the default back.
class ModeScope {
public:
    // The old mode is read before the new one is applied, so nested scopes unwind in reverse
    // order: an inner legacy block inside an ECMA test returns to ECMA at its closing brace. The
    // destructor also runs when an ASSERT_ macro leaves the test early.
    explicit ModeScope(uint32_t mode) : m_saved(LanguageMode()) { ApplyLanguageMode(mode); }
    ~ModeScope() { ApplyLanguageMode(m_saved); }

private:
    uint32_t m_saved;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

CVVal Str(const char* s) {
    return CVVal(s);
}
// Taking a double parameter selects the floating-point constructor even for a whole argument:
// Dbl(1) is a double, CVVal(1) an integer.
CVVal Dbl(double d) {
    return CVVal(d);
}

} // namespace

TEST(CVValConversion, ToBool) {
    ModeScope mode(kModeEcma);
    EXPECT_FALSE(Dbl(kNaN).ToBool());
    // Text is judged by its length, not its meaning: "0" and "false" are true, the empty text is
    // false.
    EXPECT_TRUE(Str("0").ToBool());
    EXPECT_TRUE(Str("false").ToBool());
    EXPECT_FALSE(Str("").ToBool());
    EXPECT_FALSE(CVVal(0).ToBool());
    EXPECT_FALSE(UndefinedValue().ToBool());
    EXPECT_FALSE(NullValue().ToBool());
    CVVal object;
    object.NewObject(KeyToAtom("Object"));
    EXPECT_TRUE(object.ToBool());
    // The cast selects the object constructor, since a bare nullptr would also fit the text and
    // function pointers. A value with no object behind it is false, unlike the real object above.
    CVVal empty(static_cast<Symt*>(nullptr));
    EXPECT_FALSE(empty.ToBool());
}

TEST(CVValConversion, ToIntTruncatesAndCaches) {
    EXPECT_EQ(Dbl(3.9).ToInt(), 3);
    EXPECT_EQ(Dbl(-3.9).ToInt(), -3);
    // ToInt may rewrite the value it is called on, so the value needs a name for its kind to be
    // checked afterwards.
    CVVal five = Dbl(5.0);
    EXPECT_EQ(five.ToInt(), 5);
    EXPECT_EQ(five.BaseType(), kTypeInt); // an exact double becomes an integer
    // NaN has no integer form: the result is the smallest 32-bit integer and the value stays a
    // double, so the NaN is not lost. The out-of-range 1e12 below gives the same result.
    CVVal nan = Dbl(kNaN);
    EXPECT_EQ(nan.ToInt(), std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(nan.IsDouble());
    EXPECT_TRUE(std::isnan(nan.RawDouble()));
    EXPECT_EQ(Dbl(1e12).ToInt(), std::numeric_limits<int32_t>::min());
    CVVal text = Str("42");
    EXPECT_EQ(text.ToInt(), 42);
    EXPECT_TRUE(text.IsString()); // the number is only a cache
    EXPECT_TRUE(text.HasIntForm());
}

TEST(CVValConversion, ToNumberOfTexts) {
    ModeScope mode(kModeFullEcma);
    EXPECT_DOUBLE_EQ(Str("3,5").ToNumber(), 3.5);
    // The flag asks for a strict reading. Lenient reading takes the leading number and stops at
    // "a", giving 12; strict reading wants the whole text to be a number and gives NaN.
    EXPECT_DOUBLE_EQ(Str("12abc").ToNumber(false), 12);
    EXPECT_TRUE(std::isnan(Str("12abc").ToNumber(true)));
    EXPECT_DOUBLE_EQ(Str("").ToNumber(true), 0);
    EXPECT_DOUBLE_EQ(Str("0x1F").ToNumber(), 31);
    EXPECT_DOUBLE_EQ(Str("  007").ToNumber(), 7);
    EXPECT_TRUE(std::isnan(UndefinedValue().ToNumber(true)));
    // The same value read both ways keeps both answers apart.
    CVVal v = Str("12abc");
    // The order matters: the strict reading comes first, so if both readings shared one cached
    // number, the lenient call would return the NaN instead of 12.
    EXPECT_TRUE(std::isnan(v.ToNumber(true)));
    EXPECT_DOUBLE_EQ(v.ToNumber(false), 12);
}

TEST(CVValConversion, StrictnessCountsOnlyInFullEcma) {
    ModeScope mode(kModeEcma);
    // Outside full ECMA mode the strict flag changes nothing: the leading 12 is still taken, and
    // undefined reads as 0 where full ECMA gives NaN.
    EXPECT_DOUBLE_EQ(Str("12abc").ToNumber(true), 12);
    EXPECT_DOUBLE_EQ(UndefinedValue().ToNumber(true), 0);
}

TEST(CVValConversion, IsNaN) {
    ModeScope mode(kModeEcma);
    CVVal boolean = CVVal::FromAtom(KeyToAtom("true"));
    EXPECT_FALSE(boolean.IsNaN());
    EXPECT_TRUE(UndefinedValue().IsNaN());
    EXPECT_FALSE(Str("").IsNaN());
    EXPECT_FALSE(Str("123  ").IsNaN());
    // IsNaN looks at the whole text, although ToNumber(true) accepts "12abc" as 12 in this same
    // mode. Trailing blanks and the empty text still count as numeric.
    EXPECT_TRUE(Str("123a").IsNaN());
    EXPECT_FALSE(NullValue().IsNaN());
    EXPECT_TRUE(Dbl(kNaN).IsNaN());
    EXPECT_FALSE(Dbl(kInf).IsFinite());
    EXPECT_TRUE(Str("7").IsFinite());
    EXPECT_EQ(Dbl(kNaN).ClassifyNonFinite(), 0x93);
    EXPECT_EQ(Dbl(-kInf).ClassifyNonFinite(), 0x204);
    EXPECT_EQ(Dbl(1.5).ClassifyNonFinite(), 0);
    // The denormal shares its result with NaN although it is finite, so a nonzero classification
    // does not by itself prove that the value is NaN or infinite.
    EXPECT_EQ(Dbl(5e-324).ClassifyNonFinite(), 0x93); // a denormal
}

TEST(CVValConversion, OtherIntegerConversions) {
    EXPECT_EQ(CVVal(-1).ToUInt32(), 4294967295u);
    // The conversion wraps modulo 2^32: 4294967297 is 2^32 + 1 and gives 1. A fraction is cut off
    // first, so -1.5 becomes -1 and then 4294967295.
    EXPECT_EQ(Dbl(4294967297.0).ToUInt32(), 1u);
    EXPECT_EQ(Dbl(-1.5).ToUInt32(), 4294967295u);
    EXPECT_EQ(Str("9000000000").ToInt64(), 9000000000LL);
    EXPECT_EQ(Str("x").ToInt64(), 0);
    EXPECT_EQ(Dbl(-2.9).ToInt64(), -2);
    CVVal big;
    // A value too large for 32 bits is kept as decimal text, which preserves its digits and can be
    // read back with ToInt64. One that fits, like the -5 below, becomes a plain integer and
    // replaces the text.
    big.SetInt64(9000000000LL);
    EXPECT_TRUE(big.IsString());
    EXPECT_EQ(big.GetString(), "9000000000");
    big.SetInt64(-5);
    EXPECT_EQ(big.BaseType(), kTypeInt);
}

TEST(CVValConversion, ToNumeric) {
    ModeScope mode(kModeEcma);
    CVVal v;
    // The result goes into the receiver and the argument is the source. With true an integer is
    // wanted, so the leading 12.7 is cut to 12; with false the fraction stays.
    v.ToNumeric(Str("12.7px"), true);
    EXPECT_EQ(v.BaseType(), kTypeInt);
    EXPECT_EQ(v.RawInt(), 12);
    v.ToNumeric(Str("12.7px"), false);
    EXPECT_EQ(v.BaseType(), kTypeDouble);
    EXPECT_DOUBLE_EQ(v.RawDouble(), 12.7);
    v.ToNumeric(Dbl(4.0), false);
    EXPECT_EQ(v.BaseType(), kTypeDouble); // also when integral
    // An integer is asked for, but 1e10 exceeds the 32-bit range, so the value stays a double
    // instead of being cut down.
    v.ToNumeric(Dbl(1e10), true);
    EXPECT_EQ(v.BaseType(), kTypeDouble);
    v.ToNumeric(Str("abc"), false);
    EXPECT_TRUE(v.IsNaN());
    v.ToNumeric(UndefinedValue(), false);
    EXPECT_TRUE(v.IsNaN());
    {
        ModeScope legacy(kModeLegacy);
        v.ToNumeric(Str("abc"), false);
        EXPECT_EQ(v.BaseType(), kTypeInt); // legacy mode has no NaN
        EXPECT_EQ(v.RawInt(), 0);
    }
}

TEST(CVValConversion, PropertyKeys) {
    // With true, a non-negative integer can serve as the key itself; with false, the same number
    // goes through its text to an atom.
    EXPECT_EQ(CVVal(3).ToPropertyKey(true), 3);
    EXPECT_EQ(CVVal(3).ToPropertyKey(false), KeyToAtom("3"));
    EXPECT_EQ(Dbl(2.7).ToPropertyKey(true), 2);
    EXPECT_EQ(Str("17").ToPropertyKey(true), 17);
    EXPECT_EQ(Str("17").ToPropertyKey(false), KeyToAtom("17"));
    // The whole text has to be a number to become an index. "1x", negative numbers and numbers
    // beyond the integer range fall back to the atom of their text.
    EXPECT_EQ(Str("1x").ToPropertyKey(true), KeyToAtom("1x"));
    EXPECT_EQ(CVVal(-1).ToPropertyKey(true), KeyToAtom("-1"));
    EXPECT_EQ(Dbl(1e20).ToPropertyKey(true), KeyToAtom("1e+20"));
}

TEST(CVValConversion, WideText) {
    // The four bytes after "a" encode one code point, U+1F600, which UTF-16 writes as a surrogate
    // pair. Hence three units: one for "a" and two for the pair.
    CVVal v = Str("a\xF0\x9F\x98\x80");
    std::u16string wide = v.ToWString();
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[1], 0xD83D);
    EXPECT_EQ(wide[2], 0xDE00);
    CVVal back(wide);
    EXPECT_EQ(back.GetString(), "a\xF0\x9F\x98\x80");
    char16_t buffer[2] = {0, 0};
    // The return value is the full length needed, 3, not the number of units written, so comparing
    // it with the buffer size reveals a cut text.
    EXPECT_EQ(v.ToWideBuffer(buffer, 2, false), 3);
    EXPECT_EQ(buffer[0], u'a');
    // The pair does not fit: its first half is not written alone.
    EXPECT_EQ(buffer[1], 0);
    // Invalid UTF-8 is repaired when the value is converted in place.
    CVVal latin = Str("\xFC");
    latin.ConvertToString();
    // The lone byte 0xFC is taken as code point U+00FC, whose UTF-8 form is the two bytes C3 BC.
    EXPECT_EQ(latin.GetString(), "\xC3\xBC");
}

TEST(CVValText, NumberTextsPerMode) {
    // The special values come from dividing by zero (1/0, -1/0, 0/0), so the texts below are
    // checked on real results of Divide.
    CVVal inf = Dbl(1.0), ninf = Dbl(-1.0), nan = Dbl(0.0);
    inf.Divide(CVVal(0.0));
    ninf.Divide(CVVal(0.0));
    nan.Divide(CVVal(0.0));
    {
        ModeScope mode(kModeEcma);
        // The text is taken from a copy, which leaves the original untouched for the RawDouble
        // calls in the legacy part.
        EXPECT_EQ(CVVal(inf).GetString(), "Infinity");
        EXPECT_EQ(CVVal(ninf).GetString(), "-Infinity");
        EXPECT_EQ(CVVal(nan).GetString(), "NaN");
    }
    ModeScope mode(kModeLegacy);
    char buf[48];
    for (double d : {inf.RawDouble(), ninf.RawDouble(), nan.RawDouble(), 0.1, 1e21, 2.0 / 3.0, -0.0,
                     123456789012345678.0}) {
        // The expected text is computed, not written out, because the C library decides how
        // infinity and NaN are spelled. Legacy texts have to match its 15-digit format.
        std::snprintf(buf, sizeof buf, "%.15g", d);
        EXPECT_EQ(Dbl(d).GetString(), buf) << d;
    }
    EXPECT_EQ(Dbl(0.1).GetString(), "0.1");
    EXPECT_EQ(Dbl(1e21).GetString(), "1e+21");
    EXPECT_EQ(Dbl(2.0 / 3.0).GetString(), "0.666666666666667");
}

TEST(CVValText, PrimitiveTexts) {
    ModeScope mode(kModeFullEcma);
    EXPECT_EQ(NullValue().GetString(), "null");
    EXPECT_EQ(UndefinedValue().GetString(), "undefined");
    EXPECT_EQ(CVVal::FromBool(true).GetString(), "true");
    EXPECT_EQ(CVVal(-12).GetString(), "-12");
    CVVal n(7);
    n.BuildPrimitiveText(true);
    EXPECT_TRUE(n.IsString());
    EXPECT_EQ(n.ToInt(), 7); // the number stays cached
    CVVal f;
    f.Format("%d-%s", 4, "x");
    EXPECT_EQ(f.GetString(), "4-x");
}

TEST(CVValText, RadixTexts) {
    CNorqString out;
    EXPECT_TRUE(CVVal::FormatIntRadix(255, out, 16));
    EXPECT_EQ(out, "ff");
    EXPECT_TRUE(CVVal::FormatIntRadix(-5, out, 2));
    EXPECT_EQ(out, "-101");
    // The smallest integer has no positive counterpart in 32 bits, so its magnitude 2^31 must be
    // formed without signed overflow: a one and 31 zeros in binary, 80000000 in hex.
    EXPECT_TRUE(CVVal::FormatIntRadix(std::numeric_limits<int32_t>::min(), out, 2));
    EXPECT_EQ(out, "-1" + std::string(31, '0'));
    EXPECT_TRUE(CVVal::FormatIntRadix(std::numeric_limits<int32_t>::min(), out, 16));
    EXPECT_EQ(out, "-80000000");
    EXPECT_TRUE(CVVal::FormatIntRadix(0, out, 7));
    EXPECT_EQ(out, "0");
    EXPECT_TRUE(CVVal::FormatIntRadix(35, out, 36));
    EXPECT_EQ(out, "z");
    // A radix above 36 has no digit letters. The call reports failure and also clears the "z" left
    // in out by the call before.
    EXPECT_FALSE(CVVal::FormatIntRadix(5, out, 37));
    EXPECT_EQ(out, "");

    CVVal text;
    CVVal(255).ToRadixText(CVVal(16), text);
    EXPECT_EQ(text.GetString(), "ff");
    CVVal(1994).ToRadixText(Str("roman"), text);
    EXPECT_EQ(text.GetString(), "MCMXCIV");
    // Radix 1 is refused as well, and the roman text from the previous call is replaced by an
    // empty one.
    CVVal(5).ToRadixText(CVVal(1), text);
    EXPECT_TRUE(text.IsEmptyString());
}

TEST(CVValText, ParseIntRadix) {
    // Blanks, a sign and a 0x prefix are skipped before the digits: "0x1A" is 1 * 16 + 10 = 26.
    // Reading stops at the first character that is no digit of the radix, so "101x" gives 5. An
    // invalid radix or an empty text gives the integer 0.
    struct Case {
        const char* text;
        CVVal radix;
        double expected;
    } cases[] = {
        {"ff", CVVal(16), 255},          {"0x1A", CVVal(16), 26},     {"  -z", CVVal(36), -35},
        {"101x", CVVal(2), 5},           {"12", CVVal(37), 0},        {"", CVVal(10), 0},
        {"MCMXCIV", Str("roman"), 1994}, {"-XIV", Str("roman"), -14},
    };
    for (const Case& c : cases) {
        CVVal v;
        v.ParseIntRadix(Str(c.text), c.radix);
        EXPECT_EQ(v.BaseType(), kTypeInt) << c.text;
        EXPECT_EQ(v.ToNumber(), c.expected) << c.text;
    }
    CVVal big;
    // Ten hex digits f make 16^10 - 1, too large for 32 bits, so the result moves to a double,
    // which still holds it exactly.
    big.ParseIntRadix(Str("ffffffffff"), CVVal(16));
    EXPECT_EQ(big.BaseType(), kTypeDouble);
    EXPECT_DOUBLE_EQ(big.RawDouble(), 1099511627775.0);
}

TEST(CVValText, RomanNumerals) {
    CNorqString out;
    CVVal::ToRoman(1994, out);
    EXPECT_EQ(out, "MCMXCIV");
    // 3998 is the largest number written; 3999 gives an empty text. Since out still held
    // "MCMXCIV", this also shows that the old text is cleared.
    CVVal::ToRoman(3999, out);
    EXPECT_EQ(out, "");
    CVVal::ToRoman(3998, out);
    EXPECT_EQ(out, "MMMCMXCVIII");
    CVVal::ToRoman(-14, out);
    EXPECT_EQ(out, "-XIV");
    CVVal::ToRoman(0, out);
    EXPECT_EQ(out, "");
    // A smaller numeral before a larger one is subtracted: M + CM + XC + IV is 1000 + 900 + 90 +
    // 4.
    EXPECT_EQ(CVVal::ParseRoman("MCMXCIV"), 1994);
    EXPECT_EQ(CVVal::ParseRoman("-XIV"), -14);
    EXPECT_EQ(CVVal::ParseRoman("MMMCMXCVIII"), 3998);
}

TEST(CVValEquality, StringAgainstNumberPerMode) {
    {
        ModeScope mode(kModeLegacy);
        // The left operand decides here: a text on the left is compared as text, and "1.0" differs
        // from "1"; a number on the left reads the other side as a number. Swapping the operands
        // changes the answer until full ECMA mode makes both directions numeric.
        EXPECT_FALSE(Str("1.0").LooseEquals(CVVal(1)));
        EXPECT_TRUE(CVVal(1).LooseEquals(Str("1.0")));
    }
    {
        ModeScope mode(kModeEcma);
        EXPECT_FALSE(Str("1.0").LooseEquals(CVVal(1)));
        EXPECT_TRUE(CVVal(1).LooseEquals(Str("1.0")));
    }
    ModeScope mode(kModeFullEcma);
    EXPECT_TRUE(Str("1.0").LooseEquals(CVVal(1)));
    EXPECT_TRUE(CVVal(1).LooseEquals(Str("1.0")));
    EXPECT_FALSE(Str("abc").LooseEquals(Dbl(kNaN)));
    // Here "x" is not read as 0, which would make the two equal, while the empty text does count
    // as 0.
    EXPECT_FALSE(CVVal(0).LooseEquals(Str("x")));
    EXPECT_TRUE(CVVal(0).LooseEquals(Str("")));
}

TEST(CVValEquality, NullAndUndefined) {
    ModeScope mode(kModeEcma);
    // Operand order matters again: undefined on the left equals 0, undefined on the right does
    // not.
    EXPECT_TRUE(UndefinedValue().LooseEquals(CVVal(0)));
    EXPECT_FALSE(CVVal(0).LooseEquals(UndefinedValue()));
    EXPECT_TRUE(NullValue().LooseEquals(CVVal::FromAtom(KeyToAtom("false"))));
    EXPECT_TRUE(NullValue().LooseEquals(UndefinedValue()));
    EXPECT_FALSE(NullValue().StrictEquals(UndefinedValue()));
    // Strict equality separates null from undefined and numbers from texts, but treats integer and
    // double as one number type.
    EXPECT_TRUE(CVVal(2).StrictEquals(Dbl(2.0)));
    EXPECT_FALSE(CVVal(1).StrictEquals(Str("1")));
    EXPECT_FALSE(Dbl(kNaN).LooseEquals(Dbl(kNaN)));
}

TEST(CVValEquality, ObjectsAndFunctions) {
    CVVal a;
    a.NewObject(KeyToAtom("Object"));
    // Copying a value shares its object, and equality goes by identity: c has the same class but
    // its own object, so it differs from a. The count of 2 below stands for a and b.
    CVVal b(a);
    EXPECT_TRUE(a.LooseEquals(b));
    CVVal c;
    c.NewObject(KeyToAtom("Object"));
    EXPECT_FALSE(a.LooseEquals(c));
    EXPECT_EQ(a.GetObject()->m_refCount.load(), 2);
    EXPECT_EQ(a.GetTrackedObject(), a.GetObject());

    // A function value assigned over an object holds only the function.
    CVVal fn(new ConstValueFn(CVVal(1)));
    // This copy raises the count to 3. Assigning the function has to give that reference back,
    // which the final count of 2 confirms.
    CVVal target(a);
    target = fn;
    EXPECT_EQ(target.GetObject(), nullptr);
    ASSERT_NE(target.GetFunction(), nullptr);
    EXPECT_EQ(target.GetFunction(), fn.GetFunction()); // shared, not cloned
    EXPECT_EQ(a.GetObject()->m_refCount.load(), 2);
}

// A function shares its field with the double: every change of kind lets
// the function go, and a value that becomes a function or an object never
// takes its former double for one.
TEST(CVValEquality, FunctionFieldAcrossKinds) {
    // Counts its living instances through a reference, so the counter must outlive the values that
    // hold them. The copy constructor counts too, so an unwanted clone would show up as 2.
    struct Counted final : IFunction {
        explicit Counted(int& alive) : alive(alive) { ++alive; }
        Counted(const Counted& other) : IFunction(other), alive(other.alive) { ++alive; }
        ~Counted() override { --alive; }
        IFunction* Clone() const override { return new Counted(*this); }
        FunctionType RuntimeType() const override { return FunctionType::ConstValueFn; }
        int32_t Kind() const override { return kFnKindConst; }
        bool Run(CCorvelExecuter*, TreeNode*, CVVal*) override { return false; }
        int& alive;
    };
    ModeScope mode(kModeFullEcma);
    int alive = 0;
    // Each case turns a function value into another kind by a different route. The lambdas capture
    // nothing, so they convert to the plain function pointer.
    const struct {
        const char* name;
        void (*change)(CVVal&);
        double number; // NaN: the result is a string
    } cases[] = {
        {"AddInt", [](CVVal& v) { v.AddInt(1); }, 2},
        {"Append", [](CVVal& v) { v.AppendString("x"); }, kNaN},
        {"ConvertToString", [](CVVal& v) { v.ConvertToString(); }, kNaN},
        {"SetCString", [](CVVal& v) { v.SetCString("t"); }, kNaN},
        {"Assign double", [](CVVal& v) { v = Dbl(2.5); }, 2.5},
        {"Assign text", [](CVVal& v) { v = Str("7"); }, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CVVal v(new Counted(alive));
            v.ShareObject(Symt::Allocate(KeyToAtom("Function"), false));
            // Made before the change, so v and copy hold the same function. The change may release
            // v's share alone: a count of 0 would mean it was destroyed under the copy, 2 that it
            // was cloned.
            CVVal copy(v);
            c.change(v);
            EXPECT_FALSE(v.IsFunction());
            EXPECT_EQ(v.GetFunction(), nullptr);
            if (std::isnan(c.number))
                EXPECT_TRUE(v.IsString());
            else
                EXPECT_EQ(v.ToNumber(), c.number);
            EXPECT_EQ(alive, 1); // the copy still holds it
            EXPECT_TRUE(copy.IsFunction());
        }
        // Both values are gone here. A count above 0 would be a leak, one below 0 a double
        // release.
        EXPECT_EQ(alive, 0);
    }

    // A double whose bits read like an address, turned into an object or a
    // function value, holds exactly what it was given.
    const double pattern = std::bit_cast<double>(uint64_t{0x00007f5a5a5a5a58});
    CVVal d = Dbl(pattern);
    d.NewObject(KeyToAtom("Object"));
    EXPECT_EQ(d.GetFunction(), nullptr);
    CVVal e = Dbl(pattern);
    CVVal holder;
    holder.NewObject(KeyToAtom("Object"));
    e = holder;
    EXPECT_EQ(e.GetFunction(), nullptr);
    CVVal g = Dbl(pattern);
    CVVal fn(new Counted(alive));
    g = fn;
    EXPECT_EQ(g.GetFunction(), fn.GetFunction());
    // Drops g's share of the function and stores a number in the same field. The function lives on
    // through fn until SetInt releases the last reference.
    g.SetDouble(1.5);
    EXPECT_EQ(g.GetFunction(), nullptr);
    EXPECT_EQ(g.RawDouble(), 1.5);
    fn.SetInt(0);
    EXPECT_EQ(alive, 0);
}

TEST(CVValOrder, Compare) {
    ModeScope mode(kModeEcma);
    EXPECT_LT(CVVal(1).Compare(CVVal(2)), 0);
    EXPECT_GT(Str("b").Compare(Str("a")), 0);
    EXPECT_EQ(Dbl(1.5).Compare(Dbl(1.5)), 0);
    // Compare returns 1 when either side is NaN, in both orders, so its result is no consistent
    // ordering there. CompareOrdered reports that case by returning false; r is meaningful when it
    // returns true.
    EXPECT_EQ(Dbl(kNaN).Compare(Dbl(1)), 1);
    EXPECT_EQ(Dbl(1).Compare(Dbl(kNaN)), 1);
    EXPECT_LT(CVVal(1).Compare(Dbl(1.5)), 0);
    // As numbers 10 is above 9; as texts "10" sorts before "9" because '1' precedes '9', which is
    // what the legacy block below expects.
    EXPECT_GT(Str("10").Compare(CVVal(9)), 0); // numeric outside legacy mode
    int r = 0;
    EXPECT_FALSE(Dbl(kNaN).CompareOrdered(Dbl(1), r));
    EXPECT_TRUE(CVVal(1).CompareOrdered(CVVal(1), r));
    EXPECT_EQ(r, 0);
    {
        ModeScope legacy(kModeLegacy);
        EXPECT_LT(Str("10").Compare(CVVal(9)), 0); // text comparison
    }
}

TEST(CVValArithmetic, IntegerOverflowAndDivision) {
    CVVal v(2147483647);
    v.Add(CVVal(1));
    EXPECT_EQ(v.BaseType(), kTypeDouble);
    EXPECT_DOUBLE_EQ(v.RawDouble(), 2147483648.0);
    // The product is 2^32, which would wrap to 0 in 32 bits; integer arithmetic switches to double
    // when the result does not fit.
    CVVal m(65536);
    m.Multiply(CVVal(65536));
    EXPECT_EQ(m.BaseType(), kTypeDouble);
    CVVal s(std::numeric_limits<int32_t>::min());
    s.Subtract(CVVal(1));
    EXPECT_EQ(s.BaseType(), kTypeDouble);
    // Division keeps the integer kind when it comes out even: 6 / 2 stays the integer 3, while 7 /
    // 2 becomes the double 3.5.
    CVVal q(7);
    q.Divide(CVVal(2));
    EXPECT_EQ(q.BaseType(), kTypeDouble);
    EXPECT_DOUBLE_EQ(q.RawDouble(), 3.5);
    CVVal e(6);
    e.Divide(CVVal(2));
    EXPECT_EQ(e.BaseType(), kTypeInt);
    EXPECT_EQ(e.RawInt(), 3);
    CVVal z(1);
    z.Divide(CVVal(0));
    EXPECT_EQ(z.RawDouble(), kInf);
    // The one integer quotient that overflows: 2^31 is one more than the largest 32-bit integer,
    // so the division has to be done in double.
    CVVal mn(std::numeric_limits<int32_t>::min());
    mn.Divide(CVVal(-1));
    EXPECT_DOUBLE_EQ(mn.RawDouble(), 2147483648.0);
    CVVal inc(2147483647);
    inc.AddInt(1);
    EXPECT_EQ(inc.BaseType(), kTypeDouble);
    CVVal dec(3);
    dec.AddInt(-1);
    EXPECT_EQ(dec.RawInt(), 2);
}

TEST(CVValArithmetic, AddWithStrings) {
    {
        ModeScope mode(kModeLegacy);
        CVVal s = Str("2");
        s.Add(CVVal(1));
        EXPECT_TRUE(s.IsString());
        EXPECT_EQ(s.GetString(), "21");
        // In legacy mode the left operand picks the operation: text on the left appends, a number
        // on the left adds and reads "2" as 2. The sum is a double even though it is whole.
        CVVal i(1);
        i.Add(Str("2"));
        EXPECT_EQ(i.BaseType(), kTypeDouble);
        EXPECT_DOUBLE_EQ(i.RawDouble(), 3);
        CVVal sub = Str("5");
        sub.Subtract(CVVal(2));
        EXPECT_DOUBLE_EQ(sub.RawDouble(), 3);
    }
    ModeScope mode(kModeFullEcma);
    CVVal i(1);
    // In full ECMA mode a text on either side means joining, so the same operands that gave 3
    // above now give "12".
    i.Add(Str("2"));
    EXPECT_TRUE(i.IsString());
    EXPECT_EQ(i.GetString(), "12");
    CVVal self = Str("ab");
    // Source and target are the same value, so growing the buffer must not invalidate the text
    // still to be appended.
    self.Add(self);
    EXPECT_EQ(self.GetString(), "abab");
    CVVal u = UndefinedValue();
    u.Add(CVVal(1));
    EXPECT_TRUE(u.IsNaN());
}

TEST(CVValText, StringGrowth) {
    CVVal v(std::string(60, 'a'));
    v.Append("bbbbbbbbbb", 10); // 70 bytes: past 64 and past the capacity
    // A tenth more than 70, rounded to a multiple of 64, would be 128; the capacity of 256 shows
    // that short texts follow another growth step than the long one below.
    EXPECT_EQ(v.RawBuffer()->capacity(), 256u);
    CVVal w(std::string(300, 'a'));
    // The growth rule shows only if the append has to reallocate, so the test stops here if the
    // starting buffer could already hold 1000 bytes.
    ASSERT_LT(w.RawBuffer()->capacity(), 1000u);
    w.Append(std::string(700, 'b').c_str(), 700);
    EXPECT_EQ(w.GetString().size(), 1000u);
    EXPECT_EQ(w.RawBuffer()->capacity(), 1152u); // 1000 * 110 / 100, to a multiple of 64
    CVVal small = Str("ab");
    small.AppendString("cd");
    EXPECT_EQ(small.GetString(), "abcd");
    CVVal n(5);
    n.AppendString("x");
    EXPECT_EQ(n.GetString(), "5x");
    EXPECT_TRUE(n.IsString());
}

TEST(CVValAssign, ReadOnlyAndMove) {
    CVVal ro(5);
    ro.SetAttributeFlags(kValueReadOnly);
    // With true passed, Assign leaves a read-only value as it is, and 5 survives without an error.
    ro.Assign(CVVal(6), true);
    EXPECT_EQ(ro.RawInt(), 5);
    // The heap copy keeps the attributes, and the caller owns it, hence the delete below.
    CVVal* heap = ro.CloneToHeap();
    EXPECT_TRUE(heap->IsReadOnly());
    CVVal plain(*heap);
    EXPECT_FALSE(plain.IsReadOnly()); // assignment drops the attributes
    delete heap;

    CVVal from = Str("moved text");
    // The buffer address is remembered to prove that MoveTo hands the buffer over instead of
    // copying the text. The source is left without one.
    const CNorqString* buffer = from.RawBuffer();
    CVVal to(3);
    from.MoveTo(to);
    EXPECT_EQ(to.RawBuffer(), buffer);
    EXPECT_EQ(to.GetString(), "moved text");
    EXPECT_EQ(from.RawBuffer(), nullptr);
    CVVal bytes;
    // Four bytes are passed, yet the value counts as empty because the first byte is zero.
    bytes.SetBytes("\0abc", 4);
    EXPECT_TRUE(bytes.IsEmptyString());
}

TEST(CVValAtoms, ValuesFromAtoms) {
    {
        ModeScope mode(kModeLegacy);
        EXPECT_EQ(CVVal::FromAtom(KeyToAtom("true")).BaseType(), kTypeBool);
        EXPECT_EQ(CVVal::FromAtom(KeyToAtom("null")).BaseType(), kTypeInt);
        EXPECT_EQ(UndefinedValue().BaseType(), kTypeInt);
        CVVal b;
        // Legacy mode stores a boolean set this way as an integer, whereas the atom "true" above
        // still gives the boolean kind.
        b.SetBool(true);
        EXPECT_EQ(b.BaseType(), kTypeInt);
    }
    ModeScope mode(kModeEcma);
    EXPECT_EQ(CVVal::FromAtom(KeyToAtom("null")).BaseType(), kTypeNull);
    EXPECT_EQ(UndefinedValue().BaseType(), kTypeUndefined);
    // An atom that names no built-in primitive yields an object whose class is that atom.
    CVVal obj = CVVal::FromAtom(KeyToAtom("Widget"));
    ASSERT_NE(obj.GetObject(), nullptr);
    EXPECT_EQ(obj.ObjectClassAtom(), KeyToAtom("Widget"));
    CVVal t;
    // Unlike FromAtom, SetAtom does not treat "true" as a boolean; it takes the atom as a class
    // name, and GetTrackedObject reports no object for it.
    t.SetAtom(KeyToAtom("true"));
    EXPECT_EQ(t.ObjectClassAtom(), KeyToAtom("true")); // an object of that class
    EXPECT_EQ(t.GetTrackedObject(), nullptr);

    std::ostringstream os;
    CVVal::CorvelValueToText(os, obj);
    os << "|";
    // A boolean is written as 1 here, not as the word that GetString gives in full ECMA mode.
    CVVal::CorvelValueToText(os, CVVal::FromBool(true));
    EXPECT_EQ(os.str(), "Widget (object)|1");
    // The dot is inserted when the left part has text; dots inside the right part are kept.
    EXPECT_EQ(CVVal::JoinKeyPath(Str("SN1"), Str("A.B")).GetString(), "SN1.A.B");
    EXPECT_EQ(CVVal::JoinKeyPath(Str(""), Str("A")).GetString(), "A");
}
