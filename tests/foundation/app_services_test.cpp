/*
 * Checks the application services object on three sides: the program folder, the number locale and
 * the key registry. The registry test installs an object through a process-wide pointer and takes
 * it out again. The last test pins the exact spelling of constants and of the texts built from
 * them.
 */
#include "foundation/app_services.h"
#include "foundation/constants.h"
#include "foundation/key_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <langinfo.h>

namespace fs = std::filesystem;

namespace {

TEST(AppServices, ProgramFolder) {
    CAppServices app;
    // By default the folder of the test program itself.
    EXPECT_EQ(fs::path(app.GetProgramFolder().c_str()),
              fs::canonical("/proc/self/exe").parent_path());
    // mkdtemp writes the real name over the X characters, so tmpl must be a writable string and
    // names the new folder afterwards.
    std::string tmpl = (fs::temp_directory_path() / "varnel-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // The temp folder may be reached through a symbolic link, and the object reports the resolved
    // path.
    std::string real = fs::canonical(tmpl).string();

    EXPECT_TRUE(app.InitProgramFolder((tmpl + "//").c_str()));
    EXPECT_EQ(app.GetProgramFolder(), real);
    EXPECT_EQ(app.GetProgramFolderWithSlash(), real + "/");

    // Must be set before InitProgramFolder runs without an argument, and is removed below so that
    // later tests do not inherit it.
    setenv("VARNEL_CATALOG", tmpl.c_str(), 1);
    CAppServices fromEnv;
    EXPECT_TRUE(fromEnv.InitProgramFolder());
    EXPECT_EQ(fromEnv.GetProgramFolder(), real);
    unsetenv("VARNEL_CATALOG");

    // A folder that does not exist is refused, and the earlier one stays in force.
    EXPECT_FALSE(app.InitProgramFolder((tmpl + "/missing").c_str()));
    EXPECT_EQ(app.GetProgramFolder(), real);
    fs::remove_all(tmpl);
}

TEST(AppServices, NumberLocaleIsPerObject) {
    CAppServices app;
    EXPECT_EQ(app.GetNumberLocaleName(), "C");
    EXPECT_STREQ(nl_langinfo_l(RADIXCHAR, app.GetNumberLocale()), ".");
    // An unknown locale keeps its name, but the handle stays usable with a point as decimal
    // separator.
    app.SetNumberLocale("no_such_LOCALE");
    EXPECT_EQ(app.GetNumberLocaleName(), "no_such_LOCALE");
    ASSERT_NE(app.GetNumberLocale(), nullptr);
    EXPECT_STREQ(nl_langinfo_l(RADIXCHAR, app.GetNumberLocale()), ".");
    // The process locale is never touched.
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(AppServices, InstalledAppServesTheKeyRegistry) {
    QVStringtable* fallback = GetKeyRegistry();
    {
        CAppServices app;
        SetApp(&app);
        EXPECT_EQ(GetApp(), &app);
        QVStringtable* r = GetKeyRegistry();
        EXPECT_EQ(r, app.GetKeyRegistry());
        EXPECT_NE(r, fallback);
        EXPECT_EQ(r->GetName(QVKEY_ROOT), "ROOT");
        // The global pointer must be cleared before app goes out of scope, or it would dangle.
        SetApp(nullptr);
    }
    EXPECT_EQ(GetKeyRegistry(), fallback);
}

TEST(Constants, TextsThatCrossBoundaries) {
    EXPECT_STREQ(QV_VERSION, "2.4");
    EXPECT_STREQ(QV_BUILD, "2291");
    EXPECT_STREQ(QV_BUILD_DATE, "Oct 11 2021");
    EXPECT_STREQ(QV_SESSION_DEFAULT, "SN1");
    EXPECT_EQ(JoinDotted(QV_KEY_STOCK, CNorqString(QV_KEY_VERSION)), "STOCK.VERSION");
    CNorqString sql;
    sql.Format(QV_SQL_SELECT_COL_WHERE_ORDER, QVCR_SI, QVTR_DIMENSIONS, QVCR_UNITID, "mm",
               QVCR_SORT);
    EXPECT_EQ(sql, "SELECT QVCR_SI FROM QVTR_DIMENSIONS WHERE QVCR_UNITID='mm' ORDER BY QVCR_SORT");
    EXPECT_EQ(std::size(QV_COLUMNS_QVTR_SEARCHPROFILES), 13u);
    EXPECT_STREQ(QV_COLUMNS_QVTR_SEARCHPROFILES[12], "QVCR_DEFVALUE");
    EXPECT_STREQ(QV_COLUMNS_CTRLDESCRIPTIONS[13], "CELLXMLATTR");
    EXPECT_STREQ(QV_COLUMNS_QVTR_UNITPROFILES[3], "QVCR_DEF_US");
    EXPECT_STREQ(QVK_TRANS_A, "TRANS_A");
    EXPECT_STREQ(QV_DOC_PRODUCT_AMP, "PRODUCT&");
    CNorqString ctrl;
    ctrl.Format(QV_CTRL_NAME_BUTTON, "A", "B", 3);
    EXPECT_EQ(ctrl, "BUTTON_A_B_3");

    EXPECT_TRUE(QVEmptyString().empty());
    // The reference is writable; once the text is cleared, the getter falls back to VALUE.
    ConfigValueKey().clear();
    EXPECT_EQ(GetConfigValueKey(), "VALUE");
    ConfigValueKey() = "RAW";
    EXPECT_EQ(GetConfigValueKey(), "RAW");
}

} // namespace
