#pragma once
// The object-model classes that the units, formats and z-table layer stands on: the object base,
// operators, containers, attributes, pre-attributes, ranges and intervals.
//
// They carry what technical values, formats, z-tables and the XML serializer need of them. The
// object model builds on them (conditions, notifications, file references, the configurator's
// own paths); until then paths that need those answer false.

#include "foundation/norq_string.h"
#include "foundation/qv_context.h"
#include "foundation/qv_object.h"
#include "foundation/variant_value.h"

#include <map>
#include <vector>

class IFormat;

// Type ids of the object factory used by this layer, beyond those in foundation/qv_object.h.
enum EQVObjectTypeMore : int {
    QVOBJ_UNITINPROFILE = 10,
    QVOBJ_DIMENSION_CONTAINER = 12,
    QVOBJ_TRANSLATOR = 51,
    QVOBJ_FSREFERENCE = 52,
    QVOBJ_DEREFERENCER = 53,
    QVOBJ_OP_TECHVALUE = 54,
    QVOBJ_INTERVALL = 56,
    QVOBJ_INTERVALL_STEP = 57,
    QVOBJ_UNITINPROFILE2 = 58,
    QVOBJ_SEQCONTAINER = 69,
    QVOBJ_TEXTREPLACER = 70,
};

// Splits a dotted path at its first '.'; rest is empty when there is none.
void SplitObjectPath(const char* path, CNorqString& head, CNorqString& rest);

// Null and the shared default format both mean "no particular format".
bool IsNoFormat(IFormat* format);

// Formats a variant by a format, or by its own text when the format is none (IsNoFormat).
CNorqString FormatVariant(const CVariant& value, IFormat* format);

// A pointer to an object-model object that may or may not be owned by its holder.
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
    // Takes the other's object: a clone when the other owns it, else the same shared object.
    void CopyFrom(const CQVOwnedRef& other, IQVObject* holder) {
        if (other.m_owns)
            Set(static_cast<T*>(other.m_ptr->Clone()), true, holder);
        else
            Set(other.m_ptr, false, holder);
    }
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

// The common base: an owner pointer, the context-only text read routed to the formatted one.
class CQVObjectBase : public IQVObject {
public:
    using IQVObject::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IQVContext* context,
                          int flags) override;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    using IQVSObject::GetValue;
    IQVObject* GetOwner(int typeId) override;
    void SetOwner(IQVObject* owner) override { m_owner = owner; }
    IQVObject* GetDirectOwner() const { return m_owner; }

protected:
    IQVObject* m_owner = nullptr;
};

// An operator presents an attribute's value (translation, unit conversion, file reference).
class IQVOperator : public CQVObjectBase {
public:
    // The value as presented in a context; true on success.
    virtual bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                          IQVObject* attribute);
    // The value transformed for display (modes -8 "TRANS", -23 "TRANS_A").
    virtual bool Transform(int mode, const CVariant& value, CVariant& out, IQVContext* context,
                           IQVObject* attribute);
    bool SetValue(const char*, const CVariant&, IQVContext*) override { return false; }
    bool SetValueAsString(const char*, const char*, IQVContext*) override { return false; }
};

// A range: an ordered list of allowed values (plain variants or owned objects), its name and
// set flags; its owner is the attribute it belongs to.
class CQVRange : public CQVObjectBase {
public:
    CQVRange() = default;
    CQVRange(const CQVRange& other);
    CQVRange& operator=(const CQVRange&) = delete;
    ~CQVRange() override;

    IQVObject* Clone() const override { return new CQVRange(*this); }
    int GetTypeId() const override { return QVOBJ_RANGE; }
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;

    // Appends an element; an object element becomes owned by the range.
    void Add(const CVariant& element);
    int GetSize() const { return static_cast<int>(m_elements.size()); }
    CVariant& At(int index) { return m_elements[static_cast<size_t>(index)]; }
    const CVariant& At(int index) const { return m_elements[static_cast<size_t>(index)]; }
    // The index of the element whose text (an object's own value) equals the text, or -1.
    int FindValue(const CNorqString& text) const;

    const CNorqString& GetName() const { return m_name; }
    void SetName(const CNorqString& name) { m_name = name; }
    void SetObjectName(const char* name) override { m_name = name ? name : ""; }
    int GetSetFlags() const override { return m_setFlags; }
    void SetSetFlags(int flags) override { m_setFlags = flags; }

private:
    std::vector<CVariant> m_elements;
    CNorqString m_name;
    int m_setFlags = 0;
};

// An interval: lower and upper bound.
class CQVIntervall : public CQVObjectBase {
public:
    IQVObject* Clone() const override { return new CQVIntervall(*this); }
    int GetTypeId() const override { return QVOBJ_INTERVALL; }
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;

    const CVariant& GetLower() const { return m_lower; }
    const CVariant& GetUpper() const { return m_upper; }
    void SetBounds(const CVariant& lower, const CVariant& upper);
    // True when the value lies beyond the upper bound.
    bool IsBeyondEnd(const CVariant& value) const { return value.IsGreater(m_upper); }
    int GetSetFlags() const override { return m_setFlags; }
    void SetSetFlags(int flags) override { m_setFlags = flags; }

protected:
    CVariant m_lower;
    CVariant m_upper;
    int m_setFlags = 0;
};

// An interval with a step.
class CQVIntervallStep : public CQVIntervall {
public:
    IQVObject* Clone() const override { return new CQVIntervallStep(*this); }
    int GetTypeId() const override { return QVOBJ_INTERVALL_STEP; }
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;

    const CVariant& GetStep() const { return m_step; }
    void SetStep(const CVariant& step) { m_step = step; }
    // value := value + step.
    void AddStep(CVariant& value) const { value = CVariant::Add(value, m_step); }

private:
    CVariant m_step;
};

// A container: an id and an ordered map from child name to value; object values are owned.
class CQVContainer : public CQVObjectBase {
public:
    CQVContainer() = default;
    explicit CQVContainer(const CNorqString& id) : m_id(id) {}
    CQVContainer(const CQVContainer& other);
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
    CVariant GetOwnValue() override { return CVariant(m_id); }
    void SetUnitSystem(const char* system) override;
    bool ChangeUnit(const char* dimension, const char* unit) override;
    int GetChildCount() const override { return static_cast<int>(m_children.size()); }
    bool GetChildAt(int position, CNorqString& name, CVariant* value) const override;

    const CNorqString& GetID() const { return m_id; }
    void SetID(const char* id) override { m_id = id ? id : ""; }

    // Adds (or replaces) a child; an object value becomes owned by the container.
    void AddChild(const CNorqString& name, const CVariant& value);
    bool RemoveChild(const CNorqString& name);
    // The child's value, or null when there is no such child.
    CVariant* FindChild(const CNorqString& name);
    const std::map<CNorqString, CVariant>& Children() const { return m_children; }

private:
    std::map<CNorqString, CVariant> m_children;
    CNorqString m_id;
};

// A container that answers another type id (12: the units of a dimension).
class CQVTypedContainer : public CQVContainer {
public:
    explicit CQVTypedContainer(int typeId) : m_typeId(typeId) {}
    IQVObject* Clone() const override { return new CQVTypedContainer(*this); }
    int GetTypeId() const override { return m_typeId; }

private:
    int m_typeId;
};

// The leaf attribute: a value with its range, operator, format, extra information and flags.
class CQVAttribute : public CQVObjectBase {
public:
    CQVAttribute() = default;
    CQVAttribute(const CQVAttribute& other);
    CQVAttribute& operator=(const CQVAttribute&) = delete;

    IQVObject* Clone() const override { return new CQVAttribute(*this); }
    int GetTypeId() const override { return QVOBJ_ATTRIBUTE; }
    int GetVersion() const override { return m_version; }
    void SetVersion(int version) { m_version = version; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    CVariant GetOwnValue() override { return m_value; }
    // With a level below 2 a pending multi-value mark makes the attribute multi-valued.
    void PromotePendingMultiValue(int level) override;

    const CVariant& GetRawValue() const { return m_value; }
    CVariant& RawValue() { return m_value; }
    IQVOperator* GetOperator() const { return m_operator.Get(); }
    // The attribute owns the operator when it becomes the operator's owner (it had none).
    void SetOperator(IQVOperator* op) { m_operator.Set(op, op && !op->GetOwner(-1), this); }
    IFormat* GetFormat() const { return m_format; }
    void SetFormat(IFormat* format) { m_format = format; }
    CQVRange* GetRange() const { return m_range.Get(); }
    // Sets the range; with own the attribute becomes its owner and deletes it with itself.
    void SetRange(CQVRange* range, bool own) { m_range.Set(range, own, this); }
    IQVObject* GetExtraInfo() const { return m_exinfo.Get(); }
    void SetExtraInfo(IQVObject* info, bool own) { m_exinfo.Set(info, own, this); }
    IQVObject* GetStaticExtraInfo() const { return m_sexinfo; }
    void SetStaticExtraInfo(IQVObject* info) { m_sexinfo = info; }
    // The condition's id (conditions themselves belong to the configurator).
    const CNorqString& GetConditionId() const { return m_conditionId; }
    void SetConditionId(const CNorqString& id) { m_conditionId = id; }
    uint16_t GetFlags() const { return m_flags; }
    void SetFlagWord(uint16_t flags) { m_flags = flags; }
    bool IsMultiValued() const { return (m_flags & 0x0002) != 0; }

protected:
    // The attribute's own reads and writes, for derived classes that handle some paths first.
    bool AttributeGetValue(const char* path, CVariant& out, IQVContext* context);
    bool AttributeGetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                   IQVContext* context);
    bool AttributeSetValue(const char* path, const CVariant& value, IQVContext* context);
    bool AttributeSetValueAsString(const char* path, const char* text, IQVContext* context);

    CVariant m_value;

private:
    CQVOwnedRef<IQVOperator> m_operator;
    IFormat* m_format = nullptr;
    CQVOwnedRef<CQVRange> m_range;
    CQVOwnedRef<IQVObject> m_exinfo;
    IQVObject* m_sexinfo = nullptr;
    CNorqString m_conditionId;
    uint16_t m_flags = 0;
    int m_version = 0;
};

// The lighter base without a value of its own: range, operator, format and a unit text.
class CQVPreAttribute : public CQVObjectBase {
public:
    CQVPreAttribute() = default;
    CQVPreAttribute(const CQVPreAttribute& other);
    CQVPreAttribute& operator=(const CQVPreAttribute&) = delete;

    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;

    IQVOperator* GetOperator() const { return m_operator.Get(); }
    void SetOperator(IQVOperator* op) { m_operator.Set(op, op && !op->GetOwner(-1), this); }
    IFormat* GetFormat() const { return m_format; }
    void SetFormat(IFormat* format) { m_format = format; }
    CQVRange* GetRange() const { return m_range.Get(); }
    void SetRange(CQVRange* range, bool own) { m_range.Set(range, own, this); }
    const CNorqString& GetUnit() const { return m_unit; }
    void SetUnit(const CNorqString& unit) { m_unit = unit; }

protected:
    CNorqString m_unit;

private:
    CQVOwnedRef<IQVOperator> m_operator;
    IFormat* m_format = nullptr;
    CQVOwnedRef<CQVRange> m_range;
};

// A new object of the type: the installed object factory first, else the classes of this
// layer (10, 12, 47, 48, 49, 54, 55, 56, 57, 58, 59, 63). Null for an unknown type.
IQVObject* CreateQVObject(int typeId);
// Only the classes of this layer (no installed factory asked).
IQVObject* CreateBasicQVObject(int typeId);

// The object factory of this layer's classes, for storage XML until the object model installs
// its own; InstallBasicObjectFactory installs it when no factory is installed.
class CQVBasicObjectFactory : public IQVObjectFactory {
public:
    IQVObject* Create(int typeId) override;
    // A new operator of a type for a name, as storage XML asks for it: the unit-conversion
    // operator (54) of a profile id; null for the operator kinds this layer does not have.
    // (It overrides the factory's operation of that name once the storage-XML reader adds it.)
    IQVObject* CreateOperator(int typeId, const char* name);
};
void InstallBasicObjectFactory();

// Deletes the object held by a variant when it is an object variant.
void DeleteObjectValue(CVariant& value);
// A copy of a variant whose object (if any) is cloned.
CVariant CloneObjectValue(const CVariant& value);
