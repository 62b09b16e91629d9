#include "platform/pdf_stamp/pdf_stamp.h"

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Pango's fontconfig cache lives until the process ends (sanitizer builds
// leak check).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A PDF of `pages` A4 pages, each with one line of body text.
void MakePdf(const std::string& path, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595.28, 841.89);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_move_to(cr, 72, 400);
        cairo_set_font_size(cr, 12);
        cairo_show_text(cr, ("body" + std::to_string(i + 1)).c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

const VarnelPdfStamp kStamp{"&w&b&p of &P&b&&x", "&u&b&b&d", "The Title", "http://localhost/p",
                            14.17, 14.17, 14.17};

// Every page keeps its body and gets its own page number; the parts take
// their places; && is a literal &, an unknown code stays as written.
TEST(PdfStampTest, EveryPageGetsTheHeaderAndFooterAroundItsBody) {
    if (access("/usr/bin/pdftotext", X_OK) != 0)
        GTEST_SKIP() << "no pdftotext";
    ScratchDir dir;
    const std::string input = dir / "in.pdf";
    MakePdf(input, 2);
    char error[256];
    ASSERT_TRUE(VarnelStampPdf(input.c_str(), (dir / "out.pdf").c_str(), &kStamp, error,
                               sizeof error))
        << error;
    EXPECT_TRUE(VarnelPdfIsWhole((dir / "out.pdf").c_str()));
    for (int page = 1; page <= 2; ++page) {
        const std::string n = std::to_string(page);
        const std::string text = RunProgram({"/usr/bin/pdftotext", "-f", n, "-l", n, "-layout",
                                             dir / "out.pdf", "-"},
                                            {}, 30)
                                     .out;
        EXPECT_NE(text.find("body" + n), std::string::npos) << text;
        // The header line comes before the body, the footer line after it.
        const size_t header = text.find("The Title");
        EXPECT_LT(header, text.find("body" + n)) << text;
        EXPECT_NE(text.find(n + " of 2", header), std::string::npos) << text;
        EXPECT_NE(text.find("&x", header), std::string::npos) << text;
        EXPECT_GT(text.find("http://localhost/p"), text.find("body" + n)) << text;
    }
    // The input is left as it was; the output replaced in place works too.
    EXPECT_EQ(RunProgram({"/usr/bin/pdftotext", input, "-"}, {}, 30).out.find("The Title"),
              std::string::npos);
    ASSERT_TRUE(VarnelStampPdf(input.c_str(), input.c_str(), &kStamp, error, sizeof error));
    EXPECT_NE(RunProgram({"/usr/bin/pdftotext", input, "-"}, {}, 30).out.find("The Title"),
              std::string::npos);
}

// Files that are no whole PDF are refused with a reason; the input stays as
// it was and no output (nor a partial file beside it) is left.
TEST(PdfStampTest, BadInputIsRefusedAndLeftAsItWas) {
    ScratchDir dir;
    MakePdf(dir / "whole.pdf", 1);
    const std::string whole = Read(dir / "whole.pdf");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty.pdf", ""},
        {"text.pdf", "not a PDF at all\n"},
        {"cut.pdf", whole.substr(0, whole.size() / 3)},
    };
    for (const auto& c : cases) {
        const std::string input = dir / c.name;
        {
            std::ofstream(input, std::ios::binary) << c.content;
        }
        const std::string output = dir / (std::string("out-") + c.name);
        char error[256];
        EXPECT_FALSE(VarnelStampPdf(input.c_str(), output.c_str(), &kStamp, error, sizeof error))
            << c.name;
        EXPECT_NE(std::string(error), "") << c.name;
        EXPECT_EQ(Read(input), c.content) << c.name;
        EXPECT_FALSE(VarnelPdfIsWhole(input.c_str())) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
    char error[256];
    EXPECT_FALSE(VarnelStampPdf((dir / "missing.pdf").c_str(), (dir / "out.pdf").c_str(), &kStamp,
                                error, sizeof error));
    EXPECT_NE(std::string(error).find("missing.pdf"), std::string::npos) << error;
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 4u); // whole.pdf and the three inputs
}

} // namespace
