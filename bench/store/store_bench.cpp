// Data-store benchmarks: by-path writes and reads of a million session keys, walking a node by
// position (the way scripts loop over getkey(i)), which must grow linearly with the number of
// entries, and single by-path reads and writes among other sessions.

#include "foundation/store.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

// A million keys of the form a session's project positions take: SN<s>.PROJECT.POS[<p>].NAME
// for 1000 sessions of 1000 positions. The paths are made once, outside the timing.
const std::vector<std::string>& MillionPaths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> v;
        v.reserve(1000000);
        for (int s = 0; s < 1000; ++s)
            for (int p = 0; p < 1000; ++p)
                v.push_back("SN" + std::to_string(s) + ".PROJECT.POS[" + std::to_string(p) +
                            "].NAME");
        return v;
    }();
    return paths;
}

void BM_SetByPathMillion(benchmark::State& state) {
    CQVSStore& store = GetGlobalStore();
    const auto& paths = MillionPaths();
    for (auto _ : state) {
        state.PauseTiming();
        store.Clear();
        state.ResumeTiming();
        for (const std::string& path : paths)
            store.SetString(path.c_str(), "name");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
    store.Clear();
}
BENCHMARK(BM_SetByPathMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetByPathMillion(benchmark::State& state) {
    CQVSStore& store = GetGlobalStore();
    const auto& paths = MillionPaths();
    store.Clear();
    for (const std::string& path : paths)
        store.SetString(path.c_str(), "name");
    CNorqString out;
    for (auto _ : state)
        for (const std::string& path : paths) {
            store.GetString(path.c_str(), out);
            benchmark::DoNotOptimize(out.data());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
    store.Clear();
}
BENCHMARK(BM_GetByPathMillion)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
