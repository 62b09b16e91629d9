// The script classes DBServer and DBRecSet: command-line script runs of the
// program against database files that each test makes in a scratch
// catalogue (SQLite, keyed and text databases, the SQLite ODBC driver, a
// PostgreSQL server of the test's own), and the copy of a row into the data
// store inside a session, evaluated by an engine of the test. The scripts
// and their golden outputs are in tests/bindings/data/db.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "script/bindings/class_registry.h"
#include "script/engine.h"
#include "script/language_mode.h"
#include "tests/database/odbc_fixture.h"
#include "tests/support/scratch_log.h"
#include "tests/support/script_catalog.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/stored_values.h"

#include <gtest/gtest.h>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/bindings/data/db";

const char* const kItemsSql = "CREATE TABLE ITEMS(ID INTEGER, NAME TEXT, PRICE REAL);"
                              "INSERT INTO ITEMS VALUES(1, 'one', 1.25), (2, 'two', 2.5),"
                              " (3, NULL, NULL);";

class DatabaseClasses : public ::testing::Test {
protected:
    ScriptCatalog catalog_{kData};
};

TEST_F(DatabaseClasses, DBServerOverSqliteFiles) {
    dbtest::MakeSqlite3(catalog_ / "items.db", kItemsSql);
    dbtest::MakeSqlite3(catalog_ / "other.db", "CREATE TABLE OTHER(X);");
    dbtest::MakeKeyed(catalog_ / "keyed.db", "Right-Key-1",
                      "CREATE TABLE K(SECRET TEXT); INSERT INTO K VALUES('hidden');");
    catalog_.Run("dbserver");
}

TEST_F(DatabaseClasses, DBServerPreparedStatementsOverOdbc) {
    if (odbctest::SqliteOdbcDriver().empty())
        GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    odbctest::UseOwnDriverList();
    dbtest::MakeSqlite3(catalog_ / "items.db", kItemsSql);
    catalog_.Run("dbserver_odbc");
}

TEST_F(DatabaseClasses, DBRecSetOverSqliteAndTextDatabases) {
    dbtest::MakeSqlite3(catalog_ / "items.db", kItemsSql);
    dtxtest::WriteTextDB(catalog_.path(), "units",
                         "table UNITS\ncolumns ID;NAME\nrow mm;Millimetre\nrow m;Metre\n");
    catalog_.Run("dbrecset");
}

TEST_F(DatabaseClasses, DBRecSetOverPostgres) {
    if (std::string missing = odbctest::PgServer::MissingBinaries(); !missing.empty())
        GTEST_SKIP() << missing;
    odbctest::UseOwnDriverList();
    odbctest::PgServer pg;
    std::string error;
    ASSERT_TRUE(pg.Start(error)) << error;
    catalog_.Replace("dbrecset_postgres.cv", "@PG@", pg.ConnectString());
    catalog_.Run("dbrecset_postgres");
}

// copyToStorage inside the session "SN1": below the session's node, with
// the column types; an empty path writes the columns on the node itself.
class DBRecSetInSession : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::MakeSqlite3(dir_ / "items.db", kItemsSql);
        ASSERT_NE(server_.InitDB("SQLITE;" + (dir_ / "items.db"), "A", ""), nullptr);
        GetApp()->SetDBServer(&server_);
        QVB::InstallNativeBindings();
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->SetScriptExecMode(true);
        engine_->RegisterUserFunctions();
    }
    void TearDown() override {
        engine_.reset();
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        GetGlobalStore().Delete("SN1");
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    int TypeAt(const char* path) { return GetGlobalStore().GetType(path); }

    ScratchDir dir_;
    ScratchLog log_{dir_};
    CDBServer server_;
    std::unique_ptr<CCorvelEngine> engine_;
};

TEST_F(DBRecSetInSession, CopyToStorageKeepsTheColumnTypes) {
    GetGlobalStore().SetString("SN1.ROW.KEPT", "yes");
    QVB::CVVal result;
    engine_->EvalScriptText(
        result,
        "var r = new DBRecSet('A', 'SELECT ID, NAME, PRICE FROM ITEMS');"
        "r.copyToStorage('ROW'); r.next(); r.copyToStorage(''); return r.size();",
        "SN1", nullptr);
    EXPECT_EQ(result.GetString(), "3");
    ExpectStoredValues({
        {"SN1.ROW.ID", 5, "1"},
        {"SN1.ROW.NAME", 7, "one"},
        {"SN1.ROW.PRICE", 6, "1.25"},
        {"SN1.ROW.KEPT", 7, "yes"},
        {"SN1.ID", 5, "2"},
        {"SN1.NAME", 7, "two"},
    });
    EXPECT_EQ(TypeAt("SN1.ROW.__DUMMY__"), 0);
    EXPECT_EQ(TypeAt("SN1.__DUMMY__"), 0);
}

} // namespace
