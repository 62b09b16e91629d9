// The container, the leaf attribute and the pre-attribute.

#include "configurator/objectmodel/qv_objects.h"

#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_object_watch.h"
#include "configurator/objectmodel/qv_operators.h"
#include "foundation/file_utils.h"

#include <cstdio>
#include <memory>

namespace {

// Implements the container as a map from names to variants, where an entry holds either a plain
// value or an object that the container deletes, and the attribute and pre-attribute as leaves
// with a range, an operator and a format. A path goes down level by level: the container takes the
// head, finds the entry and passes the rest to its object, until an attribute answers or a plain
// entry is reached. Attributes present their value through the operator on reads and report to the
// owner before and after a change of value. Ownership is settled when something is attached, so
// the setters must be used in place of direct assignment.
bool IsValueWord(const CNorqString& rest) {
    return rest.empty() || rest == "VALUE" || rest == "RAW";
}

// A plain entry takes the text in its own type (an untyped entry becomes a STRING).
bool ParseIntoEntry(CVariant& entry, const char* text) {
    const int tag = entry.GetType() == CVariant::TYPE_NONE ? CVariant::TYPE_STRING : entry.GetType();
    // The entry keeps its type: text written to an entry that holds an INT is parsed as an INT and
    // does not turn it into a STRING.
    return entry.ParseText(CNorqString(text ? text : ""), tag, true);
}

IFormat* FindFormat(const CNorqString& text) {
    IQVModelServices* services = GetQVModelServices();
    return services ? services->FindFormat(text) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Container

CQVContainer::CQVContainer(const CQVContainer& other)
    : CQVObjectBase(other), IIdentifiable(), IQVSubject() {
    CopyFrom(other);
}

CQVContainer::CQVContainer(const CNorqString& id, CQVContainer* parent) : m_parent(parent) {
    if (parent)
        InheritAttributes(*parent);
    // The ID is set after the inheritance, since the parent's own "ID" entry is inherited too and
    // has to be overwritten here.
    SetID(id.c_str());
}

CQVContainer::~CQVContainer() {
    // Weak references and handles of this container answer null from here on.
    ReleaseObjectWatch(this);
    ClearAttributes();
}

// The ident is kept twice, in the member and as the "ID" entry, because text reads and copies go
// to the map while other calls use the member. Both have to change together.
bool CQVContainer::SetID(const char* id) {
    m_id = id ? id : "";
    m_attributes["ID"] = CVariant(m_id);
    return true;
}

int CQVContainer::NotifyEvent(IQVObject* object) {
    return m_observer ? m_observer->OnEvent(object) : 0;
}

int CQVContainer::Notify(int event, IQVObject* object) {
    return m_observer ? m_observer->OnNotify(event, object) : 0;
}

void CQVContainer::AddChild(const CNorqString& name, const CVariant& value) {
    CVariant& entry = m_attributes[name];
    // The old object is deleted before the entry is overwritten, or its last pointer would be
    // lost. Storing the same object again must not delete it, hence the comparison.
    if (IQVObject* old = entry.GetObject())
        if (old != value.GetObject())
            delete old;
    entry = value;
    if (IQVObject* o = entry.GetObject())
        o->SetOwner(this);
}

CVariant* CQVContainer::FindChild(const CNorqString& name) {
    auto it = m_attributes.find(name);
    return it == m_attributes.end() ? nullptr : &it->second;
}

// Replaces the entry and deletes its old object unless the same object is set again. Unlike
// AddChild, it also gives a child container the entry's name as its ID. The old entry has to be
// erased first, because emplace leaves an existing key untouched.
CQVContainer::AttributeMap::iterator CQVContainer::SetAttribute(const CNorqString& name,
                                                                IQVObject* object) {
    auto it = m_attributes.find(name);
    if (it != m_attributes.end()) {
        if (it->second.GetObject() != object)
            delete it->second.GetObject();
        m_attributes.erase(it);
    }
    it = m_attributes.emplace(name, CVariant(object)).first;
    if (object) {
        if (auto* container = dynamic_cast<CQVContainer*>(object))
            container->SetID(name.c_str());
        object->SetOwner(this);
    }
    return it;
}

// Answers the iterator after the removed entry, or the end when the name is unknown, so a loop can
// go on from the result.
CQVContainer::AttributeMap::iterator CQVContainer::RemoveAttribute(const CNorqString& name) {
    auto it = m_attributes.find(name);
    if (it == m_attributes.end())
        return m_attributes.end();
    delete it->second.GetObject();
    return m_attributes.erase(it);
}

void CQVContainer::ClearAttributes() {
    if (m_attributes.empty())
        return;
    for (auto& [name, value] : m_attributes)
        delete value.GetObject();
    m_attributes.clear();
}

// The new container gets its ID and its owner from SetAttribute. Null means that the object could
// not be made.
CVariant* CQVContainer::CreateChildContainer(const CNorqString& name) {
    IQVObject* child = GetObjectFactory().Create(QVOBJ_CONTAINER);
    if (!child)
        return nullptr;
    return &SetAttribute(name, child)->second;
}

// Missing levels become containers and a missing last part becomes an empty entry: "A.B.C" on an
// empty container makes A, B inside it and an empty C, and answers C. A level that exists but is
// no container, such as a plain value, gives null.
CVariant* CQVContainer::GetOrCreatePath(const char* path) {
    CQVContainer* level = this;
    CNorqString rest = path ? path : "";
    // One level per loop: a long path does not deepen the stack.
    for (;;) {
        CNorqString head, tail;
        SplitObjectPath(rest.c_str(), head, tail);
        auto it = level->m_attributes.find(head);
        if (tail.empty())
            return &level->m_attributes[head];
        CVariant* entry = it == level->m_attributes.end() ? level->CreateChildContainer(head)
                                                          : &it->second;
        auto* next = entry ? dynamic_cast<CQVContainer*>(entry->GetObject()) : nullptr;
        if (!next)
            return nullptr;
        level = next;
        rest = tail;
    }
}

// Names that exist here win over those of the other container. Its objects are taken as proxies,
// so deleting this container's entries deletes the proxies and not the objects behind them; plain
// values are copied and do not follow later changes.
void CQVContainer::InheritAttributes(const CQVContainer& other) {
    for (const auto& [name, value] : other.m_attributes) {
        if (m_attributes.count(name))
            continue;
        if (IQVObject* o = value.GetObject()) {
            if (IQVObject* proxy = GetObjectFactory().Copy(o, this, QVCOPY_PROXY))
                m_attributes.emplace(name, CVariant(proxy));
        } else {
            m_attributes.emplace(name, value);
        }
    }
}

// Entries that exist only here stay, since nothing is cleared first. Owner, parent and observer
// are taken from the source, so a caller that wants to keep its own owner must save it, as the
// "RAW" write does. Objects are copied in full and so belong to this container alone.
void CQVContainer::CopyFrom(const CQVContainer& source) {
    if (&source == this)
        return;
    m_owner = source.m_owner;
    m_parent = source.m_parent;
    m_observer = source.m_observer;
    m_id = source.m_id;
    for (const auto& [name, value] : source.m_attributes) {
        if (IQVObject* o = value.GetObject())
            SetAttribute(name, GetObjectFactory().Copy(o, this, QVCOPY_FULL));
        else
            AddChild(name, value);
    }
}

// Only names present on both sides are taken, and no entries are added. With ID, A and B here and
// ID, A and C in the source, A is taken and the answer is 1. The ID is left out so that the
// container keeps its identity.
int CQVContainer::TakeValuesFrom(CQVContainer* source) {
    if (!source)
        return 0;
    int count = 0;
    for (auto& [name, value] : m_attributes) {
        if (name == "ID")
            continue;
        const CVariant* theirs = source->FindChild(name);
        if (!theirs)
            continue;
        IQVObject* mine = value.GetObject();
        IQVObject* other = theirs->GetObject();
        CVariant v = *theirs;
        // The variant starts as a copy of the source's entry, and an object then replaces it by
        // its raw value, so that both plain entries and attributes deliver a value.
        if (other)
            other->GetValue("RAW", v, nullptr);
        if (mine)
            mine->SetValue("RAW", v, nullptr);
        else
            value = v;
        ++count;
    }
    return count;
}

// The names are collected before the first write, so that the loop does not depend on the map
// staying unchanged while values are set. Columns missing from the record leave their entries
// alone, and the count covers the fields that were found, whether or not their text could be
// parsed.
int CQVContainer::FillFromRecord(IQVRecordFields& record) {
    std::vector<CNorqString> names;
    for (const auto& [name, value] : m_attributes)
        names.push_back(name);
    int count = 0;
    for (const CNorqString& name : names) {
        const int field = record.GetFieldIndex(name.c_str());
        if (field < 0)
            continue;
        std::string text;
        record.GetValueFromIdx(field, text);
        SetValueAsString((name + ".RAW").c_str(), text.c_str(), nullptr);
        ++count;
    }
    return count;
}

long CQVContainer::GetRangeSize(const char* path) {
    // An empty path asks for the container's own range and "A" for "A.RANGE.SIZE". The answer -1
    // means that there is no size to read, while 0 is an empty range.
    const CNorqString p = IsEmptyPath(path) ? CNorqString("RANGE.SIZE")
                                            : CNorqString(path) + ".RANGE.SIZE";
    CVariant v;
    if (!GetValue(p.c_str(), v, nullptr))
        return -1;
    return v.ToLong();
}

// The parent is looked up on first need and then kept. When none is found, the next call asks the
// services again; a container named "ROOT" never asks.
CQVContainer* CQVContainer::GetParent() {
    if (m_parent || m_id == "ROOT")
        return m_parent;
    if (IQVModelServices* services = GetQVModelServices())
        m_parent = services->GetParentObject(m_id);
    return m_parent;
}

// Records this container and the entry's name for the operators further down. Each container on
// the path overwrites the entries, so the innermost one is seen in the end. Only the name's
// pointer is stored, so the text must outlive its use; callers pass the map key or null. Other
// kinds of context are left alone.
void CQVContainer::PrepareContext(IQVContext* context, const char* name) {
    auto* info = dynamic_cast<CContextInfo*>(context);
    if (!info)
        return;
    info->GetObjectRef("OWNER") = this;
    info->GetObjectRef("CONTAINER") = this;
    info->SetUserData(const_cast<char*>(name));
}

// Positions follow the map's iteration order, so they can shift when entries are added or removed.
// The iterator steps there one by one, which makes a loop over all positions quadratic.
bool CQVContainer::GetChildAt(int position, CNorqString& name, CVariant* value) const {
    if (position < 0 || position >= GetChildCount())
        return false;
    auto it = m_attributes.begin();
    std::advance(it, position);
    name = it->first;
    if (value)
        *value = it->second;
    return true;
}

bool CQVContainer::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    const CNorqString p = path;
    // The fixed words are tested against the whole path before the entries, so an entry called
    // "SIZE" cannot be read by that name, though "SIZE.X" still reaches it.
    if (p == "ID") {
        out = CVariant(m_id);
        return true;
    }
    if (p == "TYPE") {
        out = TypedNumber(GetTypeId(), CVariant::TYPE_INT);
        return true;
    }
    if (p == "SIZE") {
        out = TypedNumber(GetChildCount(), CVariant::TYPE_UINT);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "PARENT") {
        CQVContainer* parent = GetParent();
        return parent && parent->GetValue(rest.c_str(), out, context);
    }
    if (head == "OWNER")
        return m_owner && m_owner->GetValue(rest.c_str(), out, context);
    auto it = m_attributes.find(head);
    if (it == m_attributes.end())
        return false;
    if (IQVObject* o = it->second.GetObject()) {
        // Without a context from the caller, the container's own one is used, so that an operator
        // below still finds its owner and container.
        IQVContext* ctx = context ? context : &m_context;
        PrepareContext(ctx, it->first.c_str());
        return o->GetValue(rest.c_str(), out, ctx);
    }
    // A plain entry fills out even when the rest makes the read fail.
    out = it->second;
    return IsValueWord(rest);
}

bool CQVContainer::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                    IQVContext* context) {
    out.clear();
    // As text, the empty path is the ident; as a value, it is the container object itself.
    if (IsEmptyPath(path)) {
        out = m_id;
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "PARENT" || head == "OWNER") {
        // The owner and parent do the formatting themselves, so the format is handed on unchanged.
        IQVObject* target = head == "PARENT" ? GetParent() : m_owner;
        return target && target->GetValueAsString(rest.c_str(), out, format, context);
    }
    auto it = m_attributes.find(head);
    if (it == m_attributes.end())
        return false;
    if (IQVObject* o = it->second.GetObject()) {
        IQVContext* ctx = context ? context : &m_context;
        PrepareContext(ctx, it->first.c_str());
        return o->GetValueAsString(rest.c_str(), out, format, ctx);
    }
    if (!IsValueWord(rest))
        return false;
    out = FormatVariant(it->second, format);
    return true;
}

CVariant CQVContainer::GetValueVariant(const char* path, IQVContext* context) {
    if (IsEmptyPath(path))
        return CVariant(m_id);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    auto it = m_attributes.find(head);
    if (it == m_attributes.end())
        return CVariant();
    if (IQVObject* o = it->second.GetObject()) {
        PrepareContext(context, nullptr);
        return o->GetValueVariant(rest.c_str(), context);
    }
    return it->second;
}

bool CQVContainer::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    if (IsEmptyPath(path))
        return false;
    const CNorqString p = path;
    if (p == "ID")
        return SetID(value.ToString().c_str());
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // Only a longer path goes up to the owner. "OWNER" alone falls through and is stored as an
    // ordinary entry of that name.
    if (head == "OWNER" && !rest.empty())
        return m_owner && m_owner->SetValue(rest.c_str(), value, context);
    if (head.empty())
        return false;
    if (rest.empty()) {
        AddChild(head, value);
        return true;
    }
    auto it = m_attributes.find(head);
    // A missing head becomes a container, so writing 5 to "A.B" on an empty container makes A and
    // puts a plain 5 under B in it. An existing plain entry is not turned into a container: there
    // only "VALUE" and "RAW" are accepted.
    CVariant* entry = it == m_attributes.end() ? CreateChildContainer(head) : &it->second;
    if (!entry)
        return false;
    if (IQVObject* o = entry->GetObject()) {
        PrepareContext(context, nullptr);
        return o->SetValue(rest.c_str(), value, context);
    }
    if (!IsValueWord(rest))
        return false;
    AddChild(head, value);
    return true;
}

bool CQVContainer::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    if (IsEmptyPath(path))
        return false;
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (!rest.empty()) {
        if (head == "OWNER")
            return m_owner && m_owner->SetValueAsString(rest.c_str(), text, context);
        if (head.empty())
            return false;
        auto it = m_attributes.find(head);
        CVariant* entry = it == m_attributes.end() ? CreateChildContainer(head) : &it->second;
        if (!entry)
            return false;
        if (IQVObject* o = entry->GetObject()) {
            PrepareContext(context, nullptr);
            return o->SetValueAsString(rest.c_str(), text, context);
        }
        return ParseIntoEntry(*entry, text);
    }
    const CNorqString t = text ? text : "";
    if (head == "RAW") {
        // Reloads the container from the catalogue object of that ident.
        IQVModelServices* services = GetQVModelServices();
        auto* found = services ? dynamic_cast<CQVContainer*>(services->GetCatalogObject(t))
                               : nullptr;
        if (found && found != this) {
            // CopyFrom would move this container to the owner of the catalogue object, so its own
            // owner is saved and put back.
            IQVObject* owner = m_owner;
            CopyFrom(*found);
            m_owner = owner;
        }
        // The ident is set even when no catalogue object was found; the entries then stay as they
        // were and the answer is false.
        SetID(t.c_str());
        return found != nullptr;
    }
    auto it = m_attributes.find(head);
    if (it == m_attributes.end()) {
        // A new entry is a plain text value, while an existing one is parsed in the type it
        // already has.
        m_attributes.emplace(head, CVariant(t));
        return true;
    }
    // The empty path tells the object that the text is meant for its own value.
    if (IQVObject* o = it->second.GetObject())
        return o->SetValueAsString("", text, context);
    return ParseIntoEntry(it->second, text);
}

bool CQVContainer::HasValue(const char* path) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    auto it = m_attributes.find(head);
    // The empty path has no value here, and a null path is caught as well because SplitObjectPath
    // accepts it.
    if (IsEmptyPath(path) || it == m_attributes.end())
        return false;
    if (IQVObject* o = it->second.GetObject())
        return o->HasValue(rest.c_str());
    return it->second.HasFlags(CVariant::FLAG_HAS_VALUE);
}

bool CQVContainer::Execute(const char* command, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(command, head, rest);
    auto it = m_attributes.find(head);
    // A container has no commands of its own: the path must name an entry that holds an object and
    // leave a command for it, so "A.B" runs "B" on A while "A" alone fails.
    if (rest.empty() || it == m_attributes.end() || !it->second.GetObject())
        return false;
    PrepareContext(context, nullptr);
    return it->second.GetObject()->Execute(rest.c_str(), context);
}

bool CQVContainer::GetValueList(const char* path, IFormat* format, std::vector<CNorqString>& list,
                                IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    auto it = m_attributes.find(head);
    if (it == m_attributes.end() || !it->second.GetObject())
        return false;
    PrepareContext(context, nullptr);
    return it->second.GetObject()->GetValueList(rest.c_str(), format, list, context);
}

void CQVContainer::UpdateUnitFromProfile(const char* profile) {
    for (auto& [name, value] : m_attributes)
        if (IQVObject* o = value.GetObject())
            o->UpdateUnitFromProfile(profile);
}

// Adds up what the child objects report; nested containers pass the call on in the same way.
int CQVContainer::ChangeUnitProfileUnit(const char* a, const char* b) {
    int n = 0;
    for (auto& [name, value] : m_attributes)
        if (IQVObject* o = value.GetObject())
            n += o->ChangeUnitProfileUnit(a, b);
    return n;
}

IQVObject* CQVContainer::SetRange(IQVObject* range, bool clone, bool own) {
    IQVObject* r = clone ? GetObjectFactory().Copy(range, nullptr, QVCOPY_FULL) : range;
    if (!r)
        return nullptr;
    SetAttribute("RANGE", r);
    if (own)
        r->SetOwner(this);
    return r;
}

IQVObject* CQVContainer::GetRange() {
    const CVariant* v = FindChild("RANGE");
    return v ? v->GetObject() : nullptr;
}

IQVObject* CQVContainer::GetExtraInfo() {
    const CVariant* v = FindChild("EXINFO");
    return v ? v->GetObject() : nullptr;
}

// The condition is stored as an opaque pointer, and GetCondition casts it back without a check.
// Nothing but a CConditionComplex may therefore be stored as an opaque pointer under this name.
bool CQVContainer::SetCondition(CConditionComplex* condition) {
    CVariant v;
    v.SetOpaquePointer(condition);
    AddChild("CONDITION", v);
    return true;
}

CConditionComplex* CQVContainer::GetCondition() {
    const CVariant* v = FindChild("CONDITION");
    return v ? static_cast<CConditionComplex*>(v->GetOpaquePointer()) : nullptr;
}

// ---------------------------------------------------------------------------
// Attribute

CQVAttribute::CQVAttribute(const CQVAttribute& other) : CQVObjectBase(other) {
    CopyFrom(other);
}

CQVAttribute::~CQVAttribute() = default;

// The condition and the format are copied as pointers and so are shared with the source, whereas
// the range and the extra information are copied in full and owned here. The owner of the
// attribute is not touched by this method.
void CQVAttribute::CopyFrom(const CQVAttribute& source) {
    if (&source == this)
        return;
    m_value = source.m_value;
    // A shared operator stays shared; one that the source owns is copied with it, or the copy
    // would point at an operator that goes with the source.
    m_operator.CopyShared(source.m_operator, this);
    m_sexinfo.CopyShared(source.m_sexinfo, this);
    m_condition = source.m_condition;
    m_conditionId = source.m_conditionId;
    m_format = source.m_format;
    m_flags = source.m_flags;
    m_version = source.m_version;
    CopyRange(m_range, source.m_range.Get(), this);
    m_exinfo.Release();
    if (IQVObject* x = source.m_exinfo.Get())
        m_exinfo.Set(GetObjectFactory().Copy(x, this, QVCOPY_FULL), true, this);
}

// An operator that has no owner yet becomes the attribute's own, while one that has an owner is
// only referenced.
void CQVAttribute::SetOperator(IQVOperator* op) {
    m_operator.Set(op, op && !op->GetOwner(-1), this);
}

// Event 0 comes before a change and event 1 after it. Nothing is sent while the process-wide
// switch is off or when the owner is not a subject, so callers need not test for either.
void CQVAttribute::NotifyOwner(int event) {
    if (!IsObserverNotification())
        return;
    if (auto* subject = dynamic_cast<IQVSubject*>(m_owner))
        subject->Notify(event, this);
}

// The text is kept even when no condition can be found for it; the condition itself is then null.
void CQVAttribute::LoadCondition(const CNorqString& text) {
    m_conditionId = text;
    IQVModelServices* services = GetQVModelServices();
    SetCondition(services ? services->LoadComplexCondition(text) : nullptr);
}

int CQVAttribute::OnLoaded(int level) {
    // The pending mark on the value is turned into the attribute's own multi-valued flag and
    // cleared, so a second call does not apply it again.
    if (level < GetKind() && m_value.HasFlags(CVariant::FLAG_PENDING_MULTI)) {
        SetFlags(QVATTR_MULTIVALUED, true);
        m_value.SetFlags(CVariant::FLAG_PENDING_MULTI, false);
    }
    // Static extra information is shared (the data server's), but storage XML
    // hands over an object it made or cloned, and marks the attribute as its
    // owner: that one goes with the attribute, or nothing would free it.
    IQVObject* info = m_sexinfo.Get();
    // Ownership is taken only when the object names this attribute as its owner and none of the
    // other three slots holds the same object, since two owning slots would delete it twice.
    if (info && !m_sexinfo.Owns() && info->GetOwner(-1) == this && info != m_exinfo.Get() &&
        info != static_cast<IQVObject*>(m_range.Get()) && info != m_operator.Get())
        m_sexinfo.Set(info, true, this);
    return 0;
}

// Puts a range into the slot of an attribute or pre-attribute and answers the range it now holds.
// A null range just empties the slot.
CQVRange* AttachRange(CQVOwnedRef<CQVRange>& slot, IQVObject* range, bool clone, bool own,
                      IQVObject* holder) {
    // The range it holds already stays (releasing it first would delete it).
    if (range && !clone && range == slot.Get()) {
        slot.Set(slot.Get(), own, holder);
        return slot.Get();
    }
    slot.Release();
    if (!range)
        return nullptr;
    IQVObject* r = clone ? GetObjectFactory().Copy(range, nullptr, QVCOPY_FULL) : range;
    auto* typed = dynamic_cast<CQVRange*>(r);
    if (!typed) {
        // Only a copy made here is deleted when it is not a CQVRange; the caller's object stays
        // with the caller. The slot has been emptied by then.
        if (clone)
            delete r;
        return nullptr;
    }
    slot.Set(typed, own, holder);
    return typed;
}

// The copy belongs to the slot, whether or not the source owned its range. A null source leaves
// the slot empty.
void CopyRange(CQVOwnedRef<CQVRange>& slot, CQVRange* source, IQVObject* holder) {
    slot.Release();
    if (source)
        slot.Set(dynamic_cast<CQVRange*>(GetObjectFactory().Copy(source, holder, QVCOPY_FULL)),
                 true, holder);
}

IQVObject* CQVAttribute::SetRange(IQVObject* range, bool clone, bool own) {
    return AttachRange(m_range, range, clone, own, this);
}

bool CQVAttribute::SetExtraInfo(IQVObject* info, bool own) {
    // Set deletes an owned object it replaces and keeps the one it holds already.
    m_exinfo.Set(info, own && info, this);
    return true;
}

// One mask serves two places: the low 16 bits go to the attribute's own flags and the high 16 bits
// to its value. A mask of 0x00010002 changes bit 1 here and bit 16 in the value's type word.
bool CQVAttribute::SetFlags(uint32_t mask, bool on) {
    const uint16_t low = static_cast<uint16_t>(mask & 0xFFFF);
    m_flags = on ? (m_flags | low) : (m_flags & ~low);
    return m_value.SetFlags(mask & 0xFFFF0000u, on);
}

// All bits of the mask must be set, in both halves; a half without bits puts no condition on the
// attribute's own flags.
bool CQVAttribute::HasFlags(uint32_t mask) {
    const uint16_t low = static_cast<uint16_t>(mask & 0xFFFF);
    return (m_flags & low) == low && m_value.HasFlags(mask & 0xFFFF0000u);
}

bool CQVAttribute::HasValue(const char*) {
    // With several values the selection lives in the range, so the range's checked flag decides
    // and not the single value.
    if (IsMultiValued() && m_range.Get())
        return m_range.Get()->HasFlags(CVariant::FLAG_CHECKED);
    return m_value.HasFlags(CVariant::FLAG_HAS_VALUE);
}

bool CQVAttribute::SetCondition(CConditionComplex* condition) {
    m_condition = condition;
    return true;
}

// Takes the element at the index as the value; -1 takes the value away. A multi-valued attribute,
// a missing range or an index outside -1 to size - 1 is refused before the owner is notified. With
// three elements, -1 to 2 are valid.
bool CQVAttribute::CheckRangeIndex(int index) {
    CQVRange* range = m_range.Get();
    if (IsMultiValued() || !range || index < -1 || index >= range->GetSize())
        return false;
    NotifyOwner(0);
    // The type word is read before the value is emptied, because the type and the flags are
    // restored from it.
    if (index == -1) {
        // An empty value of the same type; the other flags stay.
        const uint32_t word = m_value.GetTypeWord();
        m_value = CVariant();
        m_value.SetType(static_cast<int>(word & CVariant::TYPE_MASK));
        m_value.SetFlags(word & 0x3FFF0000u & ~(CVariant::FLAG_HAS_VALUE | CVariant::FLAG_CHECKED),
                         true);
        // Extra information that is not owned was borrowed, for instance from a range element, and
        // goes with the selection. Owned information belongs to the attribute and stays.
        if (!m_exinfo.Owns())
            m_exinfo.Release();
    } else {
        const CVariant& e = range->At(index);
        if (IQVObject* o = e.GetObject()) {
            m_value = o->GetOwnValue();
            // The checked state is kept on the range's entry and not on the element's own value,
            // so it is carried over separately.
            m_value.SetFlags(CVariant::FLAG_CHECKED, e.HasFlags(CVariant::FLAG_CHECKED));
            // The element keeps its extra information; the attribute only borrows it, and keeps
            // what it had when the element has none.
            if (IQVObject* info = o->GetExtraInfo())
                SetExtraInfo(info, false);
        } else {
            m_value = e;
        }
    }
    NotifyOwner(1);
    return true;
}

// Selects the element that is left when the range offers just one choice. True means that the
// value was changed, so a caller can tell whether anything that depends on it needs an update.
bool CQVAttribute::AutoSelectSingle() {
    CQVRange* range = m_range.Get();
    if (!range || !(m_flags & QVATTR_AUTOSELECT))
        return false;
    int candidate = -1;
    // The candidate comes from the count that succeeded: when the hidden test finds exactly one,
    // the second count is not run and cannot overwrite it. Of three visible elements with two
    // disabled, the second test finds the one that remains.
    if (range->CountWithout(CVariant::FLAG_HIDDEN, candidate) != 1 &&
        range->CountWithout(CVariant::FLAG_DISABLED, candidate) != 1)
        return false;
    IQVObject* element = range->At(candidate).GetObject();
    // An element that already is the value is not selected again, which spares the owner two
    // notifications.
    if (!element || element->GetOwnValue().Equals(m_value))
        return false;
    return CheckRangeIndex(candidate);
}

bool CQVAttribute::GetValue(const char* path, CVariant& out, IQVContext* context) {
    return AttributeGetValue(path, out, context);
}

bool CQVAttribute::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                    IQVContext* context) {
    return AttributeGetValueAsString(path, out, format, context);
}

bool CQVAttribute::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    return AttributeSetValue(path, value, context);
}

bool CQVAttribute::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    return AttributeSetValueAsString(path, text, context);
}

bool CQVAttribute::ReadFileReference(const CNorqString& word, CVariant& out,
                                     IQVContext* context) {
    auto* fs = dynamic_cast<COpFSReference*>(m_operator.Get());
    if (!fs)
        return false;
    if (word == "FILENAME") {
        COpTranslator* names = fs->GetNameTranslator();
        return names && names->Evaluate(m_value, out, context, nullptr);
    }
    // A plain file-system path: no alias for this read.
    const bool alias = fs->IsAliasEnabled();
    // The operator is shared by other attributes, so its alias setting is changed only around this
    // one call and put back before the first return that follows.
    fs->SetAliasEnabled(false);
    CVariant path;
    const bool found = fs->Evaluate(m_value, path, context, word == "CONTENT" ? this : nullptr);
    fs->SetAliasEnabled(alias);
    if (word == "ABSPATH") {
        // The path is handed over even when the evaluation fails; the answer tells whether it was
        // found.
        out = path;
        return found;
    }
    if (!found)
        return false;
    // The file is opened in binary mode so that the bytes arrive unchanged, and the smart pointer
    // closes it on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFileUtf8(path.ToString(), "rb"), &std::fclose);
    if (!file)
        return false;
    CNorqString content;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        content.append(buffer, n);
    // An empty file answers false, the same as a file that cannot be opened.
    if (content.empty())
        return false;
    out = CVariant(content);
    return true;
}

// Fixed words are tried first, then the four named parts, and what is left goes to the operator
// with its full path. "RAW" bypasses the operator, while "VALUE" is what the operator makes of the
// raw value; without an operator the two are the same.
bool CQVAttribute::AttributeGetValue(const char* path, CVariant& out, IQVContext* context) {
    if (ReadSelfOrType(path, out))
        return true;
    const CNorqString p = path;
    IQVOperator* op = m_operator.Get();
    if (p == "MULTIVALUED") {
        out = CVariant(IsMultiValued());
        return true;
    }
    if (p == "FLAGS") {
        out = TypedNumber(m_flags, CVariant::TYPE_USHORT);
        return true;
    }
    if (p == "RAW") {
        out = m_value;
        return true;
    }
    if (p == "VALUE") {
        if (op)
            return op->Evaluate(m_value, out, context, this);
        out = m_value;
        return true;
    }
    if (p == "TRANS" || p == "TRANS_A") {
        if (op)
            return op->Transform(p == "TRANS" ? -8 : -23, m_value, out, context, this);
        out = m_value;
        return true;
    }
    if (p == "CONTENT" || p == "FILENAME" || p == "ABSPATH")
        return ReadFileReference(p, out, context);
    // Without an operator this word falls through to the end, where it answers false.
    if (p == "PROFILEID" && op)
        return op->GetValue("ID", out, context);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    IQVObject* target = nullptr;
    if (head == "RANGE")
        target = m_range.Get();
    else if (head == "OPERATOR")
        target = op;
    else if (head == "EXINFO")
        target = m_exinfo.Get();
    else if (head == "SEXINFO")
        target = m_sexinfo.Get();
    else
        return op && op->GetValue(path, out, context);
    // A bare name such as "RANGE" passes an empty rest, which addresses the part itself.
    return target && target->GetValue(rest.c_str(), out, context);
}

bool CQVAttribute::AttributeGetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                             IQVContext* context) {
    out.clear();
    if (IsEmptyPath(path) && !format)
        return false;
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (!rest.empty()) {
        IQVObject* target = nullptr;
        bool named = true;
        // These parts format their own text, because below them the format may meet attributes
        // with their own rules. Other range paths, such as "RANGE.SIZE", are read as a value and
        // formatted here.
        if (head == "EXINFO")
            target = m_exinfo.Get();
        else if (head == "SEXINFO")
            target = m_sexinfo.Get();
        else if (head == "RANGE" && rest.find("EXINFO") != std::string::npos)
            target = m_range.Get();
        else
            named = false;
        if (named)
            return target && target->GetValueAsString(rest.c_str(), out, format, context);
    }
    // The empty path reads the attribute itself; its text is the value's.
    CVariant v = m_value;
    // The variant starts as the raw value. An operator without a transformation answers true and
    // leaves it alone, so a "TRANS" read still gives the text of the value.
    if (!IsEmptyPath(path) && !AttributeGetValue(path, v, context))
        return false;
    // The shared default format asks for the attribute's own one, which applies only to "VALUE"
    // and "RAW"; a count or a type id must not run through it. A null format gives the variant's
    // plain text even when the attribute has a format.
    if (format == &DefaultFormat) {
        const CNorqString p = path ? path : "";
        out = m_format && (p == "VALUE" || p == "RAW") ? FormatVariant(v, m_format) : v.ToString();
    } else {
        out = FormatVariant(v, format);
    }
    return true;
}

bool CQVAttribute::AttributeSetValue(const char* path, const CVariant& value, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (p == "RAW") {
        NotifyOwner(0);
        m_value = value;
        NotifyOwner(1);
        return true;
    }
    if (p == "AUTOSELECT")
        return SetFlags(QVATTR_AUTOSELECT, value.ToBool());
    if (p == "FLAGS") {
        // This replaces the attribute's 16 flag bits as a whole and leaves the flags of the value
        // alone.
        m_flags = static_cast<uint16_t>(value.ToInt() & 0xFFFF);
        return true;
    }
    if (p == "CONDITION") {
        LoadCondition(value.ToString());
        return true;
    }
    if (p == "FORMAT") {
        // An unknown format text, or missing services, leaves the attribute without a format of
        // its own, and the write still answers true.
        m_format = FindFormat(value.ToString());
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    IQVObject* object = value.GetObject();
    if (head == "RANGE") {
        if (!rest.empty())
            return m_range.Get() && m_range.Get()->SetValue(rest.c_str(), value, context);
        // A range can only be replaced by an object; to put text or a number somewhere inside it,
        // the path needs a rest.
        if (!object)
            return false;
        auto* range = dynamic_cast<CQVRange*>(object);
        // Named ranges are shared and stay with their owner; a named range without one (storage
        // XML reads such) is owned here, or nobody would delete it.
        SetRange(range, false, range && (range->GetName().empty() || !range->GetOwner(-1)));
        return true;
    }
    if (head == "OPERATOR") {
        if (!rest.empty())
            return m_operator.Get() && m_operator.Get()->SetValue(rest.c_str(), value, context);
        // An object value that holds no object takes the operator away.
        if (!object && value.GetType() == CVariant::TYPE_OBJECT) {
            SetOperator(nullptr);
            return true;
        }
        auto* op = dynamic_cast<IQVOperator*>(object);
        if (!op)
            return false;
        SetOperator(op);
        return true;
    }
    if (head == "EXINFO") {
        if (!rest.empty())
            return m_exinfo.Get() && m_exinfo.Get()->SetValue(rest.c_str(), value, context);
        if (!object)
            return false;
        SetExtraInfo(object, true);
        return true;
    }
    if (head == "SEXINFO") {
        if (!rest.empty())
            return m_sexinfo.Get() && m_sexinfo.Get()->SetValue(rest.c_str(), value, context);
        if (!object)
            return false;
        // Static extra information is attached as borrowed. OnLoaded may take ownership of it
        // later, once the owner mark of the object can be checked.
        m_sexinfo.Set(object, false, this);
        return true;
    }
    return false;
}

// Any path not handled by name, such as "", "RAW" or "VALUE", writes the attribute's value. With a
// range, the matching element is checked as well; a text that matches none is still parsed into
// the value, so the range does not restrict what can be written.
bool CQVAttribute::AttributeSetValueAsString(const char* path, const char* text,
                                             IQVContext* context) {
    const CNorqString p = path ? path : "";
    const CNorqString t = text ? text : "";
    if (p.find("QV_REMOVED") != std::string::npos)
        return false;
    if (p == "FORMAT") {
        m_format = FindFormat(t);
        return true;
    }
    if (p == "CONDITION") {
        LoadCondition(t);
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "RANGE" || head == "EXINFO" || head == "SEXINFO" || head == "OPERATOR") {
        IQVObject* target = head == "RANGE"    ? static_cast<IQVObject*>(m_range.Get())
                            : head == "EXINFO" ? m_exinfo.Get()
                            : head == "SEXINFO" ? m_sexinfo.Get()
                                               : m_operator.Get();
        return target && !rest.empty() && target->SetValueAsString(rest.c_str(), text, context);
    }
    NotifyOwner(0);
    if (CQVRange* range = m_range.Get()) {
        // A single choice first clears the old mark, so that at most the new element ends up
        // checked: with A checked, writing "B" unchecks A and then checks B. A multi-valued
        // attribute skips this and its marks add up.
        if (!IsMultiValued()) {
            for (int i = 0; i < range->GetSize(); ++i) {
                range->At(i).SetFlags(CVariant::FLAG_CHECKED, false);
                range->At(i).SetFlags(CVariant::FLAG_HAS_VALUE, true);
            }
        }
        // An empty text takes the borrowed extra information away and skips the search, so no
        // element is marked for it, not even one with an empty value.
        if (t.empty() && m_exinfo.Get() && !m_exinfo.Owns()) {
            m_exinfo.Release();
        } else {
            const int i = range->FindValue(t);
            if (i >= 0) {
                CVariant& e = range->At(i);
                auto* element = dynamic_cast<CQVAttribute*>(e.GetObject());
                if (!IsMultiValued() && element && element->GetExtraInfo())
                    SetExtraInfo(element->GetExtraInfo(), false);
                // The attribute bit is read from the matched entry and handed to the value, so the
                // value stays marked in the same way as its element.
                const bool attributeBit = e.HasFlags(CVariant::FLAG_ATTRIBUTE);
                e.SetFlags(CVariant::FLAG_CHECKED | CVariant::FLAG_HAS_VALUE, true);
                m_value.SetAttributeFlag(attributeBit);
            }
        }
    }
    // The text is parsed in the type the value already has. The answer reports only this step; the
    // marks in the range have been changed by then, and the owner gets its second notification
    // even if parsing fails.
    const bool ok = m_value.ParseText(t, m_value.GetType(), true);
    NotifyOwner(1);
    return ok;
}

// ---------------------------------------------------------------------------
// Pre-attribute

CQVPreAttribute::CQVPreAttribute(const CQVPreAttribute& other)
    : CQVObjectBase(other), m_unit(other.m_unit) {
    CopyFrom(other);
}

CQVPreAttribute::~CQVPreAttribute() = default;

// The operator follows the sharing rule of the attribute and the range becomes a copy of its own.
// The unit is not copied here: the copy constructor takes it in its initialiser list.
void CQVPreAttribute::CopyFrom(const CQVPreAttribute& source) {
    if (&source == this)
        return;
    m_operator.CopyShared(source.m_operator, this);
    m_format = source.m_format;
    CopyRange(m_range, source.m_range.Get(), this);
}

void CQVPreAttribute::SetOperator(IQVOperator* op) {
    m_operator.Set(op, op && !op->GetOwner(-1), this);
}

IQVObject* CQVPreAttribute::SetRange(IQVObject* range, bool clone, bool own) {
    return AttachRange(m_range, range, clone, own, this);
}

// A pre-attribute holds no value, so a read that is not for itself, its type or its range ends at
// the operator, and without one it answers false.
bool CQVPreAttribute::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (ReadSelfOrType(path, out))
        return true;
    const CNorqString p = path;
    IQVOperator* op = m_operator.Get();
    if (p == "PROFILEID" && op)
        return op->GetValue("ID", out, context);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // When there is no range, or nothing follows the name, the path is not refused here but goes
    // on to the operator as a whole.
    if (head == "RANGE" && !rest.empty() && m_range.Get())
        return m_range.Get()->GetValue(rest.c_str(), out, context);
    if (head == "OPERATOR" && !rest.empty())
        return op && op->GetValue(rest.c_str(), out, context);
    return op && op->GetValue(path, out, context);
}

bool CQVPreAttribute::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                       IQVContext* context) {
    out.clear();
    if (IsEmptyPath(path) && !format)
        return false;
    CVariant v;
    if (!GetValue(path, v, context))
        return false;
    // The shared default format is swapped for the pre-attribute's own one on every path, where an
    // attribute does so only for its value. If that is null too, the plain text results.
    out = FormatVariant(v, format == &DefaultFormat ? m_format : format);
    return true;
}

bool CQVPreAttribute::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    IQVObject* object = value.GetObject();
    if (head == "RANGE") {
        if (!rest.empty())
            return m_range.Get() && m_range.Get()->SetValue(rest.c_str(), value, context);
        auto* range = dynamic_cast<CQVRange*>(object);
        // Anything that is not a range is refused before the slot is touched, so the current range
        // survives a wrong value.
        if (!range)
            return false;
        // Referenced, not owned; a range that nobody owns (storage XML) is taken over.
        SetRange(range, false, !range->GetOwner(-1));
        return true;
    }
    if (head == "OPERATOR") {
        if (!rest.empty())
            return m_operator.Get() && m_operator.Get()->SetValue(rest.c_str(), value, context);
        auto* op = dynamic_cast<IQVOperator*>(object);
        if (!op)
            return false;
        SetOperator(op);
        return true;
    }
    return false;
}

bool CQVPreAttribute::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // With no value of its own, a pre-attribute takes text only for something inside its range or
    // operator, so a path of one word is refused.
    if (rest.empty())
        return false;
    if (head == "RANGE")
        return m_range.Get() && m_range.Get()->SetValueAsString(rest.c_str(), text, context);
    if (head == "OPERATOR")
        return m_operator.Get() && m_operator.Get()->SetValueAsString(rest.c_str(), text, context);
    return false;
}
