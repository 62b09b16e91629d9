// The chart plug-in object and the chart description: the chart-level keys,
// the order of one "plotImage" build, the image file and the values written
// back. The data-set readers are in plot_datasets.cpp.
#include "qvplot_plugin.h"

#include "chart_export.h"

#include <gsl/gsl_errno.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace QVB_PLUGIN {

using namespace qvplot;

namespace {

// The size includes the terminating zero, which is why m_textLength is one less.
constexpr int32_t kTextBufferSize = 2048;
constexpr int32_t kMinPicture = 16;
constexpr int32_t kMaxPictureSide = 16384;
// 67,108,864 pixels. The side limit alone would allow four times as many; 16384 x 4096 is exactly
// at the limit.
constexpr int64_t kMaxPicturePixels = int64_t(64) << 20;
// Left, right, top, bottom: the same order as m_margin and the key list in Build.
constexpr int32_t kDefaultMargins[4] = {5, 34, 20, 30};

// A factor that is 0, negative or not finite would scale every value to
// nothing or to NaN: it counts as 1.
double UsableFactor(double f) { return std::isfinite(f) && f > 0 ? f : 1.0; }

// The image format becomes part of a file name: only short texts of
// letters, digits and "+" are taken.
bool IsFormatText(const std::string& s) {
    if (s.empty() || s.size() > 8)
        return false;
    // The character is taken as unsigned because isalnum is undefined for negative values. "emf+"
    // passes, while dots and path separators are refused.
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '+')
            return false;
    return true;
}

} // namespace

qvplot_plugin::~qvplot_plugin() { Reset(); }

void qvplot_plugin::Init() {
    // A GSL error (points not strictly increasing) must not abort the
    // process: the spline then stays uninitialised and its samples fail.
    gsl_set_error_handler_off();
    // Reset drops the text buffer and ResetWorkState allocates it again, so the two must run in
    // this order.
    Reset();
    ResetWorkState();
}

// Returns to the state before any chart and frees the control, the styles, the text buffer and the
// splines. ReadText writes to m_text without a check, so ResetWorkState has to follow before
// anything is read again.
void qvplot_plugin::Reset() {
    m_ctrl.reset();
    m_lineStyle.reset();
    m_markerStyle.reset();
    m_text.reset();
    m_textLength = 0;
    for (int32_t k = 0; k < 4; ++k)
        m_unitFactor[k] = m_scaleFactor[k] = 1.0;
    // 0 selects logarithmic axes; every other value is treated as linear.
    m_scaleType = 1;
    m_gridHidden = false;
    m_gridOnTop = true;
    m_width = 800;
    m_height = 600;
    std::memcpy(m_margin, kDefaultMargins, sizeof m_margin);
    for (double& r : m_range)
        r = 0;
    m_lineWidthFactor = m_lineWidthMin = m_fontSizeFactor = 1.0;
    m_textFontSize = 0;
    m_textFontName.clear();
    m_splines.Free();
}

void qvplot_plugin::RegisterFunctions() {
    AddFunction("reset", &qvplot_plugin::ResetFunction, 0);
    AddFunction("plotImage", &qvplot_plugin::BuildChart, 1);
}

void qvplot_plugin::ResetFunction(PluginValue&, PluginValue&) {
    Reset();
    ResetWorkState();
}

// Allocates the text buffer only if it is gone, but sets both styles back each time.
void qvplot_plugin::ResetWorkState() {
    if (!m_text) {
        m_text = std::make_unique<char[]>(kTextBufferSize);
        m_textLength = kTextBufferSize - 1;
    }
    ResetStyles();
}

// The two style objects live on between calls and are overwritten while keys are read, so Build
// calls this before reading the chart keys; otherwise colours from the previous chart would carry
// over.
void qvplot_plugin::ResetStyles() {
    GetLineStyle().SetStyle(0x0000FF, 0, 0, 2, 2.0f);
    GetMarkerStyle().SetStyle(0, 0, 21, 8, 8.0f);
}

// Created on first use. The reference stays valid until Reset drops the object, so it should not
// be kept across a reset.
CurveStyle& qvplot_plugin::GetLineStyle() {
    if (!m_lineStyle)
        m_lineStyle = std::make_unique<CurveStyle>();
    return *m_lineStyle;
}

CurveStyle& qvplot_plugin::GetMarkerStyle() {
    if (!m_markerStyle)
        m_markerStyle = std::make_unique<CurveStyle>();
    return *m_markerStyle;
}

// The control's surface is its window; a picture of another size needs a
// new one.
CPlotChartCtrl& qvplot_plugin::EnsureChartCtrl() {
    // Build has checked m_width and m_height before it gets here. A control of the right size is
    // reused and only its chart is reset, which also keeps its label font until Build finds a
    // changed setting.
    if (m_ctrl && (m_ctrl->Window().Width() != m_width || m_ctrl->Window().Height() != m_height))
        m_ctrl.reset();
    if (!m_ctrl) {
        m_ctrl = std::make_unique<CPlotChartCtrl>(m_width, m_height);
        // The callback captures this, which holds because the plug-in owns the control.
        m_ctrl->logLine = [this](const std::string& line) { WriteLog(line); };
    } else {
        m_ctrl->ResetChart();
    }
    return *m_ctrl;
}

// A size of 0 and an empty name keep the default font's values. The size factor applies to the
// default height as well: a size of 12 with factor 1.5 gives 18.
Font qvplot_plugin::CreateTextFont(const std::string& name, int32_t size) const {
    Font font = DefaultGuiFont();
    if (size != 0)
        font.height = size;
    if (!name.empty())
        font.face = name.substr(0, 32);
    font.height = TruncateToInt32(font.height * m_fontSizeFactor);
    return font;
}

// Store reads: false when the key is missing (the target then holds what
// the storage interface gives: 0, false or the empty text).
bool qvplot_plugin::ReadBool(const std::string& path, bool& out) {
    return Storage()->GetBool(path.c_str(), &out);
}
bool qvplot_plugin::ReadInt(const std::string& path, int32_t& out) {
    return Storage()->GetInt(path.c_str(), &out);
}
bool qvplot_plugin::ReadDouble(const std::string& path, double& out) {
    return Storage()->GetDouble(path.c_str(), &out);
}
bool qvplot_plugin::ReadText(const std::string& path, std::string& out) {
    // The buffer is shared by all text reads, so it is emptied first: a read that stores nothing
    // then gives the empty text, not the previous key's value. The last byte is set to zero
    // afterwards so that the copy always ends inside the buffer.
    m_text[0] = '\0';
    const bool read = Storage()->GetString(path.c_str(), m_text.get(), m_textLength);
    m_text[kTextBufferSize - 1] = '\0';
    out = m_text.get();
    return read;
}
// The fallback stands in only for a missing key; a stored false is returned as false. The three
// functions below treat 0 and the empty text in the same way.
bool qvplot_plugin::BoolOr(const std::string& path, bool fallback) {
    bool v = false;
    return ReadBool(path, v) ? v : fallback;
}
int32_t qvplot_plugin::IntOr(const std::string& path, int32_t fallback) {
    int32_t v = 0;
    return ReadInt(path, v) ? v : fallback;
}
double qvplot_plugin::DoubleOr(const std::string& path, double fallback) {
    double v = 0;
    return ReadDouble(path, v) ? v : fallback;
}
std::string qvplot_plugin::TextOr(const std::string& path, const std::string& fallback) {
    std::string v;
    return ReadText(path, v) ? v : fallback;
}
// A negative count from the storage is turned into 0, so callers can use the result as a loop
// limit.
int32_t qvplot_plugin::Children(const std::string& path) {
    return std::max<int32_t>(0, Storage()->GetChildCount(path.c_str()));
}

// The script entry point. It takes the chart's storage path from the first argument and lets no
// exception out: a failure is logged and the result becomes undefined. Without a storage interface
// the result is left untouched.
void qvplot_plugin::BuildChart(PluginValue& result, PluginValue& args) {
    if (!Storage())
        return;
    try {
        if (!args.IsObject())
            args.MakeObject();
        const std::string path = args.GetItem(0).GetString();
        Build(result, path);
    } catch (const std::exception& e) {
        WriteLog(std::string("qvplot: plotImage failed: ") + e.what());
        if (cvval_interface* v = result.Get())
            v->SetUndefined();
    } catch (...) {
        WriteLog("qvplot: plotImage failed");
        if (cvval_interface* v = result.Get())
            v->SetUndefined();
    }
    // Build clears the items itself when it runs to its end; this call matters after an exception,
    // since the control is kept for the next chart and must not hold on to destroyed items.
    if (m_ctrl)
        m_ctrl->ClearItems(); // the items of this call are gone
}

// The first-level title key, else its hyphenated form.
static std::string TitleKey(const char* axis) { return std::string("LABEL_") + axis; }

// Copies the chart-level settings to the control. It uses m_ctrl unchecked and takes margins,
// factors, scale type and grid flags from members, so Build must have read those and called
// EnsureChartCtrl first. A missing or out-of-range number leaves the control's own value in place.
void qvplot_plugin::ReadChartKeys(const std::string& format) {
    CPlotChartCtrl& ctrl = *m_ctrl;
    // Rendering.
    bool b = false;
    if (ReadBool(Key("GDIPLUS"), b))
        ctrl.gdiPlus = b;
    int32_t v = 0;
    if (ReadInt(Key("COMPOSTING_QUALITY"), v) && v >= 0 && v <= 4)
        ctrl.compositingQuality = v;
    if (ReadInt(Key("SMOOTHING_MODE"), v) && v >= 0 && v <= 4)
        ctrl.smoothingMode = v;
    // Comes after the GDIPLUS key so that the metafile formats override it; other formats keep the
    // key's choice.
    if (format == "emf" || format == "wmf")
        ctrl.gdiPlus = false;
    else if (format == "emf+")
        ctrl.gdiPlus = true;
    if (ReadBool(Key("SUNKEN_EDGE"), b))
        ctrl.sunkenEdge = b;

    // Margins, axis kinds and factors.
    int32_t* const margins[4] = {&ctrl.marginLeft, &ctrl.marginRight, &ctrl.marginTop,
                                 &ctrl.marginBottom};
    for (int32_t k = 0; k < 4; ++k)
        if (m_margin[k] >= 0 && m_margin[k] <= 9999)
            *margins[k] = m_margin[k];
    const int32_t outer = IntOr(Key("RIGHT_OUTER_MARGIN"), 0);
    if (outer >= 0 && outer <= 9999)
        ctrl.rightOuterMargin = outer;
    ctrl.logX = ctrl.logY = m_scaleType == 0;
    // UsableFactor has already replaced 0, negative and non-finite factors, so this division is
    // defined: a factor of 4 gives 0.25.
    for (int32_t k = 0; k < 4; ++k)
        ctrl.inverseScale[k] = 1.0 / m_scaleFactor[k];
    // The factors are stored in the order X, Y, X2, Y2, so these two are the ones of the second
    // axes.
    ctrl.unitFactor[0] = m_unitFactor[2];
    ctrl.unitFactor[1] = m_unitFactor[3];

    // Axes.
    ctrl.axisPositionX = TextOr(Key("X_AXIS_POS"), "");
    ctrl.axisPositionY = TextOr(Key("Y_AXIS_POS"), "");
    const char* const formatKeys[4] = {"X_FORMAT", "Y_FORMAT", "X2_FORMAT", "Y2_FORMAT"};
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
    for (int32_t k = 0; k < 4; ++k)
        ctrl.formats[k] = TextOr(Key(formatKeys[k]), "%.12g");

    // Grid: its colour starts as the button-text colour and is what the
    // node gives; data sets without colours of their own take it on.
    if (!m_gridHidden) {
        GetLineStyle().colour = kColourButtonText;
        ReadStyle(Key("GRID"));
        ctrl.gridColour = GetLineStyle().colour;
        if (ReadInt(Key("GRID.PEN_STYLE"), v))
            ctrl.gridPenStyle = v;
        std::string layer;
        if (ReadText(Key("GRID.PLOT_ID"), layer))
            ctrl.gridLayerId = layer;
    }
    // Background: the window colour unless the node gives one.
    if (ReadInt(Key("BACKGROUND.BKMODE"), v) && (v == 1 || v == 2))
        ctrl.backgroundMode = static_cast<BkMode>(v);
    // The shared line style serves as scratch space here too, but the background travels in
    // fillColour and the grid in colour.
    GetLineStyle().fillColour = kColourWindow;
    ReadStyle(Key("BACKGROUND"));
    ctrl.backgroundColour = GetLineStyle().fillColour;
}

// One build from keys to file: general keys, size check, control and fonts, chart keys, data sets,
// scaling, rendering, export, then the values written back. The steps depend on each other's
// members, so their order matters. A refused picture size returns early, before the control is
// touched, and leaves the result as it was.
void qvplot_plugin::Build(PluginValue& result, const std::string& path) {
    // The path is used nowhere else in Build, so it must be in place before the first key is read.
    m_path = path;
    const bool onlyNew = BoolOr(Key("ONLY_NEW_BP"), false);
    // The flag works once: it is cleared as soon as it is read, and a script has to set it again
    // for the next call.
    Storage()->SetBool(Key("ONLY_NEW_BP").c_str(), false);

    // General keys.
    m_scaleType = IntOr(Key("SCALE_TYPE"), 1);
    m_gridOnTop = BoolOr(Key("GRID.ON_TOP"), true);
    m_gridHidden = BoolOr(Key("GRID.HIDDEN"), false);
    m_lineWidthFactor = DoubleOr(Key("LINEWIDTH_FACTOR"), 1.0);
    m_lineWidthMin = DoubleOr(Key("LINEWIDTH_MIN"), 1.0);
    m_fontSizeFactor = DoubleOr(Key("FONTSIZE_FACTOR"), 1.0);
    int32_t labelSize = 0;
    ReadInt(Key("FONTSIZE_LABEL"), labelSize);
    m_textFontSize = 0;
    ReadInt(Key("FONTSIZE_TEXT"), m_textFontSize);
    // A missing key empties the label font name, and the default face is chosen further down. The
    // text font name below keeps its earlier value instead.
    ReadText(Key("FONTNAME_LABEL"), m_labelFontName);
    std::string name;
    if (ReadText(Key("FONTNAME_TEXT"), name))
        m_textFontName = name;

    // Factors.
    const char* const unitKeys[4] = {"X_UNIT_KORR_FACTOR", "Y_UNIT_KORR_FACTOR",
                                     "X2_UNIT_KORR_FACTOR", "Y2_UNIT_KORR_FACTOR"};
    const char* const scaleKeys[4] = {"X_SCALE_FACTOR", "Y_SCALE_FACTOR", "X2_SCALE_FACTOR",
                                      "Y2_SCALE_FACTOR"};
    for (int32_t k = 0; k < 4; ++k) {
        m_unitFactor[k] = UsableFactor(DoubleOr(Key(unitKeys[k]), 1.0));
        m_scaleFactor[k] = UsableFactor(DoubleOr(Key(scaleKeys[k]), 1.0));
    }

    // Picture and margins.
    m_width = m_height = 0;
    ReadInt(Key("PIC_WIDTH"), m_width);
    ReadInt(Key("PIC_HEIGHT"), m_height);
    if (m_width < kMinPicture || m_height < kMinPicture)
        return;
    // The product is computed in 64 bits. 16000 x 5000 passes the side limit but is refused, as
    // 80,000,000 pixels exceed 67,108,864.
    if (m_width > kMaxPictureSide || m_height > kMaxPictureSide ||
        int64_t(m_width) * m_height > kMaxPicturePixels) {
        WriteLog("qvplot: picture of " + std::to_string(m_width) + " x " +
                 std::to_string(m_height) + " pixels refused (at most 16384 a side, 64 Mpx)");
        return;
    }
    const char* const marginKeys[4] = {"LEFT_MARGIN", "RIGHT_MARGIN", "TOP_MARGIN",
                                       "BOTTOM_MARGIN"};
    for (int32_t k = 0; k < 4; ++k) {
        m_margin[k] = IntOr(Key(marginKeys[k]), 0);
        // A missing key reads as 0, so 0 and negative margins both mean the default.
        if (m_margin[k] < 1)
            m_margin[k] = kDefaultMargins[k];
    }

    // Image format: a safe file-name extension.
    std::string format = "png";
    std::string given;
    if (ReadText(Key("IMAGE_FORMAT"), given) && !given.empty()) {
        // A refused text leaves "png" in place, and at most 40 characters of it reach the log.
        if (IsFormatText(given))
            format = given;
        else
            WriteLog("qvplot: IMAGE_FORMAT \"" + given.substr(0, 40) +
                     "\" is not a format name; png is written");
    }

    CPlotChartCtrl& ctrl = EnsureChartCtrl();
    ResetStyles();
    m_textFont = CreateTextFont(m_textFontName, m_textFontSize);
    const std::string labelFace = m_labelFontName.empty() ? DefaultGuiFont().face : m_labelFontName;
    // The label font is created again only when one of its three inputs has changed, since the
    // control may be reused from the last call.
    if (ctrl.labelFontFactor != m_fontSizeFactor || ctrl.titleFontSize != labelSize ||
        ctrl.labelFontFace != labelFace) {
        ctrl.labelFontFactor = m_fontSizeFactor;
        ctrl.titleFontSize = labelSize;
        ctrl.labelFontFace = labelFace;
        ctrl.CreateLabelFont();
    }
    ReadChartKeys(format);

    // Titles.
    auto title = [&](const char* axis) {
        // The hyphenated key is tried only when the underscore key is missing; a title stored as
        // empty text stays empty.
        std::string t;
        if (!ReadText(Key(TitleKey(axis)), t))
            ReadText(Key(std::string("LABEL-") + axis), t);
        return t;
    };
    auto position = [&](const char* axis) {
        std::string t;
        if (!ReadText(Key(std::string("LABELPOS_") + axis), t))
            ReadText(Key(std::string("LABELPOS-") + axis), t);
        return t;
    };
    ctrl.titles[0] = title("X");
    ctrl.titlePositions[0] = position("X");
    ctrl.titles[1] = title("Y");
    ctrl.titlePositions[1] = position("Y");
    // Index 2 belongs to X2 and 3 to Y2. Empty second-axis titles leave the control as it is, and
    // only an X2 title switches on the second X axis.
    if (std::string t = title("Y2"); !t.empty()) {
        ctrl.titles[3] = t;
        ctrl.titlePositions[3] = position("Y2");
    }
    if (std::string t = title("X2"); !t.empty()) {
        ctrl.titles[2] = t;
        ctrl.titlePositions[2] = position("X2");
        ctrl.secondXAxis = true;
    }
    // There is no key for X2 here, so index 2 means Y2, unlike in the title arrays.
    const char* const titleMarginKeys[3] = {"LABELMARGIN_X", "LABELMARGIN_Y", "LABELMARGIN_Y2"};
    for (int32_t k = 0; k < 3; ++k) {
        int32_t margin = 0;
        if (ReadInt(Key(titleMarginKeys[k]), margin))
            ctrl.titleMargins[k] = margin;
    }

    // Data sets; an area refers to curves made before it.
    Items defaults, splines, parabolas, areas, bars, points, texts;
    ReadDefaultSets(defaults);
    ReadSplineSets(splines);
    ReadParabolaSets(parabolas);
    ReadAreaSets(areas);
    // The same list goes to ReadBarSets again, with false, after the chart has been rendered, so
    // it has to live until then.
    ReadBarSets(bars, true);
    ReadPointSets(points);
    ctrl.gridVisible = !m_gridHidden;
    ctrl.gridOnTop = m_gridOnTop;

    // Ranges and scaling.
    const char* const rangeKeys[6] = {"CHART_MIN_X", "CHART_MAX_X", "CHART_MIN_Y",
                                      "CHART_MAX_Y", "CHART_MIN_Y2", "CHART_MAX_Y2"};
    bool given6[6];
    for (int32_t k = 0; k < 6; ++k) {
        double r = 0;
        given6[k] = ReadDouble(Key(rangeKeys[k]), r);
        // A missing limit becomes the widest possible one: -DBL_MAX for the even indices, which
        // are minima, and DBL_MAX for the maxima.
        m_range[k] = given6[k] ? r : (k % 2 == 0 ? -DBL_MAX : DBL_MAX);
    }
    const double stepX = DoubleOr(Key("CHART_STEP_X"), 0);
    const double stepY = DoubleOr(Key("CHART_STEP_Y"), 0);
    const double stepY2 = DoubleOr(Key("CHART_STEP_Y2"), 0);
    const double sx = m_scaleFactor[0], sy = m_scaleFactor[1];
    if (m_scaleType != 0) {
        // Only given limits are scaled; multiplying the DBL_MAX placeholder by a factor above 1
        // would make it infinite.
        auto scaled = [&](int32_t k, double f) { return given6[k] ? m_range[k] * f : m_range[k]; };
        ScaleLinear(ctrl, scaled(0, sx), scaled(1, sx), stepX * sx, scaled(2, sy), scaled(3, sy),
                    stepY * sy, stepY2 * sy, m_range[4], m_range[5], m_width, m_height);
        // The axes work in scaled units, so the limits are divided back for the script: with a
        // factor of 1000, a given maximum of 5 goes in as 5000, and an axis that ends at 6000 is
        // reported as 6.
        m_range[0] = ctrl.GetAxisMin(1) / sx;
        m_range[1] = ctrl.GetAxisMax(1) / sx;
        m_range[2] = ctrl.GetAxisMin(2) / sy;
        m_range[3] = ctrl.GetAxisMax(2) / sy;
    } else {
        ScaleLogarithmic(ctrl);
        m_range[0] = ctrl.setRange[0] / sx;
        m_range[1] = ctrl.setRange[1] / sx;
        m_range[2] = ctrl.setRange[2] / sy;
        m_range[3] = ctrl.setRange[3] / sy;
    }

    CPointSet operatingPoint;
    CPointCurve operatingCurve;
    ReadOperatingPoint(operatingPoint, operatingCurve);
    ctrl.RenderToWindow();
    ReadBarSets(bars, false);
    ReadTextSets(texts, onlyNew);

    // The image file.
    const std::string extension = format == "emf+" ? "emf" : format;
    // The shared text buffer is emptied first, so if no name is stored the file name is empty and
    // the export below is skipped.
    m_text[0] = '\0';
    Root()->GetTempFileName(m_text.get(), m_textLength, extension.c_str(), nullptr);
    m_text[kTextBufferSize - 1] = '\0';
    const std::string file = m_text.get();
    std::string why;
    const bool written = !file.empty() && ExportImage(ctrl, file, format, why);
    if (!written && file.empty())
        why = "no temporary file name";

    // Values for scripts and pages placed over the picture.
    RECT r;
    ctrl.MapPlotRect(r, RECT{0, 0, m_width, m_height});
    auto setInt = [&](const char* key, int32_t value) {
        Storage()->SetInt(Key(key).c_str(), value);
    };
    auto setDouble = [&](const char* key, double value) {
        Storage()->SetDouble(Key(key).c_str(), value);
    };
    // These values are written even when the image could not be, because the failure is handled
    // only after them.
    setInt("TOP", r.top);
    setInt("BOTTOM", r.bottom);
    setInt("LEFT", r.left);
    setInt("RIGHT", r.right);
    setInt("TOP_MARGIN", r.top);
    // Right and bottom margins count from the far edge: with a width of 800 and r.right at 770,
    // the right margin is 30.
    setInt("BOTTOM_MARGIN", m_height - r.bottom);
    setInt("LEFT_MARGIN", r.left);
    setInt("RIGHT_MARGIN", m_width - r.right);
    // The limits go back to the keys they were read from, as the margins do above. If a script
    // leaves them in the storage, the next call on the same path takes them as given limits.
    for (int32_t k = 0; k < 4; ++k)
        setDouble(rangeKeys[k], m_range[k]);
    if (ctrl.AlternateAxisInUse()) {
        setDouble("CHART_MIN_Y2", ctrl.setRange[4]);
        setDouble("CHART_MAX_Y2", ctrl.setRange[5]);
    }
    // The control lets go of its items while the lists are still alive; they are destroyed when
    // Build returns.
    ctrl.ClearItems();
    texts.clear();
    if (!written) {
        // No file: no path for the page to show.
        WriteLog("qvplot: plotImage wrote no image: " + why);
        if (cvval_interface* v = result.Get())
            v->SetUndefined();
        return;
    }
    Storage()->SetString(Key("CHART_PATH").c_str(), file.c_str());
    result.SetString(file);
}

} // namespace QVB_PLUGIN

// The factory for the host. An exception from the constructor ends here as a null pointer;
// otherwise the caller receives the new object, and no reference to it is kept here.
VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createqvplot_plugin() {
    try {
        return new QVB_PLUGIN::qvplot_plugin();
    } catch (...) {
        return nullptr;
    }
}
