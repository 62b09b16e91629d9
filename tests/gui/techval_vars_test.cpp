// Dialog variables of technical values over the unit tables of a real
// SQLite catalogue: the unit list of TECHVAL_OUTPUT sets its unit variable
// to the first unit, techval_edit shows the value in the selected unit and
// sets the unit variable to that unit with the unit items beside it.
#include "foundation/store.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "tests/gui/mask_declarations.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/unit_tables.h"

#include <gtest/gtest.h>

namespace {

const std::string kDeclarations = std::string(kMaskDeclarationsSql) + R"(
INSERT INTO VARS VALUES('LIST', 'LIST_UNIT', 'TECHVAL_OUTPUT', 'LEN', '', 'CART', 'P_LEN'),
  ('EDIT', 'EDIT_UNIT', 'techval_edit', 'LEN', '', 'CART', 'P_LEN');
)";

TEST(TechValueVariables, UnitListsAndTheUnitVariables) {
    ScratchDir dir;
    UnitTablesDatabase units;
    units.Open(dir / "catalog.db");
    ASSERT_TRUE(MakeSqlite3File(dir / "catalog.db", kDeclarations));
    GetGlobalStore().SetTechValue("SN8.CART.LEN", "m", "P_LEN", 2.5);
    CDialogVariableMap variables;
    CXMLDialogVarsTransformer transformer("SN8", &variables, "M", false);
    CNorqString list = "$LIST$", edit = "$EDIT$";
    transformer.Replace(list, nullptr);
    transformer.Replace(edit, nullptr);
    EXPECT_EQ(list, "mm=2500.0 mm|m=2.500 m|in=98.43 in");
    EXPECT_EQ(variables["LIST_UNIT"], "mm");
    EXPECT_EQ(edit, "2.500");
    EXPECT_EQ(variables["EDIT_UNIT"], "m");
    EXPECT_EQ(variables["EDIT_UNIT_ITEMS"], "mm=mm|m=m|in=in");
    GetGlobalStore().Delete("SN8");
}

} // namespace
