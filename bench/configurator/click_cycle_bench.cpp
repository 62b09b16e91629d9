// One click cycle of the configurator: a value selected, the conditions applied, the automatic
// selection, the view level and the bill of materials updated; on a generated product whose
// configuration holds N CFG objects (a root and N - 1 child nodes) of 20 attributes with 20
// values each, one value in ten carrying a condition. Prints the median and best of RUNS
// cycles in ms for N = 100, 200 and 400 (the goal: under 20 ms at 200, growing linearly).
//
//   configurator_click_bench [RUNS]
#include "bench/configurator/generated_product.h"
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

struct Result {
    double median = 0;
    double best = 0;
    long objects = 0;
    int values = 0;
    long dataNodes = 0;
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
            bench::Summarise(times, result.median, result.best);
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
    bench::BenchEnvironment env("varnel-click-bench");
    const std::filesystem::path& dir = env.dir;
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
    return status;
}
