// Script tests of the native classes: every tests/bindings/data/run/*.cv
// runs as a command-line script run of the program and must print exactly
// its .out file (see tests/support/golden_scripts.h).
#include "tests/support/golden_scripts.h"

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/bindings/data/run";

class BindingsScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(BindingsScriptRun, PrintsItsGoldenOutput) {
    ExpectGoldenScriptRun(kData, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, BindingsScriptRun, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

} // namespace
