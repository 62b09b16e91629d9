// The request-head parser: where a head ends, the request line, header
// lines and the content length, and the address and URL helpers.
#include "server/http_head.h"

#include <gtest/gtest.h>

namespace {

// Many callers pass a temporary string that is gone before the checks run, so those checks need
// head to hold its texts itself and not point into the bytes.
HeadScan Parse(const std::string& bytes, HttpRequestHead& head) {
    return ParseHttpRequestHead(bytes.data(), bytes.size(), head);
}

} // namespace

TEST(HttpHead, AHeadIsCutOnlyOnceItsBlankLineArrived) {
    HttpRequestHead head;
    EXPECT_EQ(Parse("", head), HeadScan::kNeedMore);
    EXPECT_EQ(Parse("\r\n\r\n", head), HeadScan::kNeedMore) << "blank lines before a head";
    // The header line has ended, but the blank line after it is still to come; the next case has
    // only half of that blank line.
    EXPECT_EQ(Parse("GET / HTTP/1.1\r\nHost: a\r\n", head), HeadScan::kNeedMore);
    EXPECT_EQ(Parse("GET / HTTP/1.1\r\nHost: a\r\n\r", head), HeadScan::kNeedMore);
    const std::string bytes = "\r\n  GET /a?b=1 HTTP/1.1\r\nHost: a\r\n\r\nBODY";
    ASSERT_EQ(Parse(bytes, head), HeadScan::kComplete);
    // Skipped counts everything before the method: two bytes of line end and two blanks.
    EXPECT_EQ(head.skipped, 4u);
    // The cut head keeps the line end of its last header but not the blank line, while bodyOffset
    // counts from the start of the input, skipped bytes included.
    EXPECT_EQ(head.head, "GET /a?b=1 HTTP/1.1\r\nHost: a\r\n");
    EXPECT_EQ(bytes.substr(head.bodyOffset), "BODY");
    EXPECT_EQ(head.requestLine, "GET /a?b=1 HTTP/1.1");
    EXPECT_EQ(head.target, "/a?b=1");
    EXPECT_EQ(head.protocol, " HTTP/1.1");
}

TEST(HttpHead, TheTargetLiesBetweenTheFirstAndTheLastBlank) {
    // The target loses the blanks around it but keeps those inside. In "GET /only" the single
    // blank is both the first and the last, so nothing lies between and " /only" counts as the
    // protocol.
    struct Case {
        const char* line;
        const char* target;
        const char* protocol;
    } cases[] = {
        {"GET /a%20b HTTP/1.1", "/a%20b", " HTTP/1.1"},
        {"GET  /spaced path  HTTP/1.0", "/spaced path", " HTTP/1.0"},
        {"GET /only", "", " /only"},
        {"GET", "", ""},
    };
    for (const Case& c : cases) {
        HttpRequestHead head;
        ASSERT_EQ(Parse(std::string(c.line) + "\r\n\r\n", head), HeadScan::kComplete) << c.line;
        EXPECT_EQ(head.target, c.target) << c.line;
        EXPECT_EQ(head.protocol, c.protocol) << c.line;
    }
}

TEST(HttpHead, HeadersAreFoundWithoutRegardToCaseAndTheLastOneWins) {
    HttpRequestHead head;
    ASSERT_EQ(Parse("POST /x HTTP/1.1\r\ncontent-length:  12 \r\nX-A: 1\r\nx-a: 2\r\n"
                    "broken line\r\n: no name\r\n\r\n",
                    head),
              HeadScan::kComplete);
    // The value arrives as "  12 " and is trimmed before it is read as a number.
    EXPECT_EQ(head.contentLength, 12u);
    EXPECT_EQ(head.headers.at("Content-Length"), "12");
    EXPECT_EQ(head.headers.at("X-A"), "2");
    // Two entries are left of five lines: the second x-a replaced the first, and the line without
    // a colon and the one without a name were dropped.
    EXPECT_EQ(head.headers.size(), 2u);
    EXPECT_FALSE(head.hasTransferEncoding);
}

TEST(HttpHead, ContentLengthIsADecimalNumberThatSaturates) {
    // Reading stops at the first character that is no digit, so "17x" gives 17 while "abc" and
    // "-5" give 0. The 23 digits exceed 64 bits and give the largest value instead of wrapping.
    struct Case {
        const char* value;
        uint64_t length;
    } cases[] = {{"0", 0}, {"42", 42}, {"abc", 0}, {"-5", 0}, {"17x", 17},
                 {"99999999999999999999999", UINT64_MAX}};
    for (const Case& c : cases) {
        HttpRequestHead head;
        Parse(std::string("POST / HTTP/1.1\r\nContent-Length: ") + c.value + "\r\n\r\n", head);
        EXPECT_EQ(head.contentLength, c.length) << c.value;
    }
    HttpRequestHead head;
    Parse("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", head);
    EXPECT_TRUE(head.hasTransferEncoding);
}

TEST(HttpHead, AHeadMustEndWithinSixteenKilobytes) {
    std::string bytes = "GET / HTTP/1.1\r\n";
    while (bytes.size() < kMaxHeadBytes)
        bytes += "X-Fill: 0123456789\r\n";
    HttpRequestHead head;
    EXPECT_EQ(Parse(bytes, head), HeadScan::kTooLarge);
    // A blank line that arrives only after the limit no longer helps.
    EXPECT_EQ(Parse(bytes + "\r\n", head), HeadScan::kTooLarge);
    EXPECT_EQ(Parse(bytes.substr(0, 16000), head), HeadScan::kNeedMore);
    // The 20000 body bytes take the input past the limit, yet only the head is measured, so it is
    // complete.
    EXPECT_EQ(Parse(bytes.substr(0, 16000) + "\r\n\r\n" + std::string(20000, 'b'), head),
              HeadScan::kComplete);
}

TEST(HttpHead, SetCookieLinesAreGatheredIntoOneEntry) {
    HttpHeaderMap map;
    ParseHeaderLines("Set-Cookie: a=1\r\nX: y\r\nset-cookie: b=2\r\n", map, true);
    // The joined value carries the second header name inside it, so writing name, colon and value
    // once yields two full Set-Cookie lines.
    EXPECT_EQ(map.at("Set-Cookie"), "a=1\r\nSet-Cookie: b=2");
    EXPECT_EQ(map.at("X"), "y");
    // Merged into a map that has one already: the map's entry stays.
    ParseHeaderLines("Set-Cookie: c=3\r\n", map, false);
    EXPECT_EQ(map.at("Set-Cookie"), "a=1\r\nSet-Cookie: b=2");
    // A last line without its line end is not a header.
    ParseHeaderLines("A: 1\r\nB: 2", map, true);
    // The size of 1 shows two things: passing true emptied the map of its earlier entries, and B
    // was dropped.
    EXPECT_EQ(map.size(), 1u);
}

TEST(HttpHead, HostOfAddressAndUrlDecoding) {
    EXPECT_EQ(HostOfAddress("127.0.0.1:8080"), "127.0.0.1");
    EXPECT_EQ(HostOfAddress("[::1]:8080"), "::1");
    // Several colons without brackets mean a bare IPv6 address, so its last group is not taken for
    // a port.
    EXPECT_EQ(HostOfAddress("fe80::1"), "fe80::1");
    EXPECT_EQ(HostOfAddress("host"), "host");
    EXPECT_EQ(UrlDecode("a%20b+c%2Fd%zz%4", false), "a b+c/d%zz%4");
    EXPECT_EQ(UrlDecode("a+b%2b", true), "a b+");
}
