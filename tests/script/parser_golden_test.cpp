// Golden files of the parser: each script under data/parser is parsed by
// the corvel_parse tool, whose tree, error list and syntax report must
// match the .out file beside it byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunTool(const fs::path& script, int& status) {
    std::string command =
        std::string(VARNEL_BINARY_DIR) + "/bin/corvel_parse '" + script.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (!pipe) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    status = pclose(pipe);
    return out;
}

} // namespace

TEST(ParserGolden, EveryScriptMatchesItsTree) {
    const fs::path dir = fs::path(VARNEL_SOURCE_DIR) / "tests/script/data/parser";
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".cv")
            scripts.push_back(entry.path());
    ASSERT_GT(scripts.size(), 20u);
    for (const fs::path& script : scripts) {
        fs::path expected = script;
        expected.replace_extension(".out");
        ASSERT_TRUE(fs::exists(expected)) << expected;
        int status = 0;
        std::string out = RunTool(script, status);
        EXPECT_EQ(out, ReadFile(expected)) << script.filename();
        // Scripts whose names begin with "e_" hold syntax errors.
        const bool errors = script.filename().string().rfind("e_", 0) == 0;
        EXPECT_EQ(WEXITSTATUS(status), errors ? 2 : 0) << script.filename();
    }
}
