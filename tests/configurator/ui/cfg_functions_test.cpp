// The cfg built-ins through the real program: every data/cfg/NAME.cv runs as a command-line
// script on a scratch catalogue whose database is the product catalogue fixture with the
// prototype classes below ROOT (data/cfg/prototypes.sql), and must print NAME.out.
#include "tests/support/golden_scripts.h"
#include "tests/support/script_catalog.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/configurator/ui/data/cfg";

class CfgFunctionScript : public ::testing::TestWithParam<std::string> {};

TEST_P(CfgFunctionScript, PrintsItsGoldenOutput) {
    ScriptCatalog catalog(kData);
    ASSERT_TRUE(MakeSqlite3File(catalog / "catalog.db",
                                ReadWholeFile(VARNEL_SOURCE_DIR
                                              "/tests/catalogs/products/catalog.sql") +
                                    ReadWholeFile(kData + "/prototypes.sql")));
    catalog.Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, CfgFunctionScript, ::testing::ValuesIn(GoldenScriptNames(kData)),
                         GoldenScriptTestName);

} // namespace
