#pragma once
// The catalogue data server: the one object that hands out catalogue objects.
//
// Every product, class and prototype of the catalogue database becomes a CQVContainer whose
// entries hold the class's attribute descriptions (QVTR_DESCRIPTION) and values (QVTR_VALUES).
// The server loads them on demand or in bulk, keeps them by name for the catalogue's life,
// arranges them in the product tree and answers the hierarchy questions of pages, scripts and
// the search. It owns the servers the object model needs around it: file extensions, data
// descriptions and formats, and the per-language string tables.
//
// Cached objects are never deleted while the server lives: a reload refreshes an object in
// place, and an object that a reset or a second store under its name pushes out of the cache
// is kept aside (holders of its pointer stay valid) and taken back when its name is loaded
// again.

#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/data_server.h"
#include "foundation/small_classes.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class CCFGData;
class CCFGObject;
class CCFGObjectServer;
class CQVConditionServer;
class CDatabase;
class CDataDescriptionServer;
class CSCritProfileServer;
class CDBServer;
class CQVSStore;
class IQVStringTable;
class IRecSet;

using CQVProductTree = CTree<CQVContainer*>;

// A tree event's value as an object value (tag 100); replaced from an object value (a
// container sets it, anything else sets null). Always true.
CVariant GetTreeEventValue(const CTreeEvent<CQVContainer*>& event);
bool SetTreeEventValue(CTreeEvent<CQVContainer*>& event, const CVariant& value);

// The data server's operations that the catalogue layers call.
class IQVPDataServer {
public:
    virtual ~IQVPDataServer() = default;
    // The cached object of a name, or null; never loads.
    virtual CQVContainer* GetCachedObject(const CNorqString& name) = 0;
    // The cached object, else a new one cached and loaded from the default database (never
    // null, even when nothing was found).
    virtual CQVContainer* GetObject(const CNorqString& name) = 0;
    // Creates the owned servers; true.
    virtual bool Init() = 0;
    virtual IQVStringTable* GetStringTable(const CNorqString& table) = 0;
    virtual IQVStringTable* GetLanguageStringTable(const CNorqString& language,
                                                   const CNorqString& table) = 0;
    virtual CNorqString GetTableText(const CNorqString& key, const CNorqString& language,
                                     const CNorqString& table) = 0;
    virtual CNorqString GetDefaultTableText(const CNorqString& key, const CNorqString& table) = 0;
    virtual CNorqString GetProductDataFile() = 0;
    virtual CNorqString GetTextsFile() = 0;
    virtual CNorqString GetPricesFile() = 0;
    virtual bool LoadSubtree(CQVProductTree::Position position) = 0;
    virtual bool LoadSubtreeOf(const CNorqString& ident) = 0;
    // The objects in the cache after loading; 0 for a null database, -1 for an unknown tree.
    virtual long BuildTree(CDatabase* db, int ignored, const CNorqString& treeName,
                           bool attachParent, bool reset) = 0;
    // Descriptions (rows used) and values (values set) of quoted class lists, relations,
    // single classes and whole tables.
    virtual long LoadDescriptionsOfClasses(CDatabase* db, const CNorqString& classes,
                                           const CNorqString& attributes,
                                           const CNorqString& exclusions) = 0;
    virtual long LoadDescriptionsByRelation(CDatabase* db, const CNorqString& ident,
                                            const CRelation& relation) = 0;
    virtual long LoadDescription(CDatabase* db, const CNorqString& className,
                                 CQVContainer* object) = 0;
    virtual long LoadDescriptionsOfTable(CDatabase* db, const CNorqString& table) = 0;
    virtual long LoadObjectDefault(const CNorqString& className, CQVContainer* object) = 0;
    virtual long LoadObject(CDatabase* db, const CNorqString& className, CQVContainer* object) = 0;
    virtual long LoadObjects(CDatabase* db, const CNorqString& classes,
                             const CNorqString& attributes, bool reloadCached) = 0;
    virtual long LoadValuesOfTable(CDatabase* db, const CNorqString& table) = 0;
    virtual long LoadValuesOfClasses(CDatabase* db, const CNorqString& classes,
                                     const CNorqString& attributes,
                                     const CNorqString& exclusions) = 0;
    virtual long LoadValuesByRelation(CDatabase* db, const CNorqString& ident,
                                      const CRelation& relation) = 0;
    virtual long LoadValues(CDatabase* db, const CNorqString& className, CQVContainer* object) = 0;
};

// It is also the standard dereferencer's source of objects it finds nowhere else.
class CDataServer : public IQVPDataServer, public IQVDataServer, public IQVObjectSource {
public:
    CDataServer();
    ~CDataServer() override;
    CDataServer(const CDataServer&) = delete;
    CDataServer& operator=(const CDataServer&) = delete;

    // IQVPDataServer
    CQVContainer* GetCachedObject(const CNorqString& name) override;
    CQVContainer* GetObject(const CNorqString& name) override;
    // The first server initialised also becomes the process-wide data server.
    bool Init() override;
    IQVStringTable* GetStringTable(const CNorqString& table) override;
    IQVStringTable* GetLanguageStringTable(const CNorqString& language,
                                           const CNorqString& table) override;
    // Every string table made so far switches to the language (the
    // application's language changed).
    void SetLanguageOfStringTables(const CNorqString& language);
    CNorqString GetTableText(const CNorqString& key, const CNorqString& language,
                             const CNorqString& table) override;
    CNorqString GetDefaultTableText(const CNorqString& key, const CNorqString& table) override;
    CNorqString GetProductDataFile() override { return "ProductData.dtx"; }
    CNorqString GetTextsFile() override { return "Texts.dtx"; }
    CNorqString GetPricesFile() override { return "ProductPrices.dtx"; }
    bool LoadSubtree(CQVProductTree::Position position) override;
    // Loads nothing for an ident and answers false; its caller ignores the answer.
    bool LoadSubtreeOf(const CNorqString& ident) override;
    long BuildTree(CDatabase* db, int ignored, const CNorqString& treeName, bool attachParent,
                   bool reset) override;
    long LoadDescriptionsOfClasses(CDatabase* db, const CNorqString& classes,
                                   const CNorqString& attributes,
                                   const CNorqString& exclusions) override;
    long LoadDescriptionsByRelation(CDatabase* db, const CNorqString& ident,
                                    const CRelation& relation) override;
    long LoadDescription(CDatabase* db, const CNorqString& className,
                         CQVContainer* object) override;
    long LoadDescriptionsOfTable(CDatabase* db, const CNorqString& table) override;
    long LoadObjectDefault(const CNorqString& className, CQVContainer* object) override;
    long LoadObject(CDatabase* db, const CNorqString& className, CQVContainer* object) override;
    long LoadObjects(CDatabase* db, const CNorqString& classes, const CNorqString& attributes,
                     bool reloadCached) override;
    long LoadValuesOfTable(CDatabase* db, const CNorqString& table) override;
    long LoadValuesOfClasses(CDatabase* db, const CNorqString& classes,
                             const CNorqString& attributes,
                             const CNorqString& exclusions) override;
    long LoadValuesByRelation(CDatabase* db, const CNorqString& ident,
                              const CRelation& relation) override;
    long LoadValues(CDatabase* db, const CNorqString& className, CQVContainer* object) override;

    // IQVDataServer and the object model's services.
    using IQVDataServer::CreateObject;
    IQVObject* CreateObject(int typeId, const CNorqString& id) override;
    CFormatServer* GetFormatServer() override;
    CFileExtServer* GetFileExtServer() override;
    IQVObject* GetObjectDefinition(const CNorqString& id) override;
    IFormat* FindFormat(const CNorqString& text) override;
    IQVObject* GetCatalogObject(const CNorqString& ident) override;
    // The object of the ident's parent in the hierarchy, or null.
    CQVContainer* GetParentObject(const CNorqString& ident) override;
    // The complex condition of an id from the condition server (loaded on first evaluation).
    CConditionComplex* LoadComplexCondition(const CNorqString& id) override;
    // A new unit operator (type 54, owned by the caller), or the shared description object of
    // a translator, file reference, dereferencer or text replacer (owned by the server).
    IQVObject* CreateOperator(int typeId, const CNorqString& name) override;

    // The description object of a type and name (54 unit operators, 51 translators).
    IQVObject* GetDescriptionObject(int typeId, const CNorqString& name);
    // A new container with that identifier and catalogue parent, put into the cache.
    CQVContainer* CreateObject(const CNorqString& name, CQVContainer* owner);
    // Stores an object under its identifier; false for null.
    bool CacheObject(CQVContainer* object);
    CQVProductTree* FindTree(const CNorqString& name);
    CQVProductTree* GetProductTree() { return m_tree; }

    // Catalogue queries.
    long GetRelatedObjects(const CNorqString& objectClass, const CNorqString& ident,
                           const CRelation& relation, std::vector<CQVContainer*>& out);
    long GetTreeDepth(const CNorqString& ident);
    CNorqString QueryClassIdent(const CNorqString& identValue);
    CNorqString QueryAttrIdent(const CNorqString& id);
    CNorqString QuerySearchProfileId(const CNorqString& ident, long index);
    bool GetSearchProfileValue(const CNorqString& profileId, const char* attributePath,
                               CVariant& out);
    CNorqString QueryCfgProfileIdent(const CNorqString& ident);
    IFormat* GetAttributeFormat(const CNorqString& className, const CNorqString& attribute);
    long PutObjectsIntoStore(const std::vector<CQVContainer*>& objects, CQVSStore* store,
                             const CNorqString& path);
    long PutRecordSetIntoStore(IRecSet* rs, CQVSStore* store, const CNorqString& path,
                               const CNorqString& idColumn);
    // On: the "STD" translator keys texts without the attribute name (the catalogue setting
    // CATALOG.NOATTRCONTEXTINTRANSLATION); false when there is no such translator.
    bool SetStdTranslatorMode(bool on);

    // The CFG object definition of an ident, loaded on first request and kept; null when the
    // ident has no definition (asked for again next time).
    CCFGObject* GetCfgObject(const CNorqString& ident);
    CQVConditionServer* GetConditionServer();

    // The configurator statics: the prototype classes below ROOT (descriptions and values),
    // the selectable values of CFG attributes and the static extra information. False when
    // ROOT has no non-leaf class. Runs at start-up, or at the first request for configurator
    // data when the default database came later (a --scriptexec run), once.
    bool LoadConfigurationStatics();
    bool StaticsLoaded() const { return m_staticsLoaded; }
    // One CCFGData per CFG object with rows in QVTR_CFG_VALUE, waiting for GetCfgData; the
    // statement's row count (0 without a class object).
    long LoadCfgValues(CDatabase* db, CQVContainer* classObject);
    // Copies of the prototype per ID of SQL_STATICEXTRAINFO, in the object cache.
    long LoadStaticExtraInfo(CQVContainer* prototype);
    // The rows of SQL_CFGDATA_DESCRIPTION (bound ID) as the class's values on the data object.
    long LoadCfgDataDescription(CCFGData* data, CQVContainer* classObject);
    // The CFG data of a name, moved into the object cache on first request (made empty when
    // it has no values); null when the name holds another kind of object.
    CCFGData* GetCfgData(const CNorqString& name);
    // Forgets a waiting CFG data object without deleting it.
    void UncacheCfgData(const CNorqString& name);
    // CATALOG.CONFIG.DISABLEBOM (on: no bills) and CATALOG.CONFIG.DISABLECONDITIONS (the
    // text "false" switches conditions off), read at start-up.
    void SetConfigSwitches(bool disableBom, bool disableConditions) {
        m_disableBom = disableBom;
        m_disableConditions = disableConditions;
    }
    bool IsBomDisabled() const { return m_disableBom; }
    bool AreConditionsDisabled() const { return m_disableConditions; }
    // The owned servers (null before Init).
    CDataDescriptionServer* GetDescriptionServer() { return m_descriptions.get(); }
    // The search profiles' criteria (made with the server).
    CSCritProfileServer* GetCriteriaServer() { return m_criteria.get(); }
    // Runs a statement on the default database; the record set (owned by rs) and the row count.
    long SelectDefault(const CNorqString& sql, std::unique_ptr<IRecSet>& rs);
    bool IsInitialised() const { return m_initialised; }
    // Fills the application's external index tables and the search text map from the
    // catalogue's settings CATALOG.SEARCHINDEX and CATALOG.SEARCHCOLUMNS.
    void LoadSearchSettings();
    // The search text map (attribute -> column name and column type text) that the
    // search-criteria builder reads.
    std::map<CNorqString, std::pair<CNorqString, CNorqString>>& GetSearchTextMap() {
        return m_searchTexts;
    }

    // The prepared loader statements T1 to T6 (0 to 5); PrepareStatements is true when all six
    // are there.
    const CNorqString& GetStatement(int index) const { return m_statements[index]; }
    bool PrepareStatements();

    // Hierarchy walks stop after this many steps (a cycle in QVTR_HIERARCHY ends them too).
    static constexpr int MaxTreeDepth = 1000;

private:
    // The start-up step for a server whose default database came after start-up.
    void EnsureConfigurationStatics();
    CDBServer* DBServer() const;
    CDatabase* DefaultDatabase() const;
    // Runs a statement; the record set (owned by rs) and the row count.
    long Select(CDatabase* db, const CNorqString& sql, std::unique_ptr<IRecSet>& rs);
    CDataDescriptionServer* Descriptions();
    // The object a loader fills: the cached one (refreshed in place) or a new one.
    CQVContainer* ObjectForLoad(const CNorqString& name);
    // Puts the rows of a description statement into objects; the rows used.
    // Whose rows: the given object's, cached classes' only, or every class's (created when
    // missing).
    enum class RowObjects { Given, Cached, Created };
    struct RowCursor {
        RowObjects mode;
        CQVContainer* object;
        CNorqString className;
        bool first = true;
    };
    CQVContainer* RowObject(RowCursor& cursor, const CNorqString& className);
    long ApplyDescriptionRows(CDatabase* db, const CNorqString& sql, RowObjects mode,
                              CQVContainer* object);
    long ApplyValueRows(CDatabase* db, const CNorqString& sql, RowObjects mode,
                        CQVContainer* object);
    // One log line per class and attribute whose name is a word that paths
    // take for the container's own id, type, size or raw value.
    void WarnOfReservedName(const CNorqString& className, const CNorqString& attribute);
    void LoadDocumentClasses(CDatabase* db);
    // T2 or T4 (plain = 1 or 3) filled with the lists, or T3 or T5 with an exclusion list.
    CNorqString ClassListStatement(int plain, const CNorqString& classes,
                                   const CNorqString& attributes,
                                   const CNorqString& exclusions) const;
    // Creates the children of a node (the level below it, and below them where the row's
    // QVCR_FLAG is empty or recurseAll is set); with a list, appends each new child quoted
    // with a comma. The objects in the cache.
    long LoadTreeLevel(CDatabase* db, CQVProductTree* tree, CQVProductTree::Position position,
                       bool attachParent, bool recurseAll, CNorqString* list, int depth);
    bool StoreObject(CQVSStore* store, const CNorqString& path, CQVContainer* object);

    CQVProductTree* m_tree = nullptr;
    std::map<CNorqString, CQVContainer*> m_objects;
    std::map<CNorqString, CQVContainer*> m_cfgData;
    std::map<CNorqString, CQVProductTree*> m_trees;
    bool m_initialised = false;
    std::map<CNorqString, std::unique_ptr<IQVObject>> m_objectMap;
    std::map<CNorqString, CNorqString> m_textMap;
    std::map<CNorqString, std::unique_ptr<IQVStringTable>> m_stringTables;
    std::unique_ptr<CFileExtServer> m_fileExts;
    std::unique_ptr<CDataDescriptionServer> m_descriptions;
    // The description server without servers that a loader made before Init.
    std::unique_ptr<CDataDescriptionServer> m_bareDescriptions;
    std::unique_ptr<CFormatServer> m_formats;
    std::unique_ptr<CCFGObjectServer> m_cfgObjects;
    std::unique_ptr<CQVConditionServer> m_conditions;
    bool m_staticsLoaded = false;
    bool m_disableBom = false;
    bool m_disableConditions = false;
    std::map<CNorqString, std::pair<CNorqString, CNorqString>> m_searchTexts;
    std::unique_ptr<CSCritProfileServer> m_criteria;
    CNorqString m_statements[6];
    // Objects pushed out of the cache by a reset or a second store under their name: kept
    // alive for their holders and taken back when the name is loaded again.
    std::map<CNorqString, CQVContainer*> m_aside;
    std::vector<CQVContainer*> m_retired;
    std::set<CNorqString> m_reservedNamesLogged;
};

// The catalogue step of start-up, once the databases are open: with a default database the
// server is initialised (and becomes the process-wide data server), the switches CATALOG.DEBUG,
// CATALOG.CONFIG.DISABLEBOM, CATALOG.CONFIG.DISABLECONDITIONS and
// CATALOG.CONFIG.IGNOREUNASSIGNEDATTRIBUTESINCONDITIONS are read, the "STD" translator keys by
// attribute name unless CATALOG.NOATTRCONTEXTINTRANSLATION is "true", and the configurator
// statics are loaded (once). False without a default database.
bool StartCatalogDataServer(CDataServer& server);

// The process-wide data server, started on demand by the application when start-up has not
// done so (a --scriptexec run connects its database from the script); null without one.
CDataServer* GetCatalogDataServer();
