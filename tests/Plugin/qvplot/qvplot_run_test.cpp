// Script runs of the chart plug-in library through the real host.
#include "tests/support/script_catalog.h"

#include <filesystem>

namespace {

// Both the test parameters and the catalogue come from this directory, so every name is run
// against the scripts it was listed from.
const std::string kData = VARNEL_SOURCE_DIR "/tests/Plugin/qvplot/data";

class QvplotScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(QvplotScriptRun, PrintsItsGoldenOutput) {
    ScriptCatalog catalog(kData);
    // copy_file does not create parent directories, and the plug-in is put in place before Run.
    std::filesystem::create_directories(catalog / "plugins");
    std::filesystem::copy_file(VARNEL_BINARY_DIR "/bin/qvplot_plugin.so",
                               catalog / "plugins/qvplot_plugin.so");
    catalog.Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, QvplotScriptRun, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

} // namespace
