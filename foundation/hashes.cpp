/*
 * Feeds bytes into an OpenSSL digest context and turns the result into hexadecimal text. Init,
 * Update and FinalInto share m_ready, which drops at the first failure; later steps then do
 * nothing, so checking the final result is enough. The file and byte-range functions run one
 * digest object through that sequence and report failure as false with an empty text.
 */
#include "foundation/hashes.h"

#include "foundation/crypto_api.h"
#include "foundation/text_encodings.h"

// md is null when libcrypto is missing: the digest is never ready.
CEvpDigest::CEvpDigest(const EVP_MD* md) : m_md(md), m_ctx(md ? EVP_MD_CTX_new() : nullptr) {
    Init();
}

CEvpDigest::~CEvpDigest() {
    if (m_ctx)
        EVP_MD_CTX_free(m_ctx);
}

void CEvpDigest::Init() {
    m_ready = m_ctx && EVP_DigestInit_ex(m_ctx, m_md, nullptr) == 1;
}

void CEvpDigest::Update(const void* bytes, size_t n) {
    // An empty piece is skipped without counting as a failure.
    if (m_ready && bytes && n > 0)
        m_ready = EVP_DigestUpdate(m_ctx, bytes, n) == 1;
}

bool CEvpDigest::UpdateFromFile(FILE* file) {
    if (!file)
        return false;
    unsigned char block[1024];
    size_t got;
    // fread returns 0 at the end and on an error alike, so ferror decides below. The result covers
    // reading only; a failed Update shows up in FinalInto.
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        Update(block, got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool CEvpDigest::FinalInto(unsigned char* out) {
    unsigned int len = 0;
    bool ok = m_ready && EVP_DigestFinal_ex(m_ctx, out, &len) == 1;
    // A finished context takes no more data: until Init runs again, Update is ignored and a second
    // FinalInto fails.
    m_ready = false;
    return ok;
}

CMd5::CMd5() : CEvpDigest(CryptoAvailable() ? EVP_md5() : nullptr) {}

void CMd5::Final() {
    m_finished = FinalInto(m_digest);
}

CNorqString CMd5::HexDigest() const {
    CNorqString out;
    if (m_finished)
        BytesToHex(m_digest, DigestSize, out);
    return out;
}

CSha256::CSha256() : CEvpDigest(CryptoAvailable() ? EVP_sha256() : nullptr) {}

CSha512::CSha512() : CEvpDigest(CryptoAvailable() ? EVP_sha512() : nullptr) {}

namespace {

// The hex digest that finishes a digest object; empty when it failed.
CNorqString FinishHex(CMd5& md5) {
    // CMd5 keeps its digest inside and its Final takes no argument, so it needs this overload
    // beside the template.
    md5.Final();
    return md5.HexDigest();
}

template <typename Sha> CNorqString FinishHex(Sha& sha) {
    CNorqString hex;
    unsigned char digest[Sha::DigestSize];
    if (sha.Final(digest))
        BytesToHex(digest, sizeof digest, hex);
    return hex;
}

template <typename Digest> bool HexOfFile(FILE* file, CNorqString& out) {
    out.clear();
    if (!file)
        return false;
    if (ferror(file)) {
        // The file is the caller's to lose either way: closed here as well.
        fclose(file);
        return false;
    }
    Digest digest;
    // After a read error out stays empty, so the digest of a partly read file is never returned.
    if (digest.UpdateFromFile(file))
        out = FinishHex(digest);
    return !out.empty();
}

template <typename Sha> bool ShaHex(const void* bytes, size_t n, CNorqString& out) {
    out.clear();
    if (!bytes || n == 0)
        return false;
    Sha sha;
    sha.Update(bytes, n);
    out = FinishHex(sha);
    return !out.empty();
}

} // namespace

bool Md5HexOfFile(FILE* file, CNorqString& out) {
    return HexOfFile<CMd5>(file, out);
}

bool Sha256HexOfFile(FILE* file, CNorqString& out) {
    return HexOfFile<CSha256>(file, out);
}

bool Sha256Hex(const void* bytes, size_t n, CNorqString& out) {
    return ShaHex<CSha256>(bytes, n, out);
}

bool Sha512Hex(const void* bytes, size_t n, CNorqString& out) {
    return ShaHex<CSha512>(bytes, n, out);
}
