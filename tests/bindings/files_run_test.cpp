// Script tests of the native classes that read and write files: every
// tests/bindings/data/files/NAME.cv runs in a fresh copy of that folder and
// must print its .out and write the files of NAME.golden/ (see
// tests/support/golden_files.h).
#include "tests/support/golden_files.h"

namespace {

const std::string kFiles = VARNEL_SOURCE_DIR "/tests/bindings/data/files";

class BindingsFileScript : public ::testing::TestWithParam<std::string> {};

TEST_P(BindingsFileScript, PrintsItsOutputAndWritesItsGoldenFiles) {
    ExpectGoldenFileScriptRun(kFiles, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, BindingsFileScript, ::testing::ValuesIn(GoldenScriptNames(kFiles)),
                         GoldenScriptTestName);

} // namespace
