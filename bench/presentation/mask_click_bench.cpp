// The server's work for one click on a configurator mask: the posted radio value placed through
// the object's DDX record (the mask submit), the "CFG" event through the special-function
// dispatcher (conditions, automatic selection, view level, bill of materials), and the rows of
// the current object built again as markup. On a generated product of N CFG objects (a root
// and N - 1 child nodes) of 20 attributes with 20 values each, one value in ten conditioned.
// Prints the median and best of RUNS cycles in ms for N = 100, 200 and 400 (the goal: under
// 20 ms at 200, growing linearly). Then the same object's JSON table (Configuration.createTable)
// is built RUNS times and timed alike.
//
//   presentation_click_bench [RUNS]
#include "bench/configurator/generated_product.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "configurator/ui/cfg_actions.h"
#include "configurator/ui/cfg_json_builder.h"
#include "configurator/ui/cfg_xml_builder.h"
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"
#include "server/special_functions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Result {
    double median = 0;
    double best = 0;
    size_t markup = 0;
    double jsonMedian = 0;
    double jsonBest = 0;
    size_t json = 0;
};

bool RunSize(int objects, int runs, const std::filesystem::path& dir, Result& result) {
    CDBServer server;
    if (!bench::PrepareDatabase(server, objects, dir, VARNEL_PRODUCTS_DB))
        return false;
    GetApp()->SetDBServer(&server);
    bool ok = false;
    {
        CDataServer data;
        bench::StartDataServer(data);
        CFGXMLBuilder builder;
        CDialogVariableMap page;
        builder.Init("SN1", "MASK", &page);
        const std::vector<std::string> record = {"MASK", "CFG", "", "CFGTABLE", "CFG_BENCH",
                                                 "", "", ""};
        std::map<CNorqString, CNorqString> row{{"PROG_VAR", "CFG_BENCH"}};
        CNorqString out;
        // The root's attributes as radio buttons.
        if (CQVConfiguration* cfg = builder.GetConfiguration("CFG_BENCH"))
            for (int a = 1; a <= bench::kAttributes; ++a) {
                char path[32];
                std::snprintf(path, sizeof path, "A%02d.CONTROL_TYPE", a);
                cfg->RootObject()->SetValue(path, CVariant("RADIO"), nullptr);
            }
        // The first page: "Config", the rows and their DDX records.
        if (builder.OnTag(record, "", out, nullptr) && !out.empty()) {
            CQVSStore& store = GetGlobalStore();
            store.SetString("SN1.QVSUBMITEVENTPAR1", "CFG_BENCH");
            store.SetString("SN1.QVSUBMITEVENTPAR2", "A01");
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                const char* value = i % 2 ? "V01" : "V02";
                std::map<CNorqString, CNorqString> posted{
                    {"CFG_BENCH_CFG_BENCH_A01_GROUP", value}};
                const auto start = std::chrono::steady_clock::now();
                store.SetString("SN1.QVSUBMITEVENTPAR3", value);
                builder.Submit({"SN1", &row, &posted});
                VemoSpecialFunctions dispatcher(posted, "SN1", "MASK");
                dispatcher.Execute("CFG");
                out.clear();
                builder.OnTag(record, "", out, nullptr);
                times.push_back(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
            }
            bench::Summarise(times, result.median, result.best);
            result.markup = out.size();
            // The JSON table of the same current object.
            std::vector<double> jsonTimes;
            CNorqString table;
            for (int i = 0; i < runs; ++i) {
                const auto start = std::chrono::steady_clock::now();
                CFGJSONBuilder json(builder.GetConfiguration("CFG_BENCH"));
                json.Init("SN1", CNorqString(), nullptr);
                json.BuildTable(table);
                jsonTimes.push_back(std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
            }
            bench::Summarise(jsonTimes, result.jsonMedian, result.jsonBest);
            result.json = table.size();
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
    bench::BenchEnvironment env("varnel-mask-bench");
    const std::filesystem::path& dir = env.dir;
    CFGXMLBuilder::RegisterCFGCellWriters();
    cfgui::InstallConfigurationActions();
    int status = 0;
    for (int objects : {100, 200, 400}) {
        Result r;
        if (!RunSize(objects, runs, dir, r)) {
            std::fprintf(stderr, "presentation_click_bench: %d objects could not be built\n",
                         objects);
            status = 1;
            continue;
        }
        std::printf("mask click cycle, %4d CFG objects: median %8.3f ms, best %8.3f ms "
                    "(%zu bytes of rows, %d runs)\n",
                    objects, r.median, r.best, r.markup, runs);
        std::printf("JSON table,       %4d CFG objects: median %8.3f ms, best %8.3f ms "
                    "(%zu bytes, %d runs)\n",
                    objects, r.jsonMedian, r.jsonBest, r.json, runs);
    }
    return status;
}
