// Project prints of 10, 100 and 500 positions through the dispatcher's
// "QV_ProjectPrint" (a 50 KB position-list row template, filled once per
// position) followed by one datasheet per position ("QV_PositionPrint").
// Prints the best of RUNS runs (default 3) in ms and the time per position
// (constant when the print is linear). The goal: 500 positions under 2 s.
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "projects/project_list.h"
#include "server/special_functions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Measures printing a whole project and then each of its positions through the special-function
// dispatcher. The templates are written to a scratch folder that serves as both program folder and
// HTML temp folder, and the positions are placed in the global store under session SNB, where the
// print commands are run. Templates, folder settings and project commands must be set up before
// the first print; the project is rebuilt only when the size changes, so all runs of a size print
// the same data.
void WriteTemplates(const std::string& folder) {
    fs::create_directories(folder + "/DocTemplates");
    std::string pad;
    // Adds whole paragraphs until the text reaches 50 KB, so groups stay balanced and the result
    // may be slightly longer.
    while (pad.size() < 50 * 1024)
        pad += "{\\pard Row text of the position list $*.AKT_ROW.NAME$\\par}";
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // before anything reads it. The padded row lies between the __start__ and __end__ marks.
    std::ofstream(folder + "/DocTemplates/PositionList.rtf")
        << "{\\rtf1\\ansi\n{\\pard $__start__$\\par}\n"
           "\\trowd\\cellx2000 Pos\\cell\\row\n"
           "\\trowd\\cellx2000\\cellx4000 $*$$*.AKT_ROW.POS$\\cell " << pad
        << "\\cell\\row\n{\\pard $__end__$\\par}\n}";
    std::ofstream(folder + "/DocTemplates/ORD.rtf")
        << "{\\rtf1\\ansi\n{\\pard Order\\par}\n$positionsliste$\n$alle_datenblaetter$\n}";
    std::ofstream(folder + "/DocTemplates/datasheet.rtf")
        << "{\\rtf1\\ansi\n{\\pard Datasheet $*.AKT_ROW.PRODUCT.POSDATA.NAME$\\par}\n"
           "{\\pard $datenblatt_inhalt$\\par}\n}";
}

// Deletes the previous project before writing. Positions are numbered in tens: index 0 gets POS 10
// and index 4 gets POS 50.
void MakeProject(int positions) {
    CQVSStore& store = GetGlobalStore();
    store.Delete("SNB.PROJECT");
    for (int i = 0; i < positions; ++i) {
        const std::string at =
            "SNB.PROJECT.POSITIONS.PROJECTLIST_ITEMS[" + std::to_string(i) + "].PRODUCT.POSDATA";
        store.SetString(at + ".NAME", ("Product " + std::to_string(i)).c_str());
        store.SetString(at + ".POS", std::to_string((i + 1) * 10).c_str());
    }
}

// Returns one total for the project print and all the datasheets, including the store write that
// selects each position.
double PrintMs(int positions) {
    RequestParameterMap posted;
    const auto start = std::chrono::steady_clock::now();
    {
        VemoSpecialFunctions dispatcher(posted, "SNB", "");
        dispatcher.Execute("QV_ProjectPrint");
    }
    for (int i = 0; i < positions; ++i) {
        // The selection is a zero-based index stored as text and has to be set before the
        // dispatcher runs, since the same empty parameter map is passed for every position.
        GetGlobalStore().SetString("SNB.PROJECT.POSITIONS.PROJECTLIST_SELECTED",
                                   std::to_string(i).c_str());
        VemoSpecialFunctions dispatcher(posted, "SNB", "");
        dispatcher.Execute("QV_PositionPrint");
    }
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - start;
    return took.count();
}

} // namespace

int main() {
    const char* runsText = std::getenv("RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 3;
    // The process id keeps parallel runs in separate folders.
    const std::string folder =
        fs::temp_directory_path().string() + "/printbench-" + std::to_string(getpid());
    WriteTemplates(folder);
    GetApp()->SetProgramFolder(folder.c_str());
    GetGlobalStore().SetString("CATALOG.HTMLTEMP", folder.c_str());
    GetGlobalStore().SetString("SNB.sessionid", "bench");
    InstallProjectCommands();
    std::printf("%-10s %12s %16s\n", "positions", "best ms", "ms per position");
    for (int positions : {10, 100, 500}) {
        MakeProject(positions);
        double best = 1e30;
        for (int r = 0; r < runs; ++r)
            best = std::min(best, PrintMs(positions));
        // Total time over positions: 1500 ms for 500 positions prints 3.000.
        std::printf("%-10d %12.1f %16.3f\n", positions, best, best / positions);
    }
    // Temporary files are cleaned up while the folder still exists.
    GetApp()->GetTmpFiles()->CleanUpAll(0);
    std::error_code ec;
    // With an error code, remove_all reports a failure there instead of throwing, so a leftover
    // file does not end the program abnormally.
    fs::remove_all(folder, ec);
    return 0;
}
