// Combo boxes from distinct column values and the markup of their records.
#include "gui/common/combo_boxes.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "gui/common/declaration_columns.h"

#include <map>
#include <strings.h>

namespace gui {

namespace {

CNorqString StoreText(const CNorqString& path) {
    CNorqString text;
    GetGlobalStore().GetString(path.c_str(), text);
    return text;
}

// The relation operators of OPERATOREN, read once there is a default
// database (an empty or missing table is not read again).
const std::map<std::string, std::string>& RelationOperators() {
    static bool read = false;
    auto& map = GetRelationOperatorMap();
    if (!read && map.empty()) {
        CDBServer* server = GetApp()->GetDBServer();
        if (server && server->GetDefaultDatabase()) {
            LoadRelationOperatorMap();
            read = true;
        }
    }
    return map;
}

const std::string* RelationSql(const CNorqString& op) {
    const auto& map = RelationOperators();
    auto it = map.find(op);
    return it == map.end() ? nullptr : &it->second;
}

// Whether the text is one of the SQL forms of the relation operators.
bool IsRelationSqlForm(const CNorqString& text) {
    for (const auto& [id, sql] : RelationOperators())
        if (sql == text)
            return true;
    return false;
}

} // namespace

CNorqString BuildComboboxMarkup(IRecSet* records, const CNorqString& mode, bool translate) {
    const bool xml = strcasecmp(mode.c_str(), "XML") == 0;
    const bool html = strcasecmp(mode.c_str(), "HTML") == 0;
    CNorqString out;
    if ((!xml && !html) || !records)
        return out;
    const int textColumn = records->GetFieldCount() > 1 ? 1 : 0;
    for (records->MoveFirst(); !records->IsEOF(); records->MoveNext()) {
        const CNorqString value = records->GetString(0);
        CNorqString text = records->GetString(textColumn);
        if (translate) {
            CNorqString translated;
            GetApp()->Translate(translated, text, 1);
            text = translated;
        }
        EscapeGuiText(text, 0);
        if (xml) {
            EscapeEquals(text);
            out += value + "=" + text + "|";
        } else {
            // The value goes into an attribute: it gets the label's escape.
            CNorqString attribute = value;
            EscapeGuiText(attribute, 0);
            out += "<option value=\"" + attribute + "\">" + text + "</option>\n";
        }
    }
    if (xml)
        while (!out.empty() && out.back() == '|')
            out.pop_back();
    return out;
}

CNorqString BuildDistinctValuesCombobox(CComboboxDescription& d) {
    // The condition values come from the session: each is bound to a "?".
    std::vector<CNorqString> where;
    CSqlParamList params;
    CNorqString query;
    if (!d.column.empty()) {
        query = "SELECT DISTINCT " + d.column + " FROM " + d.table;
        if (!d.allowEmpty)
            where.push_back(d.column + " <> ''");
    } else {
        query = d.table;
    }
    if (query.empty()) {
        if (d.storeBasePath.empty() || strcasecmp(d.mode.c_str(), "XML") != 0)
            return CNorqString();
        const size_t dot = d.storeBasePath.rfind('.');
        const CNorqString last =
            dot == CNorqString::npos ? d.storeBasePath : CNorqString(d.storeBasePath.substr(dot + 1));
        if (last != "UNITS" && last != "UNITIDS")
            return CNorqString();
        CNorqString units = StoreText(d.storeBasePath);
        EscapeGuiText(units, 0);
        return units;
    }
    if (!d.extraCondition.empty())
        where.push_back(d.extraCondition);
    if (d.filterNames.empty()) {
        d.filterText.Split(',', d.filterNames, true);
    }
    for (const CNorqString& name : d.filterNames) {
        // An empty part of the list names no column.
        if (name.empty())
            continue;
        const CNorqString value = StoreText(JoinStoragePath(d.storeBasePath, name));
        if (!value.empty()) {
            where.push_back(name + " = ?");
            params.push_back(CSqlParam::Text(value));
        }
    }
    for (const CComboboxCondition& c : d.conditions) {
        // The operator: the store text at the operator path, else the
        // condition's own; an operator id of OPERATOREN becomes its SQL form,
        // an SQL form of that table stays, an empty one is "=", and any other
        // text makes no condition (it never goes into the query).
        const CNorqString name =
            c.opPath.empty() ? c.op : StoreText(JoinStoragePath(d.storeBasePath, c.opPath));
        CNorqString op = "=";
        if (const std::string* sql = RelationSql(name))
            op = *sql;
        else if (!name.empty() && IsRelationSqlForm(name))
            op = name;
        else if (!name.empty())
            continue;
        const CNorqString value = StoreText(JoinStoragePath(d.storeBasePath, c.column));
        if (!value.empty()) {
            where.push_back(c.column + " " + op + " ?");
            params.push_back(CSqlParam::Text(value));
        }
    }
    for (size_t i = 0; i < where.size(); ++i)
        query += (i == 0 ? " WHERE " : " AND ") + where[i];
    if (!d.orderColumn.empty())
        query += " ORDER BY " + d.orderColumn;
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return CNorqString();
    CDBRecSet records;
    CDatabase* db = d.database.empty() ? server->GetDefaultDatabase() : server->GetDatabase(d.database);
    if (!db || server->SelectBound(db, query, params, records.Inner()) <= 0)
        return CNorqString();
    return BuildComboboxMarkup(records.Get(), d.mode, d.translate);
}

} // namespace gui
