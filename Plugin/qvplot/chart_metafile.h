// Recording a chart as a metafile: SurfaceRecorders that turn each drawing
// operation of the surface into EMF records (GDI records only) or into WMF
// records with the EMF of the same paint embedded, with the pens, brushes
// and fonts they need.
#ifndef VARNEL_QVPLOT_CHART_METAFILE_H
#define VARNEL_QVPLOT_CHART_METAFILE_H

#include "draw_surface.h"

#include <memory>
#include <string>

namespace qvplot {

class EmfRecorder final : public SurfaceRecorder {
public:
    // A picture of width x height device pixels (96 per inch). A dual
    // recording also holds EMF+ records (in comment records) for the GDI+
    // operations, each followed by its GDI records.
    EmfRecorder(int32_t width, int32_t height, bool dual = false);
    ~EmfRecorder() override;
    EmfRecorder(const EmfRecorder&) = delete;
    EmfRecorder& operator=(const EmfRecorder&) = delete;

    // Ends the recording: the file's bytes. False (why says it) when the
    // records could not be made.
    bool Bytes(std::string& out, std::string& why);
    // Ends the recording and writes the file.
    bool Finish(const std::string& file, std::string& why);

    void Line(const Pen& pen, POINT from, POINT to) override;
    void Polygon(const Pen& pen, const Brush& brush, FillMode mode,
                 const std::vector<POINT>& points) override;
    void Rectangle(const Pen& pen, const Brush& brush, const RECT& r) override;
    void Ellipse(const Pen& pen, const Brush& brush, const RECT& r) override;
    void FillRect(const RECT& r, COLORREF colour) override;
    void FillPolygonF(const std::vector<PointF>& points, uint32_t argb) override;
    void LinesF(const std::vector<PointF>& points, uint32_t argb, float width) override;
    void BezierF(const std::vector<PointF>& points, uint32_t argb, float width) override;
    void FillRectF(float x, float y, float w, float h, uint32_t argb) override;
    void Text(const std::string& text, const Font& font, double x, double y, double angle,
              int32_t width, int32_t height, uint32_t textArgb, uint32_t bkArgb,
              bool plus) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A Windows metafile in device pixels (MM_ANISOTROPIC, window extent = the
// picture): the EMF of the same paint comes first, in comment records
// (META_ESCAPE, enhanced-metafile comments), then the WMF records.
class WmfRecorder final : public SurfaceRecorder {
public:
    WmfRecorder(int32_t width, int32_t height);
    ~WmfRecorder() override;
    WmfRecorder(const WmfRecorder&) = delete;
    WmfRecorder& operator=(const WmfRecorder&) = delete;

    bool Finish(const std::string& file, std::string& why);

    void Line(const Pen& pen, POINT from, POINT to) override;
    void Polygon(const Pen& pen, const Brush& brush, FillMode mode,
                 const std::vector<POINT>& points) override;
    void Rectangle(const Pen& pen, const Brush& brush, const RECT& r) override;
    void Ellipse(const Pen& pen, const Brush& brush, const RECT& r) override;
    void FillRect(const RECT& r, COLORREF colour) override;
    void FillPolygonF(const std::vector<PointF>& points, uint32_t argb) override;
    void LinesF(const std::vector<PointF>& points, uint32_t argb, float width) override;
    void BezierF(const std::vector<PointF>& points, uint32_t argb, float width) override;
    void FillRectF(float x, float y, float w, float h, uint32_t argb) override;
    void Text(const std::string& text, const Font& font, double x, double y, double angle,
              int32_t width, int32_t height, uint32_t textArgb, uint32_t bkArgb,
              bool plus) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
    EmfRecorder m_emf;
};

} // namespace qvplot

#endif
