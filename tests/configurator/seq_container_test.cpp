// The named-value list, the sequence container and the dimension container.

#include "database/qv_objects.h"
#include "object_paths.h"
#include "database/unit_server.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using cfgtest::Read;
using cfgtest::Text;

// Five entries under three names, so the name index has to keep several positions per name and
// give them in ascending order. End() means both "no such name" and "no further entry", which is
// what stops the loop.
TEST(IndexedValueVector, FindAndFindNextVisitEveryEntryOfAName) {
    CIndexedValueVector v;
    v.Append("A", CVariant(0));
    v.Append("B", CVariant(1));
    v.Append("A", CVariant(2));
    v.Append("C", CVariant(3));
    v.Append("A", CVariant(4));
    std::vector<size_t> seen;
    for (size_t at = v.Find("A"); at != v.End(); at = v.FindNext("A", at, false))
        seen.push_back(at);
    EXPECT_EQ(seen, (std::vector<size_t>{0, 2, 4}));
    EXPECT_EQ(v.Find("Z"), v.End());
    EXPECT_EQ(v.FindNext("C", 0, true), 3u) << "the only entry of the name";
    EXPECT_EQ(v.FindNext("C", 3, false), v.End());
    EXPECT_EQ(v.FindNext("A", 0, true), 2u) << "several entries: the next one";
    // Erasing position 0 moves the later entries down by one: the A holding 2 goes from position 2
    // to 1. An index that kept the old positions would still answer 2.
    v.EraseAt(0);
    EXPECT_EQ(v.Find("A"), 1u) << "the index follows the erase";
    EXPECT_EQ(v.At(1).value.ToInt(), 2);
}

TEST(SeqContainer, RepeatedNamesPositionsAndOwnership) {
    CQVSeqContainer s;
    s.SetID("ITEMS");
    EXPECT_TRUE(s.SetValue("N", CVariant(1), nullptr));
    // Setting a name that is already present adds an entry instead of overwriting the first, so a
    // read by name gives 1 and a read of position 1 gives 2.
    EXPECT_TRUE(s.SetValue("N", CVariant(2), nullptr));
    EXPECT_EQ(Read(s, "SIZE").ToInt(), 2) << "both entries";
    EXPECT_EQ(Read(s, "N").ToInt(), 1) << "the first of the name";
    EXPECT_EQ(Read(s, "1").ToInt(), 2);
    EXPECT_EQ(Read(s, "ID").ToString(), "ITEMS");
    EXPECT_EQ(Text(s, ""), "ITEMS");
    EXPECT_EQ(s.GetChildCount(), 2) << "no ID entry is written";
    EXPECT_EQ(Read(s, "TYPE").ToInt(), 69);

    // The name before the dot does not exist yet, so the container makes a child container for it,
    // owns it, and places it at position 2 behind the two N entries.
    ASSERT_TRUE(s.SetValue("POS.X", CVariant("x1"), nullptr));
    auto* pos = dynamic_cast<CQVContainer*>(Read(s, "2").GetObject());
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->GetOwner(), &s);
    EXPECT_EQ(pos->GetID(), "POS");
    EXPECT_EQ(Read(s, "2.X").ToString(), "x1");
    Read(s, "01.X", false);
    // The leading zero keeps "01" from being read as position 1. It becomes a new entry at
    // position 3, which is why the text set next is found at "4".
    s.SetValue("01", CVariant(7), nullptr);
    EXPECT_EQ(Read(s, "01").ToInt(), 7) << "01 is a name";
    EXPECT_TRUE(s.SetValueAsString("N", "text", nullptr));
    EXPECT_EQ(Read(s, "4").GetType(), CVariant::TYPE_STRING) << "appended";
    // A position, unlike a name, addresses an existing entry and replaces its value in place.
    EXPECT_TRUE(s.SetValueAsString("0", "9", nullptr));
    EXPECT_EQ(Read(s, "0").ToInt(), 9);
    EXPECT_FALSE(s.SetValue("0.X", CVariant(1), nullptr)) << "a plain entry takes no rest";
    EXPECT_TRUE(s.HasValue("N"));

    // Object entries the container owns go with it; borrowed ones stay.
    CQVContainer borrowed("B");
    // The last argument leaves ownership with the test. The object lives on the stack, so the
    // container must not delete it.
    s.AppendEntry("BORROWED", &borrowed, false);
    // Copied before the reset, because pos is destroyed with the entries of s. The copy must hold
    // its own POS container, not the same pointer.
    CQVSeqContainer copy(s);
    EXPECT_NE(copy.Entries().At(2).value.GetObject(), pos);
    EXPECT_EQ(Read(copy, "POS.X").ToString(), "x1");
    s.ResetObserver();
    EXPECT_EQ(Read(s, "SIZE").ToInt(), 0) << "reset empties it";
    EXPECT_EQ(Text(borrowed, ""), "B");
    Read(s, "0", false);
}

TEST(SeqContainer, RangeAndExtraInformationEntries) {
    CQVSeqContainer s;
    auto* range = new CQVRange();
    // The setter hands back the pointer it was given and makes the container the owner of the
    // range.
    EXPECT_EQ(s.SetRange(range, false, true), range);
    EXPECT_EQ(s.GetRange(), range);
    EXPECT_EQ(range->GetOwner(), &s);
    EXPECT_EQ(s.GetExtraInfo(), nullptr);
    EXPECT_TRUE(s.SetCondition(nullptr));
    EXPECT_EQ(s.CreateIterator(""), nullptr);
    EXPECT_EQ(s.GetCount(), 1);
}

// A dimension of two unit entries.
struct DimensionTest : ::testing::Test {
    void SetUp() override {
        // The base value is (value + offset) * factor: m is the base unit itself, and 5 u gives (5
        // + 1) * 2 = 12. The zero factor of z is there for the division in the other direction.
        for (auto [unit, factor, offset] : {std::tuple{"m", 1.0, 0.0}, std::tuple{"u", 2.0, 1.0},
                                            std::tuple{"z", 0.0, 0.0}}) {
            auto* entry = new CUnitInProfile();
            entry->unitId = unit;
            entry->convertFactor = factor;
            entry->convertConstant = offset;
            d.SetAttribute(unit, entry);
        }
        d.SetValue("PLAIN", CVariant(3), nullptr);
    }
    CQVDimension d;
};

TEST_F(DimensionTest, ConversionsThroughFactorAndOffset) {
    EXPECT_DOUBLE_EQ(d.ToBase(5, "u"), 12);
    EXPECT_DOUBLE_EQ(d.FromBase(12, "u"), 5);
    EXPECT_DOUBLE_EQ(d.Convert(100, "u", "u"), 100);
    // 12 m is 12 in the base unit, and going to u divides before it takes the offset off: 12 / 2 -
    // 1 = 5.
    EXPECT_DOUBLE_EQ(d.Convert(12, "m", "u"), 5);
    EXPECT_EQ(d.FromBase(1, "z"), std::numeric_limits<double>::max());
    // A name without a unit entry leaves the number as it is, so the result alone does not tell
    // that the unit was missing; GetFactors reports that by returning false.
    EXPECT_DOUBLE_EQ(d.ToBase(7, "unknown"), 7);
    EXPECT_DOUBLE_EQ(d.ToBase(7, "PLAIN"), 7) << "no unit entry";
    double f = 0, o = 0;
    EXPECT_FALSE(d.GetFactors("unknown", f, o));
    EXPECT_TRUE(d.SetFactor("u", 4));
    EXPECT_TRUE(d.SetOffset("u", 0));
    EXPECT_TRUE(d.GetFactors("u", f, o));
    EXPECT_DOUBLE_EQ(f, 4);
    EXPECT_DOUBLE_EQ(o, 0);
    EXPECT_FALSE(d.SetFactor("PLAIN", 2));
    // The clone is taken while the factor is 4 and belongs to the caller. Changing the original to
    // 8 afterwards shows that the two share no unit entry.
    std::unique_ptr<IQVDimension> copy(d.CloneDimension());
    d.SetFactor("u", 8);
    EXPECT_DOUBLE_EQ(copy->ToBase(1, "u"), 4) << "an independent copy";
    EXPECT_EQ(d.GetTypeId(), 12);
}

} // namespace
