// Cost of deleting one temporary file while many names are registered: the
// default set is searched from its start for the name.
#include "foundation/tmp_files.h"

#include <benchmark/benchmark.h>
#include <vector>

static void BM_DeleteTempFileAmongNames(benchmark::State& state) {
    CTmpFiles tmp;
    std::vector<CNorqString> names(size_t(state.range(0)));
    for (CNorqString& n : names)
        tmp.CreateTempFileName(n, "html");
    size_t next = names.size();
    for (auto _ : state) {
        // The newest name lies at the end of the set: the worst case.
        if (next == 0) {
            state.PauseTiming();
            for (CNorqString& n : names)
                tmp.CreateTempFileName(n, "html");
            next = names.size();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(tmp.DeleteTempFile(names[--next]));
    }
}
BENCHMARK(BM_DeleteTempFileAmongNames)->Arg(1000)->Arg(100000);

static void BM_CreateTempFileName(benchmark::State& state) {
    CTmpFiles tmp;
    CNorqString n;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tmp.CreateTempFileName(n, "xml"));
        if (tmp.GetSetSize(QV_TMP_DEFAULT_SET) > 100000) {
            state.PauseTiming();
            tmp.Clear(false);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CreateTempFileName);
