// The operations of the script class Crypt; see script_crypt.h.

#include "foundation/script_crypt.h"

#include "foundation/file_key.h"

QVCryptCompress& CScriptCrypt::Begin() {
    m_openFailure = 0;
    return m_crypt;
}

CNorqString CScriptCrypt::Encrypt(const CNorqString& text, bool compress,
                                  const CNorqString& encoding) {
    CNorqString result;
    if (!Begin().EncryptString(result, text, compress, encoding.c_str()))
        result.clear();
    return result;
}

CNorqString CScriptCrypt::Decrypt(const CNorqString& text, bool compressed,
                                  const CNorqString& encoding) {
    CNorqString result;
    if (!Begin().DecryptString(result, text, compressed, encoding.c_str()))
        result.clear();
    return result;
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
