// Image export. PNG is written straight from the surface's rows; the other
// raster formats go through FreeImage from a 24-bit copy of the pixels (GIF
// after colour quantisation, as GIF holds at most 256 colours). EMF and WMF
// files are recorded from the drawing operations of the paint; the WMF
// carries the EMF of the same paint, so no EMF file is left behind.
#include "chart_export.h"

#include "chart_metafile.h"
#include "png_writer.h"

#include <FreeImage.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace qvplot {

std::string ExportFormatOf(const std::string& file, const std::string& format) {
    std::string t = format.empty() ? file : format;
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t dot = t.rfind('.');
    if (dot != std::string::npos)
        t.erase(0, dot + 1);
    return t;
}

bool ExportImage(CPlotChartCtrl& control, const std::string& file, const std::string& format,
                 std::string& why) {
    const std::string t = ExportFormatOf(file, format);
    if (t == "emf")
        return RecordMetafile(control, file, why);
    if (t == "wmf")
        return RecordWindowsMetafile(control, file, why);
    if (t == "emf+") {
        // Items are drawn through GDI+ for this file only.
        const bool gdiPlus = control.gdiPlus;
        control.gdiPlus = true;
        const bool written = RecordMetafile(control, file, why, true);
        control.gdiPlus = gdiPlus;
        return written;
    }
    return ExportRaster(control, file, t, why);
}

namespace {

// Paints the chart on a surface of its own with the recorder attached.
// Texts go the GDI+ way while a metafile is recorded; the flag is cleared
// again whatever happens in the paint.
void PaintInto(CPlotChartCtrl& control, SurfaceRecorder& recorder) {
    const RECT client = control.ClientRect();
    DrawSurface surface(client.right, client.bottom);
    surface.SetRecorder(&recorder);
    struct Recording {
        CPlotChartCtrl& control;
        explicit Recording(CPlotChartCtrl& c) : control(c) { control.recordingMetafile = true; }
        ~Recording() { control.recordingMetafile = false; }
    } recording(control);
    control.DrawChart(&surface);
}

} // namespace

bool RecordMetafile(CPlotChartCtrl& control, const std::string& file, std::string& why,
                    bool dual) {
    const RECT client = control.ClientRect();
    EmfRecorder recorder(client.right, client.bottom, dual);
    PaintInto(control, recorder);
    return recorder.Finish(file, why);
}

bool RecordWindowsMetafile(CPlotChartCtrl& control, const std::string& file, std::string& why) {
    const RECT client = control.ClientRect();
    WmfRecorder recorder(client.right, client.bottom);
    PaintInto(control, recorder);
    return recorder.Finish(file, why);
}

namespace {

struct Encoder {
    const char* mime;
    FREE_IMAGE_FORMAT format; // FIF_UNKNOWN: the surface's own PNG writer
    int flags;
};

// The encoder set; the MIME comparison is exact, so "image/jpg" finds none.
constexpr Encoder kEncoders[] = {
    {"image/png", FIF_UNKNOWN, 0},
    {"image/bmp", FIF_BMP, BMP_DEFAULT},
    {"image/gif", FIF_GIF, GIF_DEFAULT},
    {"image/tiff", FIF_TIFF, TIFF_DEFAULT},
    {"image/jpeg", FIF_JPEG, JPEG_QUALITYGOOD},
};

struct BitmapDeleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A 24-bit FreeImage copy of the surface (FreeImage keeps rows bottom-up).
Bitmap CopyToBitmap(DrawSurface& surface) {
    cairo_surface_t* target = cairo_get_target(surface.Context());
    cairo_surface_flush(target);
    const int32_t w = surface.Width(), h = surface.Height();
    Bitmap bitmap(FreeImage_Allocate(w, h, 24));
    if (!bitmap)
        return bitmap;
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        BYTE* out = FreeImage_GetScanLine(bitmap.get(), h - 1 - y);
        for (int32_t x = 0; x < w; ++x) {
            out[FI_RGBA_RED] = static_cast<BYTE>(in[x] >> 16);
            out[FI_RGBA_GREEN] = static_cast<BYTE>(in[x] >> 8);
            out[FI_RGBA_BLUE] = static_cast<BYTE>(in[x]);
            out += 3;
        }
    }
    return bitmap;
}

} // namespace

bool ExportRaster(CPlotChartCtrl& control, const std::string& file, const std::string& format,
                  std::string& why) {
    const std::string mime = "image/" + format;
    const Encoder* encoder = nullptr;
    for (const Encoder& e : kEncoders)
        if (mime == e.mime)
            encoder = &e;
    if (!encoder) {
        why = "no image encoder for \"" + mime + "\"";
        return false;
    }
    const RECT client = control.ClientRect();
    DrawSurface surface(client.right, client.bottom);
    surface.FillRect(client, 0x000000);
    control.DrawChart(&surface);

    if (encoder->format == FIF_UNKNOWN) {
        return WritePng(cairo_get_target(surface.Context()), file, why);
    }
    Bitmap bitmap = CopyToBitmap(surface);
    if (bitmap && encoder->format == FIF_GIF)
        bitmap.reset(FreeImage_ColorQuantize(bitmap.get(), FIQ_WUQUANT));
    if (!bitmap) {
        why = "no memory for a " + std::to_string(client.right) + " x " +
              std::to_string(client.bottom) + " image";
        return false;
    }
    if (!FreeImage_Save(encoder->format, bitmap.get(), file.c_str(), encoder->flags)) {
        why = "cannot write \"" + file + "\"";
        return false;
    }
    return true;
}

} // namespace qvplot
