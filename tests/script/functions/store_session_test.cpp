// The data-store built-ins inside a session (the executer's session path
// "SN1"), the technical values over the unit tables of a real SQLite
// catalogue database, and the built-ins that restricted evaluation refuses.
// Scripts run through the engine's evaluation of texts.
#include "database/db_server.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"
#include "script/language_mode.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unit_tables.h"

#include <cstdio>
#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

// Runs script texts in this process against the global store, with one engine and one executer
// whose session path is "SN1". Relative addresses in a script therefore land below "SN1" in the
// store, where the tests read them back with full paths. The store, the log file, the unit system
// and the language mode are shared by the whole process, so SetUp points the log into the scratch
// folder and TearDown puts the shared settings back for the next test.
class StoreSessionTest : public ::testing::Test {
protected:
    // The log is closed before it gets its new name, because a log that is already open would go
    // on writing to its old file. Timestamps are off so that tests can search for fixed text.
    void SetUp() override {
        QVB::LinkScriptFunctions();
        CLogFile* log = GetLogFile();
        log->Close();
        log->SetFileName(dir_ / "log.txt");
        log->SetTimestamps(false);
        log->SetEnabled(true);
        units_.Open(dir_ / "units.db");
        engine_ = std::make_unique<CCorvelEngine>();
        executer_ = std::make_unique<CCorvelExecuter>(nullptr, "SN1", nullptr, "");
    }
    // The executer goes before the engine, the reverse of their creation. Both store roots that
    // the tests write, "SN1" and "GLOBAL", are deleted, since a leftover node would change results
    // such as the getsize count.
    void TearDown() override {
        executer_.reset();
        engine_.reset();
        GetApp()->SetUnitSystemSI(true);
        CQVSStore& store = GetGlobalStore();
        store.Delete("SN1");
        store.Delete("GLOBAL");
        store.SetChangeUnitSystemInObjects(false);
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
        GetLogFile()->Close();
        GetLogFile()->SetEnabled(false);
    }
    // The value of the text's last expression.
    CVVal Eval(const std::string& text, int flags = CCorvelEngine::kEvalPlain) {
        CVVal result;
        // Success goes to ok_, which the next call overwrites, so a test has to check it right
        // after the evaluation it means. Text() and Number() pass through here too.
        ok_ = engine_->EvalText(executer_.get(), result, text.data(), text.size(), flags);
        return result;
    }
    std::string Text(const std::string& text) { return Eval(text).GetString(); }
    double Number(const std::string& text) { return Eval(text).ToNumber(); }
    std::string Stored(const char* path) {
        CNorqString out;
        return GetGlobalStore().GetString(path, out) ? std::string(out) : "<missing>";
    }
    std::string Log() {
        // Lines still held in the buffer would be missing from the file without the flush.
        GetLogFile()->Flush();
        return dir_.Read("log.txt");
    }

    ScratchDir dir_;
    UnitTablesDatabase units_;
    std::unique_ptr<CCorvelEngine> engine_;
    std::unique_ptr<CCorvelExecuter> executer_;
    bool ok_ = false;
};

TEST_F(StoreSessionTest, AddressesAreRelativeToTheSessionUnlessTheyStartAtRoot) {
    GetGlobalStore().SetString("GLOBAL.PORT", "8080");
    // The first argument is the name and the second the path: ('A', 'X') becomes SN1.X.A, and an
    // empty path means the session node. The copy puts A below Y and the move takes it on to Z, so
    // Y must be gone afterwards. The last argument 1 of setalias makes the alias absolute.
    Eval("setstring('A', 'X', 'v'); setint('N', '', 3); copy('X', 'Y'); setalias('LINK', 'X');"
         "setalias('ABS', 'GLOBAL', 1); move('Y', 'Z');");
    EXPECT_EQ(Stored("SN1.X.A"), "v");
    EXPECT_EQ(Stored("SN1.N"), "3");
    EXPECT_EQ(Stored("SN1.Z.A"), "v");
    EXPECT_EQ(Stored("SN1.Y"), "<missing>");
    EXPECT_EQ(Text("getstring('PORT', 'ROOT.GLOBAL')"), "8080");
    EXPECT_EQ(Text("getstring('ROOT.GLOBAL.PORT', '')"), "8080");
    // A relative alias continues from the node that holds it (the session
    // node), an absolute one from the root.
    EXPECT_EQ(Text("getstring('A', 'LINK')"), "v");
    EXPECT_EQ(Text("getstring('PORT', 'ABS')"), "8080");
    EXPECT_EQ(Text("getalias('ABS')"), "GLOBAL");
    EXPECT_EQ(Text("arraypath('LIST', 2)"), "LIST[2]") << "not a session path";
    // Outside the full-ECMAScript mode booleans are the integers 0 and 1.
    const CVVal exists = Eval("checkexist('A', 'X')");
    EXPECT_TRUE(exists.IsInt());
    EXPECT_EQ(exists.ToInt(), 1);
    EXPECT_EQ(Eval("getbool('NONE', 'X')").ToInt(), 0);
    EXPECT_EQ(Eval("getsize('', '')").ToInt(), 5) << "X, N, Z, LINK and ABS";
}

TEST_F(StoreSessionTest, AnEmptyPathImportsAndExportsTheSessionNodeItself) {
    // Tag and attribute names are stored in capitals while values keep their case, so <r a="1">
    // comes back from the export as <R A="1">.
    Eval("importxmlstring('<r a=\"1\"><s>t</s></r>', '', 1)");
    EXPECT_EQ(Stored("SN1.HEADER"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(Stored("SN1.XML[0].TAGNAME"), "R");
    EXPECT_EQ(Stored("SN1.XML[0].VALUES.A"), "1");
    EXPECT_EQ(Text("exportxmlstring('')"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R A=\"1\">\n\t<S>t</S>\n</R>");
}

TEST_F(StoreSessionTest, TechnicalValuesConvertBetweenTheUnitsOfTheirProfile) {
    // The second call leaves the name empty and gives the whole address as the path; the cases
    // below read the same node as ('T', 'PART'). Its value is a text, '20', which is converted to
    // a number.
    Eval("settechval('LEN', 'PART', 1.5, 'm', 'P_LEN');"
         "settechval('', 'PART.T', '20', 'degC', 'P_TEMP');");
    // Kept in the profile's unit (mm), shown in the selected one (m).
    double number = 0;
    CNorqString unit, dimension;
    ASSERT_TRUE(GetGlobalStore().GetTechValueParts("SN1.PART.LEN", number, unit, dimension));
    EXPECT_EQ(unit, "m");
    EXPECT_EQ(dimension, "P_LEN");
    // An empty unit asks for the value in the selected unit, hence 1.5 and 20. Otherwise the value
    // is converted: 1.5 m is 1500 mm or 1500 / 25.4 in, and 20 degC is 293.15 K. With nothing
    // stored, 0 K reads as -273.15 degC.
    struct Case {
        const char* script;
        double want;
    } cases[] = {
        {"gettechval('LEN', 'PART', 'mm', 'P_LEN')", 1500},
        {"gettechval('LEN', 'PART', 'in', 'P_LEN')", 1500 / 25.4},
        {"gettechval('LEN', 'PART', '', 'P_LEN')", 1.5},
        {"gettechval('PART.LEN', '', 'm', 'P_LEN')", 1.5},
        {"gettechval('T', 'PART', 'K', 'P_TEMP')", 293.15},
        {"gettechval('T', 'PART', '', 'P_TEMP')", 20},
        // Nothing stored: zero in the profile's unit, converted.
        {"gettechval('NONE', 'PART', 'm', 'P_LEN')", 0},
        {"gettechval('NONE', 'PART', 'degC', 'P_TEMP')", -273.15},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Number(c.script), c.want, 1e-9) << c.script;
    EXPECT_EQ(Text("gettechvalselectedunit('LEN', 'PART', 'P_LEN')"), "m");
    EXPECT_EQ(Text("gettechvalunit('T', 'PART', 'P_TEMP')"), "degC");
    EXPECT_EQ(Text("gettechvalunit('NONE', 'PART', 'P_TEMP')"), "K");
    EXPECT_TRUE(Eval("gettechval('LEN', 'PART', 'mm', 'P_LEN')").IsDouble());
}

TEST_F(StoreSessionTest, TheStandardUnitFollowsTheUnitSystem) {
    CUnitTextTable table;
    table.columns = {"PROFILEIDENT",  "UNITIDENT",      "US", "SI", "DEF_US", "DEF_SI", "FORMAT",
                     "CONVERTFACTOR", "CONVERTCONSTANT"};
    // The order of the rows matters: AREA comes first, so its m2 is also the answer for an unknown
    // profile. AREA has no default in either system, while LEN has mm for SI and in for US.
    table.rows = {{"AREA", "m2", "0", "1", "0", "0", "", "1", "0"},
                  {"LEN", "mm", "0", "1", "0", "1", "", "0.001", "0"},
                  {"LEN", "in", "1", "0", "1", "0", "", "0.0254", "0"}};
    ASSERT_TRUE(GetUnitServer().LoadFromTextTable(table));
    EXPECT_EQ(Text("gettechvalstandardunit('LEN')"), "mm");
    // The same loaded table answers for the other unit system without being loaded again.
    GetApp()->SetUnitSystemSI(false);
    EXPECT_EQ(Text("gettechvalstandardunit('LEN')"), "in");
    EXPECT_EQ(Text("gettechvalstandardunit('AREA')"), "m2") << "no default: the first unit";
    EXPECT_EQ(Text("gettechvalstandardunit('NONE')"), "m2") << "the table's first entry";
    GetUnitServer().Clear();
    EXPECT_EQ(Text("gettechvalstandardunit('LEN')"), "") << "no unit file loaded";
}

TEST_F(StoreSessionTest, DisabledFunctionsOnlyLogAndTheUnitSystemFlagIsSet) {
    EXPECT_EQ(Eval("x = 0; gettechvalselectedunitformat(x++, x++, x++)").ToInt(), 0);
    // x is not set again here, so its value comes from the text before. Had the arguments of both
    // calls been evaluated, the six increments would show.
    EXPECT_EQ(Eval("gettechvalselectedunittranslation(x++, x++, x++); x").ToInt(), 0)
        << "the arguments are not evaluated";
    EXPECT_NE(Log().find("QVB_GetTechvalSelectedUnitFormat::Run() function disabled!\n"),
              std::string::npos);
    EXPECT_NE(Log().find("QVB_GetTechvalSelectedUnitTranslation::Run() function disabled!\n"),
              std::string::npos);
    Eval("EnableChangeUSInObj(2)");
    EXPECT_TRUE(GetGlobalStore().GetChangeUnitSystemInObjects());
    // The text '0' counts as false because it is taken by its number, unlike the usual script rule
    // that a non-empty text is true.
    Eval("EnableChangeUSInObj('0')");
    EXPECT_FALSE(GetGlobalStore().GetChangeUnitSystemInObjects());
}

TEST_F(StoreSessionTest, RestrictedEvaluationRefusesTheFileFunctions) {
    const char* refused[] = {
        "loadxml('A', 'f.xml')",           "loadxml('A', 'f.xml', true)",
        "loadzxml('A', 'f.xml')",          "savexml('A', 'f.xml')",
        "savezxml('A', 'f.xml')",          "importxmlfile('f.xml', 'A', 1)",
        "importxmlstring('<a/>', 'A', 1)", "importplainxmlfile('A', 'f.xml')",
        "exportxmlfile('f.xml', 'A')",     "exportplainxmlfile('f.xml', 'A')",
    };
    // Several of the refused calls name A as their target, so this value would show a call that
    // reported failure but still changed the store.
    GetGlobalStore().SetString("SN1.A.B", "kept");
    for (const char* script : refused) {
        // The kEvalExpression flag is what turns on the restricted evaluation; the same import
        // runs under the default flags further down.
        Eval(script, CCorvelEngine::kEvalExpression);
        EXPECT_FALSE(ok_) << script;
    }
    EXPECT_EQ(Stored("SN1.A.B"), "kept");
    // The name has no folder, so a save or export that got through would leave the file in the
    // working directory.
    EXPECT_FALSE(std::filesystem::exists("f.xml"));
    // Reading the store is allowed.
    EXPECT_EQ(Eval("getstring('B', 'A')", CCorvelEngine::kEvalExpression).GetString(), "kept");
    EXPECT_TRUE(ok_);
    // The import needs the default flags, as the restricted mode refuses it. Exporting to a text
    // only reads the store and is allowed.
    Eval("importxmlstring('<a/>', 'D', 1)");
    EXPECT_EQ(Eval("exportxmlstring('D')", CCorvelEngine::kEvalExpression).GetString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A/>");
    EXPECT_TRUE(ok_);
}

} // namespace
