// The cfg built-ins for typed variables on configuration objects, the object's status and
// depth, the message of the next configurator page, child nodes (reset, move, delete), the
// configuration dump and tree, named complex conditions and the program's version texts.
#include "configurator/ui/cfg_functions.h"

#include "configurator/data/condition.h"
#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/cfg_conventions.h"
#include "configurator/ui/cfg_dumper.h"
#include "configurator/ui/cfg_tree_builder.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "database/sql_params.h"
#include "foundation/app_services.h"
#include "foundation/constants.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/function_args.h"

#include <memory>
#include <strings.h>

namespace QVB {

namespace {

using namespace cfgui;

// Script calls come in here and act on the configuration of the calling session. A built-in reads
// its arguments by position, counted from 1, takes the session path from Session and uses it to
// reach either a store item or the configuration object, then leaves its answer in callNode. A
// missing configuration, object or path gives a plain negative or empty answer. Built-ins that
// delete child nodes also bring the current object's bill up to date through RebuildCurrentBill.
// The script engine reaches the functions through the table at the end, which CfgNodeBuiltins
// hands out.
constexpr const char kVariables[] = "VARIABLES.";

// The path is split at the first "VARIABLES.". For "A.B.VARIABLES.LEN" the match is at 4, so the
// name starts at 14 and is "LEN", and the owner is "A.B". A path without that part, or with
// nothing after it, is refused.
QVB_USER_FN(cfgCreateVariable) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString typeName = fnargs::Text(executer, callNode, 2);
    // Failure is set first, so each early return below already reports it; only the last line
    // replaces it.
    SetFlagResult(callNode, false);
    const size_t at = path.find(kVariables);
    if (at == std::string::npos)
        return;
    // sizeof counts the terminating zero as well, so one is taken off to land on the first
    // character of the name.
    const CNorqString name = path.substr(at + sizeof kVariables - 1);
    if (name.empty())
        return;
    // The part before the match ends in a dot, which is dropped. At position 0 there is no dot,
    // and at - 1 would wrap round and take the whole path as the owner; the empty path addresses
    // the session's current object itself.
    const CNorqString ownerPath = at == 0 ? CNorqString() : CNorqString(path.substr(0, at - 1));
    const CNorqString owner = SessionItemPath(Session(executer), kObjectItem, ownerPath);
    auto* variables = dynamic_cast<CQVContainer*>(StoreObject(owner + ".VARIABLES"));
    // The container is made on first use. The owner itself has to exist and be a container,
    // because only the VARIABLES level is created here.
    if (!variables) {
        auto* holder = dynamic_cast<CQVContainer*>(StoreObject(owner));
        if (!holder)
            return;
        std::unique_ptr<IQVObject> made(GetObjectFactory().Create(QVOBJ_CONTAINER));
        variables = dynamic_cast<CQVContainer*>(made.get());
        if (!variables)
            return;
        // The unique_ptr lets go only once the cast has succeeded, so a failed cast still frees
        // the object. After this the holder gets the raw pointer, which must not be deleted at the
        // end of the block.
        made.release();
        holder->SetAttribute("VARIABLES", variables);
    }
    // A variable of the declared type without a value.
    CVariant variable;
    variable.ParseText(CNorqString(), CVariant::TypeFromName(typeName), false);
    // The type kept with the empty value matters later: cfgSetVariable reads it back and converts
    // new texts to it.
    SetFlagResult(callNode, variables->SetValue(name.c_str(), variable, nullptr));
}

// The type of the written value depends on what is stored. A variable declared as a double and
// given "12" receives a double, while a path with nothing stored takes its type from the argument.
QVB_USER_FN(cfgSetVariable) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CVVal& argument = executer->EvalArg(callNode, 2);
    const CNorqString full = SessionItemPath(Session(executer), kObjectItem, path);
    CQVSStore& store = GetGlobalStore();
    CVariant stored;
    CVariant value;
    if (store.GetObjectAttribute(full, stored)) {
        // An object at the path is left alone, so that a plain value cannot take the place of a
        // whole node.
        if (stored.GetType() == CVariant::TYPE_OBJECT) {
            SetFlagResult(callNode, false);
            return;
        }
        // A declared variable keeps its type: the text is read as that type.
        value.ParseText(argument.GetString(executer), stored.GetType(), false);
    } else {
        value = ValueArgument(executer, argument);
    }
    SetFlagResult(callNode, store.SetObjectAttribute(full, value));
}

// Only plain values are handed to the script. An object at the path reads as empty text.
QVB_USER_FN(cfgGetVariable) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CVariant value;
    GetGlobalStore().GetObjectAttribute(SessionItemPath(Session(executer), kObjectItem, path),
                                        value);
    if (value.GetType() == CVariant::TYPE_OBJECT)
        SetTextResult(callNode, CNorqString());
    else
        SetVariantResult(callNode, value, false);
}

QVB_USER_FN(cfgGetStatusProcess) {
    CNorqString text;
    // The text stays empty when the store has no status to give for the current object.
    GetGlobalStore().GetString(SessionItemPath(Session(executer), kObjectItem, "STATUS"), text);
    SetTextResult(callNode, text);
}

QVB_USER_FN(cfgGetTreeDepth) {
    CCFGObject* object = SessionObject(Session(executer));
    // Without a current object the depth is 0.
    SetNumberResult(callNode, object ? static_cast<double>(object->GetDepth()) : 0.0);
}

// The message is left on the configuration under "__CFG_MSG__" and not shown here. The result is
// false when the session has no configuration or the value cannot be set.
QVB_USER_FN(cfgMessage) {
    const bool translate = executer->EvalArg(callNode, 2).ToBool();
    CNorqString text = fnargs::Text(executer, callNode, 1);
    if (translate) {
        // The translation goes into its own string, so a failed lookup leaves the untranslated
        // text in use.
        CNorqString translated;
        if (GetApp()->Translate(translated, text, 1))
            text = translated;
    }
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    SetBooleanResult(callNode,
                     configuration && configuration->SetValue(
                                          "__CFG_MSG__", CVariant(text, CVariant::TYPE_STRING),
                                          nullptr));
}

// A property of a script object as text; a missing one reads as undefined does.
CNorqString PropertyText(CCorvelExecuter* executer, Symt* object, const char* name) {
    // Only the object's own properties count; one inherited from a prototype is treated as
    // missing.
    if (const CVVal* value = object->FindOwnProperty(KeyToAtom(name), 0))
        return value->GetString(executer);
    CVVal undefined;
    undefined.SetUndefined();
    return undefined.GetString(executer);
}

// An argument that is not an object gives empty text, and the builder is then not even made. The
// properties read are Format, Root and StoPath.
QVB_USER_FN(cfgCreateGUITree) {
    const CVVal& argument = executer->EvalArg(callNode, 1);
    Symt* options = argument.IsObject() ? argument.GetObject() : nullptr;
    CNorqString tree;
    if (options) {
        // All settings have to be in place before Build, which writes the tree into the string.
        CCFGTreeBuilder builder;
        builder.SetFormat(PropertyText(executer, options, "Format"));
        builder.SetConfigurationIdent(PropertyText(executer, options, "Root"));
        builder.SetStorePath(PropertyText(executer, options, "StoPath"));
        builder.SetSessionPath(Session(executer));
        builder.Build(tree);
    }
    SetTextResult(callNode, tree);
}

// The current object's bill follows its data node after a change of child nodes.
void RebuildCurrentBill(CQVConfiguration* configuration) {
    // The update needs both the object and its data node; when either is missing there is no bill
    // to follow.
    if (configuration->CurrentObject() && configuration->CurrentData())
        configuration->CurrentObject()->UpdateBOM(configuration->CurrentData());
}

// The root object and root data are passed as the starting point, not the current ones, so the
// node need not belong to the current object. An empty GUID is refused before the configuration is
// asked.
QVB_USER_FN(cfgDeleteChildNodeByGUID) {
    const CNorqString guid = fnargs::Text(executer, callNode, 1);
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    const bool removed = configuration && !guid.empty() &&
                         configuration->DeleteChildNodeByGuid(guid, configuration->RootObject(),
                                                              configuration->RootData());
    // The bill is touched only when a node really went.
    if (removed)
        RebuildCurrentBill(configuration);
    SetBooleanResult(callNode, removed);
}

// Resetting removes all instances of a child-node row and makes the minimum number anew. With five
// instances and a CARD_MIN of 2, indexes 4 to 0 are deleted, then 0 and 1 are created.
QVB_USER_FN(cfgResetChildNodes) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    CCFGObject* object = configuration ? configuration->CurrentObject() : nullptr;
    // A path whose object type is not 1 ends with a null range, just as a missing configuration or
    // current object does, and the answer is false.
    CQVRange* children = object && object->GetObjType(path.c_str()) == 1
                             ? object->GetAttributeRange(path.c_str())
                             : nullptr;
    if (!children) {
        SetBooleanResult(callNode, false);
        return;
    }
    // The size is read once, before the deletions change it, and the range is not used again
    // afterwards.
    const int count = children->GetSize();
    // A row without instances is left as it is, even if CARD_MIN is above zero, and still counts
    // as success.
    if (count > 0) {
        // Going from the last instance to the first keeps the indexes of those still to be deleted
        // unchanged.
        for (int i = count - 1; i >= 0; --i)
            configuration->DeleteChildNode(path.c_str(), i);
        CVariant least;
        object->GetValue(CfgEntryPath(path.c_str(), "CARD_MIN").c_str(), least, nullptr);
        const long cardMin = least.ToLong();
        for (long i = 0; i < cardMin; ++i)
            configuration->NewChildNode(path.c_str(), i);
        RebuildCurrentBill(configuration);
    }
    SetBooleanResult(callNode, true);
}

QVB_USER_FN(cfgMoveChildNode) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const int32_t from = fnargs::Integer(executer->EvalArg(callNode, 2));
    const int32_t to = fnargs::Integer(executer->EvalArg(callNode, 3));
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    // Both positions go to the configuration as they are, and its answer is the result.
    SetBooleanResult(callNode,
                     configuration && configuration->MoveChildNode(path.c_str(), from, to));
}

QVB_USER_FN(cfgDumpObjectInstances) {
    SetBooleanResult(callNode, false);
}

// An optional text argument that is given and true, else the default.
CNorqString ItemArg(CCorvelExecuter* executer, TreeNode* call, size_t n, const char* fallback) {
    // The count is checked before evaluating, since an absent argument has nothing to evaluate. A
    // caller can pass false for one item to keep its default and still name the next one.
    if (ArgCount(call) < n)
        return fallback;
    const CVVal& value = executer->EvalArg(call, n);
    return value.ToBool() ? CNorqString(value.GetString(executer)) : CNorqString(fallback);
}

QVB_USER_FN(cfgGetConfigString) {
    const uint32_t options =
        ArgCount(callNode) >= 1
            ? static_cast<uint32_t>(fnargs::Integer(executer->EvalArg(callNode, 1)))
            : 0u;
    const CNorqString session = Session(executer);
    const CNorqString cfgItem = ItemArg(executer, callNode, 2, kConfigurationItem);
    const CNorqString dynItem = ItemArg(executer, callNode, 3, "DYNDATA");
    // The cast gives null both when nothing is stored there and when the item is of another kind.
    // The answer is then "{}", which still parses as an empty JSON object.
    auto* configuration =
        dynamic_cast<CQVConfiguration*>(StoreObject(JoinStoragePath(session, cfgItem)));
    if (!configuration) {
        SetTextResult(callNode, "{}");
        return;
    }
    CCFGDumper dumper;
    dumper.SetOptions(options);
    dumper.SetStorePath(JoinStoragePath(session, dynItem));
    CNorqString text;
    SetTextResult(callNode, dumper.Dump(text, configuration));
}

// The name is first taken as a literal, then looked up in the database for its id; the condition
// server turns the id into a condition, which is evaluated against the session's current data.
QVB_USER_FN(cfgEvalNCC) {
    const CNorqString name = fnargs::Text(executer, callNode, 1);
    // The literals need no database. "TRUE" matches as well, as the comparison ignores case.
    if (strcasecmp(name.c_str(), "true") == 0 || name == "1") {
        SetBooleanResult(callNode, true);
        return;
    }
    // False is the answer for everything that can be missing below: server, row, id, condition
    // server or condition.
    SetBooleanResult(callNode, false);
    if (strcasecmp(name.c_str(), "false") == 0 || name == "0")
        return;
    // The name is bound as a parameter, so any text is compared as it stands.
    CDBServer* server = GetApp()->GetDBServer();
    IRecSet* rows = nullptr;
    const CSqlParamList params{CSqlParam::Text(name)};
    if (server)
        server->SelectFormatted(server->GetDefaultDatabaseName(),
                                "SELECT QVCR_ID FROM QVTR_CFG_CONDITION_COMPLEX WHERE "
                                "QVCR_IDENT_NCC = ?",
                                &params, rows);
    // The pointer is still null when there is no server, and also when the query gave no record
    // set.
    if (!rows)
        return;
    CDBRecSet records(rows);
    records.MoveFirst();
    std::string id;
    // Only the first row counts. The end test has to come first, because an empty result has no
    // record to read the id from.
    if (records.IsEOF() || !records.Get()->GetValueFromIdx(0, id) || id.empty())
        return;
    auto* data = dynamic_cast<CDataServer*>(GetQVDataServer());
    CQVConditionServer* conditions = data ? data->GetConditionServer() : nullptr;
    CConditionComplex* condition = conditions ? conditions->GetComplexCondition(id) : nullptr;
    if (!condition)
        return;
    // The condition sees the session's data node as its data item, and the session path serves
    // both as its path and as its session path.
    CContextInfo context;
    context.GetObjectRef(kDataItem) = SessionData(Session(executer));
    context.SetPath(Session(executer));
    context.SetSessionPath(Session(executer));
    SetBooleanResult(callNode, condition->Evaluate(&context, 0));
}

QVB_USER_FN(getVersion) {
    SetTextResult(callNode, QV_VERSION);
}

QVB_USER_FN(getBuild) {
    SetTextResult(callNode, QV_BUILD);
}

// The last value is the argument count. Functions with a fixed count read their arguments without
// checking; cfgGetConfigString takes any count and tests for each argument itself.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_cfgCreateVariable>("cfgCreateVariable", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgSetVariable>("cfgSetVariable", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgGetVariable>("cfgGetVariable", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgGetStatusProcess>("cfgGetStatusProcess", kReturnsValue, 0),
    Builtin<QVBUserFn_cfgGetTreeDepth>("cfgGetTreeDepth", kReturnsValue, 0),
    Builtin<QVBUserFn_getVersion>("getVersion", kReturnsValue, 0),
    Builtin<QVBUserFn_getBuild>("getBuild", kReturnsValue, 0),
    Builtin<QVBUserFn_cfgMessage>("cfgMessage", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgCreateGUITree>("cfgCreateGUITree", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgDeleteChildNodeByGUID>("cfgDeleteChildNodeByGUID", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgResetChildNodes>("cfgResetChildNodes", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgMoveChildNode>("cfgMoveChildNode", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgDumpObjectInstances>("cfgDumpObjectInstances", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgGetConfigString>("cfgGetConfigString", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_cfgEvalNCC>("cfgEvalNCC", kReturnsValue, 1),
};

} // namespace

// The table is private to this unit and has static storage, so the span stays valid for the whole
// run.
std::span<const PresentationBuiltin> CfgNodeBuiltins() {
    return kBuiltins;
}

} // namespace QVB
