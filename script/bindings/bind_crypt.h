// The script class Crypt: one encryption-compression container object
// (CScriptCrypt) that enciphers texts into hexadecimal, base64 or base64url
// text and files into containers, under a key the script may set. Restricted
// evaluation cannot create it (the class registry refuses it there).
#pragma once

#include "foundation/script_crypt.h"
#include "script/bindings/object_bind.h"

namespace QVB {

class Bind_Crypt final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    // encrypt and decrypt (text [, compress [, encoding]]): "" without
    // arguments.
    CVVal Encrypt(ArgSymt& args);
    CVVal Decrypt(ArgSymt& args);
    CVVal Transform(ArgSymt& args, bool encipher);

    CScriptCrypt m_crypt;
};

} // namespace QVB
