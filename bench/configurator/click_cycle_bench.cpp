// One click cycle of the configurator: a value selected, the conditions applied, the automatic
// selection, the view level and the bill of materials updated; on a generated product whose
// configuration holds N CFG objects (a root and N - 1 child nodes) of 20 attributes with 20
// values each, one value in ten carrying a condition. Prints the median and best of RUNS
// cycles in ms for N = 100, 200 and 400 (the goal: under 20 ms at 200, growing linearly).
//
//   configurator_click_bench [RUNS]
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAttributes = 20;
constexpr int kValues = 20;

// The product CFG_BENCH: attributes A01..A20 and the child-node attribute KIDS with objects
// - 1 children of CFG_BKID, which has the same 20 attributes. Values V01..V20; V10 and V20 of
// every attribute are shown only while A01 is V01.
std::vector<std::string> GeneratedSql(int objects) {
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

struct Result {
    double median = 0;
    double best = 0;
    long objects = 0;
    int values = 0;
    long dataNodes = 0;
};

bool RunSize(int objects, int runs, const std::filesystem::path& dir, Result& result) {
    const std::string db = (dir / ("bench" + std::to_string(objects) + ".db")).string();
    std::filesystem::copy_file(VARNEL_PRODUCTS_DB, db,
                               std::filesystem::copy_options::overwrite_existing);
    CDBServer server;
    if (!server.InitDB("SQLITE;" + db, "CATALOG", ""))
        return false;
    server.SetDefaultDatabaseName("CATALOG");
    for (const std::string& sql : GeneratedSql(objects))
        if (!server.ExecSQL("CATALOG", sql)) {
            std::fprintf(stderr, "failed: %s\n", sql.c_str());
            return false;
        }
    GetApp()->SetDBServer(&server);
    bool ok = false;
    {
        CDataServer data;
        // The prototypes that CFG objects and data are built from.
        data.Init();
        for (const char* name : {"CLASS-CFG", "CFGOBJ", "CFGOBJITEM_ATTR", "CFGOBJITEM_OBJ"})
            data.GetObject(name);
        CQVConfiguration* cfg = CQVConfiguration::GetOrCreate("SN1", "CFG_BENCH");
        if (cfg) {
            CCFGObject* root = cfg->RootObject();
            CCFGData* rootData = cfg->RootData();
            CQVRange* kids = root->GetAttributeRange("KIDS");
            result.objects = 1 + (kids ? kids->GetSize() : 0);
            CContextInfo context(CNorqString(), "SN1");
            context.GetObjectRef("CFGDATA_THIS") = rootData;
            context.GetObjectRef("CONFIGURATIONS_THIS") = root;
            // The workload as built: the values of one attribute and the children's data.
            CVariant first;
            rootData->GetValue("A01", first, nullptr);
            IQVObject* attribute = first.GetObject();
            auto* values = attribute ? dynamic_cast<CQVRange*>(attribute->GetRange()) : nullptr;
            CQVRange* kidData = rootData->GetAttributeRange("KIDS");
            result.values = values ? values->GetSize() : 0;
            result.dataNodes = 1 + (kidData ? kidData->GetSize() : 0);
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                const auto start = std::chrono::steady_clock::now();
                // The click: A01 switches between V01 and V02, which shows and hides the
                // conditioned values of every attribute.
                rootData->SelectValue("A01", i % 2 ? "V01" : "V02");
                cfg->ApplyConditions(&context);
                cfg->AutoSelect(&context, 0);
                root->UpdateMaxViewLevel("", rootData);
                root->UpdateBOM(rootData);
                times.push_back(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
            }
            std::sort(times.begin(), times.end());
            result.median = times[times.size() / 2];
            result.best = times.front();
            ok = true;
        }
        GetGlobalStore().Delete("SN1");
    }
    GetApp()->SetDBServer(nullptr);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("varnel-click-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "scripts");
    QVB::LinkScriptFunctions();
    auto corvel = std::make_unique<CCorvelEngine>();
    corvel->scriptsFolder = (dir / "scripts").c_str();
    int status = 0;
    for (int objects : {100, 200, 400}) {
        Result r;
        if (!RunSize(objects, runs, dir, r)) {
            std::fprintf(stderr, "configurator_click_bench: %d objects could not be built\n",
                         objects);
            status = 1;
            continue;
        }
        std::printf("click cycle, %4ld CFG objects (%ld data nodes, %d values per attribute): "
                    "median %8.3f ms, best %8.3f ms (%d runs)\n",
                    r.objects, r.dataNodes, r.values, r.median, r.best, runs);
    }
    corvel.reset();
    std::filesystem::remove_all(dir);
    return status;
}
