// The cfg built-ins that open a configuration and read or change attribute values, bounds and
// the selection of values. Every one works on the configuration that the calling script's
// session has open (cfg_conventions.h) and answers its failure result when there is none.
#include "configurator/ui/cfg_functions.h"

#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/cfg_conventions.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "database/sql_params.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/function_args.h"

#include <cstring>
#include <memory>

namespace QVB {

namespace {

using namespace cfgui;

// Reads from the session's store and not through the data node. The tail picks the entry below the
// attribute's path, such as "RAW" for the value or "RANGE.SIZE" for the number of its range. The
// result tells whether the read worked, which callers that convert the value test first.
bool ReadDataValue(const CNorqString& session, const CNorqString& path, const char* tail,
                   CVariant& out) {
    return GetGlobalStore().GetObjectAttribute(SessionItemPath(session, kDataItem, path, tail),
                                               out);
}

// Goes through the same OpenConfiguration as the tree builder's GetRoot and keeps just whether a
// configuration came back, so the script gets 1 or 0.
QVB_USER_FN(cfgInitialize) {
    const CNorqString ident = fnargs::Text(executer, callNode, 1);
    SetIntegerResult(callNode, OpenConfiguration(Session(executer), ident) ? 1 : 0);
}

QVB_USER_FN(cfgGetIdentCurrentElement) {
    CNorqString text;
    // The store's own answer is not looked at: the text starts empty and is handed on as the read
    // leaves it.
    GetGlobalStore().GetString(SessionItemPath(Session(executer), kSubmitParameterItem), text);
    SetTextResult(callNode, text);
}

// ROOT of a data node is a proxy of the root data node, which the data node itself reads
// through.
QVB_USER_FN(cfgGetIdentRootStructure) {
    CNorqString text;
    // The cast gives the null pointer the type IFormat*, which a bare nullptr lacks when overloads
    // are matched. With no data node in the session the text stays empty, and that is the answer.
    if (CCFGData* data = SessionData(Session(executer)))
        data->GetValueAsString("ROOT.ID", text, static_cast<IFormat*>(nullptr), nullptr);
    SetTextResult(callNode, text);
}

// Unlike the root's ident, this one is read as the "ID" entry of the data item in the store, so no
// data node has to be fetched.
QVB_USER_FN(cfgGetIdentCurrentStructure) {
    CNorqString text;
    GetGlobalStore().GetString(SessionItemPath(Session(executer), kDataItem, "ID"), text);
    SetTextResult(callNode, text);
}

QVB_USER_FN(cfgGetValue) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CVariant value;
    // The read's result is dropped on purpose of the flow here: value goes to the script in
    // whatever state the read leaves it, with no separate failure answer.
    ReadDataValue(Session(executer), path, "RAW", value);
    SetVariantResult(callNode, value, true);
}

QVB_USER_FN(cfgSetValue) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    CCFGData* data = SessionData(Session(executer));
    // A missing data node short-circuits to false. The temporary that CfgEntryPath returns lives
    // until the end of the full expression, so its c_str() stays valid for the whole call.
    SetBooleanResult(callNode, data && data->SetValueAsString(CfgEntryPath(path.c_str(), "RAW")
                                                                  .c_str(),
                                                              text.c_str(), nullptr));
}

// The bound of an attribute's interval: the empty text unless the value at the path is an
// attribute (not a child-node one) whose range yields the bound.
void BoundResult(CCorvelExecuter* executer, TreeNode* call, bool upper) {
    const CNorqString path = PathArg(executer, call, 1);
    // Set before the checks, so each early return below leaves the empty text as the answer; only
    // a bound that was really read replaces it.
    SetTextResult(call, CNorqString());
    CCFGData* data = SessionData(Session(executer));
    CVariant value;
    if (!data || !data->GetValue(path.c_str(), value, nullptr) ||
        value.GetType() != CVariant::TYPE_OBJECT || !value.GetObject())
        return;
    IQVObject* attribute = value.GetObject();
    if (data->IsChildNodeObject(attribute))
        return;
    // A dynamic_cast of null gives null, so an attribute without a range and one with another kind
    // of range both end at the same test below.
    auto* range = dynamic_cast<CQVRange*>(attribute->GetRange());
    CVariant bound;
    // Filled because GetMin and GetMax ask for it, then dropped: the script learns the bound but
    // not whether the bound itself belongs to the interval.
    bool included = false;
    if (!range || !(upper ? range->GetMax(bound, included) : range->GetMin(bound, included)))
        return;
    SetVariantResult(call, bound, false);
}

QVB_USER_FN(cfgGetMin) {
    BoundResult(executer, callNode, false);
}

QVB_USER_FN(cfgGetMax) {
    BoundResult(executer, callNode, true);
}

// The attribute object at the path of the data node, made when needed: an attribute that the
// node lacks is copied from the catalogue's "CLASS-CFG" object, a plain value becomes a leaf
// attribute holding it. Null (with a trace line for a child-node attribute) when there is none.
IQVObject* BoundableAttribute(CCFGData* data, const CNorqString& path) {
    CVariant value;
    // A path that the node can already read skips this block. Otherwise the same path is tried on
    // the class object, and what is found there is stored in the node before the code below looks
    // at it.
    if (!data->GetValue(path.c_str(), value, nullptr)) {
        auto* server = dynamic_cast<CDataServer*>(GetQVDataServer());
        CQVContainer* classObject = server ? server->GetObject("CLASS-CFG") : nullptr;
        if (!classObject || !classObject->GetValue(path.c_str(), value, nullptr))
            return nullptr;
        if (value.GetType() == CVariant::TYPE_OBJECT) {
            // A full copy, so that bounds set on it later do not change the catalogue's object,
            // which other configurations read too.
            IQVObject* copy = GetObjectFactory().Copy(value.GetObject(), data, QVCOPY_FULL);
            if (!copy)
                return nullptr;
            value = CVariant(copy);
        }
        // An object in value at this point is the copy made above and not the catalogue's own, so
        // a refused store frees just that copy.
        if (!data->SetValue(path.c_str(), value, nullptr)) {
            if (value.GetType() == CVariant::TYPE_OBJECT)
                delete value.GetObject();
            return nullptr;
        }
    }
    // Both routes meet here: a value the node had and one just taken from the class object. A null
    // object passes through as a null result, which the caller treats as no attribute.
    if (value.GetType() == CVariant::TYPE_OBJECT) {
        IQVObject* attribute = value.GetObject();
        if (attribute && data->IsChildNodeObject(attribute)) {
            CfgScriptTrace("#Error - CFG | 'QVB_CFGSetMinMax::Run': Script/Database inconsistency: "
                           "operation not allowed for attribute (%s) of type 'childnode'\n",
                           path.c_str());
            return nullptr;
        }
        return attribute;
    }
    // The plain value is put into the leaf's "RAW" entry before the leaf replaces it at the path,
    // so it survives the change: a path holding 5 afterwards holds an attribute whose RAW is 5.
    std::unique_ptr<IQVObject> leaf(GetObjectFactory().Create(QVOBJ_ATTRIBUTE));
    if (!leaf || !leaf->SetValue("RAW", value, nullptr))
        return nullptr;
    IQVObject* attribute = leaf.get();
    if (!data->SetValue(path.c_str(), CVariant(leaf.get()), nullptr))
        return nullptr;
    // Ownership is given up only after the node has accepted the leaf; on the failing returns
    // above, the unique_ptr still frees it.
    leaf.release();
    return attribute;
}

QVB_USER_FN(cfgSetMinMax) {
    const size_t count = ArgCount(callNode);
    const CNorqString path = NormalizeCFGPath(fnargs::Text(executer, callNode, 1));
    const CVariant min = ValueArgument(executer, executer->EvalArg(callNode, 2));
    const CVariant max = ValueArgument(executer, executer->EvalArg(callNode, 3));
    // A flag that is not passed means that the bound is included, and the count test keeps EvalArg
    // from asking for an argument that is not there. With four arguments and a fourth of 0, the
    // lower bound is excluded and the upper one included.
    const bool minIncluded = count < 4 || fnargs::Integer(executer->EvalArg(callNode, 4)) != 0;
    const bool maxIncluded = count < 5 || fnargs::Integer(executer->EvalArg(callNode, 5)) != 0;
    // The failure answer is the number 0, set ahead of the early returns; success overwrites it
    // with a boolean at the end.
    SetNumberResult(callNode, 0);
    CCFGData* data = SessionData(Session(executer));
    IQVObject* attribute = data ? BoundableAttribute(data, path) : nullptr;
    if (!attribute)
        return;
    // An existing range of the right type is changed in place. A missing one, or one of another
    // type, leads to a new range being attached.
    auto* range = dynamic_cast<CQVRange*>(attribute->GetRange());
    if (!range) {
        // The unique_ptr holds the new object until the cast has proved its type, so an object of
        // the wrong type is freed on return.
        std::unique_ptr<IQVObject> made(GetObjectFactory().Create(QVOBJ_RANGE));
        range = dynamic_cast<CQVRange*>(made.get());
        if (!range)
            return;
        made.release();
        attribute->SetRange(range, false, true);
        // Reading the range back shows whether the attribute took it. If it did not, the range
        // still belongs to this function, which released it above, and is deleted here.
        if (attribute->GetRange() != range) {
            delete range;
            return;
        }
    }
    if (range->SetMinMax(min, max, minIncluded, maxIncluded))
        SetBooleanResult(callNode, true);
}

QVB_USER_FN(cfgResetMinMax) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CCFGData* data = SessionData(Session(executer));
    CVariant value;
    // Only a path that cannot be read answers false. A plain value, or an attribute that has no
    // range, has nothing to remove and still answers true.
    if (!data || !data->GetValue(path.c_str(), value, nullptr)) {
        SetBooleanResult(callNode, false);
        return;
    }
    if (value.GetType() == CVariant::TYPE_OBJECT && value.GetObject() &&
        value.GetObject()->GetRange())
        value.GetObject()->SetRange(nullptr, false, false);
    SetBooleanResult(callNode, true);
}

QVB_USER_FN(cfgIsMultiValued) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CVariant value;
    // The value is converted only after a successful read, so an attribute that cannot be read
    // counts as not multi-valued.
    SetFlagResult(callNode,
                  ReadDataValue(Session(executer), path, "MULTIVALUED", value) && value.ToBool());
}

QVB_USER_FN(cfgGetSize) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CVariant value;
    // A failed read gives 0, the same answer as a range of size 0.
    SetNumberResult(callNode,
                    ReadDataValue(Session(executer), path, "RANGE.SIZE", value) ? value.ToDouble()
                                                                                  : 0.0);
}

// Control types whose answer is whether a value is stored at all.
bool IsFreeInputControl(const CNorqString& type) {
    static const char* const kTypes[] = {"EDIT", "TEXTAREA", "BASKET", "DATEPICKER", "SEL2CO"};
    for (const char* t : kTypes)
        if (type == t)
            return true;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "TABLE" and "TABLE2" pass, "MYTABLE" does not.
    return type.rfind("TABLE", 0) == 0;
}

// The tests run from the specific to the general: equality with the stored value, then the kind of
// control, then the range. The control type comes from the session's object item and the value
// from its data item, so both have to be present for a full answer.
QVB_USER_FN(cfgIsValueSelected) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    const CNorqString session = Session(executer);
    CNorqString control;
    GetGlobalStore().GetString(SessionItemPath(session, kObjectItem, path, "CONTROL_TYPE"),
                               control);
    if (control.empty()) {
        SetIntegerResult(callNode, 0);
        return;
    }
    CVariant stored;
    const bool read = ReadDataValue(session, path, "RAW", stored);
    const bool hasValue = read && stored.HasFlags(CVariant::FLAG_HAS_VALUE);
    // Types that begin with "CHECK" skip the comparison with the stored value and are decided
    // further down, normally by the checked flag of the listed value.
    if (read && control.compare(0, 5, "CHECK") != 0) {
        // A numeric type with nothing stored is answered at once, so that a text such as "0" is
        // not compared with an unset number.
        if (stored.HasFlags(CVariant::FLAG_NUMERIC) && !hasValue) {
            SetIntegerResult(callNode, 0);
            return;
        }
        CVariant given;
        // The text is first parsed into the stored value's type, so like is compared with like. A
        // text that does not parse, or differs, is not yet a no: the tests below still decide.
        if (given.ParseText(text, stored.GetType(), false) && stored.Equals(given)) {
            SetFlagResult(callNode, true);
            return;
        }
    }
    // The given text plays no part here: an "EDIT" control that stores "red" answers true for
    // "blue" as well.
    if (IsFreeInputControl(control)) {
        SetFlagResult(callNode, hasValue);
        return;
    }
    CQVRange* range = SessionDataRange(session, path);
    if (!range) {
        SetFlagResult(callNode, false);
        return;
    }
    // An interval is not searched for the text; a stored value is enough.
    if (range->IsInterval()) {
        SetFlagResult(callNode, hasValue);
        return;
    }
    // A negative index means that the text is not in the range, and it must be ruled out before At
    // is called. Being listed is not enough, the entry must also carry the checked flag.
    const int index = range->FindValue(text);
    SetFlagResult(callNode, index >= 0 && range->At(index).HasFlags(CVariant::FLAG_CHECKED));
}

QVB_USER_FN(cfgIsValueSelectedAnywhere) {
    const CNorqString key = fnargs::Text(executer, callNode, 1);
    const bool byAlias = fnargs::Integer(executer->EvalArg(callNode, 2)) != 0;
    CQVConfiguration* configuration = SessionConfiguration(Session(executer));
    if (!configuration) {
        SetFlagResult(callNode, false);
        return;
    }
    // Without the alias flag the configuration resolves the key itself and the database is not
    // asked.
    if (!byAlias) {
        SetFlagResult(callNode, configuration->IsValueSelectedAnywhere(key));
        return;
    }
    // The key is bound as a parameter, so any text is compared as it stands.
    CDBServer* server = GetApp()->GetDBServer();
    // Stays null when there is no database server, so that case and a select that yields no record
    // set share the false answer below.
    IRecSet* rows = nullptr;
    const CSqlParamList params{CSqlParam::Text(key)};
    if (server)
        server->SelectFormatted(server->GetDefaultDatabaseName(),
                                "SELECT * FROM QVTR_CFG_VALUE WHERE QVCR_ALIAS = ?", &params, rows);
    if (!rows) {
        SetFlagResult(callNode, false);
        return;
    }
    CDBRecSet records(rows);
    // Several rows may carry the alias, so the whole record set is passed on and the configuration
    // decides over it.
    SetFlagResult(callNode, configuration->IsAnyRowSelected(records));
}

// Selection through the data node's own operations.
QVB_USER_FN(cfgSelectValue) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    CCFGData* data = SessionData(Session(executer));
    SetBooleanResult(callNode, data && data->SelectValue(path.c_str(), text));
}

QVB_USER_FN(cfgDeselectValue) {
    const CNorqString path = PathArg(executer, callNode, 1);
    const CNorqString text = fnargs::Text(executer, callNode, 2);
    CCFGData* data = SessionData(Session(executer));
    SetBooleanResult(callNode, data && data->DeselectValue(path.c_str(), text));
}

QVB_USER_FN(cfgDeselectAttribute) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CCFGData* data = SessionData(Session(executer));
    SetBooleanResult(callNode, data && data->DeselectAttribute(path.c_str()));
}

// Asks the session's data node and not the store that cfgGetValue reads; without a node the answer
// is false.
QVB_USER_FN(cfgIsAssigned) {
    const CNorqString path = PathArg(executer, callNode, 1);
    CCFGData* data = SessionData(Session(executer));
    SetBooleanResult(callNode, data && data->HasValue(path.c_str()));
}

// One row for each name and argument count. The count has to cover the arguments that the function
// reads without checking: cfgSetValue reads 1 and 2, so its row says 2.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_cfgInitialize>("cfgInitialize", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgGetIdentCurrentElement>("cfgGetIdentCurrentElement", kReturnsValue, 0),
    Builtin<QVBUserFn_cfgGetIdentRootStructure>("cfgGetIdentRootStructure", kReturnsValue, 0),
    Builtin<QVBUserFn_cfgGetIdentCurrentStructure>("cfgGetIdentCurrentStructure", kReturnsValue,
                                                   0),
    Builtin<QVBUserFn_cfgGetValue>("cfgGetValue", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgSetValue>("cfgSetValue", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgGetMin>("cfgGetMin", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgGetMax>("cfgGetMax", kReturnsValue, 1),
    // Also for 4 and 5 arguments, so that the two inclusion flags can be passed.
    Builtin<QVBUserFn_cfgSetMinMax>("cfgSetMinMax", kReturnsValue, 3),
    Builtin<QVBUserFn_cfgSetMinMax>("cfgSetMinMax", kReturnsValue, 4),
    Builtin<QVBUserFn_cfgSetMinMax>("cfgSetMinMax", kReturnsValue, 5),
    Builtin<QVBUserFn_cfgResetMinMax>("cfgResetMinMax", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgIsMultiValued>("cfgIsMultiValued", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgIsValueSelected>("cfgIsValueSelected", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgIsValueSelectedAnywhere>("cfgIsValueSelectedAnywhere", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgSelectValue>("cfgSelectValue", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgDeselectValue>("cfgDeselectValue", kReturnsValue, 2),
    Builtin<QVBUserFn_cfgDeselectAttribute>("cfgDeselectAttribute", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgGetSize>("cfgGetSize", kReturnsValue, 1),
    Builtin<QVBUserFn_cfgIsAssigned>("cfgIsAssigned", kReturnsValue, 1),
};

} // namespace

// The table has static storage, so the span stays valid after the call, and its length follows the
// array when rows are added.
std::span<const PresentationBuiltin> CfgValueBuiltins() {
    return kBuiltins;
}

} // namespace QVB
