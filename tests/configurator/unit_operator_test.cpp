// The unit-conversion operator over real unit tables, with and without a dimension object.

#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/unit_server.h"

#include "tests/database/units_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the unit operator against a three-unit length profile and then against a dimension object
// that takes over the factors. SetUp stores the profile and gives op its ID, so each test starts
// with the profile loaded. Tests read through dotted paths with Read and call the conversion
// methods on the same op. Values passed to FormatValue are in the base unit, while the unit
// argument names the unit to show.
class UnitOperatorTest : public dbtest::UnitsTest {
protected:
    // The base SetUp comes first because it provides the database that Exec writes to. The rows
    // must be stored before the ID is set, since the ID is what brings in the profile's unit.
    void SetUp() override {
        dbtest::UnitsTest::SetUp();
        // A length profile whose unit is the metre, shown in mm or km.
        Exec("INSERT INTO QVTR_UNITPROFILES VALUES ('P_M','m',1,0,1,'',1), "
             "('P_M','mm',0,0,0,'',2), ('P_M','km',0,0,0,'%.4f',3)");
        op.SetValueAsString("ID", "P_M", nullptr);
    }
    // Checks the answer of GetValue against expect and names the path on failure. The variant
    // comes back even after a failed read, so callers that pass false ignore it.
    CVariant Read(const char* path, bool expect = true) {
        CVariant v;
        EXPECT_EQ(op.GetValue(path, v, nullptr), expect) << path;
        return v;
    }
    COpTechvalue op;
};

TEST_F(UnitOperatorTest, MetresShownInMillimetres) {
    EXPECT_EQ(Read("UNIT").ToString(), "m") << "the ID brings the profile's unit";
    op.SetValueAsString("UNIT", "mm", nullptr);
    op.SetValueAsString("ID", "P_M", nullptr);
    EXPECT_EQ(Read("UNIT").ToString(), "mm") << "a chosen unit stays";
    EXPECT_EQ(Read("BASEUNIT").ToString(), "m");
    // The operator itself (the empty path) has no text; asking for it comes back.
    CNorqString text = "x";
    EXPECT_FALSE(op.GetValueAsString("", text, &DefaultFormat, nullptr));
    EXPECT_EQ(text, "");
    // Turning a variant that holds the object into text takes another way to the same question and
    // must also end with the empty text.
    EXPECT_EQ(CVariant(static_cast<IQVObject*>(&op)).ToString(), "");
    // One mm is 0.001 m, so 1.5 / 0.001 gives 1500.
    EXPECT_EQ(op.FormatValue(1.5, "mm", nullptr), "1500");
    EXPECT_EQ(op.FormatValue(1500, "km", &DefaultFormat), "1.5000") << "the unit's own format";
    // ToProfileUnit goes the other way from FormatValue: 1500 is in mm and the answer is in
    // metres.
    EXPECT_DOUBLE_EQ(op.ToProfileUnit(1500, "mm"), 1.5);
    EXPECT_DOUBLE_EQ(op.ToBaseUnit(2, "km"), 2000);
    EXPECT_DOUBLE_EQ(op.FromBaseUnit(2000, "km"), 2);

    CContextInfo context;
    CVariant out(7);
    EXPECT_TRUE(op.Evaluate(CVariant(1), out, &context, nullptr));
    EXPECT_EQ(out.ToInt(), 7) << "a context leaves out alone";
    EXPECT_TRUE(op.Evaluate(CVariant(1), out, nullptr, nullptr));
    EXPECT_EQ(out.ToInt(), 1);
    CVariant same(3);
    // Transform answers true here but leaves the output at its preset 3, so success alone does not
    // mean that a value was written.
    EXPECT_TRUE(op.Transform(-8, CVariant(1), same, nullptr, nullptr));
    EXPECT_EQ(same.ToInt(), 3);
}

TEST_F(UnitOperatorTest, UnitsPathsAndTheIterator) {
    EXPECT_EQ(Read("SIZE").ToInt(), 3);
    EXPECT_EQ(Read("UNITS.SIZE").GetType(), CVariant::TYPE_LONG);
    EXPECT_EQ(Read("UNITIDS").ToString(), "m=m|mm=mm|km=km");
    EXPECT_EQ(Read("UNITS.2.ID").ToString(), "km");
    // Indexes start at 0 and follow the last column of the profile rows, so 3 is already one past
    // the end.
    EXPECT_EQ(Read("UNITS.0.ID").ToString(), "m");
    Read("UNITS.x.ID", false);
    Read("UNITS.3.ID", false);
    Read("UNITS", true);
    EXPECT_DOUBLE_EQ(Read("UNITS.1.CVTFAK").ToDouble(), 0.001) << "from the unit server";
    EXPECT_FALSE(op.SetValue("UNITS.1.CVTFAK", CVariant(2.0), nullptr)) << "no dimension object";
    EXPECT_EQ(op.GetCount(), 3);

    std::unique_ptr<IIterator> it(op.CreateIterator(""));
    std::vector<CNorqString> ids;
    for (bool on = it->First(); on; on = it->Next())
        ids.push_back(it->GetValueAsString("ID", nullptr));
    EXPECT_EQ(ids, (std::vector<CNorqString>{"m", "mm", "km"}));
    EXPECT_TRUE(it->IsEnd());
    CVariant v;
    EXPECT_FALSE(it->GetValue("ID", v)) << "nothing at the end";
    EXPECT_TRUE(it->Last());
    // The refused skip leaves the iterator on km, the last entry. Prev then lands on mm; had the
    // skip moved to the end, Prev would give km.
    EXPECT_FALSE(it->Skip(1));
    EXPECT_TRUE(it->Prev());
    EXPECT_EQ(it->GetValueAsString("ID", nullptr), "mm");

    COpTechvalue unknown;
    unknown.SetValueAsString("ID", "NO_SUCH_PROFILE", nullptr);
    EXPECT_EQ(unknown.GetCount(), 0);
    std::unique_ptr<IIterator> none(unknown.CreateIterator(""));
    EXPECT_FALSE(none->First());
    CVariant n;
    EXPECT_FALSE(unknown.GetValue("UNITS.0.ID", n, nullptr));
}

TEST_F(UnitOperatorTest, ADimensionObjectConvertsInsteadOfTheServers) {
    CQVDimension dimension;
    // Each factor is the number of metres in one unit.
    for (auto [unit, factor] : {std::pair{"m", 1.0}, std::pair{"mm", 0.001}, std::pair{"km", 1000.0}}) {
        auto* entry = new CUnitInProfile();
        entry->unitId = unit;
        entry->convertFactor = factor;
        dimension.SetAttribute(unit, entry);
    }
    op.SetDimension(&dimension);
    EXPECT_EQ(op.FormatValue(1.5, "mm", nullptr), "1500");
    // The factors are the dimension's, read and written through the unit paths.
    EXPECT_TRUE(op.SetValue("UNITS.1.CVTFAK", CVariant(0.01), nullptr));
    EXPECT_DOUBLE_EQ(Read("UNITS.1.CVTFAK").ToDouble(), 0.01);
    // With the new factor, 1.5 / 0.01 gives 150.
    EXPECT_EQ(op.FormatValue(1.5, "mm", nullptr), "150");
    EXPECT_TRUE(op.SetValueAsString("UNITS.1.CVTCONST", "2", nullptr));
    EXPECT_DOUBLE_EQ(Read("UNITS.1.CVTCONST").ToDouble(), 2);
    // The constant is added before the factor is applied: (3 + 2) * 0.01 = 0.05. The way back
    // divides first and then subtracts: 0.05 / 0.01 - 2 = 3.
    EXPECT_DOUBLE_EQ(op.ToBaseUnit(3, "mm"), 0.05);
    EXPECT_DOUBLE_EQ(op.FromBaseUnit(0.05, "mm"), 3);
    std::unique_ptr<IQVObject> copy(op.Clone());
    // The clone points to the same dimension object and has no copy of it.
    EXPECT_EQ(dynamic_cast<COpTechvalue*>(copy.get())->GetDimension(), &dimension);
}

} // namespace
