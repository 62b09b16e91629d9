// OpenSSL's libcrypto (digests and the AES block cipher), opened by the
// first digest or cipher: a run that needs neither never maps it.
//
// Callers check CryptoAvailable() before their first call and fail as they
// do when OpenSSL refuses (a digest or key that is not ready); the first
// failure writes a log line.
#pragma once

#include "platform/lazy_library.h"

#include <openssl/evp.h>

platform::CLazyLibrary& CryptoLibrary();
bool CryptoAvailable();

#define VARNEL_CRYPTO(name) VARNEL_LAZY_FUNCTION(CryptoLibrary(), name)
#define EVP_CIPHER_CTX_free VARNEL_CRYPTO(EVP_CIPHER_CTX_free)
#define EVP_CIPHER_CTX_new VARNEL_CRYPTO(EVP_CIPHER_CTX_new)
#define EVP_CIPHER_CTX_set_padding VARNEL_CRYPTO(EVP_CIPHER_CTX_set_padding)
#define EVP_CipherInit_ex VARNEL_CRYPTO(EVP_CipherInit_ex)
#define EVP_CipherUpdate VARNEL_CRYPTO(EVP_CipherUpdate)
#define EVP_DigestFinal_ex VARNEL_CRYPTO(EVP_DigestFinal_ex)
#define EVP_DigestInit_ex VARNEL_CRYPTO(EVP_DigestInit_ex)
#define EVP_DigestUpdate VARNEL_CRYPTO(EVP_DigestUpdate)
#define EVP_MD_CTX_free VARNEL_CRYPTO(EVP_MD_CTX_free)
#define EVP_MD_CTX_new VARNEL_CRYPTO(EVP_MD_CTX_new)
#define EVP_aes_128_ecb VARNEL_CRYPTO(EVP_aes_128_ecb)
#define EVP_aes_192_ecb VARNEL_CRYPTO(EVP_aes_192_ecb)
#define EVP_aes_256_ecb VARNEL_CRYPTO(EVP_aes_256_ecb)
#define EVP_md5 VARNEL_CRYPTO(EVP_md5)
#define EVP_sha256 VARNEL_CRYPTO(EVP_sha256)
#define EVP_sha512 VARNEL_CRYPTO(EVP_sha512)
