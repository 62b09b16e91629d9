// The ODBC driver against a PostgreSQL server of the test's own: batches,
// wide texts, and the lost link (the server ends the session; state 08S01)
// with its reconnect.

#include "database/db_server.h"
#include "database/odbc_driver.h"

#include "db_fixture.h"
#include "odbc_fixture.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ODBCPostgresTest : public dbtest::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        const std::string missing = odbctest::PgServer::MissingBinaries();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_FALSE(odbctest::PostgresOdbcDriver().empty()) << "odbc-postgresql is not installed";
        odbctest::UseOwnDriverList();
        std::string error;
        ASSERT_TRUE(pg_.Start(error)) << error;
        // Short pauses: the test need not wait the full second.
        CODBCSqliteBase::SetReconnectPauses(50, 50);
    }
    void TearDown() override {
        CODBCSqliteBase::SetReconnectPauses(1000, 4000);
        DbTest::TearDown();
    }

    // Ends the server session of the driver's connection from a second
    // connection.
    void EndSessionOf(CODBCSqliteBase& driver) {
        CDBQueryResult pid;
        ASSERT_TRUE(driver.Select("SELECT pg_backend_pid()", pid, 0));
        ASSERT_TRUE(pid.rows && pid.rows->size() == 1);
        const std::string id = *(*pid.rows)[0]->cells[0];
        CODBCSqliteBase admin;
        ASSERT_TRUE(admin.Connect(pg_.ConnectString(), false));
        CDBQueryResult done;
        ASSERT_TRUE(admin.Select("SELECT pg_terminate_backend(" + id + ")", done, 0));
        ASSERT_EQ(*(*done.rows)[0]->cells[0], "1");
    }

    static long Count(CODBCSqliteBase& driver, const std::string& table) {
        CDBQueryResult r;
        if (!driver.Select("SELECT count(*) FROM " + table, r, 0) || !r.rows || r.rows->empty())
            return -1;
        return std::stol(*(*r.rows)[0]->cells[0]);
    }

    odbctest::PgServer pg_;
};

TEST_F(ODBCPostgresTest, BatchesWideTextsAndParameters) {
    CDBServer server;
    ASSERT_NE(server.InitDB(pg_.ConnectString(), "PG", ""), nullptr);
    std::string value;
    ASSERT_TRUE(server.GetDriverOption("PG", "dbms_name", value));
    EXPECT_EQ(value, "PostgreSQL");
    ASSERT_TRUE(server.GetDriverOption("PG", "driver_name", value));
    EXPECT_THAT(value, HasSubstr("psqlodbcw"));
    // The first result with columns answers: the statements before it give
    // none.
    CDBRecSet rs;
    ASSERT_EQ(server.SelectSQL("PG",
                               "CREATE TEMP TABLE t(id int, name varchar(200), price float8, "
                               "amount numeric(10,2), big bigint);"
                               "INSERT INTO t VALUES (1, 'Grüße €', 1.5, 12.25, 9000000000);"
                               "SELECT id, name, price, amount, big FROM t",
                               rs.Inner(), 0),
              1);
    EXPECT_EQ(rs.GetString("name"), "Grüße €");
    EXPECT_EQ(rs.GetColumnTypeByName("id"), DB_TYPE_INTEGER);
    EXPECT_EQ(rs.GetColumnTypeByName("amount"), DB_TYPE_DOUBLE);
    EXPECT_EQ(rs.GetString("amount"), "12.25");
    EXPECT_EQ(rs.GetString("big"), "9000000000");
    EXPECT_EQ(rs.GetString("price"), "1.5");

    // Parameters of every kind, texts beyond ASCII and beyond 80 bytes.
    const std::string longName = "Ä" + std::string(150, 'x');
    const CSqlParamList row = {CSqlParam::Int(2), CSqlParam::Text(longName),
                               CSqlParam::Double(0.25), CSqlParam::Null(),
                               CSqlParam::Int(9000000001)};
    ASSERT_TRUE(server.ExecFormatted("PG", "INSERT INTO t VALUES (?, ?, ?, ?, ?)", &row));
    const CSqlParamList key = {CSqlParam::Text(longName)};
    CDBRecSet back;
    ASSERT_EQ(server.SelectFormatted("PG", "SELECT * FROM t WHERE name = ?", &key, back.Inner()),
              1);
    EXPECT_EQ(back.GetString("id"), "2");
    EXPECT_EQ(back.GetString("name"), longName);
    EXPECT_EQ(back.GetString("big"), "9000000001");
    EXPECT_EQ(back.GetString("amount"), "");
}

TEST_F(ODBCPostgresTest, LostLinkReconnectsAndRetriesQueriesButNotWrites) {
    EnableLog();
    CODBCSqliteBase driver;
    ASSERT_TRUE(driver.Connect(pg_.ConnectString(), false));
    ASSERT_TRUE(driver.Exec("CREATE TABLE hits(n int)", true));
    ASSERT_TRUE(driver.Exec("INSERT INTO hits VALUES (1)", true));

    // A query after the session ended: the first failure reports how the
    // session ended; the next one finds the link lost (08S01), reconnects
    // and runs the query again.
    EndSessionOf(driver);
    CDBQueryResult r;
    EXPECT_FALSE(driver.Select("SELECT n FROM hits", r, 0));
    r.Clear();
    ASSERT_TRUE(driver.Select("SELECT n FROM hits", r, 0));
    ASSERT_TRUE(r.rows);
    EXPECT_EQ(r.rows->size(), 1u);
    EXPECT_FALSE(driver.ReconnectArmed());
    std::string value;
    driver.GetOption("driver_connections", value);
    EXPECT_EQ(value, "1");

    // A write after the session ended is not sent again after the
    // reconnect: the row count shows it ran no second time.
    EndSessionOf(driver);
    driver.Exec("INSERT INTO hits VALUES (2)", true);
    EXPECT_FALSE(driver.Exec("INSERT INTO hits VALUES (3)", true));
    EXPECT_EQ(driver.GetLastSQLState(), "08S01");
    EXPECT_TRUE(driver.IsOpen());
    EXPECT_EQ(Count(driver, "hits"), 1);
    EXPECT_TRUE(driver.Exec("INSERT INTO hits VALUES (4)", true));
    EXPECT_EQ(Count(driver, "hits"), 2);

    // A prepared query is retried as well.
    const std::string sql = "SELECT n FROM hits WHERE n = ?";
    EXPECT_EQ(driver.CreateStatement(sql, {}), 1);
    EndSessionOf(driver);
    CDBQueryResult p;
    driver.SelectFormatted(sql, {CSqlParam::Int(4)}, p);
    p.Clear();
    ASSERT_TRUE(driver.SelectFormatted(sql, {CSqlParam::Int(4)}, p));
    ASSERT_TRUE(p.rows);
    EXPECT_EQ(p.rows->size(), 1u);

    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("State: 08S01] [SQL command: SELECT n FROM hits]\n"));
    EXPECT_THAT(log, HasSubstr("[ODBC Driver Reconnect: \"DRIVER={PostgreSQL Unicod...\"]\n"));
    EXPECT_THAT(log, HasSubstr("State: 08S01] [SQL command: INSERT INTO hits VALUES (3)]\n"));
    EXPECT_THAT(log, HasSubstr("PWD=***"));
    EXPECT_THAT(log, Not(HasSubstr(odbctest::PgServer::Password)));
}

TEST_F(ODBCPostgresTest, AWrongPasswordIsReportedMasked) {
    EnableLog();
    CDBServer server;
    EXPECT_EQ(server.InitDB(pg_.ConnectString(false) + "Pwd=not-the-pw;", "PG", ""), nullptr);
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("[ODBC Error: \""));
    EXPECT_THAT(log, HasSubstr("Pwd=***;]\n"));
    EXPECT_THAT(log, Not(HasSubstr("not-the-pw")));
}

} // namespace
