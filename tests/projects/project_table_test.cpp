// A started catalogue in batch mode (not a command-line script run): its
// project saves keep the catalogue's project table in step through the
// named statements DELETE_PROJEKT and INSERT_PROJEKT, the table lists the
// projects to load, and the ini file holds the address, language and unit
// system afterwards.
#include "tests/projects/report_catalog.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(ProjectTable, SavesKeepTheCatalogueTableInStep) {
    ScratchDir dir;
    const std::string catalog = reports::MakeCatalog(dir.path() + "/cat");
    const ProgramResult run = RunProgram({kVarnelProgram, "--catalog=" + catalog});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string out = reports::ReadAll(catalog + "/run.out");
    for (size_t at; (at = out.find(catalog)) != std::string::npos;)
        out.replace(at, catalog.size(), "<catalog>");
    // The client's second save replaced its row; a quote and SQL text in
    // the client name stay a value.
    EXPECT_EQ(out, "rows: 2\n"
                   "row 0: 1 O'Brien'); DROP TABLE PROJEKTE; -- 1 1 1\n"
                   "row 1: 1 Alpha 1 1 1\n"
                   "the first row replaced: new file 1, former file kept 1\n"
                   "loaded: O'Brien'); DROP TABLE PROJEKTE; -- / Pump / Valve\n"
                   "ini: <catalog>/Varnel.ini\n"
                   "[USER]\nCOMPANY=\nNAME=O'Brien'); DROP TABLE PROJEKTE; --\nSTREET=\n"
                   "ZIP_CITY=\nCOUNTRY=\nTEL=\nFAX=\nMAIL=\n"
                   "[LANGUAGES]\nLanguageID=EN\nMeasurementID=US\n\n");
}

} // namespace
