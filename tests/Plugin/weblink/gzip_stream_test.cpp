// The plug-in's gzip streams: round trips through memory and files, the
// edge cases of empty and foreign input, chunk boundaries, sticky errors
// and the memory writer's growth rule. zlib's own gzip reader checks that
// the output is real gzip.
#include "gzip_stream.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace QVB_PLUGIN;

// zlib's one-shot gunzip (windowBits 31), as a second opinion.
bool ZlibGunzip(const std::string& packed, std::string& out) {
    z_stream s{};
    if (inflateInit2(&s, 31) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    s.avail_in = static_cast<uInt>(packed.size());
    char chunk[4096];
    int rc;
    // Loops while inflate makes progress. The end of the stream stops it with Z_STREAM_END. Input
    // that runs out early stops it with Z_BUF_ERROR, so cut-off data gives false instead of an
    // endless loop. Text unpacked before a failure stays in out.
    do {
        s.next_out = reinterpret_cast<Bytef*>(chunk);
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - s.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&s);
    return rc == Z_STREAM_END;
}

// The seed is fixed, so the same n gives the same text on each run, and a shorter pattern is a
// prefix of a longer one.
std::string Pattern(size_t n) {
    std::string text;
    text.reserve(n);
    uint32_t x = 12345;
    while (text.size() < n) {
        // Unsigned overflow wraps and is part of the generator. Its low bits repeat quickly, so
        // the choice uses bit 20 and the noise byte bits 8 to 15. The first step gives x =
        // 3554416254; x >> 20 is 3389, which is odd, so the text starts with "word ".
        x = x * 1103515245u + 12345u;
        // Half compressible words, half noise, so output chunks fill up.
        text += (x >> 20) % 2 ? std::string("word ") : std::string(1, static_cast<char>(x >> 8));
    }
    // The last piece can overshoot n by up to four characters: Pattern(1) builds "word " and is
    // cut to "w".
    text.resize(n);
    return text;
}

TEST(GzipStream, RoundTripsThroughMemoryAtAndAroundChunkSizes) {
    for (size_t n : {size_t(0), size_t(1), size_t(QVCompress::kChunk - 1),
                     size_t(QVCompress::kChunk), size_t(QVCompress::kChunk + 1),
                     size_t(3 * QVCompress::kChunk), size_t(1000003)}) {
        SCOPED_TRACE(n);
        const std::string text = Pattern(n);
        QVMemReader source(text);
        // The old content must be gone after packing, or the magic bytes checked below would not
        // come first.
        QVMemBuffer packed = "left over";
        QVMemWriter packer(packed);
        ASSERT_TRUE(QVCompress().Compress(&source, &packer));
        // A gzip header takes at least 10 bytes and the trailer 8, so even empty input packs to 18
        // bytes or more.
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
        std::string checked;
        ASSERT_TRUE(ZlibGunzip(packed, checked));
        EXPECT_EQ(checked, text);

        QVMemReader packedSource(packed);
        QVMemBuffer back;
        QVMemWriter unpacker(back);
        ASSERT_TRUE(QVCompress().Decompress(&packedSource, &unpacker));
        EXPECT_EQ(back, text);
    }
}

TEST(GzipStream, RawDeflateHasNoGzipHeader) {
    const std::string text = Pattern(50000);
    QVCompress raw;
    raw.SetRawDeflate(1);
    QVMemReader source(text);
    QVMemBuffer packed;
    QVMemWriter packer(packed);
    ASSERT_TRUE(raw.Compress(&source, &packer));
    EXPECT_NE(packed.substr(0, 2), "\x1f\x8b");
    std::string ignored;
    // With windowBits 31 zlib insists on a gzip header, so it rejects the bare deflate data.
    EXPECT_FALSE(ZlibGunzip(packed, ignored));
    QVMemReader packedSource(packed);
    QVMemBuffer back;
    QVMemWriter unpacker(back);
    // Unpacking uses the same object because the raw setting has to match on both sides.
    ASSERT_TRUE(raw.Decompress(&packedSource, &unpacker));
    EXPECT_EQ(back, text);
}

TEST(GzipStream, RefusesWhatIsNotWholeGzip) {
    const std::string text = Pattern(40000);
    QVMemBuffer packed;
    {
        QVMemReader source(text);
        QVMemWriter packer(packed);
        ASSERT_TRUE(QVCompress().Compress(&source, &packer));
    }
    // The damaged case overwrites bytes 40 to 239 and keeps the length, so it needs packed to be
    // at least 240 bytes long; the noise in 40000 characters ensures that. The last 8 bytes are
    // the checksum and length, so "no trailer" still holds all the deflate data.
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"empty", ""},
        {"plain text", "this is not gzip at all, just text"},
        {"wrong magic", "\x1f\x8c" + packed.substr(2)},
        {"cut short", packed.substr(0, packed.size() / 2)},
        {"no trailer", packed.substr(0, packed.size() - 8)},
        {"damaged", packed.substr(0, 40) + std::string(200, 'x') + packed.substr(240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVMemReader source(c.input);
        QVMemBuffer out;
        QVMemWriter writer(out);
        // Only the result is checked; out may already hold text unpacked before the fault was met.
        EXPECT_FALSE(QVCompress().Decompress(&source, &writer));
    }
    QVMemBuffer out;
    QVMemWriter writer(out);
    EXPECT_FALSE(QVCompress().Compress(nullptr, &writer));
    // This input is valid, so only the null target can cause the refusal.
    QVMemReader source(packed);
    EXPECT_FALSE(QVCompress().Decompress(&source, nullptr));
}

TEST(GzipStream, FilesInAndOut) {
    ScratchDir dir;
    const std::string text = Pattern(2 * QVCompress::kChunk); // ends on a chunk boundary
    dir.Write("plain.txt", text);
    std::FILE* in = std::fopen((dir / "plain.txt").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    QVFileReader reader(in, true);
    std::FILE* out = std::fopen((dir / "packed.gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    QVFileWriter writer(out, true);
    ASSERT_TRUE(QVCompress().Compress(&reader, &writer));
    // Closing comes before the file is read back, since stdio may still hold the last bytes in its
    // buffer.
    writer.Close();
    EXPECT_FALSE(reader.HasError());
    std::string checked;
    ASSERT_TRUE(ZlibGunzip(dir.Read("packed.gz"), checked));
    EXPECT_EQ(checked, text);
}

TEST(GzipStream, FileReaderAtTheEndAndAfterAnError) {
    ScratchDir dir;
    dir.Write("four.txt", "abcd");
    std::FILE* in = std::fopen((dir / "four.txt").c_str(), "rb");
    QVFileReader reader(in, true);
    char buffer[8];
    EXPECT_EQ(reader.Read(buffer, 4), 4u); // exactly the file: the end is not seen yet
    EXPECT_EQ(reader.Read(buffer, 4), 0u);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.Read(buffer, 4), 0u);

    // A stream opened for writing fails to read: the error sticks.
    std::FILE* writeOnly = std::fopen((dir / "w.txt").c_str(), "wb");
    QVFileReader failing(writeOnly, true);
    // A failed read returns 0 just as the end of the file does; HasError tells them apart.
    EXPECT_EQ(failing.Read(buffer, 4), 0u);
    EXPECT_TRUE(failing.HasError());
    QVMemBuffer out;
    QVMemWriter writer(out);
    // Without the error check in Compress, this would pass as a valid archive of empty input.
    EXPECT_FALSE(QVCompress().Compress(&failing, &writer));
}

TEST(GzipStream, FileWriterErrorIsSticky) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Writes to /dev/full fail for lack of space. Without a buffer the failure shows at the write
    // itself, not at a later flush. setvbuf must come before any other use of the stream.
    std::setvbuf(full, nullptr, _IONBF, 0);
    QVFileWriter writer(full, true);
    const std::string text = Pattern(100000);
    QVMemReader source(text);
    EXPECT_FALSE(QVCompress().Compress(&source, &writer));
    EXPECT_TRUE(writer.HasError());
    EXPECT_EQ(writer.Write("x", 1), 0u);
}

TEST(GzipStream, MemoryWriterGrowsByATenthAndAKilobyte) {
    QVMemBuffer target;
    QVMemWriter writer(target);
    EXPECT_EQ(writer.Write("", 0), 0u);
    const std::string block(10000, 'b');
    EXPECT_EQ(writer.Write(block.data(), 10000), 10000u);
    // For 10000 bytes this is 11000 + 1024 = 12024.
    EXPECT_GE(target.capacity(), 10000u * 110 / 100 + 1024);
    // Reserve raises the capacity only; the size stays at 10000.
    writer.Reserve(50000);
    EXPECT_GE(target.capacity(), 50000u);
    EXPECT_EQ(target.size(), 10000u);
    // Writing the target into itself appends nothing.
    EXPECT_EQ(writer.Write(target.data(), 10), 0u);
    EXPECT_EQ(target.size(), 10000u);
    // The two writes that returned 0 do not count as errors.
    EXPECT_FALSE(writer.HasError());
}

} // namespace
