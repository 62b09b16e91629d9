// The chart items: extents, pens, copies and neighbours, and their drawing
// probed by the pixels of an off-screen surface.
#include "chart_items.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qvplot;

// COLORREF keeps red in the lowest byte and blue in the third, the reverse of the usual RRGGBB
// notation.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

// A 100 x 100 picture: x pixel = 10 + 10 x, y pixel = 90 - 10 y, the
// alternate axis 50 pixels higher, the plot's bottom at 90.
class TestChart : public ChartContext {
public:
    // Starts out white, which the drawing tests rely on when they take kWhite to mean that nothing
    // was drawn.
    DrawSurface surface{100, 100};
    bool gdiPlus = false;
    bool antialias = false;
    int32_t XToPixel(double x) override { return static_cast<int32_t>(std::lround(10 + 10 * x)); }
    int32_t YToPixel(double y) override { return static_cast<int32_t>(std::lround(90 - 10 * y)); }
    int32_t Y2ToPixel(double y) override { return YToPixel(y) - 50; }
    DrawSurface& GetDrawingDC() override { return surface; }
    // Equals YToPixel(0), so the area under a filled curve reaches down to the line y = 0.
    int32_t PlotBottom() override { return 90; }
    bool UsesGdiPlus() override { return gdiPlus; }
    bool Antialiased() override { return antialias; }
    SIZE MeasureText(const std::string&) override { return {}; }
    void DrawTextInRect(const std::string&, const RECT&) override {}
};

struct Extents {
    double minX, maxX, minY, maxY;
};

Extents Reported(CBaseCurve& item) { return {item.MinX(), item.MaxX(), item.MinY(), item.MaxY()}; }

void ExpectExtents(CBaseCurve& item, Extents want) {
    const Extents got = Reported(item);
    EXPECT_DOUBLE_EQ(got.minX, want.minX);
    EXPECT_DOUBLE_EQ(got.maxX, want.maxX);
    EXPECT_DOUBLE_EQ(got.minY, want.minY);
    EXPECT_DOUBLE_EQ(got.maxY, want.maxY);
}

TEST(ChartItems, ReportedExtents) {
    CPointCurve single;
    single.AddPoint(2, 3, 0);
    // A single point would give a range without width, so the reported maximum is the value times
    // 1.05: 2 becomes 2.1 and 3 becomes 3.15. At the origin the factor changes nothing and the
    // range stays 0 to 0.
    ExpectExtents(single, {2, 2.1, 3, 3.15});
    CPointCurve origin;
    origin.AddPoint(0, 0, 0);
    ExpectExtents(origin, {0, 0, 0, 0});
    CPointCurve empty;
    ExpectExtents(empty, {0, 1, 0, 1});
    empty.hidden = true;
    ExpectExtents(empty, {0, 0, 0, 0});
    CPointCurve uncounted;
    // Must be set before the point is added, since AddPoint is what widens the stored extents.
    // They stay at kNoExtent here and are reported as zeros.
    uncounted.calcExtents = false;
    uncounted.AddPoint(4, 5, 0);
    EXPECT_EQ(uncounted.StoredMinX(), kNoExtent);
    ExpectExtents(uncounted, {0, 0, 0, 0});
    CClosedPolygon area;
    area.AddPoint(1, 1, 0);
    area.AddPoint(3, 4, 1);
    ExpectExtents(area, {0, 0, 0, 0});
    // No point is added after the flag is set, yet the real bounds appear: the polygon has tracked
    // them all along and merely reported zeros.
    area.fixedExtents = true;
    ExpectExtents(area, {1, 3, 1, 4});
}

TEST(ChartItems, AddPointAppendsReplacesAndSkipsGaps) {
    CPointSet set;
    // A negative index is ignored, while an index at or past the end appends, which is why later
    // tests pass 100 to add points in sequence.
    set.AddPoint(1, 1, -1);
    EXPECT_TRUE(set.Points().empty());
    set.AddPoint(-5, 1, 0);
    set.AddPoint(2, 2, 7); // beyond the end: appended
    set.AddPoint(3, kNoExtent, 2);
    ASSERT_EQ(set.Points().size(), 3u);
    EXPECT_EQ(set.StoredMaxY(), kNoExtent); // a gap widens the appended extents
    // Replacing a point can shrink the extents, so they are rebuilt from all points: the minimum X
    // rises from -5 to 0. The gap's X is left out as well, so the maximum X is 2, not 3.
    set.AddPoint(0, 1, 0);                  // replaces (-5, 1) and recomputes
    EXPECT_DOUBLE_EQ(set.MinX(), 0);
    EXPECT_DOUBLE_EQ(set.StoredMaxY(), 2); // the gap is ignored now
    EXPECT_DOUBLE_EQ(set.StoredMaxX(), 2);
}

TEST(ChartItems, PensFollowTheStyleCode) {
    CurveStyle dotted;
    // A real width of -1 means that none is given, and the integer width 1 is taken over instead.
    dotted.SetStyle(kRed, kWhite, 2, 1, -1);
    EXPECT_FLOAT_EQ(dotted.realWidth, 1.0f);
    Pen thin = MakeItemPen(dotted);
    EXPECT_FALSE(thin.geometric);
    EXPECT_EQ(thin.style, 2);
    // Above width 1 the pen turns geometric and carries its own dash pattern. The gaps grow with
    // the pen, three widths each: 9 at width 3 here, 6 at width 2 in the last check.
    dotted.width = 3;
    Pen wide = MakeItemPen(dotted);
    EXPECT_TRUE(wide.geometric);
    EXPECT_EQ(wide.pattern, (std::vector<double>{1, 9}));
    CurveStyle marker;
    // For a marker style the width 6 is the size of the symbol, so the outline pen must not use it
    // and stays solid and 1 wide.
    marker.SetStyle(kRed, kWhite, 18, 6, 6);
    Pen solid = MakeItemPen(marker);
    EXPECT_EQ(solid.width, 1);
    EXPECT_EQ(solid.style, 0);
    EXPECT_EQ(MakeDashPattern(4, 2), (std::vector<double>{4, 6, 1, 6, 1, 6}));
}

TEST(ChartItems, CopyCloneCompareAndNeighbours) {
    CPointCurve source;
    source.label = "a";
    source.lineStyle.colour = kRed;
    source.AddPoint(1, 1, 0);
    source.AddPoint(2, 5, 1);
    CPointCurve target;
    target.id = "T";
    target.hidden = true;
    target.axis = 4;
    target.smooth = true;
    // Copies the points and the line style but leaves the target's identity and display settings:
    // id, hidden, axis and smooth.
    target.CopyFrom(&source);
    EXPECT_EQ(target.id, "T");
    EXPECT_TRUE(target.hidden);
    EXPECT_EQ(target.axis, 4);
    EXPECT_TRUE(target.smooth);
    EXPECT_EQ(target.Points().size(), 2u);
    EXPECT_EQ(target.lineStyle.colour, kRed);
    // Equal although ids, axes and the hidden and smooth flags differ, so the comparison does not
    // take these into account.
    EXPECT_TRUE(target.IsEqual(&source));
    EXPECT_FALSE(target.IsEqual(nullptr));
    // A null source must be accepted without a crash.
    target.CopyFrom(nullptr);

    source.id = "S";
    source.smooth = true;
    source.tension = 0.7;
    // Unlike CopyFrom, a clone takes over the id and the curve settings too. The cast pointer does
    // not own the object and is valid only as long as copy lives.
    auto copy = source.Clone();
    auto* curve = dynamic_cast<CPointCurve*>(copy.get());
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->id, "S");
    EXPECT_DOUBLE_EQ(curve->tension, 0.7);
    EXPECT_EQ(curve->Points().size(), 2u);

    TestChart chart;
    CPointSet points;
    // The X values are not sorted and 3 occurs twice, so the search cannot stop at the first
    // match. In pixels they are 10, 30, 40, 60 and 40.
    for (double x : {0.0, 2.0, 3.0, 5.0, 3.0})
        points.AddPoint(x, 0, 100);
    int32_t left = -1, right = -1;
    points.FindNeighbours(chart, left, right, 40, 0); // x = 3 exactly: neither side
    EXPECT_EQ(left, 30);
    EXPECT_EQ(right, 60);
    // Reset so that an untouched value can be told from a found one: no point lies left of pixel
    // 5, and left keeps its -1.
    left = right = -1;
    points.FindNeighbours(chart, left, right, 5, 0);
    EXPECT_EQ(left, -1);
    EXPECT_EQ(right, 10);
    CPointSet none;
    // Without points both sides are still written, with the pixels of x = 0 and x = 1, the range
    // that an empty item reports.
    none.FindNeighbours(chart, left, right, 5, 0);
    EXPECT_EQ(left, 10);
    EXPECT_EQ(right, 20);
}

TEST(ChartItemDrawing, GdiLinesLeaveOutTheLastPixelAndAreNotAntialiased) {
    TestChart chart;
    CPointCurve line;
    line.lineStyle.colour = kRed;
    line.AddPoint(0, 4, 0); // (10, 50)
    line.AddPoint(3, 4, 1); // (40, 50)
    line.Draw(chart, 0);
    EXPECT_EQ(chart.surface.Pixel(10, 50), kRed);
    EXPECT_EQ(chart.surface.Pixel(39, 50), kRed);
    EXPECT_EQ(chart.surface.Pixel(40, 50), kWhite);
    // The rows directly above and below stay pure white, so the line is one pixel thick with no
    // blended edge.
    EXPECT_EQ(chart.surface.Pixel(25, 49), kWhite);
    EXPECT_EQ(chart.surface.Pixel(25, 51), kWhite);
    // The pass after a grid drawn on top draws nothing.
    TestChart other;
    line.Draw(other, 1);
    EXPECT_EQ(other.surface.Pixel(20, 50), kWhite);
}

TEST(ChartItemDrawing, DashedPens) {
    struct Case {
        int32_t style, width;
        std::vector<int32_t> red, white;
    } cases[] = {
        {1, 3, {2, 20}, {12}},      // geometric 6 on, 12 off, square caps
        {2, 1, {0, 2, 6, 12}, {3, 5, 9}}, // thin dots: 3 on, 3 off
        {0, 1, {10, 13, 60}, {}},
    };
    // The line starts at pixel 0, so a probe's X is also its offset in the dash pattern. For the
    // wide pen the period is 6 + 12 = 18: pixels 2 and 20 lie in successive dashes and 12 in the
    // gap between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        TestChart chart;
        CPointCurve line;
        line.lineStyle.SetStyle(kRed, kWhite, c.style, c.width, -1);
        line.AddPoint(-1, 4, 0); // (0, 50)
        line.AddPoint(8, 4, 1);  // (90, 50)
        line.Draw(chart, 0);
        for (int32_t x : c.red)
            EXPECT_EQ(chart.surface.Pixel(x, 50), kRed) << x;
        for (int32_t x : c.white)
            EXPECT_EQ(chart.surface.Pixel(x, 50), kWhite) << x;
    }
}

TEST(ChartItemDrawing, PolygonsFilledAndOutlined) {
    // The same square runs with and without filling. Only the centre pixel may differ, since the
    // outline is drawn either way.
    for (bool filled : {true, false}) {
        TestChart chart;
        CClosedPolygon square;
        square.filled = filled;
        square.lineStyle.SetStyle(kBlack, kBlue, 0, 1, 1);
        for (auto [x, y] : {std::pair{0.0, 8.0}, {2.0, 8.0}, {2.0, 6.0}, {0.0, 6.0}})
            square.AddPoint(x, y, 100); // (10, 10) to (30, 30)
        square.AddPoint(9, kNoExtent, 100); // a gap is left out
        square.Draw(chart, 0);
        EXPECT_EQ(chart.surface.Pixel(20, 20), filled ? kBlue : kWhite);
        EXPECT_EQ(chart.surface.Pixel(10, 20), kBlack); // closed from the last vertex back
        EXPECT_EQ(chart.surface.Pixel(20, 10), kBlack);
        EXPECT_EQ(chart.surface.Pixel(35, 20), kWhite);
    }
    TestChart chart;
    CClosedPolygon gaps;
    gaps.AddPoint(1, kNoExtent, 0);
    gaps.Draw(chart, 0); // every point a gap: nothing, no crash
    EXPECT_EQ(chart.surface.Pixel(20, 90), kWhite);
}

TEST(ChartItemDrawing, MarkerShapes) {
    // The three marker sets share one surface and lie far enough apart that none touches the
    // pixels probed for another.
    TestChart chart;
    CPointSet rectangles;
    rectangles.lineStyle.SetStyle(kBlack, kGreen, 18, 8, 8);
    rectangles.AddPoint(4, 4, 0); // (50, 50): the rectangle 46..54
    rectangles.AddPoint(0, kNoExtent, 1);
    rectangles.Draw(chart, 0);
    EXPECT_EQ(chart.surface.Pixel(46, 50), kBlack);
    // The right edge is exclusive, as with GDI rectangles: the box 46 to 54 has its last outline
    // pixel at 53.
    EXPECT_EQ(chart.surface.Pixel(53, 50), kBlack);
    EXPECT_EQ(chart.surface.Pixel(54, 50), kWhite);
    EXPECT_EQ(chart.surface.Pixel(50, 50), kGreen);

    CPointSet circles; // code 25: a circle in the fill colour, like 16
    circles.lineStyle.SetStyle(kBlack, kRed, 25, 10, 10);
    circles.AddPoint(1, 7, 0); // (20, 20)
    circles.Draw(chart, 0);
    EXPECT_EQ(chart.surface.Pixel(20, 20), kRed);
    // Size 10 around (20, 20) puts the left edge at 15. The outline touches it at middle height,
    // while the corner of the bounding box stays empty.
    EXPECT_EQ(chart.surface.Pixel(15, 20), kBlack);
    EXPECT_EQ(chart.surface.Pixel(15, 15), kWhite); // outside the round edge

    CPointSet crosses; // code 19, size 8 at (80, 80): an upright cross
    crosses.lineStyle.SetStyle(kBlue, kWhite, 19, 8, 8);
    crosses.AddPoint(7, 1, 0);
    crosses.Draw(chart, 0);
    EXPECT_EQ(chart.surface.Pixel(77, 80), kBlue);
    EXPECT_EQ(chart.surface.Pixel(80, 77), kBlue);
    // A diagonal cross would colour this pixel, so white here together with the two blue arms
    // proves the upright form.
    EXPECT_EQ(chart.surface.Pixel(77, 77), kWhite);
    EXPECT_EQ(chart.surface.Pixel(76, 80), kWhite); // left + 1 is the first pixel
}

TEST(ChartItemDrawing, FilledCurveWithAGap) {
    TestChart chart;
    CPointCurve curve;
    curve.filled = true;
    curve.lineStyle.SetStyle(kRed, kGreen, 0, 1, 1);
    curve.AddPoint(0, 0, 0);
    curve.AddPoint(1, kNoExtent, 1);
    curve.AddPoint(2, 2, 2); // (30, 70)
    curve.AddPoint(3, 3, 3); // (40, 60)
    curve.Draw(chart, 0);
    // Below the line and above the plot's bottom at 90, hence the fill colour. The next probe,
    // (35, 65), is the midpoint of the segment and shows the line drawn over the fill.
    EXPECT_EQ(chart.surface.Pixel(35, 80), kGreen);
    EXPECT_EQ(chart.surface.Pixel(35, 65), kRed);
    EXPECT_EQ(chart.surface.Pixel(15, 85), kWhite); // nothing from (0, 0) to the gap
    // A line from (0, 0) straight to (2, 2) would run through both (15, 85) and (20, 80), so white
    // there shows that the gap is not bridged.
    EXPECT_EQ(chart.surface.Pixel(20, 80), kWhite);
}

// Counts the mixed colours that antialiasing leaves at edges. Both corners are inclusive, and the
// result only has meaning where nothing but red was drawn on white.
int CountBlends(DrawSurface& s, int x0, int y0, int x1, int y1) {
    int blends = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (s.Pixel(x, y) != kWhite && s.Pixel(x, y) != kRed)
                ++blends;
    return blends;
}

TEST(ChartItemDrawing, GdiPlusCurvesAntialiasOnlyWhenAsked) {
    for (bool smooth : {false, true}) {
        for (bool antialias : {false, true}) {
            SCOPED_TRACE(std::to_string(smooth) + std::to_string(antialias));
            TestChart chart;
            chart.gdiPlus = true;
            chart.antialias = antialias;
            CPointCurve curve;
            curve.smooth = smooth;
            // The real width 1.5 differs from the integer width 1, so the pen has a fractional
            // width even when edges are not to be smoothed.
            curve.lineStyle.SetStyle(kRed, kWhite, 0, 1, 1.5f);
            curve.AddPoint(0, 0, 0);
            curve.AddPoint(3, 1, 1);
            curve.AddPoint(7, 7, 2);
            curve.Draw(chart, 0);
            // Compares two truth values, so it checks both directions: at least one blended pixel
            // with antialiasing, and none at all without it.
            EXPECT_EQ(CountBlends(chart.surface, 0, 0, 99, 99) > 0, antialias);
            // Checked only without antialiasing, where a pixel on the line must be pure red. The
            // spline passes through its points, so (3, 1) lies at (40, 80) for the smooth curve as
            // well.
            if (!antialias) {
                EXPECT_EQ(chart.surface.Pixel(40, 80), kRed); // a vertex, exactly on the line
            }
            EXPECT_EQ(chart.surface.Pixel(10, 10), kWhite);
        }
    }
}

} // namespace
