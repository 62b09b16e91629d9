/*
 * Checks the MD5, SHA-256 and SHA-512 helpers against known digests and against each other.
 * Digests come from three routes, namely whole buffers, open FILE handles and objects fed piece by
 * piece, and the same bytes must give the same result on each route tried. The failure tests start
 * with a stale output string, because a failed call has to clear it as well as answer false. The
 * file functions take over the handle and close it, on failure too.
 */
#include "foundation/hashes.h"
#include "foundation/text_encodings.h"

#include "stream_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>

using streamtest::TestFile;
using streamtest::WriteFile;

namespace {

// Goes through the incremental class; Final has to run before HexDigest, which is empty until
// then.
std::string Md5Hex(const std::string& s) {
    CMd5 md5;
    md5.Update(s.data(), s.size());
    md5.Final();
    return md5.HexDigest();
}

std::string Sha256(const std::string& s) {
    CNorqString out;
    Sha256Hex(s.data(), s.size(), out);
    return out;
}

std::string Sha512(const std::string& s) {
    CNorqString out;
    Sha512Hex(s.data(), s.size(), out);
    return out;
}

// One million letters make the long input of the standard vectors and span many hash blocks.
const std::string Million(1000000, 'a');

} // namespace

// Vectors of RFC 1321 and FIPS 180-4.
TEST(Hashes, StandardVectors) {
    struct Case {
        std::string in, md5, sha256, sha512;
    };
    const Case cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215ef0796a20bcaaae116d3876c664a",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
         "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
        {Million, "7707d6ae4e027c70eea2a935c2296f21",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Case& c : cases) {
        // Twenty characters identify the case without printing the million-letter input on a
        // failure.
        SCOPED_TRACE(c.in.substr(0, 20));
        EXPECT_EQ(Md5Hex(c.in), c.md5);
        EXPECT_EQ(Sha256(c.in), c.sha256);
        EXPECT_EQ(Sha512(c.in), c.sha512);
    }
}

// A buffer of length zero is refused, while an empty file is valid input and gives the well-known
// digest of no bytes.
TEST(Hashes, EmptyBufferGivesNoDigestButEmptyFileDoes) {
    CNorqString out = "stale";
    EXPECT_FALSE(Sha256Hex("", 0, out));
    EXPECT_EQ(out, "");
    out = "stale";
    // A null buffer is refused even though the length claims five bytes.
    EXPECT_FALSE(Sha512Hex(nullptr, 5, out));
    EXPECT_EQ(out, "");

    std::string path = TestFile("empty");
    WriteFile(path, "");
    EXPECT_TRUE(Md5HexOfFile(fopen(path.c_str(), "rb"), out));
    EXPECT_EQ(out, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(Sha256HexOfFile(fopen(path.c_str(), "rb"), out));
    EXPECT_EQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Hashes, FileDigestsReadFromThePositionToTheEnd) {
    std::string path = TestFile("data");
    std::string data = streamtest::SampleBytes(5000);
    WriteFile(path, "skip" + data);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // Skips the four bytes of "skip", so the digest matches that of data alone only if the
    // function does not rewind.
    fseek(f, 4, SEEK_SET);
    CNorqString out;
    EXPECT_TRUE(Md5HexOfFile(f, out)); // closes f
    EXPECT_EQ(out, Md5Hex(data));
    // The first call closed the handle, so the file is opened and positioned again.
    f = fopen(path.c_str(), "rb");
    fseek(f, 4, SEEK_SET);
    EXPECT_TRUE(Sha256HexOfFile(f, out));
    EXPECT_EQ(out, Sha256(data));
}

TEST(Hashes, FileErrorsGiveFalse) {
    CNorqString out = "stale";
    EXPECT_FALSE(Md5HexOfFile(nullptr, out));
    EXPECT_EQ(out, "");
    // A handle that cannot be read from.
    std::string path = TestFile("wo");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    EXPECT_FALSE(Sha256HexOfFile(f, out));
    EXPECT_EQ(out, "");
}

TEST(Hashes, AHandleInErrorStateIsClosedToo) {
    std::string path = TestFile("err");
    for (bool md5 : {true, false}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        EXPECT_EQ(fgetc(f), EOF); // a read on a write handle sets the error state
        ASSERT_TRUE(ferror(f));
        // The descriptor number is taken now because f must not be touched once the call has
        // closed it.
        const int fd = fileno(f);
        CNorqString out = "stale";
        EXPECT_FALSE(md5 ? Md5HexOfFile(f, out) : Sha256HexOfFile(f, out));
        EXPECT_EQ(out, "");
        // Cleared so that EBADF can only come from the fcntl call, which proves the descriptor is
        // closed.
        errno = 0;
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor left open";
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(Hashes, PiecewiseUpdatesAndInitRestart) {
    std::string data = streamtest::SampleBytes(100000, 7);
    CSha512 sha;
    // Init must discard these seven bytes, or the final digest would differ from that of data.
    sha.Update("garbage", 7);
    sha.Init();
    // 777 is no multiple of the 128-byte SHA-512 block, so bytes are carried over between updates.
    // 128 full pieces cover 99456 bytes, and the last update gets the remaining 544.
    for (size_t i = 0; i < data.size(); i += 777)
        sha.Update(data.data() + i, std::min<size_t>(777, data.size() - i));
    unsigned char digest[CSha512::DigestSize];
    ASSERT_TRUE(sha.Final(digest));
    CNorqString hex;
    BytesToHex(digest, sizeof digest, hex);
    EXPECT_EQ(hex, Sha512(data));

    CMd5 md5;
    EXPECT_EQ(md5.HexDigest(), ""); // Final has not run
}
