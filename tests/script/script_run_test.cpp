// Script tests: every tests/script/data/run/*.cv runs as a command-line
// script run of the program (Varnel --scriptexec, with that folder as the
// catalogue) and must print exactly its .out file, with the folder's path
// left out of script names. A first line "// status: N" gives the expected
// exit status (default 0).
#include "tests/support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kVarnel = VARNEL_BINARY_DIR "/bin/Varnel";
const std::string kData = VARNEL_SOURCE_DIR "/tests/script/data/run";

std::vector<std::string> Scripts() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kData))
        if (entry.path().extension() == ".cv")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(ScriptRun, PrintsItsGoldenOutput) {
    const std::string script = kData + "/" + GetParam() + ".cv";
    const std::string text = ReadFile(script);
    int status = 0;
    if (text.rfind("// status: ", 0) == 0)
        status = std::atoi(text.c_str() + 11);
    ProgramResult r =
        RunProgram({kVarnel, "--catalog=" + kData, "--scriptexec=" + GetParam() + ".cv"},
                   {{"VARNEL_CATALOG", ""}});
    EXPECT_EQ(r.exitCode, status) << r.out << r.err;
    std::string out = r.out;
    const std::string prefix = kData + "/";
    for (size_t at; (at = out.find(prefix)) != std::string::npos;)
        out.erase(at, prefix.size());
    EXPECT_EQ(out, ReadFile(kData + "/" + GetParam() + ".out")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Golden, ScriptRun, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
