// The three standard digests: MD5 (RFC 1321), SHA-256 and SHA-512
// (FIPS 180-4), computed by OpenSSL's EVP interface, and their text form of
// lower-case hexadecimal digits.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct evp_md_ctx_st;
struct evp_md_st;

// The common state of one digest computation.
class CEvpDigest {
public:
    CEvpDigest(const CEvpDigest&) = delete;
    CEvpDigest& operator=(const CEvpDigest&) = delete;
    ~CEvpDigest();

    // Starts a new message.
    void Init();
    void Update(const void* bytes, size_t n);
    // Reads an open file from its current position to its end in blocks of
    // 1,024 bytes into Update, then closes it. False on a read error.
    bool UpdateFromFile(FILE* file);

protected:
    explicit CEvpDigest(const evp_md_st* md);
    // Writes the digest (DigestSize bytes); the computation is finished.
    bool FinalInto(unsigned char* out);

private:
    const evp_md_st* m_md;
    evp_md_ctx_st* m_ctx = nullptr;
    bool m_ready = false;
};

class CMd5 : public CEvpDigest {
public:
    static constexpr size_t DigestSize = 16;
    CMd5();
    // Padding and length; marks the digest finished.
    void Final();
    // The 32 digits, or the empty text when Final has not run.
    CNorqString HexDigest() const;
    const unsigned char* Digest() const { return m_finished ? m_digest : nullptr; }

private:
    unsigned char m_digest[DigestSize] = {};
    bool m_finished = false;
};

class CSha256 : public CEvpDigest {
public:
    static constexpr size_t DigestSize = 32;
    CSha256();
    bool Final(unsigned char out[DigestSize]) { return FinalInto(out); }
};

class CSha512 : public CEvpDigest {
public:
    static constexpr size_t DigestSize = 64;
    CSha512();
    bool Final(unsigned char out[DigestSize]) { return FinalInto(out); }
};

// The whole rest of an open file (which is closed); false and an empty out
// when the file is null or has its error state set. An empty file gives the
// digest of the empty message.
bool Md5HexOfFile(FILE* file, CNorqString& out);
bool Sha256HexOfFile(FILE* file, CNorqString& out);
// Digests of a byte range; null bytes or n == 0 give false and an empty out
// (not the digest of the empty message).
bool Sha256Hex(const void* bytes, size_t n, CNorqString& out);
bool Sha512Hex(const void* bytes, size_t n, CNorqString& out);
