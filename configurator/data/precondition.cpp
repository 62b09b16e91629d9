/*
 * Loads the pre-conditions of an ident from the database and decides each one through the handler
 * registered for its condition type. Load splits the rows into the attribute list and the
 * per-attribute value conditions; Evaluate then takes one entry of the list and passes its type
 * and text on to the handler. Both collections hold plain pointers to items owned by the object,
 * so they are valid only until the next Load. The handlers and the column numbers are shared by
 * the whole process.
 */
#include "configurator/data/precondition.h"

#include "configurator/data/record_text.h"
#include "configurator/data/relation.h"
#include "database/db_server.h"
#include "database/evaluator.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"

namespace {

// The value -1 stands for a column not found, which FieldText turns into an empty text.
struct PreConditionColumns {
    int attribute = -1, value = -1, conditionType = -1, condition = -1;
};

// The column numbers of the table, found once per process from one row of it.
const PreConditionColumns& Columns() {
    static PreConditionColumns columns;
    static bool found = false;
    if (found)
        return columns;
    CDBServer* server = GetApp()->GetDBServer();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    if (!db)
        return columns;
    // Set only once a database is there, so a call that comes too early returns -1 throughout and
    // the next call tries again.
    found = true;
    CDBRecSet rs;
    server->Select(db, "SELECT * FROM QVTR_PRECONDITIONS LIMIT 1", rs.Inner(), 0);
    columns.attribute = rs.GetFieldIndex("QVCR_ATTRIBUTE");
    columns.value = rs.GetFieldIndex("QVCR_VALUE");
    columns.conditionType = rs.GetFieldIndex("QVCR_CONDITIONTYPE");
    columns.condition = rs.GetFieldIndex("QVCR_CONDITION");
    return columns;
}

// The map does not own the handlers; they are statics that live as long as it does. A further
// condition type needs an entry here.
std::map<CNorqString, IPreConditionHandler*>& Handlers() {
    static CSimplePreConditionHandler simple;
    static CBasicScriptPreConditionHandler script;
    static std::map<CNorqString, IPreConditionHandler*> handlers = {{"", &simple},
                                                                     {"SCRIPT", &script}};
    return handlers;
}

} // namespace

bool CSimplePreConditionHandler::Evaluate(const CNorqString& condition, IQVObject*,
                                          IQVContext* context) {
    // The length is tested first, so the prefix is compared only on texts of three or more
    // characters. Such an expression is false when there is no script engine.
    if (condition.size() > 2 && condition.Left(3) == "**.") {
        IQVScriptEvaluation* engine = GetScriptEvaluation();
        return engine && engine->EvalTruthInContext(condition, context);
    }
    CVariant value(condition, CVariant::TYPE_BOOL);
    // An empty condition is false, whereas an entry without any item holds.
    return !condition.empty() && value.ToBool();
}

bool CBasicScriptPreConditionHandler::Evaluate(const CNorqString& name, IQVObject*,
                                               IQVContext* context) {
    const std::string n = name.c_str();
    // The name becomes part of a file path, so anything that could lead out of the scripts folder
    // is refused: check reads scripts/check.b, while sub/check is logged and gives false.
    if (n.empty() || n.find('/') != std::string::npos || n.find('\\') != std::string::npos ||
        n.find("..") != std::string::npos) {
        Log() << "pre-condition: script name '" << n << "' is not a plain name; false";
        return false;
    }
    CNorqString text;
    const CNorqString path = GetApp()->GetProgramFolderWithSlash() + "scripts/" + name + ".b";
    if (!ReadFileToString(path, text))
        text = CNorqString();
    IQVScriptEvaluation* engine = GetScriptEvaluation();
    return engine && !text.empty() && engine->EvalInContext(text, context) == "1";
}

CQVConfPreCondition::CQVConfPreCondition(const CNorqString& sessionPath) {
    OwnContext.SetSessionPath(sessionPath);
    // Builds the handler table before this constructor ends, so for an object with static lifetime
    // the handlers are destroyed after it.
    Handlers();
}

void CQVConfPreCondition::Clear() {
    // The two collections point into m_items and are emptied before the items are freed. An entry
    // copied by a caller beforehand must not be used afterwards.
    ValueConditions.clear();
    AttributeList.clear();
    m_items.clear();
}

int CQVConfPreCondition::Load(const CNorqString& ident) {
    // Comes before the database check, so a failed load leaves empty lists rather than those of
    // the previous ident.
    Clear();
    CDBServer* server = GetApp()->GetDBServer();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    if (!db)
        return 0;
    const PreConditionColumns& c = Columns();
    auto item = [&](IRecSet* r) {
        // Each item is allocated on its own, so the returned pointer stays valid when the vector
        // grows.
        m_items.push_back(std::make_unique<CQVPreConditionItem>(CQVPreConditionItem{
            FieldText(r, c.value), FieldText(r, c.conditionType), FieldText(r, c.condition)}));
        return m_items.back().get();
    };
    const CNorqString key = SqlQuoted(ident);
    CDBRecSet rs;
    // This query takes NULL and empty values, the second one everything else, so each row of the
    // ident belongs to exactly one of them.
    const long n = server->Select(db,
                                  ("SELECT * FROM QVTR_PRECONDITIONS WHERE QVCR_ID=" + key +
                                   " AND (QVCR_VALUE IS NULL OR QVCR_VALUE = '') order by "
                                   "QVCR_SORT")
                                      .c_str(),
                                  rs.Inner(), 0);
    for (rs.MoveFirst(); n > 0 && !rs.IsEOF(); rs.MoveNext())
        AttributeList.emplace_back(FieldText(rs.Get(), c.attribute), item(rs.Get()));
    CDBRecSet values;
    const long m = server->Select(db,
                                  ("SELECT * FROM QVTR_PRECONDITIONS WHERE QVCR_ID=" + key +
                                   " AND (QVCR_VALUE IS NOT NULL AND QVCR_VALUE != '') order "
                                   "by QVCR_ATTRIBUTE")
                                      .c_str(),
                                  values.Inner(), 0);
    if (m > 0) {
        for (values.MoveFirst(); !values.IsEOF(); values.MoveNext())
            ValueConditions[FieldText(values.Get(), c.attribute)].push_back(item(values.Get()));
        // The result is not the total: with three rows without a value and two with one it is 2.
        // Callers can rely only on it being above 0 when rows were found.
        return static_cast<int>(m);
    }
    return static_cast<int>(n > 0 ? n : 0);
}

bool CQVConfPreCondition::Evaluate(const Entry& entry, IQVObject* target, IQVContext* context) {
    // An entry without an item has nothing to check and holds.
    if (!entry.second)
        return true;
    return EvaluateItem(entry.second->ConditionType, entry.second->Condition, target,
                        context ? context : &OwnContext);
}

bool CQVConfPreCondition::EvaluateItem(const CNorqString& conditionType,
                                       const CNorqString& condition, IQVObject* target,
                                       IQVContext* context) {
    auto found = Handlers().find(conditionType);
    if (found == Handlers().end())
        return true;
    // The target is handed on for the handler interface; the two handlers here ignore it and use
    // only the context.
    return found->second->Evaluate(condition, target, context);
}
