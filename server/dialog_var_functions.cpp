// The dialog-variable built-ins: test, read, write, refill and clear the
// name/value map that the running script's executer carries (a request's
// parameters, submitted mask values, or an empty map of its own), and store
// it below the session.
//
// The map is the one the PostVars object of the same run shows.
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "server/request_params.h"
#include "server/script_function_groups.h"
#include "server/storage_submit.h"

namespace QVB {

namespace {

using namespace fnargs;

QVB_USER_FN(isdlgvar) {
    const CNorqString name = Text(executer, callNode, 1);
    callNode->GetResult().SetBool(DialogVars(executer).count(name) != 0);
}

QVB_USER_FN(getdlgvar) {
    const CNorqString name = Text(executer, callNode, 1);
    const DialogVariables& vars = DialogVars(executer);
    const auto at = vars.find(name);
    SetStringResult(callNode, at == vars.end() ? CNorqString() : at->second);
}

QVB_USER_FN(setdlgvar) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString value = Text(executer, callNode, 2);
    DialogVars(executer)[name] = value;
}

// Empties the map, then fills it from each argument: a whole submitted form
// (hexadecimal or URL-encoded) goes straight in; otherwise the argument's
// pairs are added, a name already there keeping its value.
QVB_USER_FN(initdlgvars) {
    DialogVariables& vars = DialogVars(executer);
    vars.clear();
    for (size_t n = 1; n <= ArgCount(callNode); ++n) {
        RequestParameterMap parsed;
        bool decoded = ParseRequestParameters(Text(executer, callNode, n), parsed);
        if (decoded) {
            if (const auto utf8 = parsed.find("__qvsubmit_values_utf8__"); utf8 != parsed.end())
                decoded = ParseQueryString(utf8->second, vars);
            else if (const auto form = parsed.find("__qvsubmit_values__"); form != parsed.end())
                decoded = ParseRequestParameters(form->second, vars);
            else
                vars.insert(parsed.begin(), parsed.end());
        }
        if (!decoded) {
            // More names than the limit: nothing of these texts is kept.
            vars.clear();
            return;
        }
    }
}

// qvstoragesubmit(): the mask submit over the map: the values of the mask named by the
// session's AKTUELLE_MASKE go where its DLG_OUT_VARS rows say, below the session path.
QVB_USER_FN(qvstoragesubmit) {
    QVStorageSubmit submit(executer->GetSessionPath(), DialogVars(executer));
}

// dlgvarstostorage([path [, keep]]): "*." names below the session, the rest
// below the path (cleared first without keep).
QVB_USER_FN(dlgvarstostorage) {
    const CNorqString path = ArgCount(callNode) >= 1 ? Text(executer, callNode, 1) : "";
    const bool keep = EvalBoolArg(executer, callNode, 2, true);
    StoreParameterMap(DialogVars(executer), executer->GetSessionPath(), path, keep);
}

QVB_USER_FN(cleardlgvars) {
    DialogVars(executer).clear();
}

} // namespace

void RegisterDialogVariableFunctions() {
    AddBuiltin<QVBUserFn_isdlgvar>("isdlgvar", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getdlgvar>("getdlgvar", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_setdlgvar>("setdlgvar", kVoid, 2);
    AddBuiltin<QVBUserFn_initdlgvars>("initdlgvars", kVoid, kAnyCount);
    AddBuiltin<QVBUserFn_qvstoragesubmit>("qvstoragesubmit", kVoid, 0);
    AddBuiltin<QVBUserFn_dlgvarstostorage>("dlgvarstostorage", kVoid, kAnyCount);
    AddBuiltin<QVBUserFn_cleardlgvars>("cleardlgvars", kVoid, 0);
}

} // namespace QVB
