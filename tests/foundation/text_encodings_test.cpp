/*
 * Checks the Base64, hex and HTML entity converters with tables of input and expected output,
 * mostly built around edge cases. Two small helpers turn the Base64 calls into functions on
 * std::string, so that a case can be encoded, decoded and compared in either alphabet. Output
 * variables often start with old content, which shows whether a function replaces or appends, and
 * the decoders' output is compared after failures as well where its content is part of the rules.
 */
#include "foundation/html_entities.h"
#include "foundation/text_encodings.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

// The old content must be gone afterwards, even for empty input. A line length of 0 asks for no
// line breaks.
std::string Encode(const std::string& in, bool url, int line = 0) {
    CNorqString out = "stale";
    Base64Encode(in.data(), in.size(), out, line, url);
    return out;
}

// The bytes are handed over on failure too, since the decoder keeps complete groups. An empty
// buffer may have a null data pointer, which std::string must not be given.
bool Decode(const std::string& in, bool url, std::string& out) {
    QVMemBuffer<char> buf;
    bool ok = Base64Decode(CNorqString(in), buf, url);
    out.assign(buf.Data() ? buf.Data() : "", buf.GetLength());
    return ok;
}

} // namespace

TEST(Base64, EncodesBothAlphabets) {
    struct Case {
        std::string in, standard, url;
    };
    // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the only two values on
    // which the alphabets differ. The URL form also leaves out the "=" padding. Texts with zero
    // bytes need an explicit length, because a plain literal would end at the first one.
    const Case cases[] = {
        {"", "", ""},
        {"a", "YQ==", "YQ"},
        {"ab", "YWI=", "YWI"},
        {"abc", "YWJj", "YWJj"},
        {"abcd", "YWJjZA==", "YWJjZA"},
        {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
        {std::string("\0\0", 2), "AAA=", "AAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(Encode(c.in, false), c.standard);
        EXPECT_EQ(Encode(c.in, true), c.url);
        std::string back;
        EXPECT_TRUE(Decode(c.standard, false, back));
        EXPECT_EQ(back, c.in);
        EXPECT_TRUE(Decode(c.url, true, back));
        EXPECT_EQ(back, c.in);
    }
}

TEST(Base64, LineBreaksOnlyInTheStandardAlphabet) {
    std::string data(30, 'x'); // 40 characters
    EXPECT_EQ(Encode(data, false, 20),
              "eHh4eHh4eHh4eHh4eHh4\neHh4eHh4eHh4eHh4eHh4\n"); // breaks after 20, 40
    // The URL alphabet ignores the line length, as its texts must stay in one piece.
    EXPECT_EQ(Encode(data, true, 20).find('\n'), std::string::npos);
    EXPECT_EQ(Encode(data, false, 0).find('\n'), std::string::npos);
    // Two bytes with a line length of 4: the final group reaches it too.
    EXPECT_EQ(Encode("abcab", false, 4), "YWJj\nYWI=\n");
}

TEST(Base64, DecodeRules) {
    struct Case {
        std::string in;
        bool url, ok;
        std::string out;
    };
    // A bad character discards the group it stands in, so "YW*j" gives nothing. In "YW_j" the
    // values 24, 22, 63, 35 make the bytes 61 6f e3.
    const Case cases[] = {
        {"YW Jj\r\nYW\tI=", false, true, "abcab"}, // white space skipped
        {"YWI=YWJj", false, true, "ab"},           // stops at the first "="
        {"YWJjY", false, true, "abc"},             // one final character gives nothing
        {"YW-j", false, false, ""},                // the other alphabet fails
        {"YW+j", true, false, ""},
        {"YW_j", true, true, std::string("a\x6f\xe3", 3)},
        {"YW*j", false, false, ""},
        {"YWJj*YWJj", false, false, "abc"}, // complete groups before the bad character stay
        {"YWJjYW-j", false, false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out;
        EXPECT_EQ(Decode(c.in, c.url, out), c.ok);
        EXPECT_EQ(out, c.out);
    }
}

TEST(Base64, StreamDecodeFromTheCurrentPosition) {
    std::string big;
    std::string expected;
    // The text has 15000 characters with a newline after each group, so groups also fall across
    // the limits of whatever blocks the decoder reads.
    for (int i = 0; i < 3000; ++i) {
        big += "YWJj\n";
        expected += "abc";
    }
    // The letters of "skip" are valid Base64 themselves, so starting at the beginning instead of
    // at position 4 would put three extra bytes into the output.
    std::istringstream in("skip" + big + "YWI=ignored");
    in.seekg(4);
    std::ostringstream out;
    EXPECT_TRUE(Base64DecodeStream(in, out, false));
    EXPECT_EQ(out.str(), expected + "ab");

    std::istringstream bad("YWJj-");
    std::ostringstream out2;
    EXPECT_FALSE(Base64DecodeStream(bad, out2, false));
}

TEST(Hex, BothDirections) {
    CNorqString hex = "ff";
    // The byte ab is negative where char is signed; it must still give exactly two digits.
    BytesToHex("\x01\xab\x7f", 3, hex); // appends
    EXPECT_EQ(hex, "ff01ab7f");

    struct Case {
        std::string in;
        bool ok;
        std::string out;
    };
    // An odd last digit is dropped, so "4a4" gives one byte. A bad character empties the whole
    // result, unlike in Base64, and white space counts as bad.
    const Case cases[] = {
        {"4a4B", true, "JK"}, {"4a4", true, "J"},   {"", true, ""},
        {"4g", false, ""},    {"4a 4b", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        QVMemBuffer<char> buf;
        buf.Assign("old", 3);
        EXPECT_EQ(HexToBytes(CNorqString(c.in), buf), c.ok);
        EXPECT_EQ(std::string(buf.Data() ? buf.Data() : "", buf.GetLength()), c.out);
    }
}

TEST(HtmlEntities, NamedAndNumericEntitiesDecodeToUtf8) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In "&&amp;;" the first "&" starts no entity and stays, and the decoded "&" is not read again
    // together with the ";" after it. Names are case-sensitive, but the x of a hexadecimal number
    // may be upper case.
    const Case cases[] = {
        {"a &amp; b &lt;c&gt; &quot;q&quot; &apos;", "a & b <c> \"q\" '"},
        {"&auml;&#228;&#xE4;&#Xe4; &nbsp;&yuml;", "äää\xc3\xa4 \xc2\xa0ÿ"},
        {"&euro;&ndash;&#x1F600;", "€–😀"},
        // Unknown names, case, missing ";", surrogates and out-of-range
        // numbers stay as written.
        {"&bogus; &AMP; &amp &#xD800; &#x110000; &#; &",
         "&bogus; &AMP; &amp &#xD800; &#x110000; &#; &"},
        {"&&amp;;", "&&;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DecodeHtmlEntities(c.in), c.out);
    }
}
