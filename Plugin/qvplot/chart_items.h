// The chart items: what the chart control draws inside its plot area.
// CBaseCurve holds identity, line style and flags; CPointHost a point list
// with its extents; CBasePointCurve fill and marker settings. The kinds
// are curves (CPointCurve), closed polygons (CClosedPolygon) and point
// markers (CPointSet).
#ifndef VARNEL_QVPLOT_CHART_ITEMS_H
#define VARNEL_QVPLOT_CHART_ITEMS_H

#include "draw_surface.h"

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace qvplot {

// System colours as constants (no desktop here).
constexpr COLORREF kColourButtonText = 0x000000;
constexpr COLORREF kColourWindow = 0xFFFFFF;

// A y of exactly this value is a gap; as a minimum it means "no extent".
constexpr double kNoExtent = DBL_MAX;

struct CurveStyle {
    COLORREF colour = kColourButtonText;
    COLORREF fillColour = kColourWindow;
    int32_t style = 0;
    int32_t width = 1;
    float realWidth = 1.0f;

    // A negative real width is replaced by the integer width.
    void SetStyle(COLORREF c, COLORREF fill, int32_t code, int32_t w, float real) {
        colour = c;
        fillColour = fill;
        style = code;
        width = w;
        realWidth = real < 0 ? static_cast<float>(w) : real;
    }
    bool operator==(const CurveStyle&) const = default;
};

// (int)v, toward zero, saturated: NaN gives 0, values beyond int32 its
// bounds.
int32_t TruncateToInt32(double v);

// The dash pattern of a geometric pen of style code 1 to 4 and width w.
std::vector<double> MakeDashPattern(int32_t style, int32_t width);
// The pen an item draws with (see CBaseCurve::Draw).
Pen MakeItemPen(const CurveStyle& style);

// What items need of the chart control.
class ChartContext {
public:
    virtual ~ChartContext() = default;
    virtual int32_t XToPixel(double x) = 0;
    virtual int32_t YToPixel(double y) = 0;
    virtual int32_t Y2ToPixel(double y) = 0;
    // y by axis code: 2 primary, 4 alternate, any other code 0.
    int32_t AxisToPixel(double y, int32_t axis) {
        return axis == 2 ? YToPixel(y) : axis == 4 ? Y2ToPixel(y) : 0;
    }
    virtual DrawSurface& GetDrawingDC() = 0;
    // The bottom edge of the plot area, client pixels.
    virtual int32_t PlotBottom() = 0;
    // Whether curves are drawn through GDI+, and its smoothing.
    virtual bool UsesGdiPlus() = 0;
    virtual bool Antialiased() = 0;
    virtual bool RecordingMetafile() { return false; }
    virtual SIZE MeasureText(const std::string& text) = 0;
    virtual void DrawTextInRect(const std::string& text, const RECT& rect) = 0;
};

class CBaseCurve {
public:
    virtual ~CBaseCurve() = default;
    virtual bool GetMinX(double& out) = 0;
    virtual double MinX() = 0;
    virtual bool GetMaxX(double& out) = 0;
    virtual double MaxX() = 0;
    virtual bool GetMinY(double& out) = 0;
    virtual double MinY() = 0;
    virtual bool GetMaxY(double& out) = 0;
    virtual double MaxY() = 0;
    virtual void Draw(ChartContext& control, int32_t pass);
    virtual bool FindNeighbours(ChartContext& control, int32_t& left, int32_t& right, int32_t x,
                                int32_t y) = 0;
    virtual std::unique_ptr<CBaseCurve> Clone() const = 0;
    virtual void DrawItem(ChartContext& control, POINT& last, int32_t pass) = 0;
    virtual void DrawLabel(ChartContext& control);
    virtual bool IsEqual(const CBaseCurve* other) const;
    virtual void CopyFrom(const CBaseCurve* source);

    CurveStyle lineStyle;
    RECT labelRect;
    std::string id;
    std::string label;
    bool hidden = false;
    bool calcExtents = true;
    bool clipping = true;
    bool labelShown = false;
    int32_t axis = 2;

protected:
    void CopyBaseInto(CBaseCurve& copy) const;
};

class CPointHost : public CBaseCurve {
public:
    struct Point {
        double x;
        double y;
    };
    bool GetMinX(double& out) override { return (out = MinX()), true; }
    double MinX() override { return ReportMin(m_minX); }
    bool GetMaxX(double& out) override { return (out = MaxX()), true; }
    double MaxX() override { return ReportMax(m_minX, m_maxX); }
    bool GetMinY(double& out) override { return (out = MinY()), true; }
    double MinY() override { return ReportMin(m_minY); }
    bool GetMaxY(double& out) override { return (out = MaxY()), true; }
    double MaxY() override { return ReportMax(m_minY, m_maxY); }
    bool FindNeighbours(ChartContext& control, int32_t& left, int32_t& right, int32_t x,
                        int32_t y) override;
    bool IsEqual(const CBaseCurve* other) const override;
    void CopyFrom(const CBaseCurve* source) override;
    virtual void SetMinX(double v) { m_minX = v; }
    virtual void SetMaxX(double v) { m_maxX = v; }
    virtual void SetMinY(double v) { m_minY = v; }
    virtual void SetMaxY(double v) { m_maxY = v; }

    void AddPoint(double x, double y, int32_t index);
    void ReservePoints(int32_t count);
    void RecalcExtents();
    const std::vector<Point>& Points() const { return m_points; }
    double StoredMinX() const { return m_minX; }
    double StoredMaxX() const { return m_maxX; }
    double StoredMinY() const { return m_minY; }
    double StoredMaxY() const { return m_maxY; }

protected:
    void CopyHostInto(CPointHost& copy) const;
    static bool IsGap(const Point& p) { return p.y == kNoExtent; }

private:
    double ReportMin(double stored) const {
        return calcExtents && !hidden && stored != kNoExtent ? stored : 0.0;
    }
    double ReportMax(double storedMin, double storedMax) const {
        if (!calcExtents || hidden)
            return 0.0;
        if (storedMax == -kNoExtent)
            return 1.0;
        return storedMax != storedMin ? storedMax : storedMax * 1.05;
    }

    std::vector<Point> m_points;
    double m_minX = kNoExtent;
    double m_minY = kNoExtent;
    double m_maxX = -kNoExtent;
    double m_maxY = -kNoExtent;
};

class CBasePointCurve : public CPointHost {
public:
    bool filled = false;
    bool markers = false;
    CurveStyle markerStyle;

protected:
    // Markers on the given client points with a solid pen of width 1 in the
    // marker colour and a brush of the marker fill colour.
    void DrawMarkers(DrawSurface& dc, const std::vector<POINT>& points) const;
};

class CClosedPolygon final : public CBasePointCurve {
public:
    double MinX() override { return fixedExtents ? CBasePointCurve::MinX() : 0.0; }
    double MaxX() override { return fixedExtents ? CBasePointCurve::MaxX() : 0.0; }
    double MinY() override { return fixedExtents ? CBasePointCurve::MinY() : 0.0; }
    double MaxY() override { return fixedExtents ? CBasePointCurve::MaxY() : 0.0; }
    std::unique_ptr<CBaseCurve> Clone() const override;
    void DrawItem(ChartContext& control, POINT& last, int32_t pass) override;

    bool fixedExtents = false;
};

class CPointCurve final : public CBasePointCurve {
public:
    std::unique_ptr<CBaseCurve> Clone() const override;
    void DrawItem(ChartContext& control, POINT& last, int32_t pass) override;

    bool smooth = false;
    double tension = 0.0;

private:
    void DrawPlus(ChartContext& control, POINT& last);
};

class CPointSet final : public CPointHost {
public:
    std::unique_ptr<CBaseCurve> Clone() const override;
    void DrawItem(ChartContext& control, POINT& last, int32_t pass) override;
};

// Texts written onto the chart with one font, colour (the line style's
// colour), background rule (the fill colour when not transparent) and
// alignment. Positions are client pixels, or chart data on the primary
// axis with dataCoordinates set; (x2, y2) is the hit rectangle's corner.
class CTextSet final : public CBaseCurve {
public:
    struct Text {
        std::string text; // UTF-8
        double x = 0, y = 0, x2 = 0, y2 = 0;
    };
    CTextSet() : font(DefaultGuiFont()) {}
    explicit CTextSet(const Font& f) : font(f) {}

    bool GetMinX(double&) override { return false; }
    double MinX() override { return ReportMin(m_minX); }
    bool GetMaxX(double&) override { return false; }
    double MaxX() override { return ReportMax(m_minX, m_maxX); }
    bool GetMinY(double&) override { return false; }
    double MinY() override { return ReportMin(m_minY); }
    bool GetMaxY(double&) override { return false; }
    double MaxY() override { return ReportMax(m_minY, m_maxY); }
    bool FindNeighbours(ChartContext& control, int32_t& left, int32_t& right, int32_t x,
                        int32_t y) override;
    std::unique_ptr<CBaseCurve> Clone() const override;
    void DrawItem(ChartContext& control, POINT& last, int32_t pass) override;
    void DrawLabel(ChartContext&) override {}
    bool IsEqual(const CBaseCurve* other) const override;
    void CopyFrom(const CBaseCurve* source) override;

    std::vector<Text> texts;
    Font font;
    bool transparent = true;
    bool dataCoordinates = false;
    uint32_t align = TA_LEFT;

private:
    void CopyContent(const CTextSet& source);
    double ReportMin(double stored) const {
        return dataCoordinates && stored != kNoExtent ? stored : 0.0;
    }
    double ReportMax(double storedMin, double storedMax) const {
        if (!dataCoordinates || storedMax == -kNoExtent)
            return 1.0;
        return storedMax != storedMin ? storedMax : storedMax * 1.05;
    }
    double m_minX = kNoExtent;
    double m_minY = kNoExtent;
    double m_maxX = -kNoExtent;
    double m_maxY = -kNoExtent;
};

// One marker at (x, y) by the style's code and width, with the selected
// pen and brush (code 16 and every unknown code: a circle filled with the
// style's fill colour).
using MarkerPainter = void (*)(DrawSurface& dc, int32_t x, int32_t y, const CurveStyle& style);
MarkerPainter GetMarkerPainter(int32_t code);

} // namespace qvplot

#endif
