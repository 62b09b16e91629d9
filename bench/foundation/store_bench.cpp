// Data-store benchmarks: walking a node by position (the way scripts loop over getkey(i)) must
// grow linearly with the number of entries, and by-path reads and writes of session keys.

#include "foundation/store.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// An array of n entries and a map of n names under one parent.
void Fill(CQVSStore& store, int n) {
    store.Clear();
    for (int i = 0; i < n; ++i) {
        store.SetInt("BENCH.ARR[" + std::to_string(i) + "]", i);
        store.SetInt("BENCH.MAP.K" + std::to_string(i), i);
    }
}

// Every position of the node once, through the by-path interface (path parse, walk, key name).
void WalkByPosition(benchmark::State& state, const char* path) {
    CQVSStore& store = GetGlobalStore();
    const int n = static_cast<int>(state.range(0));
    Fill(store, n);
    CNorqString name;
    for (auto _ : state) {
        const QVSKeyList keys(path);
        const int count = store.GetCount(keys);
        for (int i = 0; i < count; ++i) {
            store.GetKeyNameAt(keys, i, name);
            benchmark::DoNotOptimize(name.data());
        }
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
    store.Clear();
}

void BM_WalkArrayByPosition(benchmark::State& state) {
    WalkByPosition(state, "BENCH.ARR");
}
void BM_WalkMapByPosition(benchmark::State& state) {
    WalkByPosition(state, "BENCH.MAP");
}

BENCHMARK(BM_WalkArrayByPosition)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_WalkMapByPosition)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// A by-path read and write of one session key among other sessions.
void BM_SessionKeyGetString(benchmark::State& state) {
    CQVSStore& store = GetGlobalStore();
    store.Clear();
    for (int s = 0; s < 50; ++s)
        for (int p = 0; p < 10; ++p)
            store.SetString(
                "SN" + std::to_string(s) + ".PROJECT.POS[" + std::to_string(p) + "].NAME", "name");
    CNorqString out;
    for (auto _ : state) {
        store.GetString("SN12.PROJECT.POS[5].NAME", out);
        benchmark::DoNotOptimize(out.data());
    }
    store.Clear();
}
BENCHMARK(BM_SessionKeyGetString);

void BM_SessionKeySetString(benchmark::State& state) {
    CQVSStore& store = GetGlobalStore();
    store.Clear();
    for (auto _ : state)
        store.SetString("SN12.PROJECT.POS[5].NAME", "name");
    store.Clear();
}
BENCHMARK(BM_SessionKeySetString);

} // namespace
