// The built-in functions, run as command-line script runs of the program:
// every tests/script/functions/data/run/*.cv (one per group of functions)
// must print exactly its .out file.
#include "tests/support/golden_scripts.h"

#include <fstream>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/script/functions/data/run";

class BuiltinScript : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltinScript, PrintsItsGoldenOutput) {
    ExpectGoldenScriptRun(kData, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, BuiltinScript, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

// The machine's available memory in GiB (MemAvailable), 0 when unknown.
double AvailableGiB() {
    std::ifstream in("/proc/meminfo");
    for (std::string name, unit; in >> name;) {
        double kib = 0;
        in >> kib >> unit;
        if (name == "MemAvailable:")
            return kib / (1024.0 * 1024.0);
    }
    return 0;
}

// A text of 2^31 bytes: the run needs about 5 GiB, so it is left out on a
// machine with little free memory and under the sanitizers.
TEST(LargeText, KeepsItsLengthPastTwoGiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too large for the address sanitizer";
#endif
    if (AvailableGiB() < 12)
        GTEST_SKIP() << "needs 12 GiB of free memory";
    ExpectGoldenScriptRun(VARNEL_SOURCE_DIR "/tests/script/functions/data/large", "large_text");
}

} // namespace
