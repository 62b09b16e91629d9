#pragma once
// One session's work on one configurable product: clones of the product's CFG object and CFG
// data definitions, kept in the data store at {session}.CONFIGURATIONS.{ident}, and the
// current pair (the object and data node being edited), which moves down into child nodes and
// back up with the session aliases CONFIGURATIONS_THIS and CFGDATA_THIS following it.
//
// Child-node operations check both sides (object and data) before they change either, so a
// refused operation leaves the pair, the ranges and the aliases as they were.
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"

#include <map>

class IQVContext;

class CQVConfiguration : public CQVContainer, public IQVChildNodeInstantiator {
public:
    CQVConfiguration();
    // Runs Init; the current pair stays null when a definition is missing.
    CQVConfiguration(const CNorqString& ident, const CNorqString& session,
                     const CNorqString& relpath);
    // Proxies and child links are renewed so that they point into the copy.
    CQVConfiguration(const CQVConfiguration& other);
    CQVConfiguration& operator=(const CQVConfiguration&) = delete;
    ~CQVConfiguration() override;

    IQVObject* Clone() const override { return new CQVConfiguration(*this); }
    int GetTypeId() const override { return QVOBJ_CONFIGURATION; }
    int OnLoaded(int level) override;

    // The configuration of the ident in the session, created (and its start sequence run) on
    // the first request; null for an empty ident or a missing definition. Owned by the store.
    static CQVConfiguration* GetOrCreate(const CNorqString& session, const CNorqString& ident);

    bool Init(const CNorqString& ident, const CNorqString& session, const CNorqString& relpath);
    long InstantiateAll() override;

    // Searches over the whole configuration.
    virtual bool IsAnyRowSelected(CDBRecSet& rs);
    virtual bool IsValueSelectedIn(const CNorqString& ident, const char* path,
                                   const CNorqString& text);
    virtual bool IsValueSelected(const char* path, const CNorqString& text, bool rangeAnswer);
    virtual bool IsValueSelectedAnywhere(const CNorqString& text);
    virtual bool FindVisibleObject(const CNorqString& ident);

    // States (empty path: the current pair, "ROOT": the root pair).
    virtual bool IsComplete(const char* path);
    virtual bool SetAttributeState(const char* attribute, const char* action, bool on);
    virtual bool SetValueState(const char* attribute, const CNorqString& value,
                               const char* action, bool on);

    // Child nodes.
    virtual bool NextTabRow(CNorqString& attribute, long& index);
    virtual long NewChildNode(const char* attribute, long index);
    virtual bool EditChildNode(const char* attribute, long index);
    virtual bool CopyChildNode(const char* attribute, long index);
    virtual bool MoveChildNode(const char* attribute, long from, long to);
    virtual bool DeleteChildNodeByGuid(const CNorqString& guid, CCFGObject* object,
                                       CCFGData* data);
    virtual bool DeleteChildNode(const char* attribute, long index);
    virtual bool CompleteChildNode(bool check);
    virtual bool CancelChildNode();

    // The start sequence: re-attach the session; when created, the meta script, "Config"
    // with the event INIT, the conditions and the automatic selection.
    virtual bool RunMetaScript(bool created);
    virtual bool ResetCurrentNode();
    virtual bool ApplyConditions(IQVContext* context);
    virtual long AutoSelect(IQVContext* context, int depth);

    long InstChildNodes(CCFGObject* object, CCFGData* data);
    long InstChildNodes(CCFGObject* object, long depth, long maximum);
    long RelinkChildNodes(CCFGObject* object, CCFGData* data);
    bool SetActiveChild(const char* attribute, long index);
    bool SetActiveParent(long levels);
    static CNorqString ChildPathParent(const CNorqString& path);

    CCFGObject* FindObject(const char* path);
    CCFGData* FindData(const char* path);
    CCFGObject* GetChildObject(const char* attribute, long index);
    bool RebindRoots();

    // HIDE/HIDDEN and DISABLE joined by "|" into the process-wide condition effect mask;
    // false (mask untouched) for the empty text or no known word.
    static bool ParseConditionEffects(const CNorqString& text);

    CCFGObject* RootObject() const { return m_rootObject; }
    CCFGObject* CurrentObject() const { return m_currentObject; }
    CCFGData* RootData() const { return m_rootData; }
    CCFGData* CurrentData() const { return m_currentData; }

private:
    CNorqString Text(const char* path);
    CNorqString Session() { return Text("SESSION"); }
    // The two current-node alias targets of the session, read and written together.
    void ReadAliases(CNorqString& data, CNorqString& object);
    void WriteAliases(const CNorqString& data, const CNorqString& object);
    void RenewProxies();
    long RelinkAt(CCFGObject* object, CCFGData* data, int level);
    long InstObjectAt(CCFGObject* object, long depth, long maximum, int level);
    bool DeleteByGuidAt(const CNorqString& guid, CCFGObject* object, CCFGData* data, int level);
    bool CancelChildObject();
    bool CancelChildData();

    std::map<CNorqString, CVariant> m_unusedA;
    std::map<CNorqString, CVariant> m_unusedB;
    CCFGObject* m_rootObject = nullptr;
    CCFGObject* m_currentObject = nullptr;
    CCFGData* m_rootData = nullptr;
    CCFGData* m_currentData = nullptr;
};

// Makes the object factory create configurations (67).
void RegisterConfigurationClass();
