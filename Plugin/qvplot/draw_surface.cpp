#include "draw_surface.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace qvplot {

namespace {

// A COLORREF keeps red in the lowest byte and blue in the third, the reverse of the ARGB values
// that SetArgb takes: 0x0000FF is pure red here and pure blue there.
double Red(COLORREF c) { return (c & 0xFF) / 255.0; }
double Green(COLORREF c) { return ((c >> 8) & 0xFF) / 255.0; }
double Blue(COLORREF c) { return ((c >> 16) & 0xFF) / 255.0; }

// Fixed patterns of thin dashed pens, in pixels (line, gap, ...).
std::vector<double> ThinPattern(int32_t style) {
    // Any other style gives an empty list, which cairo_set_dash takes as a solid line. The null
    // pen, style 5, is sorted out by StrokeWithPen before it gets here.
    switch (style) {
    case 1: return {18, 6};
    case 2: return {3, 3};
    case 3: return {9, 6, 3, 6};
    case 4: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// Decides whether StrokeWithPen may keep the cairo state of the last stroke. A new pen field that
// affects stroking has to be compared here too, or lines would be drawn with the settings of the
// pen before.
bool SamePen(const Pen& a, const Pen& b) {
    return a.style == b.style && a.width == b.width && a.colour == b.colour &&
           a.geometric == b.geometric && a.pattern == b.pattern;
}

} // namespace

// Sizes below 1 become 1, so there is at least one pixel to draw on. The surface is made from the
// clamped members and the context from the surface, so this relies on the members being declared
// in that order.
DrawSurface::DrawSurface(int32_t width, int32_t height)
    : m_width(std::max(width, 1)), m_height(std::max(height, 1)),
      m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, m_height)),
      m_cr(cairo_create(m_surface)) {
    // A new RGB24 image is zeroed, which would show as black.
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_paint(m_cr);
}

DrawSurface::~DrawSurface() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

// Returns a COLORREF, or 0xFFFFFFFF outside the picture. That value can't be mistaken for a pixel,
// whose top byte is 0 here.
uint32_t DrawSurface::Pixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0xFFFFFFFFu;
    // Pending drawing has to reach the image before its memory is read directly.
    cairo_surface_flush(m_surface);
    const unsigned char* row =
        cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
    // A pixel is one 32-bit word in the machine's byte order, so it is copied whole rather than
    // byte by byte. Swapping red and blue then gives the COLORREF: 0x00112233 becomes 0x00332211.
    uint32_t xrgb;
    std::copy_n(row + 4 * x, 4, reinterpret_cast<unsigned char*>(&xrgb));
    return ((xrgb >> 16) & 0xFF) | (xrgb & 0xFF00) | ((xrgb & 0xFF) << 16);
}

// The old pen is returned so that the caller can select it again. Cairo is not touched here:
// StrokeWithPen compares pens by value, so selecting an equal pen keeps the cached state usable.
Pen DrawSurface::SelectPen(const Pen& pen) {
    Pen previous = m_pen;
    m_pen = pen;
    return previous;
}

Brush DrawSurface::SelectBrush(const Brush& brush) {
    Brush previous = m_brush;
    m_brush = brush;
    return previous;
}

FillMode DrawSurface::SetPolyFillMode(FillMode mode) {
    FillMode previous = m_fill;
    m_fill = mode;
    return previous;
}

// Fills and strokes share one source colour in cairo, so setting it for either ends the validity
// of the cached pen.
void DrawSurface::SetGdiColour(COLORREF colour) {
    m_strokePenValid = false;
    cairo_set_source_rgb(m_cr, Red(colour), Green(colour), Blue(colour));
}

// Strokes the current path with the selected pen, without antialiasing.
void DrawSurface::StrokeWithPen() {
    if (m_pen.style == 5) {
        // Cairo keeps a path until it is used or cleared. With the null pen it is dropped here, so
        // that it can't leak into the next drawing.
        cairo_new_path(m_cr);
        return;
    }
    // Lines of one pen follow each other by the thousand; the cairo state
    // is set again only when the pen or some other drawing changed it.
    if (m_strokePenValid && SamePen(m_strokePen, m_pen)) {
        cairo_stroke(m_cr);
        return;
    }
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    SetGdiColour(m_pen.colour);
    // A pen of width 0 still draws a line one pixel wide.
    const double width = std::max(m_pen.width, 1);
    cairo_set_line_width(m_cr, width);
    // Geometric pens bring their own dash pattern, and an empty one means a solid line. The others
    // take theirs from ThinPattern, with round caps and joins from width 2 up.
    if (m_pen.geometric) {
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
        cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_dash(m_cr, m_pen.pattern.data(), static_cast<int>(m_pen.pattern.size()), 0);
    } else {
        const bool wide = m_pen.width >= 2;
        cairo_set_line_cap(m_cr, wide ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(m_cr, wide ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
        const std::vector<double> pattern = ThinPattern(m_pen.style);
        cairo_set_dash(m_cr, pattern.data(), static_cast<int>(pattern.size()), 0);
    }
    // The flag is set after SetGdiColour, which clears it. The pen is copied, so a later SelectPen
    // leaves the remembered one as it is.
    m_strokePen = m_pen;
    m_strokePenValid = true;
    cairo_stroke(m_cr);
}

// Uses up the current path in either case, so a caller that also wants an outline has to build the
// path again. A null brush changes no cairo state and leaves the cached pen valid.
void DrawSurface::FillWithBrush(bool evenOdd) {
    if (m_brush.null) {
        cairo_new_path(m_cr);
        return;
    }
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(m_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    SetGdiColour(m_brush.colour);
    cairo_fill(m_cr);
}

void DrawSurface::MoveTo(int32_t x, int32_t y) { m_position = {x, y}; }

// A thin line stops half a pixel before its end point along its major
// axis, so the end pixel is left out as GDI does.
void DrawSurface::LineTo(int32_t x, int32_t y) {
    // The position moves on even when the line has no length and nothing is drawn or recorded.
    const POINT from = m_position;
    m_position = {x, y};
    const double dx = double(x) - from.x;
    const double dy = double(y) - from.y;
    const double major = std::max(std::fabs(dx), std::fabs(dy));
    // Also keeps the division by major below from dividing by zero.
    if (major == 0)
        return;
    if (m_recorder)
        m_recorder->Line(m_pen, from, m_position);
    // From x = 0 to x = 10, keep is 0.95 and the line runs from 0.5 to 10.0: pixels 0 to 9 are
    // drawn and pixel 10 is left out. The recorder was given the full end point; the shortening
    // concerns cairo alone.
    const double keep = m_pen.width < 2 && !m_pen.geometric ? (major - 0.5) / major : 1.0;
    cairo_new_path(m_cr);
    // Adding 0.5 puts the line through pixel centres, so a thin line falls on one row or column
    // instead of on the edge between two.
    cairo_move_to(m_cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(m_cr, from.x + 0.5 + dx * keep, from.y + 0.5 + dy * keep);
    StrokeWithPen();
}

// Starts at the current position and leaves it at the last point. Each segment is stroked by
// itself, so a dash pattern begins anew at each point, and the recorder gets single lines.
void DrawSurface::PolylineTo(const std::vector<POINT>& points) {
    for (const POINT& p : points)
        LineTo(p.x, p.y);
}

void DrawSurface::Polygon(const std::vector<POINT>& points) {
    if (points.size() < 2)
        return;
    if (m_recorder)
        m_recorder->Polygon(m_pen, m_brush, m_fill, points);
    // Filling and stroking both use up the path, so it is built once for each.
    auto path = [&] {
        cairo_new_path(m_cr);
        cairo_move_to(m_cr, points[0].x + 0.5, points[0].y + 0.5);
        for (size_t k = 1; k < points.size(); ++k)
            cairo_line_to(m_cr, points[k].x + 0.5, points[k].y + 0.5);
        cairo_close_path(m_cr);
    };
    path();
    FillWithBrush(m_fill == FillMode::Alternate);
    path();
    StrokeWithPen();
}

// GDI's rectangle covers the pixels [left, right) x [top, bottom); the
// pen's outline lies inside it. An empty rectangle draws nothing.
void DrawSurface::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top)
        return;
    if (m_recorder)
        m_recorder->Rectangle(m_pen, m_brush, {left, top, right, bottom});
    cairo_new_path(m_cr);
    // The fill follows pixel edges and the outline pixel centres. For left 10 and right 20 the
    // fill spans 10 to 20, and the outline runs from 10.5 to 19.5, so a one-pixel pen covers
    // columns 10 and 19.
    cairo_rectangle(m_cr, left, top, double(right) - left, double(bottom) - top);
    FillWithBrush(false);
    if (m_pen.style == 5)
        return;
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, left + 0.5, top + 0.5, double(right) - left - 1,
                    double(bottom) - top - 1);
    StrokeWithPen();
}

void DrawSurface::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_strokePenValid = false;
    if (right <= left || bottom <= top)
        return;
    if (m_recorder)
        m_recorder->Ellipse(m_pen, m_brush, {left, top, right, bottom});
    // Builds a unit circle under a scaled matrix. The matrix is restored before stroking, or the
    // pen width would be stretched with the ellipse; the path itself survives cairo_restore.
    auto path = [&](double inset) {
        cairo_new_path(m_cr);
        cairo_save(m_cr);
        const double w = double(right) - left - 2 * inset;
        const double h = double(bottom) - top - 2 * inset;
        cairo_translate(m_cr, left + inset + w / 2, top + inset + h / 2);
        // A box one pixel wide has w = 0 at the outline's inset of 0.5. Scaling by zero would make
        // the matrix singular and put the cairo context into an error state, which stops further
        // drawing.
        cairo_scale(m_cr, std::max(w, 0.01) / 2, std::max(h, 0.01) / 2);
        cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(m_cr);
    };
    path(0);
    FillWithBrush(false);
    path(0.5);
    StrokeWithPen();
}

// Sets up the context for a GDI+-style stroke. The dashes are multiples of the pen width, unlike
// the fixed ones of ThinPattern: width 2 with dash 1 gives 6 on, 2 off. Unlisted dash values draw
// solid.
void DrawSurface::SetPlusPen(uint32_t argb, float width, int32_t dash) {
    m_strokePenValid = false;
    cairo_set_antialias(m_cr, m_smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    SetArgb(argb);
    // A width that is zero, negative, infinite or NaN is replaced by 1, since the dash lengths are
    // computed from it too.
    const double w = std::isfinite(width) && width > 0 ? width : 1.0;
    cairo_set_line_width(m_cr, w);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
    std::vector<double> pattern;
    switch (dash) {
    case 1: pattern = {3 * w, w}; break;
    case 2: pattern = {w, w}; break;
    case 3: pattern = {3 * w, w, w, w}; break;
    case 4: pattern = {3 * w, w, w, w, w, w}; break;
    default: break;
    }
    cairo_set_dash(m_cr, pattern.data(), static_cast<int>(pattern.size()), 0);
}

void DrawSurface::FillPolygonF(const std::vector<PointF>& points, uint32_t argb) {
    m_strokePenValid = false;
    if (points.size() < 3)
        return;
    if (m_recorder)
        m_recorder->FillPolygonF(points, argb);
    // Needed for the colour and antialiasing; width and dash have no effect on a fill.
    SetPlusPen(argb, 1, 0);
    cairo_new_path(m_cr);
    // After cairo_new_path the first cairo_line_to acts as a move, so the first point needs no
    // special case.
    for (const PointF& p : points)
        cairo_line_to(m_cr, p.x, p.y);
    cairo_close_path(m_cr);
    // Fixed to even-odd; the mode from SetPolyFillMode applies to Polygon.
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(m_cr);
}

void DrawSurface::DrawLinesF(const std::vector<PointF>& points, uint32_t argb, float width,
                             int32_t dash) {
    if (points.size() < 2)
        return;
    if (m_recorder)
        m_recorder->LinesF(points, argb, width);
    SetPlusPen(argb, width, dash);
    cairo_new_path(m_cr);
    for (const PointF& p : points)
        cairo_line_to(m_cr, p.x, p.y);
    cairo_stroke(m_cr);
}

// Bezier segments with the control points P_i +- (t/3)(P_{i+1} - P_{i-1}),
// the end points standing in for their missing neighbours.
void DrawSurface::DrawCurveF(const std::vector<PointF>& points, uint32_t argb, float width,
                             int32_t dash, float tension) {
    if (points.size() < 2)
        return;
    // A tension of 0 stands for the default 0.5, so it does not give straight segments.
    const double t = tension == 0 ? 0.5 : tension;
    SetPlusPen(argb, width, dash);
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, points[0].x, points[0].y);
    const size_t n = points.size();
    // The start point followed by three points per segment, 3(n - 1) + 1 in all, gathered for the
    // recorder while the same segments go to cairo.
    std::vector<PointF> bezier{points[0]};
    for (size_t i = 0; i + 1 < n; ++i) {
        const PointF& p0 = points[i == 0 ? 0 : i - 1];
        const PointF& p1 = points[i];
        const PointF& p2 = points[i + 1];
        const PointF& p3 = points[i + 2 < n ? i + 2 : n - 1];
        // For the points (0,0), (6,0), (6,6) and t = 0.5 the factor t/3 is 1/6. The first segment
        // gets c1 = (1,0), as the start stands in for its own neighbour, and c2 = (5,-1).
        const PointF c1{float(p1.x + t / 3 * (p2.x - p0.x)), float(p1.y + t / 3 * (p2.y - p0.y))};
        const PointF c2{float(p2.x - t / 3 * (p3.x - p1.x)), float(p2.y - t / 3 * (p3.y - p1.y))};
        cairo_curve_to(m_cr, c1.x, c1.y, c2.x, c2.y, p2.x, p2.y);
        if (m_recorder)
            bezier.insert(bezier.end(), {c1, c2, p2});
    }
    cairo_stroke(m_cr);
    if (m_recorder)
        m_recorder->BezierF(bezier, argb, width);
}

// ---- text -------------------------------------------------------------------

Font DefaultGuiFont() { return Font(); }

Font DrawSurface::SelectFont(const Font& font) {
    Font previous = m_font;
    m_font = font;
    // GDI's face names hold 31 characters and a terminator. DrawStringF takes its font as an
    // argument and does not pass through this cut.
    if (m_font.face.size() > 31)
        m_font.face.resize(31);
    return previous;
}

uint32_t DrawSurface::SetTextAlign(uint32_t align) {
    const uint32_t previous = m_align;
    m_align = align;
    return previous;
}

COLORREF DrawSurface::SetTextColor(COLORREF colour) {
    const COLORREF previous = m_textColour;
    m_textColour = colour;
    return previous;
}

BkMode DrawSurface::SetBkMode(BkMode mode) {
    const BkMode previous = m_bkMode;
    m_bkMode = mode;
    return previous;
}

COLORREF DrawSurface::SetBkColor(COLORREF colour) {
    const COLORREF previous = m_bkColour;
    m_bkColour = colour;
    return previous;
}

namespace {

// A layout of the text in the font; GDI text is not antialiased either.
PangoLayout* MakeLayout(cairo_t* cr, const Font& font, const std::string& text) {
    // The caller owns the returned layout and has to release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.face.empty() ? "Liberation Sans"
                                                                     : font.face.c_str());
    // Height 0 means 11 pixels, and a negative height is the em size itself: -12 gives 12 pixels,
    // while 23 gives 23 / 1.15 = 20.
    const int32_t pixels = font.height == 0 ? 11 : font.height < 0 ? -font.height : font.height;
    // A positive height is the cell height: about 1.15 times the em size.
    const double em = font.height > 0 ? pixels / 1.15 : pixels;
    // An absolute size is in device units, so the screen resolution set in Pango does not change
    // it.
    pango_font_description_set_absolute_size(description, std::max(em, 1.0) * PANGO_SCALE);
    // Weights outside 100 to 1000 are clamped, so 0 becomes 100.
    pango_font_description_set_weight(description,
                                      static_cast<PangoWeight>(std::clamp(font.weight, 100, 1000)));
    pango_font_description_set_style(description,
                                     font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    // Rounds the glyph advances to whole pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    if (font.underline) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        // The layout holds its own reference to the list.
        pango_attr_list_unref(attributes);
    }
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

} // namespace

// Measures the text unrotated, whatever the font's escapement. Empty text has width 0 but still
// the height of a line.
void DrawSurface::GetTextExtent(const std::string& text, int32_t& cx, int32_t& cy) {
    PangoLayout* layout = MakeLayout(m_cr, m_font, text);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cx = text.empty() ? 0 : w;
    cy = h;
}

void DrawSurface::SetArgb(uint32_t argb) {
    m_strokePenValid = false;
    cairo_set_source_rgba(m_cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// Shared end of the text calls. (x, y) is the point the text turns about, and (dx, dy) leads from
// there to the box's top left corner, measured along the turned text. The angle is in radians,
// counterclockwise. The layout stays the caller's.
void DrawSurface::ShowLayout(void* layout, const Font& font, double x, double y, double angle,
                             double dx, double dy, uint32_t bkArgb, uint32_t textArgb,
                             bool plus) {
    m_strokePenValid = false;
    auto* pango = static_cast<PangoLayout*>(layout);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(pango, &w, &h);
    if (m_recorder) {
        // The box's corner: (dx, dy) turned by the angle about (x, y).
        const double c = std::cos(angle), s = std::sin(angle);
        // For a quarter turn with dx = -10 and dy = 0 the corner is (x, y + 10): the text starts
        // ten pixels below the point and runs upwards.
        m_recorder->Text(pango_layout_get_text(pango), font, x + dx * c + dy * s,
                         y - dx * s + dy * c, angle, w, h, textArgb, bkArgb, plus);
    }
    cairo_save(m_cr);
    cairo_translate(m_cr, x, y);
    // Cairo's positive angles turn clockwise on a surface whose y axis points down, hence the
    // minus sign.
    if (angle != 0)
        cairo_rotate(m_cr, -angle);
    cairo_translate(m_cr, dx, dy);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    // The alpha byte decides whether there is a background box; callers pass 0 for transparent
    // text.
    if (bkArgb >> 24) {
        SetArgb(bkArgb);
        cairo_rectangle(m_cr, 0, 0, w, h);
        cairo_fill(m_cr);
    }
    SetArgb(textArgb);
    cairo_move_to(m_cr, 0, 0);
    pango_cairo_show_layout(m_cr, pango);
    cairo_restore(m_cr);
}

void DrawSurface::TextOut(int32_t x, int32_t y, const std::string& text) {
    if (text.empty())
        return;
    PangoLayout* layout = MakeLayout(m_cr, m_font, text);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    const int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    // The reference point within the unrotated text box.
    double dx = 0;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The full masks
    // are therefore compared first; otherwise centred text would be taken for right-aligned.
    if ((m_align & TA_CENTER) == TA_CENTER)
        dx = -w / 2;
    else if (m_align & TA_RIGHT)
        dx = -w;
    double dy = 0;
    if ((m_align & TA_BASELINE) == TA_BASELINE)
        dy = -baseline;
    else if (m_align & TA_BOTTOM)
        dy = -h;
    // Escapement is in tenths of a degree, so 900 is a quarter turn counterclockwise.
    ShowLayout(layout, m_font, x, y, m_font.escapement / 10.0 * M_PI / 180.0, dx, dy,
               m_bkMode == BkMode::Opaque ? OpaqueArgb(m_bkColour) : 0, OpaqueArgb(m_textColour));
    g_object_unref(layout);
}

void DrawSurface::DrawText(const std::string& text, const RECT& rect, uint32_t flags) {
    m_strokePenValid = false;
    if (text.empty())
        return;
    PangoLayout* layout = MakeLayout(m_cr, m_font, text);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Computed in 64 bits, as the difference of two 32-bit edges may not fit into 32.
    const int64_t width = int64_t(rect.right) - rect.left;
    const int64_t height = int64_t(rect.bottom) - rect.top;
    double x = rect.left, y = rect.top;
    // Text wider than the rectangle gets a negative offset and sticks out on both sides: width 20
    // and w = 30 start it 5 pixels to the left.
    if (flags & DT_CENTER)
        x += (width - w) / 2;
    else if (flags & DT_RIGHT)
        x = double(rect.right) - w;
    // Vertical alignment applies to single-line text; without DT_SINGLELINE the text starts at the
    // top.
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER)
            y += (height - h) / 2;
        else if (flags & DT_BOTTOM)
            y = double(rect.bottom) - h;
    }
    // cairo_clip can only narrow the clip region, so the matching cairo_restore is what lifts it
    // again for later drawing.
    cairo_save(m_cr);
    if (!(flags & DT_NOCLIP)) {
        cairo_rectangle(m_cr, rect.left, rect.top, double(std::max<int64_t>(width, 0)),
                        double(std::max<int64_t>(height, 0)));
        cairo_clip(m_cr);
    }
    ShowLayout(layout, m_font, x, y, 0, 0, 0, m_bkMode == BkMode::Opaque ? OpaqueArgb(m_bkColour) : 0,
               OpaqueArgb(m_textColour));
    cairo_restore(m_cr);
    g_object_unref(layout);
}

void DrawSurface::FillRect(const RECT& rect, COLORREF colour) {
    m_strokePenValid = false;
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    if (m_recorder)
        m_recorder->FillRect(rect, colour);
    cairo_new_path(m_cr);
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    SetGdiColour(colour);
    cairo_rectangle(m_cr, rect.left, rect.top, double(rect.right) - rect.left,
                    double(rect.bottom) - rect.top);
    cairo_fill(m_cr);
}

// Made of eight FillRect calls, so a recorder sees plain filled rectangles. Sizes are checked in
// 64 bits first, so w and h fit into 32. In a box two pixels wide the inner lines with w - 3 or w
// - 2 come out empty, and FillRect skips them.
void DrawSurface::DrawEtchedEdge(const RECT& r) {
    if (int64_t(r.right) - r.left < 2 || int64_t(r.bottom) - r.top < 2 ||
        int64_t(r.right) - r.left > INT32_MAX || int64_t(r.bottom) - r.top > INT32_MAX)
        return;
    auto line = [&](int32_t x, int32_t y, int32_t w, int32_t h, COLORREF c) {
        FillRect({x, y, x + w, y + h}, c);
    };
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Outer border, sunken: shadow at the top and left, highlight below
    // and right.
    line(r.left, r.top, w - 1, 1, kColourShadow);
    // The shadow lines stop one pixel short, leaving the top right and bottom left corners to the
    // highlight. In a box of 10 x 10 at the origin the top line covers columns 0 to 8, and column
    // 9 is highlight.
    line(r.left, r.top, 1, h - 1, kColourShadow);
    line(r.left, r.bottom - 1, w, 1, kColourHighlight);
    line(r.right - 1, r.top, 1, h, kColourHighlight);
    // Inner border, raised: the other way round, one pixel inside.
    line(r.left + 1, r.top + 1, w - 3, 1, kColourHighlight);
    line(r.left + 1, r.top + 1, 1, h - 3, kColourHighlight);
    line(r.left + 1, r.bottom - 2, w - 2, 1, kColourShadow);
    line(r.right - 2, r.top + 1, 1, h - 2, kColourShadow);
}

void DrawSurface::DrawLineI(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb,
                            float width) {
    m_strokePenValid = false;
    if (m_recorder)
        m_recorder->LinesF({PointF{float(x1), float(y1)}, PointF{float(x2), float(y2)}}, argb, width);
    SetPlusPen(argb, width, 0);
    // Has to follow SetPlusPen, which sets butt caps. With square caps both end pixels are
    // covered, unlike in LineTo: from x = 2 to 5 at width 1 the stroke spans 2.0 to 6.0, pixels 2
    // to 5.
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(m_cr, x2 + 0.5, y2 + 0.5);
    cairo_stroke(m_cr);
}

void DrawSurface::FillRectangleF(float x, float y, float w, float h, uint32_t argb) {
    m_strokePenValid = false;
    // Written as a negation so that a NaN size is rejected as well.
    if (!(w > 0) || !(h > 0))
        return;
    if (m_recorder)
        m_recorder->FillRectF(x, y, w, h, argb);
    cairo_new_path(m_cr);
    cairo_set_antialias(m_cr, m_smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    SetArgb(argb);
    cairo_rectangle(m_cr, x, y, w, h);
    cairo_fill(m_cr);
}

// Places the text in the box w x h, or at the point (x, y) when neither size is positive. It uses
// the font and colours passed in and leaves the selected ones alone. quarterTurns counts
// counterclockwise.
void DrawSurface::DrawStringF(const std::string& text, const Font& font, float x, float y, float w,
                              float h, StringAlign horizontal, StringAlign vertical, bool lineLimit,
                              uint32_t argb, int32_t quarterTurns, uint32_t bkArgb) {
    if (text.empty())
        return;
    PangoLayout* layout = MakeLayout(m_cr, font, text);
    // Line breaks in the text then no longer start a new line.
    if (lineLimit)
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    auto offset = [](StringAlign align, float room, int size) {
        return align == StringAlign::Center ? (room - size) / 2
               : align == StringAlign::Far  ? room - size
                                            : 0.0f;
    };
    // From a point, centre and far alignment move the text back along its
    // own direction by half or all of its width, rounded up.
    const bool box = w > 0 || h > 0;
    // In a box 100 wide, centred text of width 40 starts at 30. At a point, a width of 25 moves
    // back by 13, where TextOut's centring gives 12.
    const double dx = box ? offset(horizontal, w, tw)
                          : horizontal == StringAlign::Center ? -((tw + 1) / 2)
                          : horizontal == StringAlign::Far    ? -tw
                                                              : 0;
    // Without a box the vertical alignment is ignored, and y is the top of the text.
    const double dy = box ? offset(vertical, h, th) : 0;
    ShowLayout(layout, font, x, y, quarterTurns * M_PI / 2, dx, dy, bkArgb, argb, true);
    g_object_unref(layout);
}

} // namespace qvplot
