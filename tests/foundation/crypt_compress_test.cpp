/*
 * Exercises string encryption and the encrypted container files of QVCryptCompress, both by round
 * trips and with damaged input. Helpers build a container from a chosen compressed stream, or
 * decipher one back to its stream, so that tests can reach the inner layout without going through
 * the writer. A container is a header of 26 bytes (version 1) or 30 bytes (version 2) followed by
 * whole 16-byte cipher blocks. The default key and the log are shared by the process, so the test
 * that changes them also resets them.
 */
#include "foundation/qv_crypt_compress.h"

#include "foundation/log_file.h"
#include "foundation/rijndael.h"
#include "foundation/text_encodings.h"
#include "stream_test_util.h"

#include <cerrno>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using streamtest::ReadFile;
using streamtest::SampleBytes;
using streamtest::TestFile;
using streamtest::WriteFile;

namespace {

using Err = QVCryptCompress::CryptErr;

// Reads four bytes, lowest first. The uint8_t casts matter because char may be signed: a byte 0xff
// would otherwise widen to 0xffffffff and spoil the upper bits. The caller must make sure that at
// + 4 does not pass the end.
uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Overwrites four bytes in place, lowest first; the string must already be long enough, as nothing
// is appended.
void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = char(v >> (8 * i));
}

std::string Le32Bytes(uint32_t v) {
    std::string s(4, '\0');
    PutLe32(s, 0, v);
    return s;
}

// Adds the text up as little-endian 32-bit words, wrapping at 2^32. One to three bytes left over
// at the end are not counted: of 100003 bytes the last 3 have no influence.
uint32_t WordSum(const std::string& s, size_t from = 0) {
    uint32_t sum = 0;
    for (size_t i = from; i + 4 <= s.size(); i += 4)
        sum += Le32(s, i);
    return sum;
}

// compressBound gives the worst-case size for the buffer; compress2 then replaces n with the real
// length, to which the result is cut.
std::string Zlib(const std::string& s) {
    uLongf n = compressBound(s.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
              s.size(), Z_DEFAULT_COMPRESSION);
    out.resize(n);
    return out;
}

// A container built by hand around a given compressed stream, so that a
// test can put anything into it while the header stays consistent.
std::string BuildContainer(int version, const std::string& stream, uint64_t plainSize) {
    std::string payload = stream;
    // Rounds up to whole cipher blocks: a stream of 20 bytes becomes 32, and the 12 added zeros
    // are recorded in the header as padding.
    payload.resize((payload.size() + 15) / 16 * 16, '\0');
    CRijndael aes;
    aes.MakeKey(reinterpret_cast<const unsigned char*>(QVCryptCompress::BuiltInKey), 16);
    auto* p = reinterpret_cast<unsigned char*>(payload.data());
    aes.EncryptBlocks(p, p, payload.size());
    std::string file = version == 2 ? QVCryptCompress::MagicV2 : QVCryptCompress::MagicV1;
    // The sum of the plain data is written as 0, and a container built this way still reads back
    // correctly. The second sum must be taken after enciphering, because it covers the padded
    // payload as it stands in the file.
    file += Le32Bytes(0) + Le32Bytes(WordSum(payload)) +
            Le32Bytes(uint32_t(payload.size() - stream.size()));
    // The low half of the plain size sits at offset 22 in both versions. Version 2 adds the high
    // half at 26, which makes its header 4 bytes longer.
    file += Le32Bytes(uint32_t(plainSize));
    if (version == 2)
        file += Le32Bytes(uint32_t(plainSize >> 32));
    return file + payload;
}

// In version 2 these eight bytes stand before each compressed chunk, inside the enciphered stream.
std::string ChunkHead(uint32_t plain, uint32_t compressed) {
    return Le32Bytes(plain) + Le32Bytes(compressed);
}

// The deciphered compressed stream of a container file.
std::string DecipherStream(const std::string& file) {
    // The magic takes 10 bytes and is followed by four 32-bit fields in version 1 (10 + 16 = 26)
    // or five in version 2 (30).
    size_t header = file.compare(0, 10, QVCryptCompress::MagicV2) == 0 ? 30 : 26;
    std::string payload = file.substr(header);
    CRijndael aes;
    aes.MakeKey(reinterpret_cast<const unsigned char*>(QVCryptCompress::BuiltInKey), 16);
    auto* p = reinterpret_cast<unsigned char*>(payload.data());
    aes.DecryptBlocks(p, p, payload.size());
    // Offset 18 holds the number of padding bytes; without this cut the zeros would look like a
    // further chunk head.
    payload.resize(payload.size() - Le32(file, 18));
    return payload;
}

// Stops at the first read of 0 bytes, which stands for the end as well as for a failure, so
// callers must compare the data or ask for the last error.
std::string ReadAll(QVCryptCompress& crypt, size_t step) {
    std::string out;
    std::string buf(step, '\0');
    size_t got;
    while ((got = crypt.Read(buf.data(), step)) > 0)
        out.append(buf.data(), got);
    return out;
}

// The set contains the dot entries too, which does no harm when two snapshots are compared. A
// folder that cannot be opened gives an empty set.
std::set<std::string> FolderEntries() {
    std::set<std::string> names;
    DIR* d = opendir(".");
    while (dirent* e = d ? readdir(d) : nullptr)
        names.insert(e->d_name);
    if (d)
        closedir(d);
    return names;
}

} // namespace

TEST(CryptString, RoundTripsInEveryFormat) {
    // The lengths lie below one cipher block, exactly on it and far above it; the last text has
    // bytes outside ASCII and characters special to XML.
    const std::string texts[] = {"a", "abc", "exactly 16 bytes", std::string(1000, 'z'),
                                 "K\xc3\xa4se & <xml> \"quoted\""};
    // No format at all is accepted too, and the mixed spellings check that case does not matter in
    // the names.
    const char* formats[] = {nullptr, "hex", "base64", "BASE64", "base64url", "Base64URL"};
    QVCryptCompress crypt;
    for (const std::string& text : texts) {
        for (const char* format : formats) {
            for (bool compress : {false, true}) {
                SCOPED_TRACE(text.substr(0, 10) + " " + (format ? format : "(none)") +
                             (compress ? " compressed" : ""));
                CNorqString enc, dec;
                ASSERT_TRUE(crypt.EncryptString(enc, CNorqString(text), compress, format));
                EXPECT_TRUE(crypt.DecryptString(dec, enc, compress, format));
                EXPECT_EQ(dec, text);
                EXPECT_EQ(enc.find('\n'), std::string::npos);
                if (format && strcasecmp(format, "base64url") == 0) {
                    EXPECT_EQ(enc.find_first_of("=+/"), std::string::npos);
                }
            }
        }
    }
    CNorqString enc = "stale";
    // Empty input counts as a failure, and the output is cleared rather than left at its old
    // value.
    EXPECT_FALSE(crypt.EncryptString(enc, CNorqString(""), true, "base64"));
    EXPECT_EQ(enc, "");
}

TEST(CryptString, FormsOfAbc) {
    QVCryptCompress crypt;
    CNorqString hex, b64, url;
    crypt.EncryptString(hex, "abc", false, nullptr);
    crypt.EncryptString(b64, "abc", false, "base64");
    crypt.EncryptString(url, "abc", false, "base64url");
    // Three characters are filled up to one block of 16 bytes, which gives 32 hex digits. Base64
    // needs 24 characters for 16 bytes, the last two being padding, and the URL form drops those
    // and keeps 22.
    EXPECT_EQ(hex.size(), 32u); // one block
    EXPECT_EQ(b64.size(), 24u);
    EXPECT_EQ(b64.substr(22), "==");
    EXPECT_EQ(url.size(), 22u);
    // The three are the same 16 bytes.
    QVMemBuffer<char> a, b;
    HexToBytes(hex, a);
    Base64Decode(url, b, true);
    EXPECT_EQ(std::string(a.Data(), 16), std::string(b.Data(), 16));
}

TEST(CryptString, RefusesBadCompressedForms) {
    QVCryptCompress crypt;
    CNorqString good;
    ASSERT_TRUE(crypt.EncryptString(good, "some text to compress", true, "hex"));
    ASSERT_EQ(Le32(std::string(8, '\0'), 0), 0u);
    // The compressed form starts with the plain length as four little-endian bytes that are not
    // enciphered, here eight hex digits. Replacing them leaves the stream behind them intact. The
    // text has 21 characters, so the true value is 15000000.
    auto withLength = [&](const char* lengthHex) {
        CNorqString r(lengthHex);
        r += good.substr(8);
        return r;
    };
    // The first case leaves only 11 bytes behind the length, less than one block. The last one
    // drops 32 hex digits, which is one whole block of 16 bytes.
    const CNorqString cases[] = {
        CNorqString("00112233445566778899aabbccddee"), // 15 bytes
        withLength("00000000"),                        // stored length 0
        withLength("00000040"),                        // 0x40000000: over the limit
        withLength("ffffff3f"),           // at the limit, but the stream gives fewer bytes
        withLength("16000000"),           // one byte more than the text
        withLength("14000000"),           // one byte less
        good.substr(0, good.size() - 32), // stream cut short
    };
    for (const CNorqString& c : cases) {
        SCOPED_TRACE(c);
        CNorqString out = "stale";
        EXPECT_FALSE(crypt.DecryptString(out, c, true, "hex"));
        EXPECT_EQ(out, "");
    }
    CNorqString out;
    // With the correct length put back the same stream is accepted, so the refusals above come
    // from the length alone.
    EXPECT_TRUE(crypt.DecryptString(out, withLength("15000000"), true, "hex"));
    EXPECT_EQ(out, "some text to compress");
    // Malformed text forms.
    EXPECT_FALSE(crypt.DecryptString(out, "zz", false, "hex"));
    // The plus sign belongs to the ordinary base64 alphabet, not to the URL one.
    EXPECT_FALSE(crypt.DecryptString(out, "a+b", false, "base64url"));
}

TEST(CryptString, UncompressedFormStopsAtZeroAndCompletesBlocks) {
    QVCryptCompress crypt;
    CNorqString enc, dec;
    // 18 characters fill two blocks, so 32 bytes or 64 hex digits. The uncompressed form carries
    // no length; the text ends at the first zero of the padding.
    crypt.EncryptString(enc, "0123456789abcdefXY", false, "hex"); // two blocks
    ASSERT_EQ(enc.size(), 64u);
    EXPECT_TRUE(crypt.DecryptString(dec, enc, false, "hex"));
    EXPECT_EQ(dec, "0123456789abcdefXY");
    // An incomplete last block is completed with zeros: the first block
    // still deciphers.
    EXPECT_TRUE(crypt.DecryptString(dec, enc.substr(0, 40), false, "hex"));
    // 40 digits are one full block and 4 bytes of the next. Only the first 16 characters can be
    // compared, since the completed second block deciphers to something unrelated.
    EXPECT_EQ(dec.substr(0, 16), "0123456789abcdef");
}

TEST(CryptKeys, SettingsAndRefusals) {
    QVCryptCompress crypt;
    EXPECT_FALSE(crypt.SetKey("KorvTelmaBrisune", 0));
    EXPECT_EQ(crypt.GetLastError(), Err::ErrKey);
    // 64 bits give an 8-byte key, which the cipher refuses; the object is
    // then without a key, never silently on the old one.
    EXPECT_FALSE(crypt.SetKey("KorvTelmaBrisune", 64));
    CNorqString enc = "stale";
    EXPECT_FALSE(crypt.EncryptString(enc, "abc", false, "hex"));
    EXPECT_EQ(enc, "");
    // Without a key, writing a container is refused just like enciphering a string.
    EXPECT_FALSE(crypt.EncryptToFile(TestFile("c"), "abc", 3));

    QVCryptCompress builtIn;
    CNorqString reference;
    builtIn.EncryptString(reference, "abc", false, "hex");
    for (int bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        // Five characters are filled up to 16, 24 or 32 bytes, depending on the key length.
        ASSERT_TRUE(crypt.SetKey("short", bits)); // zero-filled
        CNorqString dec;
        ASSERT_TRUE(crypt.EncryptString(enc, "abc", false, "hex"));
        EXPECT_NE(enc, reference);
        EXPECT_TRUE(crypt.DecryptString(dec, enc, false, "hex"));
        EXPECT_EQ(dec, "abc");
    }
    // The key text is taken up to the key length.
    ASSERT_TRUE(crypt.SetKey("KorvTelmaBrisuneEXTRA", 128));
    EXPECT_TRUE(crypt.EncryptString(enc, "abc", false, "hex"));
    // 128 bits take the first 16 characters. The result equals the one made with the built-in key,
    // so the characters after them play no part.
    EXPECT_EQ(enc, reference);
}

TEST(CryptKeys, ModesAndVersions) {
    QVCryptCompress crypt;
    // The mode name is compared without regard to case. The refused names below, null included,
    // leave the mode at 0.
    EXPECT_TRUE(crypt.SetMode("ecb"));
    EXPECT_FALSE(crypt.SetMode("CBC"));
    EXPECT_FALSE(crypt.SetMode("cfb"));
    EXPECT_FALSE(crypt.SetMode("XTS"));
    EXPECT_FALSE(crypt.SetMode(nullptr));
    EXPECT_EQ(crypt.GetMode(), 0);

    // Version 0 is taken as version 1. Any unsupported number, such as 3 or 7, leaves the object
    // at version 0, where it cannot create a file until SetVersion gets a valid one.
    EXPECT_EQ(QVCryptCompress(0).GetVersion(), 1);
    QVCryptCompress bad(3);
    EXPECT_EQ(bad.GetVersion(), 0);
    EXPECT_EQ(bad.GetLastError(), Err::ErrMagic);
    EXPECT_EQ(bad.CreateForWrite(TestFile("c")), 0);
    bad.SetVersion(7);
    EXPECT_EQ(bad.GetVersion(), 0);
    bad.SetVersion(2);
    EXPECT_EQ(bad.GetVersion(), 2);
}

TEST(CryptKeys, DefaultKeyIsASettingAndNeverLogged) {
    CLogFile* log = GetLogFile();
    std::string logName = TestFile("log.txt");
    // The log is shared by the whole process and must be running before the first key is set, or
    // the search at the end would prove nothing.
    log->SetFileName(CNorqString(logName));
    log->SetEnabled(true);

    ASSERT_TRUE(QVCryptCompress::SetDefaultKey("CatalogueOwnKey!CatalogueOwnKey!", 256));
    QVCryptCompress own;
    own.SetMode("CBC");
    own.SetKey("CatalogueOwnKey!", 64); // refused, logged without the key
    // The refused call before this one left the object without a key, so a valid one has to be set
    // again before enciphering.
    own.SetKey("CatalogueOwnKey!CatalogueOwnKey!", 256);
    CNorqString enc, dec;
    ASSERT_TRUE(own.EncryptString(enc, "secret", false, "hex"));
    // An object takes the default key when it is constructed. The reset must therefore come before
    // builtIn is created, and the default is set once more before again is created.
    QVCryptCompress::ResetDefaultKey();

    QVCryptCompress builtIn;
    builtIn.DecryptString(dec, enc, false, "hex");
    EXPECT_NE(dec, "secret");
    ASSERT_TRUE(QVCryptCompress::SetDefaultKey("CatalogueOwnKey!CatalogueOwnKey!", 256));
    QVCryptCompress again;
    EXPECT_TRUE(again.DecryptString(dec, enc, false, "hex"));
    EXPECT_EQ(dec, "secret");
    QVCryptCompress::ResetDefaultKey();
    EXPECT_FALSE(QVCryptCompress::SetDefaultKey("tooshort", 64));

    // The log has to be flushed and closed before its file is read back.
    log->Flush();
    log->SetEnabled(false);
    log->Close();
    std::string text = ReadFile(logName);
    // Finding both refusals shows that the calls were really logged, which gives the missing key
    // texts below their meaning.
    EXPECT_NE(text.find("CBC"), std::string::npos);
    EXPECT_NE(text.find("Incorrect key length"), std::string::npos);
    EXPECT_EQ(text.find("CatalogueOwnKey"), std::string::npos);
    EXPECT_EQ(text.find(QVCryptCompress::BuiltInKey), std::string::npos);
}

TEST(CryptContainer, EmptyWriteGivesHeaderOnlyFile) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        std::string path = TestFile(version == 1 ? "v1" : "v2");
        QVCryptCompress crypt(version);
        ASSERT_EQ(crypt.CreateForWrite(CNorqString(path)), version);
        // Null data or a size of 0 writes nothing and is no error: Close still succeeds and leaves
        // a bare header.
        EXPECT_EQ(crypt.Write(nullptr, 5), 0u);
        EXPECT_EQ(crypt.Write("x", 0), 0u);
        ASSERT_TRUE(crypt.Close());
        std::string file = ReadFile(path);
        ASSERT_EQ(file.size(), version == 1 ? 26u : 30u);
        EXPECT_EQ(file.substr(0, 10), version == 1 ? "NQCRYPT001" : "NQCRYPT002");
        EXPECT_EQ(Le32(file, 22), 0u);
        // Such a file can be written but not opened, because a reader asks for at least one cipher
        // block behind the header.
        EXPECT_EQ(crypt.OpenForRead(CNorqString(path)), 0);
        EXPECT_EQ(crypt.GetLastError(), Err::ErrShortFile);
    }
}

TEST(CryptContainer, RoundTripsAndHeaderFields) {
    const std::string data = SampleBytes(100003);
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        std::string path = TestFile(version == 1 ? "v1" : "v2");
        QVCryptCompress crypt(version);
        ASSERT_TRUE(crypt.EncryptToFile(CNorqString(path), data.data(), data.size()));
        std::string file = ReadFile(path);
        size_t header = version == 1 ? 26 : 30;
        // The sum at offset 10 covers the plain data, the one at 14 the enciphered payload
        // including its padding.
        EXPECT_EQ(Le32(file, 10), WordSum(data));
        EXPECT_EQ(Le32(file, 14), WordSum(file, header));
        EXPECT_EQ((file.size() - header) % 16, 0u);
        EXPECT_LT(Le32(file, 18), 16u);
        EXPECT_EQ(Le32(file, 22), data.size());

        QVCryptCompress reader(3 - version); // the file's magic decides
        ASSERT_EQ(reader.OpenForRead(CNorqString(path)), version);
        EXPECT_EQ(reader.GetPlainSize(), data.size());
        EXPECT_EQ(ReadAll(reader, 4096), data);
        EXPECT_EQ(reader.Read(file.data(), 10), 0u); // at the end
        // The error code tells a normal end from a failure, as Read returns 0 for both.
        EXPECT_EQ(reader.GetLastError(), Err::ErrNone);
    }
}

TEST(CryptContainer, Version2ChunksOf8MiB) {
    const size_t MiB = 1 << 20;
    const std::string data = SampleBytes(20 * MiB, 3);
    std::string stepped = TestFile("stepped");
    std::string whole = TestFile("whole");
    {
        QVCryptCompress crypt(2);
        ASSERT_TRUE(crypt.CreateForWrite(CNorqString(stepped)));
        // Writes pieces of 8, 8 and 4 MiB, each of which becomes one chunk.
        for (size_t at = 0; at < data.size(); at += 8 * MiB)
            crypt.Write(data.data() + at, std::min(8 * MiB, data.size() - at));
        ASSERT_TRUE(crypt.Close());
        // One write of everything is cut the same way: no chunk grows past
        // what a reader accepts.
        ASSERT_TRUE(crypt.CreateForWrite(CNorqString(whole)));
        ASSERT_EQ(crypt.Write(data.data(), data.size()), data.size());
        ASSERT_TRUE(crypt.Close());
    }
    std::string file = ReadFile(stepped);
    EXPECT_EQ(file, ReadFile(whole));
    std::string stream = DecipherStream(file);
    std::vector<uint32_t> chunks;
    // Each step passes the 8-byte head and the compressed length stored in its second word; the
    // first word, the plain length, is what gets collected.
    for (size_t at = 0; at + 8 <= stream.size(); at += 8 + Le32(stream, at + 4))
        chunks.push_back(Le32(stream, at));
    EXPECT_EQ(chunks, (std::vector<uint32_t>{8 * MiB, 8 * MiB, 4 * MiB}));

    QVCryptCompress reader;
    ASSERT_EQ(reader.OpenForRead(CNorqString(stepped)), 2);
    std::string buf(MiB, '\0');
    std::string back;
    size_t got, pieces = 0;
    while ((got = reader.Read(buf.data(), MiB)) > 0) {
        // Chunk sizes are multiples of 1 MiB, so each read is filled completely and 20 MiB take
        // exactly 20 reads.
        EXPECT_EQ(got, MiB);
        back.append(buf.data(), got);
        ++pieces;
    }
    EXPECT_EQ(pieces, 20u);
    // Compared as a condition, since EXPECT_EQ would print both texts of 20 MiB on a mismatch.
    EXPECT_TRUE(back == data);
}

TEST(CryptContainer, OpenErrors) {
    std::string good = TestFile("good");
    QVCryptCompress crypt;
    const std::string data = SampleBytes(3000);
    ASSERT_TRUE(crypt.EncryptToFile(CNorqString(good), data.data(), data.size()));
    const std::string file = ReadFile(good);

    struct Case {
        const char* what;
        std::string bytes;
        Err err;
    };
    std::vector<Case> cases;
    // Offset 26 is the first payload byte of a version 1 file. With the middle and the last byte,
    // the cases show that the checksum covers the payload to its end.
    for (size_t at : {size_t(26), file.size() / 2, file.size() - 1}) {
        std::string flipped = file;
        flipped[at] ^= 0x01;
        cases.push_back({"flipped payload byte", flipped, Err::ErrChecksum});
    }
    // 41 is one byte less than the 26-byte header and one 16-byte block.
    cases.push_back({"cut below header + one block", file.substr(0, 41), Err::ErrShortFile});
    cases.push_back({"other magic", "NQCRYPT003" + file.substr(10), Err::ErrMagic});
    cases.push_back({"plain text", std::string(100, 'x'), Err::ErrMagic});
    cases.push_back({"short magic", "NQCRY", Err::ErrRead});
    // Four zero bytes add nothing to the word sum, so the checksum still holds and only the
    // incomplete block can cause the error.
    cases.push_back({"partial block", file + std::string(4, '\0'), Err::ErrRead});
    std::string badPadding = file;
    // Padding ranges from 0 to 15; a value of 16 would mean a block without any content.
    PutLe32(badPadding, 18, 16);
    cases.push_back({"padding of a whole block", badPadding, Err::ErrRead});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TestFile("bad");
        WriteFile(path, c.bytes);
        EXPECT_EQ(crypt.OpenForRead(CNorqString(path)), 0);
        EXPECT_EQ(crypt.GetLastError(), c.err);
        char buf[16];
        // After a failed open there is nothing to read, even though the same object is used for
        // each case.
        EXPECT_EQ(crypt.Read(buf, sizeof buf), 0u);
    }
    EXPECT_EQ(crypt.OpenForRead(CNorqString(TestFile("missing"))), 0);
    EXPECT_EQ(crypt.GetLastError(), Err::ErrOpen);
}

TEST(CryptContainer, InvalidChunksAreRefusedWhileReading) {
    const std::string text = "hello, chunk";
    const std::string z = Zlib(text);
    struct Case {
        const char* what;
        int version;
        std::string stream;
        uint64_t plainSize;
        Err err;
    };
    // The text has 12 characters, so 13 and 11 are wrong by one. Heads with impossible lengths end
    // in ErrChunk; a head that fits the stream but not what inflating it yields ends in ErrLength.
    const Case cases[] = {
        {"plain length over the limit", 2, ChunkHead(100000001, uint32_t(z.size())) + z,
         text.size(), Err::ErrChunk},
        {"compressed length over the limit", 2, ChunkHead(12, 0x2800001) + z, text.size(),
         Err::ErrChunk},
        {"zero plain length", 2, ChunkHead(0, uint32_t(z.size())) + z, text.size(), Err::ErrChunk},
        {"zero compressed length", 2, ChunkHead(12, 0) + z, text.size(), Err::ErrChunk},
        {"compressed length past the stream", 2, ChunkHead(12, uint32_t(z.size()) + 50) + z,
         text.size(), Err::ErrChunk},
        {"second head cut short", 2, ChunkHead(12, uint32_t(z.size())) + z + "abc", 24,
         Err::ErrChunk},
        {"stated length too large", 2, ChunkHead(13, uint32_t(z.size())) + z, 13, Err::ErrLength},
        {"stated length too small", 2, ChunkHead(11, uint32_t(z.size())) + z, 12, Err::ErrLength},
        {"not a zlib stream", 2, ChunkHead(12, 12) + "not deflate!", 12, Err::ErrLength},
        // A version-1 header may claim 4 GiB; nothing of that size is
        // reserved, and the short stream is found out.
        {"v1 plain size of 4 GiB", 1, z, 0xFFFFFFFFu, Err::ErrLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TestFile("chunk");
        WriteFile(path, BuildContainer(c.version, c.stream, c.plainSize));
        QVCryptCompress crypt;
        // Opening succeeds for each case, as header, checksum and padding are consistent. The
        // fault shows only when the chunks are read.
        ASSERT_EQ(crypt.OpenForRead(CNorqString(path)), c.version);
        std::string buf(64, '\0');
        size_t total = 0, got;
        while ((got = crypt.Read(buf.data(), buf.size())) > 0)
            total += got;
        EXPECT_EQ(crypt.GetLastError(), c.err);
        CNorqString whole = "stale";
        // The one-call form must fail too, and must not hand out what was read before the fault.
        EXPECT_FALSE(crypt.ReadFileToString(CNorqString(path), whole));
        EXPECT_EQ(whole, "");
    }
    // The hand-built form itself is sound.
    std::string path = TestFile("ok");
    WriteFile(path, BuildContainer(2, ChunkHead(12, uint32_t(z.size())) + z, 12));
    QVCryptCompress crypt;
    CNorqString whole;
    EXPECT_TRUE(crypt.ReadFileToString(CNorqString(path), whole));
    EXPECT_EQ(whole, text);
}

TEST(CryptContainer, FilesAndDetection) {
    std::string plain = TestFile("plain.txt");
    std::string container = TestFile("container");
    std::string back = TestFile("back.txt");
    // The explicit length 5 keeps the zero byte at the start of the tail, so the test notices if
    // file contents are treated as zero-terminated text.
    const std::string data = SampleBytes(50000) + std::string("\0tail", 5);
    WriteFile(plain, data);

    QVCryptCompress crypt(2);
    ASSERT_TRUE(crypt.EncryptFile(CNorqString(plain), CNorqString(container)));
    EXPECT_FALSE(crypt.EncryptFile(CNorqString(TestFile("missing")), CNorqString(container)));
    EXPECT_EQ(crypt.GetLastError(), Err::ErrOpen);
    // The failed call did not touch the container.
    ASSERT_EQ(crypt.OpenForRead(CNorqString(container)), 2);
    ASSERT_TRUE(crypt.DecryptToFile(CNorqString(back)));
    EXPECT_TRUE(ReadFile(back) == data);
    EXPECT_FALSE(crypt.DecryptToFile(CNorqString("no-such-folder/x")));

    CNorqString text;
    EXPECT_TRUE(crypt.ReadFileToString(CNorqString(container), text));
    EXPECT_TRUE(text == data);

    EXPECT_TRUE(crypt.IsContainerFile(CNorqString(container), false));
    EXPECT_TRUE(crypt.IsContainerFile(CNorqString(container), true));
    EXPECT_FALSE(crypt.IsContainerFile(CNorqString(plain), true));
    std::string flipped = ReadFile(container);
    // Offset 40 lies behind the 30-byte header of version 2. The quick test does not look at the
    // payload and still accepts the file; only the verifying one refuses it.
    flipped[40] ^= 0x10;
    std::string bad = TestFile("flipped");
    WriteFile(bad, flipped);
    EXPECT_TRUE(crypt.IsContainerFile(CNorqString(bad), false));
    EXPECT_FALSE(crypt.IsContainerFile(CNorqString(bad), true));
    // A failed verification is reported as ErrOpen, whereas OpenForRead itself gives ErrChecksum
    // for a flipped payload byte.
    EXPECT_EQ(crypt.GetLastError(), Err::ErrOpen);

    // Verifying deciphers into nothing: no file appears in the current
    // folder (a private one here, as other tests share the run folder).
    std::string dir = TestFile("dir");
    // A folder left by an earlier run is accepted.
    ASSERT_EQ(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    auto before = FolderEntries();
    EXPECT_TRUE(crypt.IsContainerFile(CNorqString("../" + container), true));
    EXPECT_EQ(FolderEntries(), before);
    // The test paths are relative, so the working folder must be restored before they are used
    // again.
    ASSERT_EQ(chdir(".."), 0);

    EXPECT_EQ(QVCryptCompress::IsLegacyScrambledFile(CNorqString(container)), 0u);
    EXPECT_EQ(QVCryptCompress::IsLegacyScrambledFile(CNorqString(TestFile("missing"))), 0u);
}

TEST(CryptContainer, ReadTextFileMaybeEncrypted) {
    std::string plain = TestFile("plain.txt");
    std::string container = TestFile("container");
    WriteFile(plain, "plain text");
    QVCryptCompress crypt;
    ASSERT_TRUE(crypt.EncryptToFile(CNorqString(container), "ciphered text", 13));
    CNorqString out;
    // The result tells the kind of file: -1 for a container, 1 for plain text and 0 for a failure,
    // which also empties the output.
    EXPECT_EQ(QVCryptCompress::ReadTextFileMaybeEncrypted(CNorqString(container), out), -1);
    EXPECT_EQ(out, "ciphered text");
    EXPECT_EQ(QVCryptCompress::ReadTextFileMaybeEncrypted(CNorqString(plain), out), 1);
    EXPECT_EQ(out, "plain text");
    EXPECT_EQ(QVCryptCompress::ReadTextFileMaybeEncrypted(CNorqString(TestFile("none")), out), 0);
    EXPECT_EQ(out, "");
    std::string damaged = ReadFile(container);
    damaged.back() ^= 1;
    WriteFile(container, damaged);
    // A damaged container is a failure; its raw bytes are not passed on as plain text.
    EXPECT_EQ(QVCryptCompress::ReadTextFileMaybeEncrypted(CNorqString(container), out), 0);
}

TEST(CryptContainer, WriteErrorsComeOutOfClose) {
    QVCryptCompress crypt;
    EXPECT_EQ(crypt.CreateForWrite(CNorqString("no-such-folder/c")), 0);
    EXPECT_EQ(crypt.GetLastError(), Err::ErrOpen);
    EXPECT_EQ(crypt.Write("abc", 3), 0u);
    // Close reports on a file being written, and the failed creation left none, so it succeeds.
    EXPECT_TRUE(crypt.Close()); // nothing was being written

    // A full device: every write fails, and Close says so.
    if (FILE* probe = fopen("/dev/full", "wb")) {
        fclose(probe);
        QVCryptCompress full(2);
        ASSERT_EQ(full.CreateForWrite(CNorqString("/dev/full")), 2);
        // 9 MiB is more than one chunk of 8 MiB, so data is left over for Close after a full
        // chunk.
        std::string data = SampleBytes(9 << 20);
        // Write reports the full size even though the device takes nothing, so a caller has to
        // check Close to learn whether the file is complete.
        EXPECT_EQ(full.Write(data.data(), data.size()), data.size());
        EXPECT_FALSE(full.Close());
    }
}
