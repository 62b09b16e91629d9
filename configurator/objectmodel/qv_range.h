#pragma once
// Value ranges, intervals and the iterator interfaces.
//
// A range is the list of values an attribute may take: plain values or value objects (a
// configuration value with its own texts and extra information), or one interval. Chosen
// elements carry the checked flag of their type word, conditions hide and disable elements
// through two more flags. Element positions are path heads ("2.CHECKED").

#include "configurator/objectmodel/qv_object_base.h"

#include <cstdint>

class IQVSet;

// A growable array of variants that owns the objects of its object elements: clearing,
// replacing or destroying the array destroys them.
class CVariantArrayEx {
public:
    CVariantArrayEx() = default;
    CVariantArrayEx(const CVariantArrayEx&) = delete;
    CVariantArrayEx& operator=(const CVariantArrayEx&) = delete;
    virtual ~CVariantArrayEx();

    // Flag 0x01 of the set flags (the range's mark).
    virtual void SetMarkFlag(bool on) = 0;
    // The array that iterators walk.
    virtual CVariantArrayEx* GetSource() { return this; }

    int GetSize() const { return static_cast<int>(m_elements.size()); }
    CVariant& At(int index) { return m_elements[static_cast<size_t>(index)]; }
    const CVariant& At(int index) const { return m_elements[static_cast<size_t>(index)]; }
    // Appends an element as it is (the caller has set an object element's owner).
    void Append(const CVariant& element) { m_elements.push_back(element); }
    // Inserts an element before the index (appends at or past the end).
    void InsertAt(int index, const CVariant& element);
    // Erases the element at the index, destroying its object; false outside the array.
    bool EraseAt(int index);
    // Destroys the object elements, then erases every element.
    void ReleaseObjects();
    // Release, then a copy of every element: object elements become factory copies (mode 2)
    // with the given owner, keeping the source element's type word.
    void CopyFrom(const CVariantArrayEx& source, IQVObject* owner);

protected:
    std::vector<CVariant> m_elements;
};

// A set of values.
class IQVSet {
public:
    virtual ~IQVSet() = default;
    virtual bool Contains(const CVariant& value) = 0;
    virtual bool IsEmpty() = 0;
    virtual bool HasMark() = 0;
    virtual bool IsInterval() = 0;
    // True when the given set and this one agree (see the classes).
    virtual bool CheckSet(IQVSet* set) = 0;
};

// Set flag byte.
inline constexpr uint8_t QVSET_MARK = 0x01;
inline constexpr uint8_t QVSET_LOWER_INCLUSIVE = 0x04;
inline constexpr uint8_t QVSET_UPPER_INCLUSIVE = 0x08;
inline constexpr uint8_t QVSET_HASMARK = 0x20;
inline constexpr uint8_t QVSET_INTERVAL = 0x40;

class CQVSet : public IQVSet {
public:
    explicit CQVSet(uint8_t flags = 0) : m_setFlagByte(flags) {}
    bool Contains(const CVariant&) override { return false; }
    bool IsEmpty() override { return true; }
    bool HasMark() override { return (m_setFlagByte & QVSET_HASMARK) != 0; }
    bool IsInterval() override { return (m_setFlagByte & QVSET_INTERVAL) != 0; }

protected:
    uint8_t m_setFlagByte;
};

class IIterator;

// Something that can be walked.
class IIterable {
public:
    virtual ~IIterable() = default;
    // A new iterator owned by the caller (null when the object cannot be walked).
    virtual IIterator* CreateIterator(const char* name) = 0;
    virtual int GetCount() = 0;
};

class IIterator {
public:
    virtual ~IIterator() = default;
    // Each move answers whether the iterator stands on an element afterwards.
    virtual bool First() = 0;
    virtual bool Next() = 0;
    virtual bool Skip(int /*n*/) { return false; }
    virtual bool Prev() = 0;
    virtual bool Last() { return false; }
    virtual bool IsEnd() = 0;
    virtual CNorqString GetName() { return CNorqString(); }
    virtual void* GetItem() { return nullptr; }
    virtual bool SetValue(const char* /*path*/, const CVariant& /*value*/) { return false; }
    virtual bool SetValueAsString(const char* /*path*/, const char* /*text*/) { return false; }
    virtual CNorqString GetValueAsString(const char* path, IFormat* format) = 0;
    virtual bool GetValue(const char* path, CVariant& out) = 0;
    // The current element, null at the end.
    virtual CVariant* GetCurrent() { return nullptr; }
};

// A range (type 55): its elements, the set flags, a name for shared named ranges.
class CQVRange : public CVariantArrayEx, public CQVSet, public CQVObjectBase, public IIterable {
public:
    CQVRange();
    CQVRange(const CQVRange& other);
    CQVRange& operator=(const CQVRange&) = delete;
    ~CQVRange() override;

    // CVariantArrayEx
    void SetMarkFlag(bool on) override;
    CVariantArrayEx* GetSource() override { return m_source ? m_source : this; }

    // IQVSet
    bool Contains(const CVariant& value) override { return IndexOf(value) >= 0; }
    bool IsEmpty() override;
    bool CheckSet(IQVSet* set) override;

    // IQVObject
    IQVObject* Clone() const override { return new CQVRange(*this); }
    int GetTypeId() const override { return QVOBJ_RANGE; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    void UpdateUnitFromProfile(const char* profile) override;
    int ChangeUnitProfileUnit(const char* a, const char* b) override;
    CVariant GetOwnValue() override { return CVariant(m_name); }
    bool GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                      IQVContext* context) override;
    bool HasFlags(uint32_t mask) override;
    bool HasValue(const char* path) override;
    void SetObjectName(const char* name) override { m_name = name ? name : ""; }
    int GetSetFlags() const override { return m_setFlagByte; }
    void SetSetFlags(int flags) override { m_setFlagByte = static_cast<uint8_t>(flags); }

    // IIterable
    IIterator* CreateIterator(const char* name) override;
    int GetCount() override { return GetSize(); }

    // Appends an element; an object element becomes owned by the range.
    void Add(const CVariant& element);
    // The position of the first element equal to the text, converted to the first element's
    // type first; -1 when none.
    int FindValue(const CNorqString& text) const;
    // The index of the first element that matches (a set element containing the value, an
    // object element with an equal own value, an equal plain element); -1 when none.
    int IndexOf(const CVariant& value) const;
    // Makes the range one interval (the one interval element takes the bounds).
    bool SetMinMax(const CVariant& min, const CVariant& max, bool minInclusive,
                   bool maxInclusive);
    bool GetMin(CVariant& out, bool& inclusive) const;
    bool GetMax(CVariant& out, bool& inclusive) const;
    // Elements whose type word lacks some bit of the mask; last receives the last such index
    // (-1 when none).
    int CountWithout(uint32_t mask, int& last) const;
    void DuplicateElement(int index);
    void InsertCopyAfter(int index);
    void MoveElement(int from, int to);
    // Reads the elements from a text such as 1,2,[5,10]: plain values, and intervals with
    // both bounds inclusive. With an owner each value is a copy of the owner (same class,
    // operator and value type) set from the text. False for the empty text.
    bool ParseRangeText(const CNorqString& text, IQVObject* owner);

    const CNorqString& GetName() const { return m_name; }
    void SetName(const CNorqString& name) { m_name = name; }
    // Walks another range's elements from now on (owned by this range).
    void AttachSource(CQVRange* source);
    const CNorqString& GetCompareText() const { return m_compareText; }
    void SetCompareText(const CNorqString& text) { m_compareText = text; }

private:
    // A copy of element index (object elements cloned with the element's owner).
    CVariant CopyOfElement(int index) const;
    // The element that a path head names; -1 for a word.
    int ElementOf(const CNorqString& head) const;
    bool SetChecked(int index, bool on);

    CQVRange* m_source = nullptr;
    CNorqString m_name;
    CNorqString m_compareText;
    int32_t m_extra[2] = {0, 0};
};

// An interval (type 56): lower and upper bound, each inclusive or not. Object bounds are owned.
class CQVIntervall : public CQVObjectBase, public CQVSet {
public:
    CQVIntervall() : CQVSet(QVSET_INTERVAL) {}
    CQVIntervall(const CQVIntervall& other);
    CQVIntervall(const CVariant& lower, const CVariant& upper, bool lowerInclusive,
                 bool upperInclusive);
    CQVIntervall& operator=(const CQVIntervall&) = delete;
    ~CQVIntervall() override;

    IQVObject* Clone() const override { return new CQVIntervall(*this); }
    int GetTypeId() const override { return QVOBJ_INTERVALL; }
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    void UpdateUnitFromProfile(const char* profile) override;
    int ChangeUnitProfileUnit(const char* a, const char* b) override;
    CVariant GetOwnValue() override { return m_lower; }
    int GetSetFlags() const override { return m_setFlagByte; }
    void SetSetFlags(int flags) override { m_setFlagByte = static_cast<uint8_t>(flags); }
    virtual bool IsMinInclusive() const { return (m_setFlagByte & QVSET_LOWER_INCLUSIVE) != 0; }
    virtual bool IsMaxInclusive() const { return (m_setFlagByte & QVSET_UPPER_INCLUSIVE) != 0; }

    bool Contains(const CVariant& value) override;
    bool IsEmpty() override;
    bool CheckSet(IQVSet* set) override;

    const CVariant& GetLower() const { return m_lower; }
    const CVariant& GetUpper() const { return m_upper; }
    void SetBounds(const CVariant& lower, const CVariant& upper, bool lowerInclusive,
                   bool upperInclusive);
    // True when the value lies beyond the upper bound.
    bool IsBeyondEnd(const CVariant& value) const { return value.IsGreater(m_upper); }

protected:
    // The variant member a path word names ("LBOUND", "UBOUND", "STEP" of a step interval).
    virtual CVariant* BoundOf(const CNorqString& word);

    CVariant m_lower;
    CVariant m_upper;
};

// An interval with a step (type 57): values are lower + n * step.
class CQVIntervallStep : public CQVIntervall {
public:
    CQVIntervallStep() { m_setFlagByte = QVSET_LOWER_INCLUSIVE; }
    CQVIntervallStep(const CQVIntervallStep& other);
    ~CQVIntervallStep() override;

    IQVObject* Clone() const override { return new CQVIntervallStep(*this); }
    int GetTypeId() const override { return QVOBJ_INTERVALL_STEP; }
    bool Contains(const CVariant& value) override;
    bool IsEmpty() override;

    const CVariant& GetStep() const { return m_step; }
    void SetStep(const CVariant& step);
    // value := value + step.
    void AddStep(CVariant& value) const { value = CVariant::Add(value, m_step); }

protected:
    CVariant* BoundOf(const CNorqString& word) override;

private:
    CVariant m_step;
};

// Walks the elements of a range's source.
class CQVRangeIterator : public IIterator {
public:
    explicit CQVRangeIterator(CQVRange* range) : m_range(range) {}
    bool First() override;
    bool Next() override;
    bool Prev() override;
    bool Last() override;
    bool IsEnd() override;
    CNorqString GetValueAsString(const char* path, IFormat* format) override;
    bool GetValue(const char* path, CVariant& out) override;
    // An object element takes the value through its own operations; plain
    // elements and interval sources are not changed.
    bool SetValue(const char* path, const CVariant& value) override;
    bool SetValueAsString(const char* path, const char* text) override;
    CVariant* GetCurrent() override;

private:
    CVariantArrayEx* Source() const { return m_range ? m_range->GetSource() : nullptr; }
    int Size() const { return Source() ? Source()->GetSize() : 0; }

    CQVRange* m_range;
    int m_position = 0;
};

// The text of an interval or unit-conversion read: GetValue formatted by the format (plain
// text for none); empty when GetValue fails or answers the object itself.
bool FormatPathValue(IQVObject* object, const char* path, CNorqString& out, IFormat* format,
                     IQVContext* context);
