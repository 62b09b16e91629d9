// PostVars over the posted variables a run is handed, kept PostVars objects
// after their run, and SaxXMLParser's refusal of parseFile to restricted
// evaluation.
#include "foundation/store.h"
#include "tests/bindings/engine_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"

#include <fstream>
#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

class PostVarsSax : public BindingsEngineTest {
protected:
    void TearDown() override {
        BindingsEngineTest::TearDown();
        GetGlobalStore().Delete("SN1");
    }

    ScratchDir dir_;
    ScratchLog log_{dir_};
};

TEST_F(PostVarsSax, PostVarsShowTheRunsPostedValuesUntilClearEmptiesThem) {
    // Read through the map, members are texts; once the map is empty the
    // object keeps its members as they were written.
    QVB::DialogVariables posted{{"name", "Ann"}, {"qty", "2"}};
    EXPECT_EQ(Run("var p = new PostVars(); var before = p.name + ' ' + typeof p.qty + ' ' + p.qty;"
                  "p.qty = 3; p.added = true; p.clear(); p.update();"
                  "var q = new PostVars();"
                  "return before + ' | ' + p.name + ' ' + p.qty + ' ' + typeof p.qty + ' | ' +"
                  "typeof q.name + ' ' + typeof q.qty + ' ' + typeof q.update;",
                  "SN1", &posted),
              "Ann string 2 | Ann 3 number | undefined undefined function");
    EXPECT_TRUE(posted.empty()) << "clear empties the map the run was handed";
    // Writes reach the map as texts.
    posted = {{"a", "1"}};
    EXPECT_EQ(Run("var p = new PostVars(); p.b = 7; p.c = 'x'; return p.a;", "SN1", &posted), "1");
    EXPECT_EQ(posted, (QVB::DialogVariables{{"a", "1"}, {"b", "7"}, {"c", "x"}}));
    // update reads entries the map gained after the object was made.
    EXPECT_EQ(Run("var p = new PostVars(); var q = new PostVars(); q.late = 'L'; p.update();"
                  "var n = 0; for (var k in p) if (typeof p[k] == 'string') ++n; return n;",
                  "SN1", &posted),
              "4");
}

TEST_F(PostVarsSax, APostVarsObjectKeptPastItsRunSeesNoMap) {
    QVB::DialogVariables posted{{"a", "1"}};
    EXPECT_EQ(Run("**.kept = new PostVars(); return **.kept.a;", "SN1", &posted), "1");
    // The run and its map are gone: the object keeps what it held.
    EXPECT_EQ(Run("var k = **.kept; k.update(); k.clear(); k.b = 2;"
                  "return k.a + ' ' + k.b;"),
              "1 2");
    EXPECT_EQ(posted, (QVB::DialogVariables{{"a", "1"}}));
}

TEST_F(PostVarsSax, RestrictedCodeCannotParseFiles) {
    const std::string file = dir_ / "in.xml";
    std::ofstream(file) << "<a><b/></a>";
    EXPECT_EQ(Run("var p = new SaxXMLParser(); var n = 0; p.startElement = function () { ++n; };"
                  "return eval_restricted(\"p.parseFile('" +
                  file +
                  "')\") + ' ' + n + ' ' + eval_restricted(\"p.parseString('<x/>')\") + ' ' + n +"
                  "' ' + p.parseFile('" +
                  file + "') + ' ' + n;"),
              "false 0 true 1 true 3");
    const std::string log = log_.Text();
    EXPECT_NE(log.find("[CORVEL: eval error: restricted function 'SaxXMLParser.parseFile']\n"),
              std::string::npos)
        << log;
}

} // namespace
