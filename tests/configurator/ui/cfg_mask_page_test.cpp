// The configurator mask through the program: a scratch copy of
// tests/catalogs/cfgmask serves the door configuration's table; curl posts
// clicks, values and child-node actions as a page would, and node evaluates
// the page's handler calls.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kCatalog = VARNEL_SOURCE_DIR "/tests/catalogs/cfgmask";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Body(const std::string& url) {
    return HttpBody(Curl({"-g"}, url));
}

// The attribute of the element whose id is given.
std::string Attribute(const std::string& page, const std::string& id, const std::string& name) {
    const size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return std::string();
    const size_t start = page.rfind('<', at);
    const size_t end = page.find('>', at);
    const std::string element = page.substr(start, end - start);
    const std::string key = " " + name + "=\"";
    const size_t a = element.find(key);
    if (a == std::string::npos)
        return std::string();
    const size_t b = element.find('"', a + key.size());
    return element.substr(a + key.size(), b - a - key.size());
}

// What node makes of a handler attribute: HTML-decoded as a browser does,
// then run with page functions that print their arguments as JSON.
std::string EvaluateHandler(const ScratchDir& dir, const std::string& handler) {
    const std::string script =
        "const h = process.argv[2].replace(/&quot;/g, '\"').replace(/&lt;/g, '<')"
        ".replace(/&gt;/g, '>').replace(/&#x24;/g, '$').replace(/&#x7e;/g, '~')"
        ".replace(/&amp;/g, '&');\n"
        "const show = (...a) => console.log(JSON.stringify(a.map(String)));\n"
        "const qvSubmitCFG = show, CheckAndSubmitCFG = show, onchangedCFGCombo = show,"
        " HandleCfgInfo = show;\n"
        "eval(h);\n";
    const std::string file = dir / "handler.js";
    std::ofstream(file) << script;
    const ProgramResult r = RunProgram({"/usr/bin/node", file, handler}, {});
    return r.out;
}

class CfgMaskPage : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(kCatalog, dir.path(), fs::copy_options::recursive);
        ASSERT_TRUE(MakeSqlite3File(dir / "catalog.sqlite",
                                    ReadAll(VARNEL_SOURCE_DIR "/tests/catalogs/products/catalog.sql") +
                                        dir.Read("catalog.sql")));
        server = std::make_unique<VarnelServer>(kVarnelProgram, dir.path());
        ASSERT_GT(server->port(), 0) << server->output();
        first = Body(server->url("/qvia?start=1"));
        const std::string marker = "id=\"sessionid\" value=\"";
        const size_t at = first.find(marker);
        ASSERT_NE(at, std::string::npos) << first;
        id = first.substr(at + marker.size(), 34);
    }
    void TearDown() override {
        if (server) {
            EXPECT_EQ(server->Stop(), 0);
        }
    }
    std::string Post(const std::string& query) {
        return Body(server->url("/qvia?sessionid=" + id + "&stateid=1&" + query));
    }

    ScratchDir dir;
    std::unique_ptr<VarnelServer> server;
    std::string first;
    std::string id;
};

// The handle value whose identifier holds quotes, a backslash, "$", "<" and "]]>", as
// posted (percent-encoded) and as the page's attributes show it.
const std::string kOddValue = "a\"b'c\\d$e<f]]>g";
const std::string kOddPosted = "a%22b'c%5Cd%24e%3Cf%5D%5D%3Eg";
const std::string kOddShown = "a&quot;b'c\\d&#x24;e&lt;f]]&gt;g";
const std::string kGroup = "CFG_DOOR_CFG_DOOR_HANDLE_GROUP";

std::string Row(const std::string& page, const std::string& id) {
    const size_t at = page.find("<tr id=\"" + id + "\"");
    if (at == std::string::npos)
        return std::string();
    return page.substr(at, page.find("</tr>", at) - at);
}

TEST_F(CfgMaskPage, FirstPageShowsTheRowsInOrderTheNextRowAndTheMessageOnce) {
    const size_t handle = first.find("<tr id=\"HANDLE\"");
    const size_t width = first.find("<tr id=\"WIDTH\"");
    const size_t frame = first.find("<tr id=\"FRAME_0\"");
    const size_t note = first.find("<tr id=\"NOTE\"");
    ASSERT_NE(handle, std::string::npos) << first;
    EXPECT_LT(handle, width);
    EXPECT_LT(width, frame);
    EXPECT_LT(frame, note);
    EXPECT_THAT(Row(first, "WIDTH"), HasSubstr("marker.gif"));
    EXPECT_THAT(Row(first, "HANDLE"), Not(HasSubstr("marker.gif")));
    // The radio handler of the odd value, and the alert, as node runs them.
    const std::string handler =
        Attribute(first, "CFG_DOOR_CFG_DOOR_HANDLE_" + kOddShown, "onclick");
    EXPECT_EQ(EvaluateHandler(dir, handler),
              "[\"CFG\",\"CFG_DOOR\",\"HANDLE\",\"a\\\"b'c\\\\d$e<f]]>g\"]\n");
    const size_t script = first.find("<script>alert(");
    ASSERT_NE(script, std::string::npos);
    const std::string alert =
        first.substr(script + 8, first.find("</script>", script) - script - 8);
    EXPECT_EQ(EvaluateHandler(dir, "const alert = show; " + alert),
              "[\"Hello 'door' \\\"$\\\" <b>]]>\"]\n");
    // Shown once.
    EXPECT_THAT(Post("QVSUBMITEVENT=NONE"), Not(HasSubstr("alert(")));
}

TEST_F(CfgMaskPage, ClicksAndPostedValuesChangeTheConfiguration) {
    // A radio click: the event with its parameters and the group field.
    std::string page = Post("QVSUBMITEVENT=CFG&QVSUBMITEVENTPAR1=CFG_DOOR&QVSUBMITEVENTPAR2=HANDLE"
                            "&QVSUBMITEVENTPAR3=" + kOddPosted + "&" + kGroup + "=" + kOddPosted);
    EXPECT_EQ(Attribute(page, kGroup, "value"), kOddShown) << Row(page, "HANDLE");
    // A choice outside the list is refused; near-miss field names are ignored.
    page = Post("QVSUBMITEVENT=CFG&QVSUBMITEVENTPAR1=CFG_DOOR&QVSUBMITEVENTPAR2=HANDLE&" + kGroup +
                "=GOLD&cfg_door_cfg_door_handle_group=BRASS");
    EXPECT_EQ(Attribute(page, kGroup, "value"), kOddShown);
    // Edits: the note keeps the odd text as posted; the width takes a number.
    page = Post("QVSUBMITEVENT=CFG&QVSUBMITEVENTPAR1=CFG_DOOR&QVSUBMITEVENTPAR2=NOTE"
                "&CFG_DOOR_CFG_DOOR_NOTE_CTRL=" + kOddPosted + "&CFG_DOOR_CFG_DOOR_WIDTH_CTRL=800");
    EXPECT_EQ(Attribute(page, "CFG_DOOR_CFG_DOOR_NOTE_CTRL", "value"), kOddShown);
    EXPECT_EQ(Attribute(page, "CFG_DOOR_CFG_DOOR_WIDTH_CTRL", "value"), "800");
    EXPECT_EQ(Attribute(page, kGroup, "value"), kOddShown);
    // The handlers of the page still evaluate.
    EXPECT_EQ(EvaluateHandler(dir, Attribute(page, "CFG_DOOR_CFG_DOOR_NOTE_CTRL", "onchange")),
              "[\"CFG\",\"CFG_DOOR\",\"NOTE\"]\n");
}

// The width's EDIT row limits it to [500, 1200]: a post outside the
// interval (or no number at all) is refused with a log line, and the width
// keeps its value; the bounds themselves are taken.
TEST_F(CfgMaskPage, APostedEditValueOutsideItsRowsIntervalIsRefused) {
    const std::string width = "CFG_DOOR_CFG_DOOR_WIDTH_CTRL";
    const auto post = [&](const std::string& value) {
        return Attribute(Post("QVSUBMITEVENT=CFG&QVSUBMITEVENTPAR1=CFG_DOOR"
                              "&QVSUBMITEVENTPAR2=WIDTH&" + width + "=" + value),
                         width, "value");
    };
    EXPECT_EQ(post("800"), "800");
    for (const std::string refused : {"99999", "499.5", "-800", "1200.01", "abc"})
        EXPECT_EQ(post(refused), "800") << refused;
    EXPECT_EQ(post("500"), "500");
    EXPECT_EQ(post("1200"), "1200");
    // The program still serves.
    EXPECT_THAT(Post("QVSUBMITEVENT=NONE"), HasSubstr("<tr id=\"WIDTH\""));
    ASSERT_EQ(server->Stop(), 0);
    server.reset();
    const std::string log = ReadAll(dir / "logfile.txt");
    EXPECT_THAT(log, HasSubstr("[CFG: the posted value '99999' of the attribute WIDTH lies "
                               "outside [500, 1200]; refused, the attribute keeps its value]"));
    EXPECT_THAT(log, HasSubstr("posted value 'abc' of the attribute WIDTH"));
    EXPECT_THAT(log, Not(HasSubstr("posted value '500'")));
}

TEST_F(CfgMaskPage, ChildNodeActionsChangeTheChildRows) {
    // One frame (CARD_MIN 1, CARD_MAX 2): edit, copy, insert, no delete.
    std::string frame = Row(first, "FRAME_0");
    EXPECT_THAT(frame, HasSubstr("'CFG_ACTION_COPY', 'CFG_DOOR', 'FRAME', '0'"));
    EXPECT_THAT(frame, HasSubstr("'CFG_ACTION_NEW', 'CFG_DOOR', 'FRAME', '0'"));
    EXPECT_THAT(frame, Not(HasSubstr("CFG_ACTION_DELETE")));
    // A new frame is opened for editing: the page shows the frame's rows.
    std::string page = Post("QVSUBMITEVENT=CFG_ACTION_NEW&QVSUBMITEVENTPAR1=CFG_DOOR"
                            "&QVSUBMITEVENTPAR2=FRAME&QVSUBMITEVENTPAR3=1");
    EXPECT_THAT(page, HasSubstr("<tr id=\"DEPTH\""));
    EXPECT_THAT(page, Not(HasSubstr("<tr id=\"WIDTH\"")));
    page = Post("QVSUBMITEVENT=CFG_OK&QVSUBMITEVENTPAR1=CFG_DOOR");
    ASSERT_THAT(page, HasSubstr("<tr id=\"FRAME_1\"")) << page;
    frame = Row(page, "FRAME_1");
    EXPECT_THAT(frame, HasSubstr("'CFG_ACTION_DELETE', 'CFG_DOOR', 'FRAME', '1'"));
    EXPECT_THAT(frame, Not(HasSubstr("CFG_ACTION_NEW")));
    EXPECT_THAT(frame, Not(HasSubstr("CFG_ACTION_COPY")));
    // Deleting the second frame gives the first row back its insert button.
    page = Post("QVSUBMITEVENT=CFG_ACTION_DELETE&QVSUBMITEVENTPAR1=CFG_DOOR"
                "&QVSUBMITEVENTPAR2=FRAME&QVSUBMITEVENTPAR3=1");
    EXPECT_THAT(page, Not(HasSubstr("<tr id=\"FRAME_1\"")));
    EXPECT_THAT(Row(page, "FRAME_0"), HasSubstr("'CFG_ACTION_NEW', 'CFG_DOOR', 'FRAME', '0'"));
    // An unknown configuration or row changes nothing and still serves the page.
    page = Post("QVSUBMITEVENT=CFG_ACTION_DELETE&QVSUBMITEVENTPAR1=NOPE&QVSUBMITEVENTPAR2=FRAME"
                "&QVSUBMITEVENTPAR3=0");
    EXPECT_THAT(page, HasSubstr("<tr id=\"FRAME_0\""));
}

} // namespace
