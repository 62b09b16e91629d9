#pragma once
// Golden script runs: every NAME.cv of a folder runs as a command-line
// script run of the program (Varnel --scriptexec, with that folder as the
// catalogue) and must print exactly NAME.out, with the folder's path left
// out of script names. A first line "// status: N" gives the expected exit
// status (default 0); lines "// env: NAME=VALUE" among the first comment
// lines set environment variables for the run (TZ=Europe/Berlin; "@DIR@" in
// a value stands for the catalogue folder, an empty value unsets it).

#include "tests/support/run_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kVarnelProgram = VARNEL_BINARY_DIR "/bin/Varnel";

// The script names (without ".cv") of a folder, sorted.
inline std::vector<std::string> GoldenScriptNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".cv")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs dir/name.cv and compares its output and exit status; answers the
// run's output as it was.
inline ProgramResult ExpectGoldenScriptRun(const std::string& dir, const std::string& name) {
    const std::string text = ReadWholeFile(dir + "/" + name + ".cv");
    int status = 0;
    if (text.rfind("// status: ", 0) == 0)
        status = std::atoi(text.c_str() + 11);
    std::map<std::string, std::string> env{{"VARNEL_CATALOG", ""}};
    std::istringstream head(text);
    for (std::string line; std::getline(head, line) && line.rfind("//", 0) == 0;) {
        const size_t eq = line.find('=');
        if (line.rfind("// env: ", 0) != 0 || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        for (size_t at; (at = value.find("@DIR@")) != std::string::npos;)
            value.replace(at, 5, dir);
        env[line.substr(8, eq - 8)] = value;
    }
    ProgramResult r =
        RunProgram({kVarnelProgram, "--catalog=" + dir, "--scriptexec=" + name + ".cv"}, env);
    EXPECT_EQ(r.exitCode, status) << r.out << r.err;
    std::string out = r.out;
    const std::string prefix = dir + "/";
    for (size_t at; (at = out.find(prefix)) != std::string::npos;)
        out.erase(at, prefix.size());
    EXPECT_EQ(out, ReadWholeFile(dir + "/" + name + ".out")) << r.err;
    return r;
}

// Names a parameterised test after its script.
inline std::string GoldenScriptTestName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}
