// A page built by the page run for a real session request: the program
// serves a scratch copy of tests/catalogs/dralo (its database made from
// catalog.sql), curl asks for the session's first page, and the catalogue's
// DRALOTRANSFORM script builds it with draloxmlparser.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kCatalogSource = VARNEL_SOURCE_DIR "/tests/catalogs/dralo";

std::string Body(const std::string& url) {
    return HttpBody(Curl({"-g"}, url));
}

TEST(SessionPage, ASessionRequestGetsThePageOfItsMask) {
    ScratchDir dir;
    fs::copy(kCatalogSource, dir.path(), fs::copy_options::recursive);
    ASSERT_TRUE(MakeSqlite3File(dir / "catalog.sqlite", dir.Read("catalog.sql")));
    VarnelServer server(kVarnelProgram, dir.path());
    ASSERT_GT(server.port(), 0) << server.output();

    const std::string first = Body(server.url("/qvia?start=1"));
    EXPECT_THAT(first, HasSubstr("<html><body><form action=\"/qvia\" >\n"));
    EXPECT_THAT(first, HasSubstr("\t<p class=\"line\">Customer: Ann & &lt;Bob&gt;</p>\n"));
    EXPECT_THAT(first, HasSubstr("\t<p class=\"line\">Orders: none</p>\n"));
    EXPECT_THAT(first, HasSubstr("\t<p class=\"line\">Welcome</p>\n"));
    EXPECT_THAT(first, HasSubstr("\t<input type=\"text\" name=\"qty\" />\n"));
    EXPECT_THAT(first, HasSubstr("</form></body></html>"));
    // A stored value is final: nothing inside it is expanded, and raw markup
    // stays markup; the map's session id goes into the form.
    EXPECT_THAT(first, HasSubstr("\t<p class=\"line\">Note: <b>$*.CUSTOMER.NAME$ ${1}$</b></p>\n"));
    EXPECT_THAT(first, HasSubstr("<input type=\"hidden\" name=\"sessionid\" value=\"SN"));
    EXPECT_EQ(server.Stop(), 0);
}

// The mask's unit table shows the session's measures as edit fields, its
// transposed table the woods and its data-base table the parts (inside a
// script string); a request that submits unit and transposed cells
// changes the measure and the wood, and the next page shows them.
TEST(SessionPage, SubmittedTableCellsChangeTheStoreAndShowOnTheNextPage) {
    ScratchDir dir;
    fs::copy(kCatalogSource, dir.path(), fs::copy_options::recursive);
    ASSERT_TRUE(MakeSqlite3File(dir / "catalog.sqlite", dir.Read("catalog.sql")));
    VarnelServer server(kVarnelProgram, dir.path());
    ASSERT_GT(server.port(), 0) << server.output();

    const std::string first = Body(server.url("/qvia?start=1"));
    const auto unitRow = [](const std::string& id, const std::string& value,
                            const std::string& unit) {
        return "\t\t<tr>\n\t\t\t<td>\n\t\t\t\t<input type=\"text\" name=\"" + id + "\" value=\"" + value +
               "\" style=\"u\" />\n\t\t\t</td>\n\t\t\t<td>" + unit + "</td>\n\t\t</tr>\n";
    };
    EXPECT_THAT(first, HasSubstr(unitRow("UNITS_0_VALUE_EDIT", "12.5", "mm")));
    EXPECT_THAT(first, HasSubstr(unitRow("UNITS_1_VALUE_EDIT", "3", "kg")));
    EXPECT_THAT(first, HasSubstr("<TD id=\\\"PARTS_0_0\\\" style=\\\"\\\" class=\\\"p\\\" "
                                 ">Bolt &quot;M6&quot;</TD>"));
    EXPECT_THAT(first, HasSubstr(">12.0</TD>"));
    const std::string marker = "name=\"sessionid\" value=\"";
    const size_t at = first.find(marker);
    ASSERT_NE(at, std::string::npos) << first;
    const std::string id = first.substr(at + marker.size(), 34);

    const std::string next = Body(server.url("/qvia?sessionid=" + id +
                                             "&stateid=1&UNITS_1_VALUE_EDIT=7.25&UNITS_0_UNIT_EDIT=in&WOODS_1_1_EDIT=9"));
    EXPECT_THAT(next, HasSubstr(unitRow("UNITS_1_VALUE_EDIT", "7.25", "kg")));
    // The unit column is no edit column: its submitted cell is not taken.
    EXPECT_THAT(next, HasSubstr(unitRow("UNITS_0_VALUE_EDIT", "12.5", "mm")));
    // The transposed table's edit of description row 1, entry 1.
    EXPECT_THAT(next, HasSubstr("<td>Qty</td>\n\t\t\t<td>\n\t\t\t\t<input type=\"text\" "
                                "name=\"WOODS_1_0_EDIT\" value=\"4\" style=\"w\" />\n\t\t\t</td>\n"
                                "\t\t\t<td>\n\t\t\t\t<input type=\"text\" name=\"WOODS_1_1_EDIT\" "
                                "value=\"9\" style=\"w\" />"));
    EXPECT_EQ(server.Stop(), 0);
}

// The stored JSON text of INIT_SESSION as a page script must receive it.
const std::string kOrderJson =
    R"([{"code":"a<b & \"c\"","note":"</script><!--<script>","end":"]]>","cost":"$5 ~x~"}])";
// The same in the page: "</" and "<!--" escaped for the script alone.
const std::string kOrderScriptText =
    R"([{"code":"a<b & \"c\"","note":"<\/script><\!--<script>","end":"]]>","cost":"$5 ~x~"}])";

std::string SessionIdOf(const std::string& page) {
    const std::string marker = "name=\"sessionid\" value=\"";
    const size_t at = page.find(marker);
    return at == std::string::npos ? std::string() : page.substr(at + marker.size(), 34);
}

// The page as headless chromium has run it: the serialised document, whose
// root element the masks' scripts give the attribute data-order, the JSON
// of what they parsed. The attribute's value with its entities decoded.
std::string OrderSeenByBrowser(const std::string& url, const std::string& profile) {
    const ProgramResult run = RunProgram(
        {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--user-data-dir=" + profile, "--dump-dom", url},
        {}, 120);
    const std::string marker = "data-order=\"";
    const size_t at = run.out.find(marker);
    if (at == std::string::npos)
        return "(no data-order in the page: " + run.out.substr(0, 4000) + ")";
    const size_t end = run.out.find('"', at + marker.size());
    std::string value = run.out.substr(at + marker.size(), end - at - marker.size());
    for (const auto& [entity, text] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                       {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t p = 0; (p = value.find(entity, p)) != std::string::npos; p += text.size())
            value.replace(p, entity.size(), text);
    return value;
}

// A stored value that a dialog variable puts into a page script is script
// text, in an XML mask's CDATA section as in an HTML mask: no GUI escapes,
// only "</" and "<!--" escaped, so nothing in it ends the element, opens a
// comment or ends the CDATA section early. Outside scripts the GUI escapes
// stay. Headless chromium runs both pages and parses the JSON intact.
TEST(SessionPage, AValueInAPageScriptReachesTheBrowserAsScriptText) {
    ScratchDir dir;
    fs::copy(kCatalogSource, dir.path(), fs::copy_options::recursive);
    ASSERT_TRUE(MakeSqlite3File(dir / "catalog.sqlite", dir.Read("catalog.sql")));
    VarnelServer server(kVarnelProgram, dir.path());
    ASSERT_GT(server.port(), 0) << server.output();

    const std::string order = Body(server.url("/qvia?start=1"));
    EXPECT_THAT(order, HasSubstr("<script>var order = " + kOrderScriptText +
                                 ";\ndocument.documentElement.setAttribute("));
    EXPECT_THAT(order, HasSubstr("<p class=\"line\">Customer: Ann & &lt;Bob&gt;</p>"));
    const std::string id = SessionIdOf(order);
    ASSERT_FALSE(id.empty()) << order;
    const std::string notesUrl = server.url("/qvia?sessionid=" + id + "&QVSUBMITEVENT=NOTES");
    const std::string notes = Body(notesUrl);
    EXPECT_THAT(notes, HasSubstr("<head><script>var order = " + kOrderScriptText +
                                 ";</script></head>"));
    EXPECT_THAT(notes, HasSubstr("<p>Ann &amp; &amp;lt;Bob&amp;gt;</p>"));

    ScratchDir profile;
    EXPECT_EQ(OrderSeenByBrowser(server.url("/qvia?start=1"), profile / "a"), kOrderJson);
    EXPECT_EQ(OrderSeenByBrowser(notesUrl, profile / "b"), kOrderJson);
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
