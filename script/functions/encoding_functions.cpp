// The encoding, hash and translation built-ins: base64 in both alphabets,
// Latin-1 and UTF-8, repair of broken UTF-8, short paths, hex digests,
// HTML entities and translation into the catalogue's languages. Every one
// answers a text and reports no errors: what cannot be converted is copied
// or left out.
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/hashes.h"
#include "foundation/html_entities.h"
#include "foundation/text_encodings.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cstring>

namespace QVB {

namespace {

void SetText(TreeNode* callNode, const CNorqString& text) {
    callNode->GetResult().SetString(text);
}

// The text's bytes up to its first zero byte.
CNorqString UpToZero(const char* bytes, size_t n) {
    return CNorqString(std::string(bytes, strnlen(bytes, n)));
}

// Sha256Hex / Sha512Hex: the empty text for an empty input.
void SetDigest(CCorvelExecuter* executer, TreeNode* callNode,
               bool (*digest)(const void*, size_t, CNorqString&)) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    CNorqString hex;
    if (!text.empty())
        digest(text.data(), text.size(), hex);
    SetText(callNode, hex);
}

// Encoded lines end with a line feed after every 1024 characters (the
// standard alphabet only).
constexpr int kBase64LineLength = 1024;

} // namespace

QVB_USER_FN(translate) {
    CNorqString out;
    GetApp()->Translate(out, fnargs::Text(executer, callNode, 1), 1);
    SetText(callNode, out);
}

QVB_USER_FN(translate2) {
    const CNorqString language = fnargs::Text(executer, callNode, 2);
    CNorqString out;
    GetApp()->TranslateTo(out, fnargs::Text(executer, callNode, 1), language);
    SetText(callNode, out);
}

QVB_USER_FN(transformchars) {
    SetText(callNode, DecodeHtmlEntities(fnargs::Text(executer, callNode, 1)));
}

QVB_USER_FN(base64encode) {
    if (ArgCount(callNode) == 0)
        return;
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const bool urlSafe = EvalBoolArg(executer, callNode, 2, false);
    CNorqString encoded;
    Base64Encode(text.data(), text.size(), encoded, kBase64LineLength, urlSafe);
    SetText(callNode, encoded);
}

// Decoding ends at the first "=" or at a character outside the alphabet
// (keeping the complete groups before it); the bytes count up to the
// first zero byte.
QVB_USER_FN(base64decode) {
    if (ArgCount(callNode) == 0)
        return;
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    const bool urlSafe = EvalBoolArg(executer, callNode, 2, false);
    QVMemBuffer<char> bytes;
    Base64Decode(text, bytes, urlSafe);
    SetText(callNode, bytes.Data() ? UpToZero(bytes.Data(), bytes.GetLength()) : CNorqString());
}

QVB_USER_FN(md5hash) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    CNorqString hex;
    if (!text.empty()) {
        CMd5 md5;
        md5.Init();
        md5.Update(text.data(), text.size());
        md5.Final();
        hex = md5.HexDigest();
    }
    SetText(callNode, hex);
}

QVB_USER_FN(sha256hash) {
    SetDigest(executer, callNode, Sha256Hex);
}

QVB_USER_FN(sha512hash) {
    SetDigest(executer, callNode, Sha512Hex);
}

// Latin-1 bytes (up to the first zero byte) as UTF-8.
QVB_USER_FN(ansi2utf8) {
    const CNorqString text = fnargs::Text(executer, callNode, 1);
    CNorqString out;
    for (unsigned char b : UpToZero(text.data(), text.size()))
        AppendCodePointUtf8(out, b);
    SetText(callNode, out);
}

QVB_USER_FN(utf8toansi) {
    CNorqString out;
    Utf8ToLatin1(fnargs::Text(executer, callNode, 1), out);
    SetText(callNode, out);
}

QVB_USER_FN(checkutf8) {
    CNorqString text = fnargs::Text(executer, callNode, 1);
    RepairUtf8(text);
    SetText(callNode, text);
}

// Linux keeps no short names: an existing path is its own short form, a
// missing one gives the empty text.
QVB_USER_FN(utf8pathtoshortpath) {
    CNorqString out;
    GetShortPathUtf8(fnargs::Text(executer, callNode, 1), out);
    SetText(callNode, out);
}

void RegisterTranslateFunctions() {
    AddBuiltin<QVBUserFn_translate>("translate", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_transformchars>("transformchars", kReturnsValue, 1);
}

void RegisterEncodingFunctions() {
    AddBuiltin<QVBUserFn_base64encode>("base64encode", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_base64decode>("base64decode", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_md5hash>("md5hash", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_sha256hash>("sha256hash", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_sha512hash>("sha512hash", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_ansi2utf8>("ansi2utf8", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_utf8toansi>("utf8toansi", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_checkutf8>("checkutf8", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_utf8pathtoshortpath>("utf8pathtoshortpath", kReturnsValue, 1);
}

void RegisterTranslate2Function() {
    // Registered as "Translate2" and called "translate2" by scripts.
    AddBuiltin<QVBUserFn_translate2>("Translate2", kReturnsValue, 2);
}

} // namespace QVB
