// Web sessions end to end: the real program serving a scratch copy of
// tests/catalogs/session (its database made from catalog.sql), driven by
// curl with the session id that each page shows.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string kCatalogSource = VARNEL_SOURCE_DIR "/tests/catalogs/session";

class SessionCatalog {
public:
    explicit SessionCatalog(const std::string& settings = "") {
        fs::copy(kCatalogSource, dir_.path(), fs::copy_options::recursive);
        std::string init = dir_.Read("scripts/INIT_CATALOG.b");
        init.replace(init.find("// @SETTINGS@"), 13, settings);
        dir_.Write("scripts/INIT_CATALOG.b", init);
        EXPECT_TRUE(MakeSqlite3File(dir_ / "catalog.sqlite", dir_.Read("catalog.sql")));
    }
    const std::string& path() const { return dir_.path(); }
    std::string Read(const std::string& rel) const { return dir_.Read(rel); }
    void Write(const std::string& rel, const std::string& text) const { dir_.Write(rel, text); }
    bool Exists(const std::string& rel) const { return fs::exists(dir_ / rel); }

private:
    ScratchDir dir_;
};

// The "key=value" lines of a page.
std::map<std::string, std::string> PageValues(const std::string& page) {
    std::map<std::string, std::string> values;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.find('<') == std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// A POST without query from a client that asks for the file-request
// reply: it names the page file, which is read from the catalogue folder.
std::map<std::string, std::string> Submit(const VarnelServer& server, const SessionCatalog& catalog,
                                          const std::string& body, std::string* raw = nullptr) {
    const std::string reply =
        Curl({"-H", "Accept: application/vnd.norquel.filerequest, */*", "--data-binary", body},
             server.url("/qvia"));
    if (raw)
        *raw = reply;
    const std::string page = HttpBody(reply);
    if (page.empty() || page == "default.html" || !catalog.Exists(page))
        return {{"page", page}};
    auto values = PageValues(catalog.Read(page));
    values["page"] = page;
    return values;
}

bool WaitForFile(const SessionCatalog& catalog, const std::string& rel, const std::string& text,
                 int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (catalog.Exists(rel) && catalog.Read(rel).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

TEST(SessionE2E, PagesLeadThroughTheMasksOfOneSession) {
    SessionCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();

    // The first request makes session 2 (session 1 is reserved) and shows
    // the first mask after its INIT event.
    const std::string first = Curl({}, server.url("/qvia?start=1"));
    EXPECT_THAT(first, HasSubstr("Cache-Control: no-cache\r\n"));
    EXPECT_THAT(first, HasSubstr("Pragma: no-cache\r\n"));
    EXPECT_THAT(first, HasSubstr("Content-Type: text/html"));
    auto page = PageValues(HttpBody(first));
    const std::string id = page["sessionid"];
    ASSERT_TRUE(std::regex_match(id, std::regex("SN[0-9a-f]{32}"))) << first;
    EXPECT_EQ(page["stateid"], "1");
    EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_A");
    EXPECT_EQ(page["DRALOTRANSFORM.INFILE"], "catalog/system/TEMPLATES/MASK_A.xml");
    EXPECT_EQ(page["DRALOTRANSFORM.RESULT_TYPE"], "HTML");
    EXPECT_EQ(page["INITED"], "yes");
    EXPECT_EQ(page["DLGVARS"], "MASK_A");
    EXPECT_EQ(page["EVENTLOG"], "MASK_A:INIT;");
    // Default session values by their types.
    EXPECT_EQ(page["DEF.GREETING"], "hello");
    EXPECT_EQ(page["DEF.RATE"], "2.5");
    EXPECT_EQ(page["DEF.COUNT"], "7");
    EXPECT_EQ(page["DEF.NONE"], "");
    EXPECT_EQ(catalog.Read("process.log"), "||0\n");

    // The mask's values go where DLG_OUT_VARS says; the reply of a POST to
    // /qvia names the page file.
    std::string raw;
    page = Submit(server, catalog,
                  "sessionid=" + id +
                      "&stateid=1&QVSUBMITEVENT=NEXT&WIDTH=2,5&COUNT=12&NAME=abc&NOTE=n&LIST=3"
                      "&IGNORED=z&ROWS_0_0_EDIT=5&ROWS_1_0_EDIT=6&ROWS_1_1_COBX=mm&SEL=SEL_r7"
                      "&*.FREE.X=free&*R.ROOTED.X=rooted&*R.OTHER.X=refused",
                  &raw);
    EXPECT_THAT(raw, HasSubstr("HTTP/1.0 200 OK\r\nServer: Quorvia Server\r\nContent-length: " +
                               std::to_string(page["page"].size()) +
                               "\r\nContent-type: application/vnd.norquel.filerequest\r\n\r\n"));
    EXPECT_EQ(page["sessionid"], id);
    EXPECT_EQ(page["stateid"], "2");
    EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_B");
    EXPECT_EQ(page["DRALOTRANSFORM.RESULT_TYPE"], "AUTO");
    EXPECT_EQ(page["EVENTLOG"], "MASK_A:INIT;MASK_A:NEXT;MASK_B:INIT;");
    EXPECT_EQ(page["CART.WIDTH"], "2.5");
    EXPECT_EQ(page["CART.COUNT"], "12");
    EXPECT_EQ(page["CART.NAME"], "abc");
    EXPECT_EQ(page["CART.NOTE"], "n");
    EXPECT_EQ(page["CART.LIST"], "3");
    EXPECT_EQ(page["ROWS[0].QTY"], "5");
    EXPECT_EQ(page["ROWS[1].QTY"], "6");
    EXPECT_EQ(page["ROWS[1].LEN.UNIT"], "mm");
    EXPECT_EQ(page["ROWS[1].LEN.UNITS"], "");
    EXPECT_EQ(page["SEL"], "r7");
    EXPECT_EQ(page["FREE.X"], "free");
    EXPECT_EQ(page["ROOT.ROOTED.X"], "rooted");
    EXPECT_EQ(page["ROOT.OTHER.X"], "") << "only declared names reach the root";
    EXPECT_EQ(page["IGNORED"], "");

    // GOBACK returns to the mask of step 1 and runs its INIT event.
    page = Submit(server, catalog, "sessionid=" + id + "&stateid=2&QVSUBMITEVENT=BACK");
    EXPECT_EQ(page["stateid"], "1");
    EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_A");
    EXPECT_EQ(page["EVENTLOG"], "MASK_A:INIT;MASK_A:NEXT;MASK_B:INIT;MASK_B:BACK;MASK_A:INIT;");

    // "C++" actions reach the dispatcher: CFG_RESET empties the event
    // parameters even without a configuration; the page still follows.
    page = Submit(server, catalog,
                  "sessionid=" + id + "&stateid=1&QVSUBMITEVENT=RESET&QVSUBMITEVENTPAR2=x");
    EXPECT_EQ(page["QVSUBMITEVENTPAR2"], "");
    EXPECT_EQ(page["stateid"], "1");

    // WM_CLOSE (any case) and an event that says no page: no page is built.
    EXPECT_EQ(Submit(server, catalog, "sessionid=" + id + "&stateid=1&QVSUBMITEVENT=wm_Close")["page"],
              "default.html");
    EXPECT_EQ(Submit(server, catalog, "sessionid=" + id + "&stateid=1&QVSUBMITEVENT=SKIP")["page"],
              "default.html");

    // A forged id and a broken page step make a new session at step 0.
    const std::string forged = "SN0123456789abcdef0123456789abcdef";
    page = PageValues(HttpBody(Curl({}, server.url("/qvia?sessionid=" + forged + "&stateid=zz"))));
    EXPECT_NE(page["sessionid"], forged);
    EXPECT_NE(page["sessionid"], id);
    EXPECT_TRUE(std::regex_match(page["sessionid"], std::regex("SN[0-9a-f]{32}")));
    EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_A");

    // The status report counts the two sessions.
    const std::string status = HttpBody(Curl({}, server.url("/server_state_info")));
    EXPECT_THAT(status, HasSubstr("\"nSessions\":2,"));
    EXPECT_THAT(status, HasSubstr("\"nSessionsTotal\":2,"));
    EXPECT_EQ(server.Stop(), 0);
}

// What a browser's form with method="post" sends: no query, the fields in
// the body. Without the file-request type in its Accept header the reply is
// the page itself.
TEST(SessionE2E, AFormPostGetsThePage) {
    SessionCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::vector<std::string> accepts{
        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
        "*/*;q=0.8",
        "Accept: */*", "Accept:"};
    for (const std::string& accept : accepts) {
        const std::string id =
            PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
        ASSERT_FALSE(id.empty());
        const std::string reply =
            Curl({"-H", accept, "-H", "Content-Type: application/x-www-form-urlencoded",
                  "--data-binary", "sessionid=" + id + "&stateid=1&QVSUBMITEVENT=NEXT"},
                 server.url("/qvia"));
        EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 200 OK\r\n")) << accept;
        EXPECT_THAT(reply, HasSubstr("Content-Type: text/html")) << accept;
        EXPECT_THAT(reply, Not(HasSubstr("filerequest"))) << accept;
        auto page = PageValues(HttpBody(reply));
        EXPECT_EQ(page["sessionid"], id) << accept;
        EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_B") << accept;
    }
    EXPECT_EQ(server.Stop(), 0);
}

// The script collector runs at the end of a script run once its interval
// has passed; the tables that the server hands to PROCESS (and reads back)
// must come through it whole, or the session loses its mask.
TEST(SessionE2E, ProcessArgumentsSurviveTheCollector) {
    SessionCatalog catalog("setint(\"GCTIMERSEC\", \"CATALOG.CORVEL\", 1);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string id = PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    ASSERT_FALSE(id.empty());
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        auto page =
            PageValues(HttpBody(Curl({}, server.url("/qvia?sessionid=" + id + "&stateid=1"))));
        EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_A") << i;
        EXPECT_EQ(page["stateid"], "1") << i;
    }
    EXPECT_EQ(catalog.Read("process.log"), "||0\nMASK_A||1\nMASK_A||1\n");
}

TEST(SessionE2E, TimedOutSessionGetsItsExitScriptThenGoes) {
    SessionCatalog catalog(
        "setint(\"TIMEOUT_SEC\", \"CATALOG.SESSION\", 1);\n"
        "setstring(\"EXIT_SESSION_SCRIPT\", \"CATALOG.SESSION\", \"EXIT_SESSION\");\n"
        "setint(\"CLEANUP_TIMER\", \"CATALOG.SOCKETSERVER\", 1);\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string id = PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    ASSERT_FALSE(id.empty());
    // The clean-up runs at most every 10 seconds: the exit script first...
    ASSERT_TRUE(WaitForFile(catalog, "exit.log", id, 25));
    // ...the next clean-up deletes the session: its id makes a new one.
    std::this_thread::sleep_for(std::chrono::seconds(11));
    const std::string status = HttpBody(Curl({}, server.url("/server_state_info")));
    EXPECT_THAT(status, HasSubstr("\"nSessions\":0,"));
    auto page = PageValues(HttpBody(Curl({}, server.url("/qvia?sessionid=" + id))));
    EXPECT_NE(page["sessionid"], id);
    EXPECT_EQ(catalog.Read("exit.log"), id + "\n") << "the exit script runs once";
    EXPECT_EQ(server.Stop(), 0);
}

TEST(SessionE2E, TimedOutSessionGetsTheTimeoutEvent) {
    SessionCatalog catalog(
        "setint(\"TIMEOUT_SEC\", \"CATALOG.SESSION\", 1);\n"
        "setbool(\"TIMEOUT_EVENT\", \"CATALOG.SESSION\", true);\n"
        "setint(\"CLEANUP_TIMER\", \"CATALOG.SOCKETSERVER\", 1);\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string id = PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    ASSERT_FALSE(id.empty());
    // The event comes as an ordinary request of the session.
    EXPECT_TRUE(WaitForFile(catalog, "process.log", "|SESSION_TIMEOUT|0\n", 25))
        << catalog.Read("process.log");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(SessionE2E, CdModePagesAreCopiedAndRewritten) {
    SessionCatalog catalog(
        "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", true);\n"
        "setbool(\"AUTOSTARTINTERNETSERVER\", \"CATALOG\", false);\n"
        "setbool(\"CDSOCKETMODE\", \"CATALOG\", true);\n"
        "setstring(\"INTERNALTRANSFORM\", \"CATALOG.UI\", \"false\");\n"
        "setstring(\"SCREEN\", \"CATALOG.ENCODING\", \"utf-8\");\n"
        "setstring(\"NAME\", \"CATALOG.ALIAS[0]\", \"tmp\");\n"
        "setstring(\"PATH\", \"CATALOG.ALIAS[0]\", \"$PROGDIR$/tmp\");\n"
        "setstring(\"NAME\", \"CATALOG.ALIAS[1]\", \"img\");\n"
        "setstring(\"PATH\", \"CATALOG.ALIAS[1]\", \"$PROGDIR$\\\\pictures\");\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string port = std::to_string(server.port());
    auto fetch = [&](const std::string& query) {
        return Curl({}, server.url("/qvia?" + query));
    };
    const std::string first = fetch("start=1");
    const std::string body = HttpBody(first);
    // The page went into a fresh ".htm" file of the temporary folder and
    // was rewritten there: byte order mark, alias prefixes as folders, the
    // first local page link.
    EXPECT_EQ(body.compare(0, 3, "\xEF\xBB\xBF"), 0) << body;
    auto page = PageValues(body);
    EXPECT_EQ(page["DRALOTRANSFORM.DLG_ID"], "MASK_A");
    EXPECT_EQ(page["LINK1"], "/ulbrin/ulbrin.php");
    EXPECT_EQ(page["LINK2"], "http://localhost:" + port + "/ulbrin.zuvo");
    EXPECT_EQ(page["PICTURE"], catalog.path() + "/pictures/a.png " + catalog.path() + "/pictures/b.png");
    auto htmFiles = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(catalog.path() + "/tmp"))
            n += e.path().extension() == ".htm";
        return n;
    };
    EXPECT_EQ(htmFiles(), 1);
    // The next page replaces the previous file.
    const auto next = PageValues(HttpBody(fetch("sessionid=" + page.at("sessionid") +
                                              "&stateid=1&QVSUBMITEVENT=NEXT")));
    EXPECT_EQ(next.at("DRALOTRANSFORM.DLG_ID"), "MASK_B");
    EXPECT_EQ(htmFiles(), 1);
    EXPECT_EQ(server.Stop(), 0);
}

namespace {

// The program's resident memory in KiB, from the status report.
long ProcessMemoryKb(const VarnelServer& server) {
    const std::string status = HttpBody(Curl({}, server.url("/server_state_info")));
    const size_t at = status.find("\"processMemory\":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 16);
}

} // namespace

TEST(SessionE2E, StepTextsThatAreNoNumbersAreNotKept) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory back: the resident size tells "
                    "nothing";
#endif
    // One event loop reads every body. New connections are spread over the
    // loops, and the memory pool of each loop's thread keeps the space of
    // the largest body it has read: with several loops the warm-up below
    // reaches only some of them, and the others' first large bodies would
    // count as growth.
    SessionCatalog catalog("setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 1);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string id = PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    ASSERT_FALSE(id.empty());
    const std::string bodyFile = catalog.path() + "/body.txt";
    auto post = [&](int n) {
        std::string step(1 << 20, 'x');
        step.replace(0, std::to_string(n).size(), std::to_string(n));
        std::ofstream(bodyFile, std::ios::binary) << "sessionid=" + id + "&stateid=" + step;
        const std::string page = HttpBody(
            Curl({"-H", "Accept: application/vnd.norquel.filerequest, */*", "--data-binary",
                  "@" + bodyFile},
                 server.url("/qvia")));
        return catalog.Exists(page) ? PageValues(catalog.Read(page))
                                    : std::map<std::string, std::string>{};
    };
    // Warm-up requests of the same size, so that the buffers of reading a
    // large body are there before the first measurement.
    for (int n = 0; n < 4; ++n)
        post(n);
    const long before = ProcessMemoryKb(server);
    ASSERT_GT(before, 0);
    // Distinct step texts of 1 MiB each; such a step counts as missing, so
    // the first mask comes again.
    for (int n = 4; n < 28; ++n)
        ASSERT_EQ(post(n)["DRALOTRANSFORM.DLG_ID"], "MASK_A") << n;
    const long grown = ProcessMemoryKb(server) - before;
    EXPECT_LT(grown, 12 * 1024) << "24 step texts of 1 MiB must not stay: " << grown << " KiB";
    EXPECT_EQ(server.Stop(), 0);
}

namespace {

const char kStoreNamesSetting[] =
    "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"STORE_NAMES\");\n";

// A request handler that stores the request's names below its session
// (toStorage) and leaves the request to the session.
void WriteNameStoringHandler(const SessionCatalog& catalog) {
    catalog.Write("scripts/STORE_NAMES.b", "#mode(ecma)\nHttpRequest.init(false);\n"
                                           "HttpRequest.toStorage();\nreturn 0;\n");
}

} // namespace

TEST(SessionE2E, OutsideNamesFollowNoAliasOutOfTheSession) {
    SessionCatalog catalog(std::string("logtracestate(true);\nlogtraceautoflush(true);\n") +
                           kStoreNamesSetting);
    catalog.Write("scripts/INIT_SESSION.b",
                  catalog.Read("scripts/INIT_SESSION.b") +
                      "setalias(\"ALI\", \"CATALOG\", true);\nsetalias(\"IN\", \"FREE\");\n");
    WriteNameStoringHandler(catalog);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    auto page = PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))));
    const std::string id = page["sessionid"];
    ASSERT_FALSE(id.empty());
    const std::string link = page["LINK1"];
    ASSERT_THAT(link, HasSubstr(":" + std::to_string(server.port()) + "/"));
    std::string raw;
    page = Submit(server, catalog,
                  "sessionid=" + id + "&stateid=1&*.ALI.PORT=1&*.IN.X=inside",
                  &raw);
    ASSERT_GT(page.size(), 1u) << raw;
    EXPECT_EQ(page["LINK1"], link) << "the catalogue's port stays";
    EXPECT_EQ(page["FREE.X"], "inside") << "an alias inside the session is followed";
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_THAT(catalog.Read("logfile.txt"), HasSubstr("[request name refused: *.ALI.PORT"));
}

TEST(SessionE2E, RequestNamesAreBoundedInDepthAndCount) {
    SessionCatalog catalog(std::string("logtracestate(true);\nlogtraceautoflush(true);\n"
                                       "setint(\"NESTING_LIMIT\", \"CATALOG\", 16);\n"
                                       "setint(\"MAX_REQUEST_NAMES\", \"CATALOG.SOCKETSERVER\", 40);\n") +
                           kStoreNamesSetting);
    // Names of 16 and 17 keys below the session.
    std::string deep16 = "DEEP", deep17;
    for (int i = 1; i < 16; ++i)
        deep16 += ".K" + std::to_string(i);
    deep17 = deep16 + ".K16";
    std::string transform = catalog.Read("scripts/DRALOTRANSFORM.b");
    transform.replace(transform.find("var keys = ["), 12,
                      "var keys = [\"" + deep16 + "\", \"" + deep17 + "\", ");
    catalog.Write("scripts/DRALOTRANSFORM.b", transform);
    WriteNameStoringHandler(catalog);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string id = PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    ASSERT_FALSE(id.empty());
    std::string form = "sessionid=" + id + "&stateid=1&*." + deep16 + "=a&*." + deep17 + "=b";
    for (int i = 0; i < 30; ++i)
        form += "&N" + std::to_string(i) + "=v";
    auto page = Submit(server, catalog, form);
    EXPECT_EQ(page[deep16], "a");
    EXPECT_EQ(page[deep17], "") << "deeper than the nesting limit";
    // Past the name limit the request is refused as a whole.
    for (int i = 30; i < 45; ++i)
        form += "&N" + std::to_string(i) + "=v";
    const std::string refused = Curl({"--data-binary", form}, server.url("/qvia"));
    EXPECT_THAT(refused, StartsWith("HTTP/1.1 413 ")) << refused;
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = catalog.Read("logfile.txt");
    EXPECT_THAT(log, HasSubstr("[request parameter refused: *." + deep17));
    EXPECT_THAT(log, HasSubstr("[request refused: more than 40 names]"));
}

namespace {

// A number of the status report ("nSessions", "nSessionsTotal"); -1 when
// the report did not come.
long StatusNumber(const VarnelServer& server, const std::string& key) {
    const std::string status = HttpBody(Curl({}, server.url("/server_state_info")));
    const size_t at = status.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + key.size() + 3);
}

// Waits (at most seconds) until the status number has the value.
bool WaitForStatus(const VarnelServer& server, const std::string& key, long value, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (StatusNumber(server, key) == value)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

} // namespace

TEST(SessionE2E, AtTheSessionCapNewSessionsWaitAndOldOnesGoOn) {
    SessionCatalog catalog("setint(\"MAX\", \"CATALOG.SESSION\", 3);\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"]);
    for (const std::string& id : ids)
        ASSERT_FALSE(id.empty());
    const std::string refused = Curl({}, server.url("/qvia?start=1"));
    EXPECT_THAT(refused, StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_THAT(refused, HasSubstr("\r\nRetry-After: "));
    const auto page = PageValues(HttpBody(Curl({}, server.url("/qvia?sessionid=" + ids[0] +
                                                              "&stateid=1"))));
    EXPECT_EQ(page.count("sessionid") ? page.at("sessionid") : "", ids[0]);
    EXPECT_EQ(StatusNumber(server, "nSessionsTotal"), 3);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(SessionE2E, ASessionOfOneRequestEndsAfterItsOwnTimeOut) {
    SessionCatalog catalog("setint(\"FIRST_REQUEST_TIMEOUT_SEC\", \"CATALOG.SESSION\", 1);\n"
                           "setint(\"CLEANUP_TIMER\", \"CATALOG.SOCKETSERVER\", 1);\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string once =
        PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    const std::string twice =
        PageValues(HttpBody(Curl({}, server.url("/qvia?start=1"))))["sessionid"];
    ASSERT_FALSE(once.empty());
    ASSERT_FALSE(twice.empty());
    Curl({}, server.url("/qvia?sessionid=" + twice + "&stateid=1"));
    // The clean-up runs at most every 10 seconds.
    ASSERT_TRUE(WaitForStatus(server, "nSessions", 1, 60));
    auto page = PageValues(HttpBody(Curl({}, server.url("/qvia?sessionid=" + twice))));
    EXPECT_EQ(page["sessionid"], twice) << "a session in use keeps the long time-out";
    page = PageValues(HttpBody(Curl({}, server.url("/qvia?sessionid=" + once))));
    EXPECT_NE(page["sessionid"], once);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(SessionE2E, TimingOutThousandsOfSessionsHoldsUpNoFileReply) {
    constexpr int kSessions = 3000;
    SessionCatalog catalog(
        "setint(\"TIMEOUT_SEC\", \"CATALOG.SESSION\", 1);\n"
        "setbool(\"TIMEOUT_EVENT\", \"CATALOG.SESSION\", true);\n"
        "setint(\"CLEANUP_TIMER\", \"CATALOG.SOCKETSERVER\", 1);\n"
        "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"MAKE_SESSIONS\");\n");
    // One request makes the sessions; every other one goes on as usual.
    catalog.Write("scripts/MAKE_SESSIONS.b",
                  "#mode(ecma)\n"
                  "if (HttpRequest.getUrlPath() != \"/make\")\n"
                  "    return 0;\n"
                  "var n = 0;\n"
                  "for (var i = 0; i < " + std::to_string(kSessions) + "; i++)\n"
                  "    if (HttpRequest.createSession() != \"\")\n"
                  "        n++;\n"
                  "HttpResponse.setContent(\"\" + n);\n"
                  "return 1;\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    ASSERT_EQ(HttpBody(Curl({}, server.url("/make"))), std::to_string(kSessions));

    // A client asks for a file every second while the sessions time out,
    // get their time-out events and are deleted.
    std::atomic<bool> done{false};
    std::vector<double> seconds;
    std::thread client([&] {
        const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Connection: close\r\n\r\n";
        while (!done.load()) {
            const auto start = std::chrono::steady_clock::now();
            const int fd = ConnectLoopback(server.port());
            std::string reply;
            if (fd >= 0) {
                SendAllBytes(fd, request);
                reply = ReadOneReply(fd, 10000);
                close(fd);
            }
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds.push_back(reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 ? took : 99.0);
            std::this_thread::sleep_until(start + std::chrono::seconds(1));
        }
    });
    const bool allGone = WaitForStatus(server, "nSessions", 0, 240);
    done.store(true);
    client.join();
    EXPECT_TRUE(allGone);
    ASSERT_FALSE(seconds.empty());
    EXPECT_LT(*std::max_element(seconds.begin(), seconds.end()), 1.0)
        << seconds.size() << " file requests";
    // Time-out events that come after their session was deleted make no
    // new sessions.
    EXPECT_EQ(StatusNumber(server, "nSessionsTotal"), kSessions);
    EXPECT_EQ(server.Stop(), 0);
}
