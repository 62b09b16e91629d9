// The catalogue switches that the start-up reads for the configurator and
// its tables, each through a batch run of the real program: the run script
// writes what the panel's JSON table and the door answer (run.out).
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

namespace fs = std::filesystem;

const std::string kVarnel = VARNEL_BINARY_DIR "/bin/Varnel";
const std::string kUiData = VARNEL_SOURCE_DIR "/tests/configurator/ui/data";

// The answers without any switch.
const std::map<std::string, std::string> kPlain = {
    {"label", "Notiz"},
    {"help", "<html><body><b>Help</b> text</body></html>"},
    {"marked cell", "none"},
    {"color visible", "0"},
    {"add part", "1"},
    {"update bill", "1"},
};

struct SwitchCase {
    const char* settings; // "KEY=VALUE;..." below CATALOG
    const char* line;     // the answer that changes
    const char* value;    // its value then
};

const SwitchCase kCases[] = {
    // Label captions become raw row names.
    {"CONFIG.DEBUG=true", "label", "NOTE"},
    {"CONFIG.DEBUG=false", "label", "Notiz"},
    // Information texts are reduced to their body (the run script clears
    // the setting after the start: the switch stays as read).
    {"CLEANUPHTML=true", "help", "<div><b>Help</b> text</div> "},
    // Strategy 2 searches from the tab row GAP on and finds no row to
    // mark; any other strategy above 0 searches from the first row.
    {"CONFIG.NEXTREQUIREDATTRSTRATEGY=1", "marked cell", "CFG_PANEL_CFG_PANEL_SIZE_MARKER"},
    {"CONFIG.NEXTREQUIREDATTRSTRATEGY=0", "marked cell", "none"},
    {"CONFIG.NEXTREQUIREDATTRSTRATEGY=-3", "marked cell", "none"},
    // Conditions go off only with the text "false" (any case).
    {"CONFIG.DISABLECONDITIONS=FALSE", "color visible", "1"},
    {"CONFIG.DISABLECONDITIONS=true", "color visible", "0"},
    // A condition whose left operand (WIDTH) has no value holds.
    {"CONFIG.IGNOREUNASSIGNEDATTRIBUTESINCONDITIONS=true", "color visible", "1"},
    // No bills: their update does nothing.
    {"CONFIG.DISABLEBOM=true", "update bill", "0"},
};

std::map<std::string, std::string> ReadAnswers(const std::string& path) {
    std::map<std::string, std::string> answers;
    std::istringstream in(ReadWholeFile(path));
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            answers[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return answers;
}

TEST(StartSwitches, EachSwitchActsWhereTheConfiguratorUsesIt) {
    ScratchDir catalog;
    fs::copy(VARNEL_SOURCE_DIR "/tests/catalogs/startswitches", catalog.path(),
             fs::copy_options::recursive);
    ASSERT_TRUE(MakeSqlite3File(
        catalog / "catalog.db",
        ReadWholeFile(VARNEL_SOURCE_DIR "/tests/catalogs/products/catalog.sql") +
            ReadWholeFile(kUiData + "/classes_statics.sql") +
            ReadWholeFile(kUiData + "/json_statics.sql") +
            "INSERT INTO QVTR_DICTIONARY VALUES ('NOTE','Notiz','Note');\n"));
    auto run = [&](const std::string& settings) {
        fs::remove(catalog / "run.out");
        const ProgramResult r =
            RunProgram({kVarnel, "--catalog=" + catalog.path()},
                       {{"SWITCHES", settings}, {"VARNEL_CATALOG", ""},
                        {"XDG_CONFIG_HOME", catalog / "config"}});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return ReadAnswers(catalog / "run.out");
    };
    EXPECT_EQ(run(""), kPlain);
    for (const SwitchCase& c : kCases) {
        SCOPED_TRACE(c.settings);
        std::map<std::string, std::string> expected = kPlain;
        expected[c.line] = c.value;
        EXPECT_EQ(run(c.settings), expected);
    }
}

} // namespace
