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

} // namespace
