// The chart plug-in object: scripts describe a chart as a subtree of the
// data store and call "plotImage" with its path; the object reads the
// description, builds the chart from its data sets, writes an image file
// and writes the computed values (plot rectangle, ranges, extents) back.
#ifndef VARNEL_QVPLOT_PLUGIN_H
#define VARNEL_QVPLOT_PLUGIN_H

#include "chart_ctrl.h"
#include "plugin_framework.h"

#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>

#include <memory>
#include <string>
#include <vector>

namespace QVB_PLUGIN {

using qvplot::CurveStyle;

// The last interpolation's GSL objects, kept for a call that interpolates
// the same points with the same type again.
class SplineCache {
public:
    SplineCache() = default;
    SplineCache(const SplineCache&) = delete;
    SplineCache& operator=(const SplineCache&) = delete;
    ~SplineCache() { Free(); }

    // Ready for the points with the type; false when GSL could not allocate
    // or initialise the spline (then every sample fails).
    bool Prepare(const gsl_interp_type* type, std::vector<double> xs, std::vector<double> ys);
    // The spline's value at x; false outside its range or without one.
    bool Eval(double x, double& y);
    void Free();

private:
    const gsl_interp_type* m_type = nullptr;
    std::vector<double> m_xs, m_ys;
    gsl_interp_accel* m_accel = nullptr;
    gsl_spline* m_spline = nullptr;
    bool m_ready = false;
};

class qvplot_plugin final : public dyn_plugin_base {
public:
    qvplot_plugin() = default;
    ~qvplot_plugin() override;

    void Init() override;
    void Shutdown() override { Reset(); }
    void Reset() override;
    const char16_t* GetPluginVersion(int32_t) override { return u"2.16 - Chart Plot Plugin"; }
    void RegisterFunctions() override;

    // Script functions.
    void ResetFunction(PluginValue& result, PluginValue& args);
    void BuildChart(PluginValue& result, PluginValue& args);

private:
    // The data-set items of one call; the control refers to them.
    using Items = std::vector<std::unique_ptr<qvplot::CBaseCurve>>;
    // The factors and coordinate keys of one data set.
    struct SetKeys {
        double fx = 1, fy = 1;
        std::string keyX = "X", keyY = "Y";
    };

    void ResetWorkState();
    void ResetStyles();
    qvplot::CPlotChartCtrl& EnsureChartCtrl();
    CurveStyle& GetLineStyle();
    CurveStyle& GetMarkerStyle();
    qvplot::Font CreateTextFont(const std::string& name, int32_t size) const;
    void Build(PluginValue& result, const std::string& path);
    void ReadChartKeys(const std::string& format);

    // Store access under the description path.
    std::string Key(const std::string& key) const {
        return m_path.empty() ? key : m_path + "." + key;
    }
    static std::string Elem(const std::string& array, int32_t i) {
        return array + "[" + std::to_string(i) + "]";
    }
    bool ReadBool(const std::string& path, bool& out);
    bool ReadInt(const std::string& path, int32_t& out);
    bool ReadDouble(const std::string& path, double& out);
    bool ReadText(const std::string& path, std::string& out);
    bool BoolOr(const std::string& path, bool fallback);
    int32_t IntOr(const std::string& path, int32_t fallback);
    double DoubleOr(const std::string& path, double fallback);
    std::string TextOr(const std::string& path, const std::string& fallback);
    int32_t Children(const std::string& path);

    // Data-set readers (plot_datasets.cpp), in the order of the build.
    void ApplyItemKeys(qvplot::CBaseCurve& item, const std::string& node, const char* idFormat,
                       int32_t i);
    bool ReadStyle(const std::string& node);
    void ReadFactors(const std::string& node, double& fx, double& fy);
    SetKeys CommonSteps(qvplot::CBaseCurve& item, const std::string& node, const char* idFormat,
                        int32_t i);
    void ReadKeyNames(const std::string& node, SetKeys& keys);
    void WriteExtents(qvplot::CPointHost& item, const std::string& node);
    // INTERPOL_RESULT of the node: when set, the old samples are deleted and
    // each new one is written to data[k] (without factors).
    bool StartWriteBack(const std::string& node, const std::string& data);
    void WriteSample(const std::string& data, int32_t k, const SetKeys& keys, double x, double y);
    // A point's coordinates; false (with one log line per set) when either
    // is not finite.
    bool ReadPoint(const std::string& point, const SetKeys& keys, double& x, double& y,
                   bool& reported, const std::string& node);
    void ReadDefaultSets(Items& items);
    void ReadSplineSets(Items& items);
    void ReadParabolaSets(Items& items);
    void ReadAreaSets(Items& items);
    void ReadBarSets(Items& items, bool first);
    void ReadPointSets(Items& items);
    void ReadOperatingPoint(qvplot::CPointSet& point, qvplot::CPointCurve& curve);
    void ReadTextSets(Items& texts, bool onlyNew);

    std::unique_ptr<qvplot::CPlotChartCtrl> m_ctrl;
    std::unique_ptr<CurveStyle> m_lineStyle;
    std::unique_ptr<CurveStyle> m_markerStyle;
    double m_unitFactor[4] = {1, 1, 1, 1};  // X, Y, X2, Y2
    double m_scaleFactor[4] = {1, 1, 1, 1}; // X, Y, X2, Y2
    int32_t m_scaleType = 1;
    bool m_gridHidden = false;
    bool m_gridOnTop = true;
    int32_t m_width = 800, m_height = 600;
    int32_t m_margin[4] = {5, 34, 20, 30}; // left, right, top, bottom
    double m_range[6] = {0, 0, 0, 0, 0, 0};
    double m_lineWidthFactor = 1.0, m_lineWidthMin = 1.0, m_fontSizeFactor = 1.0;
    int32_t m_textFontSize = 0;
    std::string m_textFontName;
    qvplot::Font m_textFont;
    int32_t m_textLength = 0;
    std::unique_ptr<char[]> m_text;
    std::string m_labelFontName;
    SplineCache m_splines;
    std::string m_path; // the description path of the call under way
};

} // namespace QVB_PLUGIN

#endif
