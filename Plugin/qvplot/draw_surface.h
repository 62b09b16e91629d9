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

// The system colours of the etched edge, as constants (no desktop here).
constexpr COLORREF kColourShadow = 0x808080;
constexpr COLORREF kColourHighlight = 0xFFFFFF;

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

// A GDI colour as an opaque GDI+ colour 0xAARRGGBB.
inline uint32_t OpaqueArgb(COLORREF c) {
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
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

// DrawText format flags (combined by or).
constexpr uint32_t DT_LEFT = 0x00;
constexpr uint32_t DT_CENTER = 0x01;
constexpr uint32_t DT_RIGHT = 0x02;
constexpr uint32_t DT_VCENTER = 0x04;
constexpr uint32_t DT_BOTTOM = 0x08;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;

// Alignment of GDI+ text within its layout rectangle.
enum class StringAlign { Near = 0, Center = 1, Far = 2 };

enum class BkMode { Transparent = 1, Opaque = 2 };

enum class FillMode { Alternate = 1, Winding = 2 };

// Receives what a surface draws, in device pixels, while a metafile is
// being recorded: GDI operations with the surface's pen and brush, GDI+
// ones with their ARGB colours, texts as their box's corner turned by an
// angle (radians, counter-clockwise) about it.
class SurfaceRecorder {
public:
    virtual ~SurfaceRecorder() = default;
    virtual void Line(const Pen& pen, POINT from, POINT to) = 0;
    virtual void Polygon(const Pen& pen, const Brush& brush, FillMode mode,
                         const std::vector<POINT>& points) = 0;
    virtual void Rectangle(const Pen& pen, const Brush& brush, const RECT& r) = 0;
    virtual void Ellipse(const Pen& pen, const Brush& brush, const RECT& r) = 0;
    virtual void FillRect(const RECT& r, COLORREF colour) = 0;
    virtual void FillPolygonF(const std::vector<PointF>& points, uint32_t argb) = 0;
    virtual void LinesF(const std::vector<PointF>& points, uint32_t argb, float width) = 0;
    // A start point and three points per Bezier segment.
    virtual void BezierF(const std::vector<PointF>& points, uint32_t argb, float width) = 0;
    virtual void FillRectF(float x, float y, float w, float h, uint32_t argb) = 0;
    // plus: written the GDI+ way (DrawStringF).
    virtual void Text(const std::string& text, const Font& font, double x, double y, double angle,
                      int32_t width, int32_t height, uint32_t textArgb, uint32_t bkArgb,
                      bool plus) = 0;
};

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
    uint32_t CurrentTextAlign() const { return m_align; }
    COLORREF CurrentTextColour() const { return m_textColour; }
    BkMode CurrentBkMode() const { return m_bkMode; }
    COLORREF CurrentBkColour() const { return m_bkColour; }
    // The text's extent in the selected font, unrotated.
    void GetTextExtent(const std::string& text, int32_t& cx, int32_t& cy);
    // Writes the text with its reference point at (x, y) by the alignment.
    void TextOut(int32_t x, int32_t y, const std::string& text);
    // Writes the text inside the rectangle by the DT_ flags, clipped to it
    // unless DT_NOCLIP; vertical centring and bottom alignment only with
    // DT_SINGLELINE.
    void DrawText(const std::string& text, const RECT& rect, uint32_t flags);
    // Fills the pixels [left, right) x [top, bottom) with a solid colour.
    void FillRect(const RECT& rect, COLORREF colour);
    // The etched edge of a rectangle (EDGE_ETCHED, BF_RECT): a sunken outer
    // and a raised inner border in the shadow and highlight colours.
    void DrawEtchedEdge(const RECT& rect);

    // GDI+ drawing: colours 0xAARRGGBB; dash style 0 solid, 1 dash, 2 dot,
    // 3 dash-dot, 4 dash-dot-dot, 5 custom (drawn solid).
    void SetSmoothing(bool antialias) { m_smooth = antialias; }
    void FillPolygonF(const std::vector<PointF>& points, uint32_t argb);
    void DrawLinesF(const std::vector<PointF>& points, uint32_t argb, float width, int32_t dash);
    // A cardinal spline; tension 0 is the default 0.5.
    void DrawCurveF(const std::vector<PointF>& points, uint32_t argb, float width, int32_t dash,
                    float tension);

    // A GDI+ integer line (DrawLineI): both end pixels are covered.
    void DrawLineI(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t argb, float width);
    void FillRectangleF(float x, float y, float w, float h, uint32_t argb);
    // GDI+ text (DrawString) in the font, in the layout rectangle (x, y,
    // w, h) by the alignments, or from the point (x, y) when w and h are 0
    // (centre and far alignment then move it back along its direction by
    // half or all of its width, rounded up); the text is turned counter-
    // clockwise by quarterTurns x 90 degrees about (x, y). lineLimit keeps
    // it to one line. A bkArgb with alpha fills the text's box first.
    void DrawStringF(const std::string& text, const Font& font, float x, float y, float w, float h,
                     StringAlign horizontal, StringAlign vertical, bool lineLimit, uint32_t argb,
                     int32_t quarterTurns = 0, uint32_t bkArgb = 0);

    // Whoever draws on the context directly may change its state.
    cairo_t* Context() {
        m_strokePenValid = false;
        return m_cr;
    }
    // Every drawing operation is also handed to the recorder (borrowed)
    // while one is set.
    void SetRecorder(SurfaceRecorder* recorder) { m_recorder = recorder; }

private:
    void StrokeWithPen();
    void FillWithBrush(bool evenOdd);
    void SetGdiColour(COLORREF colour);
    void SetPlusPen(uint32_t argb, float width, int32_t dash);
    void SetArgb(uint32_t argb);
    // Shows a laid-out text turned by angle (radians, counter-clockwise)
    // about (x, y), its box moved by (dx, dy) before the turn; an opaque
    // box of the layout's size first when bkArgb has alpha.
    void ShowLayout(void* layout, const Font& font, double x, double y, double angle, double dx,
                    double dy, uint32_t bkArgb, uint32_t textArgb, bool plus = false);

    int32_t m_width;
    int32_t m_height;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
    Pen m_pen;
    // The pen whose state the context holds since the last stroke, while
    // no other drawing changed it.
    Pen m_strokePen;
    bool m_strokePenValid = false;
    Brush m_brush;
    FillMode m_fill = FillMode::Alternate;
    POINT m_position;
    bool m_smooth = false;
    Font m_font;
    uint32_t m_align = TA_LEFT;
    COLORREF m_textColour = 0;
    BkMode m_bkMode = BkMode::Opaque;
    COLORREF m_bkColour = 0xFFFFFF;
    SurfaceRecorder* m_recorder = nullptr;
};

} // namespace qvplot

#endif
