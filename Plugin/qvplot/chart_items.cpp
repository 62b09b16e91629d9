/*
 * Holds chart items in data units and turns them into drawing calls: point sets, curves, closed
 * polygons and texts. Draw is the common frame: it selects the pen and brush from the item's line
 * style, lets the kind's DrawItem convert its data to pixels and paint, then places the label
 * beside the last position DrawItem reported. Pens, brushes and modes are state of the surface
 * that the items share, so painting code puts back what it selects. Point items keep their extents
 * beside the points, refreshed as points are added. CopyFrom moves contents into an existing item,
 * while Clone builds a new one with the identity fields as well.
 */
#include "chart_items.h"

#include <cmath>
#include <limits>

namespace qvplot {

// The lengths alternate between drawn and blank. Gaps and dashes grow with the pen width, but a
// dot stays 1 long: style 3 at width 3 gives 6, 12, 1, 12. Any other style gives an empty pattern.
std::vector<double> MakeDashPattern(int32_t style, int32_t width) {
    const double w = width;
    switch (style) {
    case 1: return {2 * w, 4 * w};
    case 2: return {1, 3 * w};
    case 3: return {2 * w, 4 * w, 1, 4 * w};
    case 4: return {2 * w, 3 * w, 1, 3 * w, 1, 3 * w};
    default: return {};
    }
}

// Codes 16 and up are markers: a solid pen of width 1. Wide dashed pens
// are geometric with the pattern above; everything else a plain pen of the
// code (5 is the null pen, 6 to 15 draw solid).
Pen MakeItemPen(const CurveStyle& style) {
    Pen pen;
    pen.colour = style.colour;
    if (style.style >= 16)
        return pen;
    pen.width = style.width;
    // A pen below width 2 keeps its dash code but gets no pattern of its own. Style 2 at width 1
    // stays style 2, while style 7 at width 3 becomes style 0 at width 3; negative codes become 0
    // too.
    if (style.width < 2 || style.style < 1 || style.style > 4) {
        pen.style = style.style == 5 || (style.style >= 1 && style.style <= 4) ? style.style : 0;
        return pen;
    }
    pen.style = style.style;
    pen.geometric = true;
    pen.pattern = MakeDashPattern(style.style, style.width);
    return pen;
}

int32_t TruncateToInt32(double v) {
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

// ---- CBaseCurve ---------------------------------------------------------------

void CBaseCurve::Draw(ChartContext& control, int32_t pass) {
    Brush brush;
    brush.colour = lineStyle.fillColour;
    DrawSurface& dc = control.GetDrawingDC();
    // DrawItem relies on this pen and brush being current; the kinds select others only for parts
    // that differ.
    const Pen previousPen = dc.SelectPen(MakeItemPen(lineStyle));
    const Brush previousBrush = dc.SelectBrush(brush);
    POINT last;
    DrawItem(control, last, pass);
    if (labelShown && !label.empty()) {
        // The label starts 10 pixels right of the last position and is centred on it vertically.
        // Subtracting the halved height from the full one keeps odd heights whole: height 15 at y
        // 100 gives 93 to 108. The rectangle is kept in the item for DrawLabel.
        const SIZE size = control.MeasureText(label);
        labelRect = {last.x + 10, last.y - size.cy / 2, last.x + 10 + size.cx,
                     last.y + size.cy - size.cy / 2};
        control.DrawTextInRect(label, labelRect);
    }
    DrawSurface& now = control.GetDrawingDC();
    now.SelectPen(previousPen);
    now.SelectBrush(previousBrush);
}

// Uses the rectangle stored by an earlier Draw or taken over from a cloned item; it neither
// measures the text again nor looks at labelShown.
void CBaseCurve::DrawLabel(ChartContext& control) { control.DrawTextInRect(label, labelRect); }

// Only the label and its visibility count here; id, style and axis may differ. A null item is
// unequal.
bool CBaseCurve::IsEqual(const CBaseCurve* other) const {
    return other && label == other->label && labelShown == other->labelShown;
}

// The target keeps its own id, hidden flag, clipping, extent setting and axis, unlike in
// CopyBaseInto, which carries those over for a clone. A null source changes nothing.
void CBaseCurve::CopyFrom(const CBaseCurve* source) {
    if (!source)
        return;
    label = source->label;
    labelShown = source->labelShown;
    lineStyle = source->lineStyle;
}

void CBaseCurve::CopyBaseInto(CBaseCurve& copy) const {
    copy.lineStyle = lineStyle;
    copy.labelRect = labelRect;
    copy.id = id;
    copy.label = label;
    copy.hidden = hidden;
    copy.calcExtents = calcExtents;
    copy.clipping = clipping;
    copy.labelShown = labelShown;
    copy.axis = axis;
}

// ---- CPointHost ---------------------------------------------------------------

void CPointHost::AddPoint(double x, double y, int32_t index) {
    // A negative index is ignored. An index inside the list replaces that point, and any index
    // past the end appends: with 3 points, index 10 stores the new one at position 3.
    if (index < 0)
        return;
    if (static_cast<size_t>(index) < m_points.size()) {
        m_points[static_cast<size_t>(index)] = {x, y};
        // The replaced point may have been the one that set an extreme, so widening the old
        // extents is not enough and they are computed afresh.
        if (calcExtents)
            RecalcExtents();
        return;
    }
    m_points.push_back({x, y});
    if (calcExtents) {
        m_minX = std::min(m_minX, x);
        m_maxX = std::max(m_maxX, x);
        m_minY = std::min(m_minY, y);
        m_maxY = std::max(m_maxY, y);
    }
}

void CPointHost::ReservePoints(int32_t count) {
    // Only capacity is set aside, no points are made. A negative count would turn into a huge
    // size_t in the cast.
    if (count > 0)
        m_points.reserve(static_cast<size_t>(count));
}

void CPointHost::RecalcExtents() {
    // The extents start inverted, so the first real point sets both ends. They stay inverted when
    // there are no points, only gaps, or when calcExtents is off.
    m_minX = m_minY = kNoExtent;
    m_maxX = m_maxY = -kNoExtent;
    if (!calcExtents)
        return;
    for (const Point& p : m_points)
        if (!IsGap(p)) {
            m_minX = std::min(m_minX, p.x);
            m_maxX = std::max(m_maxX, p.x);
            m_minY = std::min(m_minY, p.y);
            m_maxY = std::max(m_maxY, p.y);
        }
}

// Finds the nearest point columns strictly left and right of x in one scan, so the points need not
// be sorted. With columns 10, 40 and 90, x = 40 gives 10 and 90, as a column at x itself is passed
// over. A side without a point leaves its output untouched, so the caller must preset both.
bool CPointHost::FindNeighbours(ChartContext& control, int32_t& left, int32_t& right, int32_t x,
                                int32_t) {
    if (m_points.empty()) {
        left = control.XToPixel(MinX());
        right = control.XToPixel(MaxX());
        return true;
    }
    int64_t bestLeft = std::numeric_limits<int64_t>::max();
    int64_t bestRight = std::numeric_limits<int64_t>::max();
    for (const Point& p : m_points) {
        const int32_t pixel = control.XToPixel(p.x);
        // The difference of two int32 values can exceed int32, hence the wider type.
        const int64_t d = int64_t(x) - pixel;
        if (d >= 1 && d < bestLeft) {
            bestLeft = d;
            left = pixel;
        } else if (d <= -1 && -d < bestRight) {
            bestRight = -d;
            right = pixel;
        }
    }
    return true;
}

// Compares the extents, not the points, so different points within the same bounds count as equal.
// For an item that is not a point host the base comparison alone decides.
bool CPointHost::IsEqual(const CBaseCurve* other) const {
    const bool base = CBaseCurve::IsEqual(other);
    const auto* host = dynamic_cast<const CPointHost*>(other);
    if (!host)
        return base;
    return base && m_minX == host->m_minX && m_maxX == host->m_maxX && m_minY == host->m_minY &&
           m_maxY == host->m_maxY;
}

void CPointHost::CopyFrom(const CBaseCurve* source) {
    CBaseCurve::CopyFrom(source);
    // A source of another kind hands over only the base part; the points and extents here then
    // stay as they were.
    if (const auto* host = dynamic_cast<const CPointHost*>(source)) {
        m_minX = host->m_minX;
        m_maxX = host->m_maxX;
        m_minY = host->m_minY;
        m_maxY = host->m_maxY;
        m_points = host->m_points;
    }
}

void CPointHost::CopyHostInto(CPointHost& copy) const {
    CopyBaseInto(copy);
    copy.m_points = m_points;
    copy.m_minX = m_minX;
    copy.m_maxX = m_maxX;
    copy.m_minY = m_minY;
    copy.m_maxY = m_maxY;
}

// ---- markers ------------------------------------------------------------------

namespace {

struct MarkerRect {
    int32_t left, top, right, bottom;
};

MarkerRect RectOf(int32_t x, int32_t y, const CurveStyle& style) {
    // The halving drops the remainder: width 7 at x = 100 gives 97 to 103. Widths below 2 give a
    // rectangle of no size.
    const int32_t half = style.width >= 2 ? style.width / 2 : 0;
    return {x - half, y - half, x + half, y + half};
}

void Line(DrawSurface& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}

void FullCircle(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& s) {
    const MarkerRect r = RectOf(x, y, s);
    dc.Ellipse(r.left, r.top, r.right, r.bottom);
}

void RectangleMarker(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& s) {
    const MarkerRect r = RectOf(x, y, s);
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
}

// The strokes begin one pixel inside the left and top edges but run to the right and bottom ones:
// a half width of 3 at x = 100 draws from 98 to 103.
void NormalCross(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& s) {
    const MarkerRect r = RectOf(x, y, s);
    const int32_t mx = r.left + (r.right - r.left) / 2;
    const int32_t my = r.top + (r.bottom - r.top) / 2;
    Line(dc, r.left + 1, my, r.right, my);
    Line(dc, mx, r.top + 1, mx, r.bottom);
}

void DiagCross(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& s) {
    const MarkerRect r = RectOf(x, y, s);
    Line(dc, r.left + 1, r.top + 1, r.right, r.bottom);
    Line(dc, r.right - 1, r.top + 1, r.left, r.bottom);
}

void Star(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& s) {
    DiagCross(dc, x, y, s);
    NormalCross(dc, x, y, s);
}

// Brings its own brush from the style, whereas FullCircle and RectangleMarker fill with whatever
// brush is current.
void FilledCircle(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& s) {
    Brush brush;
    brush.colour = s.fillColour;
    const Brush previous = dc.SelectBrush(brush);
    FullCircle(dc, x, y, s);
    dc.SelectBrush(previous);
}

} // namespace

// Never gives null: code 16, plain line codes and unknown codes all get the filled circle.
MarkerPainter GetMarkerPainter(int32_t code) {
    switch (code) {
    case 17: return &FullCircle;
    case 18: return &RectangleMarker;
    case 19: return &NormalCross;
    case 20: return &DiagCross;
    case 21: return &Star;
    default: return &FilledCircle;
    }
}

// Takes pixel positions and colours them from markerStyle, not from the line style the item was
// drawn with.
void CBasePointCurve::DrawMarkers(DrawSurface& dc, const std::vector<POINT>& points) const {
    Pen pen;
    pen.colour = markerStyle.colour;
    Brush brush;
    brush.colour = markerStyle.fillColour;
    const Pen previousPen = dc.SelectPen(pen);
    const Brush previousBrush = dc.SelectBrush(brush);
    const MarkerPainter paint = GetMarkerPainter(markerStyle.style);
    for (const POINT& p : points)
        paint(dc, p.x, p.y, markerStyle);
    dc.SelectPen(previousPen);
    dc.SelectBrush(previousBrush);
}

// ---- the kinds ----------------------------------------------------------------

std::unique_ptr<CBaseCurve> CClosedPolygon::Clone() const {
    auto copy = std::make_unique<CClosedPolygon>();
    // This carries the base fields, points and extents. The kind's own flags are copied one by
    // one, so a new flag needs a line here too.
    CopyHostInto(*copy);
    copy->filled = filled;
    copy->markers = markers;
    copy->fixedExtents = fixedExtents;
    return copy;
}

std::unique_ptr<CBaseCurve> CPointCurve::Clone() const {
    auto copy = std::make_unique<CPointCurve>();
    CopyHostInto(*copy);
    copy->filled = filled;
    copy->markers = markers;
    copy->smooth = smooth;
    copy->tension = tension;
    return copy;
}

std::unique_ptr<CBaseCurve> CPointSet::Clone() const {
    auto copy = std::make_unique<CPointSet>();
    CopyHostInto(*copy);
    return copy;
}

void CPointSet::DrawItem(ChartContext& control, POINT& last, int32_t pass) {
    if (pass != 0)
        return;
    DrawSurface& dc = control.GetDrawingDC();
    // For a point set the line style's code selects the marker, and its width gives the marker
    // size.
    const MarkerPainter paint = GetMarkerPainter(lineStyle.style);
    for (const Point& p : Points())
        if (!IsGap(p)) {
            last = {control.XToPixel(p.x), control.AxisToPixel(p.y, axis)};
            paint(dc, last.x, last.y, lineStyle);
        }
}

void CClosedPolygon::DrawItem(ChartContext& control, POINT& last, int32_t pass) {
    if (pass != 0 || Points().empty())
        return;
    std::vector<POINT> vertices;
    vertices.reserve(Points().size());
    // Gaps are dropped rather than splitting the shape, so the outline joins the points on both
    // sides of a gap.
    for (const Point& p : Points())
        if (!IsGap(p))
            vertices.push_back({control.XToPixel(p.x), control.AxisToPixel(p.y, axis)});
    if (vertices.empty())
        return;
    DrawSurface& dc = control.GetDrawingDC();
    const FillMode previousMode = dc.SetPolyFillMode(FillMode::Winding);
    const Brush previousBrush = dc.CurrentBrush();
    // Draw has selected the fill colour as brush, so an unfilled polygon must swap it for an empty
    // one to get only its outline.
    if (!filled)
        dc.SelectBrush(Brush{true, 0});
    dc.Polygon(vertices);
    dc.SelectBrush(previousBrush);
    dc.SetPolyFillMode(previousMode);
    if (markers)
        DrawMarkers(dc, vertices);
    last = vertices.back();
}

void CPointCurve::DrawItem(ChartContext& control, POINT& last, int32_t pass) {
    const std::vector<Point>& points = Points();
    if (pass != 0 || points.empty())
        return;
    // Curves with markers stay on the GDI path even when GDI+ is on, since DrawPlus draws no
    // markers.
    if (!markers && control.UsesGdiPlus()) {
        DrawPlus(control, last);
        return;
    }
    DrawSurface& dc = control.GetDrawingDC();
    auto client = [&](const Point& p) {
        return POINT{control.XToPixel(p.x), control.AxisToPixel(p.y, axis)};
    };
    POINT first = client(points[0]);
    dc.MoveTo(first.x, first.y);
    last = first;
    if (!filled && !markers && points.size() >= 2) {
        std::vector<POINT> line;
        // PolylineTo continues from the current position, already set to the first point, so 5
        // points give 4 entries.
        line.reserve(points.size() - 1);
        for (size_t k = 1; k < points.size(); ++k)
            line.push_back(client(points[k]));
        dc.PolylineTo(line);
        last = line.back();
        return;
    }
    FillMode previousMode = FillMode::Alternate;
    int32_t bottom = 0;
    Pen fillPen;
    if (filled) {
        previousMode = dc.SetPolyFillMode(FillMode::Winding);
        bottom = control.PlotBottom();
        // The fill pieces are outlined in the fill colour, so no line-coloured edges show between
        // them. Marker codes are no line styles and become a solid pen of width 1.
        fillPen.style = lineStyle.style >= 16 ? 0 : lineStyle.style;
        fillPen.width = lineStyle.style >= 16 ? 1 : lineStyle.width;
        fillPen.colour = lineStyle.fillColour;
    }
    // Fills the strip between one segment and the plot bottom. The pen and position are put back
    // because the next LineTo continues the curve from there.
    auto quad = [&](POINT a, POINT b) {
        const Pen previous = dc.SelectPen(fillPen);
        const POINT position = dc.CurrentPosition();
        dc.Polygon({a, b, {b.x, bottom}, {a.x, bottom}});
        dc.SelectPen(previous);
        dc.MoveTo(position.x, position.y);
    };
    if (filled && points.size() >= 2 && !IsGap(points[1]))
        quad(first, client(points[1]));
    // Each strip is laid before the line reaches its start point, so the segment's own line is
    // drawn over it. For A, B, gap, C, D the strip A-B is already down; B draws a line, the gap
    // moves to C, C lays strip C-D, and D draws the second line. In a run of gaps only the last
    // one moves the position.
    for (size_t k = 1; k < points.size(); ++k) {
        const bool hasNext = k + 1 < points.size() && !IsGap(points[k + 1]);
        if (!IsGap(points[k])) {
            const POINT here = client(points[k]);
            if (filled && hasNext)
                quad(here, client(points[k + 1]));
            dc.LineTo(here.x, here.y);
            last = here;
        } else if (hasNext) {
            last = client(points[k + 1]);
            dc.MoveTo(last.x, last.y);
        }
    }
    if (filled)
        dc.SetPolyFillMode(previousMode);
    // Markers come last so that they lie on top of the lines, and their own moves can no longer
    // disturb the curve's position.
    if (markers) {
        std::vector<POINT> at;
        for (const Point& p : points)
            if (!IsGap(p))
                at.push_back(client(p));
        DrawMarkers(dc, at);
    }
}

void CPointCurve::DrawPlus(ChartContext& control, POINT& last) {
    DrawSurface& dc = control.GetDrawingDC();
    dc.SetSmoothing(control.Antialiased());
    // COLORREF holds red in the lowest byte and ARGB holds it above green and blue, so the two are
    // swapped and full opacity is added: 0x00332211 becomes 0xFF112233.
    auto argb = [](COLORREF c) {
        return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    std::vector<PointF> at;
    at.reserve(Points().size());
    for (const Point& p : Points()) {
        // Positions pass through whole pixels before becoming floats, so this path uses the same
        // positions as the GDI one.
        last = {control.XToPixel(p.x), control.AxisToPixel(p.y, axis)};
        at.push_back({static_cast<float>(last.x), static_cast<float>(last.y)});
    }
    // The area enclosed by the points themselves is filled, without the strips down to the plot
    // bottom of the GDI path. It comes first so that the line stays visible.
    if (filled)
        dc.FillPolygonF(at, argb(lineStyle.fillColour));
    // Codes above 4 count as 0, which is passed on as 5 while a metafile is recorded; dash codes 1
    // to 4 are the same in both cases.
    int32_t dash = lineStyle.style <= 4 ? lineStyle.style : 0;
    if (dash == 0 && control.RecordingMetafile())
        dash = 5;
    if (smooth)
        dc.DrawCurveF(at, argb(lineStyle.colour), lineStyle.realWidth, dash,
                      static_cast<float>(tension));
    else
        dc.DrawLinesF(at, argb(lineStyle.colour), lineStyle.realWidth, dash);
}

} // namespace qvplot

namespace qvplot {

// ---- texts ------------------------------------------------------------------

namespace {

} // namespace

// Gives the horizontal bounds of the first text, in stored order, whose rectangle holds the pixel.
// An empty set zeroes both outputs, but a miss among existing texts leaves them unchanged.
bool CTextSet::FindNeighbours(ChartContext& control, int32_t& left, int32_t& right, int32_t x,
                              int32_t y) {
    if (texts.empty()) {
        left = right = 0;
        return false;
    }
    for (const Text& t : texts) {
        RECT r;
        if (dataCoordinates)
            r = {control.XToPixel(t.x), control.YToPixel(t.y), control.XToPixel(t.x2),
                 control.YToPixel(t.y2)};
        else
            r = {TruncateToInt32(t.x), TruncateToInt32(t.y), TruncateToInt32(t.x2), TruncateToInt32(t.y2)};
        // The right and bottom edges are outside: a text from 10 to 50 is hit at 10 to 49. The
        // corners are not sorted, so a rectangle whose second corner converts to the left of or
        // above the first is never hit.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            left = r.left;
            right = r.right;
            return true;
        }
    }
    return false;
}

// Shared by Clone and CopyFrom, so both take over the same fields.
void CTextSet::CopyContent(const CTextSet& source) {
    font = source.font;
    transparent = source.transparent;
    dataCoordinates = source.dataCoordinates;
    align = source.align;
    m_minX = source.m_minX;
    m_maxX = source.m_maxX;
    m_minY = source.m_minY;
    m_maxY = source.m_maxY;
    texts = source.texts;
}

std::unique_ptr<CBaseCurve> CTextSet::Clone() const {
    auto copy = std::make_unique<CTextSet>();
    CopyBaseInto(*copy);
    copy->CopyContent(*this);
    return copy;
}

bool CTextSet::IsEqual(const CBaseCurve* other) const {
    const bool base = CBaseCurve::IsEqual(other);
    const auto* set = dynamic_cast<const CTextSet*>(other);
    if (!set)
        return base;
    // The texts and fonts are not compared, only the two flags and the extents.
    return base && transparent == set->transparent && dataCoordinates == set->dataCoordinates &&
           m_minX == set->m_minX && m_maxX == set->m_maxX && m_minY == set->m_minY &&
           m_maxY == set->m_maxY;
}

void CTextSet::CopyFrom(const CBaseCurve* source) {
    CBaseCurve::CopyFrom(source);
    if (const auto* set = dynamic_cast<const CTextSet*>(source))
        CopyContent(*set);
}

// Texts draw in every pass, so that they stay above a grid drawn on top.
void CTextSet::DrawItem(ChartContext& control, POINT& last, int32_t) {
    // No text position is reported, so a label of the item itself starts at x = 10 near the top
    // edge.
    last = {0, 0};
    if (texts.empty())
        return;
    DrawSurface& dc = control.GetDrawingDC();
    const Font previousFont = dc.SelectFont(font);
    const uint32_t previousAlign = dc.SetTextAlign(align);
    const COLORREF previousColour = dc.SetTextColor(lineStyle.colour);
    const BkMode previousMode = dc.SetBkMode(transparent ? BkMode::Transparent : BkMode::Opaque);
    const COLORREF previousBackground =
        transparent ? dc.SetBkColor(dc.SetBkColor(0)) : dc.SetBkColor(lineStyle.fillColour);
    for (const Text& t : texts) {
        // Only the first corner places the text, with the alignment deciding how it sits there;
        // the second corner serves FindNeighbours. Data positions use the primary Y axis whatever
        // the item's axis is.
        const POINT at = dataCoordinates ? POINT{control.XToPixel(t.x), control.YToPixel(t.y)}
                                         : POINT{TruncateToInt32(t.x), TruncateToInt32(t.y)};
        dc.TextOut(at.x, at.y, t.text);
    }
    dc.SetBkColor(previousBackground);
    dc.SetBkMode(previousMode);
    dc.SetTextColor(previousColour);
    dc.SetTextAlign(previousAlign);
    dc.SelectFont(previousFont);
}

} // namespace qvplot
