// The Dralo transform on its own: chunks that carry the element depth, the
// filter rules, templates that end inside a placeholder, and the escapes of
// the GUI layer.
#include "foundation/qv_callbacks.h"
#include "foundation/store.h"
#include "gui/common/text_escapes.h"
#include "gui/dralo/dralo_transform.h"
#include "gui/dralo/page_builder.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

class StringSink : public IQVWriteCallback {
public:
    // Appends, so a page written in several pieces ends up whole in text. Returning n reports that
    // everything was taken.
    size_t Write(const char* source, size_t n) override {
        text.append(source, n);
        return n;
    }
    void Close() override {}
    bool HasError() const override { return false; }
    std::string text;
};

class Transform : public ::testing::Test {
protected:
    // The store is shared by the whole process. Mappings or a FORMATOUTPUT setting left by another
    // test would change the pages, so both branches are cleared before and after each test.
    void SetUp() override { store_.Delete("DRALO"); store_.Delete("CATALOG.UI"); }
    void TearDown() override { SetUp(); }
    void Map(const char* table, const char* key, const char* text) {
        store_.SetString((std::string("DRALO.") + table + "." + key).c_str(), text);
    }
    // The page of the chunks, transformed in one run.
    std::string Page(const std::vector<std::string>& chunks) {
        // A new transform for each page starts at depth zero, so only the store's settings carry
        // over from one call to the next.
        irr::io::QVDraloTransform transform(store_);
        StringSink sink;
        transform.SetOutput(&sink);
        transform.SetOutputMode(false);
        for (const std::string& chunk : chunks)
            transform.ProcessChunk(chunk);
        transform.FlushOutput();
        return sink.text;
    }
    CQVSStore& store_ = GetGlobalStore();
};

TEST_F(Transform, DepthCarriesOverChunksWithAndWithoutIndentation) {
    Map("MAP_COMPONENTS", "d", "<d>%components%</d>");
    Map("MAP_COMPONENTS", "p", "<p>%components%</p>");
    // The hidden p opens in the first chunk and closes in the second, with one inner p in each. Of
    // the four p elements only the last is printed. A depth that restarted with the second chunk
    // would lose track of which end tag closes the hidden one.
    const std::vector<std::string> chunks = {"<d><p preventoutput=\"true\"><p></p>",
                                             "<p></p></p><p></p>", "</d>"};
    EXPECT_EQ(Page(chunks), "<d>\n\t<p></p>\n</d>");
    // Without indentation the depth is carried as well: the hidden element
    // still ends where its own end tag stands, in the second chunk.
    store_.SetString("CATALOG.UI.FORMATOUTPUT", "false");
    EXPECT_EQ(Page(chunks), "<d><p></p></d>");
}

TEST_F(Transform, FiltersAndPlaceholders) {
    Map("MAP_STYLES", "top", "top:%v%;");
    Map("MAP_STYLES", "left", "left:%v%;");
    Map("MAP_STYLES", "w", "width:%v%;");
    Map("MAP_EVENTS", "onclicked", "onclick=\"%v%\"");
    Map("MAP_ATTRIBUTES", "a", "A=%v%");
    Map("MAP_ATTRIBUTES", "b", "B=%v%");
    // The closing "|" makes trailing spaces visible. "!" drops a style, but in the mixed attribute
    // lists here both A and B are printed; "b;!a;c" differs in losing onclick. An unknown block
    // such as "{other:a}" prints nothing. Unfiltered styles come out as left, top, w, which is
    // neither the element's order nor that of the Map calls. An unclosed "{" vanishes while its
    // text stays, and an unclosed "%" is kept.
    const struct {
        const char* tpl;
        const char* page;
    } cases[] = {
        {"{styles:!top;!left}|", "width:3;|"},
        {"{styles:!top;!left;}|", "width:3;|"},
        {"{styles:top}|", "top:1;|"},
        {"{attributes:a;!b}|", "A=x B=y onclick=\"go\" |"},
        {"{attributes:b;b;!a;b}|", "A=x B=y onclick=\"go\" |"},
        {"{attributes:b;!a;c}|", "A=x B=y |"},
        {"{other:a}{styles}|", "left:2;top:1;width:3;|"},
        {"{unclosed", "unclosed"},
        {"%a%-%nosuch%-%%-%abc", "x---%abc"},
        {"%{styles:w}x%", "width:3;"},
    };
    for (const auto& c : cases) {
        // Overwrites the template of "e" in each round, while the style, event and attribute
        // mappings above stay in force.
        Map("MAP_COMPONENTS", "e", c.tpl);
        EXPECT_EQ(Page({"<e a=\"x\" b=\"y\" top=\"1\" left=\"2\" w=\"3\" onclicked=\"go\"/>"}), c.page)
            << c.tpl;
    }
}

TEST(GuiEscapes, HtmlUrlAndIdentifierForms) {
    // An existing entity and the tag stay as they are, a bare "&" is escaped, and the Latin-1 byte
    // E4 becomes the UTF-8 pair C3 A4.
    CNorqString html = "a &amp; b & <br> \"$~\" \xE4";
    EscapeHtmlText(html);
    EXPECT_EQ(html, "a &amp; b &amp; <br> &quot;&#x24;&#x7e;&quot; \xC3\xA4");

    // Mixes Latin-1 and UTF-8 spellings of the same word; both must give the same single-byte
    // escapes. The literal is split because "e" would otherwise be read as a further hex digit.
    CNorqString url = "Gr\xF6\xDF" "e und Gr\xC3\xB6\xC3\x9F" "e";
    UrlEscape(url);
    EXPECT_EQ(url, "Gr%F6%DFe%20und%20Gr%F6%DFe");

    // Colon, backslash and slash each become "_", the dot and spaces disappear, and the accented
    // letters are spelled out: "ue", "eegue" and "ccedil".
    CNorqString id = "C:\\Daten/M\xFC" "ller. Caf\xC3\xA9 \xE7";
    MakeIdentifier(id);
    EXPECT_EQ(id, "C__Daten_MuellerCafeegueccedil");

    // Only the doubly escaped forms turn back into "$" and "~"; the plain "&#x24;" at the end must
    // survive.
    CNorqString undo = "&amp;#x24;X&amp;#x24; &amp;#x7e; &#x24;";
    UnescapeDollarTilde(undo);
    EXPECT_EQ(undo, "$X$ ~ &#x24;");
}

} // namespace

namespace {

// A mask past 512 KiB reaches the transform in several chunks; the page is
// the same as if it had come in one.
TEST_F(Transform, LargeMasksArriveInChunksThatCarryTheDepth) {
    Map("MAP_COMPONENTS", "dialog", "<d>%components%</d>");
    Map("MAP_COMPONENTS", "pane", "<p>%components%</p>");
    Map("MAP_COMPONENTS", "edit", "<e/>");
    ScratchDir dir;
    std::string mask = "<dialog>", expected = "<d>";
    // Pads each pane to about 160 bytes, so 8000 of them make roughly 1.28 million. The edit
    // mapping has no placeholder, so the filler never reaches the page.
    const std::string filler(120, 'x');
    for (int i = 0; i < 8000; ++i) {
        mask += "<pane id=\"p" + std::to_string(i) + "\"><edit value=\"" + filler + "\"/></pane>";
        expected += "\n\t<p>\n\t\t<e/>\n\t</p>";
    }
    mask += "</dialog>";
    expected += "\n</d>";
    // Guards the test itself: with a larger chunk size the mask could pass in one piece and prove
    // nothing about carried depth.
    ASSERT_GT(mask.size(), 2 * CXMLSAXBuilder::kChunkSize);
    dir.Write("mask.xml", mask);
    irr::io::QVDraloTransform transform(store_);
    CNorqString in = dir / "mask.xml", out = dir / "page.htm";
    EXPECT_TRUE(transform.Run(in, out, "D", "", nullptr, nullptr));
    EXPECT_EQ(ReadWholeFile(out), expected);
}

} // namespace
