// Storage inside a session (the script runs with the session path "SN1"):
// bases relative to the session, detached copies that never touch the live
// session tree, and the refusal of its file methods to restricted code.
#include "foundation/store.h"
#include "tests/bindings/engine_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"

#include <filesystem>
#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

class StorageSession : public BindingsEngineTest {
protected:
    void TearDown() override {
        BindingsEngineTest::TearDown();
        CQVSStore& store = GetGlobalStore();
        for (const char* path : {"SN1", "SN2", "CATALOG.NAME", "CVOBJ"})
            store.Delete(path);
    }
    static std::string Stored(const char* path) {
        CNorqString out;
        return GetGlobalStore().GetString(path, out) ? std::string(out) : "<missing>";
    }
    static int Count(const char* path) { return GetGlobalStore().GetCount(path); }

    ScratchDir dir_;
    ScratchLog log_{dir_};
};

TEST_F(StorageSession, BasesAreRelativeToTheSessionUnlessTheyStartAtRoot) {
    GetGlobalStore().SetString("CATALOG.NAME", "catalogue");
    EXPECT_EQ(Run("var s = new Storage('A.B'); s.setString('X', 'v');"
                  "return s.getBasePath() + ' ' + s.ok();"),
              "A.B true");
    EXPECT_EQ(Stored("SN1.A.B.X"), "v");
    EXPECT_EQ(Run("return new Storage('ROOT.CATALOG').getString('NAME');", "SN2"), "catalogue");
    // Without a path the object works on the session node itself.
    EXPECT_EQ(Run("var s = new Storage(); return '[' + s.getBasePath() + '] ' + s.ok() + ' ' +"
                  "s.getString('A.B.X') + ' ' + s.getSize('');"),
              "[] true v 1");
    // copyToStorage takes its target relative to the session.
    EXPECT_EQ(Run("var d = new Storage('A.B', true); d.setString('X', 'w');"
                  "return d.copyToStorage('A.C');"),
              "true");
    EXPECT_EQ(Stored("SN1.A.C.X"), "w");
    EXPECT_EQ(Stored("SN1.A.B.X"), "v");
}

TEST_F(StorageSession, DetachedObjectsNeverWriteTheLiveSessionTree) {
    GetGlobalStore().SetString("SN1.A.B.X", "v");
    // Objects set and read by a detached object go to its own copy (not to
    // SN1.O, which the session path joined with the copy's empty base
    // would name).
    EXPECT_EQ(Run("var d = new Storage('A.B', true); d.set('O', {q: 1});"
                  "var n = new Storage('ROOT').getSize('CVOBJ');"
                  "return d.get('O').q + ' ' + d.getString('O.q') + ' ' + n;"),
              "1 1 1");
    EXPECT_EQ(Stored("SN1.O.q"), "<missing>");
    EXPECT_EQ(Stored("SN1.A.B.O.q"), "<missing>");
    EXPECT_EQ(Count("CVOBJ"), 0) << "the copy goes with the object";
    // A detached object on the session node itself has no copy: when it
    // goes, the session stays.
    EXPECT_EQ(Run("var d = new Storage('', true); return d.ok() + ' ' + d.getString('A.B.X');"),
              "true v");
    EXPECT_EQ(Stored("SN1.A.B.X"), "v");
    // Changing the base of a detached object drops its first copy.
    EXPECT_EQ(Run("var d = new Storage('A.B', true); d.setString('X', 'w');"
                  "d.setBasePath('A', true); var n = new Storage('ROOT').getSize('CVOBJ');"
                  "return n + ' ' + d.getString('B.X');"),
              "1 v");
    EXPECT_EQ(Count("CVOBJ"), 0);
}

TEST_F(StorageSession, RestrictedCodeCannotSaveOrLoadFiles) {
    const std::string file = dir_ / "refused.xml";
    GetGlobalStore().SetString("SN1.A.X", "v");
    EXPECT_EQ(Run("var s = new Storage('A');"
                  "return eval_restricted(\"s.saveXML('', '" +
                  file +
                  "')\") + ' ' +"
                  "eval_restricted(\"s.loadXML('', '" +
                  file +
                  "')\") + ' ' +"
                  "eval_restricted(\"new Storage('A').getString('X')\");"),
              "false false v");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Stored("SN1.A.X"), "v");
    const std::string log = log_.Text();
    EXPECT_NE(log.find("[CORVEL: eval error: restricted function 'Storage.saveXML']"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[CORVEL: eval error: restricted function 'Storage.loadXML']"),
              std::string::npos)
        << log;
    // Outside restricted evaluation the same call writes the file.
    EXPECT_EQ(Run("return new Storage('A').saveXML('', '" + file + "');"), "true");
    EXPECT_TRUE(std::filesystem::exists(file));
}

} // namespace
