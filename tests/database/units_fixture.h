#pragma once
// A catalogue database with dimensions and unit profiles, opened as the application's default
// database, with fresh unit caches for each test.

#include "database/db_server.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"

#include "db_fixture.h"

namespace dbtest {

// Length (base m), temperature (base K, offsets), a zero-factor unit and a unit id with a quote.
inline const char* kUnitsSql = R"(
CREATE TABLE QVTR_DIMENSIONS(QVCR_ID TEXT, QVCR_UNITID TEXT, QVCR_US INTEGER, QVCR_SI INTEGER,
  QVCR_BASE INTEGER, QVCR_CONVERTFACTOR REAL, QVCR_CONVERTCONSTANT REAL);
INSERT INTO QVTR_DIMENSIONS VALUES
  ('LENGTH','m',0,1,1,1,0), ('LENGTH','mm',0,1,0,0.001,0), ('LENGTH','km',0,1,0,1000,0),
  ('LENGTH','in',1,0,0,0.0254,0), ('LENGTH','ft',1,0,0,0.3048,0),
  ('TEMP','K',0,1,1,1,0), ('TEMP','degC',0,1,0,1,273.15), ('TEMP','degF',1,0,0,0.5555555555555556,459.67),
  ('ZERO','z',0,1,0,0,0),
  ('QUOTE','o''clock',0,1,1,1,0);
CREATE TABLE QVTR_UNITPROFILES(QVCR_ID TEXT, QVCR_UNITID TEXT, QVCR_BASE INTEGER,
  QVCR_DEF_US INTEGER, QVCR_DEF_SI INTEGER, QVCR_FORMAT TEXT, QVCR_SORT INTEGER);
INSERT INTO QVTR_UNITPROFILES VALUES
  ('P_LEN','m',0,0,0,'%.3f',2), ('P_LEN','mm',1,0,1,'%.1f',1), ('P_LEN','in',0,1,0,'%.2f',3),
  ('P_SI','mm',1,0,1,'%.0f',1), ('P_SI','m',0,0,0,'%.2f',2),
  ('P_AB','a',0,0,0,'',1), ('P_AB','b',0,0,0,'',2),
  ('P_BIG','cm',0,0,1,'%.1f',1), ('P_BIG','mm',0,0,0,'%.1f',2), ('P_BIG','in',0,1,0,'%.1f',3),
  ('P_BIG','ft',0,0,0,'%.1f',4);
)";

class UnitsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        MakeSqlite3(Path("units.db"), kUnitsSql);
        ASSERT_NE(server.InitDB("SQLITE;" + Path("units.db"), "UNITS", ""), nullptr);
        server.SetDefaultDatabaseName("UNITS");
        GetApp()->SetDBServer(&server);
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
    }
    void TearDown() override {
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        GetApp()->SetDBServer(nullptr);
        DbTest::TearDown();
    }
    // Changes the database behind the caches' back.
    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("UNITS", sql)) << sql; }

    CDBServer server;
};

} // namespace dbtest
