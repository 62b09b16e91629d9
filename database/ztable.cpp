// Z-tables.

#include "database/ztable.h"

#include "database/data_server.h"
#include "database/db_env.h"
#include "database/db_server.h"
#include "database/qv_format.h"
#include "database/sql_params.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"

#include <set>

namespace {

const char kParamContainer[] = "__PARAM__";

} // namespace

// The ranges are plain ASCII, so the answer does not depend on a locale. "A1" and "_x" pass; "",
// "1A" and "A.B" fail, so an accepted name stays one step of an object path.
bool IsSqlIdentifier(const CNorqString& name) {
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// CDBRecSet starts empty and the table's own members take their defaults. m_upToDate is therefore
// false, so the copy runs its own query at the first read that needs rows.
CQVZTable::CQVZTable(const CQVZTable& other) : CQVContainer(other), CDBRecSet() {}

CNorqString CQVZTable::ChildText(const char* name) {
    CVariant* child = FindChild(name);
    if (!child)
        return CNorqString();
    if (IQVObject* o = child->GetObject()) {
        CNorqString text;
        o->GetValueAsString("", text, &DefaultFormat, nullptr);
        return text;
    }
    return child->ToString();
}

CQVContainer* CQVZTable::GetParamContainer() {
    CVariant* child = FindChild(kParamContainer);
    return child ? dynamic_cast<CQVContainer*>(child->GetObject()) : nullptr;
}

// A non-empty SQLID, resolved by the database server, wins over SQL. Parameters with a value then
// wrap the statement: with A=5 and B=7, both numeric, "select * from T;" becomes "select * from
// (select * from T) where A=5 and B=7". With no usable parameter the statement stays as it is, its
// ';' included.
void CQVZTable::BuildSQL(CNorqString& out, IQVContext* context) {
    out = ChildText("SQLID");
    if (!out.empty()) {
        CDBServer* server = GetApp()->GetDBServer();
        std::string dbName;
        CDBStringMap empty;
        const CDBStringMap* values = &empty;
        CNorqString basePath = m_contextText;
        if (context) {
            basePath = context->GetSessionPath();
            if (CQVContextValueMap* map = context->GetValueMap())
                values = map;
        }
        out = server ? server->BuildStatementSQL(out, basePath, *values, dbName) : CNorqString();
    } else {
        out = ChildText("SQL");
    }
    CQVContainer* params = GetParamContainer();
    if (!params)
        return;
    CNorqString conditions;
    for (const auto& [name, value] : params->Children()) {
        // SetParameter creates a parameter with this flag cleared, so one that is declared but not
        // yet filled does not narrow the result.
        if (name == "ID" || !value.HasFlags(CVariant::FLAG_HAS_VALUE))
            continue;
        const CNorqString text = value.ToString();
        if (text.empty())
            continue;
        // Parameter names become column names in the SQL: only plain identifiers are used.
        if (!IsSqlIdentifier(name)) {
            DBLog("[ZTABLE: parameter name is not an identifier, left out: " + name + "]\n");
            continue;
        }
        conditions += name + "=";
        conditions += value.HasFlags(CVariant::FLAG_NUMERIC) ? text : CNorqString(SqlQuote(text));
        conditions += " and ";
    }
    if (conditions.empty())
        return;
    conditions.erase(conditions.size() - 5);
    while (!out.empty() && out.back() == ';')
        out.pop_back();
    out = "select * from (" + out + ") where " + conditions;
}

// With recheck the SQL is built again and must equal the one kept by the last Update, and a result
// must be present. The outcome is stored, so a mismatch makes the next unforced Update run the
// query.
bool CQVZTable::IsUpToDate(IQVContext* context, bool recheck) {
    if (recheck) {
        CNorqString sql;
        BuildSQL(sql, context);
        m_upToDate = sql == m_lastSQL && Get() != nullptr;
    }
    return m_upToDate;
}

// Reads call this unforced, so they share the rows of one query. A changed parameter is not
// noticed until the update is forced or m_upToDate is cleared, as a rechecking IsUpToDate does.
bool CQVZTable::Update(IQVContext* context, bool force) {
    if (!force && m_upToDate)
        return true;
    CNorqString sql;
    BuildSQL(sql, context);
    m_lastSQL = sql;
    // Set before the query runs and left set when it fails: later unforced calls return true
    // without asking the database again on each read.
    m_upToDate = true;
    if (sql.empty())
        return true;
    // A failed query leaves no rows.
    delete Inner();
    // Inner() is the owning pointer itself; nulling it keeps a failed select from leaving it
    // pointing at freed rows.
    Inner() = nullptr;
    CDBRecSet& rows = *this;
    return SelectOnDefaultDatabase(sql, rows) >= 1;
}

bool CQVZTable::Execute(const char* command, IQVContext* context) {
    const CNorqString c = command ? command : "";
    if (c == "CLEAR") {
        Clear();
        return true;
    }
    if (c == "UPDATE")
        return Update(context, true);
    return false;
}

// The empty path and TYPE are answered before Update, so asking what the object is runs no query.
// The later cases need the result and its columns.
bool CQVZTable::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "TYPE" && rest.empty()) {
        out = CVariant(GetTypeId());
        return true;
    }
    Update(context, false);
    if (head == "SIZE" && rest.empty()) {
        out = CVariant(static_cast<int>(GetRecordCount()));
        return true;
    }
    // A sub-path beginning with UNIT belongs to the definition, so "W.UNIT" goes to the container
    // even when W is a column. Without a result no name is a column.
    if (rest.Find("UNIT") == 0 || !IsColumn(head))
        return CQVContainer::GetValue(path, out, context);
    if (IsEOF())
        return false;
    std::string text;
    CDBRecSet::GetValue(head, text);
    CVariant* child = FindChild(head);
    if (!child) {
        out = CVariant(CNorqString(text));
        return true;
    }
    if (IQVObject* o = child->GetObject()) {
        // One definition object serves all rows: it is loaded with the current field first and
        // then answers the rest of the path. What it held before is overwritten.
        o->SetValueAsString("RAW", text.c_str(), context);
        return o->GetValue(rest.c_str(), out, context);
    }
    // The field's text is read as the type the child already has. A plain value has no sub-paths,
    // so with a remaining path the result is false although out is set.
    child->ParseText(text, child->GetType(), false);
    out = *child;
    return rest.empty();
}

bool CQVZTable::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                 IQVContext* context) {
    out.clear();
    if (IsEmptyPath(path) && !format)
        return false;
    const CNorqString p = path ? path : "";
    if (p == "EVALSQL") {
        BuildSQL(out, context);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (p.empty() || (head == "TYPE" && rest.empty())) {
        CVariant v;
        GetValue(path, v, context);
        out = FormatVariant(v, format);
        return true;
    }
    Update(context, false);
    if ((head == "SIZE" && rest.empty()) || rest.Find("UNIT") == 0 || !IsColumn(head)) {
        CVariant v;
        if (head == "SIZE" && rest.empty())
            v = CVariant(static_cast<int>(GetRecordCount()));
        else if (!CQVContainer::GetValue(path, v, context))
            return false;
        out = FormatVariant(v, format);
        return true;
    }
    if (IsEOF())
        return false;
    std::string text;
    CDBRecSet::GetValue(head, text);
    CVariant* child = FindChild(head);
    if (!child) {
        out = format ? FormatVariant(CVariant(CNorqString(text)), format) : CNorqString(text);
        return true;
    }
    if (IQVObject* o = child->GetObject()) {
        o->SetValueAsString("RAW", text.c_str(), context);
        return o->GetValueAsString(rest.c_str(), out, format, context);
    }
    child->ParseText(text, child->GetType(), false);
    out = FormatVariant(*child, format);
    return true;
}

// The definition has already taken the write; its RAW text is read back, so a value written
// through VALUE reaches the row in raw form. Other sub-paths change the definition alone.
bool CQVZTable::SyncField(const CNorqString& column, const CNorqString& rest, IQVObject* child,
                          IQVContext* context) {
    // A write of the definition's value goes on into the row's field.
    if (rest != "RAW" && rest != "VALUE")
        return true;
    CNorqString raw;
    child->GetValueAsString("RAW", raw, static_cast<IFormat*>(nullptr), context);
    return CDBRecSet::SetValue(column, raw);
}

// Unlike the reads, writes do not run the query. Until a result is there no name is a column, so
// the value goes into the container's children instead.
bool CQVZTable::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (!IsColumn(head))
        return CQVContainer::SetValue(path, value, context);
    if (IsEOF())
        return false;
    CVariant* child = FindChild(head);
    if (!child)
        return CDBRecSet::SetValue(head, value.ToString()) && rest.empty();
    if (IQVObject* o = child->GetObject()) {
        return o->SetValue(rest.c_str(), value, context) && SyncField(head, rest, o, context);
    }
    *child = value;
    return CDBRecSet::SetValue(head, value.ToString()) && rest.empty();
}

bool CQVZTable::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (!IsColumn(head))
        return CQVContainer::SetValueAsString(path, text, context);
    if (IsEOF())
        return false;
    const CNorqString t = text ? text : "";
    CVariant* child = FindChild(head);
    if (!child)
        return CDBRecSet::SetValue(head, t) && rest.empty();
    if (IQVObject* o = child->GetObject()) {
        return o->SetValueAsString(rest.c_str(), text, context) &&
               SyncField(head, rest, o, context);
    }
    child->ParseText(t, child->GetType(), false);
    return CDBRecSet::SetValue(head, child->ToString()) && rest.empty();
}

// Formats a given text as the column would, whatever the current row holds. The definition is left
// holding this text; column reads load it again before use.
void CQVZTable::FormatColumnValue(CNorqString& out, const CNorqString& column,
                                  const CNorqString& path, const CNorqString& text,
                                  IQVContext* context) {
    CVariant* child = FindChild(column);
    IQVObject* o = child ? child->GetObject() : nullptr;
    if (!o) {
        out = text;
        return;
    }
    o->SetValueAsString("RAW", text.c_str(), context);
    o->GetValueAsString(path.c_str(), out, static_cast<IFormat*>(nullptr), context);
}

bool CQVZTable::SetParameter(const CNorqString& name, const CNorqString& displayPath) {
    if (!IsSqlIdentifier(name))
        return false;
    if (CQVContainer* params = GetParamContainer())
        if (params->FindChild(name))
            return true;
    CVariant definition;
    int type = CVariant::TYPE_STRING;
    // The container's GetValue is called directly, so the type comes from the column's definition
    // and no query runs. Without a typed definition the parameter is text.
    if (CQVContainer::GetValue((name + ".RAW").c_str(), definition, nullptr) &&
        definition.GetType() != CVariant::TYPE_NONE)
        type = definition.GetType();
    if (!displayPath.empty())
        m_displayPaths[name] = displayPath;
    CVariant empty;
    empty.ParseText(CNorqString(), type, false);
    empty.SetFlags(CVariant::FLAG_HAS_VALUE, false);
    return CQVContainer::SetValue((CNorqString(kParamContainer) + "." + name).c_str(), empty,
                                  nullptr);
}

// An empty name removes every parameter but keeps the container and its ID. A table without
// parameters counts as done; otherwise an unknown name gives false.
bool CQVZTable::RemoveParameter(const CNorqString& name) {
    CQVContainer* params = GetParamContainer();
    if (!params)
        return true;
    if (!name.empty()) {
        m_displayPaths.erase(name);
        if (!params->FindChild(name))
            return false;
        params->RemoveAttribute(name);
        return true;
    }
    std::vector<CNorqString> names;
    for (const auto& [child, value] : params->Children())
        if (child != "ID")
            names.push_back(child);
    for (const CNorqString& n : names)
        params->RemoveAttribute(n);
    return true;
}

// Works on the rows already held. Values 10, 20 and 10 give "10=10|20=20" when the parameter has
// no display path, as the set drops duplicates and sorts. An earlier entry in out is extended, not
// replaced.
bool CQVZTable::CollectParameterValues(std::map<CNorqString, CNorqString>& out) {
    CQVContainer* params = GetParamContainer();
    if (!params)
        return false;
    std::map<CNorqString, std::set<CNorqString>> distinct;
    for (const auto& [name, value] : params->Children())
        if (name != "ID")
            distinct[name];
    const uint32_t remembered = GetRowIndex();
    for (MoveFirst(); !IsEOF(); MoveNext()) {
        for (auto& [name, values] : distinct) {
            std::string text;
            if (CDBRecSet::GetValue(name, text))
                values.insert(text);
        }
    }
    MoveFirst();
    // Path reads depend on the current row, so it is put back: the remembered index is used as the
    // distance from the first row.
    Skip(static_cast<long>(remembered));
    for (const auto& [name, values] : distinct) {
        CNorqString& list = out[name];
        auto display = m_displayPaths.find(name);
        for (const CNorqString& value : values) {
            CNorqString text = value;
            if (display != m_displayPaths.end())
                FormatColumnValue(text, name, display->second, value, nullptr);
            list += value + "=" + text + "|";
        }
        while (!list.empty() && list.back() == '|')
            list.pop_back();
    }
    return true;
}

// A clone of the definition is filled, so the shared definition keeps its own values. The current
// row is used as it stands, without an Update first.
IQVObject* CQVZTable::GetRecordObject() {
    IQVDataServer* data = GetQVDataServer();
    auto* definition = dynamic_cast<CQVContainer*>(data->GetObjectDefinition(GetID()));
    if (!definition)
        return nullptr;
    auto* record = static_cast<CQVContainer*>(definition->Clone());
    record->FillFromRecord(*this);
    return record;
}
