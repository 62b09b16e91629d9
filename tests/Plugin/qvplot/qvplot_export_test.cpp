// Pictures written by "plotImage" read back: raster formats probed pixel by
// pixel, interpolated points checked against GSL directly.
#include "tests/support/script_catalog.h"

#include <FreeImage.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

const std::string kProbe = VARNEL_SOURCE_DIR "/tests/Plugin/qvplot/data/probe";
const std::string kGolden = VARNEL_SOURCE_DIR "/tests/Plugin/qvplot/data";

// A scratch catalogue with the plug-in in plugins/ and the probe scripts.
class PlotCatalog : public ScriptCatalog {
public:
    explicit PlotCatalog(const std::string& scripts = kProbe) : ScriptCatalog(scripts) {
        std::filesystem::create_directories(*this / "plugins");
        std::filesystem::copy_file(VARNEL_BINARY_DIR "/bin/qvplot_plugin.so",
                                   *this / "plugins/qvplot_plugin.so");
    }
    ProgramResult RunScript(const std::string& name) const {
        return RunProgram({kVarnelProgram, "--catalog=" + path(), "--scriptexec=" + name + ".cv"},
                          {{"VARNEL_CATALOG", ""},
                           {"QVPLOT_OUT", path()},
                           {"LSAN_OPTIONS", "suppressions=" + kGolden + "/lsan-fontconfig.supp"}});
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
    EXPECT_EQ(r.out, "png 1\nbmp 1\ngif 1\ntiff 1\njpeg 1\nemf 1\nemf+ .emf 1 false\nwmf 1\ntransparent 1\nempty 1\n");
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

TEST(QvplotExport, DataSetsArePainted) {
    PlotCatalog catalog(kGolden);
    const ProgramResult r = catalog.RunScript("qvplot_datasets");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    Picture p(catalog / "datasets.png");
    ASSERT_TRUE(p.bitmap);
    // Plot 27..366 x 20..270 for 0..5 x -2..8: the operating point (2, 4)
    // is a red disc.
    EXPECT_EQ(p.At(162, 120), 0xFF0000u);
    EXPECT_EQ(p.At(164, 122), 0xFF0000u);
    int redAbove = 0; // the operating point's parabola y = x^2 above it
    for (int y = 20; y < 110; ++y)
        for (int x = 162; x < 230; ++x)
            redAbove += p.At(x, y) == 0xFF0000u;
    EXPECT_GT(redAbove, 20);
}

// One EMF record: its type and its bytes.
struct Record {
    uint32_t type;
    std::string bytes;
    uint32_t U32(size_t at) const {
        uint32_t v = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
};

// The records of an EMF file, each checked to fit; empty when one does not.
std::vector<Record> ReadEmf(const std::string& bytes) {
    std::vector<Record> records;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t type = 0, size = 0;
        std::memcpy(&type, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (size < 8 || size % 4 != 0 || at + size > bytes.size())
            return {};
        records.push_back({type, bytes.substr(at, size)});
        at += size;
    }
    return records;
}

// The UTF-16 text of an EXTTEXTOUTW record, as UTF-8 for ASCII texts.
std::string TextOf(const Record& r) {
    const uint32_t count = r.U32(44), offset = r.U32(48);
    std::string text;
    for (uint32_t k = 0; k < count && offset + 2 * k + 1 < r.bytes.size(); ++k)
        text += static_cast<char>(r.bytes[offset + 2 * k]);
    return text;
}

TEST(QvplotExport, EmfHoldsTheChartAsGdiRecords) {
    PlotCatalog catalog;
    const ProgramResult r = catalog.RunScript("qvplot_formats");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string bytes = catalog.dir().Read("line.emf");
    const std::vector<Record> records = ReadEmf(bytes);
    ASSERT_GT(records.size(), 10u);
    // Header: signature, size and record count, the device size; the
    // bounds are what was drawn (the etched edge covers the whole picture).
    const Record& header = records.front();
    EXPECT_EQ(header.type, 1u);
    EXPECT_EQ(header.U32(40), 0x464D4520u);
    EXPECT_EQ(header.U32(48), bytes.size());
    EXPECT_EQ(header.U32(52), records.size());
    EXPECT_EQ(header.I32(8), 0);
    EXPECT_EQ(header.I32(12), 0);
    EXPECT_EQ(header.I32(16), 799);
    EXPECT_EQ(header.I32(20), 599);
    EXPECT_EQ(header.I32(72), 800);
    EXPECT_EQ(header.I32(76), 600);
    EXPECT_EQ(records.back().type, 14u); // EOF
    // The blue line: a pen of colour 0x00FF0000 selected, then a line
    // along y 295 from the plot's left to its right.
    std::map<uint32_t, uint32_t> penColours; // live pen handles
    uint32_t selectedPen = 0;
    bool lineDrawn = false;
    std::map<uint32_t, int> kinds;
    std::vector<std::string> texts;
    int32_t moveY = -1;
    for (const Record& rec : records) {
        ++kinds[rec.type];
        const uint32_t handle = rec.U32(8);
        if (rec.type == 38) // CREATEPEN: handle, style, width, colour
            penColours[handle] = rec.U32(24);
        if (rec.type == 37 && penColours.count(handle)) // SELECTOBJECT
            selectedPen = handle;
        if (rec.type == 37 && (handle == 0x80000007u || handle == 0x80000008u))
            selectedPen = 0; // a stock pen
        if (rec.type == 40) // DELETEOBJECT: the handle may come back for another object
            penColours.erase(handle);
        if (rec.type == 27) // MOVETOEX
            moveY = rec.I32(12);
        if (rec.type == 54 && moveY == 295 && rec.I32(12) == 295 && selectedPen &&
            penColours[selectedPen] == 0x00FF0000u)
            lineDrawn = true;
        if (rec.type == 84) // EXTTEXTOUTW
            texts.push_back(TextOf(rec));
    }
    EXPECT_TRUE(lineDrawn);
    EXPECT_GT(kinds[39], 0); // CREATEBRUSHINDIRECT (background)
    EXPECT_GT(kinds[43], 0); // RECTANGLE
    EXPECT_GT(kinds[82], 0); // EXTCREATEFONTINDIRECTW
    EXPECT_GT(kinds[40], 0); // DELETEOBJECT: replaced objects are freed
    // Tick labels as texts.
    for (const char* label : {"0", "0.5", "1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
}

// The EMF+ records in the comment records of an EMF, each with the index
// of the EMF record after its comment.
struct PlusRecord {
    uint16_t type, flags;
    std::string data;
    size_t next;
};
std::vector<PlusRecord> ReadEmfPlus(const std::vector<Record>& records) {
    std::vector<PlusRecord> out;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.type != 70 || r.bytes.compare(12, 4, "EMF+") != 0)
            continue;
        const std::string data = r.bytes.substr(16, r.U32(8) - 4);
        for (size_t at = 0; at + 12 <= data.size();) {
            Record head{0, data.substr(at, 12)};
            const uint32_t size = head.U32(4);
            if (size < 12 || at + size > data.size())
                return {};
            out.push_back({uint16_t(head.U32(0) & 0xFFFF), uint16_t(head.U32(0) >> 16),
                           data.substr(at + 12, head.U32(8)), i + 1});
            at += size;
        }
    }
    return out;
}

TEST(QvplotExport, DualEmfHoldsGdiPlusRecordsWithTheirFallback) {
    PlotCatalog catalog;
    const ProgramResult r = catalog.RunScript("qvplot_formats");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<Record> records = ReadEmf(catalog.dir().Read("line-dual.emf"));
    ASSERT_GT(records.size(), 10u);
    const std::vector<PlusRecord> plus = ReadEmfPlus(records);
    ASSERT_GT(plus.size(), 5u);
    EXPECT_EQ(plus.front().type, 0x4001); // header
    EXPECT_EQ(plus.front().flags, 1);     // dual
    EXPECT_EQ(plus.back().type, 0x4002);  // end of file
    std::map<uint16_t, int> kinds;
    bool line = false;
    uint32_t penColour = 0;
    std::vector<std::string> texts;
    for (const PlusRecord& p : plus) {
        ++kinds[p.type];
        Record d{0, p.data};
        if (p.type == 0x4008 && (p.flags >> 8) == 2) // a pen object: its brush colour
            penColour = d.U32(28);
        if (p.type == 0x400D && penColour == 0xFF0000FFu) { // DrawLines in blue
            float y0, y1;
            std::memcpy(&y0, p.data.data() + 8, 4);
            std::memcpy(&y1, p.data.data() + 16, 4);
            line = line || (y0 == 295 && y1 == 295);
            // Its GDI fallback follows the comment: (a pen, then) a polyline
            // before the next EMF+ records.
            size_t k = p.next;
            while (k < records.size() && records[k].type != 4 && records[k].type != 70)
                ++k;
            EXPECT_TRUE(k < records.size() && records[k].type == 4u);
        }
        if (p.type == 0x401C) { // DrawString: brush, format, length, layout, text
            std::string text;
            for (uint32_t k = 0; k < d.U32(8); ++k)
                text += p.data[28 + 2 * k];
            texts.push_back(text);
        }
    }
    EXPECT_TRUE(line);
    EXPECT_GT(kinds[0x4004], 0); // GetDC before the GDI parts (background, edge)
    for (const char* label : {"0", "0.5", "1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
}

// The records of a WMF file after its 18-byte header: function and bytes.
std::vector<Record> ReadWmf(const std::string& bytes) {
    std::vector<Record> records;
    for (size_t at = 18; at + 6 <= bytes.size();) {
        uint32_t words = 0;
        std::memcpy(&words, bytes.data() + at, 4);
        const uint16_t function = static_cast<uint16_t>(static_cast<unsigned char>(bytes[at + 4]) |
                                                        (static_cast<unsigned char>(bytes[at + 5]) << 8));
        if (words < 3 || at + size_t(words) * 2 > bytes.size())
            return {};
        records.push_back({function, bytes.substr(at, size_t(words) * 2)});
        at += size_t(words) * 2;
    }
    return records;
}

int16_t I16(const Record& r, size_t at) {
    int16_t v = 0;
    if (at + 2 <= r.bytes.size())
        std::memcpy(&v, r.bytes.data() + at, 2);
    return v;
}

TEST(QvplotExport, WmfHoldsTheChartWithTheEmfEmbedded) {
    PlotCatalog catalog;
    const ProgramResult r = catalog.RunScript("qvplot_formats");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string bytes = catalog.dir().Read("line.wmf");
    ASSERT_GT(bytes.size(), 18u);
    // Header: memory metafile, 9 words, version 3, size in words.
    uint32_t words = 0;
    std::memcpy(&words, bytes.data() + 6, 4);
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x01\x00\x09\x00\x00\x03", 6));
    EXPECT_EQ(size_t(words) * 2, bytes.size());
    const std::vector<Record> records = ReadWmf(bytes);
    ASSERT_GT(records.size(), 10u);
    EXPECT_EQ(records.back().type, 0x0000u); // EOF
    // The embedded EMF: enhanced-metafile comments first, their chunks
    // together a whole EMF with the same line in it.
    std::string emf;
    uint32_t total = 0;
    size_t k = 0;
    for (; k < records.size() && records[k].type == 0x0626; ++k) {
        const Record& rec = records[k];
        ASSERT_EQ(I16(rec, 6), 0x000F);                 // the enhanced-metafile escape
        ASSERT_EQ(rec.U32(10), 0x43464D57u);            // "WMFC"
        total = rec.U32(40);
        emf += rec.bytes.substr(44, rec.U32(32));
    }
    ASSERT_GT(k, 0u);
    EXPECT_EQ(emf.size(), total);
    const std::vector<Record> emfRecords = ReadEmf(emf);
    ASSERT_FALSE(emfRecords.empty());
    EXPECT_EQ(emfRecords.front().U32(40), 0x464D4520u);
    EXPECT_EQ(emfRecords.back().type, 14u);
    // Then the map mode in device pixels and the drawing: a blue pen, the
    // line at y 295, the tick labels.
    ASSERT_LT(k + 2, records.size());
    EXPECT_EQ(records[k].type, 0x0103u); // SETMAPMODE
    EXPECT_EQ(I16(records[k], 6), 8);    // MM_ANISOTROPIC
    bool bluePen = false, lineDrawn = false;
    std::vector<std::string> texts;
    int16_t moveY = -1;
    for (; k < records.size(); ++k) {
        const Record& rec = records[k];
        if (rec.type == 0x02FA) // CREATEPENINDIRECT: style, width (2 words), colour
            bluePen = rec.U32(12) == 0x00FF0000u;
        if (rec.type == 0x0214) // MOVETO (y, x)
            moveY = I16(rec, 6);
        if (rec.type == 0x0213 && bluePen && moveY == 295 && I16(rec, 6) == 295)
            lineDrawn = true;
        if (rec.type == 0x0A32) // EXTTEXTOUT: y, x, length, options, text
            texts.push_back(rec.bytes.substr(14, size_t(I16(rec, 10))));
    }
    EXPECT_TRUE(lineDrawn);
    for (const char* label : {"0", "0.5", "1"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
    // One file for the picture: no EMF left beside it.
    int emfFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(catalog.path()))
        emfFiles += entry.path().extension() == ".emf";
    EXPECT_EQ(emfFiles, 2); // line.emf and line-dual.emf of the "emf" and "emf+" runs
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
