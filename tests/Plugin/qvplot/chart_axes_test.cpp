// The whole chart painted on an off-screen surface: layout of the plot
// rectangle, ticks and labels (dropped where they would overlap), titles,
// grid layer, axis lines and edge, probed by regions and colours so that
// the checks hold whatever the fonts' exact glyphs are.
#include "chart_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qvplot;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

bool Dark(uint32_t p) {
    return p != 0xFFFFFFFFu && (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 &&
           ((p >> 16) & 0xFF) < 0x60;
}

// Dark pixels in [x0, x1) x [y0, y1).
int32_t CountDark(DrawSurface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            n += Dark(s.Pixel(x, y));
    return n;
}

int32_t CountColour(DrawSurface& s, COLORREF c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            n += s.Pixel(x, y) == c;
    return n;
}

// Runs of columns holding dark pixels in a band of rows, runs closer than
// `join` pixels counted as one (the glyphs of one label).
std::vector<std::pair<int32_t, int32_t>> DarkRuns(DrawSurface& s, int32_t y0, int32_t y1,
                                                  int32_t join) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t x = 0; x < s.Width(); ++x) {
        if (CountDark(s, x, y0, x + 1, y1) == 0)
            continue;
        if (!runs.empty() && x - runs.back().second <= join)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

// A curve from (x0, y0) to (x1, y1) that gives the chart its ranges,
// drawn with the null pen (a hidden item would report no extents).
struct Chart {
    CPlotChartCtrl control;
    CPointCurve curve;
    Chart(int32_t w, int32_t h, double x0, double y0, double x1, double y1) : control(w, h) {
        curve.AddPoint(x0, y0, 0);
        curve.AddPoint(x1, y1, 1);
        curve.lineStyle.style = 5;
        control.AddItem("20_DEFAULT000", &curve);
        control.sunkenEdge = false;
    }
    DrawSurface& Paint() {
        control.RenderToWindow();
        control.OnPaint();
        return control.Window();
    }
};

TEST(ChartAxes, TickLabelFormats) {
    struct Case {
        const char* format;
        double value;
        const char* want;
    } cases[] = {
        {"%#.1f", 2, "2.0"},        {"", 2, ""},           {"kg", 2, "kg"},
        {"%.2f%%", 12.5, "12.50%"}, {"%8.3e", 12346, "1.235e+04"},
        {"%d", 2.5, "2.5"},         {"%s", 2.5, "2.5"},    {"%n", 2.5, "2.5"},
        {"%f %f", 2.5, "2.5"},      {"%*f", 2.5, "2.5"},   {"%.5000f", 2.5, "2.5"},
        {"%.12g", 1.0 / 3, "0.333333333333"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTickLabel(c.format, c.value), c.want) << c.format;
}

TEST(ChartAxes, LayoutRuleOfThePlotRectangle) {
    Chart chart(800, 600, 0, 0, 1, 1);
    CPlotChartCtrl& c = chart.control;
    c.marginLeft = 5, c.marginRight = 34, c.marginTop = 20, c.marginBottom = 30;
    c.formats[0] = c.formats[1] = ""; // no labels: the margins alone
    c.RenderToWindow();
    EXPECT_EQ(c.plot.left, 5);
    EXPECT_EQ(c.plot.top, 20);
    EXPECT_EQ(c.plot.right, 766);
    EXPECT_EQ(c.plot.bottom, 570);

    // A Y max label wider than the left margin: left = width + 21; labels
    // taller than the margins push top and bottom.
    c.formats[1] = "%#.6f";
    c.marginTop = c.marginBottom = 0;
    c.formats[0] = "%.0f";
    c.RenderToWindow();
    c.SetGraphics(&c.Window());
    c.Window().SelectFont(c.LabelFont());
    const SIZE y = c.MeasureText("1.000000"), x = c.MeasureText("1");
    c.SetGraphics(nullptr);
    ASSERT_GT(y.cx, 5);
    EXPECT_EQ(c.plot.left, y.cx + 21);
    EXPECT_EQ(c.plot.top, y.cy);
    EXPECT_EQ(c.plot.bottom, 600 - (x.cy + 16));
    EXPECT_EQ(c.plot.right, 800 - 34);

    // The alternate axis takes room on the right when it needs more than
    // the right margin.
    CPointCurve alternate;
    alternate.axis = 4;
    alternate.AddPoint(0, 0, 0);
    alternate.AddPoint(1, 1000, 1);
    c.AddItem("21_ALT", &alternate);
    c.formats[3] = "%.0f";
    c.marginRight = 0;
    c.RenderToWindow();
    c.SetGraphics(&c.Window());
    c.Window().SelectFont(c.LabelFont());
    const SIZE y2 = c.MeasureText("1000");
    c.SetGraphics(nullptr);
    EXPECT_EQ(c.plot.right, 800 - (y2.cx + 2 + 4));

    RECT mapped;
    c.MapPlotRect(mapped, {0, 0, 400, 300}); // half the size
    EXPECT_EQ(mapped.left, c.plot.left / 2);
    EXPECT_EQ(mapped.bottom, 300 - (600 - c.plot.bottom) * 300 / 600);
}

TEST(ChartAxes, AxisLinesTicksAndTheirPositions) {
    struct Case {
        double x0, y0, x1, y1;
        const char* xAxisPos;
        bool yAtZero, xAtZero;
    } cases[] = {
        {0, 0, 10, 10, "", false, false},
        {-5, -10, 5, 10, "", true, true},
        {-5, -10, 5, 10, "BoTTom", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.xAxisPos);
        Chart chart(400, 300, k.x0, k.y0, k.x1, k.y1);
        CPlotChartCtrl& c = chart.control;
        c.marginLeft = c.marginRight = c.marginTop = c.marginBottom = 40;
        c.axisPositionX = k.xAxisPos;
        DrawSurface& s = chart.Paint();
        const int32_t y0 = k.xAtZero ? c.YToPixel(0) : c.plot.bottom;
        const int32_t x0 = k.yAtZero ? c.XToPixel(0) : c.plot.left;
        EXPECT_EQ(c.XAxisBaseline(), y0);
        EXPECT_EQ(c.YAxisPosition(), x0);
        // The axis lines cover both end pixels.
        EXPECT_EQ(s.Pixel(c.plot.left, y0), kBlack);
        EXPECT_EQ(s.Pixel(c.plot.right, y0), kBlack);
        EXPECT_EQ(s.Pixel(c.plot.left + 10, y0 - 1), kWhite);
        EXPECT_EQ(s.Pixel(x0, c.plot.top), kBlack);
        EXPECT_EQ(s.Pixel(x0 + 1, c.plot.top + 10), kWhite);
        // Five ticks below the X axis, four pixels long, between them white.
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t px = c.XToPixel(k.x0 + i * (k.x1 - k.x0) / 4);
            EXPECT_EQ(s.Pixel(px, y0 + 4), kBlack) << i;
            if (px != x0) {
                EXPECT_EQ(s.Pixel(px, y0 + 5), kWhite) << i;
            }
        }
        EXPECT_EQ(s.Pixel(c.XToPixel(k.x0 + (k.x1 - k.x0) / 8), y0 + 3), kWhite);
        // The Y labels stand left of the Y axis, the X labels hang below the
        // X axis.
        EXPECT_GT(CountDark(s, 0, c.plot.top - 8, x0 - 5, c.plot.bottom + 8), 0);
        EXPECT_GT(CountDark(s, c.plot.left - 10, y0 + 6, c.plot.right + 20, y0 + 30), 0);
    }
}

TEST(ChartAxes, DenseLabelsAreDroppedButEveryTickIsDrawn) {
    Chart chart(300, 200, 0, 0, 1000, 1);
    CPlotChartCtrl& c = chart.control;
    c.marginLeft = c.marginRight = c.marginTop = c.marginBottom = 40;
    c.tickCount[0] = 51; // a tick every 20, 5 pixels apart
    c.formats[0] = "%.0f";
    DrawSurface& s = chart.Paint();
    const int32_t y0 = c.plot.bottom;
    int32_t ticks = 0;
    for (int32_t x = c.plot.left; x <= c.plot.right; ++x)
        ticks += s.Pixel(x, y0 + 4) == kBlack;
    EXPECT_EQ(ticks, 51);
    c.SetGraphics(&s);
    s.SelectFont(c.LabelFont());
    const SIZE h = c.MeasureText("1000");
    c.SetGraphics(nullptr);
    const auto runs = DarkRuns(s, y0 + 6, y0 + 6 + h.cy, 3);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_LT(runs.size(), 20u); // far fewer labels than ticks
    for (const auto& run : runs) // each a label of its own, none overlapping
        EXPECT_LE(run.second - run.first + 1, h.cx);
    // The first and the last label remain, centred on their ticks.
    EXPECT_LE(runs.front().first, c.plot.left + 1);
    EXPECT_GE(runs.front().second, c.plot.left - 1);
    EXPECT_LE(runs.back().first, c.plot.right + 1);
    EXPECT_GE(runs.back().second, c.plot.right - 1);
    // Labels kept leave at least the overlap allowance between them.
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i].first - runs[i - 1].second, 5) << i;
}

TEST(ChartAxes, TooManyTicksTakeTheAutomaticStep) {
    Chart chart(300, 200, 0, 0, 1, 1);
    CPlotChartCtrl& c = chart.control;
    c.marginLeft = c.marginRight = c.marginTop = c.marginBottom = 40;
    std::vector<std::string> lines;
    c.logLine = [&](const std::string& line) { lines.push_back(line); };
    c.tickCount[0] = 100000;
    DrawSurface& s = chart.Paint();
    int32_t ticks = 0;
    for (int32_t x = c.plot.left; x <= c.plot.right; ++x)
        ticks += s.Pixel(x, c.plot.bottom + 4) == kBlack;
    EXPECT_EQ(ticks, 11); // NiceStep(1, 10) = 0.1
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("X axis"), std::string::npos);

    // A range that is not a number draws no ticks and no crash.
    Chart broken(300, 200, 0, 0, 1, 1);
    broken.control.setRange[0] = std::nan("");
    broken.control.rangesFixed = true;
    broken.Paint();

    // Margins, tick lengths and title margins at the ends of their range,
    // and a picture of one pixel: drawn without overflow.
    for (int32_t extreme : {INT32_MAX, INT32_MIN}) {
        Chart wild(1, 1, 0, 0, 1, 1);
        CPlotChartCtrl& w = wild.control;
        w.marginLeft = w.marginRight = w.marginTop = w.marginBottom = extreme;
        w.tickLengthX = w.tickLengthY = extreme;
        w.titleMargins[0] = w.titleMargins[1] = w.titleMargins[2] = extreme;
        w.rightOuterMargin = extreme;
        w.titles[0] = w.titles[1] = w.titles[2] = w.titles[3] = "T";
        w.secondXAxis = true;
        wild.Paint();
        RECT mapped;
        w.MapPlotRect(mapped, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    }
}

TEST(ChartAxes, EmptyChartShowsAxesFromZeroToOneWithEmptyLabels) {
    CPlotChartCtrl c(300, 200);
    c.sunkenEdge = false;
    c.marginLeft = c.marginRight = c.marginTop = c.marginBottom = 40;
    c.formats[0] = "%.3f";
    c.RenderToWindow();
    EXPECT_TRUE(c.formats[0].empty());
    EXPECT_EQ(c.marginLeft, 40);
    c.OnPaint();
    DrawSurface& s = c.Window();
    int32_t ticks = 0;
    for (int32_t x = c.plot.left; x <= c.plot.right; ++x)
        ticks += s.Pixel(x, c.plot.bottom + 4) == kBlack;
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(CountDark(s, 0, c.plot.bottom + 6, 300, 200), 0);  // no X labels
    EXPECT_EQ(CountDark(s, 0, 0, c.plot.left - 5, 200), 0);      // no Y labels
}

TEST(ChartAxes, GridLayerBackgroundAndEdge) {
    struct Case {
        bool visible, onTop;
        int32_t insideArea; // red grid pixels expected over the area: -1 none, 1 some
    } cases[] = {{true, true, 1}, {true, false, -1}, {false, true, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.visible) + std::to_string(k.onTop));
        Chart chart(300, 200, 0, 0, 4, 4);
        CPlotChartCtrl& c = chart.control;
        c.marginLeft = c.marginRight = c.marginTop = c.marginBottom = 40;
        c.gridVisible = k.visible;
        c.gridOnTop = k.onTop;
        c.gridColour = kRed;
        CClosedPolygon area; // ids after "20": above a grid that is not on top
        area.filled = true;
        area.lineStyle.SetStyle(kBlue, kBlue, 0, 1, 1);
        for (auto [x, y] : {std::pair{0.5, 0.5}, {3.5, 0.5}, {3.5, 3.5}, {0.5, 3.5}})
            area.AddPoint(x, y, 100);
        c.AddItem("30_AREA", &area);
        DrawSurface& s = chart.Paint();
        const int32_t gx = c.XToPixel(2), gy = c.YToPixel(3);
        const int32_t inside = CountColour(s, kRed, gx, c.YToPixel(3.4), gx + 1, c.YToPixel(0.6));
        if (k.insideArea > 0) {
            // Dotted: red dots and blue gaps along the grid line.
            EXPECT_GT(inside, 0);
            EXPECT_GT(CountColour(s, kBlue, gx, c.YToPixel(3.4), gx + 1, c.YToPixel(0.6)), 0);
        } else {
            EXPECT_EQ(inside, 0);
        }
        // Outside the area the grid shows whenever it is visible; the gaps
        // of the dotted pen stay unpainted.
        const int32_t outside = CountColour(s, kRed, c.plot.left + 1, gy, c.XToPixel(0.4), gy + 1);
        EXPECT_EQ(outside > 0, k.visible);
        if (k.visible) {
            EXPECT_GT(CountColour(s, kWhite, c.plot.left + 1, gy, c.XToPixel(0.4), gy + 1), 0);
        }
    }

    Chart chart(120, 80, 0, 0, 1, 1);
    CPlotChartCtrl& c = chart.control;
    c.sunkenEdge = true;
    c.backgroundColour = kGreen;
    DrawSurface& s = chart.Paint();
    EXPECT_EQ(s.Pixel(0, 0), kColourShadow);
    EXPECT_EQ(s.Pixel(1, 1), kColourHighlight);
    EXPECT_EQ(s.Pixel(119, 40), kColourHighlight);
    EXPECT_EQ(s.Pixel(118, 40), kColourShadow);
    EXPECT_EQ(s.Pixel(60, 79), kColourHighlight);
    EXPECT_EQ(s.Pixel(60, 78), kColourShadow);
    EXPECT_EQ(s.Pixel(2, 2), kGreen);

    // A transparent background leaves what the surface held; no graphics:
    // nothing at all.
    CPlotChartCtrl none(50, 50);
    none.backgroundMode = BkMode::Transparent;
    none.Window().FillRect({0, 0, 50, 50}, kRed);
    none.DrawChart(nullptr);
    EXPECT_EQ(none.Window().Pixel(25, 2), kRed);
    none.OnPaint();
    EXPECT_EQ(none.Window().Pixel(25, 2), kRed);
}

TEST(ChartAxes, AxisTitles) {
    Chart chart(400, 300, 0, 0, 1, 1);
    CPlotChartCtrl& c = chart.control;
    c.marginLeft = 120, c.marginRight = 60, c.marginTop = 40, c.marginBottom = 60;
    c.titles[1] = "Weight";
    c.titleMargins[1] = 10;
    c.titles[0] = "Length";
    DrawSurface& s = chart.Paint();
    Font font;
    font.height = 12;
    font.weight = 300;
    s.SelectFont(font);
    int32_t w = 0, h = 0;
    s.GetTextExtent("Weight", w, h);
    s.SelectFont(c.LabelFont());
    ASSERT_GT(c.WidestYLabel(), 0);
    // The vertical Y title: its box [x, x + h] left of the labels, turned
    // about the middle of the plot's height.
    const int32_t x = 120 - 4 - c.WidestYLabel() - h - 10;
    const int32_t midY = (c.plot.top + c.plot.bottom) / 2;
    EXPECT_EQ(CountDark(s, 0, c.plot.top, x, c.plot.bottom), 0);
    EXPECT_GT(CountDark(s, x, midY - w / 2, x + h, midY + w / 2), 0);
    EXPECT_EQ(CountDark(s, x, 0, x + h, midY - w / 2 - 2), 0);
    // The X title below the X labels, centred under the plot.
    const int32_t titleTop = c.plot.bottom + h + 4;
    EXPECT_GT(CountDark(s, 0, titleTop, 400, titleTop + h), 0);
    const auto runs = DarkRuns(s, titleTop + 2, titleTop + h, 8);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR((runs[0].first + runs[0].second) / 2, (c.plot.left + c.plot.right) / 2, 3);

    // With the Y title margin 0 the title sits at x = 0.
    Chart flush(400, 300, 0, 0, 1, 1);
    flush.control.marginLeft = 120;
    flush.control.titles[1] = "Weight";
    DrawSurface& f = flush.Paint();
    EXPECT_GT(CountDark(f, 0, 0, h, 300), 0);

    // An alternate-axis title "top" that would run past the right edge is
    // pulled left to end 2 pixels inside it.
    Chart right(300, 200, 0, 0, 1, 1);
    CPointCurve alternate;
    alternate.axis = 4;
    alternate.lineStyle.style = 5;
    alternate.AddPoint(0, 0, 0);
    alternate.AddPoint(1, 5, 1);
    right.control.AddItem("21_ALT", &alternate);
    right.control.marginTop = 60;
    right.control.titles[3] = "Pressure";
    right.control.titlePositions[3] = "top";
    right.control.titleMargins[2] = 1000;
    DrawSurface& r = right.Paint();
    int32_t pw = 0, ph = 0;
    r.SelectFont(font);
    r.GetTextExtent("Pressure", pw, ph);
    const int32_t top = right.control.plot.top - ph - 4;
    EXPECT_GT(CountDark(r, 300 - pw - 2, top, 300 - 2, top + ph), 0);
    EXPECT_EQ(CountDark(r, 300 - 2, 0, 300, top + ph / 2), 0);
    // The alternate axis line along the plot's right edge.
    EXPECT_EQ(r.Pixel(right.control.plot.right, (right.control.plot.top + 40)), kBlack);
}

TEST(ChartAxes, SecondXAxisAlongTheTop) {
    Chart chart(300, 200, 0, 0, 1, 1);
    CPlotChartCtrl& c = chart.control;
    c.marginLeft = c.marginRight = c.marginTop = c.marginBottom = 40;
    c.secondXAxis = true;
    c.titles[2] = "Top";
    DrawSurface& s = chart.Paint();
    EXPECT_EQ(s.Pixel((c.plot.left + c.plot.right) / 2, c.plot.top), kBlack);
    EXPECT_EQ(s.Pixel(c.plot.right, c.plot.top + 4), kBlack); // ticks point into the plot
    EXPECT_GT(CountDark(s, c.plot.left, c.plot.top + 6, c.plot.right, c.plot.top + 24), 0);
    EXPECT_GT(CountDark(s, 0, 1, 300, 16), 0); // its title at y = 1
}

} // namespace

namespace {

// While a metafile is recorded, labels and titles go through the GDI+ text
// operations; they land in the same places.
TEST(ChartAxes, RecordedTextLandsWhereGdiTextDoes) {
    int32_t counts[2][3];
    for (bool recording : {false, true}) {
        Chart chart(300, 200, 0, 0, 1, 1);
        CPlotChartCtrl& c = chart.control;
        c.marginLeft = 80, c.marginRight = c.marginTop = 40, c.marginBottom = 60;
        c.titles[0] = "Length";
        c.titles[1] = "Weight";
        c.titleMargins[1] = 4;
        c.RenderToWindow();
        c.recordingMetafile = recording;
        c.OnPaint();
        DrawSurface& s = c.Window();
        const int32_t x = 80 - 4 - c.WidestYLabel() - 4;
        int32_t* n = counts[recording];
        n[0] = CountDark(s, 0, c.plot.top, x, c.plot.bottom);              // Y title
        n[1] = CountDark(s, x, c.plot.top - 8, 80 - 5, c.plot.bottom + 8); // Y labels
        n[2] = CountDark(s, c.plot.left - 10, c.plot.bottom + 6, 300, 200);  // X labels, title
    }
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_GT(counts[1][k], 0) << k;
        EXPECT_NEAR(counts[1][k], counts[0][k], counts[0][k] / 5 + 2) << k;
    }
}

} // namespace

namespace {

TEST(ChartControlSettings, LabelFontResetAndSystemColours) {
    CPlotChartCtrl c(100, 100);
    EXPECT_EQ(c.LabelFont(), DefaultGuiFont());
    c.labelFontFactor = 1.5;
    c.labelFontFace = std::string(40, 'F');
    c.CreateLabelFont();
    EXPECT_EQ(c.LabelFont().height, -16); // -11 x 1.5, toward zero
    EXPECT_EQ(c.LabelFont().face, std::string(31, 'F'));
    c.labelFontFactor = std::nan("");
    c.CreateLabelFont();
    EXPECT_EQ(c.LabelFont().height, 0); // the default size

    // The background follows the system colours unless it was given.
    c.backgroundColour = kGreen;
    c.OnSysColorChange();
    EXPECT_EQ(c.backgroundColour, kColourWindow);
    c.backgroundColour = kGreen;
    c.backgroundGiven = true;
    c.OnSysColorChange();
    EXPECT_EQ(c.backgroundColour, kGreen);

    // ResetChart restores the defaults; an empty chart laid out in the
    // window keeps only the listed settings.
    c.titles[0] = "X";
    c.formats[1] = "%.3f";
    c.tickLengthX = 7;
    c.gridColour = kRed;
    c.ResetChart();
    EXPECT_TRUE(c.titles[0].empty());
    EXPECT_EQ(c.formats[1], "%#.1f");
    EXPECT_EQ(c.tickLengthX, 2);
    EXPECT_EQ(c.gridColour, 0u);
    EXPECT_EQ(c.gridPenStyle, 2);
    EXPECT_EQ(c.axisPen.argb, 0xFF000000u);
    EXPECT_TRUE(c.sunkenEdge);
    c.titles[0] = "X";
    c.gridColour = kRed;
    c.backgroundMode = BkMode::Transparent;
    c.RenderToWindow();
    EXPECT_TRUE(c.titles[0].empty());
    EXPECT_EQ(c.gridColour, kRed);
    EXPECT_EQ(c.backgroundMode, BkMode::Transparent);

    // A paint leaves the surface's mode and font as it found them.
    DrawSurface other(100, 100);
    Font big;
    big.height = -30;
    other.SelectFont(big);
    other.SetBkMode(BkMode::Opaque);
    c.DrawChart(&other);
    EXPECT_EQ(other.CurrentFont(), big);
    EXPECT_EQ(other.CurrentBkMode(), BkMode::Opaque);
    EXPECT_EQ(c.GetGraphics(), nullptr);
}

} // namespace
