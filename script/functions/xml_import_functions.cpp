// The XML-document built-ins: any XML file or text mapped onto a sub-tree
// of the session data (its header, options and element list) and written
// back, and plain XML whose element names become store keys. The import
// and export operations log their own progress and failures; scripts look
// at the target data to see whether an import worked.
#include "foundation/store.h"
#include "foundation/xml_document.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cmath>

namespace QVB {

namespace {

using namespace fnargs;

// importxmlfile(file, path, upper): upper 1 upper-cases tag and attribute
// names.
QVB_USER_FN(importxmlfile) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 2));
    const bool upper = executer->EvalArg(callNode, 3).ToInt() == 1;
    ImportStorageXMLDocument(file, path, upper);
}

// importxmlstring(text, path, upper)
QVB_USER_FN(importxmlstring) {
    const CNorqString text = Text(executer, callNode, 1);
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 2));
    const bool upper = executer->EvalArg(callNode, 3).ToInt() == 1;
    ImportStorageXMLText(text, path, upper);
}

// exportxmlfile(file, path)
QVB_USER_FN(exportxmlfile) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 2));
    ExportStorageXMLDocument(file, path);
}

// exportxmlstring(path): the document as text.
QVB_USER_FN(exportxmlstring) {
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    CNorqString text;
    ExportStorageXMLText(text, path);
    SetStringResult(callNode, text);
}

// importplainxmlfile(path, file [, attribute mode [, repeating names]]):
// mode 1 stores attributes as keys and element texts under CDATA; the
// names, separated by '|', are the elements that repeat.
QVB_USER_FN(importplainxmlfile) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString file = Text(executer, callNode, 2);
    // The mode truncated to an integer (compared as a double, so that no
    // number is out of range).
    const double mode = count >= 3 ? std::trunc(Number(executer->EvalArg(callNode, 3))) : 0.0;
    const CNorqString names = count >= 4 ? Text(executer, callNode, 4) : CNorqString();
    CQVSPlainXMLManager manager(Store());
    manager.SetRepeatingNames(names);
    manager.SetAttributes(mode == 1.0);
    manager.ImportFile(path, file);
}

// exportplainxmlfile(file, path)
QVB_USER_FN(exportplainxmlfile) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 2));
    Store().ExportPlainXMLFile(path, file);
}

} // namespace

void RegisterXmlImportFunctions() {
    AddBuiltin<QVBUserFn_importxmlfile>("importxmlfile", kVoid, 3);
    AddBuiltin<QVBUserFn_importxmlstring>("importxmlstring", kVoid, 3);
    AddBuiltin<QVBUserFn_exportxmlfile>("exportxmlfile", kVoid, 2);
    AddBuiltin<QVBUserFn_exportxmlstring>("exportxmlstring", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_importplainxmlfile>("importplainxmlfile", kVoid, kAnyCount);
    AddBuiltin<QVBUserFn_exportplainxmlfile>("exportplainxmlfile", kVoid, 2);
}

} // namespace QVB
