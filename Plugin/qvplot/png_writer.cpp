// PNG files through libpng, one converted row at a time. libpng reports
// errors by longjmp, so the jump target lives in a function that owns no
// object with a destructor; the caller owns the file, the row buffer and
// the libpng structures.
#include "png_writer.h"

#include <png.h>

#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qvplot {

namespace {

// Cairo's pixels are native-endian words: 0xXXRRGGBB for RGB24, and
// premultiplied 0xAARRGGBB for ARGB32.
void ConvertRgb(const uint32_t* in, int width, png_byte* out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        // Narrowing to png_byte keeps the low eight bits, so the shifts need no mask and the
        // unused top byte of an RGB24 word drops out: 0x00FF8040 becomes FF, 80, 40.
        out[0] = static_cast<png_byte>(p >> 16);
        out[1] = static_cast<png_byte>(p >> 8);
        out[2] = static_cast<png_byte>(p);
        out += 3;
    }
}

// The same rounding as cairo's writer, so both files decode alike.
void ConvertArgb(const uint32_t* in, int width, png_byte* out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const uint32_t a = p >> 24;
        // Zero alpha has to be caught first, because the general case divides by it.
        if (a == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
        } else if (a == 255) {
            // For an opaque pixel the division below would give back the same bytes, so it is
            // skipped.
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            out[3] = 255;
        } else {
            // The channel is masked before the multiplication, and a / 2 makes the division round
            // to nearest: red 64 at alpha 128 gives (16320 + 64) / 128 = 128. A premultiplied
            // channel is at most a, so the result stays within 255.
            out[0] = static_cast<png_byte>((((p >> 16) & 0xFF) * 255 + a / 2) / a);
            out[1] = static_cast<png_byte>((((p >> 8) & 0xFF) * 255 + a / 2) / a);
            out[2] = static_cast<png_byte>(((p & 0xFF) * 255 + a / 2) / a);
            out[3] = static_cast<png_byte>(a);
        }
        out += 4;
    }
}

// A borrowed view of the surface's pixels, with stride in bytes. The alpha flag sets the row size,
// the PNG colour type and the converter, and the three must agree on 4 or 3 bytes a pixel.
struct Image {
    const unsigned char* data;
    int width, height, stride;
    bool alpha;
};

// A fixed array, so that OnError can store the message without allocating just before it jumps;
// longer texts are cut to 199 characters.
struct WriteError {
    char text[200] = "";
};

// libpng does not allow an error handler to return, so this one ends with the jump to the setjmp
// in Encode.
void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<WriteError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// All of the libpng calls; false after a libpng error.
bool Encode(png_structp png, png_infop info, std::FILE* out, const Image& image, png_byte* row) {
    // Returns 0 when called directly and 1 when OnError jumps back, so it must come before the
    // calls that can fail. The path after a jump reads no local variable.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 image.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A white background for viewers that flatten the alpha, as cairo writes.
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 0xFF;
    png_set_bKGD(png, info, &white);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // The rows are stride bytes apart, which may be more than the pixels need. The cast keeps
        // the offset from being computed in int.
        const auto* in =
            reinterpret_cast<const uint32_t*>(image.data + static_cast<size_t>(y) * image.stride);
        if (image.alpha)
            ConvertArgb(in, image.width, row);
        else
            ConvertRgb(in, image.width, row);
        // libpng takes its own copy of the row, so the same buffer can serve the next one.
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

// Closes the file when an exception, such as a failed row allocation, leaves WritePng early; the
// normal path releases the pointer and closes it itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool WritePng(cairo_surface_t* surface, const std::string& file, std::string& why) {
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
        if (status == CAIRO_STATUS_SUCCESS)
            return true;
        why = "cannot write \"" + file + "\": " + cairo_status_to_string(status);
        return false;
    }
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    const Image image{cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                      cairo_image_surface_get_height(surface),
                      cairo_image_surface_get_stride(surface), format == CAIRO_FORMAT_ARGB32};
    if (!image.data || image.width <= 0 || image.height <= 0) {
        why = "cannot write \"" + file + "\": the image is empty";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        why = "cannot write \"" + file + "\": " + std::strerror(errno);
        return false;
    }
    WriteError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(image.width) * (image.alpha ? 4 : 3));
    const bool encoded = info && Encode(png, info, out.get(), image, row.data());
    png_destroy_write_struct(&png, &info);
    // fclose writes out what stdio still buffers, so a full disk may show up only here and the
    // result counts as part of the write. release() keeps FileCloser from closing a second time.
    const bool closed = std::fclose(out.release()) == 0;
    if (!encoded || !closed) {
        why = "cannot write \"" + file + "\": " +
              (!info ? "no memory" : !encoded ? error.text : std::strerror(errno));
        // A partial file is not left behind; it is removed only after it has been closed.
        std::remove(file.c_str());
        return false;
    }
    return true;
}

} // namespace qvplot
