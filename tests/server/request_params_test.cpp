// Request parameter decoding over tables of texts, and the map written into
// the data store.
#include "server/request_params.h"

#include "foundation/store.h"
#include "server/http_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The map yields its entries sorted by name, so expected pairs are listed in that order and not in
// the order of the text.
Pairs ToPairs(const RequestParameterMap& map) {
    Pairs out;
    for (const auto& [name, value] : map)
        out.emplace_back(name, value);
    return out;
}

// This entry point takes both URL-encoded and multipart texts and tells them apart by their
// content.
Pairs Form(std::string_view text) {
    RequestParameterMap map;
    ParseRequestParameters(text, map);
    return ToPairs(map);
}

// This one reads the form in which names and values are written as hexadecimal digits.
Pairs Hex(std::string_view text) {
    RequestParameterMap map;
    ParseQueryString(text, map);
    return ToPairs(map);
}

} // namespace

TEST(RequestParams, UrlDecodeKeepsBrokenEscapes) {
    // An escape is decoded only with two hexadecimal digits after it; otherwise its characters
    // stay. In "%2b+" the decoded plus is not looked at again, so only the literal one becomes a
    // blank.
    struct Case {
        const char* text;
        bool plus;
        const char* decoded;
    } cases[] = {
        {"a%41%6a", false, "aAj"}, {"a+b", false, "a+b"}, {"a+b", true, "a b"},
        {"%", false, "%"},         {"%4", false, "%4"},   {"%zz1", false, "%zz1"},
        {"x%4", true, "x%4"},      {"%2b+", true, "+ "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlDecode(c.text, c.plus), c.decoded) << c.text;
    // The expected string is built by count, as a literal "\0" would compare as an empty text.
    EXPECT_EQ(UrlDecode("%00", false), std::string(1, '\0'));
}

TEST(RequestParams, UrlEncodedTexts) {
    // The first value of a repeated name wins, and only the first "=" of a piece splits it. The
    // "&" of "&#38;" does not separate pieces. Splitting comes before decoding, so "k%3Dx=1" gives
    // the name "k=x". The empty piece in "flag&&x=" makes an entry with an empty name.
    struct Case {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"a=1&a=2", {{"a", "1"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"t=x&#38;y&z=1", {{"t", "x&#38;y"}, {"z", "1"}}},
        {"n+m=v+w%2B", {{"n m", "v w+"}}},
        {"k%3Dx=1", {{"k=x", "1"}}},
        {"flag&&x=", {{"", ""}, {"flag", ""}, {"x", ""}}},
        {"a=%", {{"a", "%"}}},
        {"a=%4", {{"a", "%4"}}},
        {"a=%G1", {{"a", "%G1"}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Form(c.text), c.pairs) << c.text;
    // A zero byte ends the text.
    EXPECT_EQ(Form(std::string_view("a=1\0b=2", 7)), (Pairs{{"a", "1"}}));
}

TEST(RequestParams, MultipartTexts) {
    // The parts cover one rule each: a file name loses its folders at either kind of slash, the
    // second "plain" does not replace the first, an empty filename leaves an ordinary field, and
    // whatever follows the closing delimiter is ignored.
    const std::string body = "--XYZ\r\n"
                             "Content-Disposition: form-data; name=\"plain\"\r\n\r\n"
                             "one\r\n"
                             "--XYZ\r\n"
                             "Content-Disposition: form-data; filename=\"C:\\dir\\sub/up.png\"; "
                             "name=\"file\"\r\n"
                             "Content-Type: image/png\r\n"
                             "content-encoding:   base64\r\n\r\n"
                             "AAEC\r\n"
                             "--XYZ\r\n"
                             "Content-Disposition: form-data; name=\"plain\"\r\n\r\n"
                             "second\r\n"
                             "--XYZ\r\n"
                             "Content-Disposition: form-data; name=\"nofile\"; filename=\"\"\r\n\r\n"
                             "x=y\r\n"
                             "--XYZ--\r\n"
                             "Content-Disposition: form-data; name=\"after\"\r\n\r\nz\r\n--XYZ--";
    // A file adds two entries beside its data, named after the field with __encoding and
    // __filename. The data itself is still base64 here; decoding is left to whoever reads the
    // encoding entry.
    EXPECT_EQ(Form(body), (Pairs{{"file", "AAEC"},
                                 {"file__encoding", "base64"},
                                 {"file__filename", "up.png"},
                                 {"nofile", "x=y"},
                                 {"plain", "one"}}));
    struct Case {
        const char* text;
        Pairs pairs;
    } cases[] = {
        // No line end at all: nothing.
        {"--XYZ", {}},
        // No separator after the value: an empty value.
        {"--X\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue", {{"a", ""}}},
        // Headers never end: nothing.
        {"--X\r\nContent-Disposition: form-data; name=\"a\"\r\n", {}},
        // A file without Content-Encoding gets an empty encoding.
        {"--X\r\nContent-Disposition: form-data; name=\"f\"; filename=\"/a/b.txt\"\r\n\r\nhi\r\n--X--",
         {{"f", "hi"}, {"f__encoding", ""}, {"f__filename", "b.txt"}}},
        // The first "=" after the first blank line makes it URL-encoded.
        {"--a\r\n\r\nb=c", {{"--a\r\n\r\nb", "c"}}},
        // A part that does not begin with a line end is skipped.
        {"--X\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--Xjunk\r\n--X\r\n"
         "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--X--",
         {{"a", "1"}, {"b", "2"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Form(c.text), c.pairs) << c.text;
}

TEST(RequestParams, HexadecimalForm) {
    // Two digits make one byte, so 61=31 reads as a=1, and as in the other form the first value of
    // a name is kept. A name ending in "[]" gets a running index from 0, so three values give an
    // L_COUNT of 2, not 3.
    struct Case {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"61=31&61=32", {{"a", "1"}}},
        // "L[]" three times: L_COUNT is the highest index.
        {"4C5B5D=78&4C5B5D=79&4C5B5D=7A",
         {{"L[0]", "x"}, {"L[1]", "y"}, {"L[2]", "z"}, {"L_COUNT", "2"}}},
        // Later "=" only switch again: dropped.
        {"61=31=32", {{"a", "12"}}},
        // A last single digit gives the byte of that digit and ends the piece.
        {"61=3", {{"a", "\x03"}}},
        {"6", {{"\x06", ""}}},
        // Bytes outside the form are copied.
        {"%41=g", {{"%A", "g"}}},
        {"", {}},
    };
    // In "%41=g" neither "%" nor "g" is a hexadecimal digit, so both are copied while 41 becomes
    // "A".
    for (const auto& c : cases)
        EXPECT_EQ(Hex(c.text), c.pairs) << c.text;
}

TEST(RequestParams, SafeFileNames) {
    // Each forbidden character becomes one underscore, but a pair of dots becomes a single one.
    // Pairs are taken from the left: "..." gives "_." and "../x" gives "__x", one for the dots and
    // one for the slash.
    struct Case {
        const char* text;
        const char* safe;
    } cases[] = {
        {"a/b\\c:d?e", "a_b_c_d_e"}, {"../x", "__x"},           {"a..b", "a_b"},
        {"$%&*\"<>|", "________"},   {"plain.txt", "plain.txt"}, {"...", "_."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSafeFileName(c.text), c.safe) << c.text;
}

TEST(RequestParams, StoringTheMapKeepsNamesBelowTheirPaths) {
    CQVSStore& store = GetGlobalStore();
    // This older entry shows which of the calls below clear the sub-path.
    store.SetString("PTEST.SUB.OLD", "old");
    // Names starting with "*." go directly below the base path, the others below the sub-path. The
    // two names with ROOT check that a request cannot leave the base path and write at the top of
    // the store.
    RequestParameterMap map{{"*.TOP", "t"},
                            {"field", "f"},
                            {"*.ROOT.ESCAPE", "e"},
                            {"ROOT.X", "r"},
                            {"json", "{\"a\": 1}"}};
    // With an empty sub-path there is no place for plain names, so they are skipped, and nothing
    // already stored is cleared.
    StoreParameterMap(map, "PTEST", "", false);
    CNorqString text;
    EXPECT_TRUE(store.GetString("PTEST.TOP", text));
    EXPECT_EQ(text, "t");
    EXPECT_FALSE(store.Exists("PTEST.field")) << "no sub-path: only *. names";
    EXPECT_TRUE(store.Exists("PTEST.SUB.OLD"));
    EXPECT_FALSE(store.Exists("ESCAPE")) << "ROOT in an outside name is a plain key";
    // The expected place is PTEST followed by the keys ROOT and ESCAPE. The path is put together
    // from key lists, so that ROOT is parsed as an outside name like the one in the map.
    EXPECT_TRUE(store.GetString(QVSPathArg(QVSKeyList("PTEST") + [] {
                                    QVSKeyList k;
                                    QVSKeyList::ParseOutsideName("ROOT.ESCAPE", k);
                                    return k;
                                }()),
                                text));
    EXPECT_EQ(text, "e");

    // Without keep, the sub-path is emptied before the map is written, so entries of an earlier
    // request do not mix with the new ones.
    StoreParameterMap(map, "PTEST", "SUB", false);
    EXPECT_FALSE(store.Exists("PTEST.SUB.OLD")) << "cleared without keep";
    EXPECT_TRUE(store.GetString("PTEST.SUB.field", text));
    EXPECT_EQ(text, "f");
    // ROOT.X is a plain name too, so it must not turn up as X at the top of the store.
    EXPECT_FALSE(store.Exists("X"));
    // Without a running script the JSON text is kept as text.
    EXPECT_TRUE(store.GetString("PTEST.SUB.json", text));
    EXPECT_EQ(text, "{\"a\": 1}");

    store.SetString("PTEST.SUB.KEPT", "k");
    // With keep set, the new entry is added beside those already there.
    StoreParameterMap({{"more", "m"}}, "PTEST", "SUB", true);
    EXPECT_TRUE(store.Exists("PTEST.SUB.KEPT"));
    EXPECT_TRUE(store.Exists("PTEST.SUB.more"));
    // The store is shared by the whole process, so the test removes its branch for the tests that
    // run after it.
    store.Delete("PTEST");
}
