/*
 * Enciphers and deciphers whole AES blocks in ECB mode through the EVP interface of libcrypto.
 * MakeKey has to succeed first: it builds one context per direction, and both block calls pass
 * theirs to Run. Without a key Run refuses, and each failure leaves its text in m_error, which the
 * next success clears.
 */
#include "foundation/rijndael.h"

#include "foundation/crypto_api.h"

#include <climits>

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() {
    Reset();
}

void CRijndael::Reset() {
    // Contexts exist only when libcrypto was loaded.
    if (m_enc)
        EVP_CIPHER_CTX_free(m_enc);
    if (m_dec)
        EVP_CIPHER_CTX_free(m_dec);
    // Nulling lets Reset run again without a double free and makes Run refuse until a new key is
    // set.
    m_enc = m_dec = nullptr;
}

static EVP_CIPHER_CTX* NewContext(const EVP_CIPHER* cipher, const unsigned char* key, bool enc) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    // ECB takes no IV, hence the null. With padding on, deciphering would hold back the last block
    // and the output length would differ from the input's.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, enc ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

bool CRijndael::MakeKey(const unsigned char* key, size_t keyLength) {
    // The old key goes first, so a failed call leaves the object without any key.
    Reset();
    if (!CryptoAvailable()) {
        m_error = "Object not Initialized";
        return false;
    }
    const EVP_CIPHER* cipher = nullptr;
    switch (keyLength) {
    case 16:
        cipher = EVP_aes_128_ecb();
        break;
    case 24:
        cipher = EVP_aes_192_ecb();
        break;
    case 32:
        cipher = EVP_aes_256_ecb();
        break;
    default:
        m_error = "Incorrect key length";
        return false;
    }
    // EVP accepts a null key and merely leaves the key unset, so it has to be caught here.
    if (!key) {
        m_error = "Incorrect key length";
        return false;
    }
    m_enc = NewContext(cipher, key, true);
    m_dec = NewContext(cipher, key, false);
    // If one direction fails, both are dropped, so the object never works one way only.
    if (!m_enc || !m_dec) {
        Reset();
        m_error = "Object not Initialized";
        return false;
    }
    m_error = "";
    return true;
}

bool CRijndael::Run(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned char* out, size_t n) {
    if (!ctx) {
        m_error = "Object not Initialized";
        return false;
    }
    // Checked before anything is written. A length of 0 passes and succeeds without output.
    if (n % BlockSize != 0) {
        m_error = "Data not multiple of Block Size";
        return false;
    }
    // ECB keeps no state between blocks, so large inputs go in pieces that
    // fit the int count of the EVP interface.
    constexpr size_t step = size_t(INT_MAX) & ~(BlockSize - 1);
    // With 16-byte blocks step is 2147483632, the largest whole number of blocks within INT_MAX.
    // If a later piece fails, the earlier ones are already in out.
    while (n > 0) {
        size_t part = n < step ? n : step;
        int outLen = 0;
        if (EVP_CipherUpdate(ctx, out, &outLen, in, static_cast<int>(part)) != 1 ||
            static_cast<size_t>(outLen) != part) {
            m_error = "Object not Initialized";
            return false;
        }
        in += part;
        out += part;
        n -= part;
    }
    m_error = "";
    return true;
}

bool CRijndael::EncryptBlocks(const unsigned char* in, unsigned char* out, size_t n) {
    return Run(m_enc, in, out, n);
}

bool CRijndael::DecryptBlocks(const unsigned char* in, unsigned char* out, size_t n) {
    return Run(m_dec, in, out, n);
}
