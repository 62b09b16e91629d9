// Scripts and the database: scripts fetched from the table SCRIPTS of the
// default database, and Object.fromDatabase, over real SQLite files made
// from SQL text by the sqlite3 tool.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "script/db_script_table.h"
#include "script/engine.h"
#include "script/language_mode.h"
#include "script/script_run.h"
#include "tests/script/test_builtins.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <cstdio>
#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

class ScriptDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(dir_.path());
        GetApp()->SetDBServer(&server_);
        CLogFile* log = GetLogFile();
        log->Close();
        log->SetFileName(dir_ / "log.txt");
        log->SetTimestamps(false);
        log->SetEnabled(true);
    }
    void TearDown() override {
        engine_.reset();
        server_.CloseAll();
        GetApp()->SetDBServer(nullptr);
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
        g_corvelSwitches = CorvelSwitches();
        GetGlobalStore().Delete("TEST");
        GetLogFile()->Close();
        GetLogFile()->SetEnabled(false);
        GetApp()->SetProgramFolder(savedFolder_);
    }
    // A catalogue database made from the SQL text, registered as the
    // default database "CAT".
    void OpenCatalogue(const std::string& sql) {
        const std::string file = dir_ / "catalog.db";
        ASSERT_TRUE(MakeSqlite3File(file, sql));
        ASSERT_NE(server_.InitDB("SQLITE;" + file, "CAT", ""), nullptr);
        server_.SetDefaultDatabaseName("CAT");
    }
    CCorvelEngine& Engine() {
        if (!engine_) {
            engine_ = std::make_unique<CCorvelEngine>();
            engine_->scriptsFolder = dir_ / "scripts";
            engine_->modulesFolder = dir_ / "node_modules";
            engine_->cfgScriptsFolder = dir_ / "catalog/System/SCRIPTS_CFG";
            engine_->SetScriptTable(&table_);
        }
        return *engine_;
    }
    // The text the engine loads for a script name ("<none>" when it finds
    // no script).
    std::string Load(const std::string& name) {
        CNorqString text;
        if (!Engine().LoadScriptText(CNorqString(name), true, text))
            return "<none>";
        return std::string(text);
    }
    // Runs a script text; what it handed back at TEST.OUT.
    std::string Run(const std::string& text) {
        CQVSStore& store = GetGlobalStore();
        store.Delete("TEST");
        CVVal result;
        const int status =
            host_.ParseAndRun("dbtest", CNorqString("#mode(full-ecma)\n" + text), result);
        if (status != 0)
            return "<status " + std::to_string(status) + ">" + std::string(host_.lastRuntimeReport);
        CNorqString out;
        return store.GetString("TEST.OUT", out) ? std::string(out) : std::string("<nothing>");
    }
    std::string Log() {
        GetLogFile()->Flush();
        return dir_.Read("log.txt");
    }

    ScratchDir dir_;
    CNorqString savedFolder_;
    CDBServer server_;
    CDBScriptTable table_{&server_};
    std::unique_ptr<CCorvelEngine> engine_;
    QVB::ScriptRunHost host_;
};

TEST_F(ScriptDatabaseTest, ScriptsInNoFolderComeFromTheScriptsTable) {
    OpenCatalogue("CREATE TABLE SCRIPTS (ID TEXT, CONTENT TEXT);\n"
                  "INSERT INTO SCRIPTS VALUES ('dbonly.b', 'x = \"from db\";');\n"
                  "INSERT INTO SCRIPTS VALUES ('Sub\\Mixed.B', 'x = 2;');\n"
                  "INSERT INTO SCRIPTS VALUES ('o''quote.b', 'x = 3;');\n"
                  "INSERT INTO SCRIPTS VALUES ('shadow.b', 'x = 4;');\n");
    dir_.Write("scripts/shadow.b", "x = 5;");
    EXPECT_EQ(Load("dbonly"), "x = \"from db\";\n");
    EXPECT_EQ(Load("DBONLY.b"), "x = \"from db\";\n");
    // Upper-cased, with backslashes for slashes.
    EXPECT_EQ(Load("sub/mixed"), "x = 2;\n");
    // A name with a quote is a value, not SQL.
    EXPECT_EQ(Load("o'quote"), "x = 3;\n");
    // The folders come first.
    EXPECT_EQ(Load("shadow"), "x = 5;\n");
    // LIKE wildcards in a name match nothing: "d%" would have found
    // dbonly.b, "_bonly" too.
    EXPECT_EQ(Load("d%"), "<none>");
    EXPECT_EQ(Load("_bonly"), "<none>");
    EXPECT_EQ(Load("nothere"), "<none>");
}

TEST_F(ScriptDatabaseTest, WithoutTheTableOrADefaultDatabaseScriptsAreNotFound) {
    EXPECT_EQ(Load("dbonly"), "<none>"); // no default database
    OpenCatalogue("CREATE TABLE OTHER (A);\n");
    EXPECT_EQ(Load("dbonly"), "<none>");
    // The status of a run: not found.
    CVVal result;
    Engine().ExecScript(result, nullptr, CNorqString(), CNorqString("dbonly"));
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kNotFound);
    EXPECT_NE(Log().find("exec error, script 'DBONLY.B' not found!"), std::string::npos) << Log();
}

TEST_F(ScriptDatabaseTest, AnEmptyScriptsTableIsNeverAskedAgain) {
    OpenCatalogue("CREATE TABLE SCRIPTS (ID TEXT, CONTENT TEXT);\n");
    EXPECT_EQ(Load("late"), "<none>");
    // Rows added later are not seen: the probe marked the table absent.
    ASSERT_TRUE(server_.ExecSQL("CAT", "INSERT INTO SCRIPTS VALUES ('late.b', 'x = 1;')"));
    EXPECT_EQ(Load("late"), "<none>");
}

const char* kShop = "CREATE TABLE T (ID INTEGER, NAME TEXT, PRICE REAL, NOTE TEXT);\n"
                    "INSERT INTO T VALUES (1, 'nut', 0.25, NULL);\n"
                    "INSERT INTO T VALUES (2, 'o''bolt', 1.5, 'long');\n"
                    "INSERT INTO T VALUES (3, 'washer', 0.05, '');\n";

TEST_F(ScriptDatabaseTest, FromDatabaseGivesOneObjectPerRowWithTypedMembers) {
    OpenCatalogue(kShop);
    const std::string script =
        "var r = Object.fromDatabase('CAT', 'SELECT ID, NAME, PRICE, NOTE FROM T ORDER BY ID');\n"
        "teststore('TEST.OUT', typeof(r[0].ID) + ':' + r[0].ID + ':' + r[1].NAME + ':' + "
        "r[1].PRICE + ':' + typeof(r[1].PRICE) + ':' + (r[0].NOTE === null) + ':' + r[1].NOTE + "
        "':' + (r[2].NOTE === '') + ':' + (r[3] === undefined), false);";
    // Without the connection's null_data option SQLite record sets keep no
    // NULL apart from an empty text.
    EXPECT_EQ(Run(script), "number:1:o'bolt:1.5:number:false:long:true:true");
    ASSERT_TRUE(server_.SetDriverOption("CAT", "null_data", "1"));
    EXPECT_EQ(Run(script), "number:1:o'bolt:1.5:number:true:long:true:true");
    // Column names with a dot get '_' in their place.
    EXPECT_EQ(
        Run("var r = Object.fromDatabase('CAT', 'SELECT NAME AS \"A.B\" FROM T WHERE ID = 1');"
            "teststore('TEST.OUT', '' + (r[0].A_B), false);"),
        "nut");
}

TEST_F(ScriptDatabaseTest, FromDatabaseBindsParametersAndReadsArrays) {
    OpenCatalogue(kShop);
    EXPECT_EQ(Run("var r = Object.fromDatabase('CAT', 'SELECT ID FROM T WHERE NAME = ? OR ID = ?',"
                  " [\"o'bolt\", 3]);\n"
                  "teststore('TEST.OUT', '' + (r[0].ID + ',' + r[1].ID + ',' + (r[2] === "
                  "undefined)), false);"),
              "2,3,true");
    // A value that would break out of its quotes is only a value.
    EXPECT_EQ(Run("var r = Object.fromDatabase('CAT', 'SELECT ID FROM T WHERE NAME = ?',"
                  " [\"x' OR '1'='1\"]);\n"
                  "teststore('TEST.OUT', '' + (r[0] === undefined), false);"),
              "true");
    // Rows as arrays: the columns by position, with or without parameters.
    EXPECT_EQ(Run("var a = Object.fromDatabase('CAT', 'SELECT ID, NAME FROM T ORDER BY ID', true);"
                  "var b = Object.fromDatabase('CAT', 'SELECT NAME, ID FROM T WHERE ID > ?', [2], "
                  "true);"
                  "teststore('TEST.OUT', '' + (a[1][0] + a[1][1] + '|' + b[0][0] + b[0][1] + "
                  "(a[0].ID === undefined)), false);"),
              "2o'bolt|washer3true");
}

TEST_F(ScriptDatabaseTest, FromDatabaseFailuresGiveNullOrAnEmptyArray) {
    OpenCatalogue(kShop);
    EXPECT_EQ(Run("teststore('TEST.OUT', '' + (Object.fromDatabase('CAT') === null), false);"),
              "true");
    EXPECT_EQ(Run("var r = Object.fromDatabase('NODB', 'SELECT 1');"
                  "teststore('TEST.OUT', '' + (typeof(r) + (r[0] === undefined)), false);"),
              "objecttrue");
    EXPECT_EQ(Run("var r = Object.fromDatabase('CAT', 'SELECT * FROM MISSING');"
                  "teststore('TEST.OUT', '' + (typeof(r) + (r[0] === undefined)), false);"),
              "objecttrue");
    EXPECT_EQ(Run("var r = Object.fromDatabase('CAT', 'SELECT ID FROM T WHERE ID > 5');"
                  "teststore('TEST.OUT', '' + (typeof(r) + (r[0] === undefined)), false);"),
              "objecttrue");
}

} // namespace

namespace {

TEST_F(ScriptDatabaseTest, AStoredJsonTextIsReadAsAnObjectWithoutRunningCalls) {
    CQVSStore& store = GetGlobalStore();
    store.SetString("T.J", "{\"a\": 5, \"b\": [1, 2]}");
    store.SetString("T.K", "{\"a\": teststore(\"T.BAD\", 1, 0)}");
    dir_.Write("scripts/json.b", "#mode(full-ecma)\n"
                                 "var o = testload('T.J', false);\n"
                                 "var k = testload('T.K', false);\n"
                                 "teststore('TEST.OUT', o.a + ':' + o.b[1] + ':' + typeof(k), "
                                 "false);\n");
    CVVal result;
    Engine().ExecScript(result, nullptr, CNorqString(), CNorqString("json"));
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kRanOk) << Log();
    CNorqString out;
    EXPECT_TRUE(store.GetString("TEST.OUT", out)) << Log();
    EXPECT_EQ(out, "5:2:string");
    EXPECT_FALSE(store.Exists("T.BAD"));
    store.Delete("T");
}

} // namespace
