// The bill table outside page templates (BuildBomTable): a configuration
// read from storage XML (the page test's fixture: lines A and B, a nested
// bill with C and D, a plain entry E), described by a table description in
// a real SQLite file, as text lines and as HTML of the current
// configuration with the table id "Gaga".
#include "configurator/data/cfg_bom.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/db_server.h"
#include "database/qv_objects.h"
#include "foundation/app_services.h"
#include "foundation/storage_xml.h"
#include "foundation/store.h"
#include "gui/tables/bom_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

namespace {

const char* const kSql = R"(
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE TDESC(tid TEXT, pos INTEGER, width INTEGER, value TEXT, format TEXT, col_style TEXT,
  visible TEXT, header TEXT);
INSERT INTO SQL_STATEMENTS VALUES('TABELLEN_BESCHREIBUNG', 'SELECT * FROM TDESC WHERE tid = :T ORDER BY pos', '');
INSERT INTO SQL_IN_VARS VALUES('TABELLEN_BESCHREIBUNG', ':T', 'table_id', 'MASKE', 'TEXT');
INSERT INTO TDESC VALUES('BOMDESC', 1, 0, 'LEVEL', '', '', '', 'Level'),
  ('BOMDESC', 2, 0, 'NAME', '', '', '', 'Part'),
  ('BOMDESC', 3, 0, 'QTY', '%.1f', '', 'false', 'Hidden'),
  ('BOMDESC', 4, 5, 'MISSING', '', 'm', '', 'Empty');
)";

class BomTable : public ::testing::Test {
protected:
    void SetUp() override {
        InstallObjectFactory();
        dbtest::MakeSqlite3(dir_ / "catalog.db", kSql);
        ASSERT_NE(server_.InitDB("SQLITE;" + (dir_ / "catalog.db"), "STANDARD_DB", ""), nullptr);
        GetApp()->SetDBServer(&server_);
        ASSERT_TRUE(CQVSirrXMLManager(GetGlobalStore())
                        .ImportFile("SNB.CONFIGURATIONS",
                                    VARNEL_SOURCE_DIR "/tests/gui/data/files/table_builders_cfg.xml",
                                    false));
    }
    void TearDown() override {
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        GetGlobalStore().Delete("SNB");
    }
    ScratchDir dir_;
    CDBServer server_;
};

TEST_F(BomTable, TextLinesAndTheCurrentConfigurationAsHtml) {
    CNorqString text;
    EXPECT_TRUE(BuildBomTable("SNB", "CFG_X", "BOMDESC", 3, text));
    // Empty values at the end of a line go with their tabs; text is not
    // escaped.
    EXPECT_EQ(text, "Level\tPart\tEmpty\n"
                    "1\tFrame \"wide\"\n"
                    "1\tBack\\slash\n"
                    "..2\tHinge\n"
                    "..2\n"
                    "plain <e>\tplain <e>\tplain <e>\n");

    GetGlobalStore().SetAlias("SNB.CFG_THIS", "SNB.CONFIGURATIONS.CFG_X", false, true);
    CNorqString html;
    EXPECT_TRUE(BuildBomTable("SNB", "", "BOMDESC", 2, html));
    EXPECT_EQ(html.find("<TR id=\\\"Gaga_COLDESC\\\" >"), 0u) << html;
    EXPECT_NE(html.find("<TD id=\\\"Gaga_0_0\\\" style=\\\"\\\" >1</TD>"), CNorqString::npos) << html;
    EXPECT_NE(html.find("<TD id=\\\"Gaga_0_2\\\" style=\\\"width:5px;\\\" class=\\\"m\\\" >&nbsp;</TD>"),
              CNorqString::npos)
        << html;

    // No description: the build fails, the rows are still written.
    CNorqString undescribed;
    EXPECT_FALSE(BuildBomTable("SNB", "CFG_X", "NONE", 3, undescribed));
    EXPECT_EQ(undescribed, "\n\n\n\n\n\n");
}

// A nested bill that holds a proxy of its own outer bill: the cycle is cut
// where a bill would contain itself, every line is written once.
TEST_F(BomTable, ABillThatContainsItselfIsWalkedOnce) {
    IQVSObject* node = nullptr;
    ASSERT_TRUE(GetGlobalStore().GetNode("SNB.CONFIGURATIONS.CFG_X", node));
    auto* configuration = dynamic_cast<CQVConfiguration*>(node);
    ASSERT_TRUE(configuration && configuration->RootObject());
    auto* bill = dynamic_cast<CCFGBom*>(configuration->RootObject()->GetBOM());
    ASSERT_NE(bill, nullptr);
    CVariant sub;
    ASSERT_TRUE(bill->GetItems()->GetValue("SUB", sub, nullptr));
    auto* nested = dynamic_cast<CCFGBom*>(sub.GetObject());
    ASSERT_NE(nested, nullptr);
    nested->GetItems()->AppendEntry("LOOP", new CObjProxy(bill), true);
    nested->GetItems()->AppendEntry("SELF", new CObjProxy(nested), true);
    CNorqString text;
    EXPECT_TRUE(BuildBomTable("SNB", "CFG_X", "BOMDESC", 3, text));
    EXPECT_EQ(text, "Level\tPart\tEmpty\n1\tFrame \"wide\"\n1\tBack\\slash\n..2\tHinge\n..2\n"
                    "plain <e>\tplain <e>\tplain <e>\n");
}

} // namespace
