// The built-ins of the page run (draloxmlparser, replacealiases) and
// HtmlToAscii.
#include "gui/script_function_groups.h"

#include "foundation/log_file.h"
#include "foundation/store.h"
#include "gui/common/text_escapes.h"
#include "gui/dralo/dralo_transform.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/function_args.h"
#include "script/executer.h"
#include "script/garbage_collector.h"
#include "script/symt.h"

namespace QVB {

namespace {

// A member of the page object as text; the empty text when it has none.
CNorqString MemberText(CorvelCallback& callback, const char* name) {
    Symt* table = callback.BoundObject().GetObject();
    CVVal value;
    if (!table || !table->GetCopy(KeyToAtom(name), value, 0))
        return CNorqString();
    return value.GetString();
}

} // namespace

// The page run of the page object that calls it: reads m_DialogId,
// m_pathInFile and m_pathOutFile, writes the page and answers the output
// name as it now stands (also written back to m_pathOutFile), whether or
// not the run succeeded.
QVB_USER_FN(draloxmlparser) {
    // The page object is the `this` of the calling method, kept in the
    // special slot of its activation.
    CorvelCallback callback(executer);
    if (Symt* scope = executer->CurrentScope())
        if (CVVal* self = scope->Lookup(KeyToAtom("this"), Symt::kNoCreateThis, executer))
            callback.Bind(executer, self, true);
    const CNorqString dialogId = MemberText(callback, "m_DialogId");
    CNorqString inFile = MemberText(callback, "m_pathInFile");
    CNorqString outFile = MemberText(callback, "m_pathOutFile");
    {
        irr::io::QVDraloTransform transform(GetGlobalStore());
        transform.Run(inFile, outFile, dialogId, executer->GetSessionPath(),
                      executer->GetDialogVariables(), &callback);
    }
    if (Symt* table = callback.BoundObject().GetObject()) {
        CVVal value(outFile);
        table->SetOwnProperty(KeyToAtom("m_pathOutFile"), value, 0);
    }
    callNode->GetResult().SetString(outFile);
    bool verbose = false;
    if (GetGlobalStore().GetBool("CATALOG.VERBOSE", verbose) && verbose)
        LogPrintf(GetLogFile(),
                  "QVB_DraloXMLParser::Run() strInFile=%s \tstrOutFile=%s \tstrDialogId=%s "
                  "\tSessionPath()=%s\n",
                  inFile.c_str(), outFile.c_str(), dialogId.c_str(),
                  executer->GetSessionPath().c_str());
}

QVB_USER_FN(replacealiases) {
    CNorqString text = fnargs::Text(executer, callNode, 1);
    const bool fileFlag = EvalBoolArg(executer, callNode, 2, false);
    irr::io::QVDraloTransform transform(GetGlobalStore());
    CNorqString replaced = text;
    callNode->GetResult().SetString(transform.LoadFileReplaceTables(replaced, fileFlag) ? replaced
                                                                                        : text);
}

QVB_USER_FN(HtmlToAscii) {
    CNorqString text = fnargs::Text(executer, callNode, 1);
    UnescapeDollarTilde(text);
    callNode->GetResult().SetString(text);
}

void RegisterPageRunFunctions() {
    AddBuiltin<QVBUserFn_draloxmlparser>("draloxmlparser", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_replacealiases>("replacealiases", kReturnsValue, 2);
}

void RegisterHtmlToAsciiFunction() {
    AddBuiltin<QVBUserFn_HtmlToAscii>("HtmlToAscii", kReturnsValue, 1, false);
}

} // namespace QVB
