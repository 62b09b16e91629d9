// The session built-ins and the builders of GUI-description markup.
//
// The session functions create, find, list and forget the catalogue
// system's web sessions, switch the running script to another session's
// data and read or write a session's mask history. They run on the
// executer's thread; session requests and the scripts they run hold the
// server lock, so the session table is never changed beside them. They log
// nothing: session ids are secrets.
//
// The builders return single cells, rows and control ids of the GUI table
// description and combo-box item lists; texts are inserted as they are,
// without escaping (the item lists escape their item texts).
#include "foundation/log_file.h"
#include "gui/markup_helpers.h"
#include "gui/script_function_groups.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "script/symt.h"
#include "server/catalog_system.h"
#include "server/internet_session.h"

#include <cstdint>
#include <cstdlib>

namespace QVB {

namespace {

using namespace fnargs;

CQVCatalogSystem* Catalog() {
    return CQVCatalogSystem::Get();
}

// The log line of an unknown session id; the id itself is a secret and not written.
void LogUnknownSession(const char* function) {
    Log() << "[CORVEL: " << function << ": unknown session id]\n" << LogFlushIfEnabled;
}

// createsession(): a new session with a new id, its values initialised; it becomes the
// current session. Its storage path, or the empty text.
QVB_USER_FN(createsession) {
    CNorqString path;
    if (CQVCatalogSystem* catalog = Catalog())
        if (QVInternetSession* session = catalog->CreateSession(CNorqString())) {
            session->InitSessionValues();
            catalog->SetCurrentSessionIndex(session->GetIndex());
            path = session->GetStoragePath();
        }
    SetStringResult(callNode, path);
}

// getsessionpath(id): the session's storage path (it is marked waiting and becomes the
// current session); the empty text for an unknown id.
QVB_USER_FN(getsessionpath) {
    const CNorqString id = Text(executer, callNode, 1);
    CNorqString path;
    if (CQVCatalogSystem* catalog = Catalog())
        if (QVInternetSession* session = catalog->FindSession(id)) {
            session->SetState(QVInternetSession::kWaiting);
            catalog->SetCurrentSessionIndex(session->GetIndex());
            path = session->GetStoragePath();
        }
    if (path.empty())
        LogUnknownSession("getsessionpath");
    SetStringResult(callNode, path);
}

// deletesessionid([id]): forgets the id (the running session's own without an argument), so
// later requests with it start a new session. Whether the id was known.
QVB_USER_FN(deletesessionid) {
    CNorqString id;
    if (ArgCount(callNode) >= 1)
        id = Text(executer, callNode, 1);
    else
        Store().GetString(SessionPath(executer, "sessionid"), id);
    CQVCatalogSystem* catalog = Catalog();
    const bool known = catalog && !id.empty() && catalog->RemoveSessionId(id);
    if (!known)
        LogUnknownSession("deletesessionid");
    callNode->GetResult().SetBool(known);
}

// getallsessions(): "ROOT.SN<i>" of every session but the catalogue's own, in index order.
QVB_USER_FN(getallsessions) {
    CVVal result;
    result.NewObjectWithPrototype(GetValueAtoms().arrayAtom, executer);
    if (CQVCatalogSystem* catalog = Catalog()) {
        Symt* array = result.GetObject();
        int32_t n = 0;
        for (int32_t i = 1; i < catalog->GetSessionCount(); ++i)
            if (QVInternetSession* session = catalog->GetSession(i)) {
                CVVal text;
                text.SetString("ROOT." + session->GetStoragePath());
                array->SetOwnProperty(n++, text, Symt::kTake);
            }
    }
    callNode->SetResult(result);
}

QVInternetSession* SessionArg(const char* function, CCorvelExecuter* executer,
                              TreeNode* callNode) {
    const CNorqString id = Text(executer, callNode, 1);
    CQVCatalogSystem* catalog = Catalog();
    QVInternetSession* session = catalog ? catalog->FindSession(id) : nullptr;
    if (!session)
        LogUnknownSession(function);
    return session;
}

// getsessiondialogid(id, step): the mask shown at the step (an empty entry is made when
// there is none); the empty text for an unknown session, whose step is not evaluated.
QVB_USER_FN(getsessiondialogid) {
    CNorqString mask;
    if (QVInternetSession* session = SessionArg("getsessiondialogid", executer, callNode))
        mask = session->MaskHistory()[Text(executer, callNode, 2)];
    SetStringResult(callNode, mask);
}

// setsessiondialogid(id, step, mask): the mask (evaluated before the step) stored for the
// step; nothing more is evaluated for an unknown session.
QVB_USER_FN(setsessiondialogid) {
    if (QVInternetSession* session = SessionArg("setsessiondialogid", executer, callNode)) {
        const CNorqString mask = Text(executer, callNode, 3);
        const CNorqString step = Text(executer, callNode, 2);
        session->MaskHistory()[step] = mask;
    }
}

// setsessionpath(path): the rest of the run reads and writes session data below the path.
QVB_USER_FN(setsessionpath) {
    executer->SetSessionPath(Text(executer, callNode, 1));
}

// The text's leading decimal integer as the C library reads it (0 when it starts with none),
// clamped to 32 bits.
int32_t LeadingInteger(const CNorqString& text) {
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

// buildid(table, column, row, suffix)
QVB_USER_FN(buildid) {
    const CNorqString table = Text(executer, callNode, 1);
    const CNorqString column = Text(executer, callNode, 2);
    const CNorqString row = Text(executer, callNode, 3);
    const CNorqString suffix = Text(executer, callNode, 4);
    SetStringResult(callNode, gui::BuildControlId(table, column, LeadingInteger(row), suffix));
}

// buildheader(id, text, style, filterable, sortable)
QVB_USER_FN(buildheader) {
    const CNorqString id = Text(executer, callNode, 1);
    const CNorqString text = Text(executer, callNode, 2);
    const CNorqString style = Text(executer, callNode, 3);
    const bool filtrable = executer->EvalArg(callNode, 4).ToBool();
    const bool sortable = executer->EvalArg(callNode, 5).ToBool();
    SetStringResult(callNode, gui::BuildHeaderCell(id, text, style, filtrable, sortable));
}

// buildtd(id, style, text, attributes)
QVB_USER_FN(buildtd) {
    const CNorqString id = Text(executer, callNode, 1);
    const CNorqString style = Text(executer, callNode, 2);
    const CNorqString text = Text(executer, callNode, 3);
    const CNorqString attributes = Text(executer, callNode, 4);
    SetStringResult(callNode, gui::BuildCellStart(id, style, text, attributes));
}

// buildtr(table, row, attributes)
QVB_USER_FN(buildtr) {
    const CNorqString table = Text(executer, callNode, 1);
    const CNorqString row = Text(executer, callNode, 2);
    const CNorqString attributes = Text(executer, callNode, 3);
    SetStringResult(callNode, gui::BuildRowStart(table, row, attributes));
}

// buildcbitems(from query, source): the items of a named statement (run with the session
// path and the dialog variables) or of a store array.
QVB_USER_FN(buildcbitems) {
    const bool fromQuery = executer->EvalArg(callNode, 1).ToBool();
    const CNorqString source = Text(executer, callNode, 2);
    CNorqString items;
    if (fromQuery) {
        items = gui::BuildComboItemsFromQuery(source, executer->GetSessionPath(),
                                              DialogVars(executer));
    } else {
        items = gui::BuildComboItemsFromStore(source);
    }
    SetStringResult(callNode, items);
}

} // namespace

void RegisterSessionFunctions() {
    AddBuiltin<QVBUserFn_createsession>("createsession", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_deletesessionid>("deletesessionid", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_getsessionpath>("getsessionpath", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getallsessions>("getallsessions", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_setsessionpath>("setsessionpath", kVoid, 1);
    AddBuiltin<QVBUserFn_getsessiondialogid>("getsessiondialogid", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_setsessiondialogid>("setsessiondialogid", kVoid, 3);
    AddBuiltin<QVBUserFn_buildid>("buildid", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_buildheader>("buildheader", kReturnsValue, 5);
    AddBuiltin<QVBUserFn_buildtd>("buildtd", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_buildtr>("buildtr", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_buildcbitems>("buildcbitems", kReturnsValue, 2);
}

} // namespace QVB

void ProvideGuiFunctionGroups() {
    QVB::ProvideGroup(QVB::ProvidedGroup::PageRun, &QVB::RegisterPageRunFunctions);
    QVB::ProvideGroup(QVB::ProvidedGroup::Sessions, &QVB::RegisterSessionFunctions);
}
