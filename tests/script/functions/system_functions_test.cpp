// The system built-ins through command-line runs of the program on a
// scratch catalogue whose configuration folder lies inside it: registry
// values written by one run are read by the next; the machine facts are
// checked by their form.
#include "tests/support/script_catalog.h"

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

TEST(RuntimeFunctions, TemporaryFileNamesInTheirFolder) {
    ScriptCatalog catalog(kData);
    catalog.Run("tempfile");
}

} // namespace
