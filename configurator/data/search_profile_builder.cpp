#include "configurator/data/search_profile_builder.h"

#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_object_base.h"
#include "configurator/objectmodel/qv_objects.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "database/ztable.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/store.h"

#include <cctype>
#include <memory>

namespace {

// The process-wide tables, shared by every builder and filled once.
struct SearchSqlTables {
    CDBStringMap logicalOperators;
    CDBStringMap relationalOperators;
    CNorqString numericTemplate;
    CNorqString textTemplate;
};

SearchSqlTables& Tables() {
    static SearchSqlTables tables;
    return tables;
}

CDataServer*& RegisteredServer() {
    static CDataServer* server = nullptr;
    return server;
}

CNorqString MapText(const CDBStringMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? CNorqString() : CNorqString(it->second);
}

CNorqString RowText(const SCritRow& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? CNorqString() : it->second;
}

bool HasKey(const SCritRow& row, const char* key) { return row.find(key) != row.end(); }

// The values-table template: the columns put in, the places attribute, value
// and condition left.
CNorqString ValuesTemplate(const char* form) {
    CNorqString t = FillSqlTemplate(form, {"QVCR_ATTRIBUTE", "QVCR_FLAG", "QVCR_VALUE", "QVCR_FLAG"});
    t.ReplaceAll("@s", "%s");
    return t;
}

const char* const kNestedFrame = "SELECT QVCR_CLASS FROM QVTR_VALUES WHERE QVCR_CLASS IN (%s) %s %s";

} // namespace

CNorqString FillSqlTemplate(const CNorqString& templ, const std::vector<CNorqString>& args) {
    CNorqString out;
    size_t next = 0, from = 0;
    while (true) {
        const size_t at = templ.find("%s", from);
        if (at == std::string::npos)
            break;
        out.append(templ, from, at - from);
        if (next < args.size())
            out += args[next];
        ++next;
        from = at + 2;
    }
    out.append(templ, from, std::string::npos);
    return out;
}

bool IsDecimalNumberText(const CNorqString& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == digits)
        return false;
    if (i < text.size() && text[i] == '.') {
        const size_t fraction = ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == fraction)
            return false;
    }
    return i == text.size();
}

CQVSProfileXMLBuilder::CQVSProfileXMLBuilder(const CNorqString& maskName,
                                             const CNorqString& profileId)
    : m_profileId(profileId), m_maskName(maskName) {
    const SearchSqlTables& t = Tables();
    if (t.logicalOperators.empty() || t.relationalOperators.empty() || t.numericTemplate.empty())
        LoadProfileSqlTables();
}

void CQVSProfileXMLBuilder::RegisterDataServer(CDataServer* server) {
    RegisteredServer() = server;
}

CDataServer* CQVSProfileXMLBuilder::DataServer() {
    if (RegisteredServer())
        return RegisteredServer();
    return dynamic_cast<CDataServer*>(GetQVDataServer());
}

bool CQVSProfileXMLBuilder::LoadProfileSqlTables() {
    SearchSqlTables& t = Tables();
    CDBServer* db = GetApp()->GetDBServer();
    long logical = 0, relational = 0;
    if (db) {
        t.logicalOperators.clear();
        t.relationalOperators.clear();
        logical = db->SelectPairsIntoMap(db->GetDefaultDatabase(),
                                         "SELECT ID,SQL_REPR FROM OPERATOREN WHERE TYPE='LOG'",
                                         t.logicalOperators);
        relational = db->SelectPairsIntoMap(db->GetDefaultDatabase(),
                                            "SELECT ID,SQL_REPR FROM OPERATOREN WHERE TYPE='REL'",
                                            t.relationalOperators);
    }
    CDataServer* server = DataServer();
    t.numericTemplate = ValuesTemplate(
        "(%s='@s' AND ((IsRange(%s)=1 AND IsInRange(@s,%s)) OR (IsRange(%s)=0 AND @s)))");
    t.textTemplate = ValuesTemplate(
        "(%s='@s' AND ((IsRange(%s)=1 AND IsInRange('@s',%s)) OR (IsRange(%s)=0 AND @s)))");
    return logical > 0 && relational > 0 && server;
}

bool CQVSProfileXMLBuilder::SetParameter(const CNorqString& name, const CNorqString& value) {
    if (name == "PARENT")
        m_rootKey = value;
    else if (name == "PATH")
        m_basePath = value;
    else if (name == "TREL")
        m_relationKey = value;
    else
        return false;
    return true;
}

bool CQVSProfileXMLBuilder::BuildCriterionPath(const CNorqString& attribute, CNorqString& out,
                                               const CNorqString& subPath, bool withBase) {
    out = withBase ? m_basePath : CNorqString();
    AppendStoragePath(out, m_maskName);
    AppendStoragePath(out, m_profileId);
    AppendStoragePath(out, attribute);
    AppendStoragePath(out, subPath);
    return true;
}

void CQVSProfileXMLBuilder::BuildProfileControlId(CNorqString& out, const CNorqString& prefix,
                                                  const CNorqString& name,
                                                  const CNorqString& suffix) {
    out.clear();
    if (!prefix.empty())
        out = prefix + "_";
    out += name;
    if (!suffix.empty())
        out += "_" + suffix;
}

void CQVSProfileXMLBuilder::GetStoredValue(CNorqString& out, const CNorqString& attribute,
                                           const CNorqString& subPath, const CNorqString& leaf) {
    out.clear();
    CNorqString path;
    BuildCriterionPath(attribute, path, subPath, true);
    CQVSStore& store = GetGlobalStore();
    if (store.Exists(path.c_str()))
        store.GetString(JoinStoragePath(path, leaf).c_str(), out);
}

CNorqString CQVSProfileXMLBuilder::ProfilePath(const char* key) {
    CNorqString path;
    BuildCriterionPath("", path, "", true);
    AppendStoragePath(path, key);
    return path;
}

SCritVector* CQVSProfileXMLBuilder::Criteria() const {
    CDataServer* server = DataServer();
    CSCritProfileServer* profiles = server ? server->GetCriteriaServer() : nullptr;
    return profiles ? profiles->GetCriteria(m_profileId) : nullptr;
}

const CQVStdSearchCrit* CQVSProfileXMLBuilder::FindCriterion(const CNorqString& attribute) const {
    SCritVector* criteria = Criteria();
    if (!criteria)
        return nullptr;
    for (const auto& c : *criteria)
        if (c->attribute == attribute)
            return c.get();
    return nullptr;
}

CNorqString CQVSProfileXMLBuilder::Operator(const CQVStdSearchCrit& c) {
    std::vector<SCritRow*> relop;
    if (c.FindRowsByFunction("RELOP", relop) == 0)
        return "LOG_EQ";
    CNorqString op;
    GetStoredValue(op, c.attribute, RowText(*relop[0], "STORELPATH"), "RAW");
    return op;
}

bool CQVSProfileXMLBuilder::IsTranslated(const CNorqString& attribute) {
    CVariant value;
    if (m_classObject) {
        CVariant* entry = m_classObject->GetOrCreatePath(attribute.c_str());
        if (!entry)
            return false;
        value = *entry;
    } else {
        CDataServer* server = DataServer();
        if (!server || !server->GetSearchProfileValue(m_profileId, attribute.c_str(), value))
            return false;
    }
    IQVObject* object = value.GetObject();
    CVariant op;
    if (!object || !object->GetValue("OPERATOR", op, nullptr))
        return false;
    return op.GetObject() && op.GetObject()->GetTypeId() == QVOBJ_TRANSLATOR;
}

bool CQVSProfileXMLBuilder::MakeComparison(const CQVStdSearchCrit& c,
                                           const std::vector<SCritRow*>& cells,
                                           const CNorqString& column, const CNorqString& value,
                                           bool plain, CNorqString& out) {
    const SearchSqlTables& t = Tables();
    CNorqString op = Operator(c);
    if (op == "LOG_BETWEEN" && cells.size() >= 2) {
        CNorqString upper;
        GetStoredValue(upper, c.attribute, RowText(*cells[1], "STORELPATH"), "RAW");
        if (!IsDecimalNumberText(value) || !IsDecimalNumberText(upper))
            return false;
        out = FillSqlTemplate(MapText(t.relationalOperators, "LOG_BETWEEN"),
                              {column, value, column, upper});
        return true;
    }
    if (op == "LOG_BETWEEN")
        op = "LOG_LE";
    const CNorqString sqlOp = MapText(t.relationalOperators, op.c_str());
    const bool translated = IsTranslated(c.attribute);
    if (op == "LOG_LIKE") {
        if (value.empty())
            return false;
        out = FillSqlTemplate(translated ? "TRANSLATE(%s) %s '%s'" : "%s %s '%s'",
                              {column, sqlOp, SqlEscapeQuotes(value)});
        out.ReplaceAll("*", plain ? "%" : "####");
        return true;
    }
    if (!plain && translated && RowText(*cells[0], "PROPERTY") == "VALUE") {
        out = FillSqlTemplate("TRANSLATE(%s)%s'%s'", {column, sqlOp, SqlEscapeQuotes(value)});
    } else if (c.IsNumeric()) {
        if (!IsDecimalNumberText(value))
            return false;
        out = FillSqlTemplate("%s%s%s", {column, sqlOp, value});
    } else {
        out = FillSqlTemplate("%s%s'%s'", {column, sqlOp, SqlEscapeQuotes(value)});
    }
    return true;
}

bool CQVSProfileXMLBuilder::BuildValueCondition(const CNorqString& attribute, CNorqString& out) {
    const CQVStdSearchCrit* c = FindCriterion(attribute);
    if (!c)
        return false;
    std::vector<SCritRow*> cells;
    if (c->FindRowsByFunction("DATA", cells) == 0 || !HasKey(*cells[0], "STORELPATH") ||
        !HasKey(*cells[0], "CTRLSUFFIX"))
        return false;
    CNorqString value, id;
    GetStoredValue(value, attribute, RowText(*cells[0], "STORELPATH"), "RAW");
    BuildProfileControlId(id, m_profileId, attribute, RowText(*cells[0], "CTRLSUFFIX"));
    if (!m_variables || value == "EMPTY")
        return false;
    // A criterion that is not mandatory counts only when its control came with the submit.
    auto submitted = m_variables->find(id);
    const bool sent = submitted != m_variables->end() && !submitted->second.empty();
    if (!id.empty() && !sent && !c->IsMandatory())
        return false;
    CNorqString comparison;
    if (!MakeComparison(*c, cells, "QVCR_VALUE", value, false, comparison))
        return false;
    // The numeric template writes the value unquoted.
    if (c->IsNumeric() && !IsDecimalNumberText(value))
        return false;
    const SearchSqlTables& t = Tables();
    out = FillSqlTemplate(c->IsNumeric() ? t.numericTemplate : t.textTemplate,
                          {SqlEscapeQuotes(attribute),
                           c->IsNumeric() ? value : SqlEscapeQuotes(value), comparison});
    return true;
}

bool CQVSProfileXMLBuilder::BuildPlainCondition(const CNorqString& attribute, CNorqString& out,
                                                bool useValuesColumn) {
    const CQVStdSearchCrit* c = FindCriterion(attribute);
    if (!c)
        return false;
    std::vector<SCritRow*> cells;
    if (c->FindRowsByFunction("DATA", cells) == 0)
        return false;
    CNorqString value;
    GetStoredValue(value, attribute, RowText(*cells[0], "STORELPATH"), "RAW");
    if (value == "EMPTY")
        return false;
    return MakeComparison(*c, cells, useValuesColumn ? CNorqString("QVCR_VALUE") : attribute,
                          value, true, out);
}

bool CQVSProfileXMLBuilder::BuildColumnCondition(const CNorqString& attribute,
                                                 const CQVStdSearchCrit& criterion,
                                                 CNorqString& selectExt, CNorqString& out) {
    const SearchSqlTables& t = Tables();
    // The search column map is the data server's own, read where it lives now.
    CDataServer* server = DataServer();
    if (!server)
        return false;
    auto& columns = server->GetSearchTextMap();
    auto entry = columns.find(attribute);
    if (entry == columns.end())
        return false;
    const CNorqString& column = entry->second.first;
    const bool numeric = entry->second.second == "NUMERIC";
    std::vector<SCritRow*> cells;
    if (criterion.FindRowsByFunction("DATA", cells) == 0)
        return false;
    CNorqString value;
    GetStoredValue(value, attribute, RowText(*cells[0], "STORELPATH"), "RAW");
    if (value == "EMPTY")
        return false;
    const CNorqString sqlOp = MapText(t.relationalOperators, Operator(criterion).c_str());
    CNorqString c;
    if (criterion.IsExactMatch()) {
        if (numeric && !IsDecimalNumberText(value))
            return false;
        const CNorqString v = numeric ? value : SqlEscapeQuotes(value);
        c = FillSqlTemplate(numeric ? "(IsRange(%s_FLAG)=1 AND IsInRange(%s,%s)) OR "
                                      "(IsRange(%s_FLAG)=0 AND %s%s%s)"
                                    : "(IsRange(%s_FLAG)=1 AND IsInRange('%s',%s)) OR "
                                      "(IsRange(%s_FLAG)=0 AND %s%s'%s')",
                            {column, v, column, column, column, sqlOp, v});
    } else {
        if (!IsDecimalNumberText(value))
            return false;
        selectExt += FillSqlTemplate(",DIST(%s,%s,%s) as %s_DIST",
                                     {criterion.metric, column, value, column});
        CNorqString distance;
        distance.Format("%lf", criterion.maxDistance);
        c = column + "_DIST<=" + distance;
    }
    out += "(" + c + ")";
    return true;
}

bool CQVSProfileXMLBuilder::BuildColumnWhere(CNorqString& selectExt, CNorqString& out) {
    SCritVector* criteria = Criteria();
    if (!criteria)
        return false;
    const CNorqString separator =
        " " + MapText(Tables().logicalOperators, "LOG_AND") + " ";
    bool any = false;
    for (const auto& criterion : *criteria) {
        CNorqString c;
        if (BuildColumnCondition(criterion->attribute, *criterion, selectExt, c)) {
            out += c + separator;
            any = true;
        }
    }
    if (any)
        out.resize(out.size() - separator.size());
    return true;
}

bool CQVSProfileXMLBuilder::BuildNestedValuesSql(const CNorqString& nodeList, CNorqString& out) {
    SCritVector* criteria = Criteria();
    if (!criteria || criteria->empty())
        return false;
    const CNorqString conjunction = MapText(Tables().logicalOperators, "LOG_AND");
    // From the last criterion, next to the node list, out to the first.
    CNorqString statement;
    for (size_t i = criteria->size(); i-- > 0;) {
        CNorqString c;
        const bool has = BuildValueCondition((*criteria)[i]->attribute, c);
        const bool last = i + 1 == criteria->size();
        if (has)
            statement = FillSqlTemplate(kNestedFrame, {last ? nodeList : statement, conjunction, c});
        else if (last)
            statement = FillSqlTemplate(kNestedFrame, {nodeList, "", ""});
    }
    statement.ReplaceAll("####", "%");
    out = statement;
    return true;
}

bool CQVSProfileXMLBuilder::BuildTreeSearchSql() {
    CQVSStore& store = GetGlobalStore();
    CNorqString relationName, root;
    store.GetString(JoinStoragePath(m_basePath, m_relationKey).c_str(), relationName);
    store.GetString(JoinStoragePath(m_basePath, m_rootKey).c_str(), root);
    if (root.empty())
        return false;
    if (relationName.empty())
        relationName = "TR_LEAVES";
    const CNorqString nodeList = CRelation(relationName, "0", "10000").BuildSQL(root);
    store.SetString(ProfilePath(kNodeListKey).c_str(), nodeList);
    CNorqString sql;
    if (!BuildNestedValuesSql(nodeList, sql))
        return false;
    store.SetString(ProfilePath(kSqlKey).c_str(), sql);
    return true;
}

long CQVSProfileXMLBuilder::ExecuteSearch(const CNorqString& resultPath,
                                          const CNorqString& descriptionName) {
    CQVSStore& store = GetGlobalStore();
    CNorqString sql;
    if (!store.GetString(ProfilePath(kSqlKey).c_str(), sql) || sql.empty())
        return 0;
    const CNorqString target =
        resultPath.empty() ? ProfilePath(kResultsKey) : JoinStoragePath(m_basePath, resultPath);
    CDataServer* server = DataServer();
    if (!server)
        return 0;
    if (descriptionName.empty()) {
        std::unique_ptr<IRecSet> rs;
        const long rows = server->SelectDefault(sql, rs);
        store.Delete(target.c_str());
        if (rows > 0 && rs)
            server->PutRecordSetIntoStore(rs.get(), &store, target, "");
        return rows > 0 ? rows : 0;
    }
    auto* table = dynamic_cast<CQVZTable*>(server->GetObject(descriptionName));
    if (!table || !store.SetObject(target.c_str(), table, true))
        return 0;
    IQVSObject* stored = nullptr;
    if (!store.GetNode(target.c_str(), stored))
        return 0;
    auto* copy = dynamic_cast<CQVZTable*>(stored);
    if (!copy)
        return 0;
    copy->SetValue("SQL", CVariant(sql), nullptr);
    copy->Update(nullptr, true);
    return copy->GetRecordCount();
}
