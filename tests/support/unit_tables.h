#pragma once
// The unit tables of a catalogue database for tests, in a real SQLite file
// that becomes the application's default database, with fresh unit caches
// and the unit layer's technical values installed while the object lives.
//
// Length (base m) and temperature (base K, with an offset) in the dimension
// table; the profiles keep lengths in mm and temperatures in K. km belongs
// to no profile: a value made from it converts in its dimension LENGTH.

#include "database/db_server.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>
#include <string>

inline const char* kUnitTablesSql = R"(
CREATE TABLE QVTR_DIMENSIONS(QVCR_ID TEXT, QVCR_UNITID TEXT, QVCR_US INTEGER, QVCR_SI INTEGER,
  QVCR_BASE INTEGER, QVCR_CONVERTFACTOR REAL, QVCR_CONVERTCONSTANT REAL);
INSERT INTO QVTR_DIMENSIONS VALUES
  ('LENGTH','m',0,1,1,1,0), ('LENGTH','mm',0,1,0,0.001,0), ('LENGTH','in',1,0,0,0.0254,0),
  ('LENGTH','km',0,1,0,1000,0), ('TEMP','K',0,1,1,1,0), ('TEMP','degC',0,1,0,1,273.15);
CREATE TABLE QVTR_UNITPROFILES(QVCR_ID TEXT, QVCR_UNITID TEXT, QVCR_BASE INTEGER,
  QVCR_DEF_US INTEGER, QVCR_DEF_SI INTEGER, QVCR_FORMAT TEXT, QVCR_SORT INTEGER);
INSERT INTO QVTR_UNITPROFILES VALUES
  ('P_LEN','mm',1,0,1,'%.1f',1), ('P_LEN','m',0,0,0,'%.3f',2), ('P_LEN','in',0,1,0,'%.2f',3),
  ('P_TEMP','K',1,0,1,'%.2f',1), ('P_TEMP','degC',0,0,0,'%.1f',2);
)";

class UnitTablesDatabase {
public:
    // Makes the file and opens it as the default database "UNITS".
    void Open(const std::string& file) {
        ASSERT_TRUE(MakeSqlite3File(file, kUnitTablesSql));
        ASSERT_NE(m_server.InitDB("SQLITE;" + file, "UNITS", ""), nullptr);
        m_server.SetDefaultDatabaseName("UNITS");
        GetApp()->SetDBServer(&m_server);
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        RegisterTechvalueFactory();
    }
    ~UnitTablesDatabase() {
        SetTechValueFactory(nullptr);
        GetUnitServer().Clear();
        GetUnitProfileServer().Clear();
        GetApp()->SetDBServer(nullptr);
        m_server.CloseAll();
    }

private:
    CDBServer m_server;
};
