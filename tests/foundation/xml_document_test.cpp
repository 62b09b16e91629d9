// XML documents in the data store (document mapping) and plain XML files
// mapped onto keys.

#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/xml_document.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"

#include <gtest/gtest.h>

namespace {

// The declaration found in exported documents, also when the source had none or gave no encoding.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The import and export functions work on the global store, which outlives a single test, so it is
// cleared before and after each one. Import and Export pass the XML through files in a scratch
// directory.
class XmlDocument : public ::testing::Test {
protected:
    void SetUp() override { store.Clear(); }
    void TearDown() override { store.Clear(); }
    CNorqString Get(const char* path) {
        CNorqString out;
        EXPECT_TRUE(store.GetString(path, out)) << path;
        return out;
    }
    // Returns the importer's code, 0 for success and -1 for an error, so that tests can also
    // expect failures.
    int Import(const std::string& xml, const char* path = "P", bool upper = false) {
        return ImportStorageXMLDocument(dir.Write("in.xml", xml).c_str(), path, upper);
    }
    std::string Export(const char* path = "P") {
        const std::string file = dir / "out.xml";
        EXPECT_TRUE(ExportStorageXMLDocument(file.c_str(), path));
        return dir.Read("out.xml");
    }

    std::string LogText() { return log.Text(); }

    // Must stay above log, which is built from it, as members are initialised in order of
    // declaration.
    ScratchDir dir;
    ScratchLog log{dir};
    CQVSStore& store = GetGlobalStore();
};

} // namespace

// Elements go under XML[n] in document order, with the name in TAGNAME, attributes under VALUES
// and text in CONTENT. So c, the second child of a, is P.XML[0].XML[1], and having no text it gets
// no CONTENT key.
TEST_F(XmlDocument, ImportMapsElementsAttributesAndTexts) {
    ASSERT_EQ(Import(std::string(kDecl) + "\n<a x=\"1\"><b>t</b><c/></a>"), 0);
    EXPECT_EQ(Get("P.HEADER"), kDecl);
    EXPECT_EQ(Get("P.AUTO_FORMAT"), "true");
    EXPECT_EQ(Get("P.RAW_CONTENT"), "false");
    EXPECT_EQ(Get("P.XML[0].TAGNAME"), "a");
    EXPECT_EQ(Get("P.XML[0].VALUES.x"), "1");
    EXPECT_EQ(Get("P.XML[0].FRONT"), "\n") << "the text after the declaration";
    EXPECT_EQ(Get("P.XML[0].XML[0].TAGNAME"), "b");
    EXPECT_EQ(Get("P.XML[0].XML[0].CONTENT"), "t");
    EXPECT_EQ(Get("P.XML[0].XML[1].TAGNAME"), "c");
    EXPECT_FALSE(store.Exists("P.XML[0].XML[1].CONTENT"));
    EXPECT_FALSE(store.Exists("P.XML[0].CONTENT"));
    EXPECT_EQ(store.GetType("P.XML[0].VALUES.x"), QVS_STRING);

    // Written back by itself (indenting) and as read (FRONT and BACK).
    EXPECT_EQ(Export(), std::string(kDecl) + "\n<a x=\"1\">\n\t<b>t</b>\n\t<c/>\n</a>");
    // Switches from indenting to the stored white space, so the line break before the root element
    // now comes from its FRONT key.
    store.SetString("P.AUTO_FORMAT", "false");
    EXPECT_EQ(Export(), std::string(kDecl) + "\n<a x=\"1\"><b>t</b><c/></a>");

    const std::string logText = LogText();
    EXPECT_NE(logText.find("IMPORT XML: source file=" + dir / "in.xml" + "  target=P\n"),
              std::string::npos);
    // Counts the elements a, b and c, not the attribute or the text.
    EXPECT_NE(logText.find("xml nodes #3\n"), std::string::npos);
    EXPECT_NE(logText.find("EXPORT XML: source=P  target file=" + dir / "out.xml" + "\n"),
              std::string::npos);
}

TEST_F(XmlDocument, WhiteSpaceComesBackAsItWas) {
    const std::string body = "<root>\n  <item id=\"1\">one</item>\n  <group>\n    <item/>\n"
                             "  </group>\n</root>";
    ASSERT_EQ(Import("<?xml version=\"1.0\"?>\n<!-- note -->" + body), 0);
    store.SetString("P.AUTO_FORMAT", "false");
    EXPECT_EQ(Export(), std::string(kDecl) + "\n" + body)
        << "declaration replaced by the fixed header, comment dropped";
    // BACK holds the white space between an element's last child and its closing tag, here the
    // two-space indent of the end of group.
    EXPECT_EQ(Get("P.XML[0].XML[1].BACK"), "\n  ");
    EXPECT_EQ(Get("P.XML[0].BACK"), "\n");
}

TEST_F(XmlDocument, UpperCaseNamesEscapingAndAttributeOrder) {
    ASSERT_EQ(Import("<a x=\"1\" a.b=\"dot\"><b>lower</b></a>", "P", true), 0);
    EXPECT_EQ(Get("P.XML[0].TAGNAME"), "A");
    EXPECT_EQ(Get("P.XML[0].VALUES.X"), "1");
    // The key list is put together by hand because a path string would split A.B at the dot.
    QVSKeyList dotted("P.XML[0].VALUES");
    dotted.PushBack(GetKeyRegistry()->Intern("A.B"));
    EXPECT_EQ(store.GetType(dotted), QVS_STRING) << "an attribute name is one key";
    EXPECT_EQ(Get("P.XML[0].XML[0].CONTENT"), "lower") << "values keep their case";

    store.Clear();
    // Attributes are written in key order: "b" (-99) before "a" (-98).
    ASSERT_EQ(Import("<e a=\"&quot;1&lt;\" b=\"2\">x &lt; y &amp; z</e>"), 0);
    store.SetString("P.AUTO_FORMAT", "false");
    EXPECT_EQ(Export(), std::string(kDecl) + "<e b=\"2\" a=\"&quot;1&lt;\">x &lt; y &amp; z</e>");
    // Turns off escaping for element text only; attribute values are still escaped.
    store.SetString("P.RAW_CONTENT", "true");
    EXPECT_EQ(Export(), std::string(kDecl) + "<e b=\"2\" a=\"&quot;1&lt;\">x < y & z</e>");
}

// An import writes by position: z replaces child 0 of the first document, while child 1 stays.
// Whoever needs only the new content has to clear the sub-tree first.
TEST_F(XmlDocument, ImportsOverwriteByNumberAndReportErrors) {
    ASSERT_EQ(Import("<r><a/><b/></r>"), 0);
    ASSERT_EQ(Import("<r><z/></r>"), 0);
    EXPECT_EQ(Get("P.XML[0].XML[0].TAGNAME"), "z");
    EXPECT_EQ(Get("P.XML[0].XML[1].TAGNAME"), "b") << "the sub-tree is not cleared first";

    EXPECT_EQ(Import("<r><open></r>", "Q"), -1);
    EXPECT_EQ(Get("Q.XML[0].TAGNAME"), "r") << "what was stored before the error stays";
    EXPECT_EQ(ImportStorageXMLDocument((dir / "none.xml").c_str(), "Q", false), -1);

    // Write errors are reported; a missing path writes an empty document.
    EXPECT_FALSE(ExportStorageXMLDocument("/dev/full", "P"));
    // The helper also expects the export to report success here; the file has not even a
    // declaration.
    EXPECT_EQ(Export("NO.SUCH"), "");
}

TEST_F(XmlDocument, TextForms) {
    ASSERT_EQ(ImportStorageXMLText("<a><b k=\"v\">t</b></a>", "T", false), 0);
    EXPECT_EQ(Get("T.XML[0].XML[0].VALUES.k"), "v");
    store.SetString("T.AUTO_FORMAT", "false");
    CNorqString text = "old";
    ASSERT_TRUE(ExportStorageXMLText(text, "T"));
    EXPECT_EQ(text, std::string(kDecl) + "<a><b k=\"v\">t</b></a>");
    EXPECT_EQ(ImportStorageXMLText("<a>", "T2", false), -1);
}

// --- plain mapping -------------------------------------------------------------

TEST_F(XmlDocument, PlainImportRepeatsDotsAndAttributes) {
    // In the plain mapping the element names themselves become keys. A dot would split the path,
    // so a.b is stored as a_b, and texts are trimmed, so " 2 " becomes 2.
    const std::string file = dir.Write("plain.xml", "<r><item>1</item><item> 2 </item>"
                                                    "<a.b>dot</a.b><ROOT><v>x</v></ROOT></r>");
    CQVSPlainXMLManager repeating(store);
    // A bar separates the names. Only listed elements get an index and so keep their repeated
    // values.
    repeating.SetRepeatingNames("item|other");
    ASSERT_TRUE(repeating.ImportFile("P", file.c_str()));
    EXPECT_EQ(Get("P.r.item[0]"), "1");
    EXPECT_EQ(Get("P.r.item[1]"), "2");
    EXPECT_EQ(Get("P.r.a_b"), "dot");
    QVSKeyList rootName;
    rootName.Parse("P.r.ROOT.v", QVSKeyList::MODE_OUTSIDE);
    CNorqString v;
    EXPECT_TRUE(store.GetString(rootName, v)) << "ROOT is a plain name";
    EXPECT_EQ(v, "x");
    // If ROOT restarted the path at the top of the store, the value would have landed here.
    EXPECT_FALSE(store.Exists("v"));

    store.Clear();
    CQVSPlainXMLManager plain(store);
    ASSERT_TRUE(plain.ImportFile("P", file.c_str()));
    EXPECT_EQ(Get("P.r.item"), "2") << "without the list the second overwrites the first";

    store.Clear();
    const std::string attrs = dir.Write(
        "attrs.xml", "<r id=\" 7 \">\n <x k=\"v\">t</x>\n <e/>\n <item>a</item><item>b</item></r>");
    CQVSPlainXMLManager withAttributes(store);
    // With attributes on, an element's text moves to CDATA beside them, even for item, which has
    // no attributes.
    withAttributes.SetAttributes(true);
    withAttributes.SetRepeatingNames(std::vector<CNorqString>{"item"});
    ASSERT_TRUE(withAttributes.ImportFile("P", attrs.c_str()));
    EXPECT_EQ(Get("P.r.id"), "7");
    EXPECT_EQ(Get("P.r.x.k"), "v");
    EXPECT_EQ(Get("P.r.x.CDATA"), "t");
    EXPECT_FALSE(store.Exists("P.r.e")) << "with attributes only texts that are not empty";
    EXPECT_EQ(Get("P.r.item[1].CDATA"), "b");

    store.Clear();
    CQVSPlainXMLManager deeper(store);
    // Skips the outermost element, so the children of r land directly under P.
    deeper.SetStartLevel(1);
    ASSERT_TRUE(deeper.ImportFile("P", file.c_str()));
    EXPECT_EQ(Get("P.a_b"), "dot") << "the root element is left out";
    EXPECT_FALSE(store.Exists("P.r"));

    EXPECT_FALSE(plain.ImportFile("P", dir.Write("bad.xml", "<r><x></r>").c_str()));
}

// Array entries come out as repeated elements named after the array. In texts < is escaped and a
// line break becomes a backslash and an n, so a value stays on one line.
TEST_F(XmlDocument, PlainExport) {
    store.SetString("P.r.b", "n<\n");
    store.SetInt("P.r.a[0]", 1);
    store.SetInt("P.r.a[1]", 2);
    store.SetString("P.r.m.k", "three");
    store.SetNodeType("P.r.e", QVS_ARRAY);
    CBigNorqStringBuffer buffer(256, 256, 25);
    ASSERT_TRUE(store.ExportPlainXML("P", buffer));
    // Keys in key order: "e" (-102), "m" (-110)... as the store keeps them.
    CNorqString expected = CNorqString(kDecl) + "\n<r>\n";
    QVSNodePtr r;
    ASSERT_TRUE(store.GetNode(r, false, QVSKeyList("P.r")));
    // Walks the store's own entries so that the expected text follows the real key order, which is
    // not alphabetical.
    for (const auto& [key, value] : r->GetEntries()) {
        const CNorqString name = GetKeyRegistry()->GetName(key);
        if (name == "b")
            expected += "<b>n&lt;\\n</b>\n";
        else if (name == "a")
            expected += "<a>1</a>\n<a>2</a>\n";
        else if (name == "m")
            expected += "<m>\n<k>three</k>\n</m>\n";
        else if (name == "e")
            expected += "<e>\n</e>\n";
    }
    expected += "</r>\n";
    EXPECT_EQ(buffer.GetText(), expected);

    const std::string file = dir / "plain.xml";
    ASSERT_TRUE(store.ExportPlainXMLFile("P", file.c_str()));
    EXPECT_EQ(dir.Read("plain.xml"), expected);
    // The plain export fails for a missing path and logs it, where the document export writes an
    // empty file.
    EXPECT_FALSE(store.ExportPlainXMLFile("NO.SUCH", file.c_str()));
    EXPECT_NE(LogText().find("CQVSStore::ExportXML(): Error: NO.SUCH not found.\n"),
              std::string::npos);
    // On Linux /dev/full can be opened but refuses data for lack of space, so the error appears
    // only while writing.
    EXPECT_FALSE(store.ExportPlainXMLFile("P", "/dev/full"));
}
