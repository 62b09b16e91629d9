// The shell's rules that need no window: the strict window-command numbers,
// the allow-list of external targets and the tray tip.
#include "app/shell/browser_window.h"
#include "app/shell/main_dialog.h"
#include "foundation/app_services.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// Checks three shell helpers by plain calls, without opening a window: reading two numbers from a
// script link, deciding which targets may be opened externally, and building the tray text. The
// first two run through tables of cases, so a new rule is best added as a row. The target check
// depends on the program folder of the global application, which its test replaces and puts back.
TEST(ShellRules, WindowCommandNumbersAreReadStrictly) {
    const char* prefix = "javascript:void(QVIA_RESIZE(";
    // Both numbers may run from -32767 to 32767. 000000001 is refused although its value is 1, so
    // the number of digits is limited as well as the value.
    struct Case {
        const char* url;
        bool ok;
        int a, b;
    } cases[] = {
        {"javascript:void(QVIA_RESIZE(800,600))", true, 800, 600},
        {"javascript:void(QVIA_RESIZE(-10,20))", true, -10, 20},
        {"javascript:void(QVIA_RESIZE(32767,-32767))", true, 32767, -32767},
        {"javascript:void(QVIA_RESIZE(32768,1))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(800))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(800, 600))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE( 800,600))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(800,600)", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(800,600)))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(+800,600))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(8e2,600))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(--1,2))", false, 0, 0},
        {"javascript:void(qvia_resize(800,600))", false, 0, 0},
        {"javascript:void(QVIA_RESIZE(000000001,2))", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both start at 0, and a refused link must leave 0 in them, even where its first number
        // could be read.
        int a = 0, b = 0;
        EXPECT_EQ(shell::ParseTwoNumbers(c.url, prefix, a, b), c.ok) << c.url;
        EXPECT_EQ(a, c.a) << c.url;
        EXPECT_EQ(b, c.b) << c.url;
    }
}

TEST(ShellRules, OnlyWebAddressesAndLocalDocumentsGoOutside) {
    ScratchDir catalog, elsewhere;
    CAppServices& app = *GetApp();
    // The application object outlives this test, so its folder is kept here and restored at the
    // end.
    const CNorqString before = app.GetProgramFolder();
    app.SetProgramFolder(catalog.path());
    const std::string pdf = catalog.Write("docs/manual.pdf", "%PDF");
    const std::string tool = catalog.Write("tool.sh", "#!/bin/sh\n");
    const std::string outside = elsewhere.Write("other.pdf", "%PDF");
    catalog.Write("README", "x");
    // The link lies in the catalogue but its file does not, and it is refused: what counts is
    // where a path really leads. The path with /../ stays inside and is allowed.
    std::filesystem::create_symlink(outside, catalog / "link.pdf");
    struct Case {
        std::string target;
        bool allowed;
    } cases[] = {
        {"http://example.invalid/page", true},
        {"HTTPS://example.invalid/", true},
        {"mailto:someone@example.invalid", true},
        {pdf, true},
        {"file://" + pdf, true},
        {catalog.path() + "/docs/../docs/manual.pdf", true},
        {tool, false},
        {"file://" + tool, false},
        {outside, false},
        {catalog / "link.pdf", false},
        {catalog / "missing.pdf", false},
        {"javascript:alert(1)", false},
        {"ftp://example.invalid/a.pdf", false},
        {"smb://host/share/a.pdf", false},
        {"docs/manual.pdf", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::IsAllowedExternalTarget(c.target), c.allowed) << c.target;
    app.SetProgramFolder(before);
}

TEST(ShellRules, TheTrayTipIsCutTo127Characters) {
    EXPECT_EQ(shell::TrayTip("Catalogue", "8080"), "Catalogue (8080)");
    // The cut is made on the finished text, so a long title pushes the port out altogether.
    const std::string tip = shell::TrayTip(std::string(200, 'x'), "80");
    EXPECT_EQ(tip, std::string(127, 'x'));
    // Cut between characters, never inside one.
    const std::string wide = shell::TrayTip(std::string(120, 'x') + "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", "1");
    // The limit counts characters, not bytes: 120 x and 7 two-byte letters are 127 characters in
    // 134 bytes. Cutting at 127 bytes would split the fourth letter.
    EXPECT_EQ(wide, std::string(120, 'x') + "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4");
}

} // namespace
