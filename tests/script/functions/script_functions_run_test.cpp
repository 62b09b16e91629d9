// The built-in functions, run as command-line script runs of the program:
// every tests/script/functions/data/run/*.cv (one per group of functions)
// must print exactly its .out file.
#include "tests/support/golden_scripts.h"

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/script/functions/data/run";

class BuiltinScript : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltinScript, PrintsItsGoldenOutput) {
    ExpectGoldenScriptRun(kData, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, BuiltinScript, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

} // namespace
