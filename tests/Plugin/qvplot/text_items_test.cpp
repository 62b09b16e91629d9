// Text items: extents, hit tests, copies, and their drawing probed by the
// pixels of an off-screen surface (positions, background boxes,
// alignment, rotation), never by the exact glyph shapes.
#include "chart_items.h"

#include <gtest/gtest.h>

#include <cmath>

// For sanitizer builds: the font cache that fontconfig keeps until the
// process ends (read by LeakSanitizer when it is present).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace qvplot;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kWhite = 0xFFFFFF;

class TestChart : public ChartContext {
public:
    DrawSurface surface{120, 100};
    int32_t XToPixel(double x) override { return static_cast<int32_t>(std::lround(10 * x)); }
    int32_t YToPixel(double y) override { return static_cast<int32_t>(std::lround(100 - 10 * y)); }
    int32_t Y2ToPixel(double y) override { return YToPixel(y) - 50; }
    DrawSurface& GetDrawingDC() override { return surface; }
    int32_t PlotBottom() override { return 100; }
    bool UsesGdiPlus() override { return false; }
    bool Antialiased() override { return false; }
    SIZE MeasureText(const std::string&) override { return {}; }
    void DrawTextInRect(const std::string&, const RECT&) override {}
};

// The box around every pixel of a colour; empty (right < left) when none.
RECT InkOf(DrawSurface& s, COLORREF colour, int* count = nullptr) {
    RECT r{s.Width(), s.Height(), -1, -1};
    int n = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) == colour) {
                ++n;
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x);
                r.bottom = std::max(r.bottom, y);
            }
    if (count)
        *count = n;
    return r;
}

TEST(TextItems, ExtentsHitTestsAndCopies) {
    CTextSet set;
    double out = 7;
    EXPECT_FALSE(set.GetMinX(out));
    EXPECT_EQ(out, 7);
    EXPECT_EQ(set.MinX(), 0);
    EXPECT_EQ(set.MaxX(), 1.0);
    EXPECT_EQ(set.MinY(), 0);
    EXPECT_EQ(set.MaxY(), 1.0);

    TestChart chart;
    int32_t left = -1, right = -1;
    EXPECT_FALSE(set.FindNeighbours(chart, left, right, 5, 5));
    EXPECT_EQ(left, 0);
    set.texts.push_back({"empty box", 10, 10, 0, 0});
    set.texts.push_back({"box", 20.7, 30, 40, 50});
    left = right = -1;
    EXPECT_FALSE(set.FindNeighbours(chart, left, right, 10, 10));
    EXPECT_EQ(left, -1);
    EXPECT_TRUE(set.FindNeighbours(chart, left, right, 20, 30)); // left and top edges inside
    EXPECT_EQ(left, 20);
    EXPECT_EQ(right, 40);
    EXPECT_FALSE(set.FindNeighbours(chart, left, right, 40, 30)); // the right edge is outside

    set.align = TA_RIGHT;
    set.transparent = false;
    set.id = "A";
    auto copy = set.Clone();
    auto* texts = dynamic_cast<CTextSet*>(copy.get());
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->align, TA_RIGHT);
    EXPECT_FALSE(texts->transparent);
    EXPECT_EQ(texts->id, "A");
    ASSERT_EQ(texts->texts.size(), 2u);
    EXPECT_EQ(texts->texts[1].text, "box");
    EXPECT_TRUE(texts->IsEqual(&set));
    CTextSet other;
    other.id = "B";
    other.CopyFrom(&set);
    EXPECT_EQ(other.id, "B");
    EXPECT_EQ(other.texts.size(), 2u);
    EXPECT_FALSE(other.transparent);
}

TEST(TextItems, PositionsAreTruncatedAndBoxesOnlyWhenOpaque) {
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        TestChart chart;
        CTextSet set;
        set.transparent = transparent;
        set.lineStyle.SetStyle(kRed, kBlue, 0, 1, 1);
        set.texts.push_back({"Hg", 10.9, -0.5, 0, 0});
        set.texts.push_back({"", 60, 60, 0, 0});
        set.Draw(chart, 0);
        int red = 0;
        InkOf(chart.surface, kRed, &red);
        EXPECT_GT(red, 10);
        const RECT box = InkOf(chart.surface, kBlue);
        if (transparent) {
            EXPECT_LT(box.right, box.left);
        } else {
            EXPECT_EQ(box.left, 10); // written at (10, 0)
            EXPECT_EQ(box.top, 0);
            EXPECT_GT(box.bottom, 8);
            EXPECT_LT(box.bottom, 30);
        }
        // Not antialiased: text colour, background or white, nothing between.
        int blends = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                const uint32_t p = chart.surface.Pixel(x, y);
                blends += p != kRed && p != kBlue && p != kWhite;
            }
        EXPECT_EQ(blends, 0);
        EXPECT_EQ(chart.surface.Pixel(65, 65), kWhite); // the empty text draws nothing
    }
}

TEST(TextItems, AlignmentDataCoordinatesAndRotation) {
    TestChart chart;
    CTextSet right;
    right.dataCoordinates = true;
    right.axis = 4; // texts stay on the primary axis
    right.align = TA_RIGHT | TA_BOTTOM;
    right.lineStyle.colour = kRed;
    right.texts.push_back({"Right", 10, 5, 0, 0}); // (100, 50)
    right.Draw(chart, 1);                           // texts draw in every pass
    const RECT ink = InkOf(chart.surface, kRed);
    EXPECT_LT(ink.right, 100);
    EXPECT_GT(ink.right, 90);
    EXPECT_LT(ink.bottom, 50);
    EXPECT_GT(ink.bottom, 40);

    TestChart turned;
    Font font = DefaultGuiFont();
    font.escapement = 900;
    font.height = -14;
    CTextSet up(font);
    up.lineStyle.colour = kBlue;
    up.texts.push_back({"Wavelength", 50, 90, 0, 0});
    up.Draw(turned, 0);
    const RECT column = InkOf(turned.surface, kBlue);
    EXPECT_GT(column.bottom - column.top, 2 * (column.right - column.left)); // upright
    EXPECT_LE(column.bottom, 90);   // runs up from the reference point
    EXPECT_GE(column.left, 50 - 1); // the text's top edge lies on x = 50, the glyphs right of it
}

TEST(TextItems, FaceNamesAreCutTo31Characters) {
    DrawSurface surface(10, 10);
    Font font;
    font.face = std::string(40, 'x');
    surface.SelectFont(font);
    EXPECT_EQ(surface.CurrentFont().face.size(), 31u);
}

} // namespace
