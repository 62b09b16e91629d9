#pragma once
// The container, the leaf attribute and the pre-attribute of the object model.
//
// A container is an identified, owned bag of named entries (byte-wise name order), each a
// plain value, an object (owned by the container) or a condition. An attribute is one value
// with what qualifies it: its range, the operator that presents it, a format, extra
// information, a condition and a flag word. A pre-attribute carries range, operator and format
// but no value of its own and answers value questions through its operator.

#include "configurator/objectmodel/qv_range.h"

#include <map>

// The container (type 47).
class CQVContainer : public CQVObjectBase, public IIdentifiable, public IQVSubject {
public:
    using AttributeMap = std::map<CNorqString, CVariant>;

    CQVContainer() = default;
    CQVContainer(const CQVContainer& other);
    // An identifier and a catalogue parent, whose entries are inherited (objects as proxies).
    explicit CQVContainer(const CNorqString& id, CQVContainer* parent = nullptr);
    CQVContainer& operator=(const CQVContainer&) = delete;
    ~CQVContainer() override;

    IQVObject* Clone() const override { return new CQVContainer(*this); }
    int GetTypeId() const override { return QVOBJ_CONTAINER; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    void UpdateUnitFromProfile(const char* profile) override;
    int ChangeUnitProfileUnit(const char* a, const char* b) override;
    CVariant GetOwnValue() override { return CVariant(m_id); }
    CVariant GetValueVariant(const char* path, IQVContext* context) override;
    bool GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                      IQVContext* context) override;
    IQVObject* SetRange(IQVObject* range, bool clone, bool own) override;
    IQVObject* GetRange() override;
    IQVObject* GetExtraInfo() override;
    bool HasValue(const char* path) override;
    bool Execute(const char* command, IQVContext* context) override;
    bool SetCondition(CConditionComplex* condition) override;
    CConditionComplex* GetCondition() override;
    virtual CQVContainer* AsContainer() { return this; }
    int GetChildCount() const override { return static_cast<int>(m_attributes.size()); }
    bool GetChildAt(int position, CNorqString& name, CVariant* value) const override;

    // IIdentifiable: SetID also writes the entry "ID".
    CNorqString GetID() const override { return m_id; }
    bool SetID(const char* id) override;

    // IQVSubject: the observer is not owned.
    void SetObserver(IQVObserver* observer) override { m_observer = observer; }
    void DetachObserver(IQVObserver*) override { m_observer = nullptr; }
    void ResetObserver() override { m_observer = nullptr; }
    int NotifyEvent(IQVObject* object) override;
    int Notify(int event, IQVObject* object) override;
    IQVObserver* GetObserver() const { return m_observer; }

    // Puts an object under a name (an existing entry of that name and its object go); a
    // container object takes the name as identifier and this container as owner.
    AttributeMap::iterator SetAttribute(const CNorqString& name, IQVObject* object);
    // Deletes the entry and its object; the position after it (end when absent).
    AttributeMap::iterator RemoveAttribute(const CNorqString& name);
    // The entry at the end of the path, creating missing containers on the way and the entry
    // itself; null when the path runs into a plain value or a non-container object.
    CVariant* GetOrCreatePath(const char* path);
    // Entries of the other container that are missing here: objects as proxies (owned here),
    // plain values as copies.
    void InheritAttributes(const CQVContainer& other);
    // Owner, parent cache, observer, identifier and every entry of the source (objects cloned).
    // Entries that the source lacks are kept.
    void CopyFrom(const CQVContainer& source);
    // For every entry but "ID" that the source also has, the source's value ("RAW" of objects);
    // the number of entries updated.
    int TakeValuesFrom(CQVContainer* source);
    // For every entry named like a field, its "RAW" set from the field's text; the number of
    // fields taken.
    int FillFromRecord(IQVRecordFields& record);
    // The size of the range at the path (RANGE.SIZE for the empty path); -1 when there is none.
    long GetRangeSize(const char* path);
    // The catalogue parent (cached; none for "ROOT").
    CQVContainer* GetParent();
    void SetParentCache(CQVContainer* parent) { m_parent = parent; }
    // Sets the context's objects "OWNER" and "CONTAINER" to this container and its user data
    // to the name.
    void PrepareContext(IQVContext* context, const char* name);
    void ClearAttributes();

    // Puts a value under a name: an object value becomes owned by the container, the object
    // an existing entry held goes.
    void AddChild(const CNorqString& name, const CVariant& value);
    // The entry's value, or null when there is no such entry.
    CVariant* FindChild(const CNorqString& name);
    const AttributeMap& Children() const { return m_attributes; }

protected:
    // A new empty container (type 47) under a missing head, made by the object factory.
    CVariant* CreateChildContainer(const CNorqString& name);

    CNorqString m_id;
    CQVContainer* m_parent = nullptr;
    AttributeMap m_attributes;
    IQVObserver* m_observer = nullptr;
    CContextInfo m_context;
};

// A pointer to an object that its holder owns only when it is the object's owner.
template <typename T> class CQVOwnedRef {
public:
    CQVOwnedRef() = default;
    CQVOwnedRef(const CQVOwnedRef&) = delete;
    CQVOwnedRef& operator=(const CQVOwnedRef&) = delete;
    ~CQVOwnedRef() { Release(); }

    T* Get() const { return m_ptr; }
    bool Owns() const { return m_owns; }
    // Sets the pointer; with own the holder becomes the object's owner and deletes it later.
    void Set(T* ptr, bool own, IQVObject* holder) {
        if (ptr == m_ptr) {
            m_owns = m_owns || (ptr && own);
        } else {
            Release();
            m_ptr = ptr;
            m_owns = ptr && own;
        }
        if (ptr && own)
            ptr->SetOwner(holder);
    }
    // Takes the other's object: a clone when the other owns it (the other's goes with it), else
    // the same shared object.
    void CopyShared(const CQVOwnedRef& other, IQVObject* holder) {
        if (other.m_owns)
            Set(static_cast<T*>(other.m_ptr->Clone()), true, holder);
        else
            Set(other.m_ptr, false, holder);
    }
    // Drops the pointer, deleting the object when it is owned.
    void Release() {
        if (m_owns)
            delete m_ptr;
        m_ptr = nullptr;
        m_owns = false;
    }

private:
    T* m_ptr = nullptr;
    bool m_owns = false;
};

// The range slot of an attribute or pre-attribute: the old range goes (when owned), the new one
// is the object (a factory copy with clone) when it is a range; with own the holder owns it.
CQVRange* AttachRange(CQVOwnedRef<CQVRange>& slot, IQVObject* range, bool clone, bool own,
                      IQVObject* holder);
// The range slot takes a factory copy of the source's range, owned by the holder (or none).
void CopyRange(CQVOwnedRef<CQVRange>& slot, CQVRange* source, IQVObject* holder);

// Flag word of an attribute.
inline constexpr uint16_t QVATTR_AUTOSELECT = 0x0001;
inline constexpr uint16_t QVATTR_MULTIVALUED = 0x0002;

// The leaf attribute (type 48).
class CQVAttribute : public CQVObjectBase {
public:
    CQVAttribute() = default;
    CQVAttribute(const CQVAttribute& other);
    CQVAttribute& operator=(const CQVAttribute&) = delete;
    ~CQVAttribute() override;

    IQVObject* Clone() const override { return new CQVAttribute(*this); }
    int GetTypeId() const override { return QVOBJ_ATTRIBUTE; }
    int GetKind() const override { return 2; }
    int GetVersion() const override { return m_version; }
    void SetVersion(int version) { m_version = version; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    CVariant GetOwnValue() override { return m_value; }
    // With a level below the kind a pending multi-value mark makes the attribute multi-valued.
    int OnLoaded(int level) override;
    IQVObject* SetRange(IQVObject* range, bool clone, bool own) override;
    CQVRange* GetRange() override { return m_range.Get(); }
    IQVObject* GetExtraInfo() override { return m_exinfo.Get(); }
    bool SetExtraInfo(IQVObject* info, bool own) override;
    bool SetFlags(uint32_t mask, bool on) override;
    bool HasFlags(uint32_t mask) override;
    bool HasValue(const char* path) override;
    bool SetCondition(CConditionComplex* condition) override;
    CConditionComplex* GetCondition() override { return m_condition; }
    bool AutoSelectSingle() override;
    bool CheckRangeIndex(int index) override;

    // Value, operator, static extra information (a clone of one the source owns), condition,
    // format and flags taken over; the range and the extra information as factory copies owned
    // by this attribute.
    void CopyFrom(const CQVAttribute& source);

    const CVariant& GetRawValue() const { return m_value; }
    CVariant& RawValue() { return m_value; }
    IQVOperator* GetOperator() const { return m_operator.Get(); }
    // The attribute becomes the owner of an operator that has none (storage XML reads such);
    // shared operators stay with their owner.
    void SetOperator(IQVOperator* op);
    IFormat* GetFormat() const { return m_format; }
    void SetFormat(IFormat* format) { m_format = format; }
    IQVObject* GetStaticExtraInfo() const { return m_sexinfo.Get(); }
    // Shared: the attribute does not own it (one it owned before goes).
    void SetStaticExtraInfo(IQVObject* info) { m_sexinfo.Set(info, false, this); }
    // The text the condition was loaded from (kept for storage XML).
    const CNorqString& GetConditionId() const { return m_conditionId; }
    uint16_t GetFlags() const { return m_flags; }
    void SetFlagWord(uint16_t flags) { m_flags = flags; }
    bool IsMultiValued() const { return (m_flags & QVATTR_MULTIVALUED) != 0; }

protected:
    // The attribute's own reads and writes, for derived classes that handle some paths first.
    bool AttributeGetValue(const char* path, CVariant& out, IQVContext* context);
    bool AttributeGetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                   IQVContext* context);
    bool AttributeSetValue(const char* path, const CVariant& value, IQVContext* context);
    bool AttributeSetValueAsString(const char* path, const char* text, IQVContext* context);
    // Notification of the owner's observer before (0) and after (1) a value change.
    void NotifyOwner(int event);

    CVariant m_value;

private:
    bool ReadFileReference(const CNorqString& word, CVariant& out, IQVContext* context);
    void LoadCondition(const CNorqString& text);

    CQVOwnedRef<IQVOperator> m_operator;
    IFormat* m_format = nullptr;
    CQVOwnedRef<CQVRange> m_range;
    CQVOwnedRef<IQVObject> m_exinfo;
    CQVOwnedRef<IQVObject> m_sexinfo;
    CConditionComplex* m_condition = nullptr;
    CNorqString m_conditionId;
    uint16_t m_flags = 0;
    int m_version = 0;
};

// The base without a value of its own: range, operator and format (abstract: derived classes
// give Clone, GetTypeId and GetOwnValue).
class CQVPreAttribute : public CQVObjectBase {
public:
    CQVPreAttribute() = default;
    CQVPreAttribute(const CQVPreAttribute& other);
    CQVPreAttribute& operator=(const CQVPreAttribute&) = delete;
    ~CQVPreAttribute() override;

    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    IQVObject* SetRange(IQVObject* range, bool clone, bool own) override;
    CQVRange* GetRange() override { return m_range.Get(); }

    // Operator and format taken over; the range as a factory copy owned by this object.
    void CopyFrom(const CQVPreAttribute& source);

    IQVOperator* GetOperator() const { return m_operator.Get(); }
    void SetOperator(IQVOperator* op);
    IFormat* GetFormat() const { return m_format; }
    void SetFormat(IFormat* format) { m_format = format; }
    const CNorqString& GetUnit() const { return m_unit; }
    void SetUnit(const CNorqString& unit) { m_unit = unit; }

protected:
    CNorqString m_unit;

private:
    CQVOwnedRef<IQVOperator> m_operator;
    IFormat* m_format = nullptr;
    CQVOwnedRef<CQVRange> m_range;
};
