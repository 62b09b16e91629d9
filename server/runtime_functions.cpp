// The built-ins that reach services of the catalogue runtime and the
// application: special functions and mask events, temporary file names of the application's temporary-file
// set, the application language and its translation table, a session's
// default values, alias folders.
#include "database/alias_server.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/file_path.h"
#include "foundation/log_file.h"
#include "foundation/tmp_files.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "script/engine.h"
#include "server/internet_session.h"
#include "server/script_function_groups.h"
#include "server/special_functions.h"

namespace QVB {

namespace {

using namespace fnargs;

// specialexec(command): whether the special-function dispatcher knew the command.
QVB_USER_FN(specialexec) {
    const CNorqString command = Text(executer, callNode, 1);
    VemoSpecialFunctions dispatcher(DialogVars(executer), executer->GetSessionPath(), "");
    const bool known = dispatcher.Execute(command);
    if (!known)
        Log() << "[CORVEL: specialexec: '" << command << "' unknown or failed]\n"
              << LogFlushIfEnabled;
    callNode->GetResult().SetBool(known);
}

// triggerevent(mask, event): fires a mask event as the HTML dialog does. The rows of the named
// statement DLG_EVENT (chosen by the mask and event, which are stored below the session first)
// run in row order: an action of type "C++" (any case) as a special function, any other as
// the script it names. The session's mask and event are put back afterwards.
QVB_USER_FN(triggerevent) {
    const CNorqString mask = Text(executer, callNode, 1);
    const CNorqString event = Text(executer, callNode, 2);
    const CNorqString& session = executer->GetSessionPath();
    const CNorqString maskKey = SessionPath(executer, "AKTUELLE_MASKE");
    const CNorqString eventKey = SessionPath(executer, "EVENT");
    CNorqString keptMask, keptEvent;
    Store().GetString(maskKey, keptMask);
    Store().GetString(eventKey, keptEvent);
    Store().SetString(maskKey, mask);
    Store().SetString(eventKey, event);
    DialogVariables& vars = DialogVars(executer);
    VemoSpecialFunctions dispatcher(vars, session, "");
    CDBServer* server = GetApp()->GetDBServer();
    CDBRecSet actions;
    if (server &&
        server->SelectStatement(actions.Inner(), "DLG_EVENT", session,
                                CDBStringMap(vars.begin(), vars.end()), 0) > 0 &&
        actions.Get()) {
        for (actions.MoveFirst(); !actions.IsEOF(); actions.MoveNext()) {
            std::string type, action;
            actions.Get()->GetValue("action_type", type);
            actions.Get()->GetValue("action", action);
            if (CNorqString(type).CompareNoCase("C++") == 0) {
                dispatcher.Execute(action);
            } else if (CCorvelEngine* engine = CCorvelEngine::Get()) {
                CVVal ignored;
                engine->ExecScript(ignored, &vars, session, CNorqString(action));
            }
        }
    }
    Store().SetString(maskKey, keptMask);
    Store().SetString(eventKey, keptEvent);
}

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
    const CNorqString code = Text(executer, callNode, 1);
    GetApp()->SetLanguage(code);
    if (GetApp()->GetLanguage().CompareNoCase(code.c_str()) != 0)
        Log() << "[CORVEL: setlanguage: '" << code << "' not taken]\n" << LogFlushIfEnabled;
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
    if (folder.empty() && !alias.empty())
        Log() << "[CORVEL: GetAbsPath: unknown alias '" << alias << "']\n" << LogFlushIfEnabled;
    if (longForm && !folder.empty()) {
        CFilePath path(folder, 0);
        if (path.MakeLongPath())
            folder = path.GetPath();
    }
    SetStringResult(callNode, folder);
}

} // namespace

void RegisterRuntimeServiceFunctions() {
    AddBuiltin<QVBUserFn_specialexec>("specialexec", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_triggerevent>("triggerevent", kVoid, 2);
    AddBuiltin<QVBUserFn_gettempfile>("gettempfile", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setlanguage>("setlanguage", kVoid, 1);
    AddBuiltin<QVBUserFn_getlanguage>("getlanguage", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_haslanguage>("haslanguage", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_inittranslationtable>("inittranslationtable", kVoid, 0);
    AddBuiltin<QVBUserFn_setdefaultdata>("setdefaultdata", kVoid, 0);
    AddBuiltin<QVBUserFn_GetAbsPath>("GetAbsPath", kReturnsValue, kAnyCount, false);
}

} // namespace QVB
