// The chart control: the items of one picture under their ids, the axis
// ranges computed from them, the axis scaling, the conversions of data
// values to client pixels and the drawing of the items with the grid layer
// between them, on an off-screen surface of the picture size.
#ifndef VARNEL_QVPLOT_CHART_CTRL_H
#define VARNEL_QVPLOT_CHART_CTRL_H

#include "chart_items.h"

#include <map>
#include <string>

namespace qvplot {

class CPlotChartCtrl : public ChartContext {
public:
    CPlotChartCtrl(int32_t width, int32_t height);

    // Enters an item; an id entered before keeps its first item, which
    // takes over the new one's contents. Items are not owned.
    void AddItem(const std::string& id, CBaseCurve* item);
    void ClearItems() { m_items.clear(); }
    void ResetChart();
    void UpdateRanges();
    double GetAxisMin(int32_t axis);
    double GetAxisMax(int32_t axis);

    int32_t XToPixel(double x) override;
    int32_t YToPixel(double y) override;
    int32_t Y2ToPixel(double y) override;
    DrawSurface& GetDrawingDC() override { return m_surface; }
    int32_t PlotBottom() override { return plot.bottom; }
    bool UsesGdiPlus() override { return gdiPlus; }
    bool Antialiased() override { return smoothingMode == 2 || smoothingMode == 4; }
    SIZE MeasureText(const std::string& text) override;
    void DrawTextInRect(const std::string& text, const RECT& rect) override;

    // Draws the items in id order; in pass 0 the grid (when visible and
    // not on top) is drawn once before the first item at the grid layer.
    virtual void DrawItems(int32_t pass);
    virtual void DrawGrid() {}

    const std::map<std::string, CBaseCurve*>& Items() const { return m_items; }
    double Range(int32_t k) const { return m_range[k]; }
    double XSpacing() const { return m_spacingX; }
    double YSpacing() const { return m_spacingY; }
    bool AlternateAxisInUse() const { return m_alternate; }

    // Settings (defaults as after ResetChart).
    bool gdiPlus = false;
    int32_t smoothingMode = 0;
    bool gridVisible = false;
    bool gridOnTop = true;
    std::string gridLayerId;
    RECT plot;
    int32_t tickCount[4] = {5, 5, 5, 5}; // X, Y, X2, Y2
    double inverseScale[4] = {1, 1, 1, 1};
    bool logX = false;
    bool logY = false;
    double logBase = 10.0;
    // X min, X max, Y min, Y max, Y2 min, Y2 max; kNoExtent when not set.
    double setRange[6];
    bool rangesFixed = false;

private:
    // The extreme of one axis over the counting items (clipping set).
    bool Extreme(int32_t axis, bool minimum, double& out);
    int32_t Convert(double v, double lo, double hi, bool logarithmic, int32_t extent);

    DrawSurface m_surface;
    std::map<std::string, CBaseCurve*> m_items;
    double m_range[6] = {0, 1, 0, 1, 0, 1};
    double m_spacingX = 0.25;
    double m_spacingY = 0.25;
    bool m_alternate = false;
};

// A step for a range r in about k (5 or 10) divisions: 1, 2 or 5 times a
// power of ten.
double NiceStep(double range, int32_t divisions);
// Widens bounds that are not given to include 0, finds a step when none is
// given, and moves both bounds outward to multiples of the step.
void RoundRange(double& step, bool stepGiven, double& lo, bool loGiven, double& hi, bool hiGiven,
                int32_t divisions);
// The linear and logarithmic axis scaling of a chart, once its items are
// entered. Bounds of -/+kNoExtent and steps of 0 are not given; y2lo and
// y2hi are the caller's alternate-axis bounds, filled in when missing.
void ScaleLinear(CPlotChartCtrl& control, double xlo, double xhi, double xstep, double ylo,
                 double yhi, double ystep, double y2step, double& y2lo, double& y2hi,
                 int32_t pictureWidth, int32_t pictureHeight);
void ScaleLogarithmic(CPlotChartCtrl& control);

// (int)floor(v), saturated: NaN gives 0, values beyond int32 its bounds.
int32_t SaturatedFloor(double v);

} // namespace qvplot

#endif
