// The PDF header/footer stamp (see pdf_stamp.h).
#include "platform/pdf_stamp/pdf_stamp.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <poppler.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line's text split by position. A part that the codes never reach stays empty, and DrawPart
// then draws nothing for it.
struct PageTexts {
    std::string left, centre, right;
};

// Local time in the given strftime form. A result that does not fit the 128 bytes makes strftime
// return 0, so the text is then empty rather than cut.
std::string TimeText(const char* format, std::time_t now) {
    std::tm local {};
    localtime_r(&now, &local);
    char text[128];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

// The left, centre and right parts of `codes` for one page.
PageTexts ExpandPageCodes(const std::string& codes, const VarnelPdfStamp& stamp, int page,
                          int pages, std::time_t now) {
    PageTexts texts;
    std::string* part[] = {&texts.left, &texts.centre, &texts.right};
    int current = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        // Looked up again for every character, so text after a &b lands in the next part. On page
        // 2 of 5, "&w&bPage &p of &P&b&d" gives the title on the left, "Page 2 of 5" in the centre
        // and the short date on the right.
        std::string& out = *part[current];
        // A '&' that ends the text has no code letter and is kept as it is. This test also keeps
        // the read of the next character below within the string.
        if (codes[i] != '&' || i + 1 == codes.size()) {
            out += codes[i];
            continue;
        }
        switch (codes[++i]) {
        case 'w': out += stamp.title ? stamp.title : ""; break;
        case 'u': out += stamp.url ? stamp.url : ""; break;
        case 'p': out += std::to_string(page); break;
        case 'P': out += std::to_string(pages); break;
        case 'd': out += TimeText("%x", now); break;
        case 'D': out += TimeText("%A, %d %B %Y", now); break;
        case 't': out += TimeText("%X", now); break;
        case 'b':
            // The index stops at 2, so a third &b adds nothing and the text after it still joins
            // the right part.
            if (current < 2)
                ++current;
            break;
        case '&': out += '&'; break;
        default: out += '&'; out += codes[i]; break; // not a code: kept as written
        }
    }
    return texts;
}

struct DocumentUnref {
    void operator()(PopplerDocument* document) const { g_object_unref(document); }
};
using Document = std::unique_ptr<PopplerDocument, DocumentUnref>;

// A null or zero-sized buffer means that the caller wants no reason. Longer texts are cut to fit
// and always end in a null byte.
void SetError(char* error, size_t size, const std::string& text) {
    if (error && size)
        std::snprintf(error, size, "%s", text.c_str());
}

// One part of a line, set in `width` at `x` with its alignment, its box
// centred vertically in the band from `top` of height `band`.
void DrawPart(cairo_t* cr, PangoLayout* layout, const std::string& text, PangoAlignment align,
              double x, double width, double top, double band) {
    if (text.empty())
        return;
    pango_layout_set_text(layout, text.c_str(), -1);
    // Pango counts in units of 1/1024 point, so 540 points become 552960. Text wider than this is
    // shortened with an ellipsis, as VarnelStampPdf sets on the layout.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, align);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    const double height = static_cast<double>(h) / PANGO_SCALE;
    // Half of the spare height goes above the text: a 10 point line in a 36 point band starts 13
    // points below the top of the band.
    cairo_move_to(cr, x, top + (band - height) / 2);
    pango_cairo_show_layout(cr, layout);
}

void DrawLine(cairo_t* cr, PangoLayout* layout, const PageTexts& texts, double pageWidth,
              double side, double top, double band) {
    // The three parts share one box and only their alignment sets them apart. A 612 point page
    // with 36 point side margins leaves 540 points; margins that use up the page leave nothing to
    // draw in.
    const double width = pageWidth - 2 * side;
    if (width <= 0)
        return;
    DrawPart(cr, layout, texts.left, PANGO_ALIGN_LEFT, side, width, top, band);
    DrawPart(cr, layout, texts.centre, PANGO_ALIGN_CENTER, side, width, top, band);
    DrawPart(cr, layout, texts.right, PANGO_ALIGN_RIGHT, side, width, top, band);
}

} // namespace

bool VarnelStampPdf(const char* input, const char* output, const VarnelPdfStamp* stamp,
                    char* error, size_t errorSize) {
    // Cleared first, so that after a success the caller does not read the reason of an earlier
    // call.
    SetError(error, errorSize, "");
    if (!input || !output || !stamp) {
        SetError(error, errorSize, "no file given");
        return false;
    }
    GError* failure = nullptr;
    gchar* uri = g_filename_to_uri(input, nullptr, &failure);
    // Both steps report through the same GError, which works because the second runs only when the
    // first succeeded. The URI conversion takes absolute file names only, so a relative input ends
    // in the error branch below.
    PopplerDocument* opened = uri ? poppler_document_new_from_file(uri, nullptr, &failure) : nullptr;
    g_free(uri);
    if (!opened) {
        SetError(error, errorSize,
                 std::string("cannot read ") + input + ": " + (failure ? failure->message : "?"));
        if (failure)
            g_error_free(failure);
        return false;
    }
    // The reference is released on every return from here on; the raw pointer is only borrowed by
    // the calls below.
    Document document(opened);
    const int pages = poppler_document_get_n_pages(opened);
    if (pages <= 0) {
        SetError(error, errorSize, std::string(input) + " has no pages");
        return false;
    }

    // The new file is written beside the output and takes its place when whole.
    const std::string part = std::string(output) + ".stamp-XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a copy it may change.
    // Staying in the output's folder keeps the final rename within one file system.
    std::string temp = part;
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, errorSize, "cannot write beside " + std::string(output));
        return false;
    }
    // mkstemp creates the file with mode 0600, and the rename would carry that mode over to the
    // output.
    fchmod(fd, 0644); // a file like any other the user saves
    close(fd);
    // The size of 1 by 1 is only a start value: each page sets its own before anything is drawn on
    // it.
    cairo_surface_t* surface = cairo_pdf_surface_create(temp.c_str(), 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 8");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    const std::string header = stamp->header ? stamp->header : "";
    const std::string footer = stamp->footer ? stamp->footer : "";
    // Read once, so that every page shows the same date and time however long the drawing takes.
    const std::time_t now = std::time(nullptr);
    // Empty means that all went well so far. The first failure fills it, which ends the loop,
    // prevents the rename and becomes the reported reason.
    std::string failed;
    for (int i = 0; i < pages && failed.empty(); ++i) {
        PopplerPage* page = poppler_document_get_page(opened, i);
        if (!page) {
            failed = "page " + std::to_string(i + 1) + " cannot be read";
            break;
        }
        double width = 0, height = 0;
        poppler_page_get_size(page, &width, &height);
        cairo_pdf_surface_set_size(surface, width, height);
        // The save and restore keep changes that the page's drawing makes to the clip, the scale
        // or the colour from reaching the stamp texts.
        cairo_save(cr);
        poppler_page_render_for_printing(page, cr);
        cairo_restore(cr);
        g_object_unref(page);
        cairo_set_source_rgb(cr, 0, 0, 0);
        pango_cairo_update_layout(cr, layout);
        // The header's band starts at the top edge and the footer's ends at the bottom edge: on a
        // 792 point page with a 36 point bottom margin the footer's band starts at 756.
        DrawLine(cr, layout, ExpandPageCodes(header, *stamp, i + 1, pages, now), width,
                 stamp->sideMargin, 0, stamp->topMargin);
        DrawLine(cr, layout, ExpandPageCodes(footer, *stamp, i + 1, pages, now), width,
                 stamp->sideMargin, height - stamp->bottomMargin, stamp->bottomMargin);
        cairo_show_page(cr);
        // A cairo context keeps its first error, so one test after the page covers all the drawing
        // done on it.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            failed = std::string("page ") + std::to_string(i + 1) + ": " +
                     cairo_status_to_string(cairo_status(cr));
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so errors such as a full disk may show only in the
    // surface status read after it. The rename has to wait for that test.
    cairo_surface_finish(surface);
    if (failed.empty() && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        failed = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    if (failed.empty() && std::rename(temp.c_str(), output) != 0)
        failed = "cannot replace " + std::string(output);
    if (!failed.empty()) {
        std::remove(temp.c_str());
        SetError(error, errorSize, failed);
        return false;
    }
    return true;
}

// Only the last 31 bytes are read, and the mark may stand anywhere in them, so line ends after it
// do no harm. A missing or unreadable file counts as not whole.
bool VarnelPdfIsWhole(const char* path) {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return false;
    char tail[32] = {};
    size_t n = 0;
    // Seeking back 31 bytes from the end fails on a shorter file, which is then read from its
    // start.
    if (std::fseek(file, -static_cast<long>(sizeof tail - 1), SEEK_END) == 0 ||
        std::fseek(file, 0, SEEK_SET) == 0)
        n = std::fread(tail, 1, sizeof tail - 1, file);
    std::fclose(file);
    return std::string(tail, n).find("%%EOF") != std::string::npos;
}
