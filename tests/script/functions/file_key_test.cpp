// Enciphered storage-XML and Crypt files under the catalogue's file key,
// run as a command-line script run on a scratch catalogue: new files are
// written with the key of CATALOG.STORAGE.KEY_FILE and the built-in key
// cannot read them; files written before with the built-in key stay
// readable. The log warns once about the built-in key and never shows a
// key. The script is in tests/script/functions/data/filekey.
#include "tests/support/script_catalog.h"

#include <gmock/gmock.h>

namespace {

TEST(FileKey, CatalogueKeyWritesAndBuiltInKeyStillReads) {
    ScriptCatalog catalog(VARNEL_SOURCE_DIR "/tests/script/functions/data/filekey");
    catalog.Run("file_key");
    const std::string log = catalog.dir().Read("file_key.log");
    const std::string warning = "enciphered with the default key";
    const size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "one warning per process";
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("00aa1122")));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("KorvTelma")));
    // The new container is no plain text.
    EXPECT_THAT(catalog.dir().Read("new.nq"), ::testing::Not(::testing::HasSubstr("secret doc")));
}

TEST(FileKey, TextsAndScriptsTakeTheCatalogueKey) {
    ScriptCatalog catalog(VARNEL_SOURCE_DIR "/tests/script/functions/data/filekey");
    catalog.Run("catalogue_key");
    const std::string log = catalog.dir().Read("catalogue_key.log");
    // One warning for what was written before the key was set, one for
    // reading it back afterwards.
    for (const std::string warning :
         {"enciphered with the default key", "read with the default key"}) {
        const size_t first = log.find(warning);
        EXPECT_NE(first, std::string::npos) << warning << "\n" << log;
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "one warning per process";
    }
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("00aa1122")));
    EXPECT_THAT(catalog.dir().Read("new_script.cv"),
                ::testing::Not(::testing::HasSubstr("catalogue key runs")));
}

} // namespace
