// The MFC archive byte form: golden bytes of each item, both string forms,
// object tags, and broken input.

#include "foundation/big_string_array.h"
#include "foundation/mfc_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Adding byte by byte keeps zeros, at which a string built from a plain literal would end.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// A small serialisable class: one int and one string, and optionally a
// nested object reference.
class CSample : public CArchiveObject {
public:
    static const CArchiveClass Class;
    const CArchiveClass& GetArchiveClass() const override { return Class; }
    // Both branches must use the same order, since the stream holds no field names: number 1 and
    // text "x" become 01 00 00 00, then 01 'x'.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar.WriteInt(number);
            ar.WriteString(text);
        } else {
            number = ar.ReadInt();
            text = ar.ReadString();
        }
    }
    int32_t number = 0;
    CNorqString text;
};
// The 2 is the schema that is stored with the class name and must match on reading. The cast gives
// the lambda the base pointer as its return type.
const CArchiveClass CSample::Class = {"CSample", 2, [] { return (CArchiveObject*)new CSample; }};

TEST(MfcArchive, IntegersAndCountsAreLittleEndianWithEscapes) {
    std::string out;
    CArchive ar(out);
    ar.WriteByte(0x12);
    ar.WriteWord(0x3456);
    ar.WriteInt(-2);
    // 0xFFFE still fits the two-byte form. 0xFFFF is the escape itself, so that count is written
    // as FF FF followed by the four bytes FF FF 00 00.
    ar.WriteCount(0xFFFE);
    ar.WriteCount(0xFFFF);
    EXPECT_EQ(out, Bytes({0x12, 0x56, 0x34, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0x00, 0x00}));
    CArchive in = CArchive::FromBytes(out);
    EXPECT_EQ(in.ReadByte(), 0x12);
    EXPECT_EQ(in.ReadWord(), 0x3456);
    EXPECT_EQ(in.ReadInt(), -2);
    EXPECT_EQ(in.ReadCount(), 0xFFFEu);
    EXPECT_EQ(in.ReadCount(), 0xFFFFu);
    EXPECT_TRUE(in.IsOK());
    EXPECT_TRUE(in.AtEnd());
}

// Up to 254 the length is one byte. 255 would equal the escape 0xFF, so from there a WORD follows
// the escape. From 0xFFFE on, the WORD is 0xFFFF and a DWORD carries the length.
TEST(MfcArchive, NarrowStringLengthsAcrossTheByteAndWordLimits) {
    struct Case {
        size_t length;
        std::string prefix;
    } cases[] = {
        {0, Bytes({0x00})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
        // 0xFFFE as a WORD is the wide marker: the DWORD form takes over.
        {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {0xFFFF, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x'), out;
        CArchive ar(out);
        ar.WriteString(text);
        ASSERT_EQ(out.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(out.substr(0, c.prefix.size()), c.prefix) << c.length;
        CArchive in = CArchive::FromBytes(out);
        EXPECT_EQ(in.ReadString(), text) << c.length;
        EXPECT_TRUE(in.IsOK() && in.AtEnd()) << c.length;
    }
}

TEST(MfcArchive, WideStringsCarryTheMarkerAndUtf16) {
    // "Grüße €" in the wide form: 0xFF, the marker 0xFFFE, 7 UTF-16 units.
    const std::string golden = Bytes(
        {0xFF, 0xFE, 0xFF, 0x07, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ', 0, 0xAC, 0x20});
    // The length counts UTF-16 units, not bytes: 7 units take 14 bytes here, low byte first, so
    // the euro sign U+20AC is AC 20.
    CArchive in = CArchive::FromBytes(golden);
    EXPECT_EQ(in.ReadString(), "Grüße €");
    EXPECT_TRUE(in.SawWideString());
    EXPECT_TRUE(in.IsOK() && in.AtEnd());

    // Auto writes non-ASCII text wide and ASCII text narrow.
    std::string out;
    CArchive ar(out);
    ar.WriteString("Grüße €");
    ar.WriteString("plain");
    EXPECT_EQ(out, golden + Bytes({0x05}) + "plain");

    // A surrogate pair survives the round trip.
    out.clear();
    CArchive wide(out);
    wide.SetStringForm(CArchive::EStringForm::Wide);
    // The four-byte character U+1F600 becomes two UTF-16 units and has to come back as the same
    // four bytes.
    wide.WriteString("a\xF0\x9F\x98\x80");
    CArchive back = CArchive::FromBytes(out);
    EXPECT_EQ(back.ReadString(), "a\xF0\x9F\x98\x80");
}

TEST(MfcArchive, NarrowCodePageBytesAreReadAsLatin1) {
    // 0xFC followed by 'h' is not valid UTF-8, so the bytes are taken as Latin-1, where 0xFC is
    // "ü".
    CArchive in = CArchive::FromBytes(Bytes({0x05, 'M', 0xFC, 'h', 'l', 'e'}));
    EXPECT_EQ(in.ReadString(), "Mühle");
    // Valid UTF-8 in the 8-bit form stays as it is.
    CArchive utf8 = CArchive::FromBytes(Bytes({0x03, 'a', 0xC3, 0xA4}));
    EXPECT_EQ(utf8.ReadString(), "aä");
}

TEST(MfcArchive, StringArrays) {
    std::string out;
    CArchive ar(out);
    ar.WriteStringArray({"a", "", "bc"});
    EXPECT_EQ(out, Bytes({0x03, 0x00, 0x01, 'a', 0x00, 0x02, 'b', 'c'}));
    CArchive in = CArchive::FromBytes(out);
    CNorqStringArray back;
    in.ReadStringArray(back);
    EXPECT_EQ(back, (CNorqStringArray{"a", "", "bc"}));
}

TEST(MfcArchive, ObjectTagsNewClassClassReferenceObjectReferenceAndNull) {
    CSample one, two;
    one.number = 1;
    one.text = "x";
    two.number = 2;
    std::string out;
    CArchive ar(out);
    // Classes and objects share one numbering that starts at 1: the class gets 1, the first object
    // 2, the second 3. A new class is announced by 0xFFFF, a known one by its number with the high
    // bit set (0x8001). A repeated object is just its number, and null is 0.
    ar.WriteObjectList({&one, &two, &one, nullptr});
    const std::string golden =
        Bytes({0x04, 0x00,                                                            // count
               0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 'C', 'S', 'a', 'm', 'p', 'l', 'e', // class 1
               0x01, 0x00, 0x00, 0x00, 0x01, 'x',                                     // object 2
               0x01, 0x80,                   // class 1 again
               0x02, 0x00, 0x00, 0x00, 0x00, // object 3
               0x02, 0x00,                   // object 2 again
               0x00, 0x00});                 // null
    EXPECT_EQ(out, golden);

    CArchive in = CArchive::FromBytes(golden);
    CArchiveObjectList list;
    in.ReadObjectList(list, &CSample::Class);
    ASSERT_TRUE(in.IsOK()) << in.GetError();
    ASSERT_EQ(list.size(), 4u);
    auto* a = dynamic_cast<CSample*>(list[0].get());
    auto* b = dynamic_cast<CSample*>(list[1].get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->number, 1);
    EXPECT_EQ(a->text, "x");
    EXPECT_EQ(b->number, 2);
    // The back reference must give the same object again, not an equal copy.
    EXPECT_EQ(list[2], list[0]);
    EXPECT_EQ(list[3], nullptr);
}

TEST(MfcArchive, BrokenInputFailsWithoutThrowing) {
    const std::string good = Bytes({0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 'C', 'S', 'a', 'm', 'p',
                                    'l', 'e', 0x01, 0x00, 0x00, 0x00, 0x01, 'x'});
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 1)},
        {"wrong schema",
         Bytes({0xFF, 0xFF, 0x03, 0x00, 0x07, 0x00, 'C', 'S', 'a', 'm', 'p', 'l', 'e'})},
        {"unknown class", Bytes({0xFF, 0xFF, 0x01, 0x00, 0x03, 0x00, 'A', 'b', 'c'})},
        {"class index never loaded", Bytes({0x05, 0x80})},
        {"object index never loaded", Bytes({0x09, 0x00})},
        {"class name too long", Bytes({0xFF, 0xFF, 0x01, 0x00, 0x40, 0x00})},
    };
    for (const Case& c : cases) {
        CArchive in = CArchive::FromBytes(c.bytes);
        // A failed read gives null and leaves the archive in its error state, so a caller can test
        // IsOK once after several reads.
        EXPECT_EQ(in.ReadObject(&CSample::Class), nullptr) << c.what;
        EXPECT_FALSE(in.IsOK()) << c.what;
        // Later reads answer zero.
        EXPECT_EQ(in.ReadInt(), 0) << c.what;
    }
    // A string whose length promises more bytes than there are.
    CArchive in = CArchive::FromBytes(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}));
    // The bytes after the two escapes form the length 0x7FFFFFFF, while a single byte follows. The
    // result is empty, without the 'a'.
    EXPECT_EQ(in.ReadString(), "");
    EXPECT_FALSE(in.IsOK());
    // A count far beyond the input.
    CArchive many = CArchive::FromBytes(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}));
    CNorqStringArray strings;
    many.ReadStringArray(strings);
    EXPECT_FALSE(many.IsOK());
    // The input holds one readable empty string, yet a failed array read must not leave a partial
    // result behind.
    EXPECT_TRUE(strings.empty());
}

TEST(MfcArchive, ReadsThroughSmallPieces) {
    std::string out;
    CArchive ar(out);
    ar.WriteStringArray({std::string(300, 'q'), "tail"});
    size_t pos = 0;
    CArchive in(
        [&](void* buffer, size_t n) {
            // At most 7 bytes are handed out per call, so the 300 letters arrive in many pieces.
            // The last term keeps the copy inside out and gives 0 at the end.
            size_t k = std::min<size_t>({n, 7, out.size() - pos});
            std::memcpy(buffer, out.data() + pos, k);
            pos += k;
            return k;
        },
        5);
    CNorqStringArray back;
    in.ReadStringArray(back);
    ASSERT_TRUE(in.IsOK());
    EXPECT_EQ(back, (CNorqStringArray{std::string(300, 'q'), "tail"}));
}

TEST(BigStringArray, BlocksAccessRemovalAndArchiveForm) {
    // Growth 2 means two strings per block: r0 r1, r2 r3, r4. Index 3 is thus the second string of
    // the second block.
    CBigStringArray a(2);
    for (const char* s : {"r0", "r1", "r2", "r3", "r4"})
        a.Add(s);
    EXPECT_EQ(a.GetBlockCount(), 3);
    EXPECT_EQ(a.GetAt(3), "r3");
    EXPECT_EQ(a.GetAt(0), "r0");
    EXPECT_EQ(a.GetAt(5), "");
    EXPECT_EQ(a.GetAt(-1), "");

    // The emptied middle block goes.
    a.RemoveAt(2, 2);
    // With r2 and r3 gone, r4 moves from index 4 to 2, and lookups have to skip the removed block.
    EXPECT_EQ(a.GetBlockCount(), 2);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetAt(1), "r1");
    EXPECT_EQ(a.GetAt(2), "r4");
    EXPECT_TRUE(a.SetAt(2, "new"));
    // Index 3 equals the size, and SetAt does not extend the array.
    EXPECT_FALSE(a.SetAt(3, "x"));

    std::string out;
    CArchive ar(out);
    a.Serialize(ar);
    // total, blocks, growth, then each block.
    EXPECT_EQ(out.substr(0, 12), std::string("\x03\0\0\0\x02\0\0\0\x02\0\0\0", 12));
    CBigStringArray b;
    CArchive in = CArchive::FromBytes(out);
    b.Serialize(in);
    ASSERT_TRUE(in.IsOK());
    EXPECT_EQ(b.GetSize(), 3);
    EXPECT_EQ(b.GetGrowth(), 2);
    EXPECT_EQ(b.GetAt(2), "new");
    EXPECT_EQ(b.GetBlockCount(), 2);

    // Across a block border.
    a.RemoveAt(1, 2);
    EXPECT_EQ(a.GetSize(), 1);
    EXPECT_EQ(a.GetBlockCount(), 1);
    EXPECT_EQ(a.GetAt(0), "r0");

    // Emptying the only block keeps it.
    CBigStringArray one;
    one.Add("x");
    // The count 5 is larger than the array and is cut down to what is there.
    one.RemoveAt(0, 5);
    EXPECT_EQ(one.GetSize(), 0);
    EXPECT_EQ(one.GetBlockCount(), 1);
}

TEST(BigStringArray, AStoredTotalThatDisagreesWithTheBlocksIsNotTrusted) {
    std::string out;
    CArchive ar(out);
    // The header claims 1000 strings in one block, but the block holds two. The size has to come
    // from the block, and the mismatch is no read error, so the archive stays OK.
    ar.WriteInt(1000); // claims 1000 strings
    ar.WriteInt(1);
    ar.WriteInt(4);
    ar.WriteStringArray({"a", "b"});
    CBigStringArray a;
    CArchive in = CArchive::FromBytes(out);
    a.Serialize(in);
    ASSERT_TRUE(in.IsOK());
    EXPECT_EQ(a.GetSize(), 2);
    // Index 500 lies within the claimed total but outside the real one, so it must give the empty
    // string.
    EXPECT_EQ(a.GetAt(500), "");
}

} // namespace
