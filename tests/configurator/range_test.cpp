// Ranges, intervals, step intervals and the range iterator.

#include "database/qv_objects.h"
#include "object_paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using cfgtest::Read;
using cfgtest::Text;

// Builds a plain range of INT elements in the given order. The tests start from such ranges and
// reach the elements both by path words such as SIZE, MIN or 1.CHECKED and by direct calls, then
// turn to intervals, whose bounds can be read by path as well.
CQVRange Ints(std::initializer_list<int> values) {
    CQVRange r;
    for (int v : values)
        r.Add(CVariant(v));
    return r;
}

TEST(Range, IndexWordsAndElementPaths) {
    CQVRange r = Ints({10, 20, 30});
    r.At(1).SetChecked(true);
    EXPECT_EQ(Read(r, "TYPE").ToInt(), 55);
    EXPECT_EQ(Read(r, "SIZE").GetTypeWord(), 0x60000005u);
    EXPECT_EQ(Read(r, "1").ToInt(), 20);
    EXPECT_TRUE(Read(r, "1.CHECKED").ToBool());
    EXPECT_FALSE(Read(r, "0.CHECKED").ToBool());
    // An index is a plain decimal number below the size, without sign, blank or leading zero. With
    // three elements the last index is 2, so 3 finds nothing, and 01.X already fails at its first
    // part.
    for (const char* notIndex : {"01", "+1", " 1", "3", "01.X", "-1"})
        Read(r, notIndex, false);
    EXPECT_EQ(Read(r, "MIN").ToInt(), 10);
    EXPECT_EQ(Read(r, "MAX").ToInt(), 30);
    EXPECT_TRUE(Read(r, "MIN_INCL").ToBool());
    // One checked element out of three is enough for the range to report the flag.
    EXPECT_TRUE(r.HasFlags(CVariant::FLAG_CHECKED));
    EXPECT_FALSE(r.HasFlags(CVariant::FLAG_HIDDEN));
    Read(r, "WORD", false);
    CQVRange empty;
    Read(empty, "MIN", false);

    EXPECT_EQ(Text(r, "2"), "30");
    std::vector<CNorqString> list;
    EXPECT_TRUE(r.GetValueList("", nullptr, list, nullptr));
    EXPECT_EQ(list, (std::vector<CNorqString>{"10", "20", "30"}));
    EXPECT_FALSE(empty.GetValueList("", nullptr, list, nullptr));

    // A plain element with a rest becomes a container.
    EXPECT_TRUE(r.SetValue("0.NAME", CVariant("first"), nullptr));
    EXPECT_EQ(Text(r, "0.NAME"), "first");
    EXPECT_FALSE(r.SetValue("3", CVariant(1), nullptr)) << "no append past the end";
    EXPECT_TRUE(r.SetValueAsString("2", "33", nullptr));
    // The text 33 was read in the type the element already had, so it is still an INT.
    EXPECT_EQ(Read(r, "2").GetType(), CVariant::TYPE_INT);
}

TEST(Range, SizeOnlyGrows) {
    CQVRange r = Ints({1, 2, 3, 4, 5});
    // With five elements, 3 would shrink the range and 5 changes nothing, so both answer false; 7
    // is accepted.
    EXPECT_FALSE(r.SetValue("SIZE", CVariant(3), nullptr));
    EXPECT_EQ(r.GetSize(), 5);
    EXPECT_FALSE(r.SetValue("SIZE", CVariant(5), nullptr));
    EXPECT_TRUE(r.SetValueAsString("SIZE", "7", nullptr));
    EXPECT_EQ(r.GetSize(), 7);
    EXPECT_FALSE(r.SetValue("SIZE", CVariant(2000000000), nullptr)) << "a size from a file";
}

TEST(Range, FindValueIndexOfAndMoves) {
    CQVRange r = Ints({1, 2, 3});
    EXPECT_EQ(r.FindValue("2.0"), 1) << "the text read as INT first";
    EXPECT_EQ(r.FindValue("4"), -1);
    EXPECT_EQ(CQVRange().FindValue("1"), -1);
    r.Add(CVariant(static_cast<IQVObject*>(new CQVIntervall(CVariant(10), CVariant(20), true, true))));
    EXPECT_EQ(r.IndexOf(CVariant(15)), 3) << "a set element contains it";
    EXPECT_EQ(r.IndexOf(CVariant(3)), 2);
    EXPECT_TRUE(r.Contains(CVariant(20)));
    EXPECT_FALSE(r.Contains(CVariant(21)));

    // The moved element lands on the target index and those in between close up: 1,2,3 becomes
    // 2,3,1.
    r.MoveElement(0, 2);
    EXPECT_EQ(Text(r, "0") + Text(r, "1") + Text(r, "2"), "231");
    r.MoveElement(2, 0);
    EXPECT_EQ(Text(r, "0") + Text(r, "1") + Text(r, "2"), "123");
    // Index 9 is past the end, so nothing moves. The copy of element 0 then goes to index 1 and
    // pushes the interval from 3 to 4, where it is duplicated to 5: four elements become six.
    r.MoveElement(0, 9);
    r.InsertCopyAfter(0);
    r.DuplicateElement(4);
    EXPECT_EQ(r.GetSize(), 6);
    EXPECT_EQ(Text(r, "1"), "1");
    auto* copy = dynamic_cast<CQVIntervall*>(r.At(5).GetObject());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, r.At(4).GetObject()) << "object elements are cloned";
    int last = 0;
    r.At(0).SetFlags(CVariant::FLAG_HIDDEN, true);
    // One of six elements is hidden, which leaves five; the second argument receives the index of
    // the last one counted, here 5.
    EXPECT_EQ(r.CountWithout(CVariant::FLAG_HIDDEN, last), 5);
    EXPECT_EQ(last, 5);
}

TEST(Range, RangeTextsAndIntervals) {
    CQVRange r = Ints({7});
    EXPECT_FALSE(r.ParseRangeText("", nullptr));
    EXPECT_EQ(r.GetSize(), 1) << "the empty text keeps the elements";
    // A comma inside brackets belongs to the interval, so this text gives three elements, not
    // four, and they replace the old 7.
    ASSERT_TRUE(r.SetValueAsString("", "1,2,[5,10]", nullptr));
    ASSERT_EQ(r.GetSize(), 3);
    EXPECT_EQ(Text(r, "1"), "2");
    EXPECT_EQ(Read(r, "2.TYPE").ToInt(), QVOBJ_INTERVALL);
    EXPECT_DOUBLE_EQ(Read(r, "2.LBOUND").ToDouble(), 5);
    EXPECT_DOUBLE_EQ(Read(r, "MAX").ToDouble(), 10) << "the last interval's upper bound";
    EXPECT_TRUE(Read(r, "MAX_INCL").ToBool());
    // An interval element's text is the form it was read from.
    EXPECT_EQ(Text(r, "2"), "[5,10]");
    CQVRange again;
    ASSERT_TRUE(again.ParseRangeText(Text(r, "2").c_str(), nullptr));
    EXPECT_EQ(Text(again, "0"), "[5,10]");

    // With an owner, elements are typed copies of it.
    CQVAttribute owner;
    // The owner's raw value sets the type: because it is an INT, the text 4 below becomes an INT
    // in the new element.
    owner.RawValue() = CVariant(0);
    ASSERT_TRUE(r.ParseRangeText("4,[1,3", &owner));
    ASSERT_EQ(r.GetSize(), 2);
    EXPECT_EQ(Read(r, "0").GetObject()->GetTypeId(), QVOBJ_ATTRIBUTE);
    EXPECT_EQ(Read(r, "0.RAW").GetType(), CVariant::TYPE_INT);
    EXPECT_EQ(Read(r, "1.UBOUND.RAW").ToInt(), 3) << "an unclosed bound still ends the interval";
    EXPECT_EQ(Text(r, "1"), "[1,3]") << "object bounds give their own values";

    // Replaces both elements by a single interval, here 1 to 5 without the 5; GetMin and GetMax
    // then report the mark of their own end.
    EXPECT_TRUE(r.SetMinMax(CVariant(1), CVariant(5), true, false));
    EXPECT_EQ(r.GetSize(), 1);
    CVariant v;
    bool inclusive = false;
    EXPECT_TRUE(r.GetMin(v, inclusive));
    EXPECT_EQ(v.ToInt(), 1);
    EXPECT_TRUE(inclusive);
    EXPECT_TRUE(r.GetMax(v, inclusive));
    EXPECT_EQ(v.ToInt(), 5);
    EXPECT_FALSE(inclusive);
    EXPECT_TRUE(r.IsInterval());
    // GetMin answers for an interval range but not for a plain list, whereas the path word MIN
    // answers for a list too.
    CQVRange plain = Ints({1});
    EXPECT_FALSE(plain.GetMin(v, inclusive));
}

TEST(Interval, EmptinessContainmentAndSteps) {
    struct Case {
        int lower, upper;
        bool lowerIn, upperIn, empty;
    } cases[] = {
        {3, 3, false, false, true}, {3, 3, true, true, false}, {3, 3, true, false, true},
        {1, 5, false, false, false}, {5, 1, true, true, true},
    };
    // Equal bounds leave one possible value, which counts only if both ends include it, so 3 to 3
    // is empty in two of its three cases. Bounds in the wrong order are empty even with both ends
    // included.
    for (const Case& c : cases) {
        CQVIntervall i(CVariant(c.lower), CVariant(c.upper), c.lowerIn, c.upperIn);
        EXPECT_EQ(i.IsEmpty(), c.empty) << c.lower << ".." << c.upper;
    }
    EXPECT_TRUE(CQVIntervall().IsEmpty()) << "no bounds";

    CQVIntervall open(CVariant(1), CVariant(5), false, false);
    EXPECT_FALSE(open.Contains(CVariant(1)));
    // The value is not rounded to the INT type of the bounds: 4.9 would become 5, which this
    // interval leaves out.
    EXPECT_TRUE(open.Contains(CVariant(4.9)));
    EXPECT_FALSE(open.Contains(CVariant(5)));
    EXPECT_EQ(Read(open, "TYPE").ToInt(), 56);
    EXPECT_EQ(open.GetOwnValue().ToInt(), 1);
    EXPECT_TRUE(open.SetValueAsString("UBOUND", "8", nullptr));
    EXPECT_EQ(Read(open, "UBOUND").GetType(), CVariant::TYPE_INT);
    EXPECT_EQ(Text(open, "UBOUND"), "8");

    CQVIntervallStep step;
    EXPECT_EQ(step.GetSetFlags(), QVSET_LOWER_INCLUSIVE);
    step.SetBounds(CVariant(0.0), CVariant(10.0), true, true);
    step.SetStep(CVariant(2.5));
    // Members are the lower bound plus whole steps: 7.5 is 0 + 3 * 2.5, while 7.0 falls between 5
    // and 7.5.
    EXPECT_TRUE(step.Contains(CVariant(7.5)));
    EXPECT_FALSE(step.Contains(CVariant(7.0)));
    EXPECT_FALSE(step.IsEmpty());
    EXPECT_DOUBLE_EQ(Read(step, "STEP").ToDouble(), 2.5);
    EXPECT_EQ(Text(step, ""), "[0,10]");
    step.SetStep(CVariant(0.0));
    EXPECT_TRUE(step.IsEmpty());
    step.SetStep(CVariant(11.0));
    EXPECT_TRUE(step.IsEmpty()) << "one step passes the upper bound";

    // Disjoint intervals, and a range against an interval.
    CQVIntervall a(CVariant(1), CVariant(3), true, true), b(CVariant(3), CVariant(6), true, true),
        c(CVariant(4), CVariant(6), true, true), d(CVariant(2), CVariant(6), true, true);
    EXPECT_TRUE(a.CheckSet(&b)) << "touching bounds, both inclusive";
    EXPECT_TRUE(a.CheckSet(&c));
    // CheckSet is true for sets that lie apart: 1 to 3 and 4 to 6 share nothing, but 2 to 6
    // overlaps 1 to 3.
    EXPECT_FALSE(a.CheckSet(&d));
    CQVRange outside = Ints({7, 8});
    // One shared element is enough for false: 2 lies within 1 to 3, even though 8 does not.
    CQVRange inside = Ints({2, 8});
    EXPECT_TRUE(a.CheckSet(&outside));
    EXPECT_FALSE(a.CheckSet(&inside));
}

TEST(Range, CopiesOwnTheirElementsAndIteratorsWalkThem) {
    // Handed to the range below and not deleted here; the pointer is kept to tell the original
    // from the clone in the copy.
    auto* owned = new CQVContainer("E");
    CQVRange r = Ints({1});
    r.Add(CVariant(static_cast<IQVObject*>(owned)));
    r.At(1).SetChecked(true);
    r.SetName("NAMED");
    CQVRange copy(r);
    EXPECT_EQ(copy.GetName(), "NAMED");
    EXPECT_NE(copy.At(1).GetObject(), owned);
    EXPECT_EQ(copy.At(1).GetObject()->GetOwner(), &copy);
    EXPECT_TRUE(copy.At(1).HasFlags(CVariant::FLAG_CHECKED)) << "the element's type word";

    // The caller owns the iterator. The one fetched through ITERATOR further down comes as an
    // opaque pointer, so it has to be cast back and deleted by hand.
    std::unique_ptr<IIterator> it(r.CreateIterator(""));
    ASSERT_TRUE(it->First());
    EXPECT_EQ(it->GetValueAsString("", nullptr), "1");
    EXPECT_TRUE(it->Next());
    EXPECT_EQ(it->GetValueAsString("", nullptr), "E");
    EXPECT_FALSE(it->Next());
    EXPECT_TRUE(it->IsEnd());
    EXPECT_EQ(it->GetCurrent(), nullptr);
    EXPECT_FALSE(it->Next()) << "stays at the end";
    // From the end position, Prev steps back onto the last element.
    EXPECT_TRUE(it->Prev());
    EXPECT_TRUE(it->Last());
    // The current value is the range's own element, not a copy of it.
    EXPECT_EQ(it->GetCurrent(), &r.At(1));

    CVariant handle;
    ASSERT_TRUE(r.GetValue("ITERATOR", handle, nullptr));
    EXPECT_EQ(handle.GetTypeWord(), 0xA000000Du);
    delete static_cast<IIterator*>(handle.GetOpaquePointer());

    CQVRange interval;
    interval.SetMinMax(CVariant(1), CVariant(2), true, true);
    std::unique_ptr<IIterator> none(interval.CreateIterator(""));
    ASSERT_TRUE(none->First());
    CVariant v;
    EXPECT_FALSE(none->GetValue("", v)) << "an interval range has no values to walk";
}

} // namespace
