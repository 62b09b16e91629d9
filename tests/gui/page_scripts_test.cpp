// Pages built by catalogue scripts: every tests/gui/data/files/NAME.cv
// runs in a fresh copy of that folder as the catalogue and must print its
// .out and write the files of NAME.golden/ (see tests/support/golden_files.h).
#include "tests/support/golden_files.h"

namespace {

const std::string kFiles = VARNEL_SOURCE_DIR "/tests/gui/data/files";

class PageScript : public ::testing::TestWithParam<std::string> {};

TEST_P(PageScript, PrintsItsOutputAndWritesItsGoldenFiles) {
    ExpectGoldenFileScriptRun(kFiles, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, PageScript, ::testing::ValuesIn(GoldenScriptNames(kFiles)),
                         GoldenScriptTestName);

} // namespace

namespace {

// Scripts that write no files: every tests/gui/data/run/NAME.cv prints
// exactly NAME.out.
const std::string kRun = VARNEL_SOURCE_DIR "/tests/gui/data/run";

class GuiScript : public ::testing::TestWithParam<std::string> {};

TEST_P(GuiScript, PrintsItsOutput) {
    ExpectGoldenScriptRun(kRun, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, GuiScript, ::testing::ValuesIn(GoldenScriptNames(kRun)),
                         GoldenScriptTestName);

} // namespace
