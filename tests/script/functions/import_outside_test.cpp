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

} // namespace
