// Value methods, one script per value kind: every
// tests/script/data/values/*.cv runs as a command-line script run of the
// program (Varnel --scriptexec, with that folder as the catalogue) and must
// print exactly its .out file and end with status 0.
// The collation locale comes from the environment, so the runs get a fixed
// one (C.UTF-8: Unicode case mapping, code-point order).
#include "tests/support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kVarnel = VARNEL_BINARY_DIR "/bin/Varnel";
const std::string kData = VARNEL_SOURCE_DIR "/tests/script/data/values";

std::vector<std::string> ValueScripts() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kData))
        if (entry.path().extension() == ".cv")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ValueMethods : public ::testing::TestWithParam<std::string> {};

TEST_P(ValueMethods, ScriptPrintsItsExpectedOutput) {
    ProgramResult r = RunProgram(
        {kVarnel, "--catalog=" + kData, "--scriptexec=" + GetParam() + ".cv"},
        {{"VARNEL_CATALOG", ""}, {"LC_ALL", "C.UTF-8"}, {"LANG", ""}, {"LC_COLLATE", ""}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, FileText(kData + "/" + GetParam() + ".out")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(PerKind, ValueMethods, ::testing::ValuesIn(ValueScripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
