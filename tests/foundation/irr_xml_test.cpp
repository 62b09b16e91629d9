/*
 * Drives QVirrXMLParser through strings, files and read callbacks and compares the events it
 * reports. Recorder turns each event into a line of text, so that a whole parse can be checked as
 * one list in document order. The parser calls the handlers while m_reader stands on the current
 * node, which is why attributes and instruction data are fetched inside them. Other tests cover
 * exceptions from handlers, refills of the read window, encrypted containers and the nesting
 * limit.
 */
#include "foundation/irr_xml.h"

#include "foundation/log_file.h"
#include "foundation/nesting_limit.h"
#include "foundation/qv_callbacks.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/store.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using irr::io::QVirrXMLParser;
using streamtest::ReadFile;
using streamtest::TestFile;
using streamtest::WriteFile;

namespace {

// Records every event as one line; elements also list their attributes.
class Recorder : public QVirrXMLParser {
public:
    // Each line starts with a letter or sign for the kind of node, so <b/> with x="1" gives "E b/
    // x=1".
    std::vector<std::string> events;
    std::string instruction, declaration;
    // Name of the element at which OnElement throws; null means it does not throw.
    const char* throwOn = nullptr;

    void OnElement(const char* name, bool isEmpty) override {
        // Thrown before the push, so the refused element leaves no event behind.
        if (throwOn && std::string(name) == throwOn)
            throw std::runtime_error("refused");
        std::string e = std::string("E ") + name + (isEmpty ? "/" : "");
        for (int i = 0; i < m_reader->GetAttributeCount(); ++i)
            e += std::string(" ") + m_reader->GetAttributeName(i) + "=" +
                 m_reader->GetAttributeValue(i);
        events.push_back(e);
    }
    void OnElementEnd(const char* name) override { events.push_back(std::string("/ ") + name); }
    void OnText(const char* text) override { events.push_back(std::string("T ") + text); }
    void OnComment(const char* text) override { events.push_back(std::string("C ") + text); }
    void OnCData(const char* text) override { events.push_back(std::string("D ") + text); }
    void OnProcessingInstruction(const char* name) override {
        events.push_back(std::string("P ") + name);
        // Fetched during the event, while the reader is still on this node; a later instruction
        // overwrites it.
        instruction = m_reader->GetInstructionData();
    }
    void OnDeclaration(const char* name) override {
        events.push_back(std::string("! ") + name);
        declaration = m_reader->GetDeclarationData();
    }
    void OnEndOfData(const char* data) override { events.push_back(std::string("Z ") + data); }
};

using Events = std::vector<std::string>;

// A callback that hands out at most `step` bytes per read.
class TrickleReader : public IQVReadCallback {
public:
    TrickleReader(const std::string& text, size_t step) : m_text(text), m_step(step) {}
    size_t Read(char* destination, size_t n) override {
        // The smallest of the request, the step and the rest of the text. Ten bytes with step 4
        // come as 4, 4, 2 and then 0, which marks the end.
        size_t k = std::min({n, m_step, m_text.size() - m_pos});
        memcpy(destination, m_text.data() + m_pos, k);
        m_pos += k;
        return k;
    }
    void Close() override {}
    bool HasError() const override { return false; }

private:
    // Held by reference, so the text must outlive the reader; a temporary string would dangle.
    const std::string& m_text;
    size_t m_step;
    size_t m_pos = 0;
};

class TrickleParser : public Recorder {
public:
    // Opens ParseCallback to the tests, so that they can supply their own reader.
    bool Parse(IQVReadCallback& cb) { return ParseCallback(cb); }
};

} // namespace

TEST(XmlReader, NodeKindsAndResults) {
    struct Case {
        const char* input;
        bool ok;
        Events events;
    };
    // Events before a failure are still delivered, so failed inputs list them too. An input
    // without any element fails, as does one that leaves an element open: <a><b></a> reports the
    // end of a, but one start has no end. Unknown, numeric and unfinished entities stay as
    // written, and CDATA is not decoded. The end name "html " keeps its blank and still closes
    // html.
    const Case cases[] = {
        {"<a> <b/></a>", true, {"E a", "T  ", "E b/", "/ a"}},
        {"<a>xy", false, {"E a", "Z a"}}, // text that no "<" follows ends the input
        {"<a>x", false, {"E a"}},         // one byte left: no further node
        {"<?xml version=\"1.0\"?>", false, {"P xml"}},
        {"<r><!--a-->b--></r>", true, {"E r", "C a", "T b-->", "/ r"}},
        {"<r><![CDATA[x<y>&amp;]]></r>", true, {"E r", "D x<y>&amp;", "/ r"}},
        {"<!DOCTYPE html><html></html >", true, {"! DOCTYPE", "E html", "/ html "}},
        {"<r>a &amp; b &lt;&gt;&quot;&apos; &unknown; &#60; &lt</r>",
         true,
         {"E r", "T a & b <>\"' &unknown; &#60; &lt", "/ r"}},
        {"<a><b></a>", false, {"E a", "E b", "/ a"}},
        {"</a>", false, {"/ a"}},
        {"", false, {}},
        {"<a\tx='1'\ny = \"2\" />", true, {"E a/ x=1 y=2"}},
        {"<a v=\"&lt;&#60;\" w='it\"s'></a>", true, {"E a v=<&#60; w=it\"s", "/ a"}},
        {"<a v=\"unclosed></a>", false, {"E a v=unclosed></a>"}},
        {"<a><?pi?><?target data here?></a>", true, {"E a", "P pi", "P target", "/ a"}},
        {"<a><!--x--></a><b/>", true, {"E a", "C x", "/ a", "E b/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Recorder parser;
        EXPECT_EQ(parser.ParseString(CNorqString(c.input)), c.ok);
        EXPECT_EQ(parser.events, c.events);
    }
}

TEST(XmlReader, InstructionAndDeclarationData) {
    Recorder parser;
    // Each data string starts after the name and the blank that follows it, and ends before the
    // closing mark.
    parser.ParseString("<?xml version=\"1.0\"?><!DOCTYPE html PUBLIC \"x\"><a/>");
    EXPECT_EQ(parser.instruction, "version=\"1.0\"");
    EXPECT_EQ(parser.declaration, "html PUBLIC \"x\"");
    Recorder pi;
    pi.ParseString("<a><?pi?></a>");
    EXPECT_EQ(pi.instruction, "");
}

TEST(XmlReader, AttributeAccess) {
    class Probe : public QVirrXMLParser {
    public:
        void OnElement(const char*, bool) override {
            count = m_reader->GetAttributeCount();
            first = m_reader->GetAttributeValueByName("k");
            // The plain lookup answers null for a missing name, whereas the Safe variant gives an
            // empty string that can be used directly.
            missing = m_reader->GetAttributeValueByName("K") == nullptr;
            safe = m_reader->GetAttributeValueSafe("none");
            // Valid indexes run from 0 to count - 1, here 0 to 2; both neighbours of that range
            // must give null.
            outOfRange = !m_reader->GetAttributeName(-1) && !m_reader->GetAttributeName(count) &&
                         !m_reader->GetAttributeValue(count);
            formats = m_reader->GetSourceFormat() == 1 && m_reader->GetParserFormat() == 1;
        }
        int count = 0;
        std::string first, safe;
        bool missing = false, outOfRange = false, formats = false;
    } probe;
    EXPECT_TRUE(probe.ParseString("<e k=\"1\" k=\"2\" j='3'/>"));
    EXPECT_EQ(probe.count, 3);
    EXPECT_EQ(probe.first, "1"); // the first of a name wins
    EXPECT_TRUE(probe.missing);  // names are case-sensitive
    EXPECT_EQ(probe.safe, "");
    EXPECT_TRUE(probe.outOfRange);
    EXPECT_TRUE(probe.formats);
}

TEST(XmlReader, ExceptionsInEventsFailTheParse) {
    CLogFile* log = GetLogFile();
    std::string logName = TestFile("log.txt");
    log->SetFileName(CNorqString(logName));
    log->SetEnabled(true);
    Recorder parser;
    parser.throwOn = "b";
    EXPECT_FALSE(parser.ParseString("<a><b/><c/></a>"));
    // Neither b nor the c after it is reported, because the exception ends the parse.
    EXPECT_EQ(parser.events, Events{"E a"});
    // The parser is reusable afterwards.
    parser.throwOn = nullptr;
    parser.events.clear();
    EXPECT_TRUE(parser.ParseString("<a/>"));
    // The log object is shared by the process, so it is switched off again, and it is closed
    // before its file is read.
    log->SetEnabled(false);
    log->Close();
    // Node numbers in the message start at zero: a is #0, and b, where the handler threw, is #1.
    EXPECT_NE(ReadFile(logName).find("QVirrXMLParser::execParser(): parse error in node #1"),
              std::string::npos);
}

TEST(XmlReader, EscapeText) {
    QVirrXMLParser parser;
    CNorqString text("a&b<\"c\">'d'");
    // The argument is changed in place and the result is returned as well. Apostrophes are left
    // alone.
    EXPECT_EQ(parser.EscapeText(text), "a&amp;b&lt;&quot;c&quot;&gt;'d'");
    EXPECT_EQ(text, "a&amp;b&lt;&quot;c&quot;&gt;'d'");
}

// Large inputs: nodes longer than the collection buffer, and tags, comments
// and CDATA across the point where the window is refilled, read through
// callbacks that deliver in different step sizes.
TEST(XmlReader, LargeInputsAcrossRefills) {
    // The position at which the reader is expected to move its window on, as less than RefillKeep
    // bytes then remain.
    const size_t refillAt =
        irr::io::CXMLReaderImpl::WindowCapacity - irr::io::CXMLReaderImpl::RefillKeep;
    const std::string bigText(70000, 'x');
    // The 21 shifts move the tags across the refill point in steps of 13 bytes, so that the refill
    // falls into different parts of them.
    for (int shift = -130; shift <= 130; shift += 13) {
        SCOPED_TRACE(shift);
        // Pad so that the interesting tag starts near the refill point.
        std::string head = "<root><t>" + bigText + "</t><p>";
        // The filler ends here and </p> takes four more bytes, so <item starts at refillAt + shift
        // - 4. With shift 0 the refill point falls on the m of item.
        size_t target = refillAt + shift - 8;
        // The target must lie beyond the 70016 bytes of head even at shift -130; otherwise the
        // unsigned difference wraps to a huge length. A smaller window therefore needs a smaller
        // bigText.
        std::string filler(target - head.size(), 'f');
        std::string doc = head + filler + "</p><item name=\"n&amp;1\" value='v'>" +
                          "<!--comment across-->" + "<![CDATA[cd]]>";
        // Then enough nodes to need several more refills.
        Events expected = {"E root",
                           "E t",
                           "T " + bigText,
                           "/ t",
                           "E p",
                           "T " + filler,
                           "/ p",
                           "E item name=n&1 value=v",
                           "C comment across",
                           "D cd",
                           "/ item"};
        doc += "</item>";
        // Each element takes 13 bytes plus its number twice, which adds about 900000 bytes in
        // total.
        for (int i = 0; i < 40000; ++i) {
            std::string id = std::to_string(i);
            doc += "<e id=\"" + id + "\">" + id + "</e>";
            expected.push_back("E e id=" + id);
            expected.push_back("T " + id);
            expected.push_back("/ e");
        }
        doc += "</root>";
        expected.push_back("/ root");
        ASSERT_GT(doc.size(), 3 * irr::io::CXMLReaderImpl::WindowCapacity);

        // The first step is larger than the document, so requests are met in full; the others
        // force short reads, which must not be taken for the end.
        for (size_t step : {size_t(1) << 30, size_t(1000), size_t(77)}) {
            SCOPED_TRACE(step);
            TrickleParser parser;
            TrickleReader reader(doc, step);
            EXPECT_TRUE(parser.Parse(reader));
            // Compared inside EXPECT_TRUE so that a failure does not print lists of some 120000
            // events.
            EXPECT_TRUE(parser.events == expected);
        }
    }
}

TEST(XmlReader, ParseFileAllMedia) {
    const std::string doc = "<?xml version=\"1.0\"?>\n<data a=\"1\"><v>x &lt; y</v></data>\n";
    // The line break before data is reported as text although it lies outside the root. The one
    // after </data> is not, since a single byte left over makes no further node.
    const Events expected = {"P xml", "T \n", "E data a=1", "E v", "T x < y", "/ v", "/ data"};
    std::string plain = TestFile("plain.xml");
    std::string container = TestFile("container.xml");
    WriteFile(plain, doc);
    QVCryptCompress crypt(2);
    ASSERT_TRUE(crypt.EncryptToFile(CNorqString(container), doc.data(), doc.size()));

    // With the container object given, both the plain file and the container must parse to the
    // same events.
    for (const std::string& path : {plain, container}) {
        SCOPED_TRACE(path);
        Recorder parser;
        EXPECT_TRUE(parser.ParseFile(CNorqString(path), &crypt));
        EXPECT_EQ(parser.events, expected);
    }
    Recorder plainOnly;
    EXPECT_TRUE(plainOnly.ParseFile(CNorqString(plain)));
    EXPECT_EQ(plainOnly.events, expected);
    // Without a container object a container is just bytes.
    Recorder raw;
    EXPECT_FALSE(raw.ParseFile(CNorqString(container)));

    Recorder missing;
    EXPECT_FALSE(missing.ParseFile(CNorqString(TestFile("missing"))));
    EXPECT_TRUE(missing.events.empty());

    // A damaged container does not parse.
    std::string bytes = ReadFile(container);
    // Flips a single bit; the damage has to be found before the first event goes out.
    bytes[35] ^= 4;
    WriteFile(container, bytes);
    Recorder damaged;
    EXPECT_FALSE(damaged.ParseFile(CNorqString(container), &crypt));
    EXPECT_TRUE(damaged.events.empty());
}

namespace {

// Elements nested past the nesting limit end the parse as failed, with a
// log line, before the handlers go deeper; the setting lowers the limit.
TEST(IrrXmlParser, RefusesElementsNestedPastTheLimit) {
    // Builds depth start tags and then as many end tags, so nested(2) is <a><a></a></a> and gives
    // two events per level.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    Recorder deep;
    EXPECT_FALSE(deep.ParseString(nested(200000).c_str()));
    // Bounds the events by the limit and not by the 200000 levels of the input, so the parse must
    // have stopped early.
    EXPECT_LE(deep.events.size(), 2u * nesting::kDefaultLimit);

    Recorder fine;
    EXPECT_TRUE(fine.ParseString(nested(1000).c_str()));
    EXPECT_EQ(fine.events.size(), 2000u);

    // The parser reads this setting from the global store, so it applies to parsers created
    // afterwards: 30 levels fail and 19 pass.
    ASSERT_TRUE(GetGlobalStore().SetInt("CATALOG.NESTING_LIMIT", 20));
    Recorder limited;
    EXPECT_FALSE(limited.ParseString(nested(30).c_str()));
    EXPECT_TRUE(limited.ParseString(nested(19).c_str()));
    // The store outlives the test, so the lowered limit has to be removed or later parses would
    // run under it.
    GetGlobalStore().Delete("CATALOG.NESTING_LIMIT");
}

} // namespace
