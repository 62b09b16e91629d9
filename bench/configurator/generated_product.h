// The generated product of the configurator benchmarks: CFG_BENCH with attributes A01..A20
// and the child-node attribute KIDS with objects - 1 children of CFG_BKID, which has the same
// 20 attributes. Values V01..V20; V10 and V20 of every attribute are shown only while A01 is
// V01. The SQL goes into a copy of the product catalogue fixture.
#pragma once

#include "configurator/data/data_server.h"
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

inline constexpr int kAttributes = 20;
inline constexpr int kValues = 20;

// Starts the data server and loads the prototypes that CFG objects and data are built from:
// the fixture keeps them outside ROOT, so the server's start does not load them itself.
inline void StartDataServer(CDataServer& data) {
    data.Init();
    for (const char* name : {"CLASS-CFG", "CFGOBJ", "CFGOBJITEM_ATTR", "CFGOBJITEM_OBJ"})
        data.GetObject(name);
}

inline std::vector<std::string> GeneratedSql(int objects) {
    std::vector<std::string> sql;
    char line[512];
    std::snprintf(line, sizeof line,
                  "INSERT INTO QVTR_CFG_OBJECT VALUES ('CFG_BENCH','T_BENCH','B','','','',''),"
                  " ('CFG_BKID','T_BKID','K','','','','')");
    sql.push_back(line);
    for (int a = 1; a <= kAttributes; ++a) {
        std::snprintf(line, sizeof line,
                      "INSERT INTO QVTR_DESCRIPTION VALUES ('CLASS-CFG','A%02d','STRING','','',"
                      "'','','')",
                      a);
        sql.push_back(line);
    }
    for (const char* object : {"CFG_BENCH", "CFG_BKID"}) {
        for (int a = 1; a <= kAttributes; ++a) {
            std::snprintf(line, sizeof line,
                          "INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES ('%s','A%02d',2,'',0,1,"
                          "0,0,1,%d,'','')",
                          object, a, a);
            sql.push_back(line);
            std::snprintf(line, sizeof line,
                          "INSERT INTO QVTR_CFG_OBJECT_STRUCTURE_GUI VALUES ('%s','A%02d',2,'',"
                          "'',0,0,'','G1','','','','')",
                          object, a);
            sql.push_back(line);
            for (int v = 1; v <= kValues; ++v) {
                std::snprintf(line, sizeof line,
                              "INSERT INTO QVTR_CFG_VALUE VALUES ('%s','A%02d','V%02d',%d,%d)",
                              object, a, v, v == 1 ? 1 : 0, v);
                sql.push_back(line);
                if (v % 10 != 0)
                    continue;
                std::snprintf(line, sizeof line,
                              "INSERT INTO QVTR_CFG_CONDITION_COMPLEX VALUES "
                              "('CB_%s_%d_%d','%s','A%02d','V%02d',3)",
                              object, a, v, object, a, v);
                sql.push_back(line);
                std::snprintf(line, sizeof line,
                              "INSERT INTO QVTR_CFG_CONDITION_SET VALUES "
                              "('SB_%s_%d_%d','CB_%s_%d_%d',1)",
                              object, a, v, object, a, v);
                sql.push_back(line);
                std::snprintf(line, sizeof line,
                              "INSERT INTO QVTR_CFG_CONDITION VALUES ('KB_%s_%d_%d',"
                              "'SB_%s_%d_%d',1,'%s','A%02d','A01','=','V01','','','','','')",
                              object, a, v, object, a, v, object, a);
                sql.push_back(line);
            }
        }
    }
    std::snprintf(line, sizeof line,
                  "INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES ('CFG_BENCH','KIDS',1,'CFG_BKID',"
                  "%d,%d,0,0,1,%d,'','')",
                  objects - 1, objects - 1, kAttributes + 1);
    sql.push_back(line);
    return sql;
}

// A copy of the product catalogue with the generated product of that size, connected as the
// default database "CATALOG" of the server; false when it cannot be built.
inline bool PrepareDatabase(CDBServer& server, int objects, const std::filesystem::path& dir,
                            const char* productsDb) {
    const std::string db = (dir / ("bench" + std::to_string(objects) + ".db")).string();
    std::filesystem::copy_file(productsDb, db, std::filesystem::copy_options::overwrite_existing);
    if (!server.InitDB("SQLITE;" + db, "CATALOG", ""))
        return false;
    server.SetDefaultDatabaseName("CATALOG");
    for (const std::string& sql : GeneratedSql(objects))
        if (!server.ExecSQL("CATALOG", sql)) {
            std::fprintf(stderr, "failed: %s\n", sql.c_str());
            return false;
        }
    return true;
}

// The median and the best of the timings (sorted in place).
inline void Summarise(std::vector<double>& times, double& median, double& best) {
    std::sort(times.begin(), times.end());
    median = times[times.size() / 2];
    best = times.front();
}

// A scratch folder with a script engine for one benchmark run, removed at the end.
struct BenchEnvironment {
    std::filesystem::path dir;
    std::unique_ptr<CCorvelEngine> corvel;
    explicit BenchEnvironment(const char* name)
        : dir(std::filesystem::temp_directory_path() /
              (std::string(name) + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir / "scripts");
        QVB::LinkScriptFunctions();
        corvel = std::make_unique<CCorvelEngine>();
        corvel->scriptsFolder = (dir / "scripts").c_str();
    }
    ~BenchEnvironment() {
        corvel.reset();
        std::filesystem::remove_all(dir);
    }
};

} // namespace bench
