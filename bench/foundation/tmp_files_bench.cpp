// Cost of deleting one temporary file while many names are registered: the
// default set is searched from its start for the name.
#include "foundation/tmp_files.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>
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

// Clearing the temporary folder at the end of a run: n page files, half of
// them already deleted by their sessions (their names stay registered).
// Each name costs the same whatever n is: no name searches the folder.
static void BM_ClearManyPageFiles(benchmark::State& state) {
    const CNorqString folder = CNorqString(std::filesystem::temp_directory_path().string()) +
                               "/varnel_bench_clear_" + std::to_string(getpid());
    std::filesystem::create_directories(folder.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        CTmpFiles tmp;
        tmp.SetTempDir(folder);
        std::vector<CNorqString> names(size_t(state.range(0)));
        for (size_t i = 0; i < names.size(); ++i) {
            tmp.CreateTempFileName(names[i], "htm");
            if (i % 2 == 0)
                std::ofstream(names[i].c_str()) << "page";
        }
        state.ResumeTiming();
        tmp.Clear(false);
    }
    std::filesystem::remove_all(folder.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClearManyPageFiles)->Arg(1000)->Arg(6000)->Unit(benchmark::kMillisecond);

// A name that is missing from a folder of n files, looked up without case
// (a 404 in a large folder): the folder's listing is read once and kept
// while the folder stays unchanged.
static void BM_MissingNameInLargeFolder(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path().string() +
                               "/varnel_bench_miss_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    for (int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << "x";
    // The cache keeps only listings of folders that did not change in the
    // last second.
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() -
                                                 std::chrono::seconds(5));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::ResolvePath(folder + "/Missing.TXT"));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MissingNameInLargeFolder)->Arg(50000)->Unit(benchmark::kMicrosecond);
