// The system built-ins through command-line runs of the program on a
// scratch catalogue whose configuration folder lies inside it: registry
// values written by one run are read by the next; the machine facts are
// checked by their form.
#include "tests/support/script_catalog.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/script/functions/data/system";

TEST(SystemFunctions, RegistryValuesPersistBetweenRuns) {
    ScriptCatalog catalog(kData);
    catalog.Run("registry_write");
    catalog.Run("registry_read");
    // The second run deleted and read; a third read sees the same file.
    const std::string file = catalog.dir().Read("config/Varnel/registry.xml");
    EXPECT_NE(file.find("<item name=\"_COLOUR\">"), std::string::npos) << file;
    EXPECT_EQ(file.find("A.B"), std::string::npos) << file;
}

TEST(SystemFunctions, AnUnwritableRegistryAnswersFalse) {
    ScriptCatalog catalog(kData);
    catalog.Run("registry_unwritable");
}

TEST(SystemFunctions, MachineFactsHaveTheirForms) {
    ScriptCatalog catalog(kData);
    catalog.Run("machine");
}

// A batch-mode catalogue ends after its start with the code its init script set.
TEST(SystemFunctions, ABatchModeCatalogueEndsWithTheScriptsExitCode) {
    ScratchDir dir;
    std::filesystem::copy(VARNEL_SOURCE_DIR "/tests/catalogs/server", dir.path(),
                          std::filesystem::copy_options::recursive);
    std::string init = dir.Read("scripts/INIT_CATALOG.b");
    init.replace(init.find("// @SETTINGS@"), 13,
                 "setbool(\"BATCHMODE\", \"CATALOG\", true);\nsetexitcode(5);");
    dir.Write("scripts/INIT_CATALOG.b", init);
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + dir.path()});
    EXPECT_EQ(r.exitCode, 5) << r.err;
}

TEST(RuntimeFunctions, TemporaryFileNamesInTheirFolder) {
    ScriptCatalog catalog(kData);
    catalog.Run("tempfile");
}

} // namespace
