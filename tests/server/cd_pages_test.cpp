// CD-mode page rewrite: byte order mark, the first local link, alias
// prefixes in both separator forms, files that cannot be read.
#include "foundation/store.h"
#include "server/cd_pages.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// Pages and a stylesheet are written to a scratch folder, rewritten by the code under test from
// settings in the global store, and read back byte for byte. Store and alias replacements outlive
// a test, so SetUp and TearDown both reset the replacements, and TearDown deletes the keys that
// the tests set. Alias 0 and the port from SetUp are what the expected texts are built on.
class CdPages : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAliasReplacements();
        store.SetString("CATALOG.ALIAS[0].NAME", "img");
        // Backslashes on purpose: the rewritten pages must show this path with forward slashes.
        store.SetString("CATALOG.ALIAS[0].PATH", "C:\\cat\\pictures");
        store.SetString("CATALOG.PORT", "8123");
        store.SetString("CATALOG.ENCODING.SCREEN", "UTF-8");
    }
    void TearDown() override {
        for (const char* key : {"CATALOG.ALIAS", "CATALOG.PORT", "CATALOG.ENCODING",
                                "CATALOG.STYLESHEET", "CATALOG.HTMLTEMP",
                                "CATALOG.STYLESHEETREPLACE_DONE"})
            store.Delete(key);
        ResetAliasReplacements();
    }
    // A reference, so that the settings land in the very store that the page code reads.
    CQVSStore& store = GetGlobalStore();
    ScratchDir dir;
};

} // namespace

TEST_F(CdPages, PagesAreRewrittenInPlace) {
    // A text without a final newline gets one, as "a\nb" shows. In the alias case "/img/a.png" and
    // "/img\b.png" both become paths below C:/cat/pictures. A form action is replaced only when
    // the page has no page link; otherwise the first page link alone changes. The mark is a
    // literal of its own before "a" because a hex escape would take that letter as another digit.
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"mark added", "a\n", "\xEF\xBB\xBF" "a\n"},
        {"mark kept once", "\xEF\xBB\xBF" "a\nb", "\xEF\xBB\xBF" "a\nb\n"},
        {"aliases, both separators",
         "<img src=\"/img/a.png\"> /img\\b.png\n",
         "\xEF\xBB\xBF<img src=\"C:/cat/pictures/a.png\"> C:/cat/pictures/b.png\n"},
        {"only the first local link",
         "x http://localhost:8123/ulbrin.zuvo\nhttp://localhost:8123/ulbrin.zuvo\n"
         "action=\"http://localhost:8123/dralo.php\"\n",
         "\xEF\xBB\xBFx /ulbrin/ulbrin.php\nhttp://localhost:8123/ulbrin.zuvo\n"
         "action=\"http://localhost:8123/dralo.php\"\n"},
        {"form action when no page link",
         "<form action=\"http://localhost:8123/dralo.php\">\n",
         "\xEF\xBB\xBF<form action=\"index.php\">\n"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.Write("page.htm", c.in);
        EXPECT_TRUE(ReplaceAliases(file)) << c.name;
        EXPECT_EQ(dir.Read("page.htm"), c.out) << c.name;
    }
    // With a screen encoding other than UTF-8 no mark is put in front, but the missing newline is
    // still added.
    store.SetString("CATALOG.ENCODING.SCREEN", "latin-1");
    dir.Write("plain.htm", "a");
    EXPECT_TRUE(ReplaceAliases(dir / "plain.htm"));
    EXPECT_EQ(dir.Read("plain.htm"), "a\n");
}

TEST_F(CdPages, UnreadablePagesAreLeftAlone) {
    EXPECT_FALSE(ReplaceAliases(""));
    EXPECT_FALSE(ReplaceAliases(dir / "missing.htm"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.htm"));
    // The name with an underscore appended must not be left behind by the failed call either.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.htm_"));
}

TEST_F(CdPages, StylesheetIsCopiedOncePerRun) {
    dir.Write("styles/site.css", "body { background: url(/img/bg.png); }\n");
    std::filesystem::create_directories(dir / "tmp");
    // Alias 1 is added beside alias 0 from SetUp, which is still needed to turn /img/bg.png into a
    // full path.
    store.SetString("CATALOG.ALIAS[1].NAME", "css");
    store.SetString("CATALOG.ALIAS[1].PATH", dir / "styles");
    store.SetString("CATALOG.STYLESHEET.ALIAS", "css");
    store.SetString("CATALOG.STYLESHEET.FILE", "site.css");
    store.SetString("CATALOG.HTMLTEMP", dir / "tmp");
    PrepareCdModeStylesheet();
    EXPECT_EQ(dir.Read("tmp/site.css"),
              "\xEF\xBB\xBF" "body { background: url(C:/cat/pictures/bg.png); }\n");
    CNorqString path;
    store.GetString("CATALOG.ALIAS[1].PATH", path);
    // The alias now leads to the folder of the rewritten copy, so links through "css" reach that
    // copy and not the source.
    EXPECT_EQ(path, dir / "tmp");
    // A second call does not copy again.
    dir.Write("tmp/site.css", "changed");
    PrepareCdModeStylesheet();
    // The text has neither mark nor final newline, so another rewrite of it would show here.
    EXPECT_EQ(dir.Read("tmp/site.css"), "changed");
}
