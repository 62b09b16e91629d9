// TechVal over the unit tables of a real SQLite catalogue database (the
// application's default database): the constructor forms, conversions
// between the units of a dimension or profile, changes of the selected unit
// and of the value, and the way through the data store (Storage and the
// store writer). Scripts run in the session SN1.
#include "foundation/store.h"
#include "script/bindings/object_bind.h"
#include "tests/bindings/engine_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unit_tables.h"

#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

class TechValUnits : public BindingsEngineTest {
protected:
    void SetUp() override {
        units_.Open(dir_ / "units.db");
        BindingsEngineTest::SetUp();
    }
    void TearDown() override {
        BindingsEngineTest::TearDown();
        GetGlobalStore().Delete("SN1");
    }

    ScratchDir dir_;
    UnitTablesDatabase units_;
};

TEST_F(TechValUnits, EveryConstructorFormConvertsInItsDimension) {
    // Value and unit: a profile that offers the unit (P_LEN keeps mm), else
    // the unit's dimension (km: LENGTH, kept in m).
    EXPECT_EQ(Run("var t = new TechVal(1000, 'mm');"
                  "return t.get('m') + ' ' + t.get() + ' ' + t.getProfileID() + ' ' +"
                  "t.getSelectedUnitID() + ' ' + t.getValue('BASEVALUE');"),
              "1 1000 P_LEN mm 1000.00");
    EXPECT_EQ(Run("var t = new TechVal(2, 'km');"
                  "return t.get('m') + ' ' + t.get() + ' ' + t.get('mm') + ' ' + t.getProfileID() +"
                  "' ' + t.getValue('BASEVALUE');"),
              "2000 2 2000000 LENGTH_DIM 2000.00");
    // Value, unit and profile; an empty unit takes the profile's own unit.
    EXPECT_EQ(Run("var t = new TechVal(20, 'degC', 'P_TEMP');"
                  "return t.get('K') + ' ' + t.get() + ' ' + t.getSelectedUnitID();"),
              "293.15 20 degC");
    EXPECT_EQ(Run("var t = new TechVal(1.5, '', 'P_LEN');"
                  "return t.get('m') + ' ' + t.getSelectedUnitID();"),
              "0.0015 mm");
    // The profile alone: 0 in its own unit.
    EXPECT_EQ(Run("var t = new TechVal('P_LEN'); return t.get() + ' ' + t.getSelectedUnitID() +"
                  "' ' + t.getProfileID();"),
              "0 mm P_LEN");
    // An unknown unit, no arguments or too many: no dimension, numbers pass
    // unchanged.
    EXPECT_EQ(Run("var t = new TechVal(7, 'furlong');"
                  "return t.get('m') + ' ' + t.get() + ' [' + t.getProfileID() + '] ' +"
                  "t.getSelectedUnitID();"),
              "7 7 [] furlong");
    EXPECT_EQ(Run("var a = new TechVal(), b = new TechVal(1, 'mm', 'P_LEN', 4);"
                  "return a.get('km') + ' [' + a.getProfileID() + '] ' + b.get('m') + ' [' +"
                  "b.getProfileID() + '] [' + a.getCurrentUnitSystem() + b.getCurrentUnitSystem()"
                  "+ ']';"),
              "0 [] 0 [] []");
}

TEST_F(TechValUnits, TheSelectedUnitAndTheValueChangeByNumberAndByProperty) {
    // A number after a change of unit is taken in the new unit.
    EXPECT_EQ(Run("var t = new TechVal(5, 'mm'); var r = t.setSelectedUnit('m'); t.setValue(2);"
                  "return r + ' ' + t.get('mm') + ' ' + t.get() + ' ' + t.getSelectedUnitID();"),
              "1 2000 2 m");
    EXPECT_EQ(
        Run("var t = new TechVal(5, 'mm'); t.setValue('SELECTEDUNIT', 'in');"
            "var a = t.getSelectedUnitID() + ' ' + t.getValue('SELECTEDUNIT') + ' ' + t.get();"
            "t.setValue('VALUE', '10');"
            // the text given is the display text
            "var b = t.get('mm') + ' ' + t.getValue('VALUE');"
            "t.setValue('BASEVALUE', '500');"
            "return a + ' | ' + b + ' | ' + t.get('mm') + ' ' + t.getValue('BASEVALUE') +"
            "' [' + t.getValue('NONE') + '] [' + t.getCurrentUnitSystem() + ']';"),
        "in in 0.196850393700787 | 254 10 | 500 500.00 [] []");
    // A value shown in its profile's format after a change of unit.
    EXPECT_EQ(Run("var t = new TechVal(1234, 'mm'); t.setSelectedUnit('m');"
                  "return t.getValue('VALUE');"),
              "1.234");
    // Other argument counts of setValue change nothing.
    EXPECT_EQ(Run("var t = new TechVal(5, 'mm'); t.setValue(); t.setValue(1, 2, 3);"
                  "return t.get();"),
              "5");
}

TEST_F(TechValUnits, ValuesGoThroughTheDataStoreWithUnitAndDimension) {
    // setTechVal stores the value that set() installed last; getTechVal
    // makes a new object with the same number, unit and dimension.
    EXPECT_EQ(
        Run("var s = new Storage('A'); var t = new TechVal(1, 'mm');"
            "t.set(20, 'degC', 'P_TEMP'); var ok = s.setTechVal('T', t);"
            "var b = s.getTechVal('T');"
            "return ok + ' ' + s.get('T') + ' ' + b.get() + ' ' + b.getSelectedUnitID() + ' ' +"
            "b.getProfileID() + ' ' + b.get('K') + ' ' + (b === t);"),
        "true 20 20 degC P_TEMP 293.15 false");
    double number = 0;
    CNorqString unit, dimension;
    ASSERT_TRUE(GetGlobalStore().GetTechValueParts("SN1.A.T", number, unit, dimension));
    EXPECT_DOUBLE_EQ(number, 20);
    EXPECT_EQ(unit, "degC");
    EXPECT_EQ(dimension, "P_TEMP");
    // The four-argument form and a TechVal read back from it.
    EXPECT_EQ(
        Run("var s = new Storage('A'); s.setTechVal('L', 2.5, 'm', 'P_LEN');"
            "var l = s.getTechVal('L'); return l.get('mm') + ' ' + l.getSelectedUnitID() + ' '"
            "+ s.setTechVal('X', 1) + ' ' + s.setTechVal('X', {}) + ' ' + s.checkExist('X');"),
        "2500 m false false false");
    // A TechVal object written into the store as a member keeps its value,
    // and a sub-tree read back gives a TechVal object again.
    EXPECT_EQ(Run("var s = new Storage('A'); s.set('O', {len: new TechVal(3, 'in'), n: 1});"
                  "var o = s.get('O'); return typeof o.len.get + ' ' + o.len.get('mm') + ' ' +"
                  "o.len.getSelectedUnitID() + ' ' + o.n;"),
              "function 76.2 in 1");
    EXPECT_EQ(GetGlobalStore().GetType("SN1.A.O.len"), QVS_TECHVAL);
    ASSERT_TRUE(GetGlobalStore().GetTechValueParts("SN1.A.O.len", number, unit, dimension));
    EXPECT_DOUBLE_EQ(number, 3);
    EXPECT_EQ(unit, "in");
    EXPECT_EQ(dimension, "P_LEN");
}

TEST_F(TechValUnits, NativeCodeReplacingTheHolderRefillsTheObjectsOwnValue) {
    CVVal object;
    engine_->EvalScriptText(object, "return new TechVal(1, 'mm');", "SN1", nullptr);
    CVVal* made = &object;
    QVB::IObjectBind* binding = nullptr;
    ASSERT_TRUE(QVB::GetObjectBinding(*made, binding));
    const CQVTechvalue* own = QVB::ValueAs<CQVTechvalue>(binding->GetValue());
    ASSERT_NE(own, nullptr);
    CQVTechvalue other(4, "P_TEMP", "K");
    ASSERT_TRUE(binding->SetValue(new QVB::QVBValue<CQVTechvalue>(&other, false), true));
    const CQVTechvalue* now = QVB::ValueAs<CQVTechvalue>(binding->GetValue());
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, &other) << "the holder refers to the object's own copy";
    EXPECT_EQ(now->GetSelectedUnit(), "K");
    EXPECT_EQ(now->GetDimension(), "P_TEMP");
    EXPECT_DOUBLE_EQ(now->GetValueInUnit("K"), 4);
    // A holder of another type is refused.
    int n = 0;
    EXPECT_FALSE(binding->SetValue(new QVB::QVBValue<int>(&n, false), true));
}

} // namespace
