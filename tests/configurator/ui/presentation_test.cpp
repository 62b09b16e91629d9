// The presentation's built-ins through the real program: every
// data/run/NAME.cv runs in a scratch copy of that folder (its databases are
// made by the script) and must print NAME.out; the data-set functions on the
// product catalogue fixture; file times on files that the test dates with
// touch; script timers in a served catalogue driven by curl.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/script_catalog.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/varnel_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/configurator/ui/data";

class PresentationScript : public ::testing::TestWithParam<std::string> {};

TEST_P(PresentationScript, PrintsItsGoldenOutput) {
    ScriptCatalog catalog(kData + "/run");
    catalog.Run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, PresentationScript,
                         ::testing::ValuesIn(GoldenScriptNames(kData + "/run")),
                         GoldenScriptTestName);

// The data-set and search-profile functions on the product catalogue fixture.
TEST(DataSets, CopyObjectsWalkTheHierarchyCreateObjectsAndRunProfiles) {
    ScriptCatalog catalog(kData + "/products");
    fs::copy_file(VARNEL_PRODUCTS_DB, catalog / "catalog.db");
    catalog.Run("datasets");
}

// Searches of a script that has only connected the database: each starts the catalogue data
// server itself (a run of its own, so that nothing else has started it).
TEST(DataSets, SearchesStartTheCatalogueDataServer) {
    ScriptCatalog catalog(kData + "/products");
    fs::copy_file(VARNEL_PRODUCTS_DB, catalog / "catalog.db");
    catalog.Run("docsearch");
    catalog.Run("profilesearch");
}

void Touch(const std::string& options, const std::string& path) {
    const std::string command = "touch " + options + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(FileTimes, CompareWriteAndAccessTimesOfTheFirstMatch) {
    ScriptCatalog catalog(kData + "/filetimes");
    Touch("-d '2001-05-01 10:00:00'", catalog / "OLD.txt");
    Touch("-m -d '2021-05-01 10:00:00'", catalog / "NEW.txt");
    Touch("-a -d '2011-05-01 10:00:00'", catalog / "NEW.txt");
    Touch("-d '2020-01-01 00:00:00.0000001'", catalog / "FINE_A.txt");
    Touch("-d '2020-01-01 00:00:00.0000002'", catalog / "FINE_B.txt");
    catalog.Run("filetimes");
}

// The server test catalogue with the timer handler and its scripts.
class TimerCatalog {
public:
    TimerCatalog() {
        fs::copy(VARNEL_SOURCE_DIR "/tests/catalogs/server", dir_.path(),
                 fs::copy_options::recursive);
        std::string init = dir_.Read("scripts/INIT_CATALOG.b");
        init.replace(init.find("// @SETTINGS@"), 13,
                     "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"HANDLE_REQUEST\");");
        dir_.Write("scripts/INIT_CATALOG.b", init);
        for (const auto& entry : fs::directory_iterator(kData + "/timers"))
            fs::copy_file(entry.path(), dir_.path() + "/scripts/" + entry.path().filename().string());
    }
    const std::string& path() const { return dir_.path(); }

private:
    ScratchDir dir_;
};

std::string Fetch(const std::string& url) {
    return Curl({}, url, false);
}

std::pair<int, int> Counts(const VarnelServer& server) {
    const std::string text = Fetch(server.url("/t/counts"));
    const size_t bar = text.find('|');
    if (bar == std::string::npos)
        return {-1, -1};
    return {std::atoi(text.c_str()), std::atoi(text.c_str() + bar + 1)};
}

TEST(ScriptTimers, PeriodicUntilKilledOneShotOnceAndCleanExit) {
    TimerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();

    // A periodic timer, a one-shot timer and a one-shot timer of no script.
    const std::string ids = Fetch(server.url("/t/start"));
    const int tick = std::atoi(ids.c_str());
    const int once = std::atoi(ids.c_str() + ids.find('|') + 1);
    ASSERT_GT(tick, 0) << ids;
    ASSERT_GT(once, 0) << ids;
    EXPECT_NE(tick, once);

    // A delay of 10 ms runs every 100 ms: about ten times in a second, far
    // from the hundred a 10 ms period would give.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto [ticks, onces] = Counts(server);
    EXPECT_GE(ticks, 3);
    EXPECT_LE(ticks, 20);
    EXPECT_EQ(onces, 1);

    // The fired one-shot timer and unknown ids answer the invalid-parameter
    // code; the periodic timer is killed once.
    EXPECT_EQ(Fetch(server.url("/t/kill?id=" + std::to_string(once))), "11");
    EXPECT_EQ(Fetch(server.url("/t/kill?id=" + std::to_string(tick))), "0");
    EXPECT_EQ(Fetch(server.url("/t/kill?id=" + std::to_string(tick))), "11");
    // setTimer with one argument starts nothing and sets no result.
    EXPECT_EQ(Fetch(server.url("/t/bad")), "0|11|11");
    const int afterKill = Counts(server).first;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Counts(server).first, afterKill);
    EXPECT_EQ(Counts(server).second, 1);

    // SIGTERM while a periodic timer runs ends the program cleanly.
    ASSERT_GT(std::atoi(Fetch(server.url("/t/start")).c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(Counts(server).first, afterKill);
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
