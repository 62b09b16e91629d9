// Pictures written by "plotImage" read back: raster formats probed pixel by
// pixel, interpolated points checked against GSL directly.
#include "tests/support/script_catalog.h"

#include <FreeImage.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

const std::string kProbe = VARNEL_SOURCE_DIR "/tests/Plugin/qvplot/data/probe";

// A scratch catalogue with the plug-in in plugins/ and the probe scripts.
class PlotCatalog : public ScriptCatalog {
public:
    PlotCatalog() : ScriptCatalog(kProbe) {
        std::filesystem::create_directories(*this / "plugins");
        std::filesystem::copy_file(VARNEL_BINARY_DIR "/bin/qvplot_plugin.so",
                                   *this / "plugins/qvplot_plugin.so");
    }
    ProgramResult RunScript(const std::string& name) const {
        return RunProgram({kVarnelProgram, "--catalog=" + path(), "--scriptexec=" + name + ".cv"},
                          {{"VARNEL_CATALOG", ""}, {"QVPLOT_OUT", path()}});
    }
};

struct Picture {
    FIBITMAP* bitmap = nullptr;
    explicit Picture(const std::string& file) {
        const FREE_IMAGE_FORMAT f = FreeImage_GetFileType(file.c_str(), 0);
        if (f != FIF_UNKNOWN)
            bitmap = FreeImage_Load(f, file.c_str(), 0);
    }
    ~Picture() {
        if (bitmap)
            FreeImage_Unload(bitmap);
    }
    int Width() const { return static_cast<int>(FreeImage_GetWidth(bitmap)); }
    int Height() const { return static_cast<int>(FreeImage_GetHeight(bitmap)); }
    // 0xRRGGBB at (x, y) counted from the top.
    uint32_t At(int x, int y) const {
        RGBQUAD q{};
        FreeImage_GetPixelColor(bitmap, x, Height() - 1 - y, &q);
        if (FreeImage_GetBPP(bitmap) == 8) {
            const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
            BYTE index = 0;
            FreeImage_GetPixelIndex(bitmap, x, Height() - 1 - y, &index);
            q = palette[index];
        }
        return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    }
};

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

TEST(QvplotExport, RasterFormatsHoldTheChart) {
    PlotCatalog catalog;
    const ProgramResult r = catalog.RunScript("qvplot_formats");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "png 1\nbmp 1\ngif 1\ntiff 1\njpeg 1\ntransparent 1\nempty 1\n");
    // File kind, size and pixels: the blue line at y 0.5 of a plot from
    // 20 to 570 (pixel 295), white plot area above it, the axis line at
    // the plot's left edge (x 5 + the Y label room).
    const std::map<std::string, FREE_IMAGE_FORMAT> kinds = {
        {"png", FIF_PNG}, {"bmp", FIF_BMP}, {"gif", FIF_GIF}, {"tiff", FIF_TIFF}, {"jpeg", FIF_JPEG}};
    for (const auto& [format, kind] : kinds) {
        SCOPED_TRACE(format);
        const std::string file = catalog / ("line." + format);
        EXPECT_EQ(FreeImage_GetFileType(file.c_str(), 0), kind);
        Picture p(file);
        ASSERT_TRUE(p.bitmap);
        EXPECT_EQ(p.Width(), 800);
        EXPECT_EQ(p.Height(), 600);
        const int tolerance = format == "jpeg" ? 40 : 0;
        EXPECT_TRUE(Near(p.At(400, 295), 0x0000FF, tolerance)) << std::hex << p.At(400, 295);
        EXPECT_TRUE(Near(p.At(400, 200), 0xFFFFFF, tolerance)) << std::hex << p.At(400, 200);
        EXPECT_TRUE(Near(p.At(400, 5), 0xFFFFFF, tolerance)) << std::hex << p.At(400, 5);
    }
    // Transparent background mode: black where nothing is drawn, the line
    // still blue.
    Picture t(catalog / "transparent.png");
    ASSERT_TRUE(t.bitmap);
    EXPECT_EQ(t.At(400, 200), 0x000000u);
    EXPECT_EQ(t.At(400, 295), 0x0000FFu);
    // The empty chart: window-colour background, grid in the button-text
    // colour (dotted), the plot rectangle 5, 20 to 766, 570.
    Picture e(catalog / "empty.png");
    ASSERT_TRUE(e.bitmap);
    EXPECT_EQ(e.At(300, 300), 0xFFFFFFu);
    int gridPixels = 0;
    for (int x = 6; x < 766; ++x)
        gridPixels += e.At(x, 20 + 550 / 2) == 0x000000u;
    EXPECT_GT(gridPixels, 100); // the middle grid line, dotted
    EXPECT_LT(gridPixels, 760);
    EXPECT_EQ(e.At(5, 300), 0x000000u); // the Y axis line
}

// The points of one interpolation as GSL gives them for the cleaned data.
double GslValue(const gsl_interp_type* type, const std::vector<double>& xs,
                const std::vector<double>& ys, double x) {
    gsl_spline* spline = gsl_spline_alloc(type, xs.size());
    gsl_interp_accel* accel = gsl_interp_accel_alloc();
    gsl_spline_init(spline, xs.data(), ys.data(), xs.size());
    const double y = gsl_spline_eval(spline, x, accel);
    gsl_spline_free(spline);
    gsl_interp_accel_free(accel);
    return y;
}

TEST(QvplotExport, InterpolatedPointsAreGslValues) {
    PlotCatalog catalog;
    const ProgramResult r = catalog.RunScript("qvplot_interpol");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<double> xs = {0, 1, 2, 3, 4, 5, 6}, ys = {1, 3, 2, 5, 4, 0, 1};
    const std::map<std::string, const gsl_interp_type*> types = {
        {"LINEAR", gsl_interp_linear},
        {"POLYNOM", gsl_interp_polynomial},
        {"spline", gsl_interp_cspline},
        {"Akima", gsl_interp_akima},
        {"AKIMA_PERIODIC", gsl_interp_akima_periodic},
        {"SPLINE_PERIODIC", gsl_interp_cspline_periodic},
        {"STEFFEN", gsl_interp_steffen},
        {"GDIPLUS", gsl_interp_akima},
        {"unknown", gsl_interp_linear}};
    std::map<std::string, std::vector<std::pair<double, double>>> samples;
    std::istringstream lines(r.out);
    std::string mode;
    double x, y;
    while (lines >> mode >> x >> y)
        samples[mode].emplace_back(x, y);
    ASSERT_EQ(samples.size(), types.size()) << r.out;
    for (const auto& [name, type] : types) {
        SCOPED_TRACE(name);
        const auto& s = samples[name];
        ASSERT_GE(s.size(), 2u);
        // From MIN_X 0.5 to the largest x, 300 px wide: steps of
        // 5.5 * 0.99 / (300 / dpx), dpx 5 (20 for the GDI+ form).
        const double dpx = name == "GDIPLUS" ? 20 : 5;
        const double step = 5.5 * 0.99 / (300 / dpx);
        EXPECT_DOUBLE_EQ(s.front().first, 0.5);
        EXPECT_DOUBLE_EQ(s.back().first, 6.0);
        EXPECT_NEAR(s[1].first - s[0].first, step, 1e-12);
        for (size_t k = 1; k < s.size(); ++k)
            EXPECT_GT(s[k].first, s[k - 1].first);
        for (const auto& [sx, sy] : s)
            EXPECT_NEAR(sy, GslValue(type, xs, ys, sx), 1e-9) << "at " << sx;
    }
    // The finer samples near the end of the range (step / 5), the last one
    // clamped to the end.
    const auto& linear = samples["LINEAR"];
    const size_t n = linear.size();
    EXPECT_NEAR(linear[n - 2].first - linear[n - 3].first, 5.5 * 0.99 / 60 / 5, 1e-9);
    EXPECT_LE(linear[n - 1].first - linear[n - 2].first, 5.5 * 0.99 / 60 / 5 + 1e-12);
}

} // namespace
