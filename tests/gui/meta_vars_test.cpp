// Meta-variables of page texts filled from the session of the request, the
// settings, the dictionary and catalogue files; the body of HTML fragments;
// key=value option lists.
#include "database/alias_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "gui/common/meta_vars.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// Supplies what the replacement asks of the application: the session path SN7, the folder aliases
// and a small dictionary.
class SessionApp : public CAppServices {
public:
    CNorqString GetCurrentSessionPath() override { return "SN7"; }
    IAliasServer* GetAliasServer() override { return &aliases; }
    bool Translate(CNorqString& out, const CNorqString& text, int) override {
        // Only "OK" has a translation. Other texts come back unchanged, still with the result
        // true.
        out = text == "OK" ? CNorqString("Okay") : text;
        return true;
    }
    CAliasServer aliases;
};

class MetaVarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetProgramFolder(catalog.path().c_str());
        app.SetLanguage("EN");
        SetApp(&app);
        CQVSStore& store = GetGlobalStore();
        store.SetString("SN7.USER.NAME", "Ann");
        store.SetString("SN7.CFGSETTINGS.COLOR", "red");
        store.SetString("SN7.CFGSETTINGS.SHADE", "dark %COLOR%");
        // The value contains its own name, so each round brings the form back and adds one x.
        store.SetString("SN7.CFGSETTINGS.LOOP", "%LOOP%x");
        store.SetString("SN7.CFGVARIABLES.INFO.W", "700");
        // Holds one example of several forms, to show that none of them is filled after insertion.
        // The literal is split after \x1A because a hex escape takes all hex digits that follow
        // and would swallow the 0.
        store.SetString("SN7.USER.NOTE", "{{DICT:OK}} %COLOR% $*.USER.NAME$ \x1A" "0\x1C");
        // File content, unlike session text, is scanned again: the name and the nested file are
        // both filled, giving "<b>Ann</b>[in]".
        catalog.Write("docs/part.html", "<b>$*.USER.NAME$</b>{{FILE:docs/inner.txt}}");
        catalog.Write("docs/inner.txt", "[in]");
        catalog.Write("pics/p.txt", "aliased");
        outside.Write("secret.txt", "secret");
        // The folder lies inside the program folder, so p.txt can be reached both by its relative
        // path and through the alias; one case uses both.
        app.aliases.AddAlias("/pics/", (catalog / "pics").c_str());
        app.aliases.AddAlias("/out/", outside.path().c_str());
    }
    // The application object is a member of the fixture, so the global pointer to it is cleared
    // before the fixture is destroyed.
    void TearDown() override {
        GetGlobalStore().Delete("SN7");
        SetApp(nullptr);
    }
    ScratchDir catalog;
    ScratchDir outside;
    SessionApp app;
};

TEST_F(MetaVarsTest, FormsAreFilledFromTheSessionSettingsDictionaryAndFiles) {
    // The file exists, so the empty result shows that a path outside the program folder is
    // refused, not that the file was missing.
    const std::string secret = "{{FILE:" + outside.path() + "/secret.txt}}";
    // The flag switches the percent forms: %COLOR% gives "red" with it and stays as it is without
    // it. A well-formed name without a value becomes empty, as with $*.MISSING$, while text that
    // is no valid name, such as "A B", is left alone with its markers.
    const struct {
        std::string in;
        bool settings;
        const char* out;
    } cases[] = {
        {"50% of 60%", true, "50% of 60%"},
        {"Hi $*.USER.NAME$!", false, "Hi Ann!"},
        {"$*.$ and $*.A B$", false, "$*.$ and $*.A B$"},
        {"$*.MISSING$|", false, "|"},
        {"{{DICT:OK}}{{DICT:OK}}", false, "OkayOkay"},
        {"%LANG%/%lang% %COLOR%", true, "EN/EN red"},
        {"%COLOR%", false, "%COLOR%"},
        {"%SHADE%", true, "dark red"},        // values are scanned in the next round
        {"5%%COLOR%", true, "5%red"},         // the empty name's close opens the next one
        {"w=($W$) e=(&amp;#x24;W&amp;#x24;)", false, "w=700 e=700"},
        {"<($W$)> ($<b>$)", false, "<700> ($<b>$)"},
        {"{{FILE:docs/part.html}}", false, "<b>Ann</b>[in]"},
        {"{{FILE:pics/p.txt}}{{FILE:/pics/p.txt}}", false, "aliasedaliased"},
        {"[{{FILE:docs/none.txt}}]", false, "[]"},
        {"[{{FILE:../secret.txt}}]", false, "[]"},
        {"[{{FILE:/pics/../../secret.txt}}]", false, "[]"},
        {"[" + secret + "]", false, "[]"},
        {"[{{SPECIAL:TYPECODE}}{{SPECIAL:OTHER}}]", false, "[]"}, // no configuration
        {"$*", true, "$*"},
        // Session texts are final: nothing in them is filled, in no round.
        {"$*.USER.NOTE$ {{DICT:OK}}", true, "{{DICT:OK}} %COLOR% $*.USER.NAME$ \x1A" "0\x1C Okay"},
        {"\x1A" "0\x1C \x1A\x1B $*.USER.NAME$", false, "\x1A" "0\x1C \x1A\x1B Ann"},
    };
    for (const auto& c : cases) {
        CNorqString text = c.in;
        QVGui::ReplaceGuiMetaVars(text, c.settings);
        EXPECT_EQ(text, c.out) << c.in;
    }
    // A setting that names itself ends after the round limit.
    CNorqString loop = "%LOOP%";
    QVGui::ReplaceGuiMetaVars(loop, true);
    // Each round puts %LOOP%x in place of %LOOP%, so the number of x equals the number of rounds:
    // three rounds would give %LOOP%xxx.
    EXPECT_EQ(loop, "%LOOP%" + std::string(QVGui::MetaVarRounds, 'x'));
}

TEST_F(MetaVarsTest, OneFormIsReplacedOncePerCall) {
    CNorqString text = "%SHADE% %X Y% %COLOR%";
    // One call makes one pass over the text. The %COLOR% that came in with SHADE is not looked at
    // again, while the one already in the text becomes "red". A name with a space is no name, and
    // its closing percent sign does not upset the form after it.
    EXPECT_TRUE(QVGui::ReplaceMetaVar(text, "%", "%"));
    EXPECT_EQ(text, "dark %COLOR% %X Y% red");
    CNorqString none = "no vars";
    EXPECT_FALSE(QVGui::ReplaceMetaVar(none, "$*.", "$"));
    EXPECT_EQ(none, "no vars");
}

TEST(HtmlBody, BodyOrHtmlElementBecomesADiv) {
    // The attributes of the element move to the div, and what stands before it is dropped. The
    // line break follows only a closing tag, so "<body>open" ends without one. With no such
    // element the text starts at its first tag, and without tags it stays whole. The last case
    // turns the single byte E4 into its two-byte UTF-8 form.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<html><head><title>t</title></head><body class=\"x\">Hi</body></html>",
         "<div class=\"x\">Hi</div>\n"},
        {"<HTML><BODY>Hi</BODY></HTML>", "<div>Hi</div>\n"},
        {"text <HTML lang=\"de\"><p>a</p></HTML>", "<div lang=\"de\"><p>a</p></div>\n"},
        {"<body>open", "<div>open"},
        {"lead <p>x</p>", "<p>x</p>"},
        {"plain", "plain"},
        {"<p>\xe4</p>", "<p>\xc3\xa4</p>"},
    };
    for (const auto& c : cases) {
        CNorqString text = c.in;
        QVGui::ExtractHtmlBody(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(KeyValueList, EntriesAreTrimmedAndLaterKeysWin) {
    std::map<CNorqString, CNorqString> map;
    // Entries without an equals sign or without a key are skipped, and the split is at the first
    // equals sign, so b gets "2=3". Four entries are usable, but a occurs twice and the result
    // counts keys: a, b and c make 3.
    EXPECT_EQ(QVGui::ParseKeyValueList(" a = 1 ;=x; noequals ; =; b=2=3;a=4; ;c=", map), 3);
    EXPECT_EQ(map["a"], "4");
    EXPECT_EQ(map["b"], "2=3");
    EXPECT_EQ(map["c"], "");

    // An entry such as "c=" counts as found only when no value is required; with the flag set it
    // is treated like a missing key.
    const struct {
        const char* text;
        const char* key;
        bool requireValue;
        bool found;
        const char* out;
    } cases[] = {
        {"a=1; b = 2 ;c=", "b", true, true, "2"},
        {"a=1; b = 2 ;c=", "c", true, false, ""},
        {"a=1; b = 2 ;c=", "c", false, true, ""},
        {"a=1; b = 2 ;c=", "d", false, false, ""},
        {"", "a", false, false, ""},
        {";;=1", "a", false, false, ""},
        {"CFGHiddenStructure=1", "CFGHiddenStructure", true, true, "1"},
    };
    for (const auto& c : cases) {
        // The output starts with old content to prove that a failed lookup clears it.
        CNorqString out = "stale";
        EXPECT_EQ(QVGui::LookupKeyValue(c.text, c.key, out, c.requireValue), c.found)
            << c.text << " " << c.key;
        EXPECT_EQ(out, c.out) << c.text << " " << c.key;
    }
}

} // namespace
