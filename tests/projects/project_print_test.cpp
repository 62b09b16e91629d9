// Saving under a visible id writes the project print beside the project
// file and keeps the former file as ".bak"; LibreOffice reads the print's
// position rows, captions and datasheets.
#include "tests/projects/report_catalog.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(ProjectPrint, VisibleIdSaveKeepsBakAndLibreOfficeReadsThePrint) {
    ScratchDir dir;
    const std::string catalog = reports::MakeCatalog(dir.path() + "/cat");
    const std::string vis = dir.path() + "/vis/";
    std::filesystem::create_directories(vis);
    std::ofstream(catalog + "/visible_save.cv")
        << "setsessionpath('SN7');\n"
           "setstring('VISPATH', 'ROOT.CATALOG', '" << vis << "');\n"
           "setstring('visid', '', '4711');\n"
           "var names = ['Pump', 'Valve'];\n"
           "for (var i = 0; i < names.length; i++) {\n"
           "    setstring('NAME', 'DLGDATA.PRODUCT.POSDATA', names[i]);\n"
           "    setstring('PRODUCT_AREA', 'DLGDATA.PRODUCT.POSDATA', 'FP_SELECTION');\n"
           "    specialexec('QV_SelectProductIntoProjectlist');\n"
           "    specialexec('QV_ProjectSave');\n"
           "}\n";
    const ProgramResult run =
        RunProgram({kVarnelProgram, "--catalog=" + catalog, "--scriptexec=visible_save.cv"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The first save is the .bak of the second.
    const std::string out = reports::ReadAll(vis + "4711.out");
    const std::string bak = reports::ReadAll(vis + "4711.bak");
    EXPECT_NE(out.find("Valve"), std::string::npos);
    EXPECT_NE(bak.find("Pump"), std::string::npos);
    EXPECT_EQ(bak.find("Valve"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(vis + "4711.out.tmp"));

    const ProgramResult lo =
        RunProgram({"/usr/bin/soffice", "-env:UserInstallation=file://" + dir.path() + "/lo-profile",
                    "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                    dir.path(), vis + "4711.rtf"},
                   {}, 180);
    ASSERT_EQ(lo.exitCode, 0) << lo.out << lo.err;
    const std::string text = reports::ReadAll(dir.path() + "/4711.txt");
    // The second save follows the second take-over: both rows and both
    // datasheets are in the print.
    for (const char* expected : {"Order:", "Pos", "Product", "10", "row Pump", "20", "row Valve",
                                 "Sheet: Pump", "Sheet: Valve"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("$"), std::string::npos) << text;
}

} // namespace
