// Built-ins that read and write files, run as command-line script runs of
// the program: every tests/script/functions/data/files/NAME.cv runs in a
// fresh copy of that folder and must print its .out and write the files of
// NAME.golden/ (see tests/support/golden_files.h).
#include "tests/support/golden_files.h"

namespace {

const std::string kFiles = VARNEL_SOURCE_DIR "/tests/script/functions/data/files";

class FileScript : public ::testing::TestWithParam<std::string> {};

TEST_P(FileScript, PrintsItsOutputAndWritesItsGoldenFiles) {
    ExpectGoldenFileScriptRun(kFiles, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, FileScript, ::testing::ValuesIn(GoldenScriptNames(kFiles)),
                         GoldenScriptTestName);

} // namespace
