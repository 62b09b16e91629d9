#pragma once
// The data side of a configurable product: one CCFGData per configured object, whose
// attributes (named like the CFG object's) carry the selectable values as ranges and the
// chosen value as their RAW value; child-node attributes hold the child data nodes in their
// ranges. The data server makes one prototype node per CFG object ident with the
// configurator statics; configurations clone it.
//
// Each node counts how often every value text is selected in it, so that "is this value
// chosen anywhere" is one map lookup after the first search.
#include "configurator/objectmodel/qv_objects.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class CCFGObject;
class CDBRecSet;
class IQVContext;

class CCFGData : public CQVContainer {
public:
    CCFGData() = default;
    explicit CCFGData(const CNorqString& id) { SetID(id.c_str()); }
    // The counts and the container; no backup and an empty child-node index.
    CCFGData(const CCFGData& other);
    CCFGData& operator=(const CCFGData&) = delete;
    ~CCFGData() override;
    IQVObject* Clone() const override { return new CCFGData(*this); }
    int GetTypeId() const override { return QVOBJ_CFGDATA; }
    // Rebuilds the counts and runs the load event "OnConfigDataLoaded" (once the script
    // classes exist); whether anything was counted.
    int OnLoaded(int level) override;
    // A single-valued attribute's change moves the count of its RAW text (0 before, 1
    // after); then the observer hears of it.
    int Notify(int event, IQVObject* object) override;

    // Attributes and child nodes.
    virtual bool IsChildNodeObject(IQVObject* object);
    virtual bool IsChildNodeAttribute(const char* path);
    virtual CQVRange* GetAttributeRange(const char* path);
    virtual CCFGData* GetChildDataAt(const char* path, int index);
    virtual CCFGData* GetDataAt(const char* path);
    virtual CQVRange* GetOrCreateAttributeRange(const char* path);

    // Selection. Each answers false for a missing path, a plain value or a value that is not
    // in the range; the counts follow every change.
    virtual bool SelectValue(const char* path, const CNorqString& text);
    virtual bool DeselectValue(const char* path, const CNorqString& text);
    virtual bool DeselectAttribute(const char* path);
    virtual bool SetValueFlags(const char* path, const CNorqString& text, uint32_t mask, bool on);

    // Searches (cfg_tree.cpp). A negative depth walks the whole subtree.
    virtual bool IsAnyRowSelected(CDBRecSet& rs, int depth);
    virtual bool IsValueSelectedIn(const CNorqString& ident, const char* path,
                                   const CNorqString& text, int depth);
    virtual bool IsValueSelected(const char* path, const CNorqString& text, int depth,
                                 bool rangeAnswer);
    virtual bool IsValueSelectedAnywhere(const CNorqString& text, int depth);

    // Type codes (cfg_typecode.cpp): the text of one value appended to out (a value's own
    // TYPECODE template filled in, a formatted number, or its plain text; always true), and
    // the text of the attribute at path (the checked values of a multi-select one); false
    // when the path holds nothing.
    virtual bool AppendValueTypeCode(CCFGObject* object, const char* path, const CVariant& value,
                                     CNorqString& out, IFormat* format,
                                     const CNorqString& filter);
    virtual bool GetTypeCodeValue(CCFGObject* object, const char* path, CNorqString& out,
                                  IFormat* format, const CNorqString& filter);

    // Back to the data server's description of the identifier, keeping owner, ROOT and
    // OWNERATTR; the extra information is loaded again. False when there is none.
    virtual bool ResetFromDefinition();
    // Marks values whose condition is false with the condition effect mask (and drops them
    // from the selection); always true.
    virtual bool ApplyValueConditions(IQVContext* context);
    // Selects the single remaining value of every attribute marked AUTOSELECT, pass after
    // pass (at most 25), then in the child nodes down to depth; the number selected.
    virtual long AutoSelect(IQVContext* context, int depth);

    // Sets or clears flag 4 (disabled: value conditions are not applied) of the attribute
    // object at name.
    bool DisableAttribute(const CNorqString& name, bool on);

    // Selected-value counts.
    int IncrementCount(const CNorqString& text);
    int DecrementCount(const CNorqString& text);
    // Counts every selected value of the node's attributes (existing counts stay); the
    // number of increments.
    int RebuildCounts();
    // The count of a text; -1 when it was never counted or searched.
    int GetCount(const CNorqString& text) const;
    const std::map<CNorqString, int>& Counts() const { return m_counts; }

    // Extra information (cfg_extra_info.cpp).
    long LoadExtraInfo();
    long LoadExtraInfoExt(bool force, bool recursive);
    long LoadStaticExtraInfoExt();

    // The child-node index (cfg_tree.cpp).
    bool AddChildNode(CCFGData* child);
    bool RemoveChildNode(CCFGData* child);
    bool ReplaceChildNode(CCFGData* oldChild, CCFGData* newChild);
    const std::map<CNorqString, std::set<CCFGData*>>& ChildIndex() const { return m_childIndex; }

    // The backup kept while the node is edited (owned).
    CCFGData* GetBackup() const { return m_backup.get(); }
    void SetBackup(std::unique_ptr<CCFGData> backup) { m_backup = std::move(backup); }
    std::unique_ptr<CCFGData> TakeBackup() { return std::move(m_backup); }

    // The node's own entries ("ID", "BISINIT", "LSTATE", "OWNERATTR"), which hold no values of
    // the configuration: counts and searches pass them by.
    static bool IsNodeEntry(const CNorqString& name);

private:
    void ApplyValueConditionsTo(IQVObject* attribute, IQVContext* context, uint32_t mask);
    long AutoSelectAt(IQVContext* context, int depth, int level);
    bool IsValueSelectedAt(const char* path, const CNorqString& text, int depth,
                           bool rangeAnswer, int level);
    bool IsValueSelectedInAt(const CNorqString& ident, const char* path,
                             const CNorqString& text, int depth, int level);
    bool IsValueSelectedAnywhereAt(const CNorqString& text, int depth, int level);
    // Whether a child data node of a child-node attribute's range has the value anywhere.
    bool ChildrenHaveValueAnywhere(CQVRange* range, const CNorqString& text, int depth,
                                   int level);
    // The child data nodes: from the index when it has entries, else by walking the
    // child-node attributes (each child met is added to the index).
    std::vector<CCFGData*> ChildNodes();
    long ApplyStaticExtraInfoRows(CDBRecSet& rs);
    long LoadExtraInfoExtAt(bool force, bool recursive, int level);

    std::map<CNorqString, int> m_counts;
    std::map<CNorqString, std::set<CCFGData*>> m_childIndex;
    std::unique_ptr<CCFGData> m_backup;
};
