// The chart control: the item map, ranges, scaling, conversions and the
// grid layer among the items.
#include "chart_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qvplot;

TEST(ChartControl, SameIdKeepsTheFirstItemAndIdsOrderByteWise) {
    CPlotChartCtrl control(100, 100);
    CPointCurve first, second, other;
    // Only the second curve holds a point, so wherever that point turns up later shows what
    // happened to the data when the ids clashed.
    second.AddPoint(5, 5, 0);
    control.AddItem("20_DEFAULT000", &first);
    control.AddItem("20_DEFAULT000", &second);
    control.AddItem("100_X", &other);
    ASSERT_EQ(control.Items().size(), 2u);
    EXPECT_EQ(control.Items().at("20_DEFAULT000"), &first);
    // The point came from the second curve: adding under a taken id brings the new item's data
    // into the stored item, while the map keeps its old pointer.
    EXPECT_EQ(first.Points().size(), 1u);
    // Ids compare as text, so 100_X precedes 20_DEFAULT000 because '1' sorts before '2', although
    // 100 is the larger number.
    EXPECT_EQ(control.Items().begin()->first, "100_X");
}

TEST(ChartControl, NiceStepAndRoundRange) {
    // 15 over 10 intervals is 1.5, which goes up to the round step 2, while 0.1 and 0.2 are round
    // already. A zero range has no usable quotient and yields 1.
    EXPECT_DOUBLE_EQ(NiceStep(15, 10), 2);
    EXPECT_DOUBLE_EQ(NiceStep(1, 10), 0.1);
    EXPECT_DOUBLE_EQ(NiceStep(1, 5), 0.2);
    EXPECT_DOUBLE_EQ(NiceStep(0, 5), 1.0);
    double step = 0, lo = -5, hi = 10;
    // The variables are both input and result. The span of 15 gives step 2, then -5 goes down to
    // the multiple -6, while 10 is a multiple already and stays.
    RoundRange(step, false, lo, false, hi, false, 10);
    EXPECT_DOUBLE_EQ(step, 2);
    EXPECT_DOUBLE_EQ(lo, -6);
    EXPECT_DOUBLE_EQ(hi, 10);
    step = 0, lo = 3, hi = 7; // bounds not given include 0
    RoundRange(step, false, lo, false, hi, false, 10);
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 7);
    step = 0.5, lo = 3.2, hi = 7.1; // given bounds still move outward
    RoundRange(step, true, lo, true, hi, true, 10);
    EXPECT_DOUBLE_EQ(lo, 3.0);
    EXPECT_DOUBLE_EQ(hi, 7.5);
}

TEST(ChartControl, LinearScalingFromTheItems) {
    struct Case {
        double lo, hi;
        int32_t width;
        double wantLo, wantHi;
        int32_t ticks;
    } cases[] = {{-5, 10, 800, -6, 10, 9}, {0, 1, 800, 0, 1, 11}, {0, 1, 160, 0, 1, 6}};
    // The tick count includes both ends: -6 to 10 in steps of 2 gives 16 / 2 + 1 = 9. The same 0
    // to 1 range gets 11 ticks at width 800 but 6 at width 160, because a narrower chart takes the
    // coarser step 0.2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CPlotChartCtrl control(c.width, 100);
        CPointCurve curve;
        curve.AddPoint(c.lo, 0, 0);
        curve.AddPoint(c.hi, 1, 1);
        control.AddItem("20_DEFAULT000", &curve);
        double y2lo = -kNoExtent, y2hi = kNoExtent;
        ScaleLinear(control, -kNoExtent, kNoExtent, 0, -kNoExtent, kNoExtent, 0, 0, y2lo, y2hi,
                    c.width, 100);
        EXPECT_DOUBLE_EQ(control.Range(0), c.wantLo);
        EXPECT_DOUBLE_EQ(control.Range(1), c.wantHi);
        EXPECT_EQ(control.tickCount[0], c.ticks);
        EXPECT_TRUE(control.rangesFixed);
    }
}

TEST(ChartControl, RangesWithoutItemsAndWithUncountedItems) {
    CPlotChartCtrl control(100, 100);
    EXPECT_EQ(control.Range(0), 0);
    EXPECT_EQ(control.Range(1), 1);
    EXPECT_EQ(control.Range(3), 1);
    EXPECT_DOUBLE_EQ(control.XSpacing(), 0.25);
    CPointCurve alternate;
    // The axis value matches the index of its lower bound in Range: 0 and 1 are X, 2 and 3 the
    // primary Y axis, 4 and 5 the alternate one.
    alternate.axis = 4;
    alternate.AddPoint(1, 20, 0);
    alternate.AddPoint(2, 40, 1);
    control.AddItem("a", &alternate);
    control.UpdateRanges();
    EXPECT_TRUE(control.AlternateAxisInUse());
    EXPECT_EQ(control.Range(4), 20);
    EXPECT_EQ(control.Range(5), 40);
    EXPECT_EQ(control.Range(2), 0); // nothing on the primary axis
    alternate.clipping = false;
    control.UpdateRanges();
    // With an item present but none counted, the upper X bound falls to 0, unlike the 1 that a
    // fresh control reports.
    EXPECT_EQ(control.Range(1), 0);
}

TEST(ChartControl, ConversionsSaturateAndFollowTheScale) {
    CPlotChartCtrl control(110, 110);
    // A plot 100 pixels wide and high over ranges of 10 makes one unit 10 pixels, so x = 5 lands
    // at 10 + 50 = 60 and y = 5 at 110 - 50 = 60.
    control.plot = {10, 10, 110, 110};
    CPointCurve curve;
    curve.AddPoint(0, 0, 0);
    curve.AddPoint(10, 10, 1);
    control.AddItem("c", &curve);
    control.UpdateRanges(); // X 0..10, Y 0..10
    EXPECT_EQ(control.XToPixel(5), 60);
    EXPECT_EQ(control.XToPixel(-3), 10);  // left of X min: the left edge
    EXPECT_EQ(control.XToPixel(12), 130); // not clipped at the far edge
    EXPECT_EQ(control.YToPixel(5), 60);
    EXPECT_EQ(control.XToPixel(std::nan("")), 10);
    EXPECT_EQ(control.XToPixel(1e300), std::numeric_limits<int32_t>::max());
    // Y counts up from the bottom edge, so the distance is capped first and then subtracted from
    // 110, which stays within int32_t.
    EXPECT_EQ(control.YToPixel(1e300), 110 - std::numeric_limits<int32_t>::max());
    EXPECT_EQ(control.AxisToPixel(5, 3), 0);

    CPointCurve flat; // a zero-width range counts as width 1
    CPlotChartCtrl same(110, 110);
    same.plot = {10, 10, 110, 110};
    // The range is set by hand and marked fixed, so UpdateRanges keeps 2 to 2. With a width of 1,
    // x = 2.5 lies halfway: 10 + 50 = 60.
    same.setRange[0] = same.setRange[1] = 2;
    same.rangesFixed = true;
    same.AddItem("f", &flat);
    same.UpdateRanges();
    EXPECT_EQ(same.XToPixel(2.5), 60);

    CPlotChartCtrl log(110, 110);
    log.plot = {10, 10, 110, 110};
    log.logX = true;
    CPointCurve wide;
    wide.AddPoint(0, 1, 0);
    wide.AddPoint(1000, 2, 1);
    log.AddItem("l", &wide);
    log.UpdateRanges();
    // The added 1 makes the logarithm of x = 0 equal to 0, so zero maps to the left edge instead
    // of having no logarithm.
    EXPECT_EQ(log.XToPixel(0), 10);
    // log10(x + 1) over log10(1001): 100 of 1000 lies at about 2/3.
    EXPECT_EQ(log.XToPixel(100), 10 + static_cast<int32_t>(std::floor(
                                          std::log10(101.0) / (std::log10(1001.0) / 100))));
}

// Logs the grid in the same list that the items write to, so one comparison checks both the
// drawing and its order.
class GridCounter : public CPlotChartCtrl {
public:
    using CPlotChartCtrl::CPlotChartCtrl;
    std::vector<std::string> order;
    void DrawGrid(const RECT&) override { order.push_back("grid"); }
};

// An item that notes in the control's list when it is drawn in pass 0.
class Recorder : public CPointHost {
public:
    Recorder(GridCounter& c, std::string n) : control(c), name(std::move(n)) {}
    std::unique_ptr<CBaseCurve> Clone() const override { return nullptr; }
    void DrawItem(ChartContext&, POINT&, int32_t pass) override {
        // Both passes reach the items, so noting only pass 0 keeps each name in the list once.
        if (pass == 0)
            control.order.push_back(name);
    }
    GridCounter& control;
    std::string name;
};

TEST(ChartControl, GridLayerAmongTheItems) {
    struct Case {
        std::string layer;
        bool visible, onTop;
        std::vector<std::string> want;
    } cases[] = {
        {"", true, false, {"10_FLAECHE000", "grid", "20_DEFAULT000", "30_SPLINE000"}},
        {"30", true, false, {"10_FLAECHE000", "20_DEFAULT000", "grid", "30_SPLINE000"}},
        {"30", false, false, {"10_FLAECHE000", "20_DEFAULT000", "30_SPLINE000"}},
        {"", true, true, {"10_FLAECHE000", "20_DEFAULT000", "30_SPLINE000"}},
    };
    // The grid lands where its layer id would sort among the item ids: "30" comes after
    // 20_DEFAULT000 but before 30_SPLINE000, of which it is a prefix. With gridOnTop set,
    // DrawItems leaves the grid out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer + (c.visible ? " visible" : "") + (c.onTop ? " on top" : ""));
        GridCounter control(100, 100);
        Recorder a(control, "10_FLAECHE000"), b(control, "20_DEFAULT000"),
            s(control, "30_SPLINE000");
        // Added out of id order on purpose: the expected sequence must come from the sorted map,
        // not from the order of the calls.
        control.AddItem(s.name, &s);
        control.AddItem(a.name, &a);
        control.AddItem(b.name, &b);
        control.gridLayerId = c.layer;
        control.gridVisible = c.visible;
        control.gridOnTop = c.onTop;
        control.DrawItems(control.plot, 0);
        control.DrawItems(control.plot, 1);
        EXPECT_EQ(control.order, c.want);
    }
}

} // namespace
