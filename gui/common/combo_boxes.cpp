// Combo boxes from distinct column values and the markup of their records.
#include "gui/common/combo_boxes.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "gui/common/declaration_columns.h"

#include <strings.h>

namespace gui {

namespace {

CNorqString Quoted(const CNorqString& value) {
    CNorqString text = value;
    text.ReplaceAll("'", "''");
    return "'" + text + "'";
}

CNorqString StoreText(const CNorqString& path) {
    CNorqString text;
    GetGlobalStore().GetString(path.c_str(), text);
    return text;
}

const std::string* RelationSql(const CNorqString& op) {
    auto& map = GetRelationOperatorMap();
    if (map.empty())
        LoadRelationOperatorMap();
    auto it = map.find(op);
    return it == map.end() ? nullptr : &it->second;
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
            out += "<option value=\"" + value + "\">" + text + "</option>\n";
        }
    }
    if (xml)
        while (!out.empty() && out.back() == '|')
            out.pop_back();
    return out;
}

CNorqString BuildDistinctValuesCombobox(CComboboxDescription& d) {
    std::vector<CNorqString> where;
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
        if (!value.empty())
            where.push_back(name + " = " + Quoted(value));
    }
    for (const CComboboxCondition& c : d.conditions) {
        CNorqString op = "=";
        if (!c.opPath.empty()) {
            if (const std::string* sql = RelationSql(StoreText(JoinStoragePath(d.storeBasePath, c.opPath))))
                op = *sql;
        } else if (const std::string* sql = RelationSql(c.op)) {
            op = *sql;
        } else if (!c.op.empty()) {
            op = c.op;
        }
        const CNorqString value = StoreText(JoinStoragePath(d.storeBasePath, c.column));
        if (!value.empty())
            where.push_back(c.column + " " + op + " " + Quoted(value));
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
    if (!db || server->Select(db, query, records.Inner(), 0) <= 0)
        return CNorqString();
    return BuildComboboxMarkup(records.Get(), d.mode, d.translate);
}

} // namespace gui
