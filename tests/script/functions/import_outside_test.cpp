// Storage XML from a file outside the catalogue folder is read in the
// outside-file mode: aliases and object references that lead out of the
// import target are refused, so a later write through them cannot reach
// the catalogue's settings. The scripts are in
// tests/script/functions/data/import.
#include "tests/support/script_catalog.h"

#include <gmock/gmock.h>

namespace {

TEST(ImportOutsideFile, AliasesAndReferencesStayInsideTheTarget) {
    ScriptCatalog catalog(VARNEL_SOURCE_DIR "/tests/script/functions/data/import");
    ScratchDir user;
    user.Write("hostile.xml", catalog.dir().Read("hostile.xml"));
    catalog.Replace("import_outside.cv", "@USER@", user.path());
    catalog.Run("import_outside");
}

TEST(ImportOutsideFile, TextsAndTemporaryFilesAreReadAsFromOutside) {
    ScriptCatalog catalog(VARNEL_SOURCE_DIR "/tests/script/functions/data/import");
    // The temporary folder inside the catalogue folder, as a "tmp" alias puts it.
    catalog.dir().Write("tmp/.keep", "");
    catalog.Replace("import_string.cv", "@TMP@", catalog / "tmp");
    catalog.Replace("import_string.cv", "@DIR@", catalog.path());
    catalog.Run("import_string");
    const std::string log = catalog.dir().Read("import_string.log");
    EXPECT_THAT(log, ::testing::HasSubstr("' -> 'CATALOG' refused: it leads out of 'SN1.IMP'"));
    EXPECT_THAT(log, ::testing::HasSubstr("' -> 'CATALOG' refused: it leads out of 'SN2.IMP'"));
    EXPECT_THAT(log, ::testing::HasSubstr("[IMPORT XML: 'SN3.DOC.XML[0].VALUES.PORT' refused: an "
                                          "alias leads out of 'SN3.DOC']"));
}

} // namespace
