// Objects of the object model through storage XML in command-line script runs: every
// tests/configurator/data/files/NAME.cv runs in a fresh copy of that folder and must print its
// .out and write the files of NAME.golden/ (see tests/support/golden_files.h).
#include "tests/support/golden_files.h"

namespace {

const std::string kFiles = VARNEL_SOURCE_DIR "/tests/configurator/data/files";

class ObjectScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ObjectScript, PrintsItsOutputAndWritesItsGoldenFiles) {
    ExpectGoldenFileScriptRun(kFiles, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, ObjectScript, ::testing::ValuesIn(GoldenScriptNames(kFiles)),
                         GoldenScriptTestName);

} // namespace
