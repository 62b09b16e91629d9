// The chart control: the items of one picture under their ids, the axis
// ranges computed from them, the axis scaling, the conversions of data
// values to client pixels and the drawing of the items with the grid layer
// between them, on an off-screen surface of the picture size.
#ifndef VARNEL_QVPLOT_CHART_CTRL_H
#define VARNEL_QVPLOT_CHART_CTRL_H

#include "chart_items.h"

#include <functional>
#include <map>
#include <string>

namespace qvplot {

// One tick label: its rectangle in client pixels and its text.
struct TickLabel {
    RECT rect;
    std::string text;
};

// The four axes that carry ticks and labels.
enum class ChartAxis { X, Y, X2, Y2 };

// A tick label text: the format applied to one double through the checked
// formatter. An empty format gives an empty text, a format without any
// conversion its literal text; a format that is not one double conversion
// (besides "%%"), or has too large a width or precision, writes "%.12g".
std::string FormatTickLabel(const std::string& format, double value);

class CPlotChartCtrl : public ChartContext {
public:
    // The control's own surface (its window) has the picture's size; the
    // client rectangle is that size.
    CPlotChartCtrl(int32_t width, int32_t height);
    virtual ~CPlotChartCtrl() = default;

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
    // The surface of the paint under way; the control's own surface when
    // none is current.
    DrawSurface& GetDrawingDC() override { return m_graphics ? *m_graphics : m_surface; }
    int32_t PlotBottom() override { return plot.bottom; }
    bool UsesGdiPlus() override { return gdiPlus; }
    bool Antialiased() override { return smoothingMode == 2 || smoothingMode == 4; }
    bool RecordingMetafile() override { return recordingMetafile; }
    SIZE MeasureText(const std::string& text) override;
    void DrawTextInRect(const std::string& text, const RECT& rect) override;

    // Surfaces: the graphics of the paint under way (borrowed).
    void SetGraphics(DrawSurface* graphics) { m_graphics = graphics; }
    DrawSurface* GetGraphics() { return m_graphics; }
    DrawSurface& Window() { return m_surface; }
    RECT ClientRect() const { return {0, 0, m_surface.Width(), m_surface.Height()}; }

    // Text output of tick labels and titles: GDI on the drawing surface,
    // GDI+ while a metafile is being recorded.
    SIZE MeasureLabelText(const std::string& text);
    void DrawLabelText(const RECT& rect, const std::string& text, uint32_t flags);
    void OutputText(int32_t x, int32_t y, const std::string& text);
    // The tick label font: DEFAULT_GUI_FONT scaled by the label font
    // factor, in the label font face when one is given.
    void CreateLabelFont();
    const Font& LabelFont() const { return m_labelFont; }

    // Paints the whole chart on the graphics; nothing without one.
    virtual void DrawChart(DrawSurface* graphics);
    virtual void FillBackground(const RECT& client);
    // Draws the items in id order; in pass 0 the grid (when visible and
    // not on top) is drawn once before the first item at the grid layer.
    virtual void DrawItems(const RECT& plotRect, int32_t pass);
    virtual void DrawAxisLines(const RECT& client);
    virtual void DrawScales(const RECT& client);
    virtual void DrawX2Scale(const RECT& client);
    virtual void DrawY2Scale(const RECT& client);
    virtual void DrawAxisTitles(const RECT& client);
    virtual void DrawGrid(const RECT& plotRect);

    // Lays the chart out once on the control's own surface: fixes the plot
    // rectangle. An empty chart is reset to its kept settings first.
    void RenderToWindow();
    // Paints the control's own surface, unless a paint is under way.
    void OnPaint();
    // The system colours and the default font changed: the background and
    // the label font follow unless they were given.
    void OnSysColorChange();
    // The plot rectangle mapped from client pixels into a picture
    // rectangle.
    void MapPlotRect(RECT& out, const RECT& picture) const;

    // Axes (laid out by DrawScales).
    void FormatRangeLabels(std::string& x, std::string& y);
    void AdjustForY2(const RECT& client);
    std::string LabelText(ChartAxis axis, double value);
    void LabelRect(ChartAxis axis, TickLabel& out, int32_t baseline, int32_t position,
                   double value);
    int32_t XAxisBaseline();
    int32_t YAxisPosition();
    int32_t WidestYLabel() const { return m_widestYLabel; }

    const std::map<std::string, CBaseCurve*>& Items() const { return m_items; }
    double Range(int32_t k) const { return m_range[k]; }
    double XSpacing() const { return m_spacingX; }
    double YSpacing() const { return m_spacingY; }
    bool AlternateAxisInUse() const { return m_alternate; }

    // Settings (defaults as after ResetChart).
    bool gdiPlus = false;
    int32_t compositingQuality = 0;
    int32_t smoothingMode = 0;
    struct AxisPen {
        uint32_t argb = 0xFF000000u;
        float width = 1.0f;
    } axisPen;
    bool recordingMetafile = false;
    bool sunkenEdge = true;
    bool gridVisible = false;
    bool gridOnTop = true;
    BkMode backgroundMode = BkMode::Opaque;
    COLORREF backgroundColour = kColourWindow;
    COLORREF gridColour = 0;
    int32_t gridPenStyle = 2;
    std::string gridLayerId;
    bool backgroundGiven = false;
    int32_t marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    int32_t rightOuterMargin = 0;
    RECT plot;
    int32_t tickLengthX = 2, tickLengthY = 2;
    std::string titles[4];         // X, Y, X2, Y2 (UTF-8)
    std::string titlePositions[4]; // "RIGHT", "TOP"
    int32_t titleMargins[3] = {0, 0, 0}; // X, Y, Y2
    double labelFontFactor = 1.0;
    int32_t titleFontSize = 12;
    std::string labelFontFace;
    std::string formats[4]; // X, Y, X2, Y2
    std::string axisPositionX, axisPositionY;
    bool fontGiven = false;
    int32_t tickCount[4] = {5, 5, 5, 5}; // X, Y, X2, Y2
    double inverseScale[4] = {1, 1, 1, 1};
    double unitFactor[2] = {1, 1}; // X2, Y2
    bool secondXAxis = false;
    bool logX = false;
    bool logY = false;
    double logBase = 10.0;
    // X min, X max, Y min, Y max, Y2 min, Y2 max; kNoExtent when not set.
    double setRange[6];
    bool rangesFixed = false;
    // Where the control's log lines go (an axis with too many ticks);
    // nowhere when empty.
    std::function<void(const std::string&)> logLine;

private:
    // The extreme of one axis over the counting items (clipping set).
    bool Extreme(int32_t axis, bool minimum, double& out);
    int32_t Convert(double v, double lo, double hi, bool logarithmic, double extent);
    // The step between the ticks of a range: the spacing, or the automatic
    // step when the spacing would make more than 1000 ticks; 0 for no
    // ticks at all.
    double TickStep(double lo, double hi, double spacing, const char* axis, bool report);
    void DrawAxisTicks(ChartAxis axis, int32_t baseline);
    int32_t AxisPixel(ChartAxis axis, double value);
    void AxisLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DrawTitle(const std::string& text, int32_t escapement, uint32_t align,
                   const std::function<POINT(SIZE)>& place);

    DrawSurface m_surface;
    DrawSurface* m_graphics = nullptr;
    std::map<std::string, CBaseCurve*> m_items;
    Font m_labelFont;
    double m_range[6] = {0, 1, 0, 1, 0, 1};
    double m_spacingX = 0.25;
    double m_spacingY = 0.25;
    bool m_alternate = false;
    int32_t m_widestYLabel = 0;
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

// v clamped to the int32 range.
int32_t ClampToInt32(int64_t v);
// (int)floor(v), saturated: NaN gives 0, values beyond int32 its bounds.
int32_t SaturatedFloor(double v);

} // namespace qvplot

#endif
