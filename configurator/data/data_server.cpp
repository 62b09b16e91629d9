// The catalogue data server: the object cache, the loaders, the string tables and the owned
// servers.

#include "configurator/data/data_server.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/cfg_object_server.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_description_server.h"
#include "configurator/data/doc_index_search.h"
#include "configurator/data/record_text.h"
#include "configurator/data/search_profile_builder.h"
#include "configurator/data/search_profiles.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "database/db_server.h"
#include "database/file_ext_server.h"
#include "database/qv_format.h"
#include "database/record_set.h"
#include "database/sql_functions.h"
#include "database/string_table.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Table names that the loaders put into their statements as they stand: letters, digits, '_'
// and '.' only, so a name from outside cannot change what the statement does.
bool IsPlainTableName(const CNorqString& name, bool logRefusal = false) {
    // Starting from the non-empty test refuses an empty name, which the loop alone would let
    // through. "QVTR_VALUES" passes, while "A B" and "A;B" fail on the space and the semicolon.
    bool plain = !name.empty();
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            plain = false;
    if (!plain && logRefusal)
        Log() << "CDataServer: table name '" << name << "' refused";
    return plain;
}

// The rows of one class in a table of descriptions or values.
CNorqString ClassRowsStatement(const char* table, const CNorqString& className) {
    // The class name goes in as an SQL literal, so its quotes are doubled first: the class O'X is
    // searched for as 'O''X'.
    CNorqString sql;
    sql.Format("SELECT * FROM %s WHERE %s='%s'", table, "QVCR_CLASS",
               SqlEscapeQuotes(className).c_str());
    return sql;
}

// The rows of table for the classes a relation reaches from ident, class by class.
CNorqString RelationRowsStatement(const char* table, const CNorqString& ident,
                                  const CRelation& relation) {
    // The sort by class matters to RowObject, which looks the target object up again at each
    // change of class. Rows in another order would still reach the right objects, at the price of
    // more lookups.
    CNorqString sql;
    sql.Format("SELECT * FROM %s WHERE %s in (%s) ORDER BY %s", table, "QVCR_CLASS",
               relation.BuildSQL(ident).c_str(), "QVCR_CLASS");
    return sql;
}

// A template with its names put in and "@s" value places turned into "%s".
CNorqString PrepareTemplate(const CNorqString& text) {
    // Templates are filled in two passes. The first Format puts in table and column names and
    // passes over "@s", as it holds no percent sign; this replacement then makes "@s" a value
    // place for the second Format. So "%s in (@s)" becomes "QVCR_CLASS in (@s)" and then
    // "QVCR_CLASS in (%s)".
    CNorqString out = text;
    out.ReplaceAll("@s", "%s");
    return out;
}

} // namespace

// The criteria server gets this pointer while members declared after m_criteria, such as the
// statements and m_aside, are not yet constructed, so its constructor must not use them.
CDataServer::CDataServer() : m_criteria(std::make_unique<CSCritProfileServer>(this)) {
    RegisterDocIndexSearch();
    RegisterCfgBom();
    RegisterCfgClasses();
    PrepareStatements();
    // The product tree is reachable by m_tree and by its name in m_trees. The map entry is the
    // owning one: the destructor deletes the trees through the map and just clears m_tree.
    m_tree = new CQVProductTree;
    m_trees["PRODUCTS"] = m_tree;
}

CDataServer::~CDataServer() {
    CQVSProfileXMLBuilder::UnregisterDataServer(this);
    // Another server may be the process-wide one by now, so the global hooks are taken back just
    // when they are this server's. The text translator captured this pointer in Init and would
    // otherwise be called on a destroyed server.
    if (GetQVDataServer() == this) {
        SetQVDataServer(nullptr);
        SetSqlTextTranslator({});
    }
    // The definitions hold clones, not cached objects: they go first. The conditions that
    // attributes and values point at go after every object.
    m_cfgObjects.reset();
    m_stringTables.clear();
    m_criteria.reset();
    // This loop and the three after it delete what their containers hold, so an object has to sit
    // in just one of m_objects, m_cfgData, m_aside and m_retired when the destructor runs.
    for (auto& [name, object] : m_objects)
        delete object;
    m_objects.clear();
    for (auto& [name, object] : m_cfgData)
        delete object;
    m_cfgData.clear();
    for (auto& [name, object] : m_aside)
        delete object;
    m_aside.clear();
    for (CQVContainer* object : m_retired)
        delete object;
    m_retired.clear();
    // The servers go after the objects, which point at their operators, formats and extension
    // lists. The condition server is not reset in this body: as a member it is destroyed after the
    // body ends, which puts it behind every object deleted above.
    m_descriptions.reset();
    m_bareDescriptions.reset();
    m_formats.reset();
    m_fileExts.reset();
    m_objectMap.clear();
    for (auto& [name, tree] : m_trees)
        delete tree;
    m_trees.clear();
    m_tree = nullptr;
}

bool CDataServer::PrepareStatements() {
    const char* const kList =
        "SELECT DISTINCT * FROM %s where %s in (@s) and ('@s'='' or %s in (@s)) ORDER BY %s";
    const char* const kListExcluding = "SELECT DISTINCT * FROM %s where %s in (@s) and %s not in "
                                       "(@s) and ('@s'='' or %s in (@s)) ORDER BY %s";
    CNorqString t;
    // The parent ident is the one value left open. Sorting by abs() ignores the sign of QVCR_SORT,
    // so -3 comes after 2.
    t.Format("SELECT DISTINCT * FROM %s WHERE %s='@s' order by abs(%s)", "QVTR_HIERARCHY",
             "QVCR_PARENT", "QVCR_SORT");
    m_statements[0] = PrepareTemplate(t);
    // The result reads "where QVCR_CLASS in (%s) and ('%s'='' or QVCR_ATTRIBUTE in (%s))". The
    // attribute list fills two places: the quoted one tests whether a list was given at all, the
    // other one restricts the rows when it was.
    t.Format(kList, "QVTR_DESCRIPTION", "QVCR_CLASS", "QVCR_ATTRIBUTE", "QVCR_CLASS");
    m_statements[1] = PrepareTemplate(t);
    // The excluding form must stand directly behind its plain form in m_statements, because
    // ClassListStatement picks it as plain + 1. It has four value places against three: the
    // exclusion list comes second.
    t.Format(kListExcluding, "QVTR_DESCRIPTION", "QVCR_CLASS", "QVCR_CLASS", "QVCR_ATTRIBUTE",
             "QVCR_CLASS");
    m_statements[2] = PrepareTemplate(t);
    t.Format(kList, "QVTR_VALUES", "QVCR_CLASS", "QVCR_ATTRIBUTE", "QVCR_CLASS");
    m_statements[3] = PrepareTemplate(t);
    t.Format(kListExcluding, "QVTR_VALUES", "QVCR_CLASS", "QVCR_CLASS", "QVCR_ATTRIBUTE",
             "QVCR_CLASS");
    m_statements[4] = PrepareTemplate(t);
    // The attribute name is fixed in the first pass, so just the value stays open:
    // QVCR_ATTRIBUTE='QVSR_IDENT' AND QVCR_VALUE='%s' finds the classes that carry a given ident.
    t.Format("SELECT %s FROM %s WHERE %s='%s' AND %s='@s'", "QVCR_CLASS", "QVTR_VALUES",
             "QVCR_ATTRIBUTE", "QVSR_IDENT", "QVCR_VALUE");
    m_statements[5] = PrepareTemplate(t);
    for (const CNorqString& s : m_statements)
        if (s.empty())
            return false;
    return true;
}

bool CDataServer::Init() {
    m_objectMap.clear();
    m_textMap.clear();
    // Cached objects point at the owned servers' operators, formats and extension lists, so
    // servers that exist stay: a second Init keeps them, and the bare description server that
    // a loader made before Init is kept aside until the end. The string tables stay too.
    if (!m_fileExts)
        m_fileExts = std::make_unique<CFileExtServer>();
    if (!m_formats)
        m_formats = std::make_unique<CFormatServer>();
    // Before the first Init a description server can only be the one Descriptions() made without
    // arguments. Objects loaded until then may point into it, so it is moved aside and not
    // destroyed. On a later Init the full server stays as it is.
    if (!m_initialised) {
        if (m_descriptions)
            m_bareDescriptions = std::move(m_descriptions);
        // The extension server is passed as a plain pointer, so it has to be created before this
        // step.
        m_descriptions =
            std::make_unique<CDataDescriptionServer>(this, m_fileExts.get(), &GetObjectFactory());
    }
    if (!m_cfgObjects)
        m_cfgObjects = std::make_unique<CCFGObjectServer>(*this);
    // Called for its effect: the condition server is made here if no earlier request has made it.
    GetConditionServer();
    m_initialised = true;
    // The first data server initialised becomes the process-wide one.
    if (dynamic_cast<CQVBasicDataServer*>(GetQVDataServer())) {
        SetQVDataServer(this);
        // The search statements' TRANSLATE compares through the standard translator.
        SetSqlTextTranslator([this](std::string& text) {
            // The translator is looked up at each call and not captured, so the lambda follows the
            // current description server and fails cleanly when there is no "STD" translator.
            auto* translator = dynamic_cast<COpTranslator*>(
                m_descriptions ? m_descriptions->Find(QVOBJ_TRANSLATOR, "STD") : nullptr);
            // The translation works on a copy, so the caller's text is unchanged when false is
            // returned.
            CNorqString t(text);
            if (!translator || !translator->TranslateText(t, false))
                return false;
            text = std::move(t);
            return true;
        });
    }
    return true;
}

// The catalogue's search settings, read when the catalogue's data server starts: the external
// index tables by the first character of a search word (CATALOG.SEARCHINDEX[i]: TABLE and
// CHARS) into the application's map, and the attributes that the search-profile SQL compares
// with result-table columns (CATALOG.SEARCHCOLUMNS[i]: ATTRIBUTE, COLUMN and TYPE, "NUMERIC"
// for numbers) into the search text map. Both names go into SQL as they stand, so an entry
// whose table or column is not a plain name is refused with a log line.
void CDataServer::LoadSearchSettings() {
    CQVSStore& store = GetGlobalStore();
    auto text = [&store](const CNorqString& path) {
        CNorqString out;
        store.GetString(path, out);
        return out;
    };
    // The paths of the indexed entries of a list setting, in order.
    auto entries = [&store](const char* list) {
        std::vector<CNorqString> paths;
        const int count = store.GetCount(list);
        for (int i = 0; i < count; ++i) {
            // The position in the list and the key of an entry can differ. With the keys 0 and 5
            // the count is 2, and the paths are list[0] and list[5], not list[1]. Negative keys
            // are passed over.
            int32_t key = 0;
            CNorqString path;
            if (store.GetKeyAt(QVSKeyList(list), i, key) && key >= 0 &&
                path.Format("%s[%d]", list, key))
                paths.push_back(path);
        }
        return paths;
    };
    // The old tables are cleared before reading, so a second call does not keep entries that have
    // gone from the settings.
    GetApp()->ClearSearchIndexTables();
    for (const CNorqString& entry : entries("CATALOG.SEARCHINDEX")) {
        const CNorqString table = text(entry + ".TABLE");
        if (!IsPlainTableName(table)) {
            Log() << "CDataServer: search index table '" << table << "' refused\n";
            continue;
        }
        // Each character of CHARS is registered on its own in lower case: "AB" assigns the table
        // to 'a' and to 'b'. The cast to unsigned char is needed because tolower is undefined for
        // negative values.
        for (char c : text(entry + ".CHARS"))
            GetApp()->SetSearchIndexTable(
                static_cast<char>(std::tolower(static_cast<unsigned char>(c))), table);
    }
    m_searchTexts.clear();
    for (const CNorqString& entry : entries("CATALOG.SEARCHCOLUMNS")) {
        const CNorqString attribute = text(entry + ".ATTRIBUTE");
        const CNorqString column = text(entry + ".COLUMN");
        // The attribute just has to be present, while the column must pass the plain-name test.
        if (attribute.empty() || !IsPlainTableName(column)) {
            Log() << "CDataServer: search column '" << column << "' of '" << attribute
                  << "' refused\n";
            continue;
        }
        // Two entries for the same attribute do not add up: the later one replaces the column and
        // type of the earlier.
        m_searchTexts[attribute] = {column, text(entry + ".TYPE")};
    }
}

CCFGObject* CDataServer::GetCfgObject(const CNorqString& ident) {
    // The statics come first, so that a default database connected after start-up has its
    // prototypes loaded before a definition is built.
    EnsureConfigurationStatics();
    if (!m_cfgObjects)
        m_cfgObjects = std::make_unique<CCFGObjectServer>(*this);
    return m_cfgObjects->GetObject(ident);
}

CQVConditionServer* CDataServer::GetConditionServer() {
    if (!m_conditions)
        m_conditions = std::make_unique<CQVConditionServer>();
    return m_conditions.get();
}

CConditionComplex* CDataServer::LoadComplexCondition(const CNorqString& id) {
    return id.empty() ? nullptr : GetConditionServer()->GetComplexCondition(id);
}

CDBServer* CDataServer::DBServer() const {
    return GetApp()->GetDBServer();
}

CDatabase* CDataServer::DefaultDatabase() const {
    CDBServer* server = DBServer();
    return server ? server->GetDefaultDatabase() : nullptr;
}

long CDataServer::Select(CDatabase* db, const CNorqString& sql, std::unique_ptr<IRecSet>& rs) {
    // The old record set is released before anything can fail, so a caller that reuses rs finds
    // null and not the rows of an earlier statement.
    rs.reset();
    CDBServer* server = DBServer();
    if (!server || !db)
        return 0;
    IRecSet* raw = nullptr;
    const long rows = server->Select(db, sql, raw, 0);
    // Ownership is taken whatever the row count is, so a record set that came with no rows is
    // freed as well. The loaders therefore test both the count and the pointer.
    rs.reset(raw);
    return rows;
}

long CDataServer::SelectDefault(const CNorqString& sql, std::unique_ptr<IRecSet>& rs) {
    return Select(DefaultDatabase(), sql, rs);
}

CDataDescriptionServer* CDataServer::Descriptions() {
    // Loaders can run before Init. They then get a description server without file extensions or
    // factory, which Init later sets aside for the full one.
    if (!m_descriptions)
        m_descriptions = std::make_unique<CDataDescriptionServer>();
    return m_descriptions.get();
}

// String tables.

IQVStringTable* CDataServer::GetStringTable(const CNorqString& table) {
    return GetLanguageStringTable("DE", table);
}

void CDataServer::SetLanguageOfStringTables(const CNorqString& language) {
    for (auto& [name, table] : m_stringTables)
        table->SetLanguage(language);
}

IQVStringTable* CDataServer::GetLanguageStringTable(const CNorqString& language,
                                                    const CNorqString& table) {
    auto it = m_stringTables.find(table);
    // There is one table object per name, whatever the language. A request in another language
    // switches the shared object, so pointers handed out earlier answer in the new language too.
    if (it != m_stringTables.end()) {
        if (auto* strings = dynamic_cast<CQVStringTable*>(it->second.get()))
            strings->SetLanguage(language);
        return it->second.get();
    }
    CDBServer* server = DBServer();
    CDatabase* db = DefaultDatabase();
    if (!server || !db || !IsPlainTableName(table))
        return nullptr;
    auto strings = std::make_unique<CQVStringTable>(server, db);
    strings->SetLanguage(language);
    strings->SetTableName(table);
    // A table that gives no rows is one the catalogue does not have.
    if (strings->Load("") <= 0)
        return nullptr;
    // The plain pointer is taken before the move leaves strings empty. The map owns the table from
    // then on.
    IQVStringTable* result = strings.get();
    m_stringTables[table] = std::move(strings);
    return result;
}

CNorqString CDataServer::GetTableText(const CNorqString&, const CNorqString& language,
                                      const CNorqString& table) {
    // Only a database text table answers keys here; the tables this server makes are
    // language string tables, which answer through their translators.
    GetLanguageStringTable(language, table);
    return CNorqString();
}

CNorqString CDataServer::GetDefaultTableText(const CNorqString& key, const CNorqString& table) {
    return GetTableText(key, "GERMAN", table);
}

// Object access.

CQVContainer* CDataServer::GetCachedObject(const CNorqString& name) {
    // A lookup with find, since operator[] would enter a null object for each unknown name, and
    // LoadObjects would then exclude that name as if it were cached.
    auto it = m_objects.find(name);
    return it == m_objects.end() ? nullptr : it->second;
}

CQVContainer* CDataServer::GetObject(const CNorqString& name) {
    if (CQVContainer* cached = GetCachedObject(name))
        return cached;
    // The object is in the cache before its rows are read, so a request for the same name during
    // the load gets this object and does not start a second load. The load result is ignored: a
    // name without rows leaves an empty container cached, and later calls do not query the
    // database for it.
    CQVContainer* object = CreateObject(name, static_cast<CQVContainer*>(nullptr));
    LoadObject(DefaultDatabase(), name, object);
    return object;
}

CQVContainer* CDataServer::CreateObject(const CNorqString& name, CQVContainer* owner) {
    CQVContainer* object = nullptr;
    auto aside = m_aside.find(name);
    if (aside != m_aside.end()) {
        // Taken back: its holders see the same object again.
        object = aside->second;
        // Ownership passes from m_aside to m_objects, so the entry must go before the object is
        // cached again.
        m_aside.erase(aside);
        // Without a new owner the object keeps the catalogue parent it had when it was set aside.
        if (owner)
            object->SetParentCache(owner);
    } else {
        object = new CQVContainer(name, owner);
    }
    CacheObject(object);
    return object;
}

bool CDataServer::CacheObject(CQVContainer* object) {
    if (!object)
        return false;
    // The reference points into the map, and a new name starts with a null slot. The test against
    // the object itself keeps a repeated store of the same pointer from retiring an object that
    // stays cached.
    CQVContainer*& slot = m_objects[object->GetID()];
    if (slot && slot != object)
        m_retired.push_back(slot);
    slot = object;
    return true;
}

CQVContainer* CDataServer::ObjectForLoad(const CNorqString& name) {
    // Unlike GetObject this does not load a new object, because the calling loader is already
    // reading its rows.
    if (CQVContainer* cached = GetCachedObject(name))
        return cached;
    return CreateObject(name, static_cast<CQVContainer*>(nullptr));
}

CQVProductTree* CDataServer::FindTree(const CNorqString& name) {
    auto it = m_trees.find(name);
    return it == m_trees.end() ? nullptr : it->second;
}

IQVObject* CDataServer::GetDescriptionObject(int typeId, const CNorqString& name) {
    return Descriptions()->Get(typeId, name, CVariant());
}

// Loaders.

CQVContainer* CDataServer::RowObject(RowCursor& cursor, const CNorqString& className) {
    if (cursor.mode == RowObjects::Given)
        return cursor.object;
    // Rows come grouped by class: the object is looked up at each change of class.
    if (cursor.first || className != cursor.className) {
        cursor.className = className;
        cursor.first = false;
        cursor.object = cursor.mode == RowObjects::Cached ? GetCachedObject(className)
                                                          : ObjectForLoad(className);
    }
    return cursor.object;
}

long CDataServer::ApplyDescriptionRows(CDatabase* db, const CNorqString& sql, RowObjects mode,
                                       CQVContainer* object) {
    std::unique_ptr<IRecSet> rs;
    if (Select(db, sql, rs) < 1 || !rs)
        return 0;
    const int classColumn = rs->GetFieldIndex("QVCR_CLASS");
    const int attributeColumn = rs->GetFieldIndex("QVCR_ATTRIBUTE");
    CDataDescriptionServer* descriptions = Descriptions();
    // ApplyRow reads the current row of this record set, so the set is handed over before the loop
    // and withdrawn after it: rs is destroyed on return and the description server would keep a
    // dangling pointer.
    descriptions->SetRecordSet(rs.get());
    long used = 0;
    RowCursor cursor{mode, object, CNorqString()};
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        CQVContainer* target = RowObject(cursor, FieldText(rs.get(), classColumn));
        // The row is turned into a value before the target is checked, so a row without a target
        // has to delete the value it produced.
        CVariant value = descriptions->ApplyRow();
        if (!target) {
            DeleteObjectValue(value);
            continue;
        }
        const CNorqString attribute = FieldText(rs.get(), attributeColumn);
        WarnOfReservedName(FieldText(rs.get(), classColumn), attribute);
        // A name such as "WIDTH" becomes a direct child. A dotted name such as "DIM.WIDTH" goes to
        // the entry at the end of its path, where the old object must be deleted and the new one
        // given its owner by hand.
        if (attribute.find('.') == std::string::npos) {
            target->AddChild(attribute, value);
        } else if (CVariant* entry = target->GetOrCreatePath(attribute.c_str())) {
            // On a refresh the entry may already hold the very object the row yields. Deleting it
            // then would leave the entry pointing at freed memory.
            if (entry->GetObject() && entry->GetObject() != value.GetObject())
                DeleteObjectValue(*entry);
            *entry = value;
            if (IQVObject* o = value.GetObject())
                o->SetOwner(target);
        } else {
            DeleteObjectValue(value);
        }
        ++used;
    }
    descriptions->SetRecordSet(nullptr);
    return used;
}

void CDataServer::WarnOfReservedName(const CNorqString& className, const CNorqString& attribute) {
    // A container answers these words for the whole path itself, before it
    // looks into its entries; an attribute of such a name (the last part of
    // a dotted name) is therefore out of reach of every path.
    static const char* const kWholePathWords[] = {"ID", "TYPE", "SIZE", "RAW"};
    // For "DIM.SIZE" the dot is at 3 and the part compared is "SIZE"; a name without a dot is
    // compared whole. The comparison is case-sensitive.
    const size_t dot = attribute.rfind('.');
    const CNorqString last = dot == CNorqString::npos ? attribute : CNorqString(attribute.substr(dot + 1));
    for (const char* word : kWholePathWords) {
        if (last != word)
            continue;
        // The insert succeeds once per pair, which limits the log to one line however often the
        // class is reloaded. The line break keeps pairs apart: AB with C and A with BC would
        // otherwise give the same key.
        if (m_reservedNamesLogged.insert(className + "\n" + attribute).second)
            Log() << "[CDataServer: the data description of class '" << className
                  << "' names the attribute '" << attribute << "' with the reserved path word "
                  << word << "; no path reaches the attribute]\n";
        return;
    }
}

long CDataServer::ApplyValueRows(CDatabase* db, const CNorqString& sql, RowObjects mode,
                                 CQVContainer* object) {
    std::unique_ptr<IRecSet> rs;
    if (Select(db, sql, rs) < 1 || !rs)
        return 0;
    const int classColumn = rs->GetFieldIndex("QVCR_CLASS");
    const int attributeColumn = rs->GetFieldIndex("QVCR_ATTRIBUTE");
    const int valueColumn = rs->GetFieldIndex("QVCR_VALUE");
    const int flagColumn = rs->GetFieldIndex("QVCR_FLAG");
    CDataDescriptionServer* descriptions = Descriptions();
    long set = 0;
    // Value loaders never create objects.
    RowCursor cursor{mode == RowObjects::Given ? mode : RowObjects::Cached, object, CNorqString()};
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        CQVContainer* target = RowObject(cursor, FieldText(rs.get(), classColumn));
        if (!target)
            continue;
        const CNorqString attribute = FieldText(rs.get(), attributeColumn);
        const CNorqString text = FieldText(rs.get(), valueColumn);
        bool ok = false;
        // A table without a flag column gives a negative index, and the text goes straight to the
        // entry. With the column, the flags go along to SetPathValue; an empty flag text counts as
        // 0.
        if (flagColumn < 0) {
            if (CVariant* entry = target->GetOrCreatePath(attribute.c_str()))
                ok = descriptions->ApplyText(text, *entry, target);
        } else {
            const int flags = static_cast<int>(std::atol(FieldText(rs.get(), flagColumn).c_str()));
            ok = descriptions->SetPathValue(text, attribute.c_str(), target, flags);
        }
        if (ok)
            ++set;
    }
    return set;
}

void CDataServer::LoadDocumentClasses(CDatabase* db) {
    std::unique_ptr<IRecSet> rs;
    // A catalogue without this table or without rows in it just goes on without document classes.
    if (Select(db, "SELECT DISTINCT * FROM DOKUMENTKLASSEN_INFO", rs) < 1 || !rs)
        return;
    const int classColumn = rs->GetFieldIndex("DOK_CLASS_ID");
    const int extensionColumn = rs->GetFieldIndex("EXTENSION");
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
        Descriptions()->GetDocumentReference(FieldText(rs.get(), classColumn),
                                             FieldText(rs.get(), extensionColumn));
}

long CDataServer::LoadDescription(CDatabase* db, const CNorqString& className,
                                  CQVContainer* object) {
    if (!db || className.empty() || !object)
        return 0;
    const CNorqString sql = ClassRowsStatement("QVTR_DESCRIPTION", className);
    return ApplyDescriptionRows(db, sql, RowObjects::Given, object);
}

long CDataServer::LoadDescriptionsOfTable(CDatabase* db, const CNorqString& table) {
    if (!db)
        return 0;
    if (!IsPlainTableName(table, true))
        return 0;
    Descriptions();
    LoadDocumentClasses(db);
    // The name can be joined to the statement because it passed the test above. Rows of classes
    // that are not in the cache are dropped.
    return ApplyDescriptionRows(db, "SELECT DISTINCT * FROM " + table, RowObjects::Cached,
                                nullptr);
}

long CDataServer::LoadDescriptionsByRelation(CDatabase* db, const CNorqString& ident,
                                             const CRelation& relation) {
    if (!db)
        return 0;
    Descriptions();
    LoadDocumentClasses(db);
    const CNorqString sql = RelationRowsStatement("QVTR_DESCRIPTION", ident, relation);
    return ApplyDescriptionRows(db, sql, RowObjects::Created, nullptr);
}

CNorqString CDataServer::ClassListStatement(int plain, const CNorqString& classes,
                                            const CNorqString& attributes,
                                            const CNorqString& exclusions) const {
    // The attribute list stands once between quotes (its quotes doubled) and once as a list.
    const CNorqString quotedAttributes = SqlEscapeQuotes(attributes);
    // The lists go in as they stand, so callers pass them already quoted, as in 'A','B'. With
    // plain = 1 and no exclusions, statement 1 takes three arguments; with exclusions, statement 2
    // takes four. The attribute list 'X' becomes '''X''' in the quoted place, which is a valid
    // literal and not empty, so the list behind it decides.
    CNorqString sql;
    if (!exclusions.empty())
        sql.Format(m_statements[plain + 1].c_str(), classes.c_str(), exclusions.c_str(),
                   quotedAttributes.c_str(), attributes.c_str());
    else
        sql.Format(m_statements[plain].c_str(), classes.c_str(), quotedAttributes.c_str(),
                   attributes.c_str());
    return sql;
}

long CDataServer::LoadDescriptionsOfClasses(CDatabase* db, const CNorqString& classes,
                                            const CNorqString& attributes,
                                            const CNorqString& exclusions) {
    if (!db)
        return 0;
    Descriptions();
    const CNorqString sql = ClassListStatement(1, classes, attributes, exclusions);
    // A cached class is refreshed in place, so tree nodes and other holders stay valid.
    return ApplyDescriptionRows(db, sql, RowObjects::Created, nullptr);
}

long CDataServer::LoadObjectDefault(const CNorqString& className, CQVContainer* object) {
    return LoadObject(DefaultDatabase(), className, object);
}

long CDataServer::LoadObject(CDatabase* db, const CNorqString& className, CQVContainer* object) {
    // Values are read just for a class that has description rows. The result is then the number of
    // values set, so 0 can mean an unknown class or a known one without values.
    const long described = LoadDescription(db, className, object);
    if (described < 1)
        return described;
    return LoadValues(db, className, object);
}

long CDataServer::LoadObjects(CDatabase* db, const CNorqString& classes,
                              const CNorqString& attributes, bool reloadCached) {
    CNorqString exclusions;
    // The cached names become an exclusion list: a cache with A and B gives 'A','B', and their
    // rows are not read again. When reloading, or with an empty cache, the list stays empty and
    // the plain statement is used.
    if (!reloadCached) {
        exclusions.reserve(m_objects.size() * 10);
        for (const auto& [name, object] : m_objects) {
            if (!exclusions.empty())
                exclusions += ',';
            exclusions += SqlQuoted(name);
        }
    }
    const long described = LoadDescriptionsOfClasses(db, classes, attributes, exclusions);
    if (described < 1)
        return described;
    // The list built before the description step is used again on purpose of order: that step has
    // added the new classes to m_objects, and a list built now would exclude their values.
    return LoadValuesOfClasses(db, classes, attributes, exclusions);
}

long CDataServer::LoadValues(CDatabase* db, const CNorqString& className, CQVContainer* object) {
    if (!db || !object)
        return 0;
    const CNorqString sql = ClassRowsStatement("QVTR_VALUES", className);
    return ApplyValueRows(db, sql, RowObjects::Given, object);
}

long CDataServer::LoadValuesOfTable(CDatabase* db, const CNorqString& table) {
    if (!db)
        return 0;
    if (!IsPlainTableName(table, true))
        return 0;
    return ApplyValueRows(db, "SELECT DISTINCT * FROM " + table, RowObjects::Cached, nullptr);
}

long CDataServer::LoadValuesByRelation(CDatabase* db, const CNorqString& ident,
                                       const CRelation& relation) {
    if (!db)
        return 0;
    const CNorqString sql = RelationRowsStatement("QVTR_VALUES", ident, relation);
    return ApplyValueRows(db, sql, RowObjects::Cached, nullptr);
}

long CDataServer::LoadValuesOfClasses(CDatabase* db, const CNorqString& classes,
                                      const CNorqString& attributes,
                                      const CNorqString& exclusions) {
    if (!db)
        return 0;
    const CNorqString sql = ClassListStatement(3, classes, attributes, exclusions);
    return ApplyValueRows(db, sql, RowObjects::Cached, nullptr);
}

// The database layer's seam and the object model's services.

IQVObject* CDataServer::CreateObject(int typeId, const CNorqString& id) {
    // This overload makes an object of any factory type and does not cache it, unlike the one that
    // takes a name and an owner.
    IQVObject* object = GetObjectFactory().Create(typeId);
    if (object && !id.empty())
        object->SetValueAsString("ID", id.c_str(), nullptr);
    return object;
}

CFormatServer* CDataServer::GetFormatServer() {
    return m_formats.get();
}

CFileExtServer* CDataServer::GetFileExtServer() {
    return m_fileExts.get();
}

IQVObject* CDataServer::GetObjectDefinition(const CNorqString& id) {
    // GetObject makes a container for an unknown ident too, so null here means an empty id and not
    // a missing definition.
    return id.empty() ? nullptr : GetObject(id);
}

IFormat* CDataServer::FindFormat(const CNorqString& text) {
    return m_formats && !text.empty() ? m_formats->GetOrCreate(text) : nullptr;
}

IQVObject* CDataServer::GetCatalogObject(const CNorqString& ident) {
    return ident.empty() ? nullptr : GetObject(ident);
}

IQVObject* CDataServer::CreateOperator(int typeId, const CNorqString& name) {
    // A unit operator is created anew for each call, while the types below are shared objects
    // found in the description server. Callers must therefore delete the first kind and leave the
    // others alone.
    if (typeId == QVOBJ_OP_TECHVALUE)
        return CreateObject(typeId, name);
    if (typeId == QVOBJ_TRANSLATOR || typeId == QVOBJ_FSREFERENCE ||
        typeId == QVOBJ_DEREFERENCER || typeId == QVOBJ_TEXTREPLACER)
        return m_descriptions ? m_descriptions->Find(typeId, name) : nullptr;
    return nullptr;
}

CDataServer* GetCatalogDataServer() {
    auto* installed = dynamic_cast<CDataServer*>(GetQVDataServer());
    if (installed && installed->IsInitialised())
        return installed;
    // The installed server is absent, of another class or not initialised at this point. Starting
    // may install a different one, so it is fetched and tested again afterwards.
    if (!GetApp()->StartDataServerOnDemand())
        return nullptr;
    installed = dynamic_cast<CDataServer*>(GetQVDataServer());
    return installed && installed->IsInitialised() ? installed : nullptr;
}
