// The data-set readers of the chart description: one chart item per node
// of each data-set array, styled, filled with points or texts and entered
// into the control, with extents, interpolated points, bar maxima and text
// pixel positions written back.
#include "qvplot_plugin.h"

#include <gsl/gsl_errno.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace QVB_PLUGIN {

using namespace qvplot;

namespace {

std::string FormatId(const char* format, int32_t i) {
    char id[64];
    std::snprintf(id, sizeof id, format, i);
    return id;
}

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

COLORREF Rgb(int32_t r, int32_t g, int32_t b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// The next sample position: never behind x, so a step lost in rounding
// ends the walk instead of repeating one position.
double NextX(double x, double step, double hi) {
    const double next = std::min(x + step, hi);
    return next > x ? next : hi;
}

// The number of points a walk of the range in steps makes, for the
// reservation; 0 when it cannot be told.
int32_t ReserveCount(double range, double step) {
    const double n = range / step;
    return std::isfinite(n) && n >= 0 && n < 1e7 ? static_cast<int32_t>(n) + 1 : 0;
}

} // namespace

// --- the spline cache ------------------------------------------------------

bool SplineCache::Prepare(const gsl_interp_type* type, std::vector<double> xs,
                          std::vector<double> ys) {
    if (m_spline && type == m_type && xs == m_xs && ys == m_ys)
        return m_ready;
    Free();
    m_type = type;
    m_xs = std::move(xs);
    m_ys = std::move(ys);
    const size_t n = m_xs.size();
    if (n < gsl_interp_type_min_size(type))
        return false;
    m_accel = gsl_interp_accel_alloc();
    m_spline = gsl_spline_alloc(type, n);
    if (!m_accel || !m_spline) {
        Free();
        return false;
    }
    m_ready = gsl_spline_init(m_spline, m_xs.data(), m_ys.data(), n) == GSL_SUCCESS;
    return m_ready;
}

bool SplineCache::Eval(double x, double& y) {
    if (!m_ready || x < m_xs.front() || x > m_xs.back())
        return false;
    return gsl_spline_eval_e(m_spline, x, m_accel, &y) == GSL_SUCCESS;
}

void SplineCache::Free() {
    if (m_spline)
        gsl_spline_free(m_spline);
    if (m_accel)
        gsl_interp_accel_free(m_accel);
    m_spline = nullptr;
    m_accel = nullptr;
    m_type = nullptr;
    m_ready = false;
    m_xs.clear();
    m_ys.clear();
}

// --- steps common to every data set ----------------------------------------

void qvplot_plugin::ApplyItemKeys(CBaseCurve& item, const std::string& node, const char* idFormat,
                                  int32_t i) {
    std::string id;
    if (!ReadText(node + ".PLOT_ID", id) || id.empty())
        id = FormatId(idFormat, i);
    item.id = id;
    bool b = false;
    if (ReadBool(node + ".HIDDEN", b))
        item.hidden = b;
    if (ReadBool(node + ".CALC_EXTENDS", b))
        item.calcExtents = b;
    if (ReadBool(node + ".CLIPPING", b))
        item.clipping = b;
    item.axis = BoolOr(node + ".ALT_Y_AXIS", false) ? 4 : 2;
}

bool qvplot_plugin::ReadStyle(const std::string& node) {
    CurveStyle& style = GetLineStyle();
    int32_t r = 0, g = 0, b = 0;
    const bool colour = ReadInt(node + ".R", r) & ReadInt(node + ".G", g) & ReadInt(node + ".B", b);
    if (colour)
        style.colour = Rgb(r, g, b);
    const bool fill = ReadInt(node + ".R_BKG", r) & ReadInt(node + ".G_BKG", g) &
                      ReadInt(node + ".B_BKG", b);
    if (fill)
        style.fillColour = Rgb(r, g, b);
    else if (colour)
        style.fillColour = style.colour;
    const double w = std::max(m_lineWidthFactor * DoubleOr(node + ".WIDTH", 1.0), m_lineWidthMin);
    style.width = TruncateToInt32(w);
    style.realWidth = static_cast<float>(w);
    style.style = IntOr(node + ".PEN_STYLE", 0);
    return fill;
}

void qvplot_plugin::ReadFactors(const std::string& node, double& fx, double& fy) {
    auto factor = [&](const char* key, double chart) {
        double v = 0;
        return ReadDouble(node + "." + key, v) && std::isfinite(v) && v > 0 ? v : chart;
    };
    fx = factor("X_SCALE_FACTOR", m_scaleFactor[0]) * factor("X_UNIT_KORR_FACTOR", m_unitFactor[0]);
    fy = factor("Y_SCALE_FACTOR", m_scaleFactor[1]) * factor("Y_UNIT_KORR_FACTOR", m_unitFactor[1]);
}

qvplot_plugin::SetKeys qvplot_plugin::CommonSteps(CBaseCurve& item, const std::string& node,
                                                  const char* idFormat, int32_t i) {
    ApplyItemKeys(item, node, idFormat, i);
    ReadStyle(node);
    item.lineStyle = GetLineStyle();
    if (auto* curve = dynamic_cast<CBasePointCurve*>(&item))
        curve->markerStyle = GetMarkerStyle();
    SetKeys keys;
    ReadFactors(node, keys.fx, keys.fy);
    ReadKeyNames(node, keys);
    return keys;
}

void qvplot_plugin::ReadKeyNames(const std::string& node, SetKeys& keys) {
    std::string key;
    if (ReadText(node + ".KEY_X", key) && !key.empty())
        keys.keyX = key;
    if (ReadText(node + ".KEY_Y", key) && !key.empty())
        keys.keyY = key;
}

bool qvplot_plugin::StartWriteBack(const std::string& node, const std::string& data) {
    const bool writeBack = BoolOr(node + ".INTERPOL_RESULT", false);
    if (writeBack)
        Storage()->Delete(data.c_str());
    return writeBack;
}

void qvplot_plugin::WriteSample(const std::string& data, int32_t k, const SetKeys& keys, double x,
                                double y) {
    const std::string element = Elem(data, k);
    Storage()->SetDouble((element + "." + keys.keyX).c_str(), x);
    Storage()->SetDouble((element + "." + keys.keyY).c_str(), y);
}

void qvplot_plugin::WriteExtents(CPointHost& item, const std::string& node) {
    Storage()->SetDouble((node + ".RESULT.MIN_X").c_str(), item.MinX());
    Storage()->SetDouble((node + ".RESULT.MIN_Y").c_str(), item.MinY());
    Storage()->SetDouble((node + ".RESULT.MAX_X").c_str(), item.MaxX());
    Storage()->SetDouble((node + ".RESULT.MAX_Y").c_str(), item.MaxY());
}

bool qvplot_plugin::ReadPoint(const std::string& point, const SetKeys& keys, double& x, double& y,
                              bool& reported, const std::string& node) {
    x = y = 0;
    ReadDouble(point + "." + keys.keyX, x);
    ReadDouble(point + "." + keys.keyY, y);
    if (std::isfinite(x) && std::isfinite(y))
        return true;
    if (!reported)
        WriteLog("qvplot: " + node + ": points with a coordinate that is not a finite number left out");
    reported = true;
    return false;
}

// --- the readers -------------------------------------------------------------

void qvplot_plugin::ReadDefaultSets(Items& items) {
    const std::string array = Key("DATA");
    const int32_t count = Children(array);
    for (int32_t i = 0; i < count; ++i) {
        const std::string node = Elem(array, i);
        auto curve = std::make_unique<CPointCurve>();
        const SetKeys keys = CommonSteps(*curve, node, "20_DEFAULT%03u", i);
        const int32_t n = Children(node + ".DATA");
        curve->ReservePoints(n + 1);
        bool reported = false;
        int32_t k = 0;
        for (int32_t j = 0; j < n; ++j) {
            double x, y;
            if (ReadPoint(Elem(node + ".DATA", j), keys, x, y, reported, node))
                curve->AddPoint(x * keys.fx, y * keys.fy, k++);
        }
        WriteExtents(*curve, node);
        m_ctrl->AddItem(curve->id, curve.get());
        items.push_back(std::move(curve));
    }
}

namespace {

struct InterpolMode {
    const char* name;
    const gsl_interp_type* const* type;
};

const gsl_interp_type* InterpolType(const std::string& mode) {
    static const InterpolMode kModes[] = {
        {"GDIPLUS", &gsl_interp_akima},
        {"AKIMA", &gsl_interp_akima},
        {"SPLINE", &gsl_interp_cspline},
        {"POLYNOM", &gsl_interp_polynomial},
        {"LINEAR", &gsl_interp_linear},
        {"AKIMA_PERIODIC", &gsl_interp_akima_periodic},
        {"SPLINE_PERIODIC", &gsl_interp_cspline_periodic},
        {"STEFFEN", &gsl_interp_steffen},
    };
    for (const InterpolMode& m : kModes)
        if (SameText(mode, m.name))
            return *m.type;
    return gsl_interp_linear;
}

} // namespace

void qvplot_plugin::ReadSplineSets(Items& items) {
    const std::string array = Key("SPLINE_DATA");
    const int32_t count = Children(array);
    for (int32_t i = 0; i < count; ++i) {
        const std::string node = Elem(array, i);
        auto curve = std::make_unique<CPointCurve>();
        const SetKeys keys = CommonSteps(*curve, node, "30_SPLINE%03d", i);
        const int32_t total = Children(node + ".DATA");
        if (total < 2) {
            items.push_back(std::move(curve));
            continue;
        }
        const double minX = DoubleOr(node + ".MIN_X", -DBL_MAX);
        const double maxX = DoubleOr(node + ".MAX_X", DBL_MAX);

        // The points by ascending x, without repeated x values and without
        // jumps steeper than 25000 (outliers a spline would swing through).
        std::vector<std::pair<double, double>> pairs;
        pairs.reserve(static_cast<size_t>(total));
        bool reported = false;
        for (int32_t j = 0; j < total; ++j) {
            double x, y;
            if (ReadPoint(Elem(node + ".DATA", j), {1, 1, keys.keyX, keys.keyY}, x, y, reported,
                          node))
                pairs.emplace_back(x, y);
        }
        if (pairs.size() < 2) {
            items.push_back(std::move(curve));
            continue;
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        const double smallest = pairs.front().first, largest = pairs.back().first;
        for (size_t k = pairs.size() - 1; k >= 1; --k) {
            const auto& p = pairs[k];
            const auto& q = pairs[k - 1];
            if (p.first == q.first || std::fabs((p.second - q.second) / (p.first - q.first)) > 25000.0)
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(k));
        }
        std::vector<double> xs, ys;
        for (const auto& p : pairs) {
            xs.push_back(p.first);
            ys.push_back(p.second);
        }
        const size_t n = xs.size();

        double lo = smallest;
        if (largest > minX)
            lo = std::max(minX, smallest);
        double hi = largest;
        if (maxX > lo)
            hi = std::min(maxX, largest);

        const std::string data = node + ".INTERPOL_DATA";
        const bool writeBack = StartWriteBack(node, data);
        const std::string mode = TextOr(node + ".INTERPOL_MODE", "");
        const gsl_interp_type* type = InterpolType(mode);
        const bool plus = m_ctrl->UsesGdiPlus() && n > 3 && SameText(mode, "GDIPLUS");
        if (plus) {
            double tension = 0;
            if (ReadDouble(node + ".TENSION", tension) && tension != 0)
                curve->tension = tension;
            curve->smooth = true;
        } else {
            if (n < gsl_interp_type_min_size(type) &&
                (type == gsl_interp_akima || type == gsl_interp_akima_periodic))
                type = gsl_interp_cspline;
            if (n < 3)
                type = gsl_interp_linear;
        }
        int32_t dpx = IntOr(node + (plus ? ".GDIPLUS_DPX" : ".CURVE_DPX"), 0);
        if (dpx < 2)
            dpx = plus ? 20 : 5;
        m_splines.Prepare(type, std::move(xs), std::move(ys));
        const double step = std::fabs(hi - lo) * 0.99 / (double(m_width) / double(dpx));
        if (const int32_t reserve = ReserveCount(hi - lo, step); reserve > 0)
            curve->ReservePoints(reserve);

        int32_t k = 0;
        double previousY = 0;
        for (double x = lo; x <= hi;) {
            double y = 0;
            if (m_splines.Eval(x, y)) {
                if (plus && x == hi && previousY > 0 && y < 0)
                    y = 0;
                previousY = y;
                if (writeBack)
                    WriteSample(data, k, keys, x, y);
                curve->AddPoint(x * keys.fx, y * keys.fy, k++);
            }
            if (x >= hi)
                break;
            if (!plus && x >= hi - 1.1 * step)
                x = NextX(x, step / 5.0, hi);
            else
                x = NextX(x, step, hi);
        }
        WriteExtents(*curve, node);
        m_ctrl->AddItem(curve->id, curve.get());
        items.push_back(std::move(curve));
    }
}

void qvplot_plugin::ReadParabolaSets(Items& items) {
    const std::string array = Key("PARABEL_DATA");
    const int32_t count = Children(array);
    for (int32_t i = 0; i < count; ++i) {
        const std::string node = Elem(array, i);
        auto curve = std::make_unique<CPointCurve>();
        const SetKeys keys = CommonSteps(*curve, node, "40_PARABEL%03d", i);
        const std::string data = node + ".INTERPOL_DATA";
        const bool writeBack = StartWriteBack(node, data);
        double x0 = 0, y0 = 0;
        ReadDouble(node + "." + keys.keyX, x0);
        ReadDouble(node + "." + keys.keyY, y0);
        const double minX = DoubleOr(node + ".MIN_X", 0.0);
        const double maxX = DoubleOr(node + ".MAX_X", x0);
        // Without a point off the axis or without a range there is no
        // parabola to draw.
        if (x0 == 0 || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(minX) ||
            !std::isfinite(maxX) || maxX == minX) {
            items.push_back(std::move(curve));
            continue;
        }
        int32_t dpx = IntOr(node + ".CURVE_DPX", 0);
        if (dpx < 2)
            dpx = 10;
        const double a = y0 / (x0 * x0);
        const double step = std::fabs(maxX - minX) / (double(m_width) / double(dpx));
        if (const int32_t reserve = ReserveCount(maxX - minX, step); reserve > 0)
            curve->ReservePoints(reserve);
        int32_t k = 0;
        for (double x = minX; x <= maxX;) {
            const double y = a * x * x;
            if (writeBack)
                WriteSample(data, k, keys, x, y);
            curve->AddPoint(x * keys.fx, y * keys.fy, k++);
            if (x >= maxX)
                break;
            x = NextX(x, step, maxX);
        }
        m_ctrl->AddItem(curve->id, curve.get());
        items.push_back(std::move(curve));
    }
}

void qvplot_plugin::ReadAreaSets(Items& items) {
    const std::string array = Key("FLAECHEN_DATA");
    const int32_t count = Children(array);
    for (int32_t i = 0; i < count; ++i) {
        const std::string node = Elem(array, i);
        auto area = std::make_unique<CClosedPolygon>();
        CommonSteps(*area, node, "10_FLAECHE%03d", i);
        area->filled = true;
        const int32_t segments = Children(node + ".DATA");
        int32_t k = 0;
        for (int32_t j = 0; j < segments; ++j) {
            const std::string segment = Elem(node + ".DATA", j);
            std::string id;
            if (!ReadText(segment + ".PLOT_ID", id))
                continue;
            const auto found = m_ctrl->Items().find(id);
            if (found == m_ctrl->Items().end())
                continue;
            auto* curve = dynamic_cast<CPointHost*>(found->second);
            if (!curve || curve->Points().empty())
                continue;
            const auto& points = curve->Points();
            const double minX = DoubleOr(segment + ".MIN_X", 0);
            const double maxX = DoubleOr(segment + ".MAX_X", 0);
            const bool descending = BoolOr(segment + ".DESC", false);
            double fx = 1, fy = 1;
            ReadFactors(segment, fx, fy);
            const double lo = fx * minX, hi = fx * maxX;
            const int32_t last = static_cast<int32_t>(points.size()) - 1;
            int32_t b = 0, e = last;
            if (lo > 0) {
                b = last;
                for (int32_t p = 0; p <= last; ++p)
                    if (!(points[p].x < lo)) {
                        b = p;
                        break;
                    }
            }
            if (hi > 0) {
                e = b;
                for (int32_t p = last; p >= b; --p)
                    if (!(points[p].x > hi)) {
                        e = p;
                        break;
                    }
            }
            if (descending)
                for (int32_t p = e; p >= b; --p)
                    area->AddPoint(points[p].x, points[p].y, k++);
            else
                for (int32_t p = b; p <= e; ++p)
                    area->AddPoint(points[p].x, points[p].y, k++);
        }
        m_ctrl->AddItem(area->id, area.get());
        items.push_back(std::move(area));
    }
}

void qvplot_plugin::ReadBarSets(Items& items, bool first) {
    const std::string array = Key("BAR_DATA");
    const int32_t count = Children(array);
    const double fX = m_unitFactor[0] * m_scaleFactor[0];
    const double fY = m_scaleFactor[1] * m_unitFactor[1];
    if (first) {
        double maxX = 0.0, maxY = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            const std::string node = Elem(array, i);
            auto bar = std::make_unique<CClosedPolygon>();
            const SetKeys keys = CommonSteps(*bar, node, "15_BAR%03d", i);
            bar->filled = true;
            const int32_t n = Children(node + ".DATA");
            bool reported = false;
            for (int32_t j = 0; j < n; ++j) {
                double x, y;
                if (!ReadPoint(Elem(node + ".DATA", j), keys, x, y, reported, node))
                    continue;
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
            bar->calcExtents = false; // the corners come in the second pass
            bar->fixedExtents = true;
            bar->SetMinX(0);
            bar->SetMinY(0);
            bar->SetMaxX(fX * maxX);
            bar->SetMaxY(fY * maxY);
            bar->calcExtents = true;
            m_ctrl->AddItem(bar->id, bar.get());
            items.push_back(std::move(bar));
        }
        if (count > 0) {
            Storage()->SetDouble(Key("BAR_MAX_X").c_str(), maxX);
            Storage()->SetDouble(Key("BAR_MAX_Y").c_str(), maxY);
        }
        return;
    }
    const double barMaxX = DoubleOr(Key("BAR_MAX_X"), 0.0);
    DoubleOr(Key("BAR_MAX_Y"), 0.0);
    const double px = m_ctrl->XToPixel(m_unitFactor[0] * barMaxX * m_scaleFactor[0]);
    // Pixels to data units; a chart whose maximum sits on pixel 0 has no
    // such scale and its bars stay without width.
    const double perPixel = px != 0 ? barMaxX / px : 0.0;
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < items.size(); ++i) {
        const std::string node = Elem(array, i);
        auto* bar = static_cast<CClosedPolygon*>(items[static_cast<size_t>(i)].get());
        SetKeys keys;
        ReadKeyNames(node, keys);
        const int32_t n = Children(node + ".DATA");
        bool reported = true; // reported in the first pass
        int32_t k = 0;
        const bool calc = bar->calcExtents;
        bar->calcExtents = false; // the fixed extents stay those of the first pass
        for (int32_t j = 0; j < n; ++j) {
            const std::string point = Elem(node + ".DATA", j);
            double x, y;
            if (!ReadPoint(point, keys, x, y, reported, node))
                continue;
            const double w = DoubleOr(point + ".WIDTH", m_width * 5 / 100.0) * perPixel;
            const double o = DoubleOr(point + ".OFFSET", 0.0) * perPixel;
            bar->AddPoint((x - w / 2 + o) * fX, 0, k++);
            bar->AddPoint((x - w / 2 + o) * fX, y * fY, k++);
            bar->AddPoint((x + w / 2 + o) * fX, y * fY, k++);
            bar->AddPoint((x + w / 2 + o) * fX, 0, k++);
        }
        bar->calcExtents = calc;
    }
}

void qvplot_plugin::ReadPointSets(Items& items) {
    const std::string array = Key("POINTS_DATA");
    const int32_t count = Children(array);
    for (int32_t i = 0; i < count; ++i) {
        const std::string node = Elem(array, i);
        if (Storage()->Exists((node + ".DATA[0].OFFSET_X").c_str()))
            continue;
        auto set = std::make_unique<CPointSet>();
        ApplyItemKeys(*set, node, "50_POINTS%03d", i);
        ReadStyle(node);
        SetKeys keys;
        ReadFactors(node, keys.fx, keys.fy);
        std::string style;
        ReadText(node + ".STYLE", style);
        int32_t code = 16;
        const std::pair<const char*, int32_t> kMarkers[] = {
            {"FULLCIRCLE", 17}, {"RECTANGLE", 18}, {"NORMALCROSS", 19}, {"DIAGCROSS", 20},
            {"STAR", 21}};
        for (const auto& [name, marker] : kMarkers)
            if (SameText(style, name))
                code = marker;
        GetLineStyle().style = code;
        set->lineStyle = GetLineStyle();
        ReadKeyNames(node, keys);
        const int32_t n = Children(node + ".DATA");
        set->ReservePoints(n + 1);
        bool reported = false;
        int32_t k = 0;
        for (int32_t j = 0; j < n; ++j) {
            double x, y;
            if (ReadPoint(Elem(node + ".DATA", j), keys, x, y, reported, node))
                set->AddPoint(x * keys.fx, y * keys.fy, k++);
        }
        m_ctrl->AddItem(set->id, set.get());
        items.push_back(std::move(set));
    }
}

void qvplot_plugin::ReadOperatingPoint(CPointSet& point, CPointCurve& curve) {
    double x = 0, y = 0;
    ReadDouble(Key("PARABEL.X"), x);
    ReadDouble(Key("PARABEL.Y"), y);
    if (!(x > 0 && y > 0) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const double ux = m_unitFactor[0], uy = m_unitFactor[1];
    const double sx = m_scaleFactor[0], sy = m_scaleFactor[1];
    // No range to place it in: nothing to draw.
    if (!(m_range[1] > m_range[0]) || !(m_range[3] > m_range[2]))
        return;
    if (ux * x < m_range[0] || ux * x > m_range[1] || uy * y < m_range[2] || uy * y > m_range[3])
        return;
    COLORREF colour = Rgb(255, 0, 0);
    if (Storage()->Exists(Key("PARABEL.R").c_str()))
        colour = Rgb(IntOr(Key("PARABEL.R"), 0), IntOr(Key("PARABEL.G"), 0),
                     IntOr(Key("PARABEL.B"), 0));
    int32_t width = IntOr(Key("PARABEL.WIDTH"), 0);
    if (width <= 0)
        width = 1;
    const double w = std::max(width * m_lineWidthFactor, m_lineWidthMin);
    int32_t pointWidth = IntOr(Key("PARABEL.POINT_WIDTH"), 0);
    if (pointWidth <= 0)
        pointWidth = 10;
    if (m_lineWidthFactor > 1)
        pointWidth += TruncateToInt32(w);

    CurveStyle& style = GetLineStyle();
    style.SetStyle(colour, colour, 17, pointWidth, static_cast<float>(pointWidth));
    point.lineStyle = style;
    point.id = "70_POINT_BP";
    point.AddPoint(ux * x * sx, uy * y * sy, 0);
    m_ctrl->AddItem(point.id, &point);

    style.colour = colour;
    style.style = 0;
    style.width = TruncateToInt32(w);
    style.realWidth = static_cast<float>(w);
    curve.lineStyle = style;
    curve.markerStyle = GetMarkerStyle();
    const double a = y / (x * x);
    double max = DoubleOr(Key("PARABEL.MAX_X"), 0);
    if (!(max > 0) || !std::isfinite(max))
        max = m_range[1] / ux;
    int32_t dpx = IntOr(Key("PARABEL.CURVE_DPX"), 0);
    if (dpx < 2)
        dpx = 10;
    const double limitY = m_range[3] / uy;
    const double step = max / (double(m_width) / double(dpx));
    if (const int32_t reserve = ReserveCount(max, step); reserve > 0)
        curve.ReservePoints(reserve);
    if (max >= 0 && std::isfinite(max)) {
        int32_t i = 0;
        for (double t = 0;;) {
            const double yt = a * t * t;
            if (yt >= limitY)
                break;
            curve.AddPoint(t * ux * sx, yt * sy * uy, i++);
            if (t >= max)
                break;
            t = NextX(t, step, max);
        }
    }
    if (curve.Points().size() > 1) {
        curve.id = "70_PARABEL_BP";
        m_ctrl->AddItem(curve.id, &curve);
    }
}

void qvplot_plugin::ReadTextSets(Items& texts, bool onlyNew) {
    const std::string array = Key("TEXT_DATA");
    const int32_t count = Children(array);
    for (int32_t i = 0; i < count; ++i) {
        const std::string node = Elem(array, i);
        std::string name = m_textFontName, given;
        if (ReadText(node + ".FONTNAME", given) && !given.empty())
            name = given;
        int32_t size = IntOr(node + ".FONTSIZE", 0);
        if (size < 1)
            size = m_textFontSize;
        auto set = std::make_unique<CTextSet>(
            name == m_textFontName && size == m_textFontSize ? m_textFont
                                                             : CreateTextFont(name, size));
        const std::string align = TextOr(node + ".ALIGN", "");
        set->align = SameText(align, "RIGHT") ? TA_RIGHT : SameText(align, "CENTER") ? TA_CENTER
                                                                                    : TA_LEFT;
        set->dataCoordinates = false;
        ApplyItemKeys(*set, node, "60_TEXT%03d", i);
        set->transparent = !ReadStyle(node);
        set->lineStyle = GetLineStyle();
        SetKeys keys;
        ReadFactors(node, keys.fx, keys.fy);
        ReadKeyNames(node, keys);
        const int32_t n = Children(node + ".DATA");
        for (int32_t j = 0; j < n; ++j) {
            const std::string element = Elem(node + ".DATA", j);
            double x = 0, y = 0;
            ReadDouble(element + "." + keys.keyX, x);
            ReadDouble(element + "." + keys.keyY, y);
            if (!onlyNew) {
                x = m_ctrl->XToPixel(x * keys.fx);
                y = m_ctrl->YToPixel(y * keys.fy);
                Storage()->SetDouble((element + "." + keys.keyX).c_str(), x);
                Storage()->SetDouble((element + "." + keys.keyY).c_str(), y);
            }
            CTextSet::Text text;
            text.text = TextOr(element + ".TEXT", "");
            text.x = double(int64_t(TruncateToInt32(x)) + IntOr(element + ".OFFSET_X", 0));
            text.y = double(int64_t(TruncateToInt32(y)) + IntOr(element + ".OFFSET_Y", 0));
            if (static_cast<size_t>(j) < set->texts.size())
                set->texts[static_cast<size_t>(j)] = text;
            else
                set->texts.push_back(text);
        }
        m_ctrl->AddItem(set->id, set.get());
        texts.push_back(std::move(set));
    }
}

} // namespace QVB_PLUGIN
