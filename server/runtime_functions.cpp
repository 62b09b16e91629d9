// The built-ins that reach services of the catalogue runtime and the
// application: temporary file names of the application's temporary-file
// set, the application language and its translation table, a session's
// default values, alias folders.
#include "database/alias_server.h"
#include "foundation/app_services.h"
#include "foundation/file_path.h"
#include "foundation/tmp_files.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "server/internet_session.h"
#include "server/script_function_groups.h"

namespace QVB {

namespace {

using namespace fnargs;

// gettempfile(folder, extension): a new name "<folder>/t<32 hex digits>.<extension>",
// registered for the clean-up. A folder that is given and can be written becomes the
// temporary folder for the rest of the run; one that cannot be written keeps the current
// folder. An extension holding a separator gives the empty text.
QVB_USER_FN(gettempfile) {
    const CNorqString folder = Text(executer, callNode, 1);
    const CNorqString extension = Text(executer, callNode, 2);
    CNorqString name;
    if (CTmpFiles* files = GetApp()->GetTmpFiles()) {
        if (!folder.empty())
            files->SetTempDir(folder);
        files->CreateTempFileName(name, extension);
    }
    SetStringResult(callNode, name);
}

// setlanguage(code): the application checks the code and selects its translation table; an
// invalid code leaves the language as it was. The language holds for every session.
QVB_USER_FN(setlanguage) {
    GetApp()->SetLanguage(Text(executer, callNode, 1));
}

QVB_USER_FN(getlanguage) {
    SetStringResult(callNode, GetApp()->GetLanguage());
}

QVB_USER_FN(haslanguage) {
    callNode->GetResult().SetBool(GetApp()->HasLanguage(Text(executer, callNode, 1)));
}

// The translation table read again from the language database.
QVB_USER_FN(inittranslationtable) {
    GetApp()->ReloadTranslateTable();
}

// setdefaultdata(): the rows of DEFAULT_SESSION_VALUES copied below the session path.
QVB_USER_FN(setdefaultdata) {
    QVInternetSession::LoadDefaultSessionValues(executer->GetSessionPath());
}

// GetAbsPath(alias [, long form]): the folder registered for the alias in the application's
// alias server; the empty text for an unknown or empty alias. With a true second argument the
// folder is given in its full form with every existing component in its case on disk (a
// folder that cannot be made full stays as registered).
QVB_USER_FN(GetAbsPath) {
    const CNorqString alias = ArgCount(callNode) >= 1 ? Text(executer, callNode, 1) : "";
    const bool longForm = EvalBoolArg(executer, callNode, 2, false);
    CNorqString folder;
    if (IAliasServer* aliases = GetApp()->GetAliasServer(); aliases && !alias.empty())
        aliases->GetAliasPath(folder, alias);
    if (longForm && !folder.empty()) {
        CFilePath path(folder, 0);
        if (path.MakeLongPath())
            folder = path.GetPath();
    }
    SetStringResult(callNode, folder);
}

} // namespace

void RegisterRuntimeServiceFunctions() {
    AddBuiltin<QVBUserFn_gettempfile>("gettempfile", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setlanguage>("setlanguage", kVoid, 1);
    AddBuiltin<QVBUserFn_getlanguage>("getlanguage", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_haslanguage>("haslanguage", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_inittranslationtable>("inittranslationtable", kVoid, 0);
    AddBuiltin<QVBUserFn_setdefaultdata>("setdefaultdata", kVoid, 0);
    AddBuiltin<QVBUserFn_GetAbsPath>("GetAbsPath", kReturnsValue, kAnyCount, false);
}

} // namespace QVB
