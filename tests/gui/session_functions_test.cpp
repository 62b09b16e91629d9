// The session built-ins in a batch-mode catalogue: its run script makes,
// lists, finds and forgets web sessions, gives them mask history and
// switches to their data.
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string kData = VARNEL_SOURCE_DIR "/tests/gui/data/sessions";

TEST(SessionFunctions, SessionsAreMadeListedFoundForgottenAndGivenHistory) {
    ScratchDir catalog, config;
    for (const char* script : {"INIT_CATALOG.b", "RUN_CATALOG.b"})
        catalog.Write(std::string("scripts/") + script, ReadWholeFile(kData + "/" + script));
    ASSERT_TRUE(MakeSqlite3File(catalog / "catalog.sqlite", ReadWholeFile(kData + "/catalog.sql")));
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()},
                                       {{"VARNEL_CATALOG", ""}, {"XDG_CONFIG_HOME", config.path()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(catalog.Read("run.out"), ReadWholeFile(kData + "/sessions.out"));
}

} // namespace
