// Parsing a large script (about 20,000 lines), and the hot value paths the
// interpreter leans on: integer arithmetic, text appends and pooled buffers.
#include "script/parser.h"
#include "script/script_pools.h"

#include <benchmark/benchmark.h>

using namespace QVB;

namespace {

// Measures the parser on one large generated script and the value class on small repeated
// operations. The script has a mode line and 2,000 functions of nine lines, 18,001 lines in all,
// each function mixing loops, branches, a switch and a try block. The text is built before the
// timing loop, while the value benchmarks create their data as they go.
CNorqString LargeScript() {
    CNorqString text = "#mode(full-ecma)\n";
    for (int i = 0; i < 2000; ++i) {
        text += "function f" + std::to_string(i) + "(a, b) {\n";
        text += "  var s = 0, o = { k: a, l: [1, 2, b] };\n";
        text += "  for (var i = 0; i < a; i++) { s += i * 2 - b / 3; }\n";
        text += "  if (s > 10 && o.k != null) { s = o.l.length; } else { s = -1; }\n";
        text += "  while (s < 100) s = s + 7;\n";
        text += "  switch (s) { case 1: break; default: s = 2; }\n";
        text += "  try { s = obj.items[a + 1].name; } catch (e) { s = 0; }\n";
        text += "  return s + \"x\";\n";
        text += "}\n";
    }
    return text;
}

void BM_ParseLargeScript(benchmark::State& state) {
    const CNorqString text = LargeScript();
    BasicParserHost host;
    host.reporter.showErrorMessages = false;
    for (auto _ : state) {
        ScriptSource source("large.cv", text);
        CorvelParser parser(&host);
        TreeNode* tree = parser.ParseScript(source);
        benchmark::DoNotOptimize(tree);
        // ParseScript leaves the tree to the caller. Deleting it inside the loop stops memory
        // growing with the iterations, and makes freeing part of the time.
        delete tree;
    }
    // Total bytes parsed, from which the library works out a rate per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLargeScript)->Unit(benchmark::kMillisecond);

void BM_IntegerArithmetic(benchmark::State& state) {
    CVVal sum(0), step(3);
    for (auto _ : state) {
        sum.Add(step);
        sum.Subtract(CVVal(1));
        // Each pass adds 3 and takes away 1, so the sum grows by 2 and returns to 0 on reaching
        // 1,000,002, well inside the integer range.
        if (sum.RawInt() > 1000000)
            sum.SetInt(0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_IntegerArithmetic);

void BM_AppendText(benchmark::State& state) {
    for (auto _ : state) {
        // Starts from an empty text each time, so one iteration covers all the growth up to 8,000
        // bytes.
        CVVal text("");
        for (int i = 0; i < 1000; ++i)
            text.Append("abcdefgh", 8);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AppendText);

void BM_PooledShortStrings(benchmark::State& state) {
    // The flag and the thread cache are set up before the first value exists. Both values die at
    // the end of each pass, so none is left when the cache is deleted.
    g_scriptEngineAlive = true;
    CreateThreadCache();
    for (auto _ : state) {
        CVVal a("short text");
        CVVal b(a);
        benchmark::DoNotOptimize(b);
    }
    DeleteThreadCache();
}
BENCHMARK(BM_PooledShortStrings);

} // namespace
