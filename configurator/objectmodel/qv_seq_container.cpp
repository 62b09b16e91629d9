// The named-value list, the sequence container and the dimension container.

#include "configurator/objectmodel/qv_seq_container.h"

#include "configurator/objectmodel/qv_object_factory.h"

#include <limits>

// ---------------------------------------------------------------------------
// Named-value list

size_t CIndexedValueVector::Find(const CNorqString& name) const {
    auto it = m_index.find(name);
    // A name without an entry in the index and a name with an empty position set both answer
    // End(), so the dereference below needs no further check.
    if (it == m_index.end() || it->second.empty())
        return End();
    // The set is sorted ascending, so its first member is the smallest position: for the entries
    // A, B, A the index holds A at {0, 2} and the answer is 0.
    return *it->second.begin();
}

size_t CIndexedValueVector::FindNext(const CNorqString& name, size_t position,
                                     bool includeFirst) const {
    auto it = m_index.find(name);
    if (it == m_index.end() || it->second.empty())
        return End();
    const std::set<size_t>& positions = it->second;
    // The search below is strictly greater than position, so a single entry standing at 0 could
    // not be reached from position 0; this case returns it.
    if (includeFirst && position == 0 && positions.size() == 1)
        return *positions.begin();
    // Passing the last hit as position walks through equal names: with positions {0, 2, 5},
    // position 2 gives 5 and position 5 gives End().
    auto next = positions.upper_bound(position);
    return next == positions.end() ? End() : *next;
}

size_t CIndexedValueVector::Append(const CNorqString& name, const CVariant& value) {
    m_entries.push_back(Entry{name, value});
    const size_t position = m_entries.size() - 1;
    // The first use of a name creates its set; a repeated name adds a further position to the same
    // set, which is how duplicates stay reachable.
    m_index[name].insert(position);
    return position;
}

void CIndexedValueVector::EraseAt(size_t position) {
    if (position >= m_entries.size())
        return;
    // Every entry behind the erased one moves down by one, so its indexed position is stale until
    // the rebuild: A, B, A without entry 0 must become B at {0} and A at {1}.
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
    Reindex();
}

void CIndexedValueVector::Clear() {
    m_entries.clear();
    m_index.clear();
}

// Also needed after a name was changed through At(), because that writes to the entry without
// touching the index.
void CIndexedValueVector::Reindex() {
    m_index.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_index[m_entries[i].name].insert(i);
}

// ---------------------------------------------------------------------------
// Sequence container

CQVSeqContainer::CQVSeqContainer(const CQVSeqContainer& other)
    : CQVObjectBase(other), IIdentifiable(), IQVSubject(), IIterable(), m_id(other.m_id),
      m_extra(other.m_extra) {
    // The copy points to the same owner as the source but is not entered there. The observer is
    // not taken over and stays null.
    m_owner = other.m_owner;
    for (const auto& e : other.m_entries.Entries()) {
        // Each object is duplicated, even one the source only borrowed, and the duplicate belongs
        // to this container. Sharing the pointer instead would leave the copy dependent on the
        // source's lifetime.
        if (IQVObject* o = e.value.GetObject())
            AppendEntry(e.name, GetObjectFactory().Copy(o, this, QVCOPY_FULL), true);
        else
            Append(e.name, e.value);
    }
}

CQVSeqContainer::~CQVSeqContainer() {
    ClearEntries();
}

// Ownership is not stored per entry but read from the object's own owner pointer. An object whose
// owner is changed elsewhere is therefore no longer deleted here, and an entry's object must still
// be alive whenever this is asked.
bool CQVSeqContainer::IsOwned(const CVariant& value) const {
    IQVObject* o = value.GetObject();
    return o && o->GetOwner(-1) == this;
}

bool CQVSeqContainer::SetID(const char* id) {
    m_id = id ? id : "";
    return true;
}

void CQVSeqContainer::ResetObserver() {
    // The pointer is dropped first, so a notification raised while the entries are being destroyed
    // no longer reaches the observer.
    m_observer = nullptr;
    ClearEntries();
}

int CQVSeqContainer::NotifyEvent(IQVObject* object) {
    return m_observer ? m_observer->OnEvent(object) : 0;
}

int CQVSeqContainer::Notify(int event, IQVObject* object) {
    return m_observer ? m_observer->OnNotify(event, object) : 0;
}

size_t CQVSeqContainer::AppendEntry(const CNorqString& name, IQVObject* object, bool own) {
    // Without own the object's owner stays as it is, so an object belonging to someone else is
    // only borrowed and survives this container. A null object is still appended as an entry.
    if (own && object) {
        if (auto* identifiable = dynamic_cast<IIdentifiable*>(object))
            identifiable->SetID(name.c_str());
        object->SetOwner(this);
    }
    return m_entries.Append(name, CVariant(object));
}

size_t CQVSeqContainer::Append(const CNorqString& name, const CVariant& value) {
    return m_entries.Append(name, value);
}

void CQVSeqContainer::EraseAt(size_t position) {
    if (position >= m_entries.Size())
        return;
    CVariant& value = m_entries.At(position).value;
    // The object has to go before the entry is erased, since the entry holds the pointer and the
    // reference is invalid afterwards.
    if (IsOwned(value))
        delete value.GetObject();
    m_entries.EraseAt(position);
}

void CQVSeqContainer::ClearEntries() {
    // Until the final Clear the entries still hold pointers to deleted objects, so nothing may
    // read them in between.
    for (size_t i = 0; i < m_entries.Size(); ++i)
        if (IsOwned(m_entries.At(i).value))
            delete m_entries.At(i).value.GetObject();
    m_entries.Clear();
}

bool CQVSeqContainer::GetChildAt(int position, CNorqString& name, CVariant* value) const {
    // A position outside the entries leaves name and value untouched.
    if (position < 0 || static_cast<size_t>(position) >= m_entries.Size())
        return false;
    name = m_entries.At(static_cast<size_t>(position)).name;
    if (value)
        *value = m_entries.At(static_cast<size_t>(position)).value;
    return true;
}

size_t CQVSeqContainer::EntryOf(const CNorqString& head) const {
    size_t position = 0;
    // An index word wins over a name; the name lookup is reached only when the head is not
    // accepted as a position.
    if (IsIndexWord(head, m_entries.Size(), position))
        return position;
    return m_entries.Find(head);
}

bool CQVSeqContainer::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    const CNorqString p = path;
    // These words are compared with the whole path and come before the entries, so an entry named
    // "ID", "TYPE" or "SIZE" cannot be read by its bare name, only by position.
    if (p == "ID") {
        out = CVariant(m_id);
        return true;
    }
    if (p == "TYPE") {
        out = TypedNumber(GetTypeId(), CVariant::TYPE_INT);
        return true;
    }
    if (p == "SIZE") {
        out = TypedNumber(static_cast<int>(m_entries.Size()), CVariant::TYPE_UINT);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "OWNER")
        return m_owner && m_owner->GetValue(rest.c_str(), out, context);
    size_t position = 0;
    if (IsIndexWord(head, m_entries.Size(), position)) {
        out = m_entries.At(position).value;
        if (IQVObject* o = out.GetObject())
            return o->GetValue(rest.c_str(), out, context);
        return true;
    }
    const size_t at = m_entries.Find(head);
    if (at == m_entries.End())
        return false;
    const CVariant& value = m_entries.At(at).value;
    if (IQVObject* o = value.GetObject())
        return o->GetValue(rest.c_str(), out, context);
    out = value;
    // A plain value has no parts, so a remaining path makes the read fail even though out has been
    // set.
    return rest.empty();
}

bool CQVSeqContainer::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                       IQVContext* context) {
    // Clearing first means that a read which finds no entry leaves an empty text.
    out.clear();
    if (IsEmptyPath(path)) {
        out = m_id;
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "OWNER")
        return m_owner && m_owner->GetValueAsString(rest.c_str(), out, format, context);
    const size_t at = EntryOf(head);
    if (at == m_entries.End())
        return false;
    const CVariant& value = m_entries.At(at).value;
    if (IQVObject* o = value.GetObject())
        return o->GetValueAsString(rest.c_str(), out, format, context);
    out = FormatVariant(value, format);
    return true;
}

bool CQVSeqContainer::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // Only a path that continues behind "OWNER" goes to the owner; the bare word is treated as an
    // ordinary entry name below.
    if (head == "OWNER" && !rest.empty())
        return m_owner && m_owner->SetValue(rest.c_str(), value, context);
    if (head.empty())
        return false;
    size_t position = 0;
    if (IsIndexWord(head, m_entries.Size(), position)) {
        CVariant& entry = m_entries.At(position).value;
        if (IQVObject* o = entry.GetObject())
            return o->SetValue(rest.c_str(), value, context);
        if (!rest.empty())
            return false;
        // Only the value changes, the name stays, so the index remains valid.
        entry = value;
        return true;
    }
    // A bare name always adds an entry, while a position overwrites one: setting "ITEM" twice
    // gives two entries, setting "0" twice changes the first entry twice.
    if (rest.empty()) {
        Append(head, value);
        return true;
    }
    // A longer path creates its missing first level: "A.B" on an empty container appends a
    // container A, which then receives "B". If the first entry named A is a plain value, the call
    // fails.
    size_t at = m_entries.Find(head);
    if (at == m_entries.End())
        at = AppendEntry(head, GetObjectFactory().Create(QVOBJ_CONTAINER), true);
    IQVObject* o = m_entries.At(at).value.GetObject();
    return o && o->SetValue(rest.c_str(), value, context);
}

bool CQVSeqContainer::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "OWNER" && !rest.empty())
        return m_owner && m_owner->SetValueAsString(rest.c_str(), text, context);
    if (head.empty())
        return false;
    const CNorqString t = text ? text : "";
    size_t position = 0;
    const bool byPosition = IsIndexWord(head, m_entries.Size(), position);
    // As in SetValue, a bare name appends; here the new entry is a string.
    if (!byPosition && rest.empty()) {
        Append(head, CVariant(t));
        return true;
    }
    size_t at = byPosition ? position : m_entries.Find(head);
    if (at == m_entries.End())
        at = AppendEntry(head, GetObjectFactory().Create(QVOBJ_CONTAINER), true);
    // The reference is taken only after the possible append, because growing the vector can move
    // its entries and would leave an earlier reference dangling.
    CVariant& entry = m_entries.At(at).value;
    if (IQVObject* o = entry.GetObject())
        return o->SetValueAsString(rest.c_str(), text, context);
    // The text is read into the type the entry already has, so an entry without a type becomes a
    // string first.
    if (entry.GetType() == CVariant::TYPE_NONE)
        entry.SetType(CVariant::TYPE_STRING);
    return entry.ParseText(t, entry.GetType(), true);
}

void CQVSeqContainer::UpdateUnitFromProfile(const char* profile) {
    for (size_t i = 0; i < m_entries.Size(); ++i)
        if (IQVObject* o = m_entries.At(i).value.GetObject())
            o->UpdateUnitFromProfile(profile);
}

int CQVSeqContainer::ChangeUnitProfileUnit(const char* a, const char* b) {
    int n = 0;
    for (size_t i = 0; i < m_entries.Size(); ++i)
        if (IQVObject* o = m_entries.At(i).value.GetObject())
            n += o->ChangeUnitProfileUnit(a, b);
    return n;
}

IQVObject* CQVSeqContainer::SetRange(IQVObject* range, bool clone, bool own) {
    // The copy starts without an owner, and AppendEntry sets one only with own. A copy made
    // without own is therefore not deleted by this container.
    IQVObject* r = clone ? GetObjectFactory().Copy(range, nullptr, QVCOPY_FULL) : range;
    if (!r)
        return nullptr;
    AppendEntry("RANGE", r, own);
    return r;
}

IQVObject* CQVSeqContainer::GetRange() {
    // Find answers the lowest position, so among several "RANGE" entries the earliest one counts.
    const size_t at = m_entries.Find("RANGE");
    return at == m_entries.End() ? nullptr : m_entries.At(at).value.GetObject();
}

IQVObject* CQVSeqContainer::GetExtraInfo() {
    const size_t at = m_entries.Find("EXINFO");
    return at == m_entries.End() ? nullptr : m_entries.At(at).value.GetObject();
}

bool CQVSeqContainer::HasValue(const char* path) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // The head is looked up as a name only; a position such as "0" is not resolved here.
    const size_t at = m_entries.Find(head);
    if (at == m_entries.End())
        return false;
    const CVariant& value = m_entries.At(at).value;
    if (IQVObject* o = value.GetObject())
        return o->HasValue(rest.c_str());
    return value.HasFlags(CVariant::FLAG_HAS_VALUE);
}

bool CQVSeqContainer::Execute(const char* command, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(command, head, rest);
    const size_t at = m_entries.Find(head);
    // The container has no commands of its own: the head selects the entry and the rest is the
    // command for its object, so both must be present.
    if (rest.empty() || at == m_entries.End())
        return false;
    IQVObject* o = m_entries.At(at).value.GetObject();
    return o && o->Execute(rest.c_str(), context);
}

// ---------------------------------------------------------------------------
// Dimension

IQVObject* CQVDimension::UnitEntry(const CNorqString& unit) {
    CVariant* entry = FindChild(unit);
    IQVObject* o = entry ? entry->GetObject() : nullptr;
    // The type check keeps other objects stored under a unit's name from being asked for
    // conversion values.
    return o && o->GetTypeId() == QVOBJ_UNITINPROFILE ? o : nullptr;
}

// On false, factor and offset keep the caller's values.
bool CQVDimension::GetFactors(const CNorqString& unit, double& factor, double& offset) {
    IQVObject* entry = UnitEntry(unit);
    if (!entry)
        return false;
    CVariant f, c;
    entry->GetValue("CVTFAK", f, nullptr);
    entry->GetValue("CVTCONST", c, nullptr);
    factor = f.ToDouble();
    offset = c.ToDouble();
    return true;
}

double CQVDimension::ToBase(double x, const CNorqString& unit) {
    double factor = 1.0, offset = 0.0;
    if (!GetFactors(unit, factor, offset))
        return x;
    // The offset is added before scaling, so it is expressed in the unit itself: factor 2 and
    // offset 3 turn 5 into 16.
    return (x + offset) * factor;
}

double CQVDimension::FromBase(double x, const CNorqString& unit) {
    double factor = 1.0, offset = 0.0;
    if (!GetFactors(unit, factor, offset))
        return x;
    // Guards the division; otherwise this is the exact inverse order of ToBase, so 16 with factor
    // 2 and offset 3 gives 5 again.
    if (factor == 0)
        return std::numeric_limits<double>::max();
    return x / factor - offset;
}

double CQVDimension::Convert(double x, const CNorqString& fromUnit, const CNorqString& toUnit) {
    // Equal units skip the way through the base, which avoids rounding and a zero factor.
    if (fromUnit == toUnit)
        return x;
    // With zero offsets, factor 1000 and then factor 10, 20 becomes 20000 in the base and 2000 in
    // the target. An unknown unit acts like the base itself.
    return FromBase(ToBase(x, fromUnit), toUnit);
}

bool CQVDimension::SetFactor(const CNorqString& unit, double factor) {
    // Only an existing unit entry is changed; an unknown unit answers false and no entry is
    // created.
    IQVObject* entry = UnitEntry(unit);
    return entry && entry->SetValue("CVTFAK", CVariant(factor), nullptr);
}

bool CQVDimension::SetOffset(const CNorqString& unit, double offset) {
    IQVObject* entry = UnitEntry(unit);
    return entry && entry->SetValue("CVTCONST", CVariant(offset), nullptr);
}
