// The Dralo transform over a generated mask of 5,000 elements (about
// 2 MB): the transform alone (the mask handed over as GUI-description XML)
// and the whole page build (read, re-serialise, expand the dialog
// variables, transform, write the page). Prints the best of RUNS runs of
// each in ms.
//
//   gui_dralo_bench                the generated mask, in a scratch folder
//   gui_dralo_bench --write DIR    writes DIR/mask.xml and DIR/map.xsl, an
//                                  XSLT stylesheet of the same mapping
//   gui_dralo_bench MASK           the given mask
#include "foundation/file_utils.h"
#include "foundation/qv_file_callbacks.h"
#include "foundation/store.h"
#include "gui/dralo/dralo_transform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace {

// 1,000 panes of 4 edits each (about 2 MB), every element with the attributes the
// mapping reads, and one dialog around them: 5,001 elements.
std::string MakeMask() {
    std::string mask = "<dialog id=\"bench\" title=\"Benchmark page\">\n";
    char line[512];
    for (int p = 0; p < 1000; ++p) {
        std::snprintf(line, sizeof line,
                      "  <pane id=\"p%d\" top=\"%d\" left=\"10\" width=\"800\" height=\"90\" "
                      "color=\"#335577\" tooltip=\"Group %d of the benchmark page\" "
                      "hint=\"The fields of this group are laid out in one row\">\n",
                      p, p * 100, p);
        mask += line;
        for (int e = 0; e < 4; ++e) {
            std::snprintf(line, sizeof line,
                          "    <edit id=\"e%d_%d\" value=\"Value %d of group %d with text\" "
                          "top=\"%d\" left=\"%d\" width=\"180\" height=\"22\" color=\"black\" "
                          "tooltip=\"Input %d in group %d\" onclicked=\"select('e%d_%d')\" "
                          "label=\"Label of the input field number %d in group %d of the page\" "
                          "help=\"A longer help text that explains what goes into field %d\" "
                          "description=\"The description of this input: what it holds, where "
                          "its value comes from and which unit it is written in\" "
                          "class=\"field\" readonly=\"false\"/>\n",
                          p, e, e, p, 10 + e * 20, 20 + e * 190, e, p, p, e, e, p, e);
            mask += line;
        }
        mask += "  </pane>\n";
    }
    mask += "</dialog>\n";
    return mask;
}

// The stylesheet that maps the mask as the DRALO tables below do.
const char* const kStylesheet = R"XSL(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="dialog"><html><body id="{@id}" title="{@title}"><xsl:apply-templates/></body></html></xsl:template>
<xsl:template match="pane"><div id="{@id}" title="{@tooltip}" hint="{@hint}" style="top:{@top}px;left:{@left}px;width:{@width}px;height:{@height}px;color:{@color};"><xsl:apply-templates/></div></xsl:template>
<xsl:template match="edit"><input type="text" id="{@id}" value="{@value}" title="{@tooltip}" aria-label="{@label}" help="{@help}" description="{@description}" class="{@class}" style="top:{@top}px;left:{@left}px;width:{@width}px;height:{@height}px;color:{@color};" onclick="{@onclicked}"/></xsl:template>
<xsl:template match="text()"/>
</xsl:stylesheet>
)XSL";

void Map(const char* table, const char* key, const char* text) {
    GetGlobalStore().SetString((std::string("DRALO.") + table + "." + key).c_str(), text);
}

void InstallMapping() {
    Map("MAP_COMPONENTS", "dialog", "<html><body %attributes%>%components%</body></html>");
    Map("MAP_COMPONENTS", "pane", "<div %attributes% style=\"%styles%\">%components%</div>");
    Map("MAP_COMPONENTS", "edit", "<input type=\"text\" %attributes% style=\"%styles%\" %events%/>");
    Map("MAP_ATTRIBUTES", "id", "id=\"%v%\"");
    Map("MAP_ATTRIBUTES", "value", "value=\"%v%\"");
    Map("MAP_ATTRIBUTES", "tooltip", "title=\"%v%\"");
    Map("MAP_ATTRIBUTES", "label", "aria-label=\"%v%\"");
    Map("MAP_STYLES", "top", "top:%v%px;");
    Map("MAP_STYLES", "left", "left:%v%px;");
    Map("MAP_STYLES", "width", "width:%v%px;");
    Map("MAP_STYLES", "height", "height:%v%px;");
    Map("MAP_STYLES", "color", "color:%v%;");
    Map("MAP_EVENTS", "onclicked", "onclick=\"%v%\"");
    GetGlobalStore().SetString("CATALOG.UI.FORMATOUTPUT", "false");
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The best of the runs of a job, in ms.
template <class Job> double Best(int runs, Job job) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        job();
        best = std::min(best, Ms(std::chrono::steady_clock::now() - start));
    }
    return best;
}

// The auto-style member is read from a page object: without one the
// positions come from the style templates alone, as in the stylesheet.
void TransformAlone(const CNorqString& mask) {
    irr::io::QVDraloTransform transform(GetGlobalStore());
    QVFileWriter out(CNorqString("/dev/null"));
    transform.SetOutput(&out);
    transform.SetOutputMode(false);
    transform.ProcessChunk(mask);
    transform.FlushOutput();
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc == 3 && std::string(argv[1]) == "--write") {
        const std::string dir = argv[2];
        const std::string mask = MakeMask();
        if (!WriteBufferToFile(dir + "/mask.xml", mask.data(), mask.size()) ||
            !WriteBufferToFile(dir + "/map.xsl", kStylesheet, std::strlen(kStylesheet)))
            return 1;
        return 0;
    }
    const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 5;
    const fs::path scratch = fs::temp_directory_path() / ("dralo-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    CNorqString maskPath = argc == 2 ? CNorqString(argv[1]) : CNorqString((scratch / "mask.xml").string());
    if (argc != 2) {
        const std::string mask = MakeMask();
        WriteBufferToFile(maskPath, mask.data(), mask.size());
    }
    CNorqString mask;
    if (!ReadFileToString(maskPath, mask)) {
        std::fprintf(stderr, "gui_dralo_bench: %s cannot be read\n", maskPath.c_str());
        return 1;
    }
    InstallMapping();
    // A mask of a real page names a few dialog variables.
    GetGlobalStore().SetString("BENCH.TITLE", "Benchmark page");
    const double alone = Best(runs, [&] { TransformAlone(mask); });
    const CNorqString page = (scratch / "page.htm").string();
    const double whole = Best(runs, [&] {
        irr::io::QVDraloTransform transform(GetGlobalStore());
        CNorqString in = maskPath, out = page;
        transform.Run(in, out, "bench", "", nullptr, nullptr);
    });
    std::printf("Dralo transform over %zu bytes (best of %d runs)\n", mask.size(), runs);
    std::printf("  %-34s %8.1f ms\n", "transform alone", alone);
    std::printf("  %-34s %8.1f ms\n", "whole page build", whole);
    fs::remove_all(scratch);
    return 0;
}
