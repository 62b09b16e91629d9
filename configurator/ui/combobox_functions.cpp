// Combobox built-ins: selection lists from the catalogue databases whose
// entries depend on values already chosen in the session, written as
// GUI-description item lists or HTML options. CreateCombobox1 assembles its
// own query; CreateCombobox2 to CreateCombobox4 fill a combobox description
// for the GUI layer's distinct-values builder.

#include "configurator/ui/presentation_functions.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "database/sql_params.h"
#include "foundation/app_services.h"
#include "gui/common/combo_boxes.h"
#include "script/functions/function_args.h"
#include "script/symt.h"

#include <vector>

namespace QVB {

namespace {

using fnargs::Integer;
using fnargs::SessionPath;
using fnargs::Store;
using fnargs::Text;

// The property values of an object argument, in property order, as texts.
std::vector<CNorqString> PropertyTexts(CCorvelExecuter* executer, const CVVal& object) {
    std::vector<CNorqString> texts;
    if (!object.IsObject())
        return texts;
    for (const Symt::Entry& entry : object.GetObject()->Entries())
        if (entry.value)
            texts.push_back(entry.value->GetString(executer));
    return texts;
}

// CreateCombobox1(format, table or SQL[, select list, translate, order by,
// path, conditions...]).
QVB_USER_FN(CreateCombobox1) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString format = Text(executer, callNode, 1);
    const CNorqString source = Text(executer, callNode, 2);
    const CNorqString select = count >= 3 ? Text(executer, callNode, 3) : CNorqString();
    const bool translate = count >= 4 && Integer(executer->EvalArg(callNode, 4)) != 0;
    const CNorqString orderBy = count >= 5 ? Text(executer, callNode, 5) : CNorqString();
    const CNorqString conditionPath =
        SessionPath(executer, count >= 6 ? Text(executer, callNode, 6) : CNorqString());
    std::vector<CNorqString> columns;
    if (count >= 7) {
        const CVVal first = executer->EvalArg(callNode, 7);
        if (first.IsObject()) {
            columns = PropertyTexts(executer, first);
        } else {
            columns.push_back(first.GetString(executer));
            for (size_t n = 8; n <= count; ++n)
                columns.push_back(Text(executer, callNode, n));
        }
    }

    CNorqString sql = select.empty() ? source : "SELECT DISTINCT " + select + " FROM " + source;
    // The condition values come from the session: each is bound to a "?".
    CDatabase* defaultDb = PresentationDefaultDatabase();
    CDBServer* server = GetApp()->GetDBServer();
    CSqlParamList params;
    CNorqString where;
    for (const CNorqString& column : columns) {
        CNorqString value;
        Store().GetString(JoinStoragePath(conditionPath, column), value);
        if (value.empty())
            continue;
        if (!where.empty())
            where += " AND ";
        where += column + "=?";
        params.push_back(CSqlParam::Text(value));
    }
    if (!where.empty())
        sql += " WHERE " + where;
    if (!orderBy.empty())
        sql += " ORDER BY " + orderBy;

    CNorqString markup;
    if (server && defaultDb) {
        CDBRecSet records;
        if (server->SelectBound(defaultDb, sql, params, records.Inner()) > 0)
            markup = gui::BuildComboboxMarkup(records.Get(), format, translate);
    }
    fnargs::SetStringResult(callNode, markup);
}

// Argument n as a flag: a number, true when not 0.
bool NumberFlag(CCorvelExecuter* executer, TreeNode* callNode, size_t n) {
    return Integer(executer->EvalArg(callNode, n)) != 0;
}

// The conditions argument of CreateCombobox2 and CreateCombobox3: an object
// gives condition columns, anything else the condition list text.
void ReadConditions(CCorvelExecuter* executer, TreeNode* callNode, size_t n,
                    gui::CComboboxDescription& d) {
    const CVVal value = executer->EvalArg(callNode, n);
    if (value.IsObject())
        d.filterNames = PropertyTexts(executer, value);
    else
        d.filterText = value.GetString(executer);
}

// The description's fields from the positions of CreateCombobox2 (first =
// the format's position) or CreateCombobox3 (which has the database id
// after the format); absent positions keep the defaults.
void FillFromPositions(CCorvelExecuter* executer, TreeNode* callNode, bool withDatabase,
                       gui::CComboboxDescription& d) {
    const size_t count = ArgCount(callNode);
    size_t n = 1;
    d.mode = Text(executer, callNode, n++);
    if (withDatabase)
        d.database = Text(executer, callNode, n++);
    d.table = Text(executer, callNode, n++);
    if (count >= n)
        d.translate = NumberFlag(executer, callNode, n);
    if (count >= ++n)
        d.allowEmpty = NumberFlag(executer, callNode, n);
    CNorqString commonPath;
    if (count >= ++n)
        commonPath = Text(executer, callNode, n);
    d.storeBasePath = SessionPath(executer, commonPath);
    if (count >= ++n)
        d.column = Text(executer, callNode, n);
    if (count >= ++n)
        ReadConditions(executer, callNode, n, d);
    if (count >= ++n)
        d.extraCondition = Text(executer, callNode, n);
    if (count >= ++n)
        d.orderColumn = Text(executer, callNode, n);
}

QVB_USER_FN(CreateCombobox2) {
    if (ArgCount(callNode) < 2)
        return;
    gui::CComboboxDescription d;
    d.mode.clear();
    FillFromPositions(executer, callNode, false, d);
    PresentationDefaultDatabase();
    fnargs::SetStringResult(callNode, gui::BuildDistinctValuesCombobox(d));
}

QVB_USER_FN(CreateCombobox3) {
    if (ArgCount(callNode) < 3)
        return;
    gui::CComboboxDescription d;
    d.mode.clear();
    FillFromPositions(executer, callNode, true, d);
    PresentationDefaultDatabase();
    fnargs::SetStringResult(callNode, gui::BuildDistinctValuesCombobox(d));
}

// CreateCombobox4(options): the fields from the object's properties. A
// missing property reads as the engine's missing-property value: in the
// default language mode the integer 0, whose text "0" counts as not given
// ("Format" then is "XML"); in the ECMA modes "undefined", which counts as
// given.
QVB_USER_FN(CreateCombobox4) {
    const CVVal options = executer->EvalArg(callNode, 1);
    if (!options.IsObject())
        return;
    Symt* object = options.GetObject();
    // The property's value, added as the missing-property value when absent.
    auto property = [&](const char* name) -> const CVVal& { return *object->GetPropertyByName(name); };
    auto text = [&](const char* name) {
        const CNorqString value = property(name).GetString(executer);
        return value == "0" ? CNorqString() : value;
    };
    gui::CComboboxDescription d;
    d.mode = text("Format");
    if (d.mode.empty())
        d.mode = "XML";
    d.database = text("DBID");
    d.table = text("DataSource");
    d.column = text("Infer");
    d.translate = property("Translate").ToBool();
    d.allowEmpty = property("AllowEmptyEntries").ToBool();
    // Without a common path the base is empty, not the session path.
    const CNorqString commonPath = text("CommonPath");
    d.storeBasePath = commonPath.empty() ? CNorqString() : SessionPath(executer, commonPath);
    const CVVal conditions = property("Conditions");
    if (conditions.IsObject()) {
        for (const Symt::Entry& item : conditions.GetObject()->Entries()) {
            if (!item.value)
                continue;
            gui::CComboboxCondition c;
            if (item.value->IsObject()) {
                Symt* entry = item.value->GetObject();
                auto field = [&](const char* name) {
                    const CNorqString t = entry->GetPropertyByName(name)->GetString(executer);
                    return t == "0" ? CNorqString() : t;
                };
                c.column = entry->GetPropertyByName("Attr")->GetString(executer);
                c.op = field("Op");
                c.opPath = field("OpPath");
            } else {
                c.column = item.value->GetString(executer);
            }
            d.conditions.push_back(c);
        }
    } else {
        // Not compared with "0": a missing "Conditions" is one column "0".
        d.filterText = conditions.GetString(executer);
    }
    d.extraCondition = text("ExtraCondition");
    d.orderColumn = text("OrderBy");
    PresentationDefaultDatabase();
    fnargs::SetStringResult(callNode, gui::BuildDistinctValuesCombobox(d));
}

// Registered with the comboboxes for old scripts: its arguments are read and
// the answer is the empty text.
QVB_USER_FN(CreateTable1) {
    for (size_t n = 1; n <= 2; ++n)
        executer->EvalArg(callNode, n);
    const CVVal options = executer->EvalArg(callNode, 3);
    if (options.IsObject())
        PropertyTexts(executer, options);
    fnargs::SetStringResult(callNode, CNorqString());
}

const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_CreateCombobox1>("CreateCombobox1", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_CreateCombobox2>("CreateCombobox2", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_CreateCombobox3>("CreateCombobox3", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_CreateCombobox4>("CreateCombobox4", kReturnsValue, 1),
    Builtin<QVBUserFn_CreateTable1>("CreateTable1", kReturnsValue, 3),
};

} // namespace

std::span<const PresentationBuiltin> ComboboxBuiltins() {
    return kBuiltins;
}

} // namespace QVB
