// Tree clicks through the program: a scratch copy of tests/catalogs/cfgmask with the tree
// events of data/tree_page serves the door's configuration tree; curl posts the click of an
// item (QVSUBMITEVENT=CFG_TREE with the item's handle) as the page's handler would, and the
// click's script reports the node it found.
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kSource = VARNEL_SOURCE_DIR "/tests";

class Session {
public:
    explicit Session(VarnelServer& server) : m_server(server) {
        const std::string first = HttpBody(Curl({"-g"}, server.url("/qvia?start=1")));
        const std::string marker = "id=\"sessionid\" value=\"";
        const size_t at = first.find(marker);
        if (at != std::string::npos)
            m_id = first.substr(at + marker.size(), 34);
    }
    const std::string& id() const { return m_id; }
    std::string Post(const std::string& query) {
        return HttpBody(Curl({"-g"}, m_server.url("/qvia?sessionid=" + m_id + "&stateid=1&" +
                                                  query)));
    }

private:
    VarnelServer& m_server;
    std::string m_id;
};

// The handles of the page's tree items, in the order of the items.
std::vector<std::string> Handles(const std::string& page) {
    std::vector<std::string> handles;
    const std::regex item("<li id=\"([0-9]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), item), end; it != end; ++it)
        handles.push_back((*it)[1]);
    return handles;
}

TEST(CfgTreePage, AClickFindsItsNodeInItsOwnSessionOnly) {
    ScratchDir dir;
    fs::copy(kSource + "/catalogs/cfgmask", dir.path(), fs::copy_options::recursive);
    fs::copy(kSource + "/configurator/ui/data/tree_page", dir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The tree's markup maps are set at the catalogue's start.
    std::ofstream(dir / "scripts/INIT_CATALOG.b", std::ios::app)
        << "\n" << dir.Read("init_catalog_tail.b");
    ASSERT_TRUE(MakeSqlite3File(dir / "catalog.sqlite",
                                ReadWholeFile(kSource + "/catalogs/products/catalog.sql") +
                                    dir.Read("catalog.sql") + dir.Read("tree.sql")));
    VarnelServer server(kVarnelProgram, dir.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Session mine(server), other(server);
    ASSERT_FALSE(mine.id().empty());
    ASSERT_NE(mine.id(), other.id());

    // The door and its one frame, each item posting its own handle.
    const std::string page = mine.Post("QVSUBMITEVENT=TREE");
    const std::vector<std::string> handles = Handles(page);
    ASSERT_EQ(handles.size(), 2u) << page << server.output();
    EXPECT_THAT(page, HasSubstr("data-url=\"javascript: qvCFGTreeSubmit('CFG_TREE', '" +
                                handles[1] + "');\""));
    EXPECT_THAT(page, HasSubstr("title=\"CFG_DOOR\""));
    EXPECT_THAT(page, HasSubstr("title=\"FRAME\""));

    EXPECT_THAT(mine.Post("QVSUBMITEVENT=CFG_TREE&QVSUBMITEVENTPAR1=" + handles[1]),
                HasSubstr("clicked [CFG_FRAME]"));
    EXPECT_THAT(mine.Post("QVSUBMITEVENT=CFG_TREE&QVSUBMITEVENTPAR1=" + handles[0]),
                HasSubstr("clicked [CFG_DOOR]"));
    // The other session holds no such handle; forged ones name nothing, and a page is served.
    EXPECT_THAT(other.Post("QVSUBMITEVENT=CFG_TREE&QVSUBMITEVENTPAR1=" + handles[1]),
                HasSubstr("clicked []"));
    for (const char* forged : {"0", "-1", "abc", "99999999"})
        EXPECT_THAT(mine.Post(std::string("QVSUBMITEVENT=CFG_TREE&QVSUBMITEVENTPAR1=") + forged),
                    HasSubstr("clicked []"))
            << forged;
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
