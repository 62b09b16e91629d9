// Ranges, intervals, step intervals and the range iterator.

#include "configurator/objectmodel/qv_range.h"

#include "configurator/objectmodel/qv_object_factory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

CVariant SelfValue(IQVObject* self) {
    return CVariant(self);
}

// A numeric value with the has-value flag (UINT counts, INT type ids).

// The flags of a source element's type word, put on a copy (the tag and the pointer and
// numeric flags are the copy's own).
void KeepFlagsOf(CVariant& copy, uint32_t word) {
    // The mask covers bits 16 to 29 of the type word. Two calls are needed: the first sets what
    // the source has, the second clears what it lacks. For a word of 0x00050000 they set
    // 0x00050000 and clear 0x3FFA0000, so a flag that the fresh copy started with does not survive
    // by accident.
    constexpr uint32_t kFlags = 0x3FFF0000u;
    copy.SetFlags(word & kFlags, true);
    copy.SetFlags(~word & kFlags, false);
}

// The value an element stands for: an object's own value, else the element.
CVariant OwnValueOf(const CVariant& element) {
    if (IQVObject* o = element.GetObject())
        return o->GetOwnValue();
    return element;
}

// Null both for a plain element and for an object that is no set, so callers can use it directly
// as the test between a nested set and a value.
IQVSet* SetOf(const CVariant& element) {
    return dynamic_cast<IQVSet*>(element.GetObject());
}

// An object value is handed to its new holder.
CVariant Adopted(const CVariant& value, IQVObject* holder) {
    // The owner is set here, before the value is stored, so each place that stores through this
    // helper leaves the object pointing at its new holder. A plain value passes through unchanged.
    if (IQVObject* o = value.GetObject())
        o->SetOwner(holder);
    return value;
}

} // namespace

// The text is cleared before the read, so a failed read leaves it empty and not with an earlier
// result.
bool FormatPathValue(IQVObject* object, const char* path, CNorqString& out, IFormat* format,
                     IQVContext* context) {
    out.clear();
    CVariant v;
    if (!object->GetValue(path, v, context))
        return false;
    // The object itself (the empty path) has no text through this read: formatting it would
    // ask the object for its text again, without end.
    if (v.GetObject() == object)
        return false;
    out = FormatVariant(v, format);
    return true;
}

// ---------------------------------------------------------------------------
// Variant array

CVariantArrayEx::~CVariantArrayEx() {
    ReleaseObjects();
}

// Destroy runs once per element, so one object must not sit in two elements of the array. Clearing
// afterwards leaves no pointer to a destroyed object behind.
void CVariantArrayEx::ReleaseObjects() {
    for (CVariant& e : m_elements)
        if (IQVObject* o = e.GetObject())
            GetObjectFactory().Destroy(o);
    m_elements.clear();
}

// An index outside the array appends: with three elements, -1 and 3 both put the new one at the
// end, while 0 shifts the others up. The owner of an object element is not set here, unlike in
// CQVRange::Add.
void CVariantArrayEx::InsertAt(int index, const CVariant& element) {
    if (index < 0 || index >= GetSize())
        m_elements.push_back(element);
    else
        m_elements.insert(m_elements.begin() + index, element);
}

bool CVariantArrayEx::EraseAt(int index) {
    if (index < 0 || index >= GetSize())
        return false;
    // The pointer is taken out first because the element is gone after the erase, and the object
    // is destroyed last, when the array no longer refers to it.
    IQVObject* o = m_elements[static_cast<size_t>(index)].GetObject();
    m_elements.erase(m_elements.begin() + index);
    if (o)
        GetObjectFactory().Destroy(o);
    return true;
}

// Replaces the content by deep copies whose objects get the given owner. Copying an array onto
// itself has to stop at once, since the release below would destroy the elements before they are
// read.
void CVariantArrayEx::CopyFrom(const CVariantArrayEx& source, IQVObject* owner) {
    if (&source == this)
        return;
    ReleaseObjects();
    for (const CVariant& e : source.m_elements) {
        if (IQVObject* o = e.GetObject()) {
            CVariant copy(GetObjectFactory().Copy(o, owner, QVCOPY_FULL));
            // The flags sit in the element's type word and not in the object, so copying the
            // object alone would lose them.
            KeepFlagsOf(copy, e.GetTypeWord());
            m_elements.push_back(copy);
        } else {
            m_elements.push_back(e);
        }
    }
}

// ---------------------------------------------------------------------------
// Range

CQVRange::CQVRange() : CQVSet(QVSET_MARK) {}

// The array base starts empty and is filled in the body, so that the copied objects get this range
// as their owner. The source range is cloned and not shared because each range deletes its own in
// the destructor; the cast relies on Clone giving back a CQVRange.
CQVRange::CQVRange(const CQVRange& other)
    : CVariantArrayEx(), CQVSet(other), CQVObjectBase(other), IIterable(), m_name(other.m_name),
      m_compareText(other.m_compareText) {
    m_extra[0] = other.m_extra[0];
    m_extra[1] = other.m_extra[1];
    CVariantArrayEx::CopyFrom(other, this);
    if (other.m_source)
        AttachSource(static_cast<CQVRange*>(other.m_source->Clone()));
}

// Only the source is deleted here; the elements are released afterwards by the destructor of the
// array base.
CQVRange::~CQVRange() {
    delete m_source;
}

// Takes ownership of the source and deletes the previous one. Attaching the same source again must
// return early, or it would be deleted while still in use. A range given itself ends up with no
// source, as it would otherwise delete itself from its own destructor.
void CQVRange::AttachSource(CQVRange* source) {
    if (source == m_source)
        return;
    delete m_source;
    m_source = source == this ? nullptr : source;
}

void CQVRange::SetMarkFlag(bool on) {
    m_setFlagByte = on ? (m_setFlagByte | QVSET_MARK) : (m_setFlagByte & ~QVSET_MARK);
}

void CQVRange::Add(const CVariant& element) {
    m_elements.push_back(Adopted(element, this));
}

// Gives -1 when the word is no index below the element count. The path methods rely on this to go
// on to named words or to refuse the path.
int CQVRange::ElementOf(const CNorqString& head) const {
    size_t i = 0;
    return IsIndexWord(head, m_elements.size(), i) ? static_cast<int>(i) : -1;
}

// A plain element is returned as it is. An object is copied in full, and the copy gets the owner
// that the original reports, along with the flags of the original element.
CVariant CQVRange::CopyOfElement(int index) const {
    const CVariant& e = At(index);
    IQVObject* o = e.GetObject();
    if (!o)
        return e;
    CVariant copy(GetObjectFactory().Copy(o, o->GetOwner(-1), QVCOPY_FULL));
    KeepFlagsOf(copy, e.GetTypeWord());
    return copy;
}

// A range counts as empty when nothing in it holds a value: no elements, elements without a type,
// or nested sets that are empty themselves. The first element that does hold something ends the
// search.
bool CQVRange::IsEmpty() {
    for (const CVariant& e : m_elements) {
        if (IQVSet* s = SetOf(e)) {
            if (!s->IsEmpty())
                return false;
        } else if (e.GetType() != CVariant::TYPE_NONE) {
            return false;
        }
    }
    return true;
}

// All elements have to pass, so a range without elements passes for any set that is not null.
bool CQVRange::CheckSet(IQVSet* set) {
    if (!set)
        return false;
    for (const CVariant& e : m_elements) {
        if (IQVSet* s = SetOf(e)) {
            if (!s->CheckSet(set))
                return false;
        } else if (!set->Contains(e)) {
            return false;
        }
    }
    return true;
}

// Finds the first match and compares objects by their own value. The first element alone decides
// the type for the whole search, so the elements are expected to share one type.
int CQVRange::FindValue(const CNorqString& text) const {
    if (m_elements.empty())
        return -1;
    // The text is read as a value of the first element's type ("2.0" finds the INT 2).
    const CVariant wanted(text, OwnValueOf(m_elements.front()).GetType());
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (OwnValueOf(m_elements[i]).Equals(wanted))
            return static_cast<int>(i);
    return -1;
}

// Unlike FindValue, a nested set matches when it contains the value: in the range 3,[5,10] the
// value 7 gives index 1. The first match wins when several elements fit.
int CQVRange::IndexOf(const CVariant& value) const {
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const CVariant& e = m_elements[i];
        if (IQVSet* s = SetOf(e)) {
            if (s->Contains(value))
                return static_cast<int>(i);
        } else if (OwnValueOf(e).Equals(value)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Leaves the range with exactly one element, an interval. An interval that is already the single
// element is kept and gets new bounds, so pointers to it stay valid. Otherwise all elements are
// released before the new interval is built, so min and max must not refer to elements of this
// range.
bool CQVRange::SetMinMax(const CVariant& min, const CVariant& max, bool minInclusive,
                         bool maxInclusive) {
    auto* only = GetSize() == 1 ? dynamic_cast<CQVIntervall*>(At(0).GetObject()) : nullptr;
    if (only) {
        only->SetBounds(min, max, minInclusive, maxInclusive);
    } else {
        ReleaseObjects();
        Add(CVariant(static_cast<IQVObject*>(
            new CQVIntervall(min, max, minInclusive, maxInclusive))));
    }
    // GetMin and GetMax test this flag and would report no bound without it.
    m_setFlagByte |= QVSET_INTERVAL;
    return true;
}

// Answers just for a range that is flagged as an interval and holds a single one. In other cases
// the bound is reset to an empty value and inclusive to false, so a list such as 1,2,3 has no
// minimum here, although the path "MIN" reads 1.
bool CQVRange::GetMin(CVariant& out, bool& inclusive) const {
    auto* only = (m_setFlagByte & QVSET_INTERVAL) && GetSize() == 1
                     ? dynamic_cast<CQVIntervall*>(At(0).GetObject())
                     : nullptr;
    out = only ? only->GetLower() : CVariant();
    inclusive = only && only->IsMinInclusive();
    return only != nullptr;
}

bool CQVRange::GetMax(CVariant& out, bool& inclusive) const {
    auto* only = (m_setFlagByte & QVSET_INTERVAL) && GetSize() == 1
                     ? dynamic_cast<CQVIntervall*>(At(0).GetObject())
                     : nullptr;
    out = only ? only->GetUpper() : CVariant();
    inclusive = only && only->IsMaxInclusive();
    return only != nullptr;
}

// Besides the count, last receives the index of the last element counted, or -1 if there is none.
// With a count of 1 it therefore names the single remaining element.
int CQVRange::CountWithout(uint32_t mask, int& last) const {
    int count = 0;
    last = -1;
    for (size_t i = 0; i < m_elements.size(); ++i) {
        if (!m_elements[i].HasFlags(mask)) {
            ++count;
            last = static_cast<int>(i);
        }
    }
    return count;
}

void CQVRange::DuplicateElement(int index) {
    if (index < 0 || index >= GetSize())
        return;
    CVariant copy = CopyOfElement(index);
    m_elements.push_back(copy);
}

void CQVRange::InsertCopyAfter(int index) {
    if (index < 0 || index >= GetSize())
        return;
    // The copy is made before the insertion because inserting may move the vector's storage. For
    // the last index the position index + 1 is the end of the vector, which is a valid place to
    // insert.
    CVariant copy = CopyOfElement(index);
    m_elements.insert(m_elements.begin() + index + 1, copy);
}

// The target is the element's final index, and the elements between shift by one. In A B C D,
// moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C. Objects are moved along with their
// elements, not copied, so owners and flags stay as they are.
void CQVRange::MoveElement(int from, int to) {
    const int n = GetSize();
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    auto first = m_elements.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
}

namespace {

// One value of a range text: a mode-1 copy of the owner set from the text, else the parsed
// text (a DOUBLE for interval bounds).
CVariant RangeTextValue(const CNorqString& text, IQVObject* owner, bool bound) {
    // Copying the owner gives the value the owner's type, and the text is set as the raw value.
    // The copy is made without an owner; whoever stores it (Add or the interval's bounds) becomes
    // its holder.
    if (owner) {
        IQVObject* copy = GetObjectFactory().Copy(owner, nullptr, QVCOPY_EMPTY_TYPED);
        if (copy) {
            copy->SetValueAsString("RAW", text.c_str(), nullptr);
            return CVariant(copy);
        }
    }
    CVariant v;
    v.ParseText(text, bound ? CVariant::TYPE_DOUBLE : CVariant::TYPE_NONE, false);
    return v;
}

} // namespace

// The commas inside an interval are split too, so intervals are put together again from two parts:
// "1,[2,5],7" splits into "1", "[2", "5]" and "7" and gives the value 1, the interval 2 to 5 and
// the value 7. An empty text is refused with the old elements kept; any other text releases them
// first.
bool CQVRange::ParseRangeText(const CNorqString& text, IQVObject* owner) {
    if (text.empty())
        return false;
    ReleaseObjects();
    std::vector<CNorqString> parts;
    text.Split(',', parts, true);
    for (size_t i = 0; i < parts.size(); ++i) {
        const CNorqString& part = parts[i];
        if (part.empty() || part[0] != '[') {
            Add(RangeTextValue(part, owner, false));
            continue;
        }
        // Advancing i uses up the upper bound, so the loop does not read it again as a value. An
        // opening part at the very end gets an empty upper bound. In "[1,2,3,4" the upper bound 2
        // is unclosed, so 3 is skipped and 4 becomes a plain value.
        CNorqString upper = i + 1 < parts.size() ? parts[++i] : CNorqString();
        const bool closed = !upper.empty() && upper.back() == ']';
        if (closed)
            upper.pop_back();
        else if (i + 1 < parts.size())
            ++i; // the part after an unclosed upper bound is dropped
        CVariant lo = RangeTextValue(part.substr(1), owner, true);
        CVariant hi = RangeTextValue(upper, owner, true);
        // The text form has no sign for an exclusive bound, so both ends are inclusive.
        Add(CVariant(static_cast<IQVObject*>(new CQVIntervall(lo, hi, true, true))));
    }
    return true;
}

// Fixed words are tested first, then the owner, then element indexes. The limit words come last
// because they need at least one element.
bool CQVRange::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmptyPath(path)) {
        out = SelfValue(this);
        return true;
    }
    const CNorqString p = path;
    if (p == "TYPE") {
        out = TypedNumber(GetTypeId(), CVariant::TYPE_INT);
        return true;
    }
    if (p == "SIZE") {
        out = TypedNumber(GetSize(), CVariant::TYPE_UINT);
        return true;
    }
    // The cast to IIterator matters: an opaque pointer carries no type, so the receiver has to
    // read it back as exactly this base.
    if (p == "ITERATOR") {
        // The receiver owns the iterator.
        out.SetOpaquePointer(static_cast<IIterator*>(new CQVRangeIterator(this)));
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "OWNER")
        return m_owner && m_owner->GetValue(rest.c_str(), out, context);
    const int i = ElementOf(head);
    if (i >= 0) {
        CVariant& e = At(i);
        // The checked mark belongs to the element and not to the object in it, so it is answered
        // before the rest of the path goes to the object.
        if (rest == "CHECKED") {
            out = CVariant(e.HasFlags(CVariant::FLAG_CHECKED));
            return true;
        }
        if (!rest.empty() && e.GetObject())
            return e.GetObject()->GetValue(rest.c_str(), out, context);
        // A plain element ignores the rest of the path. An element without a type, as growing by
        // "SIZE" leaves behind, is still written to out, but the answer is false.
        out = e;
        return e.GetType() != CVariant::TYPE_NONE;
    }
    if (m_elements.empty())
        return false;
    if (head == "MIN" || head == "MAX") {
        // The position decides, not a comparison: 5,1,3 gives 5 as "MIN" and 3 as "MAX". The
        // answers are true limits only when the elements are in ascending order.
        const CVariant& e = head == "MIN" ? m_elements.front() : m_elements.back();
        CVariant bound = e;
        if (auto* interval = dynamic_cast<CQVIntervall*>(e.GetObject()))
            bound = head == "MIN" ? interval->GetLower() : interval->GetUpper();
        if (IQVObject* o = bound.GetObject())
            return o->GetValue(rest.c_str(), out, context);
        out = bound;
        return true;
    }
    if (p == "MIN_INCL") {
        // A plain element counts as inclusive, since the value itself belongs to the range.
        auto* interval = dynamic_cast<CQVIntervall*>(m_elements.front().GetObject());
        out = CVariant(interval ? interval->IsMinInclusive() : true);
        return true;
    }
    if (p == "MAX_INCL") {
        auto* interval = dynamic_cast<CQVIntervall*>(m_elements.back().GetObject());
        out = CVariant(interval ? interval->IsMaxInclusive() : true);
        return true;
    }
    return false;
}

// Handles element indexes itself and leaves the other paths to the base class. An element without
// a type still answers true here, whereas GetValue answers false for it.
bool CQVRange::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                IQVContext* context) {
    out.clear();
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    const int i = ElementOf(head);
    if (i >= 0) {
        CVariant& e = At(i);
        if (!rest.empty() && e.GetObject())
            return e.GetObject()->GetValueAsString(rest.c_str(), out, format, context);
        out = FormatVariant(e, format);
        return true;
    }
    return CQVObjectBase::GetValueAsString(path, out, format, context);
}

// The list gets one entry per element, so its positions match the element indexes. Only a range
// without elements gives false.
bool CQVRange::GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                            IQVContext* context) {
    list.assign(m_elements.size(), CNorqString());
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const CVariant& e = m_elements[i];
        if (e.GetType() == CVariant::TYPE_OBJECT) {
            if (IQVObject* o = e.GetObject())
                o->GetValueAsString(path, list[i], format, context);
        } else {
            list[i] = FormatVariant(e, format);
        }
    }
    return !list.empty();
}

// The index must be valid; the callers get it from ElementOf. Checking element 2 tells the owner
// 2, and unchecking it tells the owner -1, which means no choice.
bool CQVRange::SetChecked(int index, bool on) {
    const bool done = At(index).SetChecked(on);
    // The owning attribute follows the choice.
    if (m_owner)
        m_owner->CheckRangeIndex(on ? index : -1);
    return done;
}

namespace {

// "SIZE" grows a range; storage XML announces the element count this way. Limited, so that a
// size from a file cannot exhaust memory.
constexpr long kMaxRangeSize = 1000000;

} // namespace

bool CQVRange::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "SIZE" && rest.empty()) {
        // The size can grow but not shrink: with three elements, 5 adds two empty ones, while 3, 2
        // or anything above the limit is refused and changes nothing.
        const long n = static_cast<long>(value.ToDouble());
        if (n <= GetSize() || n > kMaxRangeSize)
            return false;
        m_elements.resize(static_cast<size_t>(n));
        return true;
    }
    const int i = ElementOf(head);
    if (i < 0)
        return false;
    if (rest == "CHECKED")
        return SetChecked(i, value.ToBool());
    CVariant& e = At(i);
    // With a remaining path the object stays and handles the write itself; without one it is
    // replaced. Comparing the two pointers first keeps an object that is assigned to its own place
    // from being destroyed just before it is stored.
    if (IQVObject* o = e.GetObject()) {
        if (!rest.empty())
            return o->SetValue(rest.c_str(), value, context);
        if (o != value.GetObject())
            GetObjectFactory().Destroy(o);
        e = Adopted(value, this);
        return true;
    }
    // A path below an element that holds no object turns the element into a container, and a plain
    // value that was there is lost. "2.NAME" on a plain element 2 creates the container there and
    // writes "NAME" into it. The container is stored and owned before the write, so it stays even
    // if the write fails.
    if (!rest.empty()) {
        IQVObject* container = GetObjectFactory().Create(QVOBJ_CONTAINER);
        if (!container)
            return false;
        e = Adopted(CVariant(container), this);
        return container->SetValue(rest.c_str(), value, context);
    }
    e = Adopted(value, this);
    return true;
}

// With an empty path the text describes the whole range, and the range's owner serves as the
// pattern for the type of the new elements.
bool CQVRange::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    const CNorqString t = text ? text : "";
    if (IsEmptyPath(path))
        return ParseRangeText(t, m_owner);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "SIZE" && rest.empty())
        return SetValue("SIZE", CVariant(t, CVariant::TYPE_DOUBLE), context);
    const int i = ElementOf(head);
    if (i < 0)
        return false;
    // "true" in any case sets the mark; any other text, an empty one included, removes it.
    if (rest == "CHECKED")
        return SetChecked(i, t.CompareNoCase("true") == 0);
    CVariant& e = At(i);
    if (IQVObject* o = e.GetObject()) {
        if (!rest.empty())
            return o->SetValueAsString(rest.c_str(), text, context);
        // Text written straight to an object element replaces the object by a plain text value;
        // the object's own type is not used to read the text.
        GetObjectFactory().Destroy(o);
        e = CVariant(t);
        return true;
    }
    if (!rest.empty()) {
        IQVObject* container = GetObjectFactory().Create(QVOBJ_CONTAINER);
        if (!container)
            return false;
        e = Adopted(CVariant(container), this);
        return container->SetValueAsString(rest.c_str(), text, context);
    }
    // The element's present type is passed on, so the text is read as that type.
    return e.ParseText(t, e.GetType(), true);
}

void CQVRange::UpdateUnitFromProfile(const char* profile) {
    for (CVariant& e : m_elements)
        if (IQVObject* o = e.GetObject())
            o->UpdateUnitFromProfile(profile);
}

int CQVRange::ChangeUnitProfileUnit(const char* a, const char* b) {
    int n = 0;
    for (CVariant& e : m_elements)
        if (IQVObject* o = e.GetObject())
            n += o->ChangeUnitProfileUnit(a, b);
    return n;
}

// Answers for the checked mark alone: a mask without it gives false, and other bits in the mask
// are ignored. One checked element is enough.
bool CQVRange::HasFlags(uint32_t mask) {
    if (!(mask & CVariant::FLAG_CHECKED))
        return false;
    return std::any_of(m_elements.begin(), m_elements.end(),
                       [](const CVariant& e) { return e.HasFlags(CVariant::FLAG_CHECKED); });
}

// An object decides for itself with the rest of the path, while a plain element ignores the rest
// and reports its own flag. A path that does not start with a valid index gives false.
bool CQVRange::HasValue(const char* path) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    const int i = ElementOf(head);
    if (i < 0)
        return false;
    if (IQVObject* o = At(i).GetObject())
        return o->HasValue(rest.c_str());
    return At(i).HasFlags(CVariant::FLAG_HAS_VALUE);
}

// The caller receives a new iterator that refers to this range, so the range has to outlive it.
IIterator* CQVRange::CreateIterator(const char*) {
    return new CQVRangeIterator(this);
}

// ---------------------------------------------------------------------------
// Intervals

namespace {

void DestroyBound(CVariant& bound) {
    if (IQVObject* o = bound.GetObject())
        GetObjectFactory().Destroy(o);
    // Resetting the bound keeps a later call or the destructor from destroying the same object
    // twice.
    bound = CVariant();
}

CVariant CopyBound(const CVariant& bound, IQVObject* owner) {
    if (IQVObject* o = bound.GetObject())
        return CVariant(GetObjectFactory().Copy(o, owner, QVCOPY_FULL));
    return bound;
}

// Sets a bound to a copy of the value; an object value is owned from now on.
void PutBound(CVariant& bound, const CVariant& value, IQVObject* owner) {
    // The old object is destroyed only if the new value does not hold the same one; otherwise the
    // bound would end up with a pointer to a destroyed object.
    if (bound.GetObject() && bound.GetObject() != value.GetObject())
        DestroyBound(bound);
    bound = Adopted(value, owner);
}

} // namespace

// Object bounds are copied with this interval as their owner, because each interval destroys its
// own bounds. The inclusive flags come along with the set base.
CQVIntervall::CQVIntervall(const CQVIntervall& other)
    : CQVObjectBase(other), CQVSet(other), m_lower(CopyBound(other.m_lower, this)),
      m_upper(CopyBound(other.m_upper, this)) {}

CQVIntervall::CQVIntervall(const CVariant& lower, const CVariant& upper, bool lowerInclusive,
                           bool upperInclusive)
    : CQVSet(QVSET_INTERVAL) {
    SetBounds(lower, upper, lowerInclusive, upperInclusive);
}

CQVIntervall::~CQVIntervall() {
    DestroyBound(m_lower);
    DestroyBound(m_upper);
}

void CQVIntervall::SetBounds(const CVariant& lower, const CVariant& upper, bool lowerInclusive,
                             bool upperInclusive) {
    PutBound(m_lower, lower, this);
    PutBound(m_upper, upper, this);
    // Both inclusive bits are cleared first, so that a false argument undoes an earlier true. The
    // other flags stay.
    m_setFlagByte &= ~(QVSET_LOWER_INCLUSIVE | QVSET_UPPER_INCLUSIVE);
    if (lowerInclusive)
        m_setFlagByte |= QVSET_LOWER_INCLUSIVE;
    if (upperInclusive)
        m_setFlagByte |= QVSET_UPPER_INCLUSIVE;
}

// Returns the bound itself and not a copy, so callers read and write the interval's member through
// it. Null stands for an unknown word.
CVariant* CQVIntervall::BoundOf(const CNorqString& word) {
    if (word == "LBOUND")
        return &m_lower;
    if (word == "UBOUND")
        return &m_upper;
    return nullptr;
}

bool CQVIntervall::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                    IQVContext* context) {
    if (!IsEmptyPath(path))
        return FormatPathValue(this, path, out, format, context);
    // The interval's own text: the form that ParseRangeText reads back, "[lower,upper]".
    out = "[" + FormatVariant(OwnValueOf(m_lower), format) + "," +
          FormatVariant(OwnValueOf(m_upper), format) + "]";
    return true;
}

bool CQVIntervall::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmptyPath(path)) {
        out = SelfValue(this);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "TYPE" && rest.empty()) {
        out = TypedNumber(GetTypeId(), CVariant::TYPE_INT);
        return true;
    }
    CVariant* bound = BoundOf(head);
    if (!bound)
        return false;
    if (!rest.empty() && bound->GetObject())
        return bound->GetObject()->GetValue(rest.c_str(), out, context);
    out = *bound;
    return true;
}

// A path below a bound needs an object there. On a plain bound such a write is refused, whereas
// GetValue ignores the rest and returns the bound.
bool CQVIntervall::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    CVariant* bound = BoundOf(head);
    if (!bound)
        return false;
    if (!rest.empty()) {
        IQVObject* o = bound->GetObject();
        return o && o->SetValue(rest.c_str(), value, context);
    }
    PutBound(*bound, value, this);
    return true;
}

bool CQVIntervall::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    CVariant* bound = BoundOf(head);
    if (!bound)
        return false;
    // An object bound reads the text itself, even with an empty rest, so it keeps its type. This
    // differs from a range element, which the text replaces.
    if (IQVObject* o = bound->GetObject())
        return o->SetValueAsString(rest.c_str(), text, context);
    if (!rest.empty())
        return false;
    return bound->ParseText(CNorqString(text ? text : ""), bound->GetType(), true);
}

void CQVIntervall::UpdateUnitFromProfile(const char* profile) {
    for (CVariant* b : {&m_lower, &m_upper})
        if (IQVObject* o = b->GetObject())
            o->UpdateUnitFromProfile(profile);
}

int CQVIntervall::ChangeUnitProfileUnit(const char* a, const char* b) {
    int n = 0;
    for (CVariant* bound : {&m_lower, &m_upper})
        if (IQVObject* o = bound->GetObject())
            n += o->ChangeUnitProfileUnit(a, b);
    return n;
}

// Each end is compared according to its own flag: with 2 inclusive and 5 exclusive, 2 is contained
// and 5 is not.
bool CQVIntervall::Contains(const CVariant& value) {
    const bool aboveLower =
        IsMinInclusive() ? m_lower.IsLessOrEqual(value) : m_lower.IsLess(value);
    const bool belowUpper =
        IsMaxInclusive() ? value.IsLessOrEqual(m_upper) : value.IsLess(m_upper);
    return aboveLower && belowUpper;
}

// A missing bound makes the interval empty. With both ends inclusive, 3 to 3 still holds the value
// 3, so only an upper bound below the lower one is empty; with an exclusive end, equal bounds hold
// nothing.
bool CQVIntervall::IsEmpty() {
    if (m_lower.GetType() == CVariant::TYPE_NONE || m_upper.GetType() == CVariant::TYPE_NONE)
        return true;
    if (IsMinInclusive() && IsMaxInclusive())
        return m_upper.IsLess(m_lower);
    return m_upper.IsLessOrEqual(m_lower);
}

bool CQVIntervall::CheckSet(IQVSet* set) {
    if (auto* other = dynamic_cast<CQVIntervall*>(set)) {
        const bool below = m_upper.IsLess(other->m_lower) ||
                           (IsMaxInclusive() && other->IsMinInclusive() &&
                            m_upper.Equals(other->m_lower));
        const bool above = other->m_upper.IsLess(m_lower) ||
                           (IsMinInclusive() && other->IsMaxInclusive() &&
                            m_lower.Equals(other->m_upper));
        return below || above;
    }
    // A range is tested element by element, nested sets by recursion, and the first value inside
    // this interval ends the test with false. For the interval 2 to 5, inclusive, a range 1,7
    // gives true and 1,3 gives false.
    if (auto* range = dynamic_cast<CQVRange*>(set)) {
        for (int i = 0; i < range->GetSize(); ++i) {
            const CVariant& e = range->At(i);
            if (IQVSet* inner = SetOf(e)) {
                if (!CheckSet(inner))
                    return false;
            } else if (Contains(e)) {
                return false;
            }
        }
        return true;
    }
    return true;
}

CQVIntervallStep::CQVIntervallStep(const CQVIntervallStep& other)
    : CQVIntervall(other), m_step(CopyBound(other.m_step, this)) {}

// Destroys just the step; the base destructor that runs next destroys the two bounds.
CQVIntervallStep::~CQVIntervallStep() {
    DestroyBound(m_step);
}

void CQVIntervallStep::SetStep(const CVariant& step) {
    PutBound(m_step, step, this);
}

CVariant* CQVIntervallStep::BoundOf(const CNorqString& word) {
    if (word == "STEP")
        return &m_step;
    return CQVIntervall::BoundOf(word);
}

// The value must lie within the bounds and a whole number of steps above the lower one. From 1 to
// 10 with step 3, the value 7 gives q = 2 and is contained, while 8 gives about 2.33 and is not.
bool CQVIntervallStep::Contains(const CVariant& value) {
    if (!CQVIntervall::Contains(value))
        return false;
    const double step = m_step.ToDouble();
    // Dividing by zero would give infinity for any value other than the lower bound, and infinity
    // equals its own floor, so each such value would pass the test below.
    if (step == 0)
        return false;
    const double q = (value.ToDouble() - m_lower.ToDouble()) / step;
    return q == std::floor(q);
}

bool CQVIntervallStep::IsEmpty() {
    if (CQVIntervall::IsEmpty() || m_step.IsZero())
        return true;
    // At least one full step has to fit: 1 to 10 with step 3 reaches 4 and is not empty, while 1
    // to 3 with step 5 would reach 6 and counts as empty.
    return m_lower.ToDouble() + m_step.ToDouble() > m_upper.ToDouble();
}

// ---------------------------------------------------------------------------
// Range iterator

bool CQVRangeIterator::First() {
    m_position = 0;
    return Size() > 0;
}

// Stops one past the last element and stays there on further calls. With two elements, the step
// from 1 to 2 answers false, and so does each call after it.
bool CQVRangeIterator::Next() {
    if (m_position < Size())
        ++m_position;
    return m_position < Size();
}

// From the end position it steps back onto the last element. At position 0 it does not move and
// still answers true while there are elements, so a backward loop cannot use the answer to detect
// the front.
bool CQVRangeIterator::Prev() {
    if (m_position > 0 && m_position <= Size())
        --m_position;
    return m_position < Size();
}

// On an empty range the position stays as it was.
bool CQVRangeIterator::Last() {
    if (Size() == 0)
        return false;
    m_position = Size() - 1;
    return true;
}

bool CQVRangeIterator::IsEnd() {
    return m_position >= Size();
}

// Points at the element itself, so a change made through it reaches the range. The pointer must
// not be kept across an insertion or removal of elements. At the end it is null.
CVariant* CQVRangeIterator::GetCurrent() {
    return IsEnd() ? nullptr : &Source()->At(m_position);
}

namespace {

// False when the attached source is an interval; the iterator's reads and writes then give
// nothing. Without a source the cast yields null and the values are walked.
bool WalksValues(CQVRange* range) {
    auto* set = dynamic_cast<IQVSet*>(range->GetSource());
    return !(set && set->IsInterval());
}

} // namespace

// The path applies to object elements; a plain element is returned whatever the path says.
bool CQVRangeIterator::GetValue(const char* path, CVariant& out) {
    CVariant* e = GetCurrent();
    if (!e || !WalksValues(m_range))
        return false;
    if (IQVObject* o = e->GetObject())
        return o->GetValue(path, out, nullptr);
    out = *e;
    return true;
}

// Writes go into object elements only. A plain element is left unchanged and the answer is false,
// as it is at the end position.
bool CQVRangeIterator::SetValue(const char* path, const CVariant& value) {
    CVariant* e = GetCurrent();
    IQVObject* o = e && WalksValues(m_range) ? e->GetObject() : nullptr;
    return o && o->SetValue(path, value, nullptr);
}

bool CQVRangeIterator::SetValueAsString(const char* path, const char* text) {
    CVariant* e = GetCurrent();
    IQVObject* o = e && WalksValues(m_range) ? e->GetObject() : nullptr;
    return o && o->SetValueAsString(path, text, nullptr);
}

// The text stays empty at the end position or when the source is an interval, so an empty result
// alone does not tell whether an element was read.
CNorqString CQVRangeIterator::GetValueAsString(const char* path, IFormat* format) {
    CNorqString text;
    CVariant* e = GetCurrent();
    if (!e || !WalksValues(m_range))
        return text;
    if (IQVObject* o = e->GetObject())
        o->GetValueAsString(path, text, format, nullptr);
    else
        text = FormatVariant(*e, format);
    return text;
}
