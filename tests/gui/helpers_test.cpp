// The markup helpers of the rest of the GUI layer: the page navigator,
// combo boxes from distinct values over a real SQLite file, text
// references, table description references and program document ids.
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "gui/common/combo_boxes.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/page_navigator.h"
#include "gui/common/program_documents.h"
#include "gui/common/text_references.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

namespace {

// Page ids count from 0 and the visible numbers from 1, so the cell T_0 shows "1". On the first
// page the FIRST arrow is still written while PREVIOUS is missing.
TEST(PageNavigator, ArrowsAndPagesOfAPagedTable) {
    CNorqString out;
    gui::BuildPageNavigator("T", 0, 5, 0, 5, out);
    // The five slots are filled in order by Arrow below: id suffix, tooltip key, suffix for the
    // image id, image file, suffix for the click target. Changing the order here means changing
    // the Format call too.
    const char* arrow =
        "\t\t<TD id=\"T_%s\" style=\"TAB_STYLE_RPN_NORMAL\" tooltip=\"IDC_TOOLTIP_%s_PAGE\">\r\n"
        "\t\t\t<image id=\"T_%s_IMAGE\" style=\"TAB_STYLE_RPN_NORMAL\" "
        "image=\"/QVImage/nav_%s.gif\" onclicked=\"MyQVSubmit('T', 'T_%s');\"/>\r\n"
        "\t\t\t</TD>\r\n";
    const auto Arrow = [&](const char* suffix, const char* key, const char* image) {
        CNorqString text;
        text.Format(arrow, suffix, key, suffix, image, suffix);
        return text;
    };
    CNorqString expected = "\t<TR id=\"gaga\">\r\n" + Arrow("FIRST", "FIRST", "first");
    for (int i = 0; i < 5; ++i) {
        CNorqString cell;
        cell.Format("\t\t<TD id=\"T_%d\" text=\"%d\" style=\"%s\" onclicked=\"MyQVSubmit('T', "
                    "'T_%d');\"/>\r\n",
                    i, i + 1, i == 0 ? "TAB_STYLE_RPN_SELECTED" : "TAB_STYLE_RPN_NORMAL", i);
        expected += cell;
    }
    expected += Arrow("NEXT", "NEXT", "next") + Arrow("LAST", "LAST", "last") + "\t</TR>\r\n";
    EXPECT_EQ(out, expected);

    CNorqString last;
    // Page 4 of five is the last one, so PREVIOUS appears and NEXT does not, although the range
    // passed in, -3 to 9, reaches past both ends of the table.
    gui::BuildPageNavigator("T", -3, 9, 4, 5, last);
    EXPECT_NE(last.find("T_PREVIOUS"), CNorqString::npos);
    EXPECT_EQ(last.find("T_NEXT"), CNorqString::npos);
    EXPECT_NE(last.find("id=\"T_4\" text=\"5\" style=\"TAB_STYLE_RPN_SELECTED\""), CNorqString::npos);
    CNorqString single;
    // A single page needs no navigation, and not even an empty row is written.
    gui::BuildPageNavigator("T", 0, 1, 0, 1, single);
    EXPECT_EQ(single, "");
}

// The rows are chosen for their edge cases: "nut" occurs in two groups and must be listed once,
// one name is empty, and the last row has an equals sign and angle brackets in its name and a
// quote in its group. Of the two operators only GT has the type REL.
const char* const kSql = R"(
CREATE TABLE parts(name TEXT, grp TEXT, size REAL);
INSERT INTO parts VALUES('bolt', 'A', 1), ('nut', 'A', 2), ('nut', 'B', 3), ('', 'A', 4),
  ('wing=nut <x>', 'O''Neil', 5);
CREATE TABLE OPERATOREN(ID TEXT, SQL_REPR TEXT, TYPE TEXT);
INSERT INTO OPERATOREN VALUES('GT', '>', 'REL'), ('DROP', 'DROP TABLE', 'X');
)";

class Combo : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::MakeSqlite3(dir_ / "catalog.db", kSql);
        ASSERT_NE(server_.InitDB("SQLITE;" + (dir_ / "catalog.db"), "STANDARD_DB", ""), nullptr);
        GetApp()->SetDBServer(&server_);
    }
    // The server is taken from the application before it is closed, and the FORM values go because
    // the store is shared by the tests of the process.
    void TearDown() override {
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        GetGlobalStore().Delete("FORM");
    }
    ScratchDir dir_;
    CDBServer server_;
};

TEST_F(Combo, DistinctValuesWithFiltersAndConditions) {
    gui::CComboboxDescription d;
    d.table = "parts";
    d.column = "name";
    d.orderColumn = "name";
    // Each item is value=text, joined by bars. The value before the separator stays raw while the
    // text after it is escaped, including its equals sign, which would otherwise read as a second
    // separator. The empty name gives no item.
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(d),
              "bolt=bolt|nut=nut|wing=nut <x>=wing&amp;equal;nut &amp;lt;x&amp;gt;");
    // A filter value with a quote is compared whole.
    d.storeBasePath = "FORM";
    // The filter entry names the column and also the store value below the base path: "grp"
    // compares the column grp with FORM.grp.
    d.filterText = "grp";
    GetGlobalStore().SetString("FORM.grp", "O'Neil");
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(d), "wing=nut <x>=wing&amp;equal;nut &amp;lt;x&amp;gt;");
    // A stored value is a value, never SQL: one that would widen a literal selects nothing.
    GetGlobalStore().SetString("FORM.grp", "x' OR '1'='1");
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(d), "");
    // An operator from the store counts only as a known relation operator.
    gui::CComboboxDescription sized;
    sized.table = "parts";
    sized.column = "name";
    // Puts one blank option in front of the list. The part with the empty name adds none of its
    // own, even where its size passes the condition.
    sized.allowEmpty = true;
    sized.mode = "html";
    sized.storeBasePath = "FORM";
    sized.orderColumn = "name";
    // Compares the column size with the value at FORM.size, using the operator named at FORM.OP.
    // With 3 and GT this becomes size > 3, which leaves sizes 4 and 5; size 4 belongs to the empty
    // name, so only the wing nut is listed.
    sized.conditions.push_back({"size", "", "OP"});
    GetGlobalStore().SetString("FORM.size", "3");
    GetGlobalStore().SetString("FORM.OP", "GT");
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(sized),
              "<option value=\"\"></option>\n"
              "<option value=\"wing=nut &amp;lt;x&amp;gt;\">wing=nut &amp;lt;x&amp;gt;</option>\n");
    // An operator that is neither a relation operator's id nor its SQL text
    // makes no condition; never does it reach the query.
    GetGlobalStore().SetString("FORM.OP", "DROP");
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(sized),
              "<option value=\"\"></option>\n<option value=\"bolt\">bolt</option>\n"
              "<option value=\"nut\">nut</option>\n"
              "<option value=\"wing=nut &amp;lt;x&amp;gt;\">wing=nut &amp;lt;x&amp;gt;</option>\n");
    GetGlobalStore().SetString("FORM.OP", ">");
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(sized),
              "<option value=\"\"></option>\n"
              "<option value=\"wing=nut &amp;lt;x&amp;gt;\">wing=nut &amp;lt;x&amp;gt;</option>\n")
        << "an SQL text of the table is taken as it is";
    // Without a query the stored unit list of a UNITS path is the answer.
    gui::CComboboxDescription units;
    units.storeBasePath = "FORM.UNITS";
    GetGlobalStore().SetString("FORM.UNITS", "mm=mm|in=\"");
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(units), "mm=mm|in=&amp;quot;");
    units.storeBasePath = "FORM.OTHER";
    EXPECT_EQ(gui::BuildDistinctValuesCombobox(units), "");
}

TEST_F(Combo, MarkupModesOfRecords) {
    CDBRecSet records;
    // The condition leaves bolt and nut of group A. The first column becomes the value and the
    // second the text of an item, and equal values are not merged, so A occurs twice.
    ASSERT_GT(server_.Select(server_.GetDefaultDatabase(),
                             "SELECT grp, name FROM parts WHERE size < 3 ORDER BY size",
                             records.Inner(), 0),
              0);
    EXPECT_EQ(gui::BuildComboboxMarkup(records.Get(), "xml", false), "A=bolt|A=nut");
    // An unknown mode gives an empty string and does not fall back to one of the known forms.
    EXPECT_EQ(gui::BuildComboboxMarkup(records.Get(), "json", false), "");
}

TEST(TextReferences, StoreValuesNamesAndLiterals) {
    GetGlobalStore().SetString("SN9.USER.NAME", "Ann");
    // The form with "*." is read below the session path passed in, here SN9.USER.NAME. The form
    // without it is a key of its own, and with nothing found for it the bare name is left, without
    // its dollar signs.
    CNorqString text = "$*.USER.NAME$ likes $Key$";
    gui::ResolveTextReferences(text, false, "SN9", false, "");
    EXPECT_EQ(text, "Ann likes Key");
    CNorqString empty;
    gui::ResolveTextReferences(empty, true, "SN9", true, "");
    EXPECT_EQ(empty, "");
    CNorqString plain = "plain";
    gui::ResolveTextReferences(plain, true, "SN9", true, "");
    EXPECT_EQ(plain, "plain");
    GetGlobalStore().Delete("SN9");
}

TEST(TableDescriptionRef, DescriptionStoredReferenceOrProgramVariable) {
    CXMLDialogVarsTransformer transformer("SN9", nullptr, "M", false);
    const CDeclarationColumns& columns = GetDeclarationColumns();
    // Column positions are bound at run time, and a missing column would be negative. Cast to
    // size_t it would become a huge index, so the test stops here first.
    ASSERT_GE(columns.descriptionId, 0);
    // The row must reach the higher of the two positions. With the program variable at 3 and the
    // description at 4, for example, it needs five fields.
    CXMLDialogVarsTransformer::Row row(
        static_cast<size_t>(std::max(columns.descriptionId, columns.progVar) + 1));
    // With the description field still empty, the program variable serves as the reference. Once
    // the description is set below, it takes precedence.
    row[static_cast<size_t>(columns.progVar)] = "VAR";
    CNorqString out;
    EXPECT_TRUE(transformer.ReadTableDescriptionRef(row, out));
    EXPECT_EQ(out, "VAR");
    row[static_cast<size_t>(columns.descriptionId)] = "TABLE_1";
    EXPECT_TRUE(transformer.ReadTableDescriptionRef(row, out));
    EXPECT_EQ(out, "TABLE_1");
    // A description in dollar signs is looked up below the session path. Before SN9.DESC.ID exists
    // the call fails, and it does not fall back to VAR, though that field is still filled.
    row[static_cast<size_t>(columns.descriptionId)] = "$DESC.ID$";
    EXPECT_FALSE(transformer.ReadTableDescriptionRef(row, out));
    GetGlobalStore().SetString("SN9.DESC.ID", "TABLE_2");
    EXPECT_TRUE(transformer.ReadTableDescriptionRef(row, out));
    EXPECT_EQ(out, "TABLE_2");
    // ResolveSessionReference replaces its argument in place. This form starts with two dollar
    // signs; a name without any is no reference and gives false.
    CNorqString reference = "$$DESC.ID$";
    EXPECT_TRUE(transformer.ResolveSessionReference(reference));
    EXPECT_EQ(reference, "TABLE_2");
    CNorqString noReference = "DESC.ID";
    EXPECT_FALSE(transformer.ResolveSessionReference(noReference));
    GetGlobalStore().Delete("SN9");
}

TEST(ProgramDocuments, IdsThatLeaveTheFolderAreRefused) {
    for (const char* id : {"../x", "a/b", "a\\b", "C:x", "..", ""})
        EXPECT_FALSE(gui::IsSafeDocumentId(id)) << id;
    // The length has to be given: built from the literal alone, the string would end at the zero
    // byte and the test would check just "a".
    EXPECT_FALSE(gui::IsSafeDocumentId(CNorqString("a\0b", 3)));
    // A dot or a space inside a name is allowed; it is ".." as a whole id that is refused above.
    for (const char* id : {"doc1", "a.b", "Notes 2"})
        EXPECT_TRUE(gui::IsSafeDocumentId(id)) << id;
    // Without the data server's PRGDOCS there is no document.
    CNorqString out;
    // The id is one that was just accepted, so the failure comes from the absent document source
    // and not from the id check.
    EXPECT_FALSE(gui::LoadProgramDocument("doc1", out));
    EXPECT_FALSE(gui::SaveProgramDocument("doc1", "text"));
}

} // namespace
