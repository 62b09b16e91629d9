// The storage-XML built-ins: a sub-tree of the session data saved to and
// loaded from a plain, gzip-compressed or enciphered file, or loaded from a
// text. An import replaces the sub-tree at its path; a failed one leaves
// the path empty.
#include "foundation/storage_xml.h"
#include "foundation/store.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

namespace QVB {

namespace {

using namespace fnargs;

// loadxml(path, file [, enciphered])
QVB_USER_FN(loadxml) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString file = Text(executer, callNode, 2);
    const bool decipher = EvalBoolArg(executer, callNode, 3, false);
    callNode->SetResult(
        CVVal::FromBool(CQVSirrXMLManager(Store()).ImportFile(path, file, decipher)));
}

// loadxmlstring(path, xml text): the text is read as data from outside.
QVB_USER_FN(loadxmlstring) {
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString text = Text(executer, callNode, 2);
    callNode->SetResult(CVVal::FromBool(CQVSirrXMLManager(Store()).ImportString(path, text)));
}

// loadzxml(path, file): the outcome goes to the log only.
QVB_USER_FN(loadzxml) {
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString file = Text(executer, callNode, 2);
    CQVSirrXMLManager(Store()).ImportGzFile(path, file);
}

// savexml(path, file [, encipher [, encoding]]): the encoding is read but
// the files are always UTF-8.
QVB_USER_FN(savexml) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString file = Text(executer, callNode, 2);
    const bool encipher = EvalBoolArg(executer, callNode, 3, false);
    if (count >= 4)
        executer->EvalArg(callNode, 4);
    callNode->SetResult(
        CVVal::FromBool(CQVSirrXMLManager(Store()).ExportFile(path, file, encipher)));
}

// savezxml(path, file): the outcome goes to the log only.
QVB_USER_FN(savezxml) {
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString file = Text(executer, callNode, 2);
    CQVSirrXMLManager(Store()).ExportGzFile(path, file);
}

} // namespace

void RegisterXmlFunctions() {
    AddBuiltin<QVBUserFn_loadxml>("loadxml", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_loadxmlstring>("loadxmlstring", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_loadzxml>("loadzxml", kVoid, 2);
    AddBuiltin<QVBUserFn_savexml>("savexml", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_savezxml>("savezxml", kVoid, 2);
}

} // namespace QVB
