// Technical values and vectors over the unit profiles of a real SQLite catalogue database.

#include "database/qv_format.h"
#include "database/tech_value.h"

#include "units_fixture.h"

namespace {

using dbtest::UnitsTest;

// Profile P_LEN: mm is its unit ("%.1f"), m ("%.3f") and in ("%.2f", the US default).
class TechValueTest : public UnitsTest {
protected:
    // Number locale and unit preference are reached through free functions rather than the
    // fixture, so a test that changes them leaves them changed. Without this reset, a later test
    // would read "1,5" by German rules or see an operator's preset unit win over the selected one.
    void TearDown() override {
        EnableUnitOpPreference(false);
        GetApp()->SetNumberLocale("C");
        UnitsTest::TearDown();
    }
    // Reads the number in the unit the value currently shows, not the stored one. The EXPECT
    // records a failed read without stopping the test, so a bad path shows up as a failure here
    // and a wrong number at the caller.
    static double Value(CQVTechvalue& t, IQVContext* context = nullptr) {
        CVariant v;
        EXPECT_TRUE(t.GetValue("VALUE", v, context));
        return v.ToDouble();
    }
    // The result of the read is ignored and the text starts empty, so a path without text compares
    // equal to "". A null format asks for the plain number text; passing DefaultFormat picks the
    // format the profile gives for the unit.
    static CNorqString Text(IQVObject& o, const char* path, IFormat* format = nullptr) {
        CNorqString out;
        o.GetValueAsString(path, out, format, nullptr);
        return out;
    }
};

// A value keeps one number in the profile's unit and converts on each read or write through VALUE.
// Changing the selected unit therefore changes what is shown while the stored number stays put.
TEST_F(TechValueTest, StoredInTheProfilesUnitShownInTheSelectedOne) {
    CQVTechvalue t(2.5, "P_LEN", "m");
    // The constructor takes the number in the given unit: 2.5 m becomes 2.5 * 1000 = 2500 mm.
    EXPECT_EQ(t.GetRawValue().ToDouble(), 2500);
    EXPECT_EQ(t.GetSelectedUnit(), "m");
    EXPECT_DOUBLE_EQ(Value(t), 2.5);
    EXPECT_EQ(t.GetValueText(), "2.500") << "the unit's profile format";
    t.SetSelectedUnit("mm");
    EXPECT_DOUBLE_EQ(Value(t), 2500);
    EXPECT_EQ(Text(t, "VALUE", &DefaultFormat), "2500.0");
    EXPECT_EQ(Text(t, "VALUE"), "2500") << "no format: DoubleToText";
    t.SetSelectedUnit("in");
    // 2500 mm / 25.4 = 98.425..., which the "%.2f" of in then rounds to 98.43 in the display text.
    EXPECT_NEAR(Value(t), 98.4251968503937, 1e-9);
    EXPECT_EQ(t.GetValueText(), "98.43");
    // Asking for another unit's text or number does not select that unit. The write below still
    // counts as inches, which shows that the selection survived both calls.
    EXPECT_EQ(t.GetValueText("m"), "2.500");
    EXPECT_DOUBLE_EQ(t.GetValueInUnit("m"), 2.5);
    EXPECT_EQ(t.GetDimension(), "P_LEN");

    // Written in the selected unit, stored in mm.
    EXPECT_TRUE(t.SetValue("VALUE", CVariant(2.0), nullptr));
    // 2.0 is taken as inches: 2 * 25.4 = 50.8 mm. The text "10" goes the same way and gives 254.
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 50.8);
    EXPECT_TRUE(t.SetValueAsString("VALUE", "10", nullptr));
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 254);

    // No unit given: the profile's unit.
    CQVTechvalue base(7, "P_LEN", "");
    EXPECT_EQ(base.GetSelectedUnit(), "mm");
    EXPECT_EQ(base.GetRawValue().ToDouble(), 7);
    CVariant type;
    EXPECT_TRUE(base.GetValue("TYPE", type, nullptr));
    EXPECT_EQ(type.ToInt(), 49);
}

// Text typed by a user is parsed by the number locale and also remembered as typed, beside the
// stored number. The steps build on one another: the remembered text survives a repeated write but
// not a change of unit.
TEST_F(TechValueTest, EnteredTextIsReadUnderTheNumberLocaleAndKept) {
    GetApp()->SetNumberLocale("German_Germany");
    CQVTechvalue t(0, "P_LEN", "in");
    t.SetValueFromText("1,5");
    // The comma is the decimal sign here, so 1,5 in gives 1.5 * 25.4 = 38.1 mm.
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 38.1);
    EXPECT_EQ(t.GetValueText(), "1,5") << "the display text as typed";
    // RAW bypasses both the remembered text and the locale, so it can be stored and read back
    // under any locale.
    EXPECT_EQ(Text(t, "RAW"), "38.1") << "stored numbers keep '.'";
    CNorqString prop;
    EXPECT_TRUE(t.GetProperty("VALUE", prop));
    EXPECT_EQ(prop, "1,5");
    // The same text again changes nothing (the display text stays).
    EXPECT_TRUE(t.SetValueAsString("VALUE", "1,5", nullptr));
    EXPECT_EQ(t.GetDisplayText(), "1,5");
    // The typed "1,5" belonged to inches and would be wrong beside mm, so the text is now built
    // from the stored 38.1 with the unit's "%.1f" and the locale's comma.
    t.SetSelectedUnit("mm");
    EXPECT_EQ(t.GetValueText(), "38,1") << "display text dropped, number in the new unit";

    // An empty text empties the value and the display text.
    t.SetValueFromText("2");
    // Empty text is not read as 0: the value becomes null, so VALUE still answers true but carries
    // the null flag, and even a format turns it into "".
    EXPECT_TRUE(t.SetValueAsString("VALUE", "", nullptr));
    EXPECT_EQ(t.GetDisplayText(), "");
    CVariant v;
    EXPECT_TRUE(t.GetValue("VALUE", v, nullptr));
    EXPECT_TRUE(v.HasFlags(CVariant::FLAG_NULL)) << "null stays null";
    EXPECT_EQ(Text(t, "VALUE", &DefaultFormat), "");
    // A different text is taken as a number in the effective unit.
    EXPECT_TRUE(t.SetValueAsString("VALUE", "3,5", nullptr));
    // mm has been selected since the unit change above, so 3,5 is stored as 3.5 without a factor.
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 3.5);
}

// Two similar names mean different things. The path BASE converts to and from the base unit of the
// physical dimension, while the property BASEVALUE is the stored number in the profile's unit.
TEST_F(TechValueTest, BaseValuesAndProperties) {
    CQVTechvalue t(2500, "P_LEN", "mm");
    CNorqString prop;
    EXPECT_TRUE(t.GetProperty("BASEVALUE", prop));
    // The property text has two decimals, unlike the "%.1f" which the profile holds for mm.
    EXPECT_EQ(prop, "2500.00");
    CVariant v;
    EXPECT_TRUE(t.GetValue("BASE", v, nullptr));
    EXPECT_DOUBLE_EQ(v.ToDouble(), 2.5) << "mm into the dimension's base m";
    EXPECT_TRUE(t.SetValue("BASE", CVariant(1.0), nullptr));
    // Writing BASE converts the other way: 1.0 m is stored as 1000 mm, and the text "0.5" below as
    // 500.
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 1000);
    EXPECT_TRUE(t.SetValueAsString("BASE", "0.5", nullptr));
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 500);
    EXPECT_TRUE(t.SetProperty("BASEVALUE", "12,5"));
    // The comma is accepted although the number locale is "C", and no unit conversion takes place.
    EXPECT_DOUBLE_EQ(t.GetRawValue().ToDouble(), 12.5) << "stored as given";
    EXPECT_TRUE(t.SetProperty("SELECTEDUNIT", "m"));
    EXPECT_TRUE(t.GetProperty("SELECTEDUNIT", prop));
    EXPECT_EQ(prop, "m");
    EXPECT_TRUE(t.GetProperty("UNITIDS", prop));
    EXPECT_EQ(prop, "mm=mm|m=m|in=in");
    EXPECT_FALSE(t.SetProperty("COLOUR", "red"));

    CQVTechvalue plain;
    // A default constructed value has no operator and so no dimension to convert into; the read
    // fails instead of handing back the raw number.
    EXPECT_FALSE(plain.GetValue("BASE", v, nullptr));
    EXPECT_EQ(plain.GetValueText(), "");
    plain.SetValueFromText("4");
    EXPECT_EQ(plain.GetValueInUnit("mm"), 4) << "without an operator nothing converts";
}

// Covers the lists of units a user can choose from, then the two places a unit can come from: the
// value's own selection and the preset of its operator. The preference decides which of them
// counts.
TEST_F(TechValueTest, UnitsListsAndTheUnitOperatorPreference) {
    CQVTechvalue t(25.4, "P_LEN", "mm");
    EXPECT_EQ(Text(t, "UNITS"), "mm=mm|m=m|in=in");
    EXPECT_EQ(Text(t, "UNIT.RANGE"), "mm=mm|m=m|in=in");
    EXPECT_EQ(Text(t, "UNITIDS"), "mm=mm|m=m|in=in");
    CVariant v;
    EXPECT_TRUE(t.GetValue("UNIT.ID", v, nullptr));
    EXPECT_EQ(v.ToString(), "mm");
    EXPECT_TRUE(t.GetValue("PROFILEID", v, nullptr));
    EXPECT_EQ(v.ToString(), "P_LEN");

    std::vector<CNorqString> choices;
    EXPECT_EQ(t.GetUnitChoices(choices), 0);
    // One stored 25.4 mm is shown in each unit with that unit's format: 0.0254 m becomes "0.025"
    // under "%.3f", and 25.4 / 25.4 becomes "1.00".
    EXPECT_EQ(choices, (std::vector<CNorqString>{"25.4 mm", "0.025 m", "1.00 in"}));
    std::vector<CNorqString> texts, ids;
    t.GetUnitLists(texts, ids);
    EXPECT_EQ(ids, (std::vector<CNorqString>{"mm", "m", "in"}));
    EXPECT_EQ(texts, ids) << "no translator: the ids are the symbols";

    // The operator's preset unit wins while the preference is on.
    EXPECT_TRUE(t.SetValue("OPERATOR.UNIT", CVariant("in"), nullptr));
    // The preset is now in, but with the preference still off the value's own selection answers.
    EXPECT_TRUE(t.GetValue("UNIT", v, nullptr));
    EXPECT_EQ(v.ToString(), "mm");
    EnableUnitOpPreference(true);
    EXPECT_TRUE(t.GetValue("UNIT", v, nullptr));
    EXPECT_EQ(v.ToString(), "in");
    // The preference affects the number as well as the unit name: 25.4 mm is read as 1.0 in.
    EXPECT_DOUBLE_EQ(Value(t), 1.0);
    // Writing UNIT with the preference on tells the operator first.
    EXPECT_TRUE(t.SetValueAsString("UNIT", "m", nullptr));
    // Both places hold m after the write, so the unit stays the same whichever way the preference
    // is set later.
    EXPECT_EQ(t.GetTechOperator()->GetPresetUnit(), "m");
    EXPECT_EQ(t.GetSelectedUnit(), "m");
}

// The selected unit can be changed from outside by naming a unit system or a profile. The second
// half finds an operator for a unit when no profile is known.
TEST_F(TechValueTest, UnitSystemsProfilesAndOperatorsForUnits) {
    CQVTechvalue t(100, "P_LEN", "mm");
    t.UpdateUnitFromProfile("US");
    EXPECT_EQ(t.GetSelectedUnit(), "in");
    t.UpdateUnitFromProfile("SI");
    EXPECT_EQ(t.GetSelectedUnit(), "mm");
    EXPECT_TRUE(t.ChangeUnitProfileUnit("P_LEN", "m"));
    EXPECT_EQ(t.GetSelectedUnit(), "m");
    // The value belongs to P_LEN, so a change meant for P_SI answers false and leaves m selected.
    // This lets a caller offer the change to many values and reach those of one profile.
    EXPECT_FALSE(t.ChangeUnitProfileUnit("P_SI", "mm"));
    EXPECT_EQ(t.GetSelectedUnit(), "m");

    // A container passes the unit system on to the values it holds.
    CQVContainer c;
    // A clone goes into the container so that the change to US units below does not reach t, which
    // the following lines still use.
    c.AddChild("L", CVariant(static_cast<IQVObject*>(t.Clone())));
    c.UpdateUnitFromProfile("US");
    CVariant unit;
    EXPECT_TRUE(c.GetValue("L.UNIT", unit, nullptr));
    EXPECT_EQ(unit.ToString(), "in");

    EXPECT_TRUE(t.SetValueAsString("PROFILEID", "P_BIG", nullptr));
    EXPECT_EQ(t.GetDimension(), "P_BIG");
    // A new profile replaces the selected unit by its own unit. P_BIG names none, so the old m
    // does not linger.
    EXPECT_EQ(t.GetSelectedUnit(), "") << "P_BIG has no base unit";

    // The factory method returns a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<COpTechvalue> op(CQVTechvalue::CreateTechvalueOperator("ft"));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->GetId(), "P_BIG");
    op.reset(CQVTechvalue::CreateTechvalueOperator("degC"));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->GetId(), "TEMP_DIM") << "no profile holds it: its dimension's profile";
    // The preset is the unit of the profile that was found, not the degC that was asked for.
    EXPECT_EQ(op->GetPresetUnit(), "K");
    EXPECT_EQ(CQVTechvalue::CreateTechvalueOperator("parsec"), nullptr);
}

// Drives the operator without a value around it. Its ID selects the profile, its UNIT is the
// preset, and paths below UNITS reach the profile's unit records.
TEST_F(TechValueTest, OperatorPaths) {
    COpTechvalue op;
    EXPECT_TRUE(op.SetValueAsString("ID", "P_LEN", nullptr));
    EXPECT_EQ(op.GetPresetUnit(), "mm") << "a new operator takes the profile's unit";
    EXPECT_TRUE(op.SetValueAsString("UNIT", "in", nullptr));
    EXPECT_TRUE(op.SetValueAsString("ID", "P_SI", nullptr));
    // P_SI offers mm and m but not in, so a preset is kept even when the new profile does not list
    // it.
    EXPECT_EQ(op.GetPresetUnit(), "in") << "a chosen unit stays";
    CVariant v;
    EXPECT_TRUE(op.GetValue("BASEUNIT", v, nullptr));
    EXPECT_EQ(v.ToString(), "mm");
    EXPECT_TRUE(op.GetValue("SIZE", v, nullptr));
    EXPECT_EQ(v.ToInt(), 2);
    EXPECT_TRUE(op.GetValue("UNITS.1.ID", v, nullptr));
    // The index counts from zero in the profile's order: mm is 0 and m is 1. A text that is no
    // number and an index past the end both fail further down.
    EXPECT_EQ(v.ToString(), "m");
    EXPECT_TRUE(op.GetValue("UNITS.1.CVTFAK", v, nullptr));
    // The factor leads to the dimension's base unit, which is m, and not to the profile's mm.
    EXPECT_EQ(v.ToDouble(), 1);
    EXPECT_FALSE(op.GetValue("UNITS.x.ID", v, nullptr));
    EXPECT_FALSE(op.GetValue("UNITS.7.ID", v, nullptr));
    // The number passed in is in the profile's unit: 1.5 mm / 1000 = 0.0015 m.
    EXPECT_EQ(op.FormatValue(1.5, "m", nullptr), "0.0015");
    // 1500 mm is 1.5 m, written with the "%.2f" that P_SI gives to m; P_LEN would use three
    // decimals.
    EXPECT_EQ(op.FormatValue(1500, "m", &DefaultFormat), "1.50");
    CVariant out(5);
    CContextInfo context;
    // Both calls answer true, so the result alone does not tell whether out was written. The
    // starting 5 makes the difference visible.
    EXPECT_TRUE(op.Evaluate(CVariant(9), out, &context, nullptr));
    EXPECT_EQ(out.ToInt(), 5) << "a context leaves out as it is";
    EXPECT_TRUE(op.Evaluate(CVariant(9), out, nullptr, nullptr));
    EXPECT_EQ(out.ToInt(), 9);
    op.UpdateUnitFromProfile("SI");
    // Unlike a change of ID, naming a unit system overrides the chosen in with the SI default of
    // P_SI.
    EXPECT_EQ(op.GetPresetUnit(), "mm");
}

// An operator of another kind: answers the "DESTUNIT" it finds in the context.
struct DestUnitOperator : IQVOperator {
    IQVObject* Clone() const override { return new DestUnitOperator(*this); }
    int GetTypeId() const override { return 51; }
    bool GetValue(const char*, CVariant&, IQVContext*) override { return false; }
    // Writes the unit it was told behind the number, or "?" when the context brings no map, so the
    // result text shows exactly what the value passed along.
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context, IQVObject*) override {
        CQVContextValueMap* map = context ? context->GetValueMap() : nullptr;
        out = CVariant(value.ToString() + " " + (map ? CNorqString((*map)["DESTUNIT"]) : "?"));
        return true;
    }
};

// An operator that is not a COpTechvalue learns the wanted unit from a DESTUNIT entry in the
// context's map. The three reads cover no context, a context without a map and one with a map of
// its own.
TEST_F(TechValueTest, OtherOperatorsGetTheUnitInTheContext) {
    CQVTechvalue t;
    t.SetOperator(new DestUnitOperator());
    t.SetSelectedUnit("ft");
    // RawValue gives write access to the stored number itself, so 3 goes in without any
    // conversion.
    t.RawValue() = CVariant(3);
    CVariant v;
    EXPECT_TRUE(t.GetValue("VALUE", v, nullptr));
    EXPECT_EQ(v.ToString(), "3 ft");
    CContextInfo bare;
    EXPECT_TRUE(t.GetValue("VALUE", v, &bare));
    EXPECT_EQ(v.ToString(), "3 ft");
    EXPECT_EQ(bare.GetValueMap(), nullptr) << "the temporary map is detached";
    CQVContextValueMap map{{"OTHER", "x"}};
    CContextInfo withMap("", "", &map);
    EXPECT_TRUE(t.GetValue("VALUE", v, &withMap));
    EXPECT_EQ(v.ToString(), "3 ft");
    // DESTUNIT is gone again after the read, so a caller can reuse its context for values with
    // other units.
    EXPECT_EQ(map, (CQVContextValueMap{{"OTHER", "x"}}));
    // Without a COpTechvalue writes leave the number alone.
    EXPECT_TRUE(t.SetValue("VALUE", CVariant(8.0), nullptr));
    // The write answers true all the same, so success here does not mean that the number changed.
    EXPECT_EQ(t.GetRawValue().ToInt(), 3);
}

TEST_F(TechValueTest, CopiesAreIndependent) {
    CQVTechvalue t(1, "P_LEN", "m");
    std::unique_ptr<IQVObject> copy(t.Clone());
    auto* c = dynamic_cast<CQVTechvalue*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->GetOperator(), t.GetOperator()) << "an owned operator is copied";
    // Both the copy's selected unit and its operator's preset are changed, so sharing either one
    // with the original would show in the two checks on t.
    c->SetSelectedUnit("mm");
    c->SetValue("OPERATOR.UNIT", CVariant("in"), nullptr);
    EXPECT_EQ(t.GetSelectedUnit(), "m");
    EXPECT_EQ(t.GetTechOperator()->GetPresetUnit(), "mm");
    // The copy's operator now prefers in, but the preference is off, so its selected mm decides: 1
    // m is 1000 mm.
    EXPECT_DOUBLE_EQ(Value(*c), 1000);
    std::unique_ptr<ITechValue> viaStore = t.CloneTechValue();
    EXPECT_DOUBLE_EQ(viaStore->GetValueInUnit("mm"), 1000);
}

// The data store reaches technical values through the ITechValue interface and a registered
// factory, so these calls go through that interface and not the class.
TEST_F(TechValueTest, TheDataStoreMakesItsTechnicalValuesHere) {
    RegisterTechvalueFactory();
    std::unique_ptr<ITechValue> v = GetTechValueFactory().Create(2.5, "P_LEN", "m");
    EXPECT_DOUBLE_EQ(v->GetValueInUnit("mm"), 2500);
    v->UpdateUnitFromProfile("US");
    EXPECT_EQ(v->GetSelectedUnit(), "in");
    v->SetValueInUnit(1);
    // The number is taken in the selected unit, which is in since the change to US: 1 * 25.4 =
    // 25.4 mm.
    EXPECT_DOUBLE_EQ(v->GetValueInUnit("mm"), 25.4);
    EXPECT_EQ(GetTechValueFactory().GetProfileUnit("P_LEN"), "mm");
    // The factory is registered globally, so it is taken out again for the tests that follow. The
    // checks above are EXPECTs, which do not leave the test early and so cannot skip this line.
    SetTechValueFactory(nullptr);
}

// A vector has one profile and one selected unit for its three components, plus a bit per
// component that tells an unset one from zero. A component is addressed by axis letter or index,
// followed by VALUE, BASE or RAW.
TEST_F(TechValueTest, VectorComponentsSetBitsAndConversions) {
    CQVTechvector3D v;
    EXPECT_TRUE(v.SetValueAsString("PROFILEID", "P_LEN", nullptr));
    EXPECT_EQ(Text(v, "UNIT"), "mm");
    EXPECT_TRUE(v.SetValue("UNIT", CVariant("m"), nullptr));
    EXPECT_TRUE(v.SetValue("X.VALUE", CVariant(1.5), nullptr));
    // Indexing gives the stored number: 1.5 m was written, so 1500 mm is kept.
    EXPECT_DOUBLE_EQ(v[0], 1500);
    CVariant out;
    EXPECT_TRUE(v.GetValue("X.VALUE", out, nullptr));
    EXPECT_DOUBLE_EQ(out.ToDouble(), 1.5);
    EXPECT_EQ(Text(v, "X.VALUE", &DefaultFormat), "1.500");
    EXPECT_TRUE(v.GetValue("0.BASE", out, nullptr));
    EXPECT_DOUBLE_EQ(out.ToDouble(), 1.5);
    EXPECT_TRUE(v.SetValue("Y.BASE", CVariant(2.0), nullptr));
    EXPECT_DOUBLE_EQ(v[1], 2000);

    // Null and empty writes clear the set bit; 0.0 sets it.
    EXPECT_TRUE(v.SetValue("Z.RAW", CVariant(), nullptr));
    // Index 2 is Z. The set bit is needed because the text of RAW is "" both for an unset
    // component and for 0.
    EXPECT_TRUE(v.IsComponentEmpty(2));
    EXPECT_EQ(Text(v, "Z.RAW"), "");
    EXPECT_TRUE(v.SetValue("Z.RAW", CVariant(0.0), nullptr));
    EXPECT_FALSE(v.IsComponentEmpty(2));
    EXPECT_EQ(Text(v, "Z.RAW"), "") << "DoubleToText of 0";
    EXPECT_TRUE(v.SetValueAsString("Z.RAW", "", nullptr));
    EXPECT_TRUE(v.IsComponentEmpty(2));
    // There is no component 3, and an index out of range answers false, so false does not prove
    // that a component exists.
    EXPECT_FALSE(v.IsComponentEmpty(3));
    EXPECT_FALSE(v.SetValueAsString("Y", "4", nullptr)) << "a bare component takes no text";
    EXPECT_TRUE(v.SetValue("Y", CVariant(4.0), nullptr));
    // A bare Y writes the stored number directly. With m selected, Y.VALUE would have stored 4000
    // for the same 4.0.
    EXPECT_EQ(v[1], 4);
    EXPECT_FALSE(v.GetValue("Y", out, nullptr));
    EXPECT_EQ(v.GetOwnValue().ToInt(), 0);

    v.UpdateUnitFromProfile("US");
    EXPECT_EQ(Text(v, "UNIT"), "in");
    EXPECT_TRUE(v.ChangeUnitProfileUnit("P_LEN", "m"));
    EXPECT_EQ(Text(v, "UNITS"), "mm=mm|m=m|in=in");
    EXPECT_TRUE(v.GetValue("UNIT.ID", out, nullptr));
    EXPECT_EQ(out.ToString(), "m");
    EXPECT_TRUE(v.GetValue("TYPE", out, nullptr));
    EXPECT_EQ(out.ToInt(), 63);
    std::unique_ptr<IQVObject> copy(v.Clone());
    // RAW of the copy is still 1500 although the unit went from m to in and back, since changes of
    // unit leave the stored components alone.
    EXPECT_EQ(Text(*copy, "X.RAW"), "1500");
}

// One underscore reads an axis through the map, two underscores read it the opposite way. An entry
// names a source axis and a factor, and the map is shared state, not part of this vector.
TEST_F(TechValueTest, TheGlobalCoordinateMapMapsAxes) {
    CQVTechvector3D v;
    v.SetValue("X", CVariant(1.0), nullptr);
    v.SetValue("Y", CVariant(3.0), nullptr);
    v.SetValue("Z", CVariant(5.0), nullptr);
    EXPECT_TRUE(v.SetValueAsString("GLOBKOORDMAP.X_.KOORD", "Y", nullptr));
    EXPECT_TRUE(v.SetValue("GLOBKOORDMAP.X_.FACTOR", CVariant(2), nullptr));
    CVariant out;
    EXPECT_TRUE(v.GetValue("X_.RAW", out, nullptr));
    // X_ now takes its number from Y and multiplies it: 3 * 2 = 6.
    EXPECT_DOUBLE_EQ(out.ToDouble(), 6);
    EXPECT_TRUE(v.GetValue("Y__.RAW", out, nullptr));
    // The opposite direction divides by the factor of the entry that points to Y: 3 / 2 = 1.5.
    EXPECT_DOUBLE_EQ(out.ToDouble(), 1.5);
    EXPECT_TRUE(v.GetValue("Z_.RAW", out, nullptr));
    EXPECT_DOUBLE_EQ(out.ToDouble(), 5);
    EXPECT_TRUE(v.GetValue("X__.RAW", out, nullptr));
    EXPECT_DOUBLE_EQ(out.ToDouble(), 0) << "no entry maps to axis 0 any more";
    EXPECT_FALSE(v.SetValue("X_.RAW", CVariant(1.0), nullptr)) << "read only";
    // Axes are 0 to 2 or a known letter; anything else is refused and the entry keeps Y.
    EXPECT_FALSE(v.SetValue("GLOBKOORDMAP.X_.KOORD", CVariant(3), nullptr));
    EXPECT_FALSE(v.SetValueAsString("GLOBKOORDMAP.X_.KOORD", "W", nullptr));
    EXPECT_TRUE(v.SetValue("GLOBKOORDMAP.X_.KOORD", CVariant(0), nullptr));
    // Pointing X_ back at axis 0 leaves its factor at 2, which would read as 2. The 1 below shows
    // that the reset restores factors as well, and it leaves a default map for later tests.
    InitGlobalCoordMap();
    EXPECT_TRUE(v.GetValue("X_.RAW", out, nullptr));
    EXPECT_DOUBLE_EQ(out.ToDouble(), 1);
}

} // namespace
