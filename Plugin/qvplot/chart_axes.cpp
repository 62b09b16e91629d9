// The chart's decoration: the layout of the plot rectangle from the margins
// and the sizes of the tick labels, the ticks and tick labels of the four
// axes, the axis titles, the grid and the axis lines.
#include "chart_ctrl.h"

#include "foundation/printf_format.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qvplot {

namespace {

// More ticks than this on one axis are a spacing that data made absurd.
constexpr double kMaxTicks = 1000;

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// IntersectRect's test: the two rectangles share a non-empty area.
bool Intersect(const RECT& a, const RECT& b) {
    // Rectangles that merely touch along an edge do not overlap, and an empty rectangle overlaps
    // nothing.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

RECT Widened(const RECT& r, int32_t dx, int32_t dy) {
    return {ClampToInt32(int64_t(r.left) - dx), ClampToInt32(int64_t(r.top) - dy),
            ClampToInt32(int64_t(r.right) + dx), ClampToInt32(int64_t(r.bottom) + dy)};
}

// Rounds to twelve significant digits, so 0.30000000000000004 is written as 0.3.
std::string FormatG12(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return buffer;
}

} // namespace

// An empty format gives an empty label, and a format without conversions is written as literal
// text. Any other format gets the value as its single double argument; when the checked formatter
// refuses it, FormatG12 supplies the label.
std::string FormatTickLabel(const std::string& format, double value) {
    if (format.empty())
        return {};
    std::vector<PrintfConversion> conversions;
    CNorqString out;
    if (ScanPrintfFormat(format, conversions) && conversions.empty()) {
        AppendPrintfLiteral(out, format);
        return out;
    }
    const PrintfArg arg = PrintfArg::Double(value);
    if (FormatPrintfChecked(format, std::span<const PrintfArg>(&arg, 1), out))
        return out;
    return FormatG12(value);
}

// Turns a range value into the number shown, by the axis's inverse scale and, on a second axis, a
// unit factor too. With inverseScale 1 and unitFactor[0] 2.54, the tick at 20 on X reads 50.8 on
// X2 in the format %#.1f.
std::string CPlotChartCtrl::LabelText(ChartAxis axis, double value) {
    switch (axis) {
    case ChartAxis::X: return FormatTickLabel(formats[0], value * inverseScale[0]);
    case ChartAxis::Y: return FormatTickLabel(formats[1], value * inverseScale[1]);
    case ChartAxis::X2:
        return FormatTickLabel(formats[2], value * inverseScale[2] * unitFactor[0]);
    case ChartAxis::Y2:
        return FormatTickLabel(formats[3], value * inverseScale[3] * unitFactor[1]);
    }
    return {};
}

void CPlotChartCtrl::FormatRangeLabels(std::string& x, std::string& y) {
    x = LabelText(ChartAxis::X, m_range[1]);
    y = LabelText(ChartAxis::Y, m_range[3]);
}

// The X axis runs through Y = 0 when zero lies inside the range, otherwise along the plot edge
// nearest to zero. With Y from -50 to 150 and a plot from 0 to 200, the row is 200 - 50 = 150.
int32_t CPlotChartCtrl::XAxisBaseline() {
    if (SameText(axisPositionX, "bottom") || m_range[2] >= 0)
        return plot.bottom;
    if (m_range[3] <= 0)
        return plot.top;
    return YToPixel(0);
}

int32_t CPlotChartCtrl::YAxisPosition() {
    if (SameText(axisPositionY, "left") || m_range[0] >= 0)
        return plot.left;
    if (m_range[1] <= 0)
        return plot.right;
    return XToPixel(0);
}

// The second X axis shows the first one's range in other units, so both share a mapping; Y2 has
// its own range.
int32_t CPlotChartCtrl::AxisPixel(ChartAxis axis, double value) {
    switch (axis) {
    case ChartAxis::X:
    case ChartAxis::X2: return XToPixel(value);
    case ChartAxis::Y: return YToPixel(value);
    case ChartAxis::Y2: return Y2ToPixel(value);
    }
    return 0;
}

// The baseline is the X axis's y for X, the Y axis's x for Y; the second
// axes lie along the plot's top and right edges.
void CPlotChartCtrl::LabelRect(ChartAxis axis, TickLabel& out, int32_t baseline, int32_t position,
                               double value) {
    // The size depends on the font selected now, so the label font must already be in the surface.
    out.text = LabelText(axis, value);
    const SIZE size = MeasureLabelText(out.text);
    RECT& r = out.rect;
    switch (axis) {
    case ChartAxis::X:
    case ChartAxis::X2:
        r.left = ClampToInt32(int64_t(position) - size.cx / 2);
        r.top = ClampToInt32(int64_t(axis == ChartAxis::X ? baseline : plot.top) + 2 +
                             2 * int64_t(tickLengthX));
        break;
    case ChartAxis::Y:
        // Y labels are anchored by their right edge, against the ticks. The left edge stops at 0,
        // and the early return keeps the shared code below from moving the right edge again.
        r.right = ClampToInt32(int64_t(baseline) - 2 - 2 * int64_t(tickLengthY));
        r.left = std::max(0, ClampToInt32(int64_t(r.right) - size.cx));
        r.top = ClampToInt32(int64_t(position) - size.cy / 2);
        r.bottom = ClampToInt32(int64_t(r.top) + size.cy);
        return;
    case ChartAxis::Y2:
        r.left = ClampToInt32(int64_t(plot.right) + 2 + 2 * int64_t(tickLengthY));
        r.top = ClampToInt32(int64_t(position) - size.cy / 2);
        break;
    }
    r.right = ClampToInt32(int64_t(r.left) + size.cx);
    r.bottom = ClampToInt32(int64_t(r.top) + size.cy);
}

// Returns 0 for a range or spacing that cannot be walked, and callers then draw no ticks. From 0
// to 5000 with spacing 1 there would be 5001 ticks, above kMaxTicks, so NiceStep supplies 500,
// which leaves 11.
double CPlotChartCtrl::TickStep(double lo, double hi, double spacing, const char* axis,
                                bool report) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || !(spacing > 0) ||
        !std::isfinite(spacing))
        return 0;
    const double ticks = std::floor((hi - lo) / spacing + 0.5) + 1;
    if (ticks <= kMaxTicks)
        return spacing;
    const double step = NiceStep(hi - lo, 10);
    // DrawGrid passes false here, since DrawAxisTicks has already reported the same range.
    if (report && logLine) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "[qvplot: the %s axis would have %.0f ticks; drawn with the step %.12g]",
                      axis, ticks, step);
        logLine(line);
    }
    return step;
}

void CPlotChartCtrl::AxisLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    GetDrawingDC().DrawLineI(x1, y1, x2, y2, axisPen.argb, axisPen.width);
}

// Draws the ticks of one axis, then its labels. The two end labels are placed first and have
// priority: a label in between is dropped when it comes too near to either of them or to the last
// one kept, but its tick stays.
void CPlotChartCtrl::DrawAxisTicks(ChartAxis axis, int32_t baseline) {
    const bool horizontal = axis == ChartAxis::X || axis == ChartAxis::X2;
    double lo, hi, spacing;
    const char* name;
    switch (axis) {
    case ChartAxis::X:
    case ChartAxis::X2:
        lo = m_range[0], hi = m_range[1], spacing = m_spacingX;
        name = axis == ChartAxis::X ? "X" : "second X";
        break;
    case ChartAxis::Y:
        lo = m_range[2], hi = m_range[3], spacing = m_spacingY, name = "Y";
        break;
    default:
        lo = m_range[4], hi = m_range[5];
        // This axis has no stored spacing. A range of 0 to 40 with 9 ticks gives 40 / 8 = 5; the
        // lower bound of 1 prevents a division by zero.
        spacing = (hi - lo) / std::max(tickCount[3] - 1, 1);
        name = "alternate Y";
        break;
    }
    TickLabel first, last;
    LabelRect(axis, first, baseline, AxisPixel(axis, lo), lo);
    LabelRect(axis, last, baseline, AxisPixel(axis, hi), hi);
    std::vector<TickLabel> labels{first};
    const int32_t allowX = horizontal ? 5 : 0, allowY = horizontal ? 0 : 2;
    const double step = TickStep(lo, hi, spacing, name, true);
    if (step > 0) {
        // Half a step of slack keeps the tick at hi despite rounding: from 0 to 1 by 0.1 the walk
        // ends at 1.05, which lets in about 1.0 but not 1.1.
        const double end = hi + step / 2;
        // The count bounds the walk when the additions stop making progress.
        int32_t left = static_cast<int32_t>(kMaxTicks) + 1;
        for (double v = lo; v < end && left > 0; v += step, --left) {
            const int32_t at = AxisPixel(axis, v);
            const int64_t lengthX = 2 * int64_t(tickLengthX), lengthY = 2 * int64_t(tickLengthY);
            switch (axis) {
            case ChartAxis::X: AxisLine(at, baseline, at, ClampToInt32(baseline + lengthX)); break;
            case ChartAxis::X2: AxisLine(at, plot.top, at, ClampToInt32(plot.top + lengthX)); break;
            case ChartAxis::Y: AxisLine(ClampToInt32(baseline - lengthY), at, baseline, at); break;
            case ChartAxis::Y2:
                AxisLine(plot.right, at, ClampToInt32(plot.right + lengthY), at);
                break;
            }
            TickLabel label;
            LabelRect(axis, label, baseline, at, v);
            const RECT wide = Widened(label.rect, allowX, allowY);
            // A non-empty label made at lo or hi coincides with an end label and is dropped here,
            // so it is not drawn twice.
            if (Intersect(wide, labels.back().rect) || Intersect(wide, first.rect) ||
                Intersect(wide, last.rect))
                continue;
            labels.push_back(std::move(label));
        }
    }
    // When TickStep gave 0, the two end labels are still drawn, without ticks.
    labels.push_back(last);
    uint32_t flags = DT_SINGLELINE | DT_VCENTER;
    if (axis == ChartAxis::Y) {
        flags |= DT_RIGHT;
        // Measured anew on each pass over the Y axis; DrawAxisTitles uses it to place the turned
        // title outside the labels.
        m_widestYLabel = 0;
    }
    for (const TickLabel& label : labels) {
        if (axis == ChartAxis::Y)
            m_widestYLabel = std::max(m_widestYLabel, MeasureText(label.text).cx);
        DrawLabelText(label.rect, label.text, flags);
    }
}

// Moves plot.right inwards when the second Y axis needs more than the given margin. A label 30
// wide with tickLengthY 2 needs 36 pixels: a margin of 20 gives way to that, while with 50 the
// edge stays where DrawScales put it.
void CPlotChartCtrl::AdjustForY2(const RECT& client) {
    const SIZE size = MeasureText(LabelText(ChartAxis::Y2, m_range[5]));
    int64_t room = int64_t(size.cx) + 2 + 2 * int64_t(tickLengthY);
    // A title not at the top is written upwards beside the labels, so it takes up a text height,
    // not a width.
    if (!titles[3].empty() && !SameText(titlePositions[3], "TOP"))
        room += size.cy + 4;
    if (room > marginRight)
        plot.right = ClampToInt32(client.right - room);
}

// The order matters: the ranges give the label texts, their sizes give the margins, and the pixel
// mapping reads the finished plot rectangle. No tick may be drawn before AdjustForY2 has had its
// turn.
void CPlotChartCtrl::DrawScales(const RECT& client) {
    UpdateRanges();
    std::string xText, yText;
    FormatRangeLabels(xText, yText);
    // A given margin holds unless it is smaller than the label beside it. With a Y label 30 wide,
    // marginLeft 20 becomes 51, while marginLeft 40 stays 40.
    const SIZE x = MeasureText(xText), y = MeasureText(yText);
    // Margins come from the chart's description: 64 bits, then clamped.
    plot.left = ClampToInt32(client.left + (marginLeft < y.cx ? y.cx + 21 : int64_t(marginLeft)));
    plot.top = ClampToInt32(client.top + (marginTop < y.cy ? y.cy : int64_t(marginTop)));
    plot.bottom =
        ClampToInt32(client.bottom - (marginBottom < x.cy ? x.cy + 16 : int64_t(marginBottom)));
    // The last X label is centred on the plot's right edge, so half of it sticks out.
    const int32_t half = x.cx / 2;
    plot.right =
        ClampToInt32(client.right - (marginRight < half ? half + 8 : int64_t(marginRight)));
    if (m_alternate)
        AdjustForY2(client);
    DrawAxisTicks(ChartAxis::X, XAxisBaseline());
    if (secondXAxis)
        DrawX2Scale(client);
    DrawAxisTicks(ChartAxis::Y, YAxisPosition());
    if (m_alternate)
        DrawY2Scale(client);
}

void CPlotChartCtrl::DrawX2Scale(const RECT&) { DrawAxisTicks(ChartAxis::X2, plot.top); }

void CPlotChartCtrl::DrawY2Scale(const RECT&) {
    AxisLine(plot.right, plot.bottom, plot.right, plot.top);
    DrawAxisTicks(ChartAxis::Y2, plot.right);
}

// DrawChart calls this after both item passes, so the axis lines lie over the items and the grid.
void CPlotChartCtrl::DrawAxisLines(const RECT&) {
    const int32_t y0 = XAxisBaseline(), x0 = YAxisPosition();
    AxisLine(plot.left, y0, plot.right, y0);
    AxisLine(x0, plot.bottom, x0, plot.top);
    if (secondXAxis)
        AxisLine(plot.left, plot.top, plot.right, plot.top);
    if (m_alternate)
        AxisLine(plot.right, plot.bottom, plot.right, plot.top);
}

// Each title has its own font, selected while it is measured and written.
void CPlotChartCtrl::DrawTitle(const std::string& text, int32_t escapement, uint32_t align,
                               const std::function<POINT(SIZE)>& place) {
    if (text.empty())
        return;
    DrawSurface& dc = GetDrawingDC();
    Font font;
    font.height = TruncateToInt32(titleFontSize * labelFontFactor);
    font.weight = 300;
    font.escapement = escapement;
    font.face = labelFontFace.empty() ? DefaultGuiFont().face : labelFontFace;
    const Font previous = dc.SelectFont(font);
    // The callback gets the size in the title font, so it must run after SelectFont; the point it
    // returns is read by the alignment set next.
    const POINT at = place(MeasureText(text));
    const uint32_t previousAlign = dc.SetTextAlign(align);
    OutputText(at.x, at.y, text);
    dc.SetTextAlign(previousAlign);
    dc.SelectFont(previous);
}

// Must follow DrawScales, which settles the plot rectangle and m_widestYLabel. An escapement of
// 900 is a quarter turn, in tenths of a degree.
void CPlotChartCtrl::DrawAxisTitles(const RECT& client) {
    const int32_t middle = ClampToInt32((int64_t(plot.left) + plot.right) / 2);
    const bool xRight = SameText(titlePositions[0], "RIGHT");
    DrawTitle(titles[0], 0, TA_CENTER, [&](SIZE s) {
        return POINT{xRight ? ClampToInt32(plot.right + int64_t(2)) : middle,
                     ClampToInt32(int64_t(plot.bottom) + titleMargins[0] + s.cy + 4)};
    });
    if (SameText(titlePositions[1], "TOP")) {
        DrawTitle(titles[1], 0, TA_RIGHT, [&](SIZE s) {
            return POINT{ClampToInt32(plot.left - 2 * int64_t(tickLengthY) - titleMargins[1]),
                         ClampToInt32(int64_t(plot.top) - s.cy - 4)};
        });
    } else {
        DrawTitle(titles[1], 900, TA_CENTER, [&](SIZE s) {
            // With plot.left 80, tickLengthY 2, a widest label of 30, a text height of 14 and a
            // margin of 5, x is 80 - 4 - 30 - 14 - 5 = 27. A margin of 0 or less puts the title at
            // x = 0.
            const int32_t x =
                titleMargins[1] <= 0
                    ? 0
                    : std::max(0, ClampToInt32(plot.left - 2 * int64_t(tickLengthY) -
                                               m_widestYLabel - s.cy - titleMargins[1]));
            return POINT{x, ClampToInt32((int64_t(plot.top) + plot.bottom) / 2)};
        });
    }
    const bool x2Right = SameText(titlePositions[2], "RIGHT");
    DrawTitle(titles[2], 0, TA_CENTER, [&](SIZE) {
        return POINT{x2Right ? ClampToInt32(plot.right + int64_t(2)) : middle, 1};
    });
    if (SameText(titlePositions[3], "TOP")) {
        DrawTitle(titles[3], 0, TA_LEFT, [&](SIZE s) {
            int64_t x = plot.right + 2 * int64_t(tickLengthY) + titleMargins[2];
            // A title that would run out at the right is pulled back: 60 wide at x 364 in a client
            // 400 wide, it moves to 338.
            if (x + s.cx > client.right - 2)
                x = int64_t(client.right) - s.cx - 2;
            return POINT{ClampToInt32(x), ClampToInt32(int64_t(plot.top) - s.cy - 4)};
        });
    } else {
        DrawTitle(titles[3], 900, TA_CENTER, [&](SIZE s) {
            return POINT{ClampToInt32(int64_t(client.right) - rightOuterMargin + titleMargins[2] -
                                      s.cy - 2),
                         ClampToInt32((int64_t(plot.top) + plot.bottom) / 2)};
        });
    }
}

// The grid lines fall on the X and Y ticks; a GDI pen, so LineTo leaves
// out the far end pixel.
void CPlotChartCtrl::DrawGrid(const RECT& plotRect) {
    DrawSurface& dc = GetDrawingDC();
    Pen pen;
    pen.style = gridPenStyle;
    pen.width = 1;
    pen.colour = gridColour;
    const Pen previous = dc.SelectPen(pen);
    // Uses the same TickStep and the same walk as DrawAxisTicks, so lines and ticks agree even
    // when the spacing was replaced.
    auto lines = [&](double lo, double hi, double spacing, bool vertical) {
        const double step = TickStep(lo, hi, spacing, "", false);
        if (step <= 0)
            return;
        int32_t left = static_cast<int32_t>(kMaxTicks) + 1;
        for (double v = lo; v < hi + step / 2 && left > 0; v += step, --left) {
            if (vertical) {
                const int32_t x = XToPixel(v);
                dc.MoveTo(x, plotRect.top);
                dc.LineTo(x, plotRect.bottom);
            } else {
                const int32_t y = YToPixel(v);
                dc.MoveTo(plotRect.left, y);
                dc.LineTo(plotRect.right, y);
            }
        }
    };
    lines(m_range[0], m_range[1], m_spacingX, true);
    lines(m_range[2], m_range[3], m_spacingY, false);
    dc.SelectPen(previous);
}

} // namespace qvplot
