#pragma once
// The definition side of a configurable product: one CCFGObject per CFG object of the
// catalogue, built from its object row and its structure rows (one attribute node per row).
//
// Everything the object knows is an entry of its attribute map, so scripts and page builders
// read the same entries that the loader writes. The attribute nodes are clones of the two
// catalogue prototypes "CFGOBJITEM_OBJ" (child-node attributes, OBJTYPE 1) and
// "CFGOBJITEM_ATTR" (plain attributes); a structure row fills the entries its prototype has.
//
// Most operations take the matching CCFGData, the data side of the same identifier, where the
// user's choices matter (view levels, control classes, completeness).
#include "configurator/objectmodel/qv_objects.h"

#include <map>
#include <memory>
#include <set>

class CCFGData;
class CDBRecSet;
class IQVCFGBom;
class CQVRange;
class CDataServer;
class IQVContext;

// What an object asks of the configuration that owns it (type 67): instantiating the child
// nodes of the whole configuration. The configuration class implements it.
class IQVChildNodeInstantiator {
public:
    virtual ~IQVChildNodeInstantiator() = default;
    // The number of child nodes made.
    virtual long InstantiateAll() = 0;
};

// Walks over trees of objects and data nodes (searches, deep completeness, bills, child type
// codes) stop below this many levels with one log line: the setting
// CATALOG.CONFIG.MAXTREEDEPTH, read at start-up; its default (256) is far beyond any
// catalogue's nesting.
inline constexpr int CfgDefaultMaxTreeDepth = 256;
int GetCfgMaxTreeDepth();
void SetCfgMaxTreeDepth(int depth);
// True while level is within the limit; the first walk of a kind that goes beyond it logs
// one line naming the walk (once per kind and limit).
bool CfgDepthAllowed(int level, const char* walk);

// Makes the object factory create CFG objects (64) and CFG data (66).
void RegisterCfgClasses();

// The path of an attribute's entry: path.name, or the name alone for the empty path (the
// object's own entry).
CNorqString CfgEntryPath(const char* path, const char* name);
// The OBJTYPE of the object a value holds (1 child-node attribute, 2 plain attribute); 0 for
// plain values and objects without one.
long CfgObjTypeOf(const CVariant& value);

class CCFGObject : public CQVContainer, public IIterable {
public:
    // Stores BINIT, VISITED, a fresh GUID and the empty DDX container and SEQUENCE range.
    CCFGObject();
    // A copy of the catalogue's CFG object prototype (null: an empty object) with the entries
    // of a new object (no GUID).
    explicit CCFGObject(const CQVContainer* prototype);
    // Values and clones of all objects, the complete status and a fresh GUID; no backup and an
    // empty child-node index.
    CCFGObject(const CCFGObject& other);
    CCFGObject& operator=(const CCFGObject&) = delete;
    ~CCFGObject() override;

    IQVObject* Clone() const override { return new CCFGObject(*this); }
    int GetTypeId() const override { return QVOBJ_CFGOBJECT; }
    // The load event "OnConfigObjLoaded" (once the script classes exist); 0.
    int OnLoaded(int level) override;

    // IIterable: "CHILDNODES" (exactly) walks the child-node attributes in structure order.
    IIterator* CreateIterator(const char* name) override;
    int GetCount() override { return GetChildCount(); }

    // Attributes and their nodes. A path addresses an attribute relative to this object; a
    // missing entry gives the default named.
    virtual long GetObjTypeOf(const CVariant& value);
    virtual long GetObjType(const char* path);
    virtual bool IsChildNodeObject(IQVObject* object);
    virtual CQVRange* GetAttributeRange(const char* path);
    virtual CCFGObject* GetChildObjectAt(const char* path, int index);
    virtual CCFGObject* GetCFGObject(const char* path);
    // The owning configuration instantiates its child nodes; false without one.
    virtual bool InstantiateChildNodes();
    virtual CQVRange* GetOrCreateAttributeRange(const char* path);

    // Visibility, levels and states.
    // The attribute's VISIBLE: a BOOL, or the RAW of the attribute object that carries the
    // attribute's condition; false when missing.
    virtual bool IsAttributeVisible(const char* path);
    virtual bool IsVisible();
    virtual bool IsAttributeInView(const char* path);
    virtual bool IsInitialised();
    virtual bool IsVisited();
    virtual bool SetAttributeDisabled(const char* path, bool on);
    virtual bool IsAttributeDisabled(const char* path);
    virtual bool SetGuiDisabled(const char* path, bool on);
    virtual bool IsGuiDisabled(const char* path);
    virtual bool SetTypeCodeExcluded(const char* path, bool on);
    virtual bool IsTypeCodeExcluded(const char* path);
    virtual bool IsAttributeRequired(const char* path);
    virtual bool IsInfoAttribute(const char* path);

    // Searches and completeness (cfg_tree.cpp). A negative depth walks the whole subtree.
    virtual bool FindVisibleObject(const CNorqString& ident, int depth);
    virtual bool IsChildComplete(CCFGData* data, const char* path, int index, bool deep);
    virtual bool IsComplete(CCFGData* data, bool deep);

    // 0 check completeness, 1 always incomplete, 2 always complete; other values are ignored.
    virtual int GetCompleteStatus() const { return m_completeStatus; }
    virtual void SetCompleteStatus(int status) {
        if (status >= 0 && status <= 2)
            m_completeStatus = status;
    }
    // The DDX container (created empty when missing; null is answered then).
    virtual CQVContainer* GetDDX();
    // The first view level that still has an unanswered required visible attribute, or the
    // last level; stored as MAXVIEW_LEVEL (0 without data, not stored).
    virtual long UpdateMaxViewLevel(const char* path, CCFGData* data);
    // The attribute's CONTROL_TYPE text (empty when missing).
    virtual CNorqString GetControlType(const char* path);
    // "multiselect", "select", "edit", "internal", "static" or "unknown"; data may be null.
    virtual CNorqString GetControlClass(const char* path, CCFGData* data);
    // Type codes (cfg_typecode.cpp): the TYPECODE template filled with the data's values and
    // the child objects' codes (empty while the data's BISINIT is not true); UpdateTypeCode
    // also stores it as XTYPECODE.
    virtual CNorqString BuildTypeCode(CCFGData* data, const CNorqString& formatText,
                                      const CNorqString& filter);
    virtual CNorqString UpdateTypeCode(CCFGData* data);
    // Back to the definition of the identifier, keeping owner, ROOT and OWNERATTR; false
    // when the data server has none.
    virtual bool ResetFromDefinition();
    // The bill of materials (cfg_prices.cpp): the BOM entry (null when missing), the items of
    // one attribute (the number of value items; child objects add their item and a proxy of
    // their bill) and the whole bill rebuilt from SEQUENCE. Nothing with DISABLEBOM on.
    virtual IQVObject* GetBOM();
    virtual long AddBOMItems(const char* name, CCFGData* data, IQVCFGBom* bom);
    virtual long UpdateBOM(CCFGData* data);
    // The number of CCFGObject owners above this object.
    virtual long GetDepth();
    // The condition on every attribute's VISIBLE, applied with the condition effect mask.
    virtual bool ApplyVisibilityConditions(IQVContext* context);

    // Deletes the backup and removes PREV; true.
    bool Release();
    // Points the bill's proxies at the bills and totals of this object's current children (a
    // copy's still point at the source's), children first when recursive; each child bill is
    // rolled up. False without a bill or with DISABLEBOM on (the bill is emptied then).
    bool RelinkBOM(bool recursive);
    CCFGObject* GetBackup() const { return m_backup.get(); }
    // Keeps a clone as the backup and points PREV at it; whether the clone is a CFG object.
    bool MakeBackup();
    // Hands the backup over (null without one); PREV goes.
    std::unique_ptr<CCFGObject> TakeBackup();

    // Turns every row of a structure record set into an attribute node (cloned from the data
    // server's prototypes, named by the row's ATTRIBUTE, filled from the row) and records the
    // names in SEQUENCE in row order. The data side of the same identifier gets AUTOSELECT and
    // the EDIT ranges; MAXVIEW_LEVEL is computed from level 0. The number of rows used.
    long AddStructureRow(CDBRecSet& rs, CDataServer& data);
    // The attribute names in structure order; null when missing.
    CQVRange* GetSequenceRange();

    // The child-node index (cfg_tree.cpp): which child objects were met under which ident.
    bool AddChildNode(CCFGObject* child);
    bool RemoveChildNode(CCFGObject* child);
    bool ReplaceChildNode(CCFGObject* oldChild, CCFGObject* newChild);
    const std::map<CNorqString, std::set<CCFGObject*>>& ChildIndex() const {
        return m_childIndex;
    }
    // The position of child in owner's range at path; -1 when not there.
    static long GetChildIndex(CCFGObject* child, const char* path, CCFGObject* owner);

private:
    void InitEntries();
    // The attribute's entry at path.name, or an empty value.
    CVariant AttributeEntry(const char* path, const char* name);
    bool SetGuiStateBit(const char* path, uint32_t bit, bool on);
    bool HasGuiStateBit(const char* path, uint32_t bit);
    long MaxViewLevel(long level, CCFGData* data);
    // An edit or internal attribute (control class with classData) whose RAW text in data is
    // empty: a value without an answer.
    bool IsTextAnswerMissing(const char* name, CCFGData* data, CCFGData* classData);
    bool FindVisibleObjectAt(const CNorqString& ident, int depth, int level);
    bool IsCompleteAt(CCFGData* data, bool deep, int level);
    bool RelinkBOMAt(bool recursive, int level);

    int m_completeStatus = 0;
    std::unique_ptr<CCFGObject> m_backup;
    std::map<CNorqString, std::set<CCFGObject*>> m_childIndex;
};

// Walks the child-node attributes of an object in SEQUENCE order.
class CCFGObjectCNIterator : public IIterator {
public:
    explicit CCFGObjectCNIterator(CCFGObject* object) : m_object(object) {}
    bool First() override;
    bool Next() override;
    bool Prev() override;
    bool IsEnd() override;
    CNorqString GetName() override;
    bool SetValue(const char* path, const CVariant& value) override;
    bool SetValueAsString(const char* path, const char* text) override;
    CNorqString GetValueAsString(const char* path, IFormat* format) override;
    bool GetValue(const char* path, CVariant& out) override;
    CVariant* GetCurrent() override;

private:
    // Moves to the first child-node attribute from position on in the step's direction.
    bool MoveTo(int position, int step);
    IQVObject* CurrentNode();

    CCFGObject* m_object;
    int m_position = -1; // the SEQUENCE element; -1 at the end
};
