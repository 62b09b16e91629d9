/*
 * Keeps a chart's settings and items, derives the axis ranges from both, maps values to pixels and
 * runs the drawing of the whole chart. ScaleLinear or ScaleLogarithmic may first put rounded
 * limits into setRange; UpdateRanges merges these with the items' extremes into m_range, which the
 * pixel mapping reads together with the plot rectangle. DrawChart lets DrawScales settle that
 * rectangle before it draws anything that depends on it. A non-null m_graphics means that a
 * drawing is under way.
 */
#include "chart_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvplot {

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Casting a double outside the int32 range is undefined in C++, so both ends are tested before the
// cast. NaN gives 0, and -2.5 gives -3.
int32_t SaturatedFloor(double v) {
    if (std::isnan(v))
        return 0;
    const double f = std::floor(v);
    if (f <= -2147483648.0)
        return INT32_MIN;
    if (f >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

namespace {

int32_t SaturatedAdd(int64_t a, int64_t b) { return ClampToInt32(a + b); }

// ResetChart stores kNoExtent for a limit that is not given; NaN fails this test as well.
bool IsSet(double bound) { return bound < kNoExtent; }

} // namespace

CPlotChartCtrl::CPlotChartCtrl(int32_t width, int32_t height) : m_surface(width, height) {
    // CreateLabelFont reads labelFontFactor and labelFontFace, so the reset must come first.
    ResetChart();
    CreateLabelFont();
}

// The first item under an id stays in the chart. A different item under the same id is not stored:
// its contents go into the held one through CopyFrom. A null item is ignored.
void CPlotChartCtrl::AddItem(const std::string& id, CBaseCurve* item) {
    if (!item)
        return;
    auto found = m_items.find(id);
    if (found == m_items.end()) {
        m_items.emplace(id, item);
        return;
    }
    if (found->second != item)
        found->second->CopyFrom(item);
}

// Goes back to an empty chart with default settings. The items are cleared first, so that the
// closing UpdateRanges finds none and gives each axis the range 0 to 1. The label font is not
// rebuilt here.
void CPlotChartCtrl::ResetChart() {
    ClearItems();
    m_graphics = nullptr;
    gdiPlus = false;
    compositingQuality = 0;
    smoothingMode = 0;
    axisPen = AxisPen();
    recordingMetafile = false;
    sunkenEdge = true;
    gridVisible = false;
    gridOnTop = true;
    backgroundMode = BkMode::Opaque;
    backgroundColour = kColourWindow;
    gridColour = 0;
    gridPenStyle = 2;
    gridLayerId.clear();
    backgroundGiven = false;
    marginLeft = marginRight = marginTop = marginBottom = 0;
    rightOuterMargin = 0;
    plot = ClientRect();
    tickLengthX = tickLengthY = 2;
    for (int32_t k = 0; k < 4; ++k) {
        titles[k].clear();
        titlePositions[k].clear();
        formats[k] = "%#.1f";
        tickCount[k] = 5;
        inverseScale[k] = 1.0;
    }
    titleMargins[0] = titleMargins[1] = titleMargins[2] = 0;
    labelFontFactor = 1.0;
    titleFontSize = 12;
    labelFontFace.clear();
    axisPositionX.clear();
    axisPositionY.clear();
    fontGiven = false;
    unitFactor[0] = unitFactor[1] = 1.0;
    secondXAxis = false;
    logX = logY = false;
    logBase = 10.0;
    for (double& bound : setRange)
        bound = kNoExtent;
    rangesFixed = false;
    m_widestYLabel = 0;
    UpdateRanges();
}

// Items report through GetMin* (false: no value) for minima and Max* for
// maxima; axis 1 is X, 2 and 4 the Y axes by the items' axis codes.
bool CPlotChartCtrl::Extreme(int32_t axis, bool minimum, double& out) {
    bool any = false;
    for (auto& [id, item] : m_items) {
        // Items with clipping off do not influence the ranges. X counts the items of both Y axes,
        // a Y axis just its own. When nothing contributes, out keeps its value and the result is
        // false.
        if (!item->clipping || (axis != 1 && item->axis != axis))
            continue;
        double v;
        if (minimum) {
            if (!(axis == 1 ? item->GetMinX(v) : item->GetMinY(v)))
                continue;
        } else {
            v = axis == 1 ? item->MaxX() : item->MaxY();
        }
        out = !any ? v : minimum ? std::min(out, v) : std::max(out, v);
        any = true;
    }
    return any;
}

// Until the ranges are fixed, a given limit can widen the range but not cut off data: with a data
// minimum of 2, a limit of 5 gives 2 and a limit of -1 gives -1. Once fixed, the limit is returned
// as it stands.
double CPlotChartCtrl::GetAxisMin(int32_t axis) {
    const double set = setRange[axis == 1 ? 0 : axis == 2 ? 2 : 4];
    if (m_items.empty())
        return IsSet(set) ? set : 0.0;
    if (rangesFixed)
        return set;
    double v = 0;
    Extreme(axis, true, v);
    return IsSet(set) && set < v ? set : v;
}

double CPlotChartCtrl::GetAxisMax(int32_t axis) {
    const double set = setRange[axis == 1 ? 1 : axis == 2 ? 3 : 5];
    if (m_items.empty())
        return IsSet(set) ? set : 1.0;
    if (rangesFixed)
        return set;
    double v = 0;
    Extreme(axis, false, v);
    return IsSet(set) && set > v ? set : v;
}

void CPlotChartCtrl::UpdateRanges() {
    m_alternate = false;
    for (auto& [id, item] : m_items)
        m_alternate = m_alternate || item->axis == 4;
    m_range[0] = GetAxisMin(1);
    m_range[1] = GetAxisMax(1);
    m_range[2] = GetAxisMin(2);
    m_range[3] = GetAxisMax(2);
    m_range[4] = GetAxisMin(4);
    // With items but none on the second Y axis, GetAxisMax(4) would start from 0 and could leave a
    // range of zero width; 1.0 is used instead.
    m_range[5] = m_alternate || rangesFixed || m_items.empty()
                     ? GetAxisMax(4)
                     : (IsSet(setRange[5]) ? setRange[5] : 1.0);
    // Five ticks enclose four intervals, so 0 to 10 gives a spacing of 2.5.
    m_spacingX = (m_range[1] - m_range[0]) / std::max(tickCount[0] - 1, 1);
    m_spacingY = (m_range[3] - m_range[2]) / std::max(tickCount[1] - 1, 1);
}

// The offset of v from the low end in pixels; a zero-width range counts as
// width 1.
int32_t CPlotChartCtrl::Convert(double v, double lo, double hi, bool logarithmic, double extent) {
    if (!logarithmic) {
        double width = hi - lo;
        if (width == 0)
            width = 1;
        // For 0 to 10 over 200 pixels, 5 gives 100. Values below lo stop at 0, but values above hi
        // go past the extent.
        return std::max(0, SaturatedFloor((v - lo) / width * extent));
    }
    const double b = logBase;
    auto L = [b](double x) {
        if (b <= 0)
            return 0.0;
        return x > 0 ? std::log(x) / std::log(b) : 2.220446049250313e-16;
    };
    double d = L(lo), f = L(hi);
    // A range that reaches down to 1 or below is shifted by 1, value included, so that zero has a
    // logarithm. For 0 to 99 with base 10 over 200 pixels, the ends become 0 and 2, and v = 9
    // gives log(10) / 0.01 = 100.
    if (lo <= 1 || hi <= 1) {
        d = L(lo + 1);
        f = L(hi + 1);
        v += 1;
    }
    const double s = extent == 0 ? 0 : (f - d) / extent;
    if (!(v > 0) || s == 0)
        return 0;
    return std::max(0, SaturatedFloor((L(v) - d) / s));
}

int32_t CPlotChartCtrl::XToPixel(double x) {
    const double extent = double(plot.right) - plot.left;
    return SaturatedAdd(plot.left, Convert(x, m_range[0], m_range[1], logX, extent));
}

// Pixel rows grow downwards, so the offset is taken from the bottom: 5 in 0 to 10 on a plot from 0
// to 200 is row 100.
int32_t CPlotChartCtrl::YToPixel(double y) {
    const double extent = double(plot.bottom) - plot.top;
    return SaturatedAdd(plot.bottom, -int64_t(Convert(y, m_range[2], m_range[3], logY, extent)));
}

int32_t CPlotChartCtrl::Y2ToPixel(double y) {
    const double extent = double(plot.bottom) - plot.top;
    return SaturatedAdd(plot.bottom, -int64_t(Convert(y, m_range[4], m_range[5], logY, extent)));
}

SIZE CPlotChartCtrl::MeasureText(const std::string& text) {
    SIZE size;
    if (!text.empty())
        GetDrawingDC().GetTextExtent(text, size.cx, size.cy);
    return size;
}

void CPlotChartCtrl::DrawTextInRect(const std::string& text, const RECT& rect) {
    GetDrawingDC().DrawText(text, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// The recorder of a metafile tells GDI+ text from GDI text; on a raster
// surface both measure alike (whole pixels, so rounding up changes
// nothing).
SIZE CPlotChartCtrl::MeasureLabelText(const std::string& text) { return MeasureText(text); }

void CPlotChartCtrl::DrawLabelText(const RECT& rect, const std::string& text, uint32_t flags) {
    if (text.empty())
        return;
    DrawSurface& dc = GetDrawingDC();
    if (!recordingMetafile) {
        dc.DrawText(text, rect, flags);
        return;
    }
    const StringAlign horizontal = flags & DT_CENTER  ? StringAlign::Center
                                   : flags & DT_RIGHT ? StringAlign::Far
                                                      : StringAlign::Near;
    const StringAlign vertical = flags & DT_VCENTER ? StringAlign::Center : StringAlign::Near;
    const float x = float(rect.left), y = float(rect.top);
    const float w = float(rect.right - rect.left), h = float(rect.bottom - rect.top);
    if (dc.CurrentBkMode() == BkMode::Opaque)
        dc.FillRectangleF(x, y, w, h, OpaqueArgb(dc.CurrentBkColour()));
    dc.DrawStringF(text, dc.CurrentFont(), x, y, w, h, horizontal, vertical,
                   (flags & DT_SINGLELINE) != 0, OpaqueArgb(dc.CurrentTextColour()));
}

void CPlotChartCtrl::OutputText(int32_t x, int32_t y, const std::string& text) {
    if (text.empty() || !m_graphics)
        return;
    DrawSurface& dc = *m_graphics;
    if (!recordingMetafile) {
        dc.TextOut(x, y, text);
        return;
    }
    const uint32_t align = dc.CurrentTextAlign();
    // TA_CENTER includes the bit of TA_RIGHT, so it is compared as a whole and tested first.
    const StringAlign horizontal = (align & TA_CENTER) == TA_CENTER ? StringAlign::Center
                                   : (align & TA_RIGHT)            ? StringAlign::Far
                                                                   : StringAlign::Near;
    const bool vertical = dc.CurrentFont().escapement == 900;
    Font font = dc.CurrentFont();
    // The turn is passed on as the separate vertical argument, so it is taken out of the font.
    font.escapement = 0;
    dc.DrawStringF(text, font, float(x), float(y), 0, 0, horizontal, StringAlign::Near, false,
                   OpaqueArgb(dc.CurrentTextColour()), vertical ? 1 : 0,
                   dc.CurrentBkMode() == BkMode::Opaque ? OpaqueArgb(dc.CurrentBkColour()) : 0);
}

// Clearing fontGiven marks this as the default font, which OnSysColorChange may build again.
void CPlotChartCtrl::CreateLabelFont() {
    fontGiven = false;
    Font font = DefaultGuiFont();
    font.height = TruncateToInt32(font.height * labelFontFactor);
    if (!labelFontFace.empty())
        font.face = labelFontFace.substr(0, 31);
    m_labelFont = font;
}

void CPlotChartCtrl::FillBackground(const RECT& client) {
    if (backgroundMode == BkMode::Opaque)
        GetDrawingDC().FillRect(client, backgroundColour);
}

// Draws in layers, later ones over earlier ones. The background mode and the label font are set
// before DrawScales, which measures with that font; the titles need its results. Mode and font are
// put back at the end, and m_graphics is cleared so that OnPaint can draw again.
void CPlotChartCtrl::DrawChart(DrawSurface* graphics) {
    if (!graphics)
        return;
    SetGraphics(graphics);
    DrawSurface& dc = *graphics;
    // A fresh graphics draws without antialiasing until items ask for it.
    dc.SetSmoothing(false);
    const RECT client = ClientRect();
    FillBackground(client);
    const BkMode previousMode = dc.SetBkMode(BkMode::Transparent);
    const Font previousFont = dc.SelectFont(m_labelFont);
    plot = client;
    DrawScales(client);
    DrawAxisTitles(client);
    if (gridVisible && !gridOnTop)
        DrawGrid(plot);
    DrawItems(plot, 0);
    if (gridVisible && gridOnTop)
        DrawGrid(plot);
    DrawItems(plot, 1);
    DrawAxisLines(client);
    if (sunkenEdge)
        dc.DrawEtchedEdge(client);
    dc.SetBkMode(previousMode);
    dc.SelectFont(previousFont);
    SetGraphics(nullptr);
}

void CPlotChartCtrl::RenderToWindow() {
    // An empty chart falls back to its defaults except for the margins, edge, grid, colours and
    // modes saved here. Other settings, such as titles and given limits, are lost.
    if (m_items.empty()) {
        DrawSurface* graphics = m_graphics;
        const int32_t margins[4] = {marginLeft, marginRight, marginTop, marginBottom};
        const bool edge = sunkenEdge, grid = gridVisible, plus = gdiPlus;
        const BkMode mode = backgroundMode;
        const int32_t penStyle = gridPenStyle;
        const COLORREF gridC = gridColour, background = backgroundColour;
        ResetChart();
        m_graphics = graphics;
        marginLeft = margins[0];
        marginRight = margins[1];
        marginTop = margins[2];
        marginBottom = margins[3];
        sunkenEdge = edge;
        gridVisible = grid;
        gdiPlus = plus;
        backgroundMode = mode;
        gridPenStyle = penStyle;
        gridColour = gridC;
        backgroundColour = background;
        formats[0].clear(); // an empty chart has empty tick labels
        formats[1].clear();
    }
    SetGraphics(&m_surface);
    const RECT client = ClientRect();
    const Font previousFont = m_surface.SelectFont(m_labelFont);
    plot = client;
    // DrawScales also brings the plot rectangle up to date; without items it stays the whole
    // client area.
    if (!m_items.empty())
        DrawScales(client);
    m_surface.SelectFont(previousFont);
    SetGraphics(nullptr);
}

// A paint request that arrives during a drawing is ignored.
void CPlotChartCtrl::OnPaint() {
    if (!m_graphics)
        DrawChart(&m_surface);
}

void CPlotChartCtrl::OnSysColorChange() {
    if (!backgroundGiven)
        backgroundColour = kColourWindow;
    if (!fontGiven)
        CreateLabelFont();
    OnPaint();
}

// Scales the plot rectangle from client size to picture size, relative to the picture's own
// corner. Right and bottom are measured from the far edge: with a client 400 wide, a picture 800
// wide and plot.right 380, the result is 800 - 20 * 800 / 400 = 760.
void CPlotChartCtrl::MapPlotRect(RECT& out, const RECT& picture) const {
    const RECT c = ClientRect();
    const int64_t pw = int64_t(picture.right) - picture.left;
    const int64_t ph = int64_t(picture.bottom) - picture.top;
    const int64_t cw = std::max<int64_t>(int64_t(c.right) - c.left, 1);
    const int64_t ch = std::max<int64_t>(int64_t(c.bottom) - c.top, 1);
    // Products of two 33-bit differences: 128 bits, then clamped.
    auto scale = [](int64_t a, int64_t b, int64_t d) {
        const __int128 v = static_cast<__int128>(a) * b / d;
        // Half the 64-bit range leaves room for the subtractions from pw and ph below.
        return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN / 2, INT64_MAX / 2));
    };
    out.left = ClampToInt32(scale(int64_t(plot.left) - c.left, pw, cw));
    out.top = ClampToInt32(scale(int64_t(plot.top) - c.top, ph, ch));
    out.right = ClampToInt32(pw - scale(int64_t(c.right) - plot.right, pw, cw));
    out.bottom = ClampToInt32(ph - scale(int64_t(c.bottom) - plot.bottom, ph, ch));
}

void CPlotChartCtrl::DrawItems(const RECT& plotRect, int32_t pass) {
    bool gridDrawn = false;
    for (auto& [id, item] : m_items) {
        // The grid is drawn again ahead of the first item of its layer, so that it covers the
        // items before it. The ids are compared as text: with gridLayerId "30", "35" belongs to
        // the layer and "100" does not. A hidden item can still set this off.
        if (gridVisible && !gridOnTop && pass == 0 && !gridDrawn) {
            const bool layer = gridLayerId.empty()
                                   ? id.compare(0, 2, "20") == 0
                                   : std::strcmp(id.c_str(), gridLayerId.c_str()) >= 0;
            if (layer) {
                DrawGrid(plotRect);
                gridDrawn = true;
            }
        }
        if (!item->hidden)
            item->Draw(*this, pass);
    }
}

// ---- axis scaling -------------------------------------------------------------

double NiceStep(double range, int32_t divisions) {
    if (range == 0 || !std::isfinite(range))
        return 1.0;
    // Scales the range by a power of ten so that q lies above 1 and at most at 10. A range of 37
    // gives m = 10 and q = 3.7, hence a step of 5 for ten divisions and 10 for five.
    const double m = std::pow(10.0, -std::floor(-std::log10(range)) - 1);
    const double q = range / m;
    if (divisions == 5)
        return q <= 2 ? 0.4 * m : q <= 5 ? m : 2 * m;
    return q <= 2 ? 0.2 * m : q <= 5 ? 0.5 * m : m;
}

// Limits that are not given are first stretched to include zero. Then both limits, given ones too,
// move outwards to whole multiples of the step: 0 to 37 with ten divisions gets the step 5 and
// becomes 0 to 40.
void RoundRange(double& step, bool stepGiven, double& lo, bool loGiven, double& hi, bool hiGiven,
                int32_t divisions) {
    if (!loGiven)
        lo = std::min(lo, 0.0);
    if (!hiGiven)
        hi = std::max(hi, 0.0);
    if (!stepGiven)
        step = NiceStep(std::fabs(hi - lo), divisions);
    if (step > 0) {
        // The small allowance keeps a quotient such as 3.0000000001 from being rounded up to 4.
        const int32_t up = SaturatedFloor(std::ceil(hi / step - 1e-9));
        const int32_t down = SaturatedFloor(lo / step + 1e-9);
        hi = up * step;
        lo = down * step;
    }
}

namespace {

// Both ends count: 0 to 40 by 5 has 9 ticks.
int32_t TickCount(double lo, double hi, double step) {
    return SaturatedFloor(std::fabs((hi - lo) / step) + 1e-9) + 1;
}

} // namespace

// Rounds the limits of each axis and stores them with the matching tick count. An infinite-style
// bound of kNoExtent, or a step of 0, means not given and is worked out from the items. The second
// Y axis is handled just when an item uses it, and its rounded limits go back to the caller
// through y2lo and y2hi.
void ScaleLinear(CPlotChartCtrl& control, double xlo, double xhi, double xstep, double ylo,
                 double yhi, double ystep, double y2step, double& y2lo, double& y2hi,
                 int32_t pictureWidth, int32_t pictureHeight) {
    control.UpdateRanges();
    struct Axis {
        double lo, hi, step;
        int32_t minIndex, tick, axis, picture;
    } axes[2] = {{xlo, xhi, xstep, 0, 0, 1, pictureWidth}, {ylo, yhi, ystep, 2, 1, 2, pictureHeight}};
    for (Axis& a : axes) {
        const bool loGiven = a.lo != -kNoExtent, hiGiven = a.hi != kNoExtent;
        if (!loGiven)
            a.lo = control.GetAxisMin(a.axis);
        if (!hiGiven)
            a.hi = control.Range(a.minIndex + 1);
        // Pictures of 160 pixels or less get about half as many divisions, so the labels have
        // room.
        const int32_t k = a.picture > 160 ? 10 : 5;
        RoundRange(a.step, a.step != 0, a.lo, loGiven, a.hi, hiGiven, k);
        if (a.step > 0)
            control.tickCount[a.tick] = TickCount(a.lo, a.hi, a.step);
        control.setRange[a.minIndex] = a.lo;
        control.setRange[a.minIndex + 1] = a.hi;
        control.UpdateRanges();
    }
    if (control.AlternateAxisInUse()) {
        const bool loGiven = y2lo != -kNoExtent && y2lo != kNoExtent;
        const bool hiGiven = y2hi != kNoExtent && y2hi != -kNoExtent;
        if (!loGiven)
            y2lo = control.GetAxisMin(4);
        if (!hiGiven)
            y2hi = control.GetAxisMax(4);
        double step = y2step;
        RoundRange(step, step != 0, y2lo, loGiven, y2hi, hiGiven, pictureHeight > 160 ? 10 : 5);
        if (step > 0)
            control.tickCount[3] = TickCount(y2lo, y2hi, step);
        control.setRange[4] = y2lo;
        control.setRange[5] = y2hi;
        control.UpdateRanges();
    }
    // Set last, because GetAxisMin and GetAxisMax stop looking at the items once it is true. From
    // the next UpdateRanges on, the stored limits apply exactly.
    control.rangesFixed = true;
}

void ScaleLogarithmic(CPlotChartCtrl& control) {
    control.UpdateRanges();
    // Rounds in the units shown on the axis, then converts back. A maximum of 37000 with an
    // inverse scale of 0.001 is shown as 37, rounds up to 40 and returns as 40000.
    auto roundUp = [](double max, double inverse) {
        const double a = max * inverse;
        double h = 1.0;
        if (a != 0 && std::isfinite(a)) {
            const double m = std::pow(10.0, -std::floor(-std::log10(std::fabs(a))) - 1);
            const double q = std::fabs(a) / m;
            h = q <= 2 ? 0.2 * m : q <= 5 ? 0.5 * m : m;
        }
        return SaturatedFloor(std::ceil(a / h)) * h / (inverse == 0 ? 1 : inverse);
    };
    const double xmax = roundUp(control.Range(1), control.inverseScale[0]);
    const double ymax = roundUp(control.Range(3), control.inverseScale[1]);
    control.setRange[0] = 0;
    control.setRange[1] = xmax;
    control.setRange[2] = 0;
    control.setRange[3] = ymax;
    control.UpdateRanges();
    // The limits stay open, so items added later can still widen them.
    control.rangesFixed = false;
}

} // namespace qvplot
