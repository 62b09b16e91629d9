// The configurator table as JSON through the program: data/json/panel.cv builds the tables of
// a panel with one row per control family and of the gate with two leaves, in a copy of that
// folder holding the product catalogue (with data/json_statics.sql) as catalog.db. The output
// must be the golden file, node must parse and evaluate every table and find what
// check_json_tables.js asks for, and a German locale must change no byte.
#include "tests/support/golden_scripts.h"
#include "tests/support/sqlite_file.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kData = VARNEL_SOURCE_DIR "/tests/configurator/ui/data";

struct PanelCatalog {
    std::string folder = fs::absolute("json_catalog-" + std::to_string(getpid())).string();
    PanelCatalog() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(kData + "/json"))
            fs::copy(e.path(), folder + "/" + e.path().filename().string());
        EXPECT_TRUE(MakeSqlite3File(
            folder + "/catalog.db",
            ReadWholeFile(VARNEL_SOURCE_DIR "/tests/catalogs/products/catalog.sql") +
                ReadWholeFile(kData + "/classes_statics.sql") +
                ReadWholeFile(kData + "/json_statics.sql")));
    }
    ~PanelCatalog() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

const std::string& Catalog() {
    static const PanelCatalog copy;
    return copy.folder;
}

TEST(JsonTable, GoldenTablesParseAndHoldEveryControlFamily) {
    const ProgramResult run = ExpectGoldenScriptRun(Catalog(), "panel");
    const std::string outFile = Catalog() + "/panel.txt";
    std::ofstream(outFile, std::ios::binary) << run.out;
    const ProgramResult check = RunProgram(
        {"/usr/bin/node", VARNEL_SOURCE_DIR "/tests/configurator/ui/check_json_tables.js",
         outFile});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "panel: 14 rows\npanel after submit: 14 rows\ngate: 3 rows\n");
}

TEST(JsonTable, GermanLocaleChangesNoByte) {
    const ProgramResult probe = RunProgram({"/usr/bin/locale", "-a"});
    if (probe.out.find("de_DE.utf8") == std::string::npos)
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const std::vector<std::string> argv{kVarnelProgram, "--catalog=" + Catalog(),
                                        "--scriptexec=panel.cv"};
    const ProgramResult plain =
        RunProgram(argv, {{"VARNEL_CATALOG", ""}, {"PANEL_DIR", Catalog()}, {"LC_ALL", "C"}});
    const ProgramResult german = RunProgram(
        argv, {{"VARNEL_CATALOG", ""}, {"PANEL_DIR", Catalog()}, {"LC_ALL", "de_DE.UTF-8"}});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(german.exitCode, 0) << german.err;
    EXPECT_NE(plain.out.find("\"dVal\":20.5"), std::string::npos);
    EXPECT_EQ(german.out, plain.out);
}

} // namespace
