// The configurator table as JSON (what Configuration.createTable returns) of a generated
// product of N attribute rows with 20 values each, every other row a drop-down list and the
// others radio groups, one value in ten hidden by a condition. Prints the median and best of
// RUNS builds in ms and the table size for N = 20, 100 and 400 rows.
//
//   configurator_json_table_bench [RUNS]
#include "configurator/data/configuration.h"
#include "bench/configurator/generated_product.h"
#include "configurator/data/data_server.h"
#include "configurator/ui/cfg_json_builder.h"
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times how long the JSON table of a generated configuration object takes to build at three sizes.
// For each size a product database is copied, the generated statements are added to it, and a data
// server is started on top; one configuration is then obtained and its table built repeatedly. The
// database server is shared through the application object and the session data through the global
// store, so each size clears both before the next begins.
constexpr int kValues = 20;

// Returns two statements for the object and its control types, then 29 for each attribute row:
// three for the attribute, 20 values and two conditions of three statements. 20 rows therefore
// give 582 statements. Attributes are named J001 upwards and values V01 to V20.
std::vector<std::string> GeneratedSql(int rows) {
    std::vector<std::string> sql;
    char line[512];
    sql.push_back("INSERT INTO QVTR_CFG_OBJECT VALUES ('CFG_JBENCH','T_JBENCH','J','','','','')");
    sql.push_back("INSERT INTO QVTR_CFG_REF_CONTROL_TYPE VALUES (90,'COMBO'), (91,'RADIO_D')");
    for (int a = 1; a <= rows; ++a) {
        std::snprintf(line, sizeof line,
                      "INSERT INTO QVTR_DESCRIPTION VALUES ('CLASS-CFG','J%03d','STRING','','',"
                      "'','','')",
                      a);
        sql.push_back(line);
        std::snprintf(line, sizeof line,
                      "INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES ('CFG_JBENCH','J%03d',2,'',0,"
                      "1,0,0,1,%d,'','')",
                      a, a);
        sql.push_back(line);
        // Odd rows refer to control type 90 (COMBO) and even rows to 91 (RADIO_D), the two ids
        // inserted at the top.
        std::snprintf(line, sizeof line,
                      "INSERT INTO QVTR_CFG_OBJECT_STRUCTURE_GUI VALUES ('CFG_JBENCH','J%03d',%d,"
                      "'','',0,0,'','G1','','','','')",
                      a, a % 2 ? 90 : 91);
        sql.push_back(line);
        for (int v = 1; v <= kValues; ++v) {
            std::snprintf(line, sizeof line,
                          "INSERT INTO QVTR_CFG_VALUE VALUES ('CFG_JBENCH','J%03d','V%02d',%d,%d)",
                          a, v, v == 1 ? 1 : 0, v);
            sql.push_back(line);
            // Only V10 and V20 go on to get a condition.
            if (v % 10 != 0)
                continue;
            // The three inserts are linked by their ids. For a = 3 and v = 10, CJ_3_10 names value
            // V10 of J003, SJ_3_10 points to CJ_3_10, and KJ_3_10 points to SJ_3_10 and holds the
            // test J001 = V02.
            std::snprintf(line, sizeof line,
                          "INSERT INTO QVTR_CFG_CONDITION_COMPLEX VALUES ('CJ_%d_%d','CFG_JBENCH',"
                          "'J%03d','V%02d',3)",
                          a, v, a, v);
            sql.push_back(line);
            std::snprintf(line, sizeof line,
                          "INSERT INTO QVTR_CFG_CONDITION_SET VALUES ('SJ_%d_%d','CJ_%d_%d',1)", a,
                          v, a, v);
            sql.push_back(line);
            std::snprintf(line, sizeof line,
                          "INSERT INTO QVTR_CFG_CONDITION VALUES ('KJ_%d_%d','SJ_%d_%d',1,"
                          "'CFG_JBENCH','J%03d','J001','=','V02','','','','','')",
                          a, v, a, v, a);
            sql.push_back(line);
        }
    }
    return sql;
}

// Returns false when the database cannot be opened, a statement fails or no configuration is
// obtained. A failed file copy throws instead.
bool RunSize(int rows, int runs, const std::filesystem::path& dir) {
    const std::string db = (dir / ("jbench" + std::to_string(rows) + ".db")).string();
    // Works on a copy, so the inserts never reach the source database and each size starts without
    // the rows of another.
    std::filesystem::copy_file(VARNEL_PRODUCTS_DB, db,
                               std::filesystem::copy_options::overwrite_existing);
    CDBServer server;
    if (!server.InitDB("SQLITE;" + db, "CATALOG", ""))
        return false;
    server.SetDefaultDatabaseName("CATALOG");
    for (const std::string& sql : GeneratedSql(rows))
        if (!server.ExecSQL("CATALOG", sql)) {
            std::fprintf(stderr, "failed: %s\n", sql.c_str());
            return false;
        }
    GetApp()->SetDBServer(&server);
    bool ok = false;
    {
        // The inner block ends the data server's life before the database server is detached and
        // destroyed.
        CDataServer data;
        bench::StartDataServer(data);
        // The configuration is obtained once, outside the timing, and reused by every run; without
        // one, ok stays false.
        if (CQVConfiguration* cfg = CQVConfiguration::GetOrCreate("SN1", "CFG_JBENCH")) {
            std::vector<double> times;
            size_t size = 0;
            for (int i = 0; i < runs; ++i) {
                const auto start = std::chrono::steady_clock::now();
                // A new builder per run, so its construction and Init count towards the time along
                // with BuildTable.
                CFGJSONBuilder builder(cfg);
                builder.Init("SN1", CNorqString(), nullptr);
                builder.SetTableId("T");
                CNorqString table;
                builder.BuildTable(table);
                const auto end = std::chrono::steady_clock::now();
                times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                size = table.size();
            }
            // Sorting puts the best time first and the median in the middle. With the default 20
            // runs, index 10 is taken, the upper of the two middle values. At least one run is
            // guaranteed by main, so the vector is not empty.
            std::sort(times.begin(), times.end());
            std::printf("rows %4d  median %8.3f ms  best %8.3f ms  table %zu bytes\n", rows,
                        times[times.size() / 2], times.front(), size);
            ok = true;
        }
        // Drops the session's data even when no configuration was obtained, so the next size
        // begins with an empty SN1.
        GetGlobalStore().Delete("SN1");
    }
    GetApp()->SetDBServer(nullptr);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varnel-jbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    bool ok = true;
    // RunSize stands before the && so that it is called for the larger sizes even after a smaller
    // one has failed; one failure still makes the exit code 1.
    for (int rows : {20, 100, 400})
        ok = RunSize(rows, runs, dir) && ok;
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
