// The drawing surface of the chart: an off-screen cairo image of the
// picture size behind the few GDI and GDI+ operations the chart items use.
// GDI drawing is not antialiased (integer lines on pixel centres, LineTo
// leaves out its last pixel); GDI+ drawing is antialiased when asked.
// Colours are GDI colours 0x00BBGGRR.
#ifndef VARNEL_QVPLOT_DRAW_SURFACE_H
#define VARNEL_QVPLOT_DRAW_SURFACE_H

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvplot {

using COLORREF = uint32_t;

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct PointF {
    float x = 0;
    float y = 0;
};

// A GDI pen: style code 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
// 5 null; a geometric pen carries its own dash pattern (square caps).
struct Pen {
    int32_t style = 0;
    int32_t width = 1;
    COLORREF colour = 0;
    bool geometric = false;
    std::vector<double> pattern;
};

struct Brush {
    bool null = false;
    COLORREF colour = 0xFFFFFF;
};

// A GDI logical font. height < 0: the character height in pixels, > 0 the
// cell height, 0 the default (11 px); escapement in tenths of a degree,
// counter-clockwise. Face names are cut to 31 characters.
struct Font {
    int32_t height = -11;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    int32_t escapement = 0;
    std::string face = "Liberation Sans";
    bool operator==(const Font&) const = default;
};

// The stock DEFAULT_GUI_FONT.
Font DefaultGuiFont();

// Text alignment flags (combined by or).
constexpr uint32_t TA_LEFT = 0;
constexpr uint32_t TA_RIGHT = 2;
constexpr uint32_t TA_CENTER = 6;
constexpr uint32_t TA_TOP = 0;
constexpr uint32_t TA_BOTTOM = 8;
constexpr uint32_t TA_BASELINE = 24;

enum class BkMode { Transparent = 1, Opaque = 2 };

enum class FillMode { Alternate = 1, Winding = 2 };

class DrawSurface {
public:
    DrawSurface(int32_t width, int32_t height);
    ~DrawSurface();
    DrawSurface(const DrawSurface&) = delete;
    DrawSurface& operator=(const DrawSurface&) = delete;

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // The colour of one pixel as 0x00BBGGRR; 0xFFFFFFFF outside.
    uint32_t Pixel(int32_t x, int32_t y);

    // GDI state; each Select answers the previous object.
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    FillMode SetPolyFillMode(FillMode mode);
    const Pen& CurrentPen() const { return m_pen; }
    const Brush& CurrentBrush() const { return m_brush; }

    // GDI drawing with the selected pen and brush.
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y);
    void PolylineTo(const std::vector<POINT>& points);
    void Polygon(const std::vector<POINT>& points);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    POINT CurrentPosition() const { return m_position; }

    // GDI text state and output (UTF-8 texts).
    Font SelectFont(const Font& font);
    const Font& CurrentFont() const { return m_font; }
    uint32_t SetTextAlign(uint32_t align);
    COLORREF SetTextColor(COLORREF colour);
    BkMode SetBkMode(BkMode mode);
    COLORREF SetBkColor(COLORREF colour);
    // The text's extent in the selected font, unrotated.
    void GetTextExtent(const std::string& text, int32_t& cx, int32_t& cy);
    // Writes the text with its reference point at (x, y) by the alignment.
    void TextOut(int32_t x, int32_t y, const std::string& text);

    // GDI+ drawing: colours 0xAARRGGBB; dash style 0 solid, 1 dash, 2 dot,
    // 3 dash-dot, 4 dash-dot-dot, 5 custom (drawn solid).
    void SetSmoothing(bool antialias) { m_smooth = antialias; }
    void FillPolygonF(const std::vector<PointF>& points, uint32_t argb);
    void DrawLinesF(const std::vector<PointF>& points, uint32_t argb, float width, int32_t dash);
    // A cardinal spline; tension 0 is the default 0.5.
    void DrawCurveF(const std::vector<PointF>& points, uint32_t argb, float width, int32_t dash,
                    float tension);

    cairo_t* Context() { return m_cr; }

private:
    void StrokeWithPen();
    void FillWithBrush(bool evenOdd);
    void SetGdiColour(COLORREF colour);
    void SetPlusPen(uint32_t argb, float width, int32_t dash);

    int32_t m_width;
    int32_t m_height;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    Pen m_pen;
    Brush m_brush;
    FillMode m_fill = FillMode::Alternate;
    POINT m_position;
    bool m_smooth = false;
    Font m_font;
    uint32_t m_align = TA_LEFT;
    COLORREF m_textColour = 0;
    BkMode m_bkMode = BkMode::Opaque;
    COLORREF m_bkColour = 0xFFFFFF;
};

} // namespace qvplot

#endif
