// The database built-ins inside the session "SN1" with posted values: the
// named statements of the default database (dbbuildtable,
// dbexecutestatement) fill their variables from the posted values and from
// the store below the session, and the kept values (DBRESULT,
// DBFULLCOLMODE) and copied rows land below the session's node. Scripts
// run through an engine of the test over a real SQLite file.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"
#include "script/language_mode.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/stored_values.h"

#include <gtest/gtest.h>

namespace {

const char* const kCatalogSql = R"(
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE parts(nr INTEGER, name TEXT, grp TEXT, weight REAL);
INSERT INTO parts VALUES(1, 'bolt', 'A', 0.5), (2, 'nut', 'A', 0.25), (3, 'ring', 'B', 1);
INSERT INTO SQL_STATEMENTS VALUES('BY_GROUP',
  'SELECT nr, name, weight FROM parts WHERE grp = :GRP ORDER BY nr', '');
INSERT INTO SQL_IN_VARS VALUES('BY_GROUP', ':GRP', 'group', 'MASKE', 'TEXT');
INSERT INTO SQL_STATEMENTS VALUES('RENAME', 'UPDATE parts SET name = :NAME WHERE nr = :NR', '');
INSERT INTO SQL_IN_VARS VALUES('RENAME', ':NAME', 'newname', 'MASKE', 'TEXT');
INSERT INTO SQL_IN_VARS VALUES('RENAME', ':NR', 'NR', 'CART', 'zahl');
INSERT INTO SQL_STATEMENTS VALUES('BROKEN', 'UPDATE nosuch SET x = 1', '');
)";

class DatabaseInSession : public ::testing::Test {
protected:
    void SetUp() override {
        QVB::LinkScriptFunctions();
        dbtest::MakeSqlite3(dir_ / "catalog.db", kCatalogSql);
        ASSERT_NE(server_.InitDB("SQLITE;" + (dir_ / "catalog.db"), "STANDARD_DB", ""), nullptr);
        GetApp()->SetDBServer(&server_);
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->SetScriptExecMode(true);
    }
    void TearDown() override {
        engine_.reset();
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        GetGlobalStore().Delete("SN1");
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    // The text of what the script returns.
    std::string Run(const std::string& script) {
        QVB::CVVal result;
        engine_->EvalScriptText(result, script, "SN1", &posted_);
        return result.GetString();
    }
    std::string Stored(const char* path) {
        CNorqString text;
        return GetGlobalStore().GetString(path, text) ? std::string(text) : "<missing>";
    }
    int TypeAt(const char* path) { return GetGlobalStore().GetType(path); }

    ScratchDir dir_;
    ScratchLog log_{dir_};
    CDBServer server_;
    std::unique_ptr<CCorvelEngine> engine_;
    QVB::DialogVariables posted_;
};

TEST_F(DatabaseInSession, NamedStatementsTakePostedAndStoredValues) {
    posted_["group"] = "A";
    EXPECT_EQ(Run("var n = dbbuildtable('BY_GROUP', 'R'); var s = '' + n;"
                  "while (!dbiseof('R')) { s += ' ' + dbgetstring('R', 'name'); dbskip('R'); }"
                  "return s;"),
              "2 bolt nut");
    // A posted value is a value, whatever it holds.
    posted_["group"] = "A' OR '1'='1";
    EXPECT_EQ(Run("return dbbuildtable('BY_GROUP', 'R');"), "0");

    posted_["newname"] = "it's new";
    GetGlobalStore().SetInt("SN1.CART.NR", 3);
    EXPECT_EQ(Run("return dbexecutestatement('RENAME');"), "true");
    EXPECT_EQ(Stored("SN1.DBRESULT"), "1");
    EXPECT_EQ(Run("dbselect('STANDARD_DB', 'SELECT name FROM parts WHERE nr = 3', 'R');"
                  "return dbgetstring('R', 'name');"),
              "it's new");
    EXPECT_EQ(Run("return '' + dbexecutestatement('BROKEN') + dbexecutestatement('NOSUCH');"),
              "falsefalse");
    EXPECT_EQ(Stored("SN1.DBRESULT"), "0");
    EXPECT_EQ(Run("return dbexecute('STANDARD_DB', 'DELETE FROM parts WHERE nr = ?', [2]);"),
              "true");
    EXPECT_EQ(Stored("SN1.DBRESULT"), "1");
    EXPECT_EQ(TypeAt("DBRESULT"), 0) << "kept below the session, not at the root";
}

TEST_F(DatabaseInSession, ColumnModeAndCopiedRowsLiveBelowTheSession) {
    Run("dbfullcolmode(1);");
    EXPECT_EQ(Stored("SN1.DBFULLCOLMODE"), "1");
    GetGlobalStore().SetString("SN1.ROW.KEPT", "yes");
    EXPECT_EQ(
        Run("dbselect('STANDARD_DB', 'SELECT nr, name, weight FROM parts ORDER BY nr', 'R');"
            "dbcopy('R', 'ROW'); dbskip('R'); dbcopy('R', ''); return dbgetstring('R', 'nr');"),
        "2");
    ExpectStoredValues({
        {"SN1.ROW.nr", 5, "1"},
        {"SN1.ROW.name", 7, "bolt"},
        {"SN1.ROW.weight", 6, "0.5"},
        {"SN1.ROW.KEPT", 7, "yes"},
        {"SN1.nr", 5, "2"},
        {"SN1.name", 7, "nut"},
    });
    EXPECT_EQ(TypeAt("SN1.ROW.__DUMMY__"), 0);
    // dbsetstring exists as a name only: it writes its line and sets nothing.
    EXPECT_EQ(Run("var v = dbsetstring('R', 'nr', 5); return v;"), "0");
    EXPECT_NE(log_.Text().find("Corvel: dbsetstring() nicht vorhanden!\n"), std::string::npos);
    // The record sets of a run are gone with it.
    EXPECT_EQ(Run("return '' + dbiseof('R') + dbgetnumfields('R');"), "00");
}

} // namespace
