// Costs of the hot text paths: the key hash (every store and interpreter
// lookup), interning, the UTF-8 repair, and one log line with and without
// contention.
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/norq_string.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Times key hashing, interning, UTF-8 repair and log lines. Hashing cycles through six short
// names, and interning asks for a string that is already in the table. The log benchmark runs with
// one and then ten threads on a shared log, which thread 0 alone sets up and takes down.
void BM_HashStringKey(benchmark::State& state) {
    const char* names[] = {"SN12", "PROJECT", "POS", "NAME", "CATALOG", "DATABASE"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HashStringKey(names[i++ % 6]));
    }
}
BENCHMARK(BM_HashStringKey);

void BM_InternKnown(benchmark::State& state) {
    QVStringtable t;
    t.Intern("PROJECT");
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Intern("PROJECT"));
}
BENCHMARK(BM_InternKnown);

void BM_RepairUtf8(benchmark::State& state) {
    std::string base;
    for (int i = 0; i < 1000; ++i)
        base += (state.range(0) ? "M\xFCller " : "M\xC3\xBCller ");
    for (auto _ : state) {
        // A fresh copy per iteration, since a repaired string would leave nothing to repair the
        // next time.
        CNorqString s(base);
        benchmark::DoNotOptimize(RepairUtf8(s));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base.size()));
}
BENCHMARK(BM_RepairUtf8)->Arg(0)->Arg(1);

void BM_LogLine(benchmark::State& state) {
    static std::string dir, path;
    // Google Benchmark holds all threads at the start and end of the loop, so the log is ready
    // before the first line and closed after the last.
    if (state.thread_index() == 0) {
        char tmpl[] = "/tmp/varnel-bench-log-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/bench.txt";
        CLogFile* log = GetLogFile();
        log->SetFileName(path);
        log->SetMaxSize(1 << 30);
        log->SetEnabled(true);
    }
    for (auto _ : state)
        Log() << "[BENCH: line " << 42 << " of the benchmark]\n";
    if (state.thread_index() == 0) {
        GetLogFile()->Close();
        GetLogFile()->SetEnabled(false);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
}
BENCHMARK(BM_LogLine)->Threads(1)->Threads(10);

} // namespace
