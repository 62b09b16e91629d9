// The fast PNG writer against cairo's own: both files decoded by libpng
// must give the same pixels, on the opaque RGB24 surface of an exported
// chart and on a premultiplied ARGB32 surface with every alpha level.
#include "chart_ctrl.h"
#include "chart_export.h"
#include "png_writer.h"

#include <png.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace qvplot;

// Eight-bit RGBA, four bytes a pixel, rows packed without padding. A failed Decode leaves 0 x 0
// and no bytes, which the size checks in ExpectSamePixels turn into a test failure.
struct Decoded {
    int width = 0, height = 0;
    std::vector<png_byte> rgba;
};

Decoded Decode(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return d;
    // Asking for RGBA makes libpng convert whatever layout the file has, so an RGB file and an
    // RGBA file compare byte for byte. It must be set before PNG_IMAGE_SIZE, which computes the
    // buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    d.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        d.rgba.clear();
        return d;
    }
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    return d;
}

class PngWriter : public ::testing::Test {
protected:
    // The process id keeps test processes running in parallel out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("png_writer_test_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the surface both ways and compares the decoded pixels.
    void ExpectSamePixels(cairo_surface_t* surface) {
        // cairo.png stays in dir after the return, and the chart test decodes it again.
        const std::string ours = (dir / "ours.png").string(), theirs = (dir / "cairo.png").string();
        std::string why;
        ASSERT_TRUE(WritePng(surface, ours, why)) << why;
        ASSERT_EQ(cairo_surface_write_to_png(surface, theirs.c_str()), CAIRO_STATUS_SUCCESS);
        const Decoded a = Decode(ours), b = Decode(theirs);
        // Equal sizes also mean equally long buffers, so the loop below can index both with one
        // counter.
        ASSERT_EQ(a.width, cairo_image_surface_get_width(surface));
        ASSERT_EQ(a.height, cairo_image_surface_get_height(surface));
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        size_t differing = 0;
        for (size_t i = 0; i < a.rgba.size(); ++i)
            differing += a.rgba[i] != b.rgba[i];
        EXPECT_EQ(differing, 0u);
    }
};

// A chart of antialiased curves and texts, in both background modes.
TEST_F(PngWriter, ExportedChartDecodesToTheSurfacePixels) {
    for (const BkMode mode : {BkMode::Opaque, BkMode::Transparent}) {
        CPlotChartCtrl control(320, 240);
        control.ResetChart();
        control.gridVisible = true;
        control.backgroundMode = mode;
        CPointCurve curve;
        curve.lineStyle.SetStyle(0x0000FF, 0, 0, 1, 1);
        // A sawtooth with steep jumps, 15 at i = 36 and then -4 at i = 37, so the line crosses
        // pixels at many slopes.
        for (int i = 0; i < 200; ++i)
            curve.AddPoint(i, (i % 37) * 0.5 - (i % 11), i);
        control.AddItem("20_DEFAULT000", &curve);
        CTextSet texts;
        CTextSet::Text text;
        text.text = "Gauge 12";
        text.x = 50;
        text.y = 3;
        texts.texts.push_back(text);
        control.AddItem("60_TEXT000", &texts);
        double y2lo = -kNoExtent, y2hi = kNoExtent;
        ScaleLinear(control, -kNoExtent, kNoExtent, 0, -kNoExtent, kNoExtent, 0, 0, y2lo, y2hi,
                    320, 240);
        control.RenderToWindow();

        // The exported file against the same paint written by cairo.
        std::string why;
        const std::string exported = (dir / "export.png").string();
        ASSERT_TRUE(ExportImage(control, exported, "png", why)) << why;
        // The chart is painted a second time, on black, because transparent mode leaves pixels
        // undrawn and the exported picture has black there.
        DrawSurface surface(320, 240);
        surface.FillRect(control.ClientRect(), 0x000000);
        control.DrawChart(&surface);
        // The target is borrowed from the context: it is not destroyed here and is valid only
        // while surface lives.
        cairo_surface_t* target = cairo_get_target(surface.Context());
        ExpectSamePixels(target);
        // Must follow ExpectSamePixels, which has just written cairo.png for this background mode.
        const Decoded a = Decode(exported), b = Decode((dir / "cairo.png").string());
        EXPECT_TRUE(a.rgba == b.rgba) << "background mode " << static_cast<int>(mode);
    }
}

// Every alpha level over colours that round differently when the
// premultiplied value is divided out, and fully transparent pixels.
TEST_F(PngWriter, PremultipliedAlphaIsDividedOutAsCairoDoes) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 64);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 64; ++y) {
        // The stride counts bytes, so the offset is added before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (uint32_t a = 0; a < 256; ++a) {
            // Premultiplied components never exceed alpha.
            const uint32_t r = a * (y % 8) / 7, g = a * (63 - y) / 63, b = (a * y * 37 / 63) % (a + 1);
            // For a = 128, y = 3: r = 54, g = 121, b = 225 % 129 = 96, giving 0x80367960. Dividing
            // red out gives 54 * 255 / 128 = 107.6, where rounding and truncating differ. Column 0
            // is all zero.
            row[a] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    ExpectSamePixels(surface);
    // Reached even after a failed ASSERT in ExpectSamePixels, which returns only from that helper.
    cairo_surface_destroy(surface);
}

TEST_F(PngWriter, UnwritableFileIsReported) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    std::string why;
    // SetUp creates dir but not missing/ inside it, so the file cannot be opened.
    EXPECT_FALSE(WritePng(surface, (dir / "missing/chart.png").string(), why));
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    cairo_surface_destroy(surface);
}

} // namespace
