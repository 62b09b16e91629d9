// The operations of the script class Crypt; see script_crypt.h.

#include "foundation/script_crypt.h"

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

bool CScriptCrypt::WriteFile(const CNorqString& file, const CNorqString& text) {
    return Begin().EncryptToFile(file, text.data(), text.size());
}

CNorqString CScriptCrypt::ReadFile(const CNorqString& file) {
    CNorqString result;
    if (!Begin().ReadFileToString(file, result))
        result.clear();
    return result;
}

bool CScriptCrypt::EncryptFile(const CNorqString& source, const CNorqString& target) {
    return Begin().EncryptFile(source, target);
}

bool CScriptCrypt::DecryptFile(const CNorqString& source, const CNorqString& target) {
    QVCryptCompress& crypt = Begin();
    if (!crypt.OpenForRead(source)) {
        // Whatever the open found wrong, scripts are told 1.
        m_openFailure = QVCryptCompress::ErrOpen;
        return false;
    }
    const bool ok = crypt.DecryptToFile(target);
    crypt.Close();
    return ok;
}

bool CScriptCrypt::IsCryptedFile(const CNorqString& file, bool verify) {
    return Begin().IsContainerFile(file, verify);
}

bool CScriptCrypt::SetKey(const CNorqString& key, int bits) {
    return Begin().SetKey(key.c_str(), bits);
}

bool CScriptCrypt::SetOperationMode(const CNorqString& mode) {
    return Begin().SetMode(mode.c_str());
}

int32_t CScriptCrypt::GetLastError() const {
    return m_openFailure ? m_openFailure : m_crypt.GetLastError();
}
