// Units and unit profiles over a real SQLite catalogue database.

#include "database/qv_format.h"
#include "database/unit_server.h"

#include "database/text_db.h"

#include "dtx_fixture.h"
#include "units_fixture.h"

#include <cfloat>

namespace {

using dbtest::UnitsTest;

// A unit leads to its dimension's base by value * factor + constant, and back by the reverse.
// Convert chains the two, so any two units need no direct factor between them.
TEST_F(UnitsTest, ConversionsToAndFromTheBaseUnit) {
    CQVSUnitServer& units = GetUnitServer();
    EXPECT_DOUBLE_EQ(units.ToBaseUnit(2.5, "km"), 2500);
    EXPECT_DOUBLE_EQ(units.FromBaseUnit(2500, "km"), 2.5);
    // The constant is added after the factor: 20 * 1 + 273.15 = 293.15 K.
    EXPECT_DOUBLE_EQ(units.ToBaseUnit(20, "degC"), 293.15);
    EXPECT_NEAR(units.FromBaseUnit(293.15, "degC"), 20, 1e-12);
    // 212 degF goes to 373.15 K first and from there to 100 degC; the detour through floating
    // point is why a tolerance is used.
    EXPECT_NEAR(units.Convert(212, "degF", "degC"), 100, 1e-9);
    // Both units go through metres: 0.3048 / 0.0254 = 12.
    EXPECT_NEAR(units.Convert(1, "ft", "in"), 12, 1e-12);
    // Unknown units and a zero factor.
    EXPECT_EQ(units.ToBaseUnit(5, "parsec"), 5);
    // An unknown unit hands the number back unchanged in both directions and reports no error, so
    // callers who must know have to ask GetConversion.
    EXPECT_EQ(units.FromBaseUnit(5, "parsec"), 5);
    // The unit z has a factor of zero. Going back from the base would divide by it, so the largest
    // double is returned instead of infinity.
    EXPECT_EQ(units.FromBaseUnit(5, "z"), DBL_MAX);
    EXPECT_EQ(units.FromBaseUnit(5, "z"), 1.7976931348623157e308);
    // An id with a quote reaches SQL as a quoted literal.
    double f = 0, c = 0;
    EXPECT_TRUE(units.GetConversion("o'clock", f, c));
    EXPECT_EQ(f, 1);
    // The whole text is looked up as one id and matches no row. Without quoting, its second half
    // would be a condition that holds for every row and the call would answer true.
    EXPECT_FALSE(units.GetConversion("x' OR '1'='1", f, c));
}

// The server remembers hits and misses alike. Rows are changed behind its back to show that later
// answers come from memory and not from the table.
TEST_F(UnitsTest, RecordsAreCachedAndUnknownUnitsAreQueriedOnce) {
    CQVSUnitServer& units = GetUnitServer();
    double f = 0, c = 0;
    // This first miss is what gets remembered; asked for the first time after the insert below, yd
    // would be found.
    EXPECT_FALSE(units.GetConversion("yd", f, c));
    EXPECT_EQ(f, 0) << "outputs untouched";
    EXPECT_TRUE(units.GetConversion("mm", f, c));
    Exec("INSERT INTO QVTR_DIMENSIONS VALUES('LENGTH','yd',1,0,0,0.9144,0)");
    Exec("UPDATE QVTR_DIMENSIONS SET QVCR_CONVERTFACTOR=5 WHERE QVCR_UNITID='mm'");
    // The unknown unit stays unknown, the known one keeps its cached factor.
    EXPECT_FALSE(units.GetConversion("yd", f, c));
    CNorqString dimension;
    // The dimension lookup shares the remembered miss with the conversion lookup.
    EXPECT_FALSE(units.GetUnitDimension("yd", dimension));
    EXPECT_TRUE(units.GetConversion("mm", f, c));
    EXPECT_EQ(f, 0.001);
    // Same unit texts convert without any lookup.
    Exec("DROP TABLE QVTR_DIMENSIONS");
    // With the table gone a query could not succeed, and furlong was never loaded. The equal texts
    // alone decide the result.
    EXPECT_EQ(units.Convert(7, "furlong", "furlong"), 7);
    // mm was loaded before the table was dropped, and its record keeps the dimension too.
    EXPECT_TRUE(units.GetUnitDimension("mm", dimension));
    EXPECT_EQ(dimension, "LENGTH");
}

// The base unit of a dimension is learned from unit records as they are loaded, so GetBaseUnit
// depends on what has been asked before. It answers null until the base unit's own record has been
// seen.
TEST_F(UnitsTest, BaseUnitsAndUnitContainers) {
    CQVSUnitServer& units = GetUnitServer();
    EXPECT_EQ(units.GetBaseUnit("LENGTH"), nullptr);
    CNorqString dimension;
    // GetUnitDimension stores only found records; the base map learns m only from m's row.
    EXPECT_FALSE(units.GetUnitDimension("nothing", dimension));
    EXPECT_TRUE(units.GetUnitDimension("m", dimension));
    ASSERT_NE(units.GetBaseUnit("LENGTH"), nullptr);
    EXPECT_EQ(*units.GetBaseUnit("LENGTH"), "m");

    // The container is created for the caller, who must delete it. It holds one child per unit of
    // the dimension, addressed by unit id.
    std::unique_ptr<IQVObject> container(units.CreateUnitContainer("TEMP"));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetTypeId(), 12);
    EXPECT_EQ(container->GetChildCount(), 3);
    CVariant v;
    EXPECT_TRUE(container->GetValue("degC.CVTCONST", v, nullptr));
    EXPECT_DOUBLE_EQ(v.ToDouble(), 273.15);
    EXPECT_TRUE(container->GetValue("degF.CVTFAK", v, nullptr));
    EXPECT_NEAR(v.ToDouble(), 5.0 / 9.0, 1e-15);
    // No unit of TEMP was asked for by name in this test, so filling the container is what taught
    // the server that K is the base.
    EXPECT_EQ(*units.GetBaseUnit("TEMP"), "K");
    // The container holds copies: changing them leaves the cached records alone.
    EXPECT_TRUE(container->SetValueAsString("degC.CVTCONST", "1.5", nullptr));
    // The container now says 1.5 for degC, yet 0 degC still converts to 273.15 K.
    EXPECT_DOUBLE_EQ(units.ToBaseUnit(0, "degC"), 273.15);
    EXPECT_EQ(units.CreateUnitContainer("NOTHING"), nullptr);
}

// Unit records answer paths on their own, without a server lookup. The plain record comes first,
// then the kind that also has a symbol and can be translated.
TEST_F(UnitsTest, UnitRecordPaths) {
    CUnitInProfile u;
    u.unitId = "mm";
    CVariant v;
    EXPECT_TRUE(u.SetValueAsString("CVTFAK", "0.5", nullptr));
    EXPECT_TRUE(u.GetValue("CVTFAK", v, nullptr));
    // The type code sits in the low 16 bits of the type word, so the upper bits are masked off
    // before comparing.
    EXPECT_EQ(v.GetTypeWord() & 0xFFFF, 11u);
    EXPECT_EQ(v.ToDouble(), 0.5);
    EXPECT_FALSE(u.SetValue("NAME", CVariant(1), nullptr));
    EXPECT_TRUE(u.GetValue("", v, nullptr));
    // An empty path gives the record itself, and the pointer comparison shows that it is no copy.
    // The variant must therefore not be used after the record is gone.
    EXPECT_EQ(v.GetObject(), &u);
    EXPECT_EQ(u.GetOwnValue().ToString(), "mm");
    CNorqString text;
    // The cast gives the null pointer a type, so that the call takes the overload with an IFormat.
    u.GetValueAsString("CVTFAK", text, static_cast<IFormat*>(nullptr), nullptr);
    EXPECT_EQ(text, "0.5");
    CFormatString two("%.2f");
    u.GetValueAsString("CVTFAK", text, &two, nullptr);
    EXPECT_EQ(text, "0.50");
    u.GetValueAsString("", text, static_cast<IFormat*>(nullptr), nullptr);
    // The same empty path has no text form: it yields "" and not the unit id that GetOwnValue
    // returns.
    EXPECT_EQ(text, "");

    CUnitInProfile2 p;
    EXPECT_TRUE(p.SetValueAsString("ID", "in", nullptr));
    EXPECT_TRUE(p.GetValue("RAW", v, nullptr));
    EXPECT_EQ(v.ToString(), "in");
    EXPECT_TRUE(p.GetValue("SYMBOL", v, nullptr));
    EXPECT_EQ(v.ToString(), "in") << "no translation operator: the id itself";
    EXPECT_EQ(p.GetValueVariant("VALUE").ToString(), "in");
    std::unique_ptr<IQVObject> copy(p.Clone());
    // Cloning through the base interface keeps the derived kind, as the type id shows, along with
    // the id that was set.
    EXPECT_EQ(copy->GetTypeId(), 58);
    EXPECT_EQ(copy->GetOwnValue().ToString(), "in");
}

// A profile is a named selection of units with one unit for storage, defaults per unit system and
// a format per unit. Some lookups load a missing profile and others only look at what is there, so
// the order of the calls matters here.
TEST_F(UnitsTest, ProfilesGiveTheirBaseDefaultsAndConversions) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    EXPECT_EQ(profiles.FindUnitList("P_LEN"), nullptr) << "FindUnitList never loads";
    // Asking for the unit loads the profile, and this is why FindUnitList finds it on the next
    // line.
    EXPECT_EQ(profiles.GetProfileUnit("P_LEN"), "mm");
    ASSERT_NE(profiles.FindUnitList("P_LEN"), nullptr);
    std::vector<CNorqString> ids;
    ASSERT_TRUE(profiles.GetProfileUnitIds("P_LEN", ids));
    EXPECT_EQ(ids, (std::vector<CNorqString>{"mm", "m", "in"})) << "QVCR_SORT order";

    EXPECT_EQ(profiles.GetDefaultUnit("P_LEN", "US"), "in");
    EXPECT_EQ(profiles.GetDefaultUnit("P_LEN", "SI"), "mm");
    EXPECT_EQ(profiles.GetDefaultUnit("P_SI", "US"), "mm") << "no US default: the SI one";
    // P_AB has neither a US nor an SI default, so the fallback ends in an empty text and not in
    // the first unit.
    EXPECT_EQ(profiles.GetDefaultUnit("P_AB", "US"), "");
    EXPECT_EQ(profiles.GetDefaultUnit("x' OR '1'='1", "SI"), "");

    // Entered in m, stored in the profile's mm, shown in inches.
    EXPECT_DOUBLE_EQ(profiles.ToProfileUnit(2.5, "P_LEN", "m"), 2500);
    EXPECT_NEAR(profiles.FromProfileUnit(25.4, "P_LEN", "in"), 1, 1e-12);
    // P_LEN does not list ft, but the factors come from the unit server, so the conversion works:
    // 2 * 12 = 24.
    EXPECT_NEAR(profiles.ConvertInProfile(2, "P_LEN", "ft", "in"), 24, 1e-12);
    EXPECT_EQ(profiles.ConvertInProfile(3, "P_LEN", "in", "in"), 3);
    // A profile without a base converts nothing on that side.
    EXPECT_EQ(profiles.GetProfileUnit("P_AB"), "");
    // 4 km becomes 4000 m. The step from there to the profile's unit has an unknown target and
    // leaves the number as it is.
    EXPECT_EQ(profiles.ToProfileUnit(4, "P_AB", "km"), 4000) << "km to the unknown '' unit";

    CNorqString list;
    // The two characters separate an id from its text and one unit from the next. The last
    // argument asks for translated texts.
    ASSERT_TRUE(profiles.GetProfileUnits(list, "P_AB", nullptr, '=', '|', false));
    EXPECT_EQ(list, "a=a|b=b");
    EXPECT_FALSE(profiles.GetProfileUnits(list, "NO_SUCH", nullptr, '=', '|', true));
    EXPECT_FALSE(profiles.GetProfileUnitIds("NO_SUCH", ids));

    IFormat* f = profiles.GetUnitFormat("P_LEN", "m");
    ASSERT_NE(f, nullptr);
    CNorqString text;
    EXPECT_EQ(f->Format(text, CVariant(1.0)), "1.000");
    // A format exists for units listed in the profile; km is a valid length but not one of P_LEN's
    // units.
    EXPECT_EQ(profiles.GetUnitFormat("P_LEN", "km"), nullptr);
    EXPECT_EQ(profiles.GetUnitFormat("P_SI", "mm"), nullptr) << "not loaded yet";
    // FindUnitInProfile loads P_SI on demand, unlike GetUnitFormat just above, which answered null
    // for the same profile.
    EXPECT_EQ(profiles.FindUnitInProfile("P_SI", "m")->format, "%.2f") << "loads";
}

// A loaded profile is kept until it is dropped, but a failed load is not remembered. This differs
// from the unit server, which remembers unknown units.
TEST_F(UnitsTest, ProfilesAreReloadedOnlyWhenMissing) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    EXPECT_EQ(profiles.GetProfileUnit("P_SI"), "mm");
    Exec("UPDATE QVTR_UNITPROFILES SET QVCR_BASE=0 WHERE QVCR_ID='P_SI'");
    // The two updates move the base mark from mm to m, so a fresh read and the kept list give
    // different answers.
    Exec("UPDATE QVTR_UNITPROFILES SET QVCR_BASE=1 WHERE QVCR_ID='P_SI' AND QVCR_UNITID='m'");
    EXPECT_EQ(profiles.GetProfileUnit("P_SI"), "mm") << "cached";
    profiles.DropProfile("P_SI");
    EXPECT_EQ(profiles.GetProfileUnit("P_SI"), "m");
    // A profile that failed to load is asked again next time.
    EXPECT_FALSE(profiles.LoadProfile("LATE"));
    Exec("INSERT INTO QVTR_UNITPROFILES VALUES('LATE','km',1,0,1,'%.0f',1)");
    // The row was added after the failed load, and the profile is found without any call to
    // DropProfile.
    EXPECT_EQ(profiles.GetProfileUnit("LATE"), "km");
}

// For a dimension without a profile of its own one is built from the dimension's units and named
// with "_DIM" behind the dimension. Rows in the profile table take precedence over a built list.
TEST_F(UnitsTest, DimensionProfilesAreBuiltFromTheDimensionsUnits) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    EXPECT_EQ(profiles.GetDimensionProfile("TEMP"), "TEMP_DIM");
    // FindUnitList does not load, so a list here proves that GetDimensionProfile stored what it
    // built.
    const auto* list = profiles.FindUnitList("TEMP_DIM");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    for (const auto& e : *list) {
        EXPECT_EQ(e->format, "%.2f");
        // degC is not a US default either, so of the three units it ends up as the default of
        // neither system.
        EXPECT_EQ(e->defaultSI, e->unitId == "K") << e->unitId << ": SI only for the SI base";
        EXPECT_EQ(e->defaultUS, e->unitId == "degF") << e->unitId;
    }
    EXPECT_EQ(profiles.GetProfileUnit("TEMP_DIM"), "K");
    EXPECT_EQ(profiles.GetDimensionProfile("NOTHING"), "");
    // A profile of the dimension's name in the profile table wins.
    Exec("INSERT INTO QVTR_UNITPROFILES VALUES('LENGTH_DIM','km',1,0,1,'%.3f',1)");
    EXPECT_EQ(profiles.GetDimensionProfile("LENGTH"), "LENGTH_DIM");
    // km comes from the inserted row. A list built from the dimension would have given the base
    // unit m.
    EXPECT_EQ(profiles.GetProfileUnit("LENGTH_DIM"), "km");
    // Without a base row the unit server's base of a dimension of that name is taken, once the
    // unit server has met that base unit.
    Exec("INSERT INTO QVTR_UNITPROFILES VALUES('TEMP','degC',0,0,1,'%.1f',1)");
    EXPECT_TRUE(profiles.LoadProfile("TEMP"));
    // The row for degC carries no base mark, and K has not been met by the unit server yet, so
    // there is no unit to fall back on.
    EXPECT_EQ(profiles.GetProfileUnit("TEMP"), "");
    CNorqString dimension;
    // Called for its side effect: loading the record of K teaches the unit server the base of
    // TEMP.
    EXPECT_TRUE(GetUnitServer().GetUnitDimension("K", dimension));
    // The base is settled while loading, so the profile has to be loaded again before the newly
    // known K shows up. K is taken although the profile itself lists only degC.
    EXPECT_TRUE(profiles.LoadProfile("TEMP"));
    EXPECT_EQ(profiles.GetProfileUnit("TEMP"), "K");
}

// When several profiles offer a unit, the number of units in each decides, so that the user gets
// the widest choice.
TEST_F(UnitsTest, TheProfileOfAUnitIsTheLargestProfileOfferingIt) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    CNorqString profile;
    ASSERT_TRUE(profiles.FindProfileOfUnit("ft", profile));
    EXPECT_EQ(profile, "P_BIG");
    ASSERT_TRUE(profiles.FindProfileOfUnit("mm", profile));
    EXPECT_EQ(profile, "P_BIG") << "mm is in three profiles; P_BIG has the most units";
    ASSERT_TRUE(profiles.FindProfileOfUnit("m", profile));
    // P_LEN lists three units and P_SI two, so P_LEN wins for m.
    EXPECT_EQ(profile, "P_LEN");
    EXPECT_FALSE(profiles.FindProfileOfUnit("x') OR ('1'='1", profile));
}

// A translator that marks its texts.
struct MarkingTranslator : IQVUnitTranslator {
    // The marks make it visible in the result that a text passed through here and with which
    // language; an empty language shows as "cur".
    CNorqString TranslateText(const CNorqString& text, const CNorqString& language) override {
        return "<" + text + "@" + (language.empty() ? CNorqString("cur") : language) + ">";
    }
    // The language is the name of the context. Without a context it is empty, which TranslateText
    // marks as "cur".
    bool ConvertValue(const CVariant& value, CVariant& out, IQVContext* context) override {
        out = CVariant(TranslateText(value.ToString(), context ? context->GetName() : ""));
        return true;
    }
};

// Unit ids are shown through an optional operator. Without one the id itself is the text, which is
// also why the lists in the other tests read "mm=mm".
TEST_F(UnitsTest, UnitTextsGoThroughTheTranslationOperator) {
    CQVSUnitProfileServer& profiles = GetUnitProfileServer();
    EXPECT_EQ(profiles.TranslateUnitText("mm", "de"), "mm");
    MarkingTranslator translator;
    profiles.SetTranslationOperator(&translator);
    EXPECT_EQ(profiles.TranslateUnitText("mm", ""), "<mm@cur>");
    EXPECT_EQ(profiles.TranslateUnitText("mm", "de"), "<mm@de>");
    CContextInfo german("de", "");
    CNorqString list;
    ASSERT_TRUE(profiles.GetProfileUnits(list, "P_SI", &german, '=', '|', true));
    // The text behind each id is translated and the id is not, so a choice from the list can still
    // be used as a unit id.
    EXPECT_EQ(list, "mm=<mm@de>|m=<m@de>");
    ASSERT_TRUE(profiles.GetProfileUnits(list, "P_SI", &german, ':', ';', false));
    // With the last argument false the German context has no effect.
    EXPECT_EQ(list, "mm:mm;m:m");
    CVariant v;
    // Reading VALUE of a unit record reaches the same operator through ConvertValue, with the
    // language taken from the context.
    EXPECT_TRUE(profiles.FindUnitInProfile("P_SI", "m")->GetValue("VALUE", v, &german));
    EXPECT_EQ(v.ToString(), "<m@de>");
    // The server holds a pointer to a local object, so it has to let go of it before the test
    // returns.
    profiles.SetTranslationOperator(nullptr);
}

// Units can also come from a table of texts. It fills a list of its own, and standard units are
// given as positions in that list, counted over all its profiles.
TEST_F(UnitsTest, TheUnitFileListGivesStandardUnits) {
    CQVSUnitServer& units = GetUnitServer();
    CUnitTextTable table;
    // Fields are matched by column name, so these names decide what is read. DEFAULT_US and DEF_US
    // are two spellings of the same column.
    table.columns = {"PROFILEIDENT", "UNITIDENT",     "US",
                     "SI",           "DEFAULT_US",    "DEFAULT_SI",
                     "FORMAT",       "CONVERTFACTOR", "CONVERTCONSTANT"};
    table.rows = {{"LEN", "mm", "0", "1", "0", "1", "%.1f", "0.001", "0"},
                  {"LEN", "in", "1", "0", "1", "0", "%.2f", "0.0254", "0"},
                  {"AREA", "m2", "0", "1", "0", "0", "%.2f", "1", "0"},
                  {"AREA", "ft2", "1", "0", "0", "0", "%.2f", "0,092903", "0"}};
    ASSERT_TRUE(units.LoadFromTextTable(table));
    ASSERT_EQ(units.GetTextDBList().size(), 4u);
    const CUnitInProfile& in = *units.GetTextDBList()[1];
    EXPECT_TRUE(in.defaultUS) << "DEFAULT_US read like DEF_US";
    // The table has no column for the base mark, so it stays false.
    EXPECT_FALSE(in.base);
    EXPECT_EQ(in.listPosition, 1);
    EXPECT_EQ(in.format, "%.2f");
    // A decimal comma in the file is read like a point, whatever row it stands in: the row for in
    // uses a point.
    EXPECT_EQ(units.GetTextDBList()[3]->convertFactor, 0.092903);
    EXPECT_EQ(units.GetStandardUnit("LEN", "US"), 1);
    EXPECT_EQ(units.GetStandardUnit("LEN", "SI"), 0);
    // m2 is the first row of AREA and the third of the list, hence 2. Neither AREA row is marked
    // as an SI default.
    EXPECT_EQ(units.GetStandardUnit("AREA", "SI"), 2) << "no default: the profile's first";
    // An unknown profile also gives 0, which is the position of mm in LEN. The number alone does
    // not tell the two cases apart.
    EXPECT_EQ(units.GetStandardUnit("NONE", "SI"), 0);
    EXPECT_EQ(units.GetTextDBUnitId(units.GetStandardUnit("LEN", "US")), "in");
    // A position past the end gives an empty id.
    EXPECT_EQ(units.GetTextDBUnitId(9), "");

    table.columns[4] = "DEF_US";
    table.rows = {{"LEN", "ft", "1", "0", "1", "0", "", "0.3048", "0"}};
    ASSERT_TRUE(units.LoadFromTextTable(table));
    ASSERT_EQ(units.GetTextDBList().size(), 1u) << "the list is replaced";
    EXPECT_TRUE(units.GetTextDBList()[0]->defaultUS);
}

// The same list can be read from a text database file in a directory. This follows the whole way
// from the file to a standard unit, with a second table beside the wanted one.
TEST_F(UnitsTest, TheUnitFileIsReadFromATextDatabase) {
    const char* description = R"(header 0
table UNITSINPROFILE
columns PROFILEIDENT;UNITIDENT;US;SI;DEFAULT_US;DEFAULT_SI;FORMAT;CONVERTFACTOR;CONVERTCONSTANT
row LEN;mm;0;1;0;1;%.1f;0,001;0
row LEN;in;1;0;1;0;%.2f;0.0254;0
table OTHER
columns A
row x
)";
    CQVSUnitServer& units = GetUnitServer();
    // A missing file makes the call answer false and is not treated as an empty list.
    EXPECT_FALSE(LoadUnitFile(dir_.string())) << "no unit file yet";
    dtxtest::WriteTextDB(dir_, "qvunits", description);
    ASSERT_TRUE(LoadUnitFile(dir_.string()));
    ASSERT_EQ(units.GetTextDBList().size(), 2u);
    EXPECT_EQ(units.GetTextDBList()[0]->convertFactor, 0.001);
    // The table OTHER adds nothing to the list; the two rows of LEN keep positions 0 and 1.
    EXPECT_EQ(units.GetTextDBUnitId(units.GetStandardUnit("LEN", "US")), "in");
    CTextDB empty;
    // A text database without the unit table counts as success and clears the list, so true does
    // not mean that any units are available.
    EXPECT_TRUE(units.LoadFromTextDB(empty));
    EXPECT_TRUE(units.GetTextDBList().empty());
}

} // namespace
