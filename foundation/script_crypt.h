// The operations behind the script class Crypt: one encryption-compression
// container object (QVCryptCompress) with the answers scripts get from it.
//
// Every failure is a false or empty answer; the code stays readable through
// GetLastError (the container's codes; DecryptFile reports every failure to
// open its source as 1). The stored formats are those of the container: it
// enciphers each block on its own, so SetOperationMode takes only "ECB" and
// answers false for a mode the format does not carry.
#pragma once

#include "foundation/norq_string.h"
#include "foundation/qv_crypt_compress.h"

#include <cstdint>

class CScriptCrypt {
public:
    // Container version 1, the default key, the compressor's default level.
    CScriptCrypt() : m_crypt(0) {}

    // setCryptVer: 1 or 2 for files written later; other numbers are ignored.
    void SetCryptVer(int version) { m_crypt.SetVersion(version); }
    int GetCryptVer() const { return m_crypt.GetVersion(); }

    // encrypt: the text's bytes, compressed first when asked, as lowercase
    // hexadecimal, or as base64 / base64url when the encoding names one of
    // them (any case). The empty text on failure.
    CNorqString Encrypt(const CNorqString& text, bool compress, const CNorqString& encoding);
    // decrypt: the reverse, with the same meanings; "" when it fails. Without
    // a key of the object's own, texts are enciphered like files, with the
    // catalogue's file key, and deciphered with it first, then with the
    // default key of older texts.
    CNorqString Decrypt(const CNorqString& text, bool compressed, const CNorqString& encoding);

    // writeFile: the text's bytes as a container of the current version.
    bool WriteFile(const CNorqString& file, const CNorqString& text);
    // readFile: the whole content of a container or legacy file; "" on failure.
    CNorqString ReadFile(const CNorqString& file);
    // encryptFile: the plain source becomes the container target.
    bool EncryptFile(const CNorqString& source, const CNorqString& target);
    // decryptFile: the container source deciphered into the plain target.
    bool DecryptFile(const CNorqString& source, const CNorqString& target);
    // isCryptedFile: the file starts with a container magic; with verify it
    // must also decipher to its end.
    bool IsCryptedFile(const CNorqString& file, bool verify);

    // setKey: bits / 8 bytes of the text, zero-filled; under 8 bits false
    // with error 18. The cipher takes 16, 24 or 32 bytes. Until it is called
    // files are written with the catalogue's file key (when it has one) and
    // read with that key first, then the default key.
    bool SetKey(const CNorqString& key, int bits);
    void SetCompressionLevel(int level) { m_crypt.SetCompressionLevel(level); }
    bool SetOperationMode(const CNorqString& mode);
    int32_t GetLastError() const;

    // The container itself (the script binding's native value).
    QVCryptCompress& Container() { return m_crypt; }

private:
    // Starts an operation: the code DecryptFile set no longer stands.
    QVCryptCompress& Begin();
    template <class Op> bool Writing(Op&& op);
    template <class Op> bool Reading(Op&& op);

    QVCryptCompress m_crypt;
    int32_t m_openFailure = 0; // 1 after DecryptFile could not open its source
    bool m_ownKey = false;     // setKey was called: files use that key only
};
