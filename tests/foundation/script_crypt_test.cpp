// The operations of the script class Crypt over real container files.

#include "foundation/script_crypt.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Empty text has to fail, because it is what a failed operation returns and it would otherwise
// pass for any alphabet.
bool OnlyOf(const std::string& text, const std::string& alphabet) {
    return !text.empty() && text.find_first_not_of(alphabet) == std::string::npos;
}

const std::string kHex = "0123456789abcdef";
// Holds '-' and '_' in place of '+' and '/', and no '=', so padded output would fail the check.
const std::string kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

} // namespace

TEST(ScriptCrypt, TextFormsRoundTrip) {
    CScriptCrypt crypt;
    const CNorqString text = "Grüße, a text long enough to take several cipher blocks: 0123456789";
    struct Case {
        bool compress;
        // Case does not matter, and an unknown name falls back to hex, as "whatever" shows.
        const char* encoding;
        const std::string* alphabet;
    } cases[] = {
        {false, "", &kHex},
        {false, "hex", &kHex},
        {false, "whatever", &kHex},
        {true, "BASE64URL", &kBase64Url},
        {false, "base64url", &kBase64Url},
    };
    // Both calls get the same compression flag and encoding, since the encoded text is read back
    // with the settings the caller passes.
    for (const Case& c : cases) {
        const CNorqString encoded = crypt.Encrypt(text, c.compress, c.encoding);
        EXPECT_TRUE(OnlyOf(encoded, *c.alphabet)) << c.encoding << ": " << encoded;
        EXPECT_EQ(crypt.Decrypt(encoded, c.compress, c.encoding), text) << c.encoding;
    }
    const CNorqString base64 = crypt.Encrypt(text, true, "Base64");
    EXPECT_EQ(crypt.Decrypt(base64, true, "base64"), text);
    // Deciphering with other meanings, or garbage, gives the empty text.
    EXPECT_EQ(crypt.Decrypt("zz-not-hex", false, ""), "");
    // Hex digits also belong to the base64 alphabet, so the characters alone do not reveal the
    // wrong encoding; the result must still come out empty.
    EXPECT_EQ(crypt.Decrypt(crypt.Encrypt(text, true, ""), true, "base64"), "");
}

TEST(ScriptCrypt, VersionsOfWrittenFiles) {
    ScratchDir dir;
    CScriptCrypt crypt;
    EXPECT_EQ(crypt.GetCryptVer(), 1);
    // A version other than 1 or 2 is ignored without an error, and the previous one stays, as it
    // does for 0 further down.
    crypt.SetCryptVer(3);
    EXPECT_EQ(crypt.GetCryptVer(), 1);
    ASSERT_TRUE(crypt.WriteFile(dir / "v1.dat", "first"));
    // The first ten bytes are the magic, whose last three digits carry the version.
    EXPECT_EQ(dir.Read("v1.dat").substr(0, 10), "NQCRYPT001");

    crypt.SetCryptVer(2);
    EXPECT_EQ(crypt.GetCryptVer(), 2);
    ASSERT_TRUE(crypt.WriteFile(dir / "v2.dat", "second"));
    EXPECT_EQ(dir.Read("v2.dat").substr(0, 10), "NQCRYPT002");
    dir.Write("plain.txt", "plain content\n");
    // Encrypting an existing file follows the same version setting as WriteFile.
    ASSERT_TRUE(crypt.EncryptFile(dir / "plain.txt", dir / "plain.dat"));
    EXPECT_EQ(dir.Read("plain.dat").substr(0, 10), "NQCRYPT002");
    crypt.SetCryptVer(0);
    EXPECT_EQ(crypt.GetCryptVer(), 2);

    // Both versions read back, whatever version is set for writing.
    EXPECT_EQ(crypt.ReadFile(dir / "v1.dat"), "first");
    EXPECT_EQ(crypt.ReadFile(dir / "v2.dat"), "second");
    ASSERT_TRUE(crypt.DecryptFile(dir / "plain.dat", dir / "back.txt"));
    EXPECT_EQ(dir.Read("back.txt"), "plain content\n");
    EXPECT_EQ(crypt.GetLastError(), 0);
}

// A file that is no container and a file that does not exist both give code 1, so the code alone
// does not tell a script which it was.
TEST(ScriptCrypt, DecryptFileReportsEveryOpenFailureAsOne) {
    ScratchDir dir;
    CScriptCrypt crypt;
    dir.Write("plain.txt", "no container here");
    EXPECT_FALSE(crypt.DecryptFile(dir / "plain.txt", dir / "out.txt"));
    EXPECT_EQ(crypt.GetLastError(), 1);
    EXPECT_FALSE(crypt.DecryptFile(dir / "missing.dat", dir / "out.txt"));
    EXPECT_EQ(crypt.GetLastError(), 1);
    // The next operation brings the container's own code back.
    EXPECT_FALSE(crypt.SetKey("k", 4));
    EXPECT_EQ(crypt.GetLastError(), 18);
}

TEST(ScriptCrypt, AnotherKeyCannotReadTheFile) {
    ScratchDir dir;
    CScriptCrypt writer;
    ASSERT_TRUE(writer.WriteFile(dir / "secret.dat", "hidden text"));
    CScriptCrypt reader;
    // The text is 32 characters long, which fills the 256 bits exactly.
    ASSERT_TRUE(reader.SetKey("another key of 32 bytes, exactly", 256));
    EXPECT_EQ(reader.ReadFile(dir / "secret.dat"), "");
    EXPECT_NE(reader.GetLastError(), 0);
    // With true the content must decipher under the current key; with false the magic is enough,
    // so another key's container still counts as one.
    EXPECT_FALSE(reader.IsCryptedFile(dir / "secret.dat", true));
    EXPECT_TRUE(reader.IsCryptedFile(dir / "secret.dat", false));
    // The same key as the writer's default reads it.
    ASSERT_TRUE(reader.SetKey(QVCryptCompress::BuiltInKey, 128));
    EXPECT_EQ(reader.ReadFile(dir / "secret.dat"), "hidden text");
    // A short key is zero-filled to the bit count.
    CScriptCrypt shortKey, padded;
    ASSERT_TRUE(shortKey.SetKey("abc", 128));
    // The length is given because a string built from the pointer alone would end at the first
    // zero byte. Three letters and thirteen zeros make the 16 bytes of a 128-bit key.
    const CNorqString zeros("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    ASSERT_TRUE(padded.SetKey(zeros, 128));
    // Comparing the encrypted texts works because equal keys and equal input give equal output.
    EXPECT_EQ(shortKey.Encrypt("x", false, ""), padded.Encrypt("x", false, ""));
    EXPECT_FALSE(shortKey.SetKey("abc", 7));
    EXPECT_EQ(shortKey.GetLastError(), 18);
}

TEST(ScriptCrypt, ContainerTestAndVerify) {
    ScratchDir dir;
    CScriptCrypt crypt;
    // Nine characters agree with the magic and the tenth is a space where the version's last digit
    // belongs, so a comparison of a shorter prefix would wrongly accept this file.
    dir.Write("plain.txt", "NQCRYPT00 is not a magic");
    EXPECT_FALSE(crypt.IsCryptedFile(dir / "plain.txt", false));
    EXPECT_FALSE(crypt.IsCryptedFile(dir / "plain.txt", true));
    EXPECT_FALSE(crypt.IsCryptedFile(dir / "missing.dat", false));
    ASSERT_TRUE(crypt.WriteFile(dir / "good.dat", std::string(5000, 'z')));
    EXPECT_TRUE(crypt.IsCryptedFile(dir / "good.dat", true));
    // A cut container still has its magic but no longer deciphers.
    const std::string whole = dir.Read("good.dat");
    // Cutting at the end leaves the magic whole, so only the full check can notice the damage.
    // Reading such a file gives no partial text.
    dir.Write("cut.dat", whole.substr(0, whole.size() - 16));
    EXPECT_TRUE(crypt.IsCryptedFile(dir / "cut.dat", false));
    EXPECT_FALSE(crypt.IsCryptedFile(dir / "cut.dat", true));
    EXPECT_EQ(crypt.ReadFile(dir / "cut.dat"), "");
}

TEST(ScriptCrypt, OnlyTheModeTheFormatCarries) {
    CScriptCrypt crypt;
    EXPECT_TRUE(crypt.SetOperationMode("ecb"));
    EXPECT_TRUE(crypt.SetOperationMode("ECB"));
    EXPECT_EQ(crypt.Container().GetMode(), 0);
    // A refused mode returns false and must leave the current one in place, which the check after
    // the loop confirms.
    for (const char* mode : {"CBC", "cbc", "CFB", "OFB", ""})
        EXPECT_FALSE(crypt.SetOperationMode(mode)) << mode;
    EXPECT_EQ(crypt.Container().GetMode(), 0);
    // The level changes the container, not what reads back.
    crypt.SetCompressionLevel(9);
    const CNorqString text(2000, 'q');
    EXPECT_EQ(crypt.Decrypt(crypt.Encrypt(text, true, "base64"), true, "base64"), text);
    // Even at level 0 the compression flag has to match on both sides, so it stays true for both
    // calls.
    crypt.SetCompressionLevel(0);
    EXPECT_EQ(crypt.Decrypt(crypt.Encrypt(text, true, ""), true, ""), text);
}
