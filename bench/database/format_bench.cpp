// Value formats: a pattern printed under a German number locale (separator read from the
// locale object, checked printf) against a bare snprintf under a per-thread uselocale.

#include "database/qv_format.h"
#include "database/qv_objects.h"
#include "foundation/app_services.h"
#include "platform/locale_names.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>

namespace {

// Times three ways of formatting, with the setup of each done before its timed loop. The two
// number benchmarks add 0.37 per iteration, so that the printed value keeps changing, while the
// range benchmark formats one prebuilt range again and again. The first changes the application's
// number locale and sets it to "C" after the loop, so that benchmarks that run later do not print
// under the German one.
void BM_FormatStringGerman(benchmark::State& state) {
    GetApp()->SetNumberLocale("German_Germany");
    CFormatString format(state.range(0) ? ">%.2f" : "%.2f");
    CNorqString out;
    double x = 1.0;
    for (auto _ : state) {
        format.Format(out, CVariant(x));
        benchmark::DoNotOptimize(out.data());
        x += 0.37;
    }
    GetApp()->SetNumberLocale("C");
}
BENCHMARK(BM_FormatStringGerman)->Arg(0)->Arg(1);

void BM_SnprintfUnderUselocale(benchmark::State& state) {
    locale_t german = platform::OpenLocale("de_DE.UTF-8");
    if (!german) {
        state.SkipWithError("de_DE.UTF-8 is not installed");
        return;
    }
    char buffer[64];
    double x = 1.0;
    for (auto _ : state) {
        // The switch and the way back are both inside the timed loop, so an iteration pays for two
        // uselocale calls besides the print.
        locale_t previous = uselocale(german);
        std::snprintf(buffer, sizeof buffer, "%.2f", x);
        uselocale(previous);
        benchmark::DoNotOptimize(buffer);
        x += 0.37;
    }
    // The loop has put the previous locale back, so this thread no longer uses the one freed here.
    freelocale(german);
}
BENCHMARK(BM_SnprintfUnderUselocale);

void BM_RangeKeyValueList(benchmark::State& state) {
    CQVRange range;
    for (int i = 0; i < state.range(0); ++i)
        range.Add(CVariant(i));
    CFormatRangeKeyValue format("%s=%s");
    CNorqString out;
    for (auto _ : state) {
        format.FormatObject(out, &range);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RangeKeyValueList)->Arg(10)->Arg(1000);

} // namespace
