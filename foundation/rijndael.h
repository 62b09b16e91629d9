// The AES block cipher (FIPS-197) of the encryption-compression container.
//
// Every 16-byte block is enciphered on its own (no chaining): that is what
// the container and the text forms of enciphered strings store. The work is
// done by OpenSSL's EVP interface; this class only fixes the key handling
// and the error texts the container reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

class CRijndael {
public:
    static constexpr size_t BlockSize = 16;

    CRijndael();
    ~CRijndael();
    CRijndael(const CRijndael&) = delete;
    CRijndael& operator=(const CRijndael&) = delete;

    // Key lengths of 16, 24 and 32 bytes are taken; any other length leaves
    // the cipher without a key and answers false ("Incorrect key length").
    bool MakeKey(const unsigned char* key, size_t keyLength);
    bool HasKey() const { return m_enc != nullptr; }

    // n must be a multiple of BlockSize; out may equal in. False without a
    // key ("Object not Initialized") or for a partial block ("Data not
    // multiple of Block Size").
    bool EncryptBlocks(const unsigned char* in, unsigned char* out, size_t n);
    bool DecryptBlocks(const unsigned char* in, unsigned char* out, size_t n);

    // The text of the last refusal, or "" when the last call succeeded.
    const char* GetLastError() const { return m_error; }

private:
    bool Run(evp_cipher_ctx_st* ctx, const unsigned char* in, unsigned char* out, size_t n);
    void Reset();

    evp_cipher_ctx_st* m_enc = nullptr;
    evp_cipher_ctx_st* m_dec = nullptr;
    const char* m_error = "";
};
