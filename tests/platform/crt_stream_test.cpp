/*
 * Checks a file stream that follows the mode strings and text translation of the Microsoft C
 * runtime. Mode strings are parsed on their own first; then streams are opened on scratch files
 * and their results compared with the bytes on disk. Positions are counted in file bytes, even
 * where translation or decoding delivers fewer characters. Written files are read back only after
 * Close.
 */
#include "platform/crt_stream.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;

namespace {

TEST(CrtStreamMode, ReadsTheRuntimesModes) {
    struct Case {
        const char* mode;
        bool ok;
        bool wide;
        StreamEncoding encoding;
    };
    // Flag letters are case-sensitive ("wD" but not "rd"), while encoding names are not.
    // Contradictory or repeated flags are refused, such as "t" with "b", "S" with "R" or a second
    // "+". "x" goes with "w" but not with "a", and an encoding needs "ccs=" and a known name.
    const Case cases[] = {
        {"r", true, false, StreamEncoding::kBytes},
        {"  w+b", true, false, StreamEncoding::kBytes},
        {"rb+", true, false, StreamEncoding::kBytes},
        {"a+t", true, false, StreamEncoding::kBytes},
        {"rcNST", true, false, StreamEncoding::kBytes},
        {"wD", true, false, StreamEncoding::kBytes},
        {"wx", true, false, StreamEncoding::kBytes},
        {"w, ccs=UTF-8", true, true, StreamEncoding::kUtf8},
        {"r,ccs=unicode", true, true, StreamEncoding::kUtf16le},
        {"a+, ccs= utf-16LE ", true, true, StreamEncoding::kUtf16le},
        {"rtb", false, false, StreamEncoding::kBytes},
        {"ax", false, false, StreamEncoding::kBytes},
        {"rcn", false, false, StreamEncoding::kBytes},
        {"rSR", false, false, StreamEncoding::kBytes},
        {"rDD", false, false, StreamEncoding::kBytes},
        {"r++", false, false, StreamEncoding::kBytes},
        {"rd", false, false, StreamEncoding::kBytes},
        {"w, ccs=utf-16be", false, false, StreamEncoding::kBytes},
        {"w, ccs=", false, false, StreamEncoding::kBytes},
        {"w, utf-8", false, false, StreamEncoding::kBytes},
        {"x", false, false, StreamEncoding::kBytes},
        {"", false, false, StreamEncoding::kBytes},
    };
    for (const Case& c : cases) {
        StreamMode m;
        EXPECT_EQ(ParseStreamMode(c.mode, m), c.ok) << c.mode;
        // The rows of refused modes hold filler for wide and encoding, so these are compared only
        // after a successful parse.
        if (c.ok) {
            EXPECT_EQ(m.wide, c.wide) << c.mode;
            EXPECT_EQ(m.encoding, c.encoding) << c.mode;
        }
    }
    StreamMode m;
    ASSERT_TRUE(ParseStreamMode("a+bD", m));
    // "a" brings write, append and create, "+" adds read, and "D" adds the deletion. Truncate must
    // stay off, or opening for append would empty the file.
    EXPECT_TRUE(m.read && m.write && m.append && m.create && m.binary && m.deleteOnClose);
    EXPECT_FALSE(m.truncate);
}

TEST(CrtStream, DeleteOnCloseAndRefusedOpens) {
    ScratchDir dir;
    auto s = CrtStream::Open(dir / "gone.txt", "wD");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Write("x", 1), 1u);
    struct stat st;
    // The file must exist while the stream is open and disappear only with Close.
    EXPECT_EQ(stat((dir / "gone.txt").c_str(), &st), 0);
    EXPECT_EQ(s->Close(), 0);
    EXPECT_NE(stat((dir / "gone.txt").c_str(), &st), 0);
    // The directory exists, and POSIX open would accept it for reading, so the refusal has to come
    // from the stream.
    EXPECT_FALSE(CrtStream::Open(dir.path(), "r"));
    EXPECT_FALSE(CrtStream::Open(dir / "never.txt", "q"));
    // A refused mode must not leave a newly created file behind.
    EXPECT_NE(stat((dir / "never.txt").c_str(), &st), 0);
}

TEST(CrtStream, TextModeTranslatesAcrossTheBufferEdge) {
    ScratchDir dir;
    // The CR is the last byte of the first 64 KiB read.
    dir.Write("edge.txt", std::string(65535, 'a') + "\r\nb\rc\r\n");
    auto s = CrtStream::Open(dir / "edge.txt", "r");
    ASSERT_TRUE(s);
    std::string line;
    ASSERT_TRUE(s->ReadLine(line, 1 << 20));
    EXPECT_EQ(line, std::string(65535, 'a') + "\n");
    // Counts bytes in the file: 65535 letters plus CR and LF make 65537, though the line returned
    // has only 65536 characters.
    EXPECT_EQ(s->Tell(), 65537);
    ASSERT_TRUE(s->ReadLine(line, 100));
    // A CR without an LF after it is kept; only the CR LF pair shrinks to "\n".
    EXPECT_EQ(line, "b\rc\n");
    EXPECT_FALSE(s->ReadLine(line, 100));
    EXPECT_TRUE(s->Eof());
}

TEST(CrtStream, ReadsAndWritesFollowEachOtherInPlace) {
    ScratchDir dir;
    auto s = CrtStream::Open(dir / "rw.bin", "w+b");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Write("abcdef", 6), 6u);
    EXPECT_EQ(s->Seek(0, 0), 0);
    char buf[3] = {};
    EXPECT_EQ(s->Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(s->Write("XY", 2), 2u); // lands after what was read
    // Two bytes read and two written share one position. The length stays 6 because the write
    // replaced "cd" instead of inserting.
    EXPECT_EQ(s->Tell(), 4);
    EXPECT_EQ(s->Length(), 6);
    // Reads straight after a write with no Seek between them, which standard C streams do not
    // allow.
    EXPECT_EQ(s->GetChar(), 'e');
    s->Close();
    EXPECT_EQ(dir.Read("rw.bin"), "abXYef");
    // A read-only stream refuses writes with its error indicator.
    auto r = CrtStream::Open(dir / "rw.bin", "r");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Write("z", 1), 0u);
    EXPECT_TRUE(r->Error());
    // Rewind clears the error indicator as well as moving to the start.
    r->Rewind();
    EXPECT_FALSE(r->Error());
}

TEST(CrtStream, WideUnitsAndPositions) {
    ScratchDir dir;
    // UTF-16LE mark, 'a', CR, 'b', CR, LF.
    dir.Write("w16.txt", std::string("\xFF\xFE" "a\0\r\0b\0\r\0\n\0", 12));
    // The file's UTF-16LE mark outranks the encoding named in the mode.
    auto s = CrtStream::Open(dir / "w16.txt", "r, ccs=UTF-8");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Encoding(), StreamEncoding::kUtf16le);
    EXPECT_EQ(s->GetWideChar(), 'a');
    EXPECT_EQ(s->GetWideChar(), '\r'); // no LF after it: kept, 'b' read ahead
    // Two bytes each for the mark, 'a' and CR; the 'b' already read ahead must not count.
    EXPECT_EQ(s->Tell(), 6);
    EXPECT_EQ(s->GetWideChar(), 'b');
    EXPECT_EQ(s->GetWideChar(), '\n');
    EXPECT_EQ(s->GetWideChar(), CrtStream::kWideEnd);
    EXPECT_TRUE(s->Eof());
    // Bytes that are not UTF-8 read as U+FFFD; a pair becomes two units.
    dir.Write("w8.txt", "\xC3\x28\xF0\x9F\x98\x80");
    auto u = CrtStream::Open(dir / "w8.txt", "rb, ccs=utf-8");
    ASSERT_TRUE(u);
    char16_t units[8];
    // C3 lacks its continuation byte and becomes one U+FFFD, "(" survives as one unit, and the
    // four-byte sequence gives a surrogate pair: 1 + 1 + 2 = 4.
    ASSERT_EQ(u->ReadWide(units, 8), 4u);
    EXPECT_EQ(std::u16string(units, 4), std::u16string(u"\uFFFD(\U0001F600"));
    // A lone surrogate written to UTF-8 becomes U+FFFD.
    auto w = CrtStream::Open(dir / "out8.txt", "wb, ccs=UTF-8");
    ASSERT_TRUE(w);
    const char16_t lone[] = {0xD800, u'x', 0xD83D, 0xDE00};
    // The result counts UTF-16 units, not bytes: the lone D800, "x" and both halves of the pair.
    EXPECT_EQ(w->WriteWide(lone, 4), 4u);
    w->Close();
    // A new UTF-8 file starts with a three-byte mark that the caller did not write.
    EXPECT_EQ(dir.Read("out8.txt"), "\xEF\xBB\xBF\xEF\xBF\xBDx\xF0\x9F\x98\x80");
}

} // namespace
