// The drawing surface of the chart: an off-screen cairo image of the
// picture size behind the few GDI and GDI+ operations the chart items use.
// GDI drawing is not antialiased (integer lines on pixel centres, LineTo
// leaves out its last pixel); GDI+ drawing is antialiased when asked.
// Colours are GDI colours 0x00BBGGRR.
#ifndef VARNEL_QVPLOT_DRAW_SURFACE_H
#define VARNEL_QVPLOT_DRAW_SURFACE_H

#include <cairo.h>

#include <cstdint>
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
};

} // namespace qvplot

#endif
