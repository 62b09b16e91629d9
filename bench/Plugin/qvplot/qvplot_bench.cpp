// Times one large chart: 10 polylines of 10,000 points, 5 splines and 100
// texts at 800 x 600. Building the items, drawing, PNG encoding and EMF
// recording are timed apart (the median of RUNS runs, default 5); gnuplot
// (pngcairo terminal, when installed) draws the same series from a data
// file as the peer. The reading of a chart description from the data
// store is what "plotImage" adds on top; the chart tests cover it.
#include "chart_ctrl.h"
#include "chart_export.h"

#include <gsl/gsl_spline.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qvplot;

namespace {

constexpr int kSeries = 10, kPoints = 10000, kSplines = 5, kTexts = 100;
constexpr int kWidth = 800, kHeight = 600;

// Wave s swings between -1 and 2s + 1, as its amplitude is s + 1 around the offset s. Higher
// series oscillate faster: over the 10,000 points series 0 runs through about 3 periods and series
// 9 through about 32.
double Series(int s, int i) { return std::sin(i * 0.002 * (s + 1)) * (s + 1) + s; }

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The items own the curves and texts, while the control is given only their raw pointers. Members
// are destroyed in reverse order, so the control goes before the objects it was given; keep it
// declared last.
struct Chart {
    std::vector<std::unique_ptr<CBaseCurve>> items;
    std::unique_ptr<CPlotChartCtrl> control;
};

// Items and layout, as the plug-in makes them from a description.
Chart Build() {
    Chart chart;
    chart.control = std::make_unique<CPlotChartCtrl>(kWidth, kHeight);
    CPlotChartCtrl& c = *chart.control;
    c.ResetChart();
    c.gridVisible = true;
    for (int s = 0; s < kSeries; ++s) {
        auto curve = std::make_unique<CPointCurve>();
        // The first argument cycles with a period of six: s = 0 gives 0x00FF00, 1 gives 0x0000FF,
        // 2 gives 0 and 3 gives 0x00FFFF.
        curve->lineStyle.SetStyle(0x0000FF * (s % 2) + 0x00FF00 * (s % 3 == 0), 0, 0, 1, 1);
        curve->ReservePoints(kPoints);
        for (int i = 0; i < kPoints; ++i)
            curve->AddPoint(i, Series(s, i), i);
        char id[32];
        std::snprintf(id, sizeof id, "20_DEFAULT%03d", s);
        // The pointer stays valid after the move below, which transfers ownership without
        // relocating the curve.
        c.AddItem(id, curve.get());
        chart.items.push_back(std::move(curve));
    }
    // Each spline runs through 50 nodes, at x = 0 to 9800, taken from the polyline of the same s
    // and raised by 1.
    for (int s = 0; s < kSplines; ++s) {
        std::vector<double> xs, ys;
        for (int i = 0; i < 50; ++i) {
            xs.push_back(i * 200.0);
            ys.push_back(Series(s, i * 200) + 1);
        }
        gsl_spline* spline = gsl_spline_alloc(gsl_interp_cspline, xs.size());
        gsl_interp_accel* accel = gsl_interp_accel_alloc();
        gsl_spline_init(spline, xs.data(), ys.data(), xs.size());
        auto curve = std::make_unique<CPointCurve>();
        // One sample for roughly five pixels of width: 9800 * 0.99 / 160 = 60.6, which makes 163
        // points including both ends.
        const double step = xs.back() * 0.99 / (kWidth / 5.0);
        int k = 0;
        // Clamping to the last node makes the final sample land exactly on it, so the exit test is
        // met and GSL is never asked for a value outside its range.
        for (double x = 0;; x = std::min(x + step, xs.back())) {
            curve->AddPoint(x, gsl_spline_eval(spline, x, accel), k++);
            if (x >= xs.back())
                break;
        }
        gsl_spline_free(spline);
        gsl_interp_accel_free(accel);
        char id[32];
        std::snprintf(id, sizeof id, "30_SPLINE%03d", s);
        c.AddItem(id, curve.get());
        chart.items.push_back(std::move(curve));
    }
    auto texts = std::make_unique<CTextSet>();
    for (int t = 0; t < kTexts; ++t) {
        CTextSet::Text text;
        text.text = "Point " + std::to_string(t);
        // Ten columns by ten rows: text 57 sits at x = 40 + 7 * 70 = 530, y = 40 + 5 * 50 = 290.
        text.x = 40 + (t % 10) * 70;
        text.y = 40 + (t / 10) * 50;
        texts->texts.push_back(text);
    }
    c.AddItem("60_TEXT000", texts.get());
    chart.items.push_back(std::move(texts));
    double y2lo = -kNoExtent, y2hi = kNoExtent;
    ScaleLinear(c, -kNoExtent, kNoExtent, 0, -kNoExtent, kNoExtent, 0, 0, y2lo, y2hi, kWidth,
                kHeight);
    c.RenderToWindow();
    return chart;
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count yields the upper
// middle value (the third of four); v must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    // Zero, negative or non-numeric RUNS becomes 1, which keeps the medians below defined.
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qvplot_bench";
    std::filesystem::create_directories(dir);
    std::vector<double> build, draw, png, emf;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        // Every run builds a fresh chart; it is destroyed at the end of the iteration, after t4,
        // so teardown is in none of the figures.
        Chart chart = Build();
        auto t1 = Clock::now();
        DrawSurface surface(kWidth, kHeight);
        chart.control->DrawChart(&surface);
        auto t2 = Clock::now();
        std::string why;
        if (!ExportImage(*chart.control, (dir / "chart.png").string(), "png", why))
            std::fprintf(stderr, "png: %s\n", why.c_str());
        auto t3 = Clock::now();
        if (!ExportImage(*chart.control, (dir / "chart.emf").string(), "emf", why))
            std::fprintf(stderr, "emf: %s\n", why.c_str());
        auto t4 = Clock::now();
        build.push_back(Ms(t0, t1));
        draw.push_back(Ms(t1, t2));
        png.push_back(Ms(t2, t3) - Ms(t1, t2)); // the export paints again, then encodes
        // The whole export call, with nothing subtracted as for PNG.
        emf.push_back(Ms(t3, t4));
    }
    const double pngTotal = Median(draw) + Median(png);
    std::printf("qvplot 800x600, %d x %d points, %d splines, %d texts (median of %d)\n", kSeries,
                kPoints, kSplines, kTexts, runs);
    std::printf("  items and layout  %8.1f ms\n", Median(build));
    std::printf("  drawing           %8.1f ms\n", Median(draw));
    std::printf("  PNG encoding      %8.1f ms\n", Median(png));
    std::printf("  PNG (draw+encode) %8.1f ms (goal: under 100 ms)\n", pngTotal);
    std::printf("  EMF recording     %8.1f ms\n", Median(emf));

    // The peer: gnuplot's pngcairo terminal on the same series.
    const std::filesystem::path data = dir / "series.dat", script = dir / "series.gp";
    {
        // The enclosing block closes both streams, so the files are completely written before
        // gnuplot reads them.
        std::ofstream out(data);
        for (int i = 0; i < kPoints; ++i) {
            out << i;
            for (int s = 0; s < kSeries; ++s)
                out << ' ' << Series(s, i);
            out << '\n';
        }
        std::ofstream gp(script);
        gp << "set terminal pngcairo size 800,600\nset output '" << (dir / "gnuplot.png").string()
           << "'\nset grid\nplot";
        // Column 1 holds the point index, so series s is in column s + 2: series 0 plots 1:2,
        // series 9 plots 1:11.
        for (int s = 0; s < kSeries; ++s)
            gp << (s ? "," : "") << " '" << data.string() << "' using 1:" << s + 2
               << " with lines notitle";
        gp << "\n";
    }
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
        std::printf("  gnuplot           not installed (gnuplot-nox), skipped\n");
        return 0;
    }
    std::vector<double> peer;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        // Each run starts a new process, so its time includes startup and parsing the data file.
        const std::string command = "gnuplot '" + script.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "gnuplot failed\n");
        peer.push_back(Ms(t0, Clock::now()));
    }
    std::printf("  gnuplot pngcairo  %8.1f ms (wall time, from its data file); ours / gnuplot %.2f\n",
                Median(peer), pngTotal / Median(peer));
    return 0;
}
