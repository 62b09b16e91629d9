// Golden script runs over the reports catalogue: RTFTemplate, the rtf*
// built-ins, TextReplacer and pictures, through Varnel --scriptexec.
#include "tests/projects/report_catalog.h"
#include "tests/support/golden_scripts.h"

namespace {

// Made once for the program and removed at its end.
struct CatalogCopy {
    CatalogCopy()
        : folder(reports::MakeCatalog(std::filesystem::current_path().string() +
                                      "/reports-scripts-" + std::to_string(getpid()))) {}
    ~CatalogCopy() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

std::string Catalog() {
    static const CatalogCopy copy;
    return copy.folder;
}

class ReportScripts : public ::testing::TestWithParam<std::string> {};

TEST_P(ReportScripts, PrintsItsGoldenOutput) {
    ExpectGoldenScriptRun(Catalog(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Run, ReportScripts,
                         ::testing::ValuesIn(GoldenScriptNames(VARNEL_SOURCE_DIR
                                                               "/tests/projects/data/run")),
                         GoldenScriptTestName);

} // namespace
