/*
 * Checks the string class, the conversions between UTF-8, Latin-1, UTF-16 and RTF, the growing
 * memory buffer, and the text buffer that can stream to a sink. Most expectations are edge cases:
 * null pointers, empty text, positions out of range and sequences cut short. Output variables are
 * often reused from one call to the next, so a check also shows whether old content is replaced or
 * left alone.
 */
#include "foundation/norq_string.h"
#include "foundation/qv_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CNorqString Bytes(std::initializer_list<unsigned> bytes) {
    CNorqString s;
    for (unsigned b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(NorqString, ConstructAssignAppendTolerateNull) {
    CNorqString a(static_cast<const char*>(nullptr));
    EXPECT_TRUE(a.empty());
    a = "abc";
    a.Assign("");
    EXPECT_TRUE(a.empty());
    a = "abc";
    a.Assign(static_cast<const char*>(nullptr));
    EXPECT_TRUE(a.empty());
    a.Append("x");
    a.Append(static_cast<const char*>(nullptr));
    a.Append("");
    EXPECT_EQ(a, "x");
    EXPECT_EQ(CNorqString("a") + static_cast<const char*>(nullptr), "a");
    EXPECT_EQ(static_cast<const char*>(nullptr) + CNorqString("b"), "b");
    EXPECT_EQ('c' + CNorqString("d") + 'e', "cde");
}

TEST(NorqString, SubstringsClamp) {
    CNorqString s("abc");
    EXPECT_EQ(s.Mid(5, 2), "");
    // A negative start gives nothing; it is not moved to 0. A negative count means up to the end
    // in Mid, as in Mid(0, -1), but nothing in Left.
    EXPECT_EQ(s.Mid(-1, 2), "");
    EXPECT_EQ(s.Mid(3), "");
    EXPECT_EQ(s.Mid(1), "bc");
    EXPECT_EQ(s.Mid(1, 1), "b");
    EXPECT_EQ(s.Mid(1, 10), "bc");
    EXPECT_EQ(s.Mid(0, -1), "abc");
    EXPECT_EQ(s.Right(10), "abc");
    EXPECT_EQ(s.Right(2), "bc");
    EXPECT_EQ(s.Left(10), "abc");
    EXPECT_EQ(s.Left(2), "ab");
    EXPECT_EQ(s.Left(-1), "");
}

TEST(NorqString, FindReplaceAndCase) {
    CNorqString s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('x'), -1);
    EXPECT_EQ(s.Find("b.c"), 2);
    EXPECT_EQ(s.Find("zz"), -1);
    EXPECT_EQ(s.Replace('.', '/'), 2);
    EXPECT_EQ(s, "a/b/c");

    // Only ASCII letters change: the UTF-8 bytes of "Ä" (C3 84) stay.
    CNorqString u = Bytes({'A', 0xC3, 0x84, 'Z'});
    u.MakeLower();
    EXPECT_EQ(u, Bytes({'a', 0xC3, 0x84, 'z'}));
    EXPECT_EQ(CNorqString("HeLLo").CompareNoCase("hello"), 0);
    EXPECT_LT(CNorqString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CNorqString("abc").CompareNoCase("AB"), 0);
    // A null argument compares like an empty string, so "abc" is greater.
    EXPECT_GT(CNorqString("abc").CompareNoCase(nullptr), 0);
}

TEST(NorqString, AmpersandsAndPlaceholder) {
    CNorqString s("&amp;amp;");
    // Decoding makes one pass and does not look at its own output again, otherwise "&amp;amp;"
    // would end as "&".
    s.DecodeAmpersands();
    EXPECT_EQ(s, "&amp;");
    CNorqString t("x&amp;y&amp;&amp;");
    t.DecodeAmpersands();
    EXPECT_EQ(t, "x&y&&");
    CNorqString p("n=%NR%, m=%NR%");
    p.ReplaceNumberPlaceholder("7");
    // Just the first placeholder is replaced; a second number needs a second call.
    EXPECT_EQ(p, "n=7, m=%NR%");
    CNorqString q("none");
    q.ReplaceNumberPlaceholder("7");
    EXPECT_EQ(q, "none");
}

TEST(NorqString, TrimStripRemove) {
    CNorqString s(" \t x y \r\n");
    s.Trim();
    EXPECT_EQ(s, "x y");
    CNorqString z("000");
    z.Strip('0');
    EXPECT_EQ(z, "");
    CNorqString a("--a-b--");
    a.Strip('-');
    EXPECT_EQ(a, "a-b");
    CNorqString w("  ab ");
    // The character 0 stands for white space here. The result is the number of characters removed.
    EXPECT_EQ(w.TrimLeft(0), 2);
    EXPECT_EQ(w.TrimRight(0), 1);
    EXPECT_EQ(w, "ab");
    CNorqString e;
    EXPECT_EQ(e.TrimLeft('x'), 0);
    CNorqString r("ababXab");
    // The result counts removed copies, not characters: "abab" in front is 2 copies of "ab".
    EXPECT_EQ(r.RemoveLeading(CNorqString("ab")), 2);
    EXPECT_EQ(r, "Xab");
    EXPECT_EQ(r.RemoveTrailing(CNorqString("ab")), 1);
    EXPECT_EQ(r, "X");
    CNorqString c("..x..");
    c.RemoveLeading(".");
    c.RemoveTrailing(static_cast<const char*>(nullptr));
    EXPECT_EQ(c, "x..");
    // An empty piece would match at every position, so it has to remove nothing and return 0.
    EXPECT_EQ(c.RemoveTrailing(CNorqString()), 0);
}

TEST(NorqString, SplitAt) {
    CNorqString head, tail("untouched");
    // False does not mean that the separator is missing: here it was found, but nothing follows
    // it. head and tail are still set. Without a separator, head gets the whole text and tail
    // keeps its old value.
    EXPECT_FALSE(CNorqString("a=").SplitAt('=', head, tail));
    EXPECT_EQ(head, "a");
    EXPECT_EQ(tail, "");
    tail = "untouched";
    EXPECT_FALSE(CNorqString("abc").SplitAt('=', head, tail));
    EXPECT_EQ(head, "abc");
    EXPECT_EQ(tail, "untouched");
    // The last argument -1 splits at the last separator instead of the first.
    EXPECT_TRUE(CNorqString("a.b.c").SplitAt('.', head, tail, -1));
    EXPECT_EQ(head, "a.b");
    EXPECT_EQ(tail, "c");
    EXPECT_TRUE(CNorqString("a::b::c").SplitAt("::", head, tail));
    EXPECT_EQ(head, "a");
    EXPECT_EQ(tail, "b::c");
    // An empty separator clears tail, unlike a separator that is not found.
    EXPECT_FALSE(CNorqString("abc").SplitAt("", head, tail));
    EXPECT_EQ(head, "abc");
    EXPECT_EQ(tail, "");
}

TEST(NorqString, Split) {
    std::vector<CNorqString> parts{"stale"};
    // A string separator keeps empty parts. The character form drops them unless its third
    // argument is true. An empty text gives no parts in either form, and old content of the vector
    // is discarded.
    EXPECT_EQ(CNorqString("a,,b").Split(",", parts), 3);
    EXPECT_EQ(parts, (std::vector<CNorqString>{"a", "", "b"}));
    CNorqString("a,,b").Split(',', parts);
    EXPECT_EQ(parts, (std::vector<CNorqString>{"a", "b"}));
    CNorqString("a,,b,").Split(',', parts, true);
    EXPECT_EQ(parts, (std::vector<CNorqString>{"a", "", "b", ""}));
    EXPECT_EQ(CNorqString().Split(",", parts), 0);
    EXPECT_TRUE(parts.empty());
    CNorqString().Split(',', parts, true);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(CNorqString("a,b").Split("", parts), 1);
    EXPECT_EQ(parts, (std::vector<CNorqString>{"a,b"}));
    EXPECT_EQ(JoinDotted(CNorqString(""), CNorqString("b")), ".b");
    EXPECT_EQ(JoinDotted("SN1", CNorqString("X")), "SN1.X");
}

TEST(NorqString, FormatGrowsAndCaps) {
    CNorqString s("old");
    EXPECT_TRUE(s.Format("%d-%s", 42, "x"));
    EXPECT_EQ(s, "42-x");
    // Longer than the 8 KiB stack buffer.
    std::string big(20000, 'q');
    EXPECT_TRUE(s.Format("<%s>", big.c_str()));
    EXPECT_EQ(s.size(), big.size() + 2);
    EXPECT_EQ(s.front(), '<');
    EXPECT_EQ(s.back(), '>');
    // Past the cap the string is left as it was.
    CNorqString keep("keep");
    // The width makes the result exactly FormatCap characters long, so the cap itself is already
    // refused.
    EXPECT_FALSE(keep.Format("%*d", static_cast<int>(CNorqString::FormatCap), 1));
    EXPECT_EQ(keep, "keep");
    // Formatting its own text is safe.
    CNorqString self("ab");
    self.Format("%s%s", self.c_str(), self.c_str());
    EXPECT_EQ(self, "abab");
}

TEST(Utf8, Latin1Conversion) {
    CNorqString out;
    EXPECT_TRUE(Utf8ToLatin1(Bytes({0x4B, 0xC3, 0xA4, 0x73, 0x65}), out));
    EXPECT_EQ(out, Bytes({0x4B, 0xE4, 0x73, 0x65}));
    // The euro sign U+20AC does not fit in one byte. False reports the loss, and the low byte 0xAC
    // is what remains. The four-byte character below is passed through unchanged with true.
    EXPECT_FALSE(Utf8ToLatin1(Bytes({0xE2, 0x82, 0xAC}), out));
    EXPECT_EQ(out, Bytes({0xAC}));
    CNorqString emoji = Bytes({0xF0, 0x9F, 0x98, 0x80});
    EXPECT_TRUE(Utf8ToLatin1(emoji, out));
    EXPECT_EQ(out, emoji);
    EXPECT_TRUE(Utf8ToLatin1(CNorqString(), out));
    EXPECT_EQ(out, "");
    // A sequence cut off by the end: the text is taken as it is.
    EXPECT_TRUE(Utf8ToLatin1(Bytes({'a', 0xC3}), out));
    EXPECT_EQ(out, Bytes({'a', 0xC3}));
}

TEST(Utf8, RepairIsStrict) {
    CNorqString s = Bytes({0x4D, 0xFC, 0x6C});
    // True means that the text was changed; valid text returns false and stays the same.
    EXPECT_TRUE(RepairUtf8(s));
    EXPECT_EQ(s, Bytes({0x4D, 0xC3, 0xBC, 0x6C}));
    CNorqString valid = Bytes({'a', 0xC3, 0xA4, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80});
    CNorqString copy = valid;
    EXPECT_FALSE(RepairUtf8(copy));
    EXPECT_EQ(copy, valid);

    // Not UTF-8 under RFC 3629: every such byte becomes its Latin-1 character.
    struct Case {
        CNorqString in, out;
    } cases[] = {
        {Bytes({0xC0, 0xAF}), Bytes({0xC3, 0x80, 0xC2, 0xAF})},                   // overlong '/'
        {Bytes({0xE0, 0x80, 0xAF}), Bytes({0xC3, 0xA0, 0xC2, 0x80, 0xC2, 0xAF})}, // overlong
        {Bytes({0xED, 0xA0, 0x80}), Bytes({0xC3, 0xAD, 0xC2, 0xA0, 0xC2, 0x80})}, // surrogate
        {Bytes({0xF4, 0x90, 0x80, 0x80}),
         Bytes({0xC3, 0xB4, 0xC2, 0x90, 0xC2, 0x80, 0xC2, 0x80})}, // above U+10FFFF
        {Bytes({0x80, 0x80, 0x80, 0x80}),
         Bytes({0xC2, 0x80, 0xC2, 0x80, 0xC2, 0x80, 0xC2, 0x80})},        // bare continuations
        {Bytes({'x', 0xE2, 0x82}), Bytes({'x', 0xC3, 0xA2, 0xC2, 0x82})}, // cut at the end
        {Bytes({0xFF, 'a'}), Bytes({0xC3, 0xBF, 'a'})},
    };
    for (auto& c : cases) {
        CNorqString t = c.in;
        EXPECT_TRUE(RepairUtf8(t));
        EXPECT_EQ(t, c.out);
        EXPECT_TRUE(IsValidUtf8(t.c_str()));
        EXPECT_FALSE(IsValidUtf8(c.in.c_str()));
        // The overlong slash must never decode to '/'.
        std::u16string w;
        Utf8ToWide(t, w);
        EXPECT_EQ(w.find(u'/'), std::u16string::npos);
    }
}

TEST(Utf8, Validity) {
    EXPECT_FALSE(IsValidUtf8(nullptr));
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8Wide(nullptr));
    EXPECT_TRUE(IsValidUtf8Wide(u""));
    const char16_t ok[] = {0xC3, 0xA4, 'a', 0};
    EXPECT_TRUE(IsValidUtf8Wide(ok));
    // A unit stands for one UTF-8 byte here, so a value above 0xFF is invalid. Cut to its low
    // byte, 0x1C3 would be 0xC3 and the pair would wrongly pass.
    const char16_t wideStart[] = {0x1C3, 0xA4, 0};
    EXPECT_FALSE(IsValidUtf8Wide(wideStart));
    const char16_t bad[] = {0xC0, 0xAF, 0};
    EXPECT_FALSE(IsValidUtf8Wide(bad));
}

TEST(Utf8, WideConversions) {
    std::u16string w;
    // The result counts UTF-16 units. U+1F600 less 0x10000 is 0xF600, whose upper ten bits give
    // 0xD83D and whose lower ten give 0xDE00.
    EXPECT_EQ(Utf8ToWide(Bytes({0xF0, 0x9F, 0x98, 0x80}), w), 2);
    EXPECT_EQ(w, std::u16string({0xD83D, 0xDE00}));
    // Cut inside a sequence: the last character is dropped.
    EXPECT_EQ(Utf8ToWide(Bytes({'a', 0xE2, 0x82}), w), 1);
    EXPECT_EQ(w, u"a");
    // Reading stops at the first zero byte.
    CNorqString withNul("ab");
    withNul.push_back('\0');
    withNul.push_back('c');
    EXPECT_EQ(Utf8ToWide(withNul, w), 2);

    CNorqString u;
    WideToUtf8(u"a\u00E4\u20AC\U0001F600", u);
    EXPECT_EQ(u, Bytes({'a', 0xC3, 0xA4, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}));
    // A null source must empty the target, which still holds the previous result.
    WideToUtf8(static_cast<const char16_t*>(nullptr), u);
    EXPECT_EQ(u, "");
    // A lone high surrogate at the end writes nothing for it.
    const char16_t lone[] = {'x', 0xD83D, 0};
    WideToUtf8(lone, u);
    EXPECT_EQ(u, "x");
    WideCharsToUtf8(u"abc", 2, u);
    EXPECT_EQ(u, "ab");

    QVMemBuffer<char16_t> wb;
    wb.Assign(u"\u00E4z", 2);
    QVMemBuffer<char> out;
    out.Assign("junk", 4);
    WideBufferToUtf8(wb, out);
    ASSERT_EQ(out.GetLength(), 3u);
    EXPECT_EQ(std::string(out.GetData(), 3), "\xC3\xA4z");
    EXPECT_EQ(WideToCString(u"\u00E4"), "\xC3\xA4");
}

TEST(Utf8, Rtf) {
    CNorqString s = Bytes({'a', 0xC3, 0xA4, 0xEF, 0xBF, 0xBD, 0xC3});
    Utf8ToRtf(s);
    // U+00E4 = 228; U+FFFD = -3 as a signed 16-bit value; a cut 2-byte
    // sequence reads its missing byte as 0.
    EXPECT_EQ(s, "a\\u228'\\u-3'\\u192'");
    // Above U+FFFF: the two escapes of the surrogate pair (U+1F600).
    s = Bytes({0xF0, 0x9F, 0x98, 0x80, 'z'});
    // Values from 0x8000 up are written as negative 16-bit numbers: 0xD83D is 55357, less 65536
    // gives -10179, and 0xDE00 gives -8704.
    Utf8ToRtf(s);
    EXPECT_EQ(s, "\\u-10179'\\u-8704'z");
}

TEST(Utf8Conv, FormsConvertLazily) {
    CUtf8Conv c("\xC3\xA4");
    EXPECT_EQ(c.GetWide(), u"\u00E4");
    EXPECT_EQ(c.GetUtf8(), "\xC3\xA4");
    CUtf8Conv empty(static_cast<const char*>(nullptr));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetUtf8(), "");
    EXPECT_EQ(empty.GetWide(), u"");

    CUtf8Conv r(Bytes({'M', 0xFC}), true);
    EXPECT_EQ(r.GetUtf8(), "M\xC3\xBC");
    CUtf8Conv w(u"abc");
    // The write goes straight into the wide form, and the UTF-8 form read next has to show it.
    w.GetWideForWrite()[0] = u'X';
    EXPECT_EQ(w.GetUtf8(), "Xbc");
    CUtf8Conv copy = w;
    EXPECT_EQ(copy.GetWide(), u"Xbc");
    CUtf8Conv p;
    p.SetUtf8(Bytes({0xFC}), false);
    EXPECT_EQ(p.GetWide(), u""); // a lone lead byte decodes to nothing
    // The wide form was already read as empty above, so the repair must also discard that result,
    // or the next GetWide would still give nothing.
    p.Repair();
    EXPECT_EQ(p.GetUtf8(), "\xC3\xBC");
    EXPECT_EQ(p.GetWide(), u"\u00FC");
    p.SetWide(u"xy", 1);
    EXPECT_EQ(p.GetUtf8(), "x");
    EXPECT_FALSE(p.IsEmpty());
}

TEST(MemBuffer, GrowthRuleAndTerminator) {
    QVMemBuffer<char> b;
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.Resize(0), nullptr);
    // The capacity includes the terminator. 10 and 63 units plus one fit into 64, so the block is
    // not moved; 64 plus one needs 65 and gives 128. Likewise, 200 gives 256 further down.
    ASSERT_NE(b.Resize(10), nullptr);
    EXPECT_EQ(b.GetCapacity(), 64u);
    EXPECT_EQ(b.Resize(63), b.GetData());
    EXPECT_EQ(b.GetCapacity(), 64u);
    b.Resize(64);
    EXPECT_EQ(b.GetCapacity(), 128u);
    EXPECT_EQ(b.GetLength(), 64u);
    EXPECT_EQ(b.GetData()[64], 0);

    b.Assign("hello", 5);
    b.Append(" world", 6);
    EXPECT_STREQ(b.GetData(), "hello world");
    b.Append(b.GetData(), 3); // its own data: nothing
    EXPECT_EQ(b.GetLength(), 11u);
    // Growing keeps the old text with its terminator, so it still reads as "hello world" although
    // the length is 200.
    b.SetLength(200);
    EXPECT_STREQ(b.GetData(), "hello world");
    EXPECT_EQ(b.GetLength(), 200u);
    EXPECT_EQ(b.GetCapacity(), 256u);
    b.SetLength(5);
    EXPECT_STREQ(b.GetData(), "hello");
    // The index equal to the length is already outside, even though a terminator stands there.
    EXPECT_EQ(b.At(5), nullptr);
    EXPECT_EQ(*b.At(4), 'o');
    b.RemoveFront(2);
    EXPECT_STREQ(b.GetData(), "llo");
    // A request for more than the 3 remaining characters is ignored, not cut down.
    b.RemoveFront(10);
    EXPECT_STREQ(b.GetData(), "llo");
    QVMemBuffer<char> copy(b);
    EXPECT_STREQ(copy.GetData(), "llo");
    b.Free();
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);

    QVMemBuffer<char16_t> w;
    ASSERT_NE(w.SetLength(3), nullptr);
    EXPECT_EQ(w.GetCapacity(), 64u);
    EXPECT_EQ(w.GetData()[3], 0);
    // A length whose byte size cannot be allocated leaves the buffer empty.
    w.SetLength(0xFFFFFFF0u);
    EXPECT_EQ(w.GetCapacity(), 0u);
    EXPECT_EQ(w.GetLength(), 0u);
}

class StringSink : public IQVWriteCallback {
public:
    // Copies the bytes of a call into a separate chunk, so the test can check both the joined text
    // and how often the buffer wrote. Returning n reports full success.
    size_t Write(const char* p, size_t n) override {
        chunks.emplace_back(p, n);
        return n;
    }
    void Close() override {}
    bool HasError() const override { return false; }
    std::vector<std::string> chunks;
};

TEST(BigStringBuffer, AppendsNumbersAndStreamsToSink) {
    CBigNorqStringBuffer b(0, 0, 0);
    EXPECT_EQ(b.GetGrowthPercent(), 110);
    EXPECT_EQ(CBigNorqStringBuffer(0, 0, 99).GetGrowthPercent(), 150);
    // The null pointer and the empty string add nothing. No separators are inserted, so -3 and 0.5
    // run together as "-30.5".
    b << CNorqString("a") << static_cast<const char*>(nullptr) << "" << size_t(7) << -3L << 0.5;
    EXPECT_EQ(b.GetText(), "a7-30.5");
    CBigNorqStringBuffer c(b);
    c.Append(b);
    EXPECT_EQ(c.GetText(), "a7-30.5a7-30.5");
    CNorqString out;
    // The buffer takes over the empty string in exchange, which is why its length is 0 afterwards.
    c.SwapText(out);
    EXPECT_EQ(out, "a7-30.5a7-30.5");
    EXPECT_EQ(c.GetLength(), 0u);

    StringSink sink;
    std::string all;
    {
        // The sink is declared before this block and outlives the buffer, which passes on its
        // remaining text when it is destroyed. The comparison therefore has to come after the
        // block.
        CBigNorqStringBuffer s(&sink);
        std::string piece(100000, 'x');
        for (int i = 0; i < 10; ++i) {
            // A different digit at the front of each piece would reveal lost or swapped pieces.
            piece[0] = static_cast<char>('0' + i);
            s.Append(piece.data(), piece.size());
            all += piece;
        }
        // Never more than about the initial capacity is held.
        EXPECT_LE(s.GetLength(), 0x40000u);
    }
    std::string got;
    for (auto& c2 : sink.chunks)
        got += c2;
    EXPECT_EQ(got, all);
    // One single chunk would mean that the million bytes were collected first and not streamed.
    EXPECT_GT(sink.chunks.size(), 1u);
}

} // namespace
