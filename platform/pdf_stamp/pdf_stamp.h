#pragma once
// Stamps a header and a footer on every page of a PDF file.
//
// The printing of the web engines draws the page only; the program's page
// set-up asks for a header and a footer besides. The page's PDF is read
// (poppler), every page is drawn again, as vectors, onto a PDF page of the
// same size (cairo) and the texts are written into its top and bottom
// margins (pango).
//
// The header and the footer are texts in the page-setup codes:
//   &w the window title     &u the page's URL
//   &p the page number      &P the number of pages
//   &d the date (short)     &D the date (long)     &t the time
//   &b ends the left part, then the centre part (the rest is the right part)
//   && a literal &
// Both are written in the current locale's date and time forms.
//
// The library is loaded on demand by the program (its window printing) and
// linked by the browser plug-in: both stamp through the C function below.
#include <cstddef>

extern "C" {

struct VarnelPdfStamp {
    const char* header;  // page-setup codes, may be null or empty
    const char* footer;
    const char* title;   // what &w stands for
    const char* url;     // what &u stands for
    double topMargin;    // in points: the header is centred in it
    double bottomMargin; // in points: the footer is centred in it
    double sideMargin;   // in points: the left and right parts keep it
};

// Writes `input` with the stamp to `output` (which may be `input`: the new
// file takes its place only once it is whole). False, with the reason in
// `error`, when the input cannot be read or a page cannot be drawn; the
// input is then left as it was and `output` is not written.
__attribute__((visibility("default"))) bool VarnelStampPdf(const char* input, const char* output,
                                                           const VarnelPdfStamp* stamp,
                                                           char* error, size_t errorSize);

using VarnelStampPdfFunction = decltype(&VarnelStampPdf);

// True when `path` holds a whole PDF file (its last line is the end mark).
// The engines report a print done while the printing system may still be
// writing the file: the stamp waits for this first.
__attribute__((visibility("default"))) bool VarnelPdfIsWhole(const char* path);

using VarnelPdfIsWholeFunction = decltype(&VarnelPdfIsWhole);
}

// The library's file name, in the program's folder.
#define VARNEL_PDF_STAMP_LIBRARY "libvarnel_pdf_stamp.so"
