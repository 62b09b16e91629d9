#pragma once
// The sequence container, its named-value list, and the dimension container of units.
//
// A sequence container keeps its entries in insertion order and lets one name occur several
// times (a bill's items); a path head addresses an entry by position ("1") or by name (the
// first entry of that name). A dimension is a container of the unit entries of one physical
// dimension and converts numbers between those units by a factor and an offset per unit.

#include "configurator/objectmodel/qv_objects.h"

#include <map>
#include <set>
#include <utility>

// Named values in insertion order, with an index from name to the positions holding it. The
// index follows the vector through the owner's operations (append, erase, re-index).
class CIndexedValueVector {
public:
    struct Entry {
        CNorqString name;
        CVariant value;
    };
    using Vector = std::vector<Entry>;

    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    Entry& At(size_t position) { return m_entries[position]; }
    const Entry& At(size_t position) const { return m_entries[position]; }
    // The position meaning "none" (the size).
    size_t End() const { return m_entries.size(); }

    // The smallest position of the name; End() when the name is not indexed.
    size_t Find(const CNorqString& name) const;
    // The smallest position of the name greater than position; End() when there is none. With
    // includeFirst, position 0 and the name held by exactly one entry, that entry (wherever it
    // stands).
    size_t FindNext(const CNorqString& name, size_t position, bool includeFirst) const;

    // Appends an entry and indexes it; its position.
    size_t Append(const CNorqString& name, const CVariant& value);
    // Removes one entry (the later ones move up) and rebuilds the index.
    void EraseAt(size_t position);
    void Clear();
    void Reindex();
    const Vector& Entries() const { return m_entries; }

private:
    Vector m_entries;
    std::map<CNorqString, std::set<size_t>> m_index;
};

// The sequence container (type 69).
class CQVSeqContainer : public CQVObjectBase,
                        public IIdentifiable,
                        public IQVSubject,
                        public IIterable {
public:
    CQVSeqContainer() = default;
    CQVSeqContainer(const CQVSeqContainer& other);
    CQVSeqContainer& operator=(const CQVSeqContainer&) = delete;
    ~CQVSeqContainer() override;

    IQVObject* Clone() const override { return new CQVSeqContainer(*this); }
    int GetTypeId() const override { return QVOBJ_SEQCONTAINER; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    void UpdateUnitFromProfile(const char* profile) override;
    int ChangeUnitProfileUnit(const char* a, const char* b) override;
    CVariant GetOwnValue() override { return CVariant(m_id); }
    IQVObject* SetRange(IQVObject* range, bool clone, bool own) override;
    IQVObject* GetRange() override;
    IQVObject* GetExtraInfo() override;
    bool HasValue(const char* path) override;
    bool Execute(const char* command, IQVContext* context) override;
    bool SetCondition(CConditionComplex*) override { return true; }
    int GetChildCount() const override { return static_cast<int>(m_entries.Size()); }
    bool GetChildAt(int position, CNorqString& name, CVariant* value) const override;

    // IIdentifiable: no "ID" entry is written.
    CNorqString GetID() const override { return m_id; }
    bool SetID(const char* id) override;

    // IQVSubject: ResetObserver also clears the entries.
    void SetObserver(IQVObserver* observer) override { m_observer = observer; }
    void DetachObserver(IQVObserver*) override { m_observer = nullptr; }
    void ResetObserver() override;
    int NotifyEvent(IQVObject* object) override;
    int Notify(int event, IQVObject* object) override;

    // IIterable: not walked by iterators.
    IIterator* CreateIterator(const char*) override { return nullptr; }
    int GetCount() override { return static_cast<int>(m_entries.Size()); }

    // Appends an object entry; with own a container object takes the name as identifier and
    // this container as owner.
    size_t AppendEntry(const CNorqString& name, IQVObject* object, bool own);
    // Appends a copy of a value.
    size_t Append(const CNorqString& name, const CVariant& value);
    void EraseAt(size_t position);
    // Deletes the object entries this container owns, then empties the entries.
    void ClearEntries();
    void Reindex() { m_entries.Reindex(); }
    CIndexedValueVector& Entries() { return m_entries; }
    const CIndexedValueVector& Entries() const { return m_entries; }

private:
    // The entry a path head names (a position or the first entry of a name); End() for none.
    size_t EntryOf(const CNorqString& head) const;
    bool IsOwned(const CVariant& value) const;

    CNorqString m_id;
    CIndexedValueVector m_entries;
    IQVObserver* m_observer = nullptr;
    int32_t m_extra = 0;
};

// Conversions between the units of one dimension.
class IQVDimension {
public:
    virtual ~IQVDimension() = default;
    virtual IQVDimension* CloneDimension() const = 0;
    // (x + offset) * factor.
    virtual double ToBase(double x, const CNorqString& unit) = 0;
    // x / factor - offset; the largest double for a zero factor.
    virtual double FromBase(double x, const CNorqString& unit) = 0;
    virtual double Convert(double x, const CNorqString& fromUnit, const CNorqString& toUnit) = 0;
    virtual bool GetFactors(const CNorqString& unit, double& factor, double& offset) = 0;
    virtual bool SetFactor(const CNorqString& unit, double factor) = 0;
    virtual bool SetOffset(const CNorqString& unit, double offset) = 0;
};

// The dimension container (type 12): entries named by unit ident hold unit entries (type 10,
// answering "CVTFAK" and "CVTCONST"). A unit that is missing or no unit entry leaves numbers
// unchanged.
class CQVDimension : public CQVContainer, public IQVDimension {
public:
    CQVDimension() = default;
    CQVDimension(const CQVDimension& other) : CQVContainer(other), IQVDimension() {}

    IQVObject* Clone() const override { return new CQVDimension(*this); }
    int GetTypeId() const override { return QVOBJ_DIMENSION; }
    IQVDimension* CloneDimension() const override { return new CQVDimension(*this); }
    double ToBase(double x, const CNorqString& unit) override;
    double FromBase(double x, const CNorqString& unit) override;
    double Convert(double x, const CNorqString& fromUnit, const CNorqString& toUnit) override;
    bool GetFactors(const CNorqString& unit, double& factor, double& offset) override;
    bool SetFactor(const CNorqString& unit, double factor) override;
    bool SetOffset(const CNorqString& unit, double offset) override;

private:
    IQVObject* UnitEntry(const CNorqString& unit);
};
