// The markup writers of the GUI description: cells, rows and ids as fixed
// formats, and combo-box item lists from a named statement of a real
// SQLite catalogue database and from store arrays.
#include "gui/markup_helpers.h"

#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkupHelpers, CellsRowsAndIdsHaveTheirFixedFormats) {
    // Table, column and number are joined by underscores, but the last part is appended as it is
    // and has to bring its own: "_x" gives T_C_12_x, an empty one gives no trailing underscore.
    EXPECT_EQ(gui::BuildControlId("T", "C", 12, "_x"), "T_C_12_x");
    EXPECT_EQ(gui::BuildControlId("T", "C", -3, ""), "T_C_-3");
    // Attributes whose flag is false are left out entirely, which leaves two spaces before the
    // closing slash. These are exact string comparisons, so spacing counts.
    EXPECT_EQ(gui::BuildHeaderCell("h1", "Name", "S", false, false),
              "\t\t\t<TD id=\"h1\" text=\"Name\" style=\"S\"  />\r\n");
    EXPECT_EQ(gui::BuildHeaderCell("h1", "Name", "S", true, true),
              "\t\t\t<TD id=\"h1\" text=\"Name\" style=\"S\" filtrable=\"true\" "
              "sortable=\"true\"/>\r\n");
    EXPECT_EQ(gui::BuildRowStart("T", "4", "a=\"1\""), "\t\t<TR id=\"T_4\" a=\"1\" >\r\n");
    // Texts go in as they are: the caller escapes.
    EXPECT_EQ(gui::BuildCellStart("c", "S", "<b>", ""),
              "\t\t\t<TD id=\"c\" style=\"S\" text=\"<b>\" >");
}

class StoreItems : public ::testing::Test {
protected:
    // The store is global, so the subtree is removed after each test; otherwise entries of one
    // list could show up in the next.
    void TearDown() override { GetGlobalStore().Delete("GUITEST"); }
    CQVSStore& store = GetGlobalStore();
};

TEST_F(StoreItems, HolesStateAndFieldNames) {
    store.SetString("GUITEST.L[0].id", "a");
    store.SetString("GUITEST.L[0].text", "A<1>");
    store.SetString("GUITEST.L[2].id", "b");
    store.SetString("GUITEST.L[2].text", "B=$");
    store.SetString("GUITEST.L[5].id", "c");
    store.SetString("GUITEST.L[5].text", "C");
    store.SetString("GUITEST.L[10].id", "d");
    store.SetBool("GUITEST.L[10].QVK_STATE", true);
    // The holes at 1, 3 and 4 do not end the list, while the entry at 10, with QVK_STATE set,
    // gives no item even though it has an id. Brackets and the dollar sign of a text are escaped,
    // but the equals sign in "B=$" stays.
    EXPECT_EQ(gui::BuildComboItemsFromStore("GUITEST.L"),
              "a=A&amp;lt;1&amp;gt;|b=B=&amp;#x24;|c=C");
    // The first entry's field names hold for every entry.
    store.SetString("GUITEST.U[0].ID", "x");
    store.SetString("GUITEST.U[0].TEXT", "X");
    store.SetString("GUITEST.U[1].ID", "y");
    store.SetString("GUITEST.U[1].TEXT", "Y");
    // Entry 0 spells the field TEXT, so this lower-case field is not read and the item remains
    // y=Y.
    store.SetString("GUITEST.U[1].text", "ignored");
    store.SetBool("GUITEST.U[2].QVK_STATE", true);
    EXPECT_EQ(gui::BuildComboItemsFromStore("GUITEST.U"), "x=X|y=Y");
    EXPECT_EQ(gui::BuildComboItemsFromStore("GUITEST.NOTHING"), "");
    EXPECT_EQ(gui::BuildComboItemsFromStore(""), "");
}

// The placeholder :GRP is filled from the variable "group" of the request map through SQL_IN_VARS.
// The descending order makes r come before g, so the result shows that the order of the statement
// is kept. BROKEN is a known statement whose table does not exist.
const char* const kCatalogSql = R"(
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE colours(id TEXT, name TEXT, grp TEXT);
INSERT INTO colours VALUES('r', 'Red <hot>', 'A'), ('g', 'Green & "fresh"', 'A'), ('b', 'Blue', 'B');
INSERT INTO SQL_STATEMENTS VALUES('COLOURS',
  'SELECT id, name FROM colours WHERE grp = :GRP ORDER BY id DESC', '');
INSERT INTO SQL_IN_VARS VALUES('COLOURS', ':GRP', 'group', 'MASKE', 'TEXT');
INSERT INTO SQL_STATEMENTS VALUES('BROKEN', 'SELECT x FROM nosuch', '');
)";

TEST(QueryItems, OneItemPerRowOfTheNamedStatement) {
    ScratchDir dir;
    dbtest::MakeSqlite3(dir / "catalog.db", kCatalogSql);
    CDBServer server;
    ASSERT_NE(server.InitDB("SQLITE;" + (dir / "catalog.db"), "STANDARD_DB", ""), nullptr);
    GetApp()->SetDBServer(&server);
    EXPECT_EQ(gui::BuildComboItemsFromQuery("COLOURS", "SN1", {{"group", "A"}}),
              "r=Red &amp;lt;hot&amp;gt;|g=Green &amp; &amp;quot;fresh&amp;quot;");
    // No matching row, a statement that fails and an unknown statement name all give an empty
    // list, so a caller cannot tell them apart by the result.
    EXPECT_EQ(gui::BuildComboItemsFromQuery("COLOURS", "SN1", {{"group", "Z"}}), "");
    EXPECT_EQ(gui::BuildComboItemsFromQuery("BROKEN", "SN1", {}), "");
    EXPECT_EQ(gui::BuildComboItemsFromQuery("NOSUCH", "SN1", {}), "");
    // The application must let go of the server before it is closed, as the server is a local of
    // this test. The last call then shows that a missing server also ends in an empty list.
    GetApp()->SetDBServer(nullptr);
    server.CloseAll();
    EXPECT_EQ(gui::BuildComboItemsFromQuery("COLOURS", "SN1", {{"group", "A"}}), "");
}

} // namespace
