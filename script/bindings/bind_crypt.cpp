// Crypt: script values in and out of CScriptCrypt.
#include "script/bindings/bind_crypt.h"

#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/symt.h"

namespace QVB {

namespace {

// Binds the script's crypt methods to the one CScriptCrypt held by each Bind_Crypt. Most calls go
// straight to that object; encrypt and decrypt first pass through Transform, which unpacks their
// optional arguments. The key, version, level and mode setters act on the same m_crypt that later
// does the work, so a script calls them before the operation they should affect.
IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_Crypt());
}

} // namespace

bool Bind_Crypt::CreateInstance(bool refill) {
    // A refill keeps the value and methods bound by the first call; m_crypt is not touched.
    if (refill)
        return true;
    SetValue(new QVBValue<QVCryptCompress>(&m_crypt.Container(), false), false);
    CScriptCrypt* c = &m_crypt;
    AddMethod("setCryptVer", 1, MakeFunctor(c, &CScriptCrypt::SetCryptVer));
    AddMethod("getCryptVer", 0, MakeFunctor(c, &CScriptCrypt::GetCryptVer));
    // Registered with -1 in place of a fixed count, since the second and third arguments may be
    // missing; the handler receives the whole argument table instead of single values.
    AddMethod("encrypt", -1, MakeArgsFunctor(this, &Bind_Crypt::Encrypt));
    AddMethod("decrypt", -1, MakeArgsFunctor(this, &Bind_Crypt::Decrypt));
    AddMethod("writeFile", 2, MakeFunctor(c, &CScriptCrypt::WriteFile));
    AddMethod("readFile", 1, MakeFunctor(c, &CScriptCrypt::ReadFile));
    AddMethod("encryptFile", 2, MakeFunctor(c, &CScriptCrypt::EncryptFile));
    AddMethod("decryptFile", 2, MakeFunctor(c, &CScriptCrypt::DecryptFile));
    AddMethod("isCryptedFile", 2, MakeFunctor(c, &CScriptCrypt::IsCryptedFile));
    AddMethod("setKey", 2, MakeFunctor(c, &CScriptCrypt::SetKey));
    AddMethod("setCompressionLevel", 1, MakeFunctor(c, &CScriptCrypt::SetCompressionLevel));
    AddMethod("setOperationMode", 1, MakeFunctor(c, &CScriptCrypt::SetOperationMode));
    AddMethod("getLastError", 0, MakeFunctor(c, &CScriptCrypt::GetLastError));
    return true;
}

CVVal Bind_Crypt::Encrypt(ArgSymt& args) {
    return Transform(args, true);
}

CVVal Bind_Crypt::Decrypt(ArgSymt& args) {
    return Transform(args, false);
}

// Shared by both directions so that they read their arguments alike: text, compression flag,
// encoding name. Without a text the result is an empty string and m_crypt is not called.
CVVal Bind_Crypt::Transform(ArgSymt& args, bool encipher) {
    CVVal result;
    result.SetEmptyString();
    const CVVal* text = args.FindEntry(0);
    if (!text)
        return result;
    // Missing entries come back as null and get defaults: encrypt("abc") runs with compress false
    // and an empty encoding name.
    const CVVal* flag = args.FindEntry(1);
    const CVVal* encoding = args.FindEntry(2);
    const bool compress = flag && flag->ToBool();
    const CNorqString encodingName = encoding ? encoding->GetString() : CNorqString();
    const CNorqString& input = text->GetString();
    result.SetString(encipher ? m_crypt.Encrypt(input, compress, encodingName)
                              : m_crypt.Decrypt(input, compress, encodingName));
    return result;
}

void RegisterCryptClass(ClassRegistry& registry) {
    registry.RegisterClass("Crypt", Factory);
}

} // namespace QVB
