// Benchmark: the interpreter's hot paths (arithmetic loops, calls,
// closures, member access, object creation), each a parsed script run
// once per iteration.
#include "script/garbage_collector.h"
#include "script/script_run.h"

#include <benchmark/benchmark.h>

using namespace QVB;

namespace {

// Runs small scripts through the interpreter, with each entry of the case table registered as its
// own benchmark. The script is parsed once before the loop, so only running the tree is timed. The
// local host is made the executer host before the loop and cleared after it, before it goes out of
// scope; garbage collection also waits until the timing is over.
void RunScript(benchmark::State& state, const char* text) {
    ScriptRunHost host;
    host.defaultMode = kModeFullEcma;
    ApplyLanguageMode(kModeFullEcma);
    SharedTree tree = host.Parse("bench.cv", text);
    SetExecuterHost(&host);
    RunRequest request;
    CVVal result;
    for (auto _ : state) {
        RunScriptTree(tree, "bench.cv", request, result);
        benchmark::DoNotOptimize(result);
    }
    SetExecuterHost(nullptr);
    RunGarbageCollector();
}

struct Case {
    const char* name;
    const char* text;
};
// Each script returns a value that depends on its work: Loop ends with 99,990,000, and Recursion
// with 6765 after 21,891 calls of fib.
const Case kCases[] = {
    {"Loop", "var t = 0; for (var i = 0; i < 10000; i++) { t = t + i * 2; } return t;"},
    {"Calls", "function add(a, b) { return a + b; }\n"
              "var t = 0; for (var i = 0; i < 10000; i++) t = add(t, i); return t;"},
    {"Closures", "function mk() { var c = 0; return function () { c++; return c; }; }\n"
                 "var f = mk(); var t = 0; for (var i = 0; i < 10000; i++) t = f(); return t;"},
    {"Members", "var o = { x: 1, y: 2 }; var t = 0;\n"
                "for (var i = 0; i < 10000; i++) { o.x = o.x + o.y; t = o.x; } return t;"},
    {"Methods", "var o = { n: 0, inc: function (d) { this.n = this.n + d; } };\n"
                "for (var i = 0; i < 10000; i++) o.inc(1); return o.n;"},
    {"Objects", "var last; for (var i = 0; i < 10000; i++) last = { a: i, b: [i, i] };\n"
                "return last.a;"},
    {"Recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
                  "return fib(20);"},
};

// The lambda runs while the program's static objects are initialised, which registers the cases
// before main starts. The returned true only gives the constant a value.
const bool kRegistered = [] {
    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name, RunScript, c.text);
    return true;
}();

} // namespace
