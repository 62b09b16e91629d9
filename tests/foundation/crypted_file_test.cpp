/*
 * Reads files in the legacy scrambled form, which are gzip data with a two-byte signature inserted
 * behind the ten-byte gzip header. An external tool writes the samples, so the reader is checked
 * against a separate writer; the tests then damage or join the results. The same files are also
 * read through QVCryptCompress and the XML parser, which both have to recognise the form.
 */
#include "foundation/crypted_file.h"

#include "foundation/irr_xml.h"
#include "foundation/qv_crypt_compress.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

using streamtest::ReadFile;
using streamtest::SampleBytes;
using streamtest::TestFile;
using streamtest::WriteFile;

namespace {

// Writes a legacy scrambled file with the tool; returns its path.
std::string Scramble(const std::string& plain, const char* name, bool raw = false) {
    std::string in = TestFile((std::string(name) + ".plain").c_str());
    std::string out = TestFile(name);
    WriteFile(in, plain);
    // The single quotes keep a path with spaces together as one argument for the shell.
    std::string cmd = std::string("'") + VARNEL_LEGACY_SCRAMBLE + "' " + (raw ? "--raw " : "") +
                      "'" + in + "' '" + out + "'";
    int rc = system(cmd.c_str());
    // The function returns a value, so the ASSERT macros, which return without one, cannot be used
    // here. A failed tool is reported, and the test goes on.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
    return out;
}

// Ends at the first read of 0 bytes, which may be the end or a failure; the tests compare the
// collected text to tell them apart.
std::string ReadAll(CCryptedFile& file, size_t step) {
    std::string out, buf(step, '\0');
    size_t got;
    while ((got = file.Read(buf.data(), step)) > 0)
        out.append(buf.data(), got);
    return out;
}

} // namespace

TEST(LegacyFile, ReadsWhatTheToolWrites) {
    // The zero and the 0xff at the end show that the contents are treated as bytes and not as
    // text.
    const std::string data = SampleBytes(400000) + std::string("\0\xff", 2);
    std::string path = Scramble(data, "legacy");
    std::string raw = ReadFile(path);
    ASSERT_GT(raw.size(), 12u);
    EXPECT_EQ(raw.substr(10, 2), "\x1a\x04");
    // The return value is the size of the file and not just a yes, with 0 for files of another
    // kind.
    EXPECT_EQ(QVCryptCompress::IsLegacyScrambledFile(CNorqString(path)), raw.size());

    // The first step takes in the whole 400002 bytes at once, and 7 never lines up with a buffer
    // size that is a power of two.
    for (size_t step : {size_t(1) << 20, size_t(4096), size_t(7)}) {
        SCOPED_TRACE(step);
        CCryptedFile file{CNorqString(path)};
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(ReadAll(file, step) == data);
        char buf[4];
        EXPECT_EQ(file.Read(buf, 4), 0u);
    }
    QVCryptCompress crypt;
    CNorqString text;
    EXPECT_TRUE(crypt.ReadFileToString(CNorqString(path), text));
    EXPECT_TRUE(text == data);
}

TEST(LegacyFile, CopyModeAndConcatenatedMembers) {
    // Without the gzip magic behind the cut the bytes come as they are.
    std::string raw = Scramble("plain bytes, not compressed", "raw", true);
    CCryptedFile file{CNorqString(raw)};
    EXPECT_EQ(ReadAll(file, 5), "plain bytes, not compressed");

    // A second gzip member behind the first is read on.
    std::string first = ReadFile(Scramble("first part;", "one"));
    std::string second = ReadFile(Scramble("second part", "two"));
    // Only the first member may keep its signature, as the cut is made once, near the start of the
    // file.
    second.erase(10, 2); // a plain gzip member
    std::string both = TestFile("both");
    WriteFile(both, first + second);
    CCryptedFile joined{CNorqString(both)};
    // The first part has 11 bytes, so with steps of 4 the border between the members falls inside
    // the third step.
    EXPECT_EQ(ReadAll(joined, 4), "first part;second part");
}

TEST(LegacyFile, FailuresReadNothing) {
    const std::string data = SampleBytes(20000);
    std::string good = ReadFile(Scramble(data, "good"));

    std::string wrongSig = good;
    // Changes the second signature byte from 0x04 to 0x05.
    wrongSig[11] = 0x05;
    std::string corrupt = good;
    // Starts behind the signature at offsets 10 and 11, so the file is still recognised and fails
    // only when it is inflated.
    for (size_t i = 20; i < 60; ++i)
        corrupt[i] = char(0xff);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {{"wrong signature", wrongSig},
                          {"corrupt deflate data", corrupt},
                          {"too short", good.substr(0, 11)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TestFile("bad");
        WriteFile(path, c.bytes);
        CCryptedFile file{CNorqString(path)};
        // Opening succeeds even for these files. The fault shows at the first read, and a second
        // read must not deliver anything either.
        ASSERT_TRUE(file.IsOpen());
        char buf[256];
        EXPECT_EQ(file.Read(buf, sizeof buf), 0u);
        EXPECT_EQ(file.Read(buf, sizeof buf), 0u);
    }
    // A non-empty file that decodes to nothing is a failed read.
    std::string empty = Scramble("", "empty");
    QVCryptCompress crypt;
    CNorqString text = "stale";
    EXPECT_FALSE(crypt.ReadFileToString(CNorqString(empty), text));
    EXPECT_EQ(text, "");

    CCryptedFile missing{CNorqString(TestFile("missing"))};
    EXPECT_FALSE(missing.IsOpen());
    CCryptedFile writer;
    // Only reading is supported. The refused call leaves the object closed, so the next Open
    // works, while the one after it finds a file already open.
    EXPECT_FALSE(writer.Open(CNorqString(TestFile("good")), CCryptedFile::modeWrite));
    EXPECT_TRUE(writer.Open(CNorqString(TestFile("good")), CCryptedFile::modeRead));
    EXPECT_FALSE(writer.Open(CNorqString(TestFile("good")))); // already open
}

TEST(LegacyFile, XmlParserReadsLegacyFiles) {
    class Count : public irr::io::QVirrXMLParser {
    public:
        int elements = 0;
        std::string text;
        void OnElement(const char*, bool) override { ++elements; }
        void OnText(const char* t) override { text += t; }
    };
    std::string path = Scramble("<data><v>legacy</v><w/></data>", "legacy.xml");
    QVCryptCompress crypt;
    Count parser;
    EXPECT_TRUE(parser.ParseFile(CNorqString(path), &crypt));
    // Opening tags and the empty element are counted, closing tags are not: data, v and w.
    EXPECT_EQ(parser.elements, 3);
    EXPECT_EQ(parser.text, "legacy");
}
