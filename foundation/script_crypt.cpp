// The operations of the script class Crypt; see script_crypt.h.

#include "foundation/script_crypt.h"

#include "foundation/file_key.h"

#include <algorithm>

QVCryptCompress& CScriptCrypt::Begin() {
    m_openFailure = 0;
    return m_crypt;
}

// Files of an object without a key of its own are written with the
// catalogue's file key and read with it first (see file_key.h).
template <class Op> bool CScriptCrypt::Writing(Op&& op) {
    QVCryptCompress& crypt = Begin();
    if (m_ownKey)
        return op();
    UseFileKeyForWriting(crypt);
    const bool ok = op();
    // (the default key sets no error code: the operation's code stands)
    crypt.UseDefaultKey();
    return ok;
}

template <class Op> bool CScriptCrypt::Reading(Op&& op) {
    QVCryptCompress& crypt = Begin();
    return m_ownKey ? op() : ReadWithFileKeys(crypt, op);
}

CNorqString CScriptCrypt::Encrypt(const CNorqString& text, bool compress,
                                  const CNorqString& encoding) {
    CNorqString result;
    if (!Writing([&] { return m_crypt.EncryptString(result, text, compress, encoding.c_str()); }))
        result.clear();
    return result;
}

namespace {

// How much a deciphered uncompressed text looks like what was enciphered:
// 2 for valid UTF-8 without control characters other than tab and line
// ends, followed by zero padding only; 1 for valid UTF-8 with zero padding;
// else 0. Bytes deciphered with a wrong key almost never score above 0.
int TextScore(const CNorqString& text, bool zeroTail) {
    if (!zeroTail || !IsValidUtf8(text.c_str()))
        return 0;
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
    });
    return control ? 1 : 2;
}

} // namespace

// Texts of an object without a key of its own are deciphered with the
// catalogue's file key first. A compressed text is checked by its inflate,
// so under a wrong key it fails and the default key of older texts is
// tried. The uncompressed form has no check: both keys decipher it, and
// the result that looks more like a text wins (the file key's on a tie).
CNorqString CScriptCrypt::Decrypt(const CNorqString& text, bool compressed,
                                  const CNorqString& encoding) {
    QVCryptCompress& crypt = Begin();
    CNorqString result;
    auto decrypt = [&](CNorqString& out, bool* zeroTail) {
        return crypt.DecryptString(out, text, compressed, encoding.c_str(), zeroTail);
    };
    std::string key;
    if (m_ownKey || !GetCatalogueFileKey(key)) {
        if (!decrypt(result, nullptr))
            result.clear();
        return result;
    }
    bool keyedTail = false;
    const bool keyed = crypt.SetKeyBytes(key) && decrypt(result, &keyedTail);
    crypt.UseDefaultKey();
    if (keyed && compressed)
        return result;
    const int keyedScore = keyed ? TextScore(result, keyedTail) : -1;
    if (keyedScore == 2)
        return result;
    CNorqString older;
    bool olderTail = false;
    if (decrypt(older, &olderTail) && (!keyed || TextScore(older, olderTail) > keyedScore)) {
        WarnDefaultKeyRead();
        return older;
    }
    if (!keyed)
        result.clear();
    return result;
}

bool CScriptCrypt::WriteFile(const CNorqString& file, const CNorqString& text) {
    return Writing([&] { return m_crypt.EncryptToFile(file, text.data(), text.size()); });
}

CNorqString CScriptCrypt::ReadFile(const CNorqString& file) {
    CNorqString result;
    if (!Reading([&] { return m_crypt.ReadFileToString(file, result); }))
        result.clear();
    return result;
}

bool CScriptCrypt::EncryptFile(const CNorqString& source, const CNorqString& target) {
    return Writing([&] { return m_crypt.EncryptFile(source, target); });
}

bool CScriptCrypt::DecryptFile(const CNorqString& source, const CNorqString& target) {
    return Reading([&] {
        m_openFailure = 0;
        if (!m_crypt.OpenForRead(source)) {
            // Whatever the open found wrong, scripts are told 1.
            m_openFailure = QVCryptCompress::ErrOpen;
            return false;
        }
        const bool ok = m_crypt.DecryptToFile(target);
        m_crypt.Close();
        return ok;
    });
}

bool CScriptCrypt::IsCryptedFile(const CNorqString& file, bool verify) {
    if (!verify)
        return Begin().IsContainerFile(file, false);
    return Reading([&] { return m_crypt.IsContainerFile(file, true); });
}

bool CScriptCrypt::SetKey(const CNorqString& key, int bits) {
    m_ownKey = true;
    return Begin().SetKey(key.c_str(), bits);
}

bool CScriptCrypt::SetOperationMode(const CNorqString& mode) {
    return Begin().SetMode(mode.c_str());
}

int32_t CScriptCrypt::GetLastError() const {
    return m_openFailure ? m_openFailure : m_crypt.GetLastError();
}
