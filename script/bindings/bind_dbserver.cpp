// The static script class DBServer: the catalogue's named database
// connections for scripts (DBServer.connect(name, connect) ...), driver
// options, the SQLite build and the prepared statements of ODBC sources.
//
// It keeps nothing of its own: every method works on the application's
// database server, reached at each call. Methods never throw into the
// script; failures answer false, the empty text, -1 or undefined, and the
// texts of an unknown database name are the server's ("error: unknown
// database id", "08003").
#include "database/db_driver.h"
#include "database/db_server.h"
#include "database/sqlite_library.h"
#include "foundation/app_services.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/symt.h"

#include <string>

namespace QVB {

// No instance methods: new DBServer() makes a plain object, and the
// methods are called on the class object.
class Bind_DBServer final : public ObjectBind {
public:
    bool CreateInstance(bool) override { return true; }
};

namespace {

// Can be null, so each method tests the pointer and has its own answer for that case.
CDBServer* Server() {
    return GetApp()->GetDBServer();
}

// Does no length check of its own: an index past the last argument is left to Arg, which the
// methods with optional arguments count on.
std::string Text(ArgSymt& args, int32_t i) {
    return Arg(args, i).GetString();
}

CVVal Bool(bool b) {
    return CVVal::FromBool(b);
}

CVVal TextValue(const std::string& text) {
    CVVal v;
    v.SetString(text);
    return v;
}

// Answers false both when there is no server and when the server refuses the option; the statement
// switches below share it.
bool SetOption(const std::string& name, const char* option, const std::string& value) {
    CDBServer* server = Server();
    return server && server->SetDriverOption(name, option, value);
}

// The parameter descriptions of a script array: one per element object
// that has a "dataType" property.
CSqlParamTypeList TypesFromScript(Symt& array) {
    CSqlParamTypeList types;
    const int32_t n = array.Length();
    for (int32_t i = 0; i < n; ++i) {
        const CVVal* element = array.FindEntry(i);
        Symt* t = element ? element->GetObject() : nullptr;
        // Elements that are not objects, or lack "dataType", add nothing, so the list can be
        // shorter than the array: [{dataType: 4}, 7, {dataType: 12}] gives two descriptions, the
        // second one from element 2.
        if (!t)
            continue;
        // Looked up without making the member (GetPropertyByName would).
        auto find = [t](const char* name) {
            return t->FindOwnProperty(KeyToAtom(name), Symt::kOwnOnly);
        };
        const CVVal* dataType = find("dataType");
        if (!dataType)
            continue;
        auto member = [&find](const char* name, int32_t fallback) {
            const CVVal* v = find(name);
            return v ? v->ToInt() : fallback;
        };
        CSqlParamType type;
        // The script's integers are narrowed to the widths of the description; type, digits and
        // nullable have to fit 16 bits to arrive unchanged.
        type.dataType = static_cast<int16_t>(dataType->ToInt());
        type.paramSize = static_cast<uint32_t>(member("paramSize", 0));
        type.decimalDigits = static_cast<int16_t>(member("decimalDigits", 0));
        // These fallbacks must match the defaults that TypesToScript leaves out, or a list read by
        // a script and set again would change its meaning.
        type.nullable = static_cast<int16_t>(member("nullable", 1));
        // Any value that converts to true marks an output parameter; a missing member means an
        // input one.
        const CVVal* out = find("outParam");
        type.outParam = out && out->ToBool();
        types.push_back(type);
    }
    return types;
}

// One new Object per description into the array: "dataType", and the
// other members where they differ from their defaults.
void TypesToScript(const CSqlParamTypeList& types, Symt& array, CCorvelExecuter* executer) {
    // The reverse of TypesFromScript: a description with type 12, size 50 and defaults elsewhere
    // becomes {dataType: 12, paramSize: 50} and reads back the same.
    for (const CSqlParamType& type : types) {
        CVVal element;
        element.NewObjectWithPrototype(GetAtoms().object, executer);
        Symt* t = element.GetObject();
        auto set = [t](const char* name, CVVal value) {
            t->SetOwnProperty(KeyToAtom(name), value, Symt::kTake);
        };
        set("dataType", CVVal(static_cast<int32_t>(type.dataType)));
        // A size above 2147483647 shows up in the script as a negative number; the unsigned cast
        // in TypesFromScript turns it back into the same size.
        if (type.paramSize != 0)
            set("paramSize", CVVal(static_cast<int32_t>(type.paramSize)));
        if (type.decimalDigits != 0)
            set("decimalDigits", CVVal(static_cast<int32_t>(type.decimalDigits)));
        if (type.nullable != 1)
            set("nullable", CVVal(static_cast<int32_t>(type.nullable)));
        if (type.outParam)
            set("outParam", Bool(true));
        array.PushTake(element);
    }
}

CVVal Connect(ArgSymt& args) {
    // For a name in use the connect text is not looked at, so a script that wants another source
    // under that name must call disconnect first.
    const std::string name = Text(args, 0), connect = Text(args, 1);
    CDBServer* server = Server();
    // A name that is registered keeps its database: that counts as success.
    return Bool(server && (server->GetDatabase(name) || server->InitDB(connect, name, "")));
}

CVVal Disconnect(ArgSymt& args) {
    CDBServer* server = Server();
    return Bool(server && server->RemoveDatabase(Text(args, 0)));
}

// True means that the name is registered with the server; no query is sent to find out whether the
// database still answers.
CVVal IsConnected(ArgSymt& args) {
    CDBServer* server = Server();
    return Bool(server && server->GetDatabase(Text(args, 0)));
}

CVVal GetLastError(ArgSymt& args) {
    if (args.Length() < 1)
        return UndefinedValue();
    // Preset so that a missing server still gives a meaningful text; with a server, the text is
    // passed by reference for it to replace.
    std::string text = "error: unknown database id";
    if (CDBServer* server = Server())
        server->GetLastError(text, Text(args, 0), Arg(args, 1).ToBool());
    return TextValue(text);
}

CVVal GetLastErrorState(ArgSymt& args) {
    if (args.Length() < 1)
        return UndefinedValue();
    // The same scheme as in GetLastError: this state is the answer unless the server writes
    // another one.
    std::string state = "08003";
    if (CDBServer* server = Server())
        server->GetLastSQLState(state, Text(args, 0), Arg(args, 1).ToBool());
    return TextValue(state);
}

CVVal SetUpperCase(ArgSymt& args) {
    // Read before the change, so that a script can put the old setting back later. The setting
    // takes no database name and so is not bound to one connection.
    const bool previous = GetDBUpperCaseColumns();
    SetDBUpperCaseColumns(Arg(args, 0).ToBool());
    return Bool(previous);
}

CVVal GetUpperCase(ArgSymt&) {
    return Bool(GetDBUpperCaseColumns());
}

CVVal SetSQLite3Lib(ArgSymt& args) {
    // The pointer is into a temporary text that lives until this call has returned. The script
    // gets undefined whatever comes of the selection.
    SelectSQLiteLibrary(Text(args, 0).c_str());
    return UndefinedValue();
}

CVVal SetOptionMethod(ArgSymt& args) {
    return Bool(SetOption(Text(args, 0), Text(args, 1).c_str(), Text(args, 2)));
}

CVVal GetOption(ArgSymt& args) {
    std::string value;
    // The server's result is not passed on: without a server, or when nothing is written to the
    // value, the script sees the empty text, just as for an option that is empty.
    if (CDBServer* server = Server())
        server->GetDriverOption(Text(args, 0), Text(args, 1), value);
    return TextValue(value);
}

CVVal Execute(ArgSymt& args) {
    if (args.Length() < 2)
        return Bool(false);
    const std::string name = Text(args, 0), sql = Text(args, 1);
    CDBServer* server = Server();
    if (!server)
        return Bool(false);
    CSqlParamList params;
    // A usable parameter array sends the statement down the binding path; with any other third
    // argument, or none, the text is executed as it stands.
    if (QVBObjRT::SqlParameterArray(Arg(args, 2), params))
        return Bool(server->ExecFormatted(name, sql, &params));
    return Bool(server->ExecSQL(name, sql));
}

CVVal SetPrepStmtEnabled(ArgSymt& args) {
    const std::string name = Text(args, 0);
    const bool enable = Arg(args, 1).ToBool();
    // Switching on also turns on the statement cache, and does so first; its result is not
    // reported. Switching off leaves the cache option as it is.
    if (enable)
        SetOption(name, "prepared_statement_cache", "1");
    return Bool(SetOption(name, "prepared_statements", enable ? "1" : "0"));
}

CVVal GetPrepStmtEnabled(ArgSymt& args) {
    std::string value;
    CDBServer* server = Server();
    // Exactly the text "1" counts as enabled, the same text that SetPrepStmtEnabled writes; a
    // failed lookup answers false.
    return Bool(server && server->GetDriverOption(Text(args, 0), "prepared_statements", value) &&
                value == "1");
}

CVVal ClearPrepStmts(ArgSymt& args) {
    return Bool(SetOption(Text(args, 0), "clear_prepared_statements", "1"));
}

// With a type array the types are set first, then the statement is
// prepared with them; the answer is their number. Without one the driver
// describes the parameters and answers how many there are.
CVVal CreateStatement(ArgSymt& args) {
    const std::string name = Text(args, 0), sql = Text(args, 1);
    CDBServer* server = Server();
    if (!server)
        return CVVal(-1);
    // Absence of an object here, whether the argument is missing or a plain value, selects the
    // form in which the driver describes the parameters.
    Symt* types = args.Length() > 2 ? Arg(args, 2).GetObject() : nullptr;
    const CSqlParamList noValues;
    if (!types)
        return CVVal(server->CreateStatement(name, sql, &noValues));
    const CSqlParamTypeList list = TypesFromScript(*types);
    // Both calls run even if the first one fails, and a failure of either gives -1: set 2 and
    // prepared 0 answer 2, set 2 and prepared -1 answer -1.
    const int set = server->SetStatementParamTypes(name, sql, &list);
    const int prepared = server->CreateStatement(name, sql, &noValues);
    return CVVal(set < 0 || prepared < 0 ? -1 : set);
}

CVVal DeleteStatement(ArgSymt& args) {
    const std::string name = Text(args, 0), sql = Text(args, 1);
    // The statement is dropped in two places: in the server by name and text, then in the driver
    // through an option whose value is the SQL text. No result of either reaches the script.
    if (CDBServer* server = Server())
        server->DeleteStatement(name, sql);
    SetOption(name, "delete_prepared_statement", sql);
    return UndefinedValue();
}

CVVal SetStatementParamTypes(ArgSymt& args) {
    CDBServer* server = Server();
    if (!server)
        return CVVal(0);
    Symt* types = Arg(args, 2).GetObject();
    // No object hands on a null list, whereas an empty array hands on a list without entries; the
    // server can tell the two apart.
    if (!types)
        return CVVal(server->SetStatementParamTypes(Text(args, 0), Text(args, 1), nullptr));
    const CSqlParamTypeList list = TypesFromScript(*types);
    return CVVal(server->SetStatementParamTypes(Text(args, 0), Text(args, 1), &list));
}

CVVal GetStatementParamTypes(ArgSymt& args) {
    CDBServer* server = Server();
    if (!server)
        return UndefinedValue();
    CSqlParamTypeList list;
    // A negative result means failure and gives undefined; a statement without descriptions gives
    // an empty array instead.
    if (server->GetStatementParamTypes(Text(args, 0), Text(args, 1), &list) < 0)
        return UndefinedValue();
    // A static method receives just its arguments, so the executer that the new array and its
    // elements need is asked for here.
    CCorvelExecuter* executer = ObjectBind::CallingExecuter();
    CVVal array;
    array.NewObjectWithPrototype(GetAtoms().array, executer);
    TypesToScript(list, *array.GetObject(), executer);
    return array;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_DBServer());
}

void AddStaticMethods(CVVal* classObject) {
    // The one list of script names. A count of -1 marks the methods that take optional arguments
    // and look at the number themselves.
    static const struct {
        const char* name;
        int argCount;
        QVBStaticArgsFunctor::Function function;
    } kMethods[] = {
        {"connect", 2, Connect},
        {"disconnect", 1, Disconnect},
        {"isConnected", 1, IsConnected},
        {"getLastError", -1, GetLastError},
        {"getLastErrorState", -1, GetLastErrorState},
        {"setUpperCase", 1, SetUpperCase},
        {"getUpperCase", 0, GetUpperCase},
        {"setSQLite3Lib", 1, SetSQLite3Lib},
        {"setOption", 3, SetOptionMethod},
        {"getOption", 2, GetOption},
        {"execute", -1, Execute},
        {"setPrepStmtEnabled", 2, SetPrepStmtEnabled},
        {"getPrepStmtEnabled", 1, GetPrepStmtEnabled},
        {"clearPrepStmts", 1, ClearPrepStmts},
        {"createStatement", -1, CreateStatement},
        {"deleteStatement", 2, DeleteStatement},
        {"setStatementParamTypes", 3, SetStatementParamTypes},
        {"getStatementParamTypes", 2, GetStatementParamTypes},
    };
    for (const auto& m : kMethods)
        AddStaticMethod(classObject, m.name, m.argCount, MakeStaticFunctor(m.function));
}

} // namespace

void RegisterDBServerClass(ClassRegistry& registry) {
    registry.RegisterClass("DBServer", Factory, AddStaticMethods);
}

} // namespace QVB
