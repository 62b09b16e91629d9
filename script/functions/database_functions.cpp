// The database built-ins: record-set access to the catalogue's databases
// by database name, without script objects.
//
// A script selects into a named record set (dbselect("STANDARD_DB", sql,
// "R")) and walks it with further calls (dbiseof("R"), dbgetstring("R",
// "NAME"), dbskip("R")). The record sets belong to the executer's add-on
// and die with the run. Every database operation goes to the application's
// database server; without one the functions answer what the server
// answers for an unknown database. Two values are kept in the data store
// below the session path: "DBFULLCOLMODE" (1 asks the selects for full
// column names) and "DBRESULT" (the success of the last statement run).
#include "database/db_driver.h"
#include "database/db_server.h"
#include "database/sqlite_library.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "script/executer_add_on.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "script/object_runtime.h"
#include "script/symt.h"

#include <string>

namespace QVB {

namespace {

using namespace fnargs;

CDBServer* Server() {
    return GetApp()->GetDBServer();
}

// The full-column flag of the selects: "DBFULLCOLMODE" is exactly 1.
int FullColumnFlag(CCorvelExecuter* executer) {
    int32_t mode = 0;
    Store().GetInt(SessionPath(executer, "DBFULLCOLMODE"), mode);
    return mode == 1 ? 1 : 0;
}

void StoreResult(CCorvelExecuter* executer, bool ok) {
    Store().SetInt(SessionPath(executer, "DBRESULT"), ok ? 1 : 0);
}

// The posted-variable map of the run in the form the server takes.
CDBStringMap PostedVariables(CCorvelExecuter* executer) {
    return PostedValues(executer);
}

// The record set of the name in argument 1; null when unknown.
IRecSet* RecordSetArg(CCorvelExecuter* executer, TreeNode* callNode) {
    return executer->AddOn().FindRecordSet(Text(executer, callNode, 1));
}

QVB_USER_FN(dbbuildtable) {
    const std::string id = Text(executer, callNode, 1);
    const std::string name = Text(executer, callNode, 2);
    const int full = FullColumnFlag(executer);
    CDBRecSet& slot = executer->AddOn().RecordSetSlot(name);
    long n = 0;
    if (CDBServer* server = Server())
        n = server->SelectStatement(slot.Inner(), id, executer->GetSessionPath(),
                                    PostedVariables(executer), full);
    slot.MoveFirst();
    callNode->GetResult().SetInt(static_cast<int32_t>(n));
}

QVB_USER_FN(dbselect) {
    const std::string db = Text(executer, callNode, 1);
    const std::string sql = Text(executer, callNode, 2);
    const std::string name = Text(executer, callNode, 3);
    const int full = FullColumnFlag(executer);
    CDBRecSet& slot = executer->AddOn().RecordSetSlot(name);
    long n = 0;
    if (CDBServer* server = Server())
        n = server->SelectSQL(db, sql, slot.Inner(), full);
    if (n > 0)
        slot.MoveFirst();
    callNode->GetResult().SetInt(static_cast<int32_t>(n));
}

QVB_USER_FN(dbiseof) {
    if (IRecSet* rs = RecordSetArg(executer, callNode))
        callNode->GetResult().SetBool(rs->IsEOF());
    else
        callNode->GetResult().SetInt(0);
}

QVB_USER_FN(dbgetstring) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    const std::string column = Text(executer, callNode, 2);
    if (rs)
        callNode->GetResult().SetString(rs->GetString(column));
}

QVB_USER_FN(dbgetdouble) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    const std::string column = Text(executer, callNode, 2);
    callNode->GetResult().SetDouble(rs ? rs->GetDouble(column) : 0.0);
}

// Kept as a name only: writing into a record set by name was never offered.
QVB_USER_FN(dbsetstring) {
    Log() << "Corvel: dbsetstring() nicht vorhanden!\n";
}

QVB_USER_FN(dbskip) {
    if (IRecSet* rs = RecordSetArg(executer, callNode))
        rs->MoveNext();
}

QVB_USER_FN(dbgotop) {
    if (IRecSet* rs = RecordSetArg(executer, callNode))
        rs->MoveFirst();
}

QVB_USER_FN(dbgo) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    const int32_t count = executer->EvalArg(callNode, 2).ToInt();
    if (rs)
        rs->Skip(count);
}

QVB_USER_FN(dbgetfieldnr) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    const std::string column = Text(executer, callNode, 2);
    callNode->GetResult().SetInt(rs ? rs->GetFieldIndex(column) : 0);
}

QVB_USER_FN(dbgetfieldname) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    const int32_t index = executer->EvalArg(callNode, 2).ToInt();
    CNorqString name;
    if (rs && index >= 0 && index < rs->GetFieldCount())
        name = rs->GetFieldName(index);
    callNode->GetResult().SetString(name);
}

QVB_USER_FN(dbgetnumfields) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    callNode->GetResult().SetInt(rs ? rs->GetFieldCount() : 0);
}

QVB_USER_FN(dbexecutestatement) {
    const std::string id = Text(executer, callNode, 1);
    CDBServer* server = Server();
    const bool ok = server && server->ExecuteStatement(id, executer->GetSessionPath(),
                                                       PostedVariables(executer));
    StoreResult(executer, ok);
    callNode->GetResult().SetBool(ok);
}

QVB_USER_FN(dbexecute) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const std::string db = Text(executer, callNode, 1);
    const std::string sql = Text(executer, callNode, 2);
    CSqlParamList params;
    const bool formatted =
        count >= 3 && QVBObjRT::SqlParameterArray(executer->EvalArg(callNode, 3), params);
    CDBServer* server = Server();
    bool ok = false;
    if (server)
        ok = formatted ? server->ExecFormatted(db, sql, &params) : server->ExecSQL(db, sql);
    StoreResult(executer, ok);
    callNode->GetResult().SetBool(ok);
}

QVB_USER_FN(dbgetlasterror) {
    if (ArgCount(callNode) < 1)
        return;
    const std::string db = Text(executer, callNode, 1);
    const bool clear = EvalBoolArg(executer, callNode, 2, false);
    std::string text = "error: unknown database id";
    if (CDBServer* server = Server())
        server->GetLastError(text, db, clear);
    callNode->GetResult().SetString(text);
}

QVB_USER_FN(dbgetlasterrorstate) {
    const std::string db = Text(executer, callNode, 1);
    std::string state = "08003";
    if (CDBServer* server = Server())
        server->GetLastSQLState(state, db, false);
    callNode->GetResult().SetString(state);
}

QVB_USER_FN(dbsetoption) {
    const std::string db = Text(executer, callNode, 1);
    const std::string option = Text(executer, callNode, 2);
    const std::string value = Text(executer, callNode, 3);
    CDBServer* server = Server();
    callNode->GetResult().SetBool(server && server->SetDriverOption(db, option, value));
}

// The SQL text with its parameters filled in as literals: for display and
// logs; the statements themselves bind their parameters.
QVB_USER_FN(dbbuildstatement) {
    const CVVal db = executer->EvalArg(callNode, 1);
    const CVVal sql = executer->EvalArg(callNode, 2);
    const CVVal params = executer->EvalArg(callNode, 3);
    (void)db;
    CVVal text;
    QVBObjRT::BindSqlParameters(params.GetObject() ? &params : nullptr, sql, text);
    callNode->SetResult(text);
}

QVB_USER_FN(dbgetoption) {
    const std::string db = Text(executer, callNode, 1);
    const std::string option = Text(executer, callNode, 2);
    std::string value;
    if (CDBServer* server = Server())
        server->GetDriverOption(db, option, value);
    callNode->GetResult().SetString(value);
}

QVB_USER_FN(dbcopy) {
    IRecSet* rs = RecordSetArg(executer, callNode);
    const std::string target = Text(executer, callNode, 2);
    if (rs)
        CopyRecordToStorage(rs, SessionPath(executer, target));
}

QVB_USER_FN(dbfullcolmode) {
    const int32_t mode = executer->EvalArg(callNode, 1).ToInt();
    Store().SetInt(SessionPath(executer, "DBFULLCOLMODE"), mode);
}

QVB_USER_FN(dbuppercase) {
    const bool on = executer->EvalArg(callNode, 1).ToBool();
    callNode->GetResult().SetBool(GetDBUpperCaseColumns());
    SetDBUpperCaseColumns(on);
}

QVB_USER_FN(dbsqlite3lib) {
    SelectSQLiteLibrary(Text(executer, callNode, 1).c_str());
}

QVB_USER_FN(dbconnect) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const std::string db = Text(executer, callNode, 1);
    const std::string connect = Text(executer, callNode, 2);
    const std::string options = count >= 3 ? Text(executer, callNode, 3) : std::string();
    CDBServer* server = Server();
    // A name that is registered keeps its database: that counts as success.
    callNode->GetResult().SetBool(
        server && (server->GetDatabase(db) || server->InitDB(connect, db, options)));
}

QVB_USER_FN(dbdisconnect) {
    const std::string db = Text(executer, callNode, 1);
    if (CDBServer* server = Server())
        server->RemoveDatabase(db);
}

} // namespace

void RegisterDatabaseFunctions() {
    AddBuiltin<QVBUserFn_dbbuildtable>("dbbuildtable", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_dbselect>("dbselect", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_dbiseof>("dbiseof", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_dbgetstring>("dbgetstring", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_dbgetdouble>("dbgetdouble", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_dbsetstring>("dbsetstring", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_dbskip>("dbskip", kVoid, 1);
    AddBuiltin<QVBUserFn_dbgotop>("dbgotop", kVoid, 1);
    AddBuiltin<QVBUserFn_dbgo>("dbgo", kVoid, 2);
    AddBuiltin<QVBUserFn_dbgetfieldnr>("dbgetfieldnr", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_dbgetfieldname>("dbgetfieldname", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_dbgetnumfields>("dbgetnumfields", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_dbexecutestatement>("dbexecutestatement", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_dbexecute>("dbexecute", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_dbgetlasterror>("dbgetlasterror", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_dbgetlasterrorstate>("dbgetlasterrorstate", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_dbsetoption>("dbsetoption", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_dbbuildstatement>("dbbuildstatement", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_dbgetoption>("dbgetoption", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_dbcopy>("dbcopy", kVoid, 2);
    AddBuiltin<QVBUserFn_dbfullcolmode>("dbfullcolmode", kVoid, 1);
    AddBuiltin<QVBUserFn_dbuppercase>("dbuppercase", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_dbsqlite3lib>("dbsqlite3lib", kVoid, 1);
    AddBuiltin<QVBUserFn_dbconnect>("dbconnect", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_dbdisconnect>("dbdisconnect", kVoid, 1);
}

} // namespace QVB
