/*
 * Turns the criteria of a search profile into a form, keeps the entered values in the global store
 * and makes SQL from them. Build writes one table row per criterion, creating default cells where
 * none exist, and fills the store with start values as the cells are read. After a submit,
 * StoreSubmittedValues moves the variables into the store, BuildTreeSearchSql combines the stored
 * values with a relation's node list and stores the statement, and ExecuteSearch runs that
 * statement. These steps hand data on through store paths made of base path, mask, profile and
 * attribute, so the same names must be set for each of them. The operator texts and SQL templates
 * are shared by the builders of the process.
 */
#include "configurator/data/search_profile_builder.h"

#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_object_base.h"
#include "configurator/objectmodel/qv_objects.h"
#include "configurator/data/record_text.h"
#include "database/db_server.h"
#include "database/qv_format.h"
#include "database/record_set.h"
#include "database/ztable.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"

#include <cctype>
#include <memory>

namespace {

// The process-wide tables, shared by every builder and filled once.
struct SearchSqlTables {
    // Operator ids with their SQL text, from the rows of type LOG; LOG_AND is the one looked up
    // here to join conditions.
    CDBStringMap logicalOperators;
    // The same for the rows of type REL. The text of LOG_BETWEEN is itself a template with places
    // for column, lower value, column and upper value; the others are put between column and
    // value.
    CDBStringMap relationalOperators;
    // Places in order: attribute, value, comparison. Numeric values stand unquoted, so they must
    // pass IsDecimalNumberText before they go in.
    CNorqString numericTemplate;
    CNorqString textTemplate;
};

SearchSqlTables& Tables() {
    static SearchSqlTables tables;
    return tables;
}

// Returns a reference to the static pointer so that registering and unregistering can assign
// through it.
CDataServer*& RegisteredServer() {
    static CDataServer* server = nullptr;
    return server;
}

// A missing key gives an empty text, the same as an entry that is empty.
CNorqString MapText(const CDBStringMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? CNorqString() : CNorqString(it->second);
}

CNorqString RowText(const SCritRow& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? CNorqString() : it->second;
}

// Tells an absent key from one with an empty text, which RowText cannot. The default data cell has
// an empty CTRLSUFFIX, for example, and that counts as present.
bool HasKey(const SCritRow& row, const char* key) { return row.find(key) != row.end(); }

// The values-table template: the columns put in, the places attribute, value
// and condition left.
CNorqString ValuesTemplate(const char* form) {
    // Filling happens in two stages. The first replaces the %s places with column names and leaves
    // @s alone; turning @s into %s then opens the places for the second. The numeric form becomes
    // (QVCR_ATTRIBUTE='%s' AND ((IsRange(QVCR_FLAG)=1 AND IsInRange(%s,QVCR_VALUE)) OR
    // (IsRange(QVCR_FLAG)=0 AND %s))).
    CNorqString t = FillSqlTemplate(form, {"QVCR_ATTRIBUTE", "QVCR_FLAG", "QVCR_VALUE", "QVCR_FLAG"});
    t.ReplaceAll("@s", "%s");
    return t;
}

// Places: inner select, conjunction, condition. With the last two empty it just filters the values
// table by the inner select.
const char* const kNestedFrame = "SELECT QVCR_CLASS FROM QVTR_VALUES WHERE QVCR_CLASS IN (%s) %s %s";

} // namespace

// Replaces the %s places from left to right in a single pass. Inserted texts are not scanned
// again, so a value that contains %s stays as it is. A place without an argument becomes empty and
// surplus arguments are ignored. Nothing is escaped here: callers escape for SQL or markup first.
// "%s%s%s" with A, >= and 5 gives A>=5.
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

// Decides whether a text may stand unquoted in a statement: an optional sign, at least one digit,
// and optionally a point followed by at least one digit. "-12.5" and "+3" pass; "", ".5", "5.",
// "1e3" and " 5" do not.
bool IsDecimalNumberText(const CNorqString& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t digits = i;
    // isdigit needs a value in the range of unsigned char; a plain char can be negative for bytes
    // above 127.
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
    // Anything left over rejects the text: for "12a" the scan stops at 2 while the size is 3.
    return i == text.size();
}

CQVSProfileXMLBuilder::CQVSProfileXMLBuilder(const CNorqString& maskName,
                                             const CNorqString& profileId)
    : m_profileId(profileId), m_maskName(maskName) {
    const SearchSqlTables& t = Tables();
    // If an earlier load found no operators, the next builder tries again. The text template needs
    // no test of its own because it is set in the same call as the numeric one.
    if (t.logicalOperators.empty() || t.relationalOperators.empty() || t.numericTemplate.empty())
        LoadProfileSqlTables();
}

void CQVSProfileXMLBuilder::RegisterDataServer(CDataServer* server) {
    RegisteredServer() = server;
}

void CQVSProfileXMLBuilder::UnregisterDataServer(const CDataServer* server) {
    // Clears the entry only if it still points to this server, so a server that goes away does not
    // remove another one registered after it.
    if (RegisteredServer() == server)
        RegisteredServer() = nullptr;
}

bool CQVSProfileXMLBuilder::HasRegisteredDataServer() {
    return RegisteredServer() != nullptr;
}

CDataServer* CQVSProfileXMLBuilder::DataServer() {
    if (RegisteredServer())
        return RegisteredServer();
    // The catalogue data server, started on first need (a command-line script may not have
    // started it yet).
    return GetCatalogDataServer();
}

// Fills the shared tables and reports whether both operator types had rows and a data server is
// there. The templates are set even when the result is false. Without a database server the
// operator maps stay as they were.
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

// PATH is the base path itself, while PARENT and TREL are keys below it: BuildTreeSearchSql reads
// the root ident and the relation name from the store under those keys. An unknown name changes
// nothing and gives false.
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

// Joins base path, mask, profile, attribute and sub path in this order. The output is overwritten
// before the attribute and the sub path are read, so it must not be the same string as one of
// them.
bool CQVSProfileXMLBuilder::BuildCriterionPath(const CNorqString& attribute, CNorqString& out,
                                               const CNorqString& subPath, bool withBase) {
    out = withBase ? m_basePath : CNorqString();
    AppendStoragePath(out, m_maskName);
    AppendStoragePath(out, m_profileId);
    AppendStoragePath(out, attribute);
    AppendStoragePath(out, subPath);
    return true;
}

// Joins the parts with underscores and leaves out an empty prefix or suffix: P1, COLOR and UBOUND
// give P1_COLOR_UBOUND, without a suffix P1_COLOR. The form writes its controls under these ids
// and the submitted variables are looked up by them, so a change here affects both sides.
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

// Unlike GetCellValue, this does not create a missing node; the output is then empty.
void CQVSProfileXMLBuilder::GetStoredValue(CNorqString& out, const CNorqString& attribute,
                                           const CNorqString& subPath, const CNorqString& leaf) {
    out.clear();
    CNorqString path;
    BuildCriterionPath(attribute, path, subPath, true);
    CQVSStore& store = GetGlobalStore();
    if (store.Exists(path.c_str()))
        store.GetString(JoinStoragePath(path, leaf).c_str(), out);
}

// Path of an entry that belongs to the profile as a whole, such as the node list, the SQL text or
// the load script. It lies on the level of the attributes.
CNorqString CQVSProfileXMLBuilder::ProfilePath(const char* key) {
    CNorqString path;
    BuildCriterionPath("", path, "", true);
    AppendStoragePath(path, key);
    return path;
}

// Null without a data server, without a criteria server or when the latter has no list for this
// profile. The list belongs to the criteria server and is not freed here.
SCritVector* CQVSProfileXMLBuilder::Criteria() const {
    CDataServer* server = DataServer();
    CSCritProfileServer* profiles = server ? server->GetCriteriaServer() : nullptr;
    return profiles ? profiles->GetCriteria(m_profileId) : nullptr;
}

// Gives the first criterion with exactly this attribute. The pointer stays owned by the list and
// is valid only as long as the list keeps the criterion.
const CQVStdSearchCrit* CQVSProfileXMLBuilder::FindCriterion(const CNorqString& attribute) const {
    SCritVector* criteria = Criteria();
    if (!criteria)
        return nullptr;
    for (const auto& c : *criteria)
        if (c->attribute == attribute)
            return c.get();
    return nullptr;
}

// Without an operator cell, as in the default cells of a boolean, the comparison is LOG_EQ. If
// there is a cell but nothing is stored for it, the result is empty and not LOG_EQ.
CNorqString CQVSProfileXMLBuilder::Operator(const CQVStdSearchCrit& c) {
    std::vector<SCritRow*> relop;
    if (c.FindRowsByFunction("RELOP", relop) == 0)
        return "LOG_EQ";
    CNorqString op;
    GetStoredValue(op, c.attribute, RowText(*relop[0], "STORELPATH"), "RAW");
    return op;
}

// Tells whether the attribute's value object carries a translator as its OPERATOR. After Build the
// value comes from the class object, otherwise from the profile values of the data server. Plain
// values without an object are never translated.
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

// Writes the bare comparison of a column with the stored value. The cells are the criterion's DATA
// cells, at least one; the first belongs to the value passed in, a second one to the upper bound.
// The plain flag is for statements that do not pass through BuildNestedValuesSql. False means that
// the criterion adds no condition.
bool CQVSProfileXMLBuilder::MakeComparison(const CQVStdSearchCrit& c,
                                           const std::vector<SCritRow*>& cells,
                                           const CNorqString& column, const CNorqString& value,
                                           bool plain, CNorqString& out) {
    const SearchSqlTables& t = Tables();
    CNorqString op = Operator(c);
    if (op == "LOG_BETWEEN" && cells.size() >= 2) {
        CNorqString upper;
        GetStoredValue(upper, c.attribute, RowText(*cells[1], "STORELPATH"), "RAW");
        // Both bounds go in unquoted, so a missing or non-numeric bound drops the condition.
        if (!IsDecimalNumberText(value) || !IsDecimalNumberText(upper))
            return false;
        out = FillSqlTemplate(MapText(t.relationalOperators, "LOG_BETWEEN"),
                              {column, value, column, upper});
        return true;
    }
    // With a single data cell there is no upper bound to read, so the one value is taken as the
    // upper limit.
    if (op == "LOG_BETWEEN")
        op = "LOG_LE";
    const CNorqString sqlOp = MapText(t.relationalOperators, op.c_str());
    const bool translated = IsTranslated(c.attribute);
    if (op == "LOG_LIKE") {
        if (value.empty())
            return false;
        out = FillSqlTemplate(translated ? "TRANSLATE(%s) %s '%s'" : "%s %s '%s'",
                              {column, sqlOp, SqlEscapeQuotes(value)});
        // The user's wildcard * becomes the SQL wildcard. On the values-table way it is first
        // written as ####, which BuildNestedValuesSql turns into % at its end: AB* goes through
        // AB#### to AB%.
        out.ReplaceAll("*", plain ? "%" : "####");
        return true;
    }
    // TRANSLATE is used here only for values-table conditions whose first cell shows VALUE, as the
    // default EDIT cells do. Cells that show RAW compare the column directly.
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

// Makes the condition on the values table for one criterion, with a branch for rows that hold a
// range and one for single values. False leaves the criterion out of the search: it is unknown,
// has no usable data cell, was not chosen or has a value that does not fit.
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
    // EMPTY is the key of the blank entry that the value lists offer for optional criteria, so it
    // means no restriction.
    if (!m_variables || value == "EMPTY")
        return false;
    // A criterion that is not mandatory counts only when its control came with the submit.
    auto submitted = m_variables->find(id);
    // An empty submitted text counts as not sent. A mandatory criterion is used even then, with
    // the value found in the store.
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
    // For COLOR, RED and the comparison QVCR_VALUE='RED' this gives (QVCR_ATTRIBUTE='COLOR' AND
    // ((IsRange(QVCR_FLAG)=1 AND IsInRange('RED',QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND
    // QVCR_VALUE='RED'))).
    out = FillSqlTemplate(c->IsNumeric() ? t.numericTemplate : t.textTemplate,
                          {SqlEscapeQuotes(attribute),
                           c->IsNumeric() ? value : SqlEscapeQuotes(value), comparison});
    return true;
}

// The comparison alone, without the range branch and without a look at the submitted variables.
// The column is QVCR_VALUE or the attribute's own name, and wildcards are written as % at once.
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

// Makes the condition for a table that has a column per attribute. The condition is appended to
// the output. A criterion without exact match also appends a distance column to the select list,
// so the caller must use both texts in the same statement.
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
    // An attribute without an entry in the map has no search column and adds no condition.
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
    // The range flag lies in a column of the same name with _FLAG behind it. For column W, value 5
    // and operator = the text is (IsRange(W_FLAG)=1 AND IsInRange(5,W)) OR (IsRange(W_FLAG)=0 AND
    // W=5).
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
        // The select list gets the distance under the alias W_DIST and the condition compares that
        // alias. With a largest distance of 2.5 it reads W_DIST<=2.500000, as %lf writes six
        // decimals.
        selectExt += FillSqlTemplate(",DIST(%s,%s,%s) as %s_DIST",
                                     {criterion.metric, column, value, column});
        CNorqString distance;
        distance.Format("%lf", criterion.maxDistance);
        c = column + "_DIST<=" + distance;
    }
    // The outer parentheses keep the OR of the range form together when BuildColumnWhere joins
    // conditions with AND.
    out += "(" + c + ")";
    return true;
}

// Joins the conditions of the criteria that have one. True means that the criteria were found, not
// that there is a condition: the output may be unchanged, and the caller has to test it before
// writing a WHERE.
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
    // Each condition brought a separator behind it; the last one is cut off. Without a condition
    // there is nothing to cut.
    if (any)
        out.resize(out.size() - separator.size());
    return true;
}

// The values table holds one attribute per row, so conditions on two attributes cannot meet in one
// row. Each condition therefore gets its own select, which filters the classes of the select
// inside it, and the result meets all of them. With A and B the select for B contains the node
// list and the select for A contains that of B.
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
        // The last criterion makes a frame around the node list even without a condition, so those
        // further out have a statement to wrap. Other criteria without a condition add no level.
        if (has)
            statement = FillSqlTemplate(kNestedFrame, {last ? nodeList : statement, conjunction, c});
        else if (last)
            statement = FillSqlTemplate(kNestedFrame, {nodeList, "", ""});
    }
    // Acts on the finished statement, so the wildcards of every level are replaced together.
    statement.ReplaceAll("####", "%");
    out = statement;
    return true;
}

// Needs the root ident in the store; without one it gives false and writes nothing. The submitted
// values must be stored before, since the conditions read them from there.
bool CQVSProfileXMLBuilder::BuildTreeSearchSql() {
    CQVSStore& store = GetGlobalStore();
    CNorqString relationName, root;
    store.GetString(JoinStoragePath(m_basePath, m_relationKey).c_str(), relationName);
    store.GetString(JoinStoragePath(m_basePath, m_rootKey).c_str(), root);
    if (root.empty())
        return false;
    if (relationName.empty())
        relationName = "TR_LEAVES";
    // The distance texts matter only for TR_DESCENDANTS; the other relations do not read them.
    const CNorqString nodeList = CRelation(relationName, "0", "10000").BuildSQL(root);
    // The node list is stored even if no search statement can be made afterwards. In that case the
    // entry for the statement keeps its former content, so callers have to look at the result.
    store.SetString(ProfilePath(kNodeListKey).c_str(), nodeList);
    CNorqString sql;
    if (!BuildNestedValuesSql(nodeList, sql))
        return false;
    store.SetString(ProfilePath(kSqlKey).c_str(), sql);
    return true;
}

// Runs the statement that BuildTreeSearchSql stored and gives the number of rows. A missing
// statement, a missing server and a failed query give 0, the same as a search without hits.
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
        // The old result is removed before the row count is looked at, so a search without hits
        // leaves no earlier rows behind.
        store.Delete(target.c_str());
        if (rows > 0 && rs)
            server->PutRecordSetIntoStore(rs.get(), &store, target, "");
        return rows > 0 ? rows : 0;
    }
    // The description names a table object of the data server. It is put into the store, and the
    // statement is then set on the table that the store gives back. A name that is not a table
    // gives 0.
    auto* table = dynamic_cast<CQVZTable*>(server->GetObject(descriptionName));
    if (!table || !store.SetObject(target.c_str(), table, true))
        return 0;
    IQVSObject* stored = nullptr;
    if (!store.GetNode(target.c_str(), stored))
        return 0;
    auto* copy = dynamic_cast<CQVZTable*>(stored);
    if (!copy)
        return 0;
    // The statement has to be set before Update, and the record count is read after it.
    copy->SetValue("SQL", CVariant(sql), nullptr);
    copy->Update(nullptr, true);
    return copy->GetRecordCount();
}

// ---------------------------------------------------------------------------
// The form: rows of cells in GUI-description markup, and the submitted values.

namespace {

using CellWriter = bool (CQVSProfileXMLBuilder::*)(CQVStdSearchCrit&, SCritRow&, CNorqString&);

// Chooses the method by the cell's CTRLTYPE. A type without an entry writes nothing and is not
// counted by WriteCells.
const std::map<CNorqString, CellWriter>& CellWriters() {
    static const std::map<CNorqString, CellWriter> writers = {
        {"TEXT", &CQVSProfileXMLBuilder::WriteTextCell},
        {"COMBOBOX", &CQVSProfileXMLBuilder::WriteComboboxCell},
        {"EDIT", &CQVSProfileXMLBuilder::WriteEditCell},
        {"ENHANCEDCOMBOBOX", &CQVSProfileXMLBuilder::WriteNothing},
        {"RELOPCOMBOBOX", &CQVSProfileXMLBuilder::WriteRelOpCell},
        {"LOGOPCOMBOBOX", &CQVSProfileXMLBuilder::WriteLogOpCell},
        {"CHECKBOX", &CQVSProfileXMLBuilder::WriteCheckboxCell},
        {"TD_EMPTY", &CQVSProfileXMLBuilder::WriteEmptyCell},
    };
    return writers;
}

// The GUI-XML escape for a text put into markup; with equals also "=" (item lists).
CNorqString MarkupText(CNorqString text, bool equals = false) {
    // In item lists = parts key from text and must be escaped inside a text. Elsewhere it can
    // stay.
    EscapeGuiText(text, 0);
    if (equals)
        EscapeEquals(text);
    return text;
}

CNorqString Translated(const CNorqString& text) {
    CNorqString out;
    GetApp()->Translate(out, text, 0);
    return out;
}

} // namespace

// These entries lie under the mask, not under the profile, so the profiles of a mask share their
// layout attributes. If the entry is missing, the output keeps its content.
bool CQVSProfileXMLBuilder::GetStoredXmlAttr(const CNorqString& function, const CNorqString& key,
                                             CNorqString& out) {
    CNorqString path = m_basePath;
    AppendStoragePath(path, m_maskName);
    AppendStoragePath(path, "STDSPROFILE_XMLATTR");
    AppendStoragePath(path, function);
    AppendStoragePath(path, key);
    CQVSStore& store = GetGlobalStore();
    if (!store.Exists(path.c_str()))
        return false;
    store.GetString(path.c_str(), out);
    return true;
}

// A stored empty text wins over the fallback, so a mask can remove a default attribute.
CNorqString CQVSProfileXMLBuilder::StoredOr(const char* function, const char* key,
                                           const char* fallback) {
    CNorqString out;
    return GetStoredXmlAttr(function, key, out) ? out : CNorqString(fallback);
}

// The item texts are translated, so each language has its own cache entry: DATA with EN gives
// DATA.CACHE.EN.
void CQVSProfileXMLBuilder::BuildCachePath(const SCritRow& cell, CNorqString& out,
                                           const CNorqString& language) {
    out = RowText(cell, "STORELPATH") + ".CACHE";
    if (!language.empty())
        out += "." + language;
}

// Appends the table rows of the form to the output. The argument chooses the criteria and the row
// ids, while cell ids and store paths use the profile the builder was made with. False comes
// before anything is written.
bool CQVSProfileXMLBuilder::Build(const CNorqString& className, const CNorqString& profileId,
                                  CNorqString& out) {
    CDataServer* server = DataServer();
    if (!server)
        return false;
    SCritVector* criteria = server->GetCriteriaServer()->GetOrLoadCriteria(profileId);
    CQVContainer* object = server->GetObject(className);
    // A profile without criteria is an unknown one.
    if (!criteria || criteria->empty() || !object)
        return false;
    // Must be set before the cells are written: the default cells take their types from this
    // object and the text cells their values.
    m_classObject = object;
    m_loadScript.clear();
    for (auto& criterion : *criteria) {
        CNorqString rowId;
        BuildProfileControlId(rowId, "TR_" + profileId, criterion->attribute, "");
        out += FillSqlTemplate("<TR id=\"%s\">", {rowId});
        WriteCells(*criterion, out);
        out += "</TR>";
        // Read after WriteCells, because MakeDefaultCells sets the script on the first build.
        m_loadScript += criterion->loadScript;
    }
    // Stored for this form's page on every build: the cells, and with them the script parts,
    // are made once per process, but each mask and session reads its own path.
    GetGlobalStore().SetString(ProfilePath("JSONLOAD").c_str(), m_loadScript);
    return true;
}

// Writes the cells of a criterion and counts those that succeeded. The cells are made on first use
// and stay with the criterion. A cell without CTRLTYPE counts as written although it adds no
// markup; the default cells use one where a numeric row has its upper bound.
int CQVSProfileXMLBuilder::WriteCells(CQVStdSearchCrit& criterion, CNorqString& out) {
    if (!criterion.controlDescriptions)
        MakeDefaultCells(criterion);
    int written = 0;
    if (!criterion.controlDescriptions)
        return 0;
    for (SCritRow& cell : *criterion.controlDescriptions) {
        const CNorqString kind = RowText(cell, "CTRLTYPE");
        if (kind.empty()) {
            ++written;
            continue;
        }
        auto writer = CellWriters().find(kind);
        if (writer != CellWriters().end() && (this->*writer->second)(criterion, cell, out))
            ++written;
    }
    return written;
}

// Derives label, operator, data, upper-bound and unit cells from the type of the attribute's value
// and the criterion's control. Without a server or a class object it returns with no cells set,
// and WriteCells then writes none.
void CQVSProfileXMLBuilder::MakeDefaultCells(CQVStdSearchCrit& c) {
    CDataServer* server = DataServer();
    if (!server || !m_classObject)
        return;
    CVariant value;
    if (CVariant* entry = m_classObject->GetOrCreatePath(c.attribute.c_str()))
        value = *entry;
    // For an object the type of its RAW value decides, otherwise the type of the value itself. A
    // QVOBJ_TECHVALUE counts as numeric whatever type its RAW value has.
    int tag = value.GetType(), typeId = 0;
    if (IQVObject* object = value.GetObject()) {
        CVariant raw;
        object->GetValue("RAW", raw, nullptr);
        tag = raw.GetType();
        typeId = object->GetTypeId();
    }
    const bool numeric = tag == CVariant::TYPE_DOUBLE || tag == CVariant::TYPE_INT ||
                         typeId == QVOBJ_TECHVALUE;
    // The rows come from the criteria server and are not freed here, as the criterion keeps
    // pointing to them after this builder is gone.
    std::vector<SCritRow>& rows = *server->GetCriteriaServer()->NewRows();
    rows.push_back({{"PROPERTY", "ATTRIBUTE"}, {"CONTEXT", ""}, {"CTRLSUFFIX", "LABEL"},
                    {"XMLATTR", StoredOr("LABEL", "XMLATTR", "width=\"100\"")},
                    {"CTRLTYPE", "TEXT"}, {"FUNCTION", "LABEL"}});
    // A boolean has no operator to choose. Its empty cell has no FUNCTION, so Operator finds no
    // RELOP row and answers LOG_EQ.
    if (tag == CVariant::TYPE_BOOL)
        rows.push_back({{"XMLATTR", ""}, {"CTRLTYPE", "TD_EMPTY"}});
    else
        rows.push_back(
            {{"PROPERTY", "RAW"}, {"CTRLSUFFIX", "RELOPS"}, {"STORELPATH", "RELOPS"},
             {"XMLATTR", StoredOr("RELOP", "XMLATTR", "width=\"40\" style=\"COMBOBOX_NORMAL\"")},
             {"CELLXMLATTR", StoredOr("RELOP", "CELLXMLATTR", "")}, {"CTRLTYPE", "COMBOBOX"},
             {"RANGESQLID", "REL_OPS"}, {"STOREVALUE", "1"}, {"FUNCTION", "RELOP"}});
    // Kept as an index because the push_back calls below can move the rows and would make a
    // reference invalid.
    const size_t op = rows.size() - 1;
    SCritRow data = {{"PROPERTY", c.control == "EDIT" ? "VALUE" : "RAW"}, {"CTRLSUFFIX", ""},
                     {"STORELPATH", "DATA"}};
    if (c.control == "COMBOBOX") {
        data["XMLATTR"] = StoredOr("DATA", "XMLATTR",
                                   numeric ? "width=\"100\" style=\"COMBOBOX_NORMAL\""
                                           : "width=\"202\" style=\"COMBOBOX_NORMAL\"");
        // A text list has no upper bound beside it and takes the space of both columns.
        if (!numeric)
            data["COLSPAN"] = "2";
    } else {
        data["XMLATTR"] = StoredOr("DATA", "XMLATTR", "width=\"100\"");
    }
    data["CELLXMLATTR"] = StoredOr("DATA", "CELLXMLATTR", "");
    data["CTRLTYPE"] = c.control;
    data["STOREVALUE"] = "1";
    data["FUNCTION"] = "DATA";
    rows.push_back(data);
    if (numeric) {
        // The script needs the finished control ids, built by the same function as the ids in the
        // markup. It runs when the operator changes and is also handed to the page as load script,
        // so both places name the same two controls.
        CNorqString upper, relops;
        BuildProfileControlId(upper, m_profileId, c.attribute, "UBOUND");
        BuildProfileControlId(relops, m_profileId, c.attribute, "RELOPS");
        rows[op]["RANGESQLID"] = "REL_OPS_TW";
        rows[op]["XMLATTR"] += " onchanged=\"ChangeActiveState(this,'" + upper + "');\"";
        c.loadScript =
            "ChangeActiveState(document.getElementById('" + relops + "'),'" + upper + "');";
        // The second DATA row holds the upper bound of LOG_BETWEEN. It must follow the first,
        // because MakeComparison takes the rows by position. Its own store path keeps the two
        // bounds apart and still begins with DATA, which InitCell tests.
        rows.push_back({{"PROPERTY", "VALUE"}, {"CTRLSUFFIX", "UBOUND"},
                        {"STORELPATH", "DATA_UBOUND"},
                        {"XMLATTR", StoredOr("DATA", "XMLATTR", "width=\"100\"")},
                        {"CELLXMLATTR", StoredOr("DATA", "CELLXMLATTR", "")},
                        {"CTRLTYPE", c.control}, {"STOREVALUE", "1"}, {"FUNCTION", "DATA"}});
    } else {
        if (tag == CVariant::TYPE_STRING) {
            // Lists and radio buttons get their own set of operators for strings, edit fields
            // another. Other controls keep REL_OPS.
            if (c.control == "COMBOBOX" || c.control == "ENHANCEDCOMBOBOX" ||
                c.control == "RADIOBUTTON")
                rows[op]["RANGESQLID"] = "REL_OPS_COUNTABLE";
            else if (c.control == "EDIT")
                rows[op]["RANGESQLID"] = "REL_OPS_STRING";
        }
        rows.push_back({{"XMLATTR", ""}, {"CTRLTYPE", ""}});
    }
    if (typeId == QVOBJ_TECHVALUE) {
        SCritRow unit = {{"PROPERTY", "UNIT.VALUE"}, {"CTRLSUFFIX", "UNIT"}, {"STORELPATH", "DATA"},
                         {"CTRLTYPE", "TEXT"}, {"FUNCTION", "UNIT"}, {"CONTEXT", "ST"}};
        CNorqString text;
        if (GetStoredXmlAttr("UNIT", "XMLATTR", text))
            unit["XMLATTR"] = text;
        if (GetStoredXmlAttr("UNIT", "CELLXMLATTR", text))
            unit["CELLXMLATTR"] = text;
        rows.push_back(unit);
    } else {
        rows.push_back({{"XMLATTR", StoredOr("UNIT", "XMLATTR", "")}, {"CTRLTYPE", "TD_EMPTY"}});
    }
    // Set when the rows are complete: criteria refer to single cells by pointer, and a later
    // push_back could move them.
    c.controlDescriptions = &rows;
    c.BuildStoreOrder();
    server->GetCriteriaServer()->LoadControlDescriptions(c);
}

CNorqString CQVSProfileXMLBuilder::ControlId(const CQVStdSearchCrit& c, const SCritRow& cell) {
    CNorqString id;
    BuildProfileControlId(id, m_profileId, c.attribute, RowText(cell, "CTRLSUFFIX"));
    return id;
}

// An onchanged entry that is already there is kept, such as the one of a numeric operator. As the
// cell outlives the build, the test also stops the attribute from being added again each time.
void CQVSProfileXMLBuilder::SubmitOnChange(const CQVStdSearchCrit& c, SCritRow& cell) {
    CNorqString& attrs = cell["XMLATTR"];
    if (c.IsSubmitOnChange() && attrs.find("onchanged") == std::string::npos)
        attrs += " onchanged=\"qvSubmit(this)\"";
}

CNorqString CQVSProfileXMLBuilder::WithMandatory(const CQVStdSearchCrit& c,
                                                 const CNorqString& attrs) {
    return c.IsMandatory() ? attrs + " mandatory=\"true\"" : attrs;
}

// The text has three sources: the translated attribute name for a label, the stored value for the
// context ST, as in the unit cell, and otherwise a property of the class object. Without a class
// object the last one stays empty.
bool CQVSProfileXMLBuilder::WriteTextCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out) {
    const CNorqString property = RowText(cell, "PROPERTY");
    CNorqString text;
    if (property == "ATTRIBUTE") {
        text = Translated(c.attribute);
    } else if (RowText(cell, "CONTEXT") == "ST") {
        GetCellValue(text, c.attribute, cell, "");
        text = MarkupText(text);
    } else if (m_classObject) {
        const CNorqString path = property.empty() ? c.attribute : c.attribute + "." + property;
        m_classObject->GetValueAsString(path.c_str(), text, nullptr, nullptr);
    }
    out += FillSqlTemplate("<TD id=\"%s\" text=\"%s\" %s/>\n",
                           {ControlId(c, cell), text, RowText(cell, "XMLATTR")});
    return true;
}

// Data cells take their items from the criterion's range or, without one, from its SQL range;
// other cells use the statement in RANGESQLID. The closing tag is written even when no list could
// be made, so the markup stays balanced.
bool CQVSProfileXMLBuilder::WriteComboboxCell(CQVStdSearchCrit& c, SCritRow& cell,
                                              CNorqString& out) {
    if (!HasKey(cell, "COLSPAN"))
        cell["COLSPAN"] = "1";
    out += FillSqlTemplate("<TD colspan=\"%s\" %s>\n",
                           {RowText(cell, "COLSPAN"), RowText(cell, "CELLXMLATTR")});
    bool ok;
    if (RowText(cell, "FUNCTION") == "DATA")
        ok = c.range ? WriteRangeList(c, cell, out) : WriteSqlRangeList(c, cell, out);
    else
        ok = WriteStatementList(c, cell, RowText(cell, "RANGESQLID"), out);
    out += "</TD>";
    return ok;
}

// Uses a fixed statement and ignores a RANGESQLID in the cell; WriteLogOpCell does the same with
// its own list.
bool CQVSProfileXMLBuilder::WriteRelOpCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out) {
    out += "<TD>";
    const bool ok = WriteStatementList(c, cell, "REL_OPS", out);
    out += "</TD>";
    return ok;
}

bool CQVSProfileXMLBuilder::WriteLogOpCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out) {
    out += "<TD>";
    const bool ok = WriteStatementList(c, cell, "LOG_OPS", out);
    out += "</TD>";
    return ok;
}

// The id also serves as the name, under which StoreSubmittedCell finds the value. SubmitOnChange
// has to run before XMLATTR is read, as it changes that text in the cell.
bool CQVSProfileXMLBuilder::WriteEditCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out) {
    if (!HasKey(cell, "PROPERTY"))
        cell["PROPERTY"] = "VALUE";
    CNorqString value;
    GetCellValue(value, c.attribute, cell, c.defaultValue);
    SubmitOnChange(c, cell);
    const CNorqString id = ControlId(c, cell);
    out += FillSqlTemplate(
        "<TD %s>\n<edit id=\"%s\" name=\"%s\" text=\"%s\" type=\"text\" %s />\n</TD>\n",
        {RowText(cell, "CELLXMLATTR"), id, id, MarkupText(value),
         WithMandatory(c, RowText(cell, "XMLATTR"))});
    return true;
}

bool CQVSProfileXMLBuilder::WriteCheckboxCell(CQVStdSearchCrit& c, SCritRow& cell,
                                              CNorqString& out) {
    if (!HasKey(cell, "PROPERTY"))
        cell["PROPERTY"] = "VALUE";
    CNorqString value, id;
    GetCellValue(value, c.attribute, cell, c.defaultValue);
    // The suffix is fixed and does not come from the cell's CTRLSUFFIX. StoreSubmittedCell makes
    // the same exception, and the two must stay alike.
    BuildProfileControlId(id, m_profileId, c.attribute, "CHECKBOX");
    SubmitOnChange(c, cell);
    out += FillSqlTemplate("<TD>\n<checkbox id=\"%s\" name=\"%s\" checked=\"%s\" enabled=\"true\" "
                           "visible=\"true\" %s />\n</TD>\n",
                           {id, id, MarkupText(value), WithMandatory(c, RowText(cell, "XMLATTR"))});
    return true;
}

bool CQVSProfileXMLBuilder::WriteEmptyCell(CQVStdSearchCrit&, SCritRow& cell, CNorqString& out) {
    CNorqString attrs = RowText(cell, "XMLATTR");
    // A styled empty cell gets a blank that does not collapse as its text; without a style no text
    // is added.
    if (!attrs.empty() && attrs.find("style=") != std::string::npos)
        attrs += " text=\"&amp;nbsp;\"";
    out += FillSqlTemplate("<TD %s/>\n", {attrs});
    return true;
}

// False keeps the cell out of the count in WriteCells.
bool CQVSProfileXMLBuilder::WriteNothing(CQVStdSearchCrit&, SCritRow&, CNorqString&) {
    return false;
}

void CQVSProfileXMLBuilder::WriteCombobox(const CNorqString& id, const CNorqString& items,
                                          const CNorqString& selected, const CNorqString& attrs,
                                          CNorqString& out) {
    out += FillSqlTemplate(
        "<combobox id=\"%s\" name=\"%s\" items=\"%s\" selected=\"%s\" %s/>\n",
        {id, id, items, MarkupText(selected), attrs});
}

// The current language is read below the base path, so the cached lists are kept apart by base
// path, mask, profile, attribute and language.
CNorqString CQVSProfileXMLBuilder::CellCachePath(const CQVStdSearchCrit& c, const SCritRow& cell) {
    CNorqString language, sub, path;
    GetGlobalStore().GetString(JoinStoragePath(m_basePath, "QVCURRENTLANGUAGE").c_str(), language);
    BuildCachePath(cell, sub, language);
    BuildCriterionPath(c.attribute, path, sub, true);
    return path;
}

// Runs a statement and makes a list of the form key=text|key=text; the rows (1, Red) and (2, Blue)
// give 1=Red|2=Blue. With one column the value is the key and, translated, also the text. With
// several columns the second is the text and is not translated. Without a database server or rows
// the list is empty.
CNorqString CQVSProfileXMLBuilder::StatementItems(const CNorqString& statementId, bool escape) {
    CNorqString items;
    CDBServer* db = GetApp()->GetDBServer();
    if (!db)
        return items;
    IRecSet* raw = nullptr;
    const long rows =
        db->SelectStatement(raw, statementId, m_basePath, m_variables ? *m_variables : Variables(), 0);
    // Takes over the record set before the row count is tested, so it is freed on the early return
    // too.
    std::unique_ptr<IRecSet> rs(raw);
    if (rows < 1 || !rs)
        return items;
    const bool several = rs->GetFieldCount() > 1;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        CNorqString text = FieldText(rs.get(), several ? 1 : 0);
        // The flag sets the order for one-column lists: with it the text is escaped and then
        // translated, without it translated and then escaped. For several columns both ways give
        // the same text.
        if (escape)
            text = MarkupText(text, true);
        if (!several)
            text = Translated(text);
        if (!escape)
            text = MarkupText(text, true);
        items += FieldText(rs.get(), 0) + "=" + text + "|";
    }
    if (!items.empty())
        items.pop_back();
    return items;
}

// The items are read from the store if they were cached and otherwise queried and put there. An
// empty list looks like a missing one and is queried again next time.
bool CQVSProfileXMLBuilder::WriteStatementList(CQVStdSearchCrit& c, SCritRow& cell,
                                               const CNorqString& statementId, CNorqString& out) {
    if (statementId.empty())
        return false;
    CQVSStore& store = GetGlobalStore();
    const CNorqString cache = CellCachePath(c, cell);
    CNorqString items;
    store.GetString(cache.c_str(), items);
    if (items.empty()) {
        items = StatementItems(statementId, true);
        store.SetString(cache.c_str(), items);
    }
    CNorqString selected;
    GetCellValue(selected, c.attribute, cell, "");
    WriteCombobox(ControlId(c, cell), items, selected, RowText(cell, "XMLATTR"), out);
    return true;
}

bool CQVSProfileXMLBuilder::WriteRangeList(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out) {
    CQVSStore& store = GetGlobalStore();
    const CNorqString cache = CellCachePath(c, cell);
    CNorqString items;
    store.GetString(cache.c_str(), items);
    if (items.empty()) {
        CFormatRangeKeyValue format("%s=%s");
        CNorqString values;
        format.FormatObject(values, c.range);
        // An optional criterion starts with the blank EMPTY entry, a mandatory one offers just its
        // values. The = signs are not escaped because the formatter has already put them between
        // key and text.
        items = (c.IsMandatory() ? CNorqString() : CNorqString("EMPTY=|")) + MarkupText(values);
        store.SetString(cache.c_str(), items);
    }
    return WriteValueCombobox(c, cell, items, out);
}

// The statement can depend on submitted variables, so these items are queried on every build and
// not cached.
bool CQVSProfileXMLBuilder::WriteSqlRangeList(CQVStdSearchCrit& c, SCritRow& cell,
                                              CNorqString& out) {
    if (c.sqlRange.empty())
        return false;
    CNorqString items = c.IsMandatory() ? CNorqString() : CNorqString("EMPTY=|");
    items += StatementItems(c.sqlRange, false);
    // If the statement gives no rows, the separator behind the blank entry is left over: EMPTY=|
    // becomes EMPTY=.
    if (!items.empty() && items.back() == '|')
        items.pop_back();
    return WriteValueCombobox(c, cell, items, out);
}

// The common end of both range lists. The default value comes into play through GetCellValue,
// which uses it to create a store node that does not exist yet.
bool CQVSProfileXMLBuilder::WriteValueCombobox(CQVStdSearchCrit& c, SCritRow& cell,
                                               const CNorqString& items, CNorqString& out) {
    CNorqString selected;
    GetCellValue(selected, c.attribute, cell, c.defaultValue);
    SubmitOnChange(c, cell);
    WriteCombobox(ControlId(c, cell), items, selected, WithMandatory(c, RowText(cell, "XMLATTR")),
                  out);
    return true;
}

// Creates the store node of a cell that has none. Data cells follow the kind of the profile's own
// value, so later reads find the expected object or type; other cells, such as the operator, get
// the text under VALUE and RAW.
void CQVSProfileXMLBuilder::InitCell(const CNorqString& path, const SCritRow& cell,
                                     const CNorqString& attribute, const CNorqString& text) {
    CQVSStore& store = GetGlobalStore();
    CDataServer* server = DataServer();
    CVariant value;
    // The rfind call at position 0 tests the beginning, so DATA and DATA_UBOUND both match.
    if (RowText(cell, "STORELPATH").rfind("DATA", 0) == 0 && server &&
        server->GetSearchProfileValue(m_profileId, attribute.c_str(), value)) {
        if (IQVObject* object = value.GetObject()) {
            // The object has to be stored first, as the text is then written to RAW below it. This
            // happens even for an empty text.
            store.SetObject(path.c_str(), object, true);
            store.SetString(JoinStoragePath(path, "RAW").c_str(), text);
        } else if (!text.empty()) {
            CVariant typed;
            // The text takes the type of the profile's value where it can be parsed as such and
            // otherwise stays a text. An empty text stores nothing.
            if (!typed.ParseText(text, value.GetType(), false))
                typed = CVariant(text);
            store.SetVariant(JoinStoragePath(path, "RAW").c_str(), typed);
            store.SetVariant(JoinStoragePath(path, "VALUE").c_str(), typed);
        }
        return;
    }
    store.SetString(JoinStoragePath(path, "VALUE").c_str(), text);
    store.SetString(JoinStoragePath(path, "RAW").c_str(), text);
}

// Reading a cell for the first time also creates its node, so showing the form is enough to put
// start values into the store. Once the node exists the fallback is ignored and the stored input
// is shown.
void CQVSProfileXMLBuilder::GetCellValue(CNorqString& out, const CNorqString& attribute,
                                         const SCritRow& cell, const CNorqString& fallback) {
    CNorqString path;
    BuildCriterionPath(attribute, path, RowText(cell, "STORELPATH"), true);
    CQVSStore& store = GetGlobalStore();
    if (!store.Exists(path.c_str()))
        InitCell(path, cell, attribute, fallback);
    out.clear();
    store.GetString(JoinStoragePath(path, RowText(cell, "PROPERTY")).c_str(), out);
}

// Runs after a submit and before the SQL is made. True means that criteria and variables were
// there; a cell that was not submitted is not reported.
bool CQVSProfileXMLBuilder::StoreSubmittedValues() {
    SCritVector* criteria = Criteria();
    if (!criteria || !m_variables)
        return false;
    for (auto& criterion : *criteria)
        StoreSubmittedCriterion(*criterion);
    return true;
}

bool CQVSProfileXMLBuilder::StoreSubmittedCriterion(CQVStdSearchCrit& criterion) {
    if (!criterion.controlDescriptions)
        return false;
    bool all = true;
    // The cell is stored before the earlier result is combined with it, so one missing value does
    // not keep the following cells from being stored.
    for (SCritRow* cell : criterion.storeOrder)
        all = StoreSubmittedCell(criterion.attribute, *cell, criterion) && all;
    return all;
}

bool CQVSProfileXMLBuilder::StoreSubmittedCell(const CNorqString& attribute, const SCritRow& cell,
                                               CQVStdSearchCrit&) {
    if (!m_variables)
        return false;
    // A checkbox is written with the suffix "CHECKBOX", and is submitted under that id.
    const CNorqString suffix =
        RowText(cell, "CTRLTYPE") == "CHECKBOX" ? CNorqString("CHECKBOX") : RowText(cell, "CTRLSUFFIX");
    CNorqString id, path;
    BuildProfileControlId(id, m_profileId, attribute, suffix);
    BuildCriterionPath(attribute, path, RowText(cell, "STORELPATH"), true);
    CQVSStore& store = GetGlobalStore();
    auto submitted = m_variables->find(id);
    // A control that did not come with the submit loses its stored property, so an old value does
    // not remain in the form.
    if (submitted == m_variables->end()) {
        store.Delete(JoinStoragePath(path, RowText(cell, "PROPERTY")).c_str());
        return false;
    }
    const CNorqString text = submitted->second;
    if (store.Exists(path.c_str())) {
        IQVSObject* node = nullptr;
        // In an object node just the cell's own property is replaced and the rest of the object
        // stays. In a plain node VALUE and RAW are set together, because edit cells show VALUE
        // while the conditions read RAW.
        if (store.GetNode(path.c_str(), node) && dynamic_cast<IQVObject*>(node)) {
            store.SetString(JoinStoragePath(path, RowText(cell, "PROPERTY")).c_str(), text);
        } else {
            store.SetString(JoinStoragePath(path, "VALUE").c_str(), text);
            store.SetString(JoinStoragePath(path, "RAW").c_str(), text);
        }
        return true;
    }
    // The first value for this cell creates the node with the submitted text in the type of the
    // profile's value.
    InitCell(path, cell, attribute, text);
    return true;
}

// Finds the profile by its position among those of the class, counted from 0 in the order of
// QVCR_SORT, and builds its form. With three profiles 0 to 2 are valid; other positions, or a
// class without profiles, give false.
bool CQVSProfileXMLBuilder::BuildByClassIndex(const CNorqString& className, long index,
                                              CNorqString& out) {
    CDataServer* server = DataServer();
    if (!server)
        return false;
    CNorqString sql;
    sql.Format("SELECT * FROM %s WHERE %s='%s' ORDER BY %s", "QVTR_CLASS_SEARCHPROFILES",
               "QVCR_CLASS", SqlEscapeQuotes(className).c_str(), "QVCR_SORT");
    std::unique_ptr<IRecSet> rs;
    const long rows = server->SelectDefault(sql, rs);
    if (rows < 1 || !rs || index < 0 || index >= rows)
        return false;
    rs->MoveFirst();
    // Steps forward from the first row; the check above makes sure that the target row exists.
    for (long i = 0; i < index; ++i)
        rs->MoveNext();
    const CNorqString profile = FieldText(rs.get(), rs->GetFieldIndex("QVCR_ID_SEARCHPROFILES"));
    return Build(className, profile, out);
}
