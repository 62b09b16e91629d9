// The object-model base classes of the units, formats and z-table layer.

#include "database/qv_objects.h"

#include "database/data_server.h"
#include "database/qv_format.h"

#include <cstring>

// Resolves dotted text paths over a tree of value objects, to read, write or print what they name.
// Each object type takes the part of a path before the first dot, handles it or finds the matching
// sub-object, and passes the remainder on, so "RANGE.2.VALUE" becomes "RANGE" and "2.VALUE", then
// "2" and "VALUE". Ranges and containers delete and clone the objects held in their variants and
// make themselves the owner of what is put into them. Attributes combine a raw value with an
// operator that evaluates it, a range of choices and extra info, each of which may be owned or
// borrowed. Printing reads the variant first and then applies a format.
void SplitObjectPath(const char* path, CNorqString& head, CNorqString& rest) {
    const char* p = path ? path : "";
    const char* dot = std::strchr(p, '.');
    if (!dot) {
        head = p;
        rest.clear();
        return;
    }
    head.assign(p, static_cast<size_t>(dot - p));
    rest = dot + 1;
}

// DefaultFormat is recognised by its address, so both a null pointer and that one shared object
// mean that no particular format was asked for.
bool IsNoFormat(IFormat* format) {
    return !format || format == &DefaultFormat;
}

// Without a real format the variant's own text is returned; otherwise the format writes into a
// fresh string, so nothing from an earlier call can remain in the result.
CNorqString FormatVariant(const CVariant& value, IFormat* format) {
    if (IsNoFormat(format))
        return value.ToString();
    CNorqString out;
    format->Format(out, value);
    return out;
}

// Variants holding plain values are left untouched. After the delete the variant is reset, so a
// second call on it finds no object and cannot delete twice.
void DeleteObjectValue(CVariant& value) {
    if (value.GetType() == CVariant::TYPE_OBJECT) {
        delete value.GetObject();
        value = CVariant();
    }
}

// Gives a copying range or container an object of its own, because both the source and the copy
// delete their objects when destroyed. Plain values and null object variants are returned as they
// are.
CVariant CloneObjectValue(const CVariant& value) {
    if (value.GetType() == CVariant::TYPE_OBJECT && value.GetObject())
        return CVariant(value.GetObject()->Clone());
    return value;
}

namespace {

// Null and zero-length paths count as the same thing: the object itself.
bool IsEmpty(const char* path) {
    return !path || !*path;
}

// The object's own variant for the empty path.
bool SelfValue(IQVObject* self, CVariant& out) {
    out = CVariant(self);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Base

bool CQVObjectBase::GetValueAsString(const char* path, CNorqString& out, IQVContext* context, int) {
    // Forwards with a null format, which makes an empty path fail; the integer argument is
    // ignored.
    return GetValueAsString(path, out, static_cast<IFormat*>(nullptr), context);
}

// Reads through GetValue and then formats the variant. The output is cleared first, so a failed
// read leaves an empty string rather than old text. An empty path names the object itself and is
// accepted only with a format, for which DefaultFormat is enough.
bool CQVObjectBase::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                     IQVContext* context) {
    out.clear();
    if (IsEmpty(path) && !format)
        return false;
    CVariant v;
    if (!GetValue(path, v, context))
        return false;
    out = FormatVariant(v, format);
    return true;
}

// With -1 this returns the direct owner. With another id it climbs the owner chain and returns the
// nearest object of that type, never the object it was called on.
IQVObject* CQVObjectBase::GetOwner(int typeId) {
    if (typeId == -1)
        return m_owner;
    // Bounded walk: a cycle of owners must not hang the caller.
    IQVObject* o = m_owner;
    // After 1000 owners the search gives up and returns null, as it does when the chain ends.
    for (int depth = 0; o && depth < 1000; ++depth) {
        if (o->GetTypeId() == typeId)
            return o;
        o = o->GetOwner(-1);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Operators

bool IQVOperator::Evaluate(const CVariant& value, CVariant& out, IQVContext*, IQVObject*) {
    // The default operator is an identity: the raw value passes through unchanged, and neither the
    // context nor the calling object is used.
    out = value;
    return true;
}

// The default transformation is an identity too, whatever code is passed as the first argument.
bool IQVOperator::Transform(int, const CVariant& value, CVariant& out, IQVContext*, IQVObject*) {
    out = value;
    return true;
}

// ---------------------------------------------------------------------------
// Range

CQVRange::CQVRange(const CQVRange& other)
    : CQVObjectBase(other), m_name(other.m_name), m_setFlags(other.m_setFlags) {
    // The base copy must not leave the new range attached to the source's owner; it stays unowned
    // until someone takes it. The elements then go through Add, so cloned objects point to this
    // range and not to the source.
    m_owner = nullptr;
    for (const CVariant& e : other.m_elements)
        Add(CloneObjectValue(e));
}

CQVRange::~CQVRange() {
    for (CVariant& e : m_elements)
        DeleteObjectValue(e);
}

// An object inside the variant becomes the property of this range, which deletes it in its
// destructor. The caller must not delete it or add it to a second range.
void CQVRange::Add(const CVariant& element) {
    m_elements.push_back(element);
    if (IQVObject* o = element.GetObject())
        o->SetOwner(this);
}

// Compares display text, not typed values: an object element is compared by its own value, a plain
// one by its variant text. With duplicates the first match wins, and -1 means no match.
int CQVRange::FindValue(const CNorqString& text) const {
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const CVariant& e = m_elements[i];
        IQVObject* o = e.GetObject();
        CNorqString t = o ? o->GetOwnValue().ToString() : e.ToString();
        if (t == text)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// An element index at the start of a path ("2" or "2.rest"); -1 when it is none.
int ElementIndex(const CNorqString& head, int size) {
    if (head.empty())
        return -1;
    // A head qualifies only if it consists entirely of digits, so "-1", "+2" and "2a" are not
    // indexes.
    for (char c : head)
        if (c < '0' || c > '9')
            return -1;
    // Nine digits give at most 999999999, which fits a 32-bit int, so the conversion below cannot
    // overflow.
    if (head.size() > 9)
        return -1;
    int i = std::atoi(head.c_str());
    return i < size ? i : -1;
}

} // namespace

// TYPE and SIZE are answered by the range itself, and other heads must be valid element indexes.
// An object element receives the rest of the path, so "2" alone asks it for its empty path and
// "2.VALUE" for its VALUE. A plain element has nothing below it and fails if any path remains.
bool CQVRange::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmpty(path))
        return SelfValue(this, out);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "TYPE" && rest.empty()) {
        out = CVariant(GetTypeId());
        return true;
    }
    if (head == "SIZE" && rest.empty()) {
        out = CVariant(GetSize());
        return true;
    }
    int i = ElementIndex(head, GetSize());
    if (i < 0)
        return false;
    CVariant& e = At(i);
    if (IQVObject* o = e.GetObject())
        return o->GetValue(rest.c_str(), out, context);
    if (!rest.empty())
        return false;
    out = e;
    return true;
}

bool CQVRange::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "SIZE" && rest.empty()) {
        // The element count, as storage XML announces it before the elements.
        const int n = value.ToInt();
        // The count comes from input, so it is bounded before the resize allocates anything.
        if (n < 0 || n > 1000000)
            return false;
        // Surplus object elements are deleted here one by one, since the range owns them and
        // dropping the variants through resize would not go through DeleteObjectValue.
        while (GetSize() > n) {
            DeleteObjectValue(m_elements.back());
            m_elements.pop_back();
        }
        // When growing, the new slots are empty variants that later writes by index fill in.
        m_elements.resize(static_cast<size_t>(n));
        return true;
    }
    // Writing the element just after the last one appends it.
    if (rest.empty() && ElementIndex(head, GetSize() + 1) == GetSize()) {
        // With three elements the limit passed above is 4: "3" gives index 3 and is appended,
        // while "4" gives -1 and is refused further down. A range can thus grow by one element at
        // a time without gaps.
        Add(value);
        return true;
    }
    int i = ElementIndex(head, GetSize());
    if (i < 0)
        return false;
    CVariant& e = At(i);
    if (IQVObject* o = e.GetObject()) {
        // A remaining path addresses something inside the element, so the element is kept and the
        // write is passed to it.
        if (!rest.empty())
            return o->SetValue(rest.c_str(), value, context);
        // Writing an element's own object back must not delete it, or the assignment below would
        // store a dangling pointer.
        if (o != value.GetObject())
            DeleteObjectValue(e);
    } else if (!rest.empty()) {
        return false;
    }
    // An object value is handed over to the range.
    e = value;
    if (IQVObject* taken = e.GetObject())
        taken->SetOwner(this);
    return true;
}

// Changes existing elements only; unlike SetValue it neither appends nor accepts SIZE. A plain
// element is parsed as the type it already has, and null text is treated as empty.
bool CQVRange::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    int i = ElementIndex(head, GetSize());
    if (i < 0)
        return false;
    CVariant& e = At(i);
    if (IQVObject* o = e.GetObject())
        return o->SetValueAsString(rest.c_str(), text, context);
    if (!rest.empty())
        return false;
    return e.ParseText(CNorqString(text ? text : ""), e.GetType(), false);
}

// ---------------------------------------------------------------------------
// Intervals

void CQVIntervall::SetBounds(const CVariant& lower, const CVariant& upper) {
    m_lower = lower;
    m_upper = upper;
}

namespace {

// The variant member that a bound path names, or null.
CVariant* BoundOf(const char* path, CVariant& lower, CVariant& upper, CVariant* step) {
    // Matches whole, case-sensitive names and returns a pointer into the caller's members, so
    // reading, assigning and parsing share one lookup. Callers without a step pass null for it,
    // which makes STEP an unknown name for them.
    if (!path)
        return nullptr;
    if (!std::strcmp(path, "LBOUND"))
        return &lower;
    if (!std::strcmp(path, "UBOUND"))
        return &upper;
    if (step && !std::strcmp(path, "STEP"))
        return step;
    return nullptr;
}

// The empty path and TYPE are tested before the bound pointer, because BoundOf returns null for
// both and they would otherwise be rejected.
bool ReadBound(IQVObject* self, const char* path, CVariant* bound, CVariant& out) {
    if (IsEmpty(path))
        return SelfValue(self, out);
    if (!std::strcmp(path, "TYPE")) {
        out = CVariant(self->GetTypeId());
        return true;
    }
    if (!bound)
        return false;
    out = *bound;
    return true;
}

// The text is read as the type the bound already holds, so that type has to be set beforehand, for
// instance through SetBounds.
bool ParseBound(CVariant* bound, const char* text) {
    if (!bound)
        return false;
    return bound->ParseText(CNorqString(text ? text : ""), bound->GetType(), false);
}

} // namespace

bool CQVIntervall::GetValue(const char* path, CVariant& out, IQVContext*) {
    return ReadBound(this, path, BoundOf(path, m_lower, m_upper, nullptr), out);
}

bool CQVIntervall::SetValue(const char* path, const CVariant& value, IQVContext*) {
    CVariant* b = BoundOf(path, m_lower, m_upper, nullptr);
    if (b)
        *b = value;
    return b != nullptr;
}

bool CQVIntervall::SetValueAsString(const char* path, const char* text, IQVContext*) {
    return ParseBound(BoundOf(path, m_lower, m_upper, nullptr), text);
}

// Differs from the plain interval only in passing m_step along, which makes STEP readable next to
// the two bounds.
bool CQVIntervallStep::GetValue(const char* path, CVariant& out, IQVContext*) {
    return ReadBound(this, path, BoundOf(path, m_lower, m_upper, &m_step), out);
}

bool CQVIntervallStep::SetValue(const char* path, const CVariant& value, IQVContext*) {
    CVariant* b = BoundOf(path, m_lower, m_upper, &m_step);
    if (b)
        *b = value;
    return b != nullptr;
}

bool CQVIntervallStep::SetValueAsString(const char* path, const char* text, IQVContext*) {
    return ParseBound(BoundOf(path, m_lower, m_upper, &m_step), text);
}

// ---------------------------------------------------------------------------
// Container

CQVContainer::CQVContainer(const CQVContainer& other) : CQVObjectBase(other), m_id(other.m_id) {
    // As with ranges, the copy starts without an owner, and AddChild makes the cloned children
    // point to the new container.
    m_owner = nullptr;
    for (const auto& [name, value] : other.m_children)
        AddChild(name, CloneObjectValue(value));
}

CQVContainer::~CQVContainer() {
    for (auto& [name, value] : m_children)
        DeleteObjectValue(value);
}

// Adds a child or replaces the one of the same name. An object value passes into the container's
// ownership, and an object it replaces is deleted, so pointers to the old child must not be kept.
void CQVContainer::AddChild(const CNorqString& name, const CVariant& value) {
    auto it = m_children.find(name);
    if (it != m_children.end()) {
        // If the same object is stored again under its name, only the variant is refreshed;
        // deleting it first would destroy the object being stored.
        if (it->second.GetObject() != value.GetObject())
            DeleteObjectValue(it->second);
        it->second = value;
    } else {
        it = m_children.emplace(name, value).first;
    }
    if (IQVObject* o = it->second.GetObject())
        o->SetOwner(this);
}

// Deletes the child object before erasing its entry, as erasing alone would leave the object
// without an owner to delete it.
bool CQVContainer::RemoveChild(const CNorqString& name) {
    auto it = m_children.find(name);
    if (it == m_children.end())
        return false;
    DeleteObjectValue(it->second);
    m_children.erase(it);
    return true;
}

CVariant* CQVContainer::FindChild(const CNorqString& name) {
    auto it = m_children.find(name);
    return it == m_children.end() ? nullptr : &it->second;
}

// Positions follow the iteration order of m_children and shift when children are added or removed.
// The variant handed out may point to an object that the container still owns; a caller that needs
// only the name passes null for the value.
bool CQVContainer::GetChildAt(int position, CNorqString& name, CVariant* value) const {
    if (position < 0 || position >= GetChildCount())
        return false;
    auto it = m_children.begin();
    std::advance(it, position);
    name = it->first;
    if (value)
        *value = it->second;
    return true;
}

bool CQVContainer::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmpty(path))
        return SelfValue(this, out);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    CVariant* child = FindChild(head);
    // Children are looked up first, so a child named TYPE or ID hides the built-in answer of that
    // name.
    if (!child) {
        if (rest.empty() && head == "TYPE") {
            out = CVariant(GetTypeId());
            return true;
        }
        if (rest.empty() && head == "ID") {
            out = CVariant(m_id);
            return true;
        }
        return false;
    }
    if (IQVObject* o = child->GetObject())
        return o->GetValue(rest.c_str(), out, context);
    if (!rest.empty())
        return false;
    out = *child;
    return true;
}

bool CQVContainer::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                    IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    // An object child prints itself, so that it can apply its own format or rules, which reading
    // its variant here would bypass. Plain children and the built-in names take the base route of
    // GetValue followed by formatting.
    if (CVariant* child = FindChild(head)) {
        if (IQVObject* o = child->GetObject())
            return o->GetValueAsString(rest.c_str(), out, format, context);
    }
    return CQVObjectBase::GetValueAsString(path, out, format, context);
}

// Creates missing levels on the way down. For "A.B.C" in an empty container, A is created here, A
// then creates B by the same rule, and B stores the value as C. An existing plain child is not
// turned into a container, so a longer path through it fails.
bool CQVContainer::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head.empty())
        return false;
    CVariant* child = FindChild(head);
    if (rest.empty()) {
        // An object value is handed over: the container owns it from now on.
        AddChild(head, value);
        return true;
    }
    if (!child) {
        AddChild(head, CVariant(static_cast<IQVObject*>(new CQVContainer(head))));
        // The child is looked up again because the pointer fetched before the insertion was null.
        child = FindChild(head);
    }
    IQVObject* o = child->GetObject();
    return o && o->SetValue(rest.c_str(), value, context);
}

bool CQVContainer::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head.empty())
        return false;
    CVariant* child = FindChild(head);
    if (!child) {
        if (!rest.empty()) {
            AddChild(head, CVariant(static_cast<IQVObject*>(new CQVContainer(head))));
            return FindChild(head)->GetObject()->SetValueAsString(rest.c_str(), text, context);
        }
        // A new child has no type to parse by, so it is stored as a string.
        AddChild(head, CVariant(text ? text : ""));
        return true;
    }
    if (IQVObject* o = child->GetObject())
        return o->SetValueAsString(rest.c_str(), text, context);
    if (!rest.empty())
        return false;
    // An existing child keeps its type, so a number is parsed as a number again. One without a
    // type is parsed as a string.
    int tag = child->GetType() == CVariant::TYPE_NONE ? CVariant::TYPE_STRING : child->GetType();
    return child->ParseText(CNorqString(text ? text : ""), tag, false);
}

void CQVContainer::SetUnitSystem(const char* system) {
    for (auto& [name, value] : m_children)
        if (IQVObject* o = value.GetObject())
            o->SetUnitSystem(system);
}

bool CQVContainer::ChangeUnit(const char* dimension, const char* unit) {
    bool any = false;
    for (auto& [name, value] : m_children)
        if (IQVObject* o = value.GetObject())
            any = o->ChangeUnit(dimension, unit) || any;
    return any;
}

// ---------------------------------------------------------------------------
// Attribute

CQVAttribute::CQVAttribute(const CQVAttribute& other)
    : CQVObjectBase(other), m_value(other.m_value), m_format(other.m_format),
      m_sexinfo(other.m_sexinfo), m_conditionId(other.m_conditionId), m_flags(other.m_flags),
      m_version(other.m_version) {
    // The copy has no owner yet. Range and extra info are cloned and owned by the copy even where
    // the source only borrows them, whereas the format and m_sexinfo remain shared pointers.
    m_owner = nullptr;
    // An operator the source owns is copied with it; a shared one stays shared.
    m_operator.CopyFrom(other.m_operator, this);
    if (other.m_range.Get())
        SetRange(static_cast<CQVRange*>(other.m_range.Get()->Clone()), true);
    if (other.m_exinfo.Get())
        SetExtraInfo(other.m_exinfo.Get()->Clone(), true);
}

// Moves the pending mark from the value into the attribute's own flags and clears it there, so a
// repeated call changes nothing. At level 2 and above the mark stays pending.
void CQVAttribute::PromotePendingMultiValue(int level) {
    if (level < 2 && m_value.HasFlags(CVariant::FLAG_PENDING_MULTI)) {
        m_flags |= 0x0002;
        m_value.SetFlags(CVariant::FLAG_PENDING_MULTI, false);
    }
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

// Built-in names are compared against the whole path first, then the head selects a sub-object.
// RAW is the stored value, while VALUE and the TRANS names run it through the operator and fall
// back to the raw value without one. Names the attribute does not know are offered to the operator
// with the full path, and without an operator they fail.
bool CQVAttribute::AttributeGetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmpty(path))
        return SelfValue(this, out);
    const CNorqString p = path;
    if (p == "TYPE") {
        out = CVariant(GetTypeId());
        return true;
    }
    if (p == "MULTIVALUED") {
        out = CVariant(IsMultiValued());
        return true;
    }
    if (p == "FLAGS") {
        out = CVariant(static_cast<int>(m_flags));
        // The flags are stored in 16 bits, so the variant built from an int is retagged as an
        // unsigned short.
        out.SetType(CVariant::TYPE_USHORT);
        return true;
    }
    if (p == "RAW") {
        out = m_value;
        return true;
    }
    if (p == "VALUE") {
        if (m_operator.Get())
            return m_operator.Get()->Evaluate(m_value, out, context, this);
        out = m_value;
        return true;
    }
    if (p == "TRANS" || p == "TRANS_A") {
        if (m_operator.Get())
            return m_operator.Get()->Transform(p == "TRANS" ? -8 : -23, m_value, out, context,
                                               this);
        out = m_value;
        return true;
    }
    if (p == "PROFILEID" && m_operator.Get())
        return m_operator.Get()->GetValue("ID", out, context);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    IQVObject* target = nullptr;
    if (head == "RANGE")
        target = m_range.Get();
    else if (head == "OPERATOR")
        target = m_operator.Get();
    else if (head == "EXINFO")
        target = m_exinfo.Get();
    else if (head == "SEXINFO")
        target = m_sexinfo;
    else
        return m_operator.Get() && m_operator.Get()->GetValue(path, out, context);
    // A bare name such as "RANGE" arrives with an empty rest, for which a range returns itself as
    // an object variant. A sub-object that is not set makes the read fail.
    return target && target->GetValue(rest.c_str(), out, context);
}

bool CQVAttribute::AttributeGetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                             IQVContext* context) {
    out.clear();
    if (IsEmpty(path) && !format)
        return false;
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (!rest.empty()) {
        IQVObject* target = nullptr;
        if (head == "EXINFO")
            target = m_exinfo.Get();
        else if (head == "SEXINFO")
            target = m_sexinfo;
        else if (head == "RANGE" && rest.find("EXINFO") != std::string::npos)
            target = m_range.Get();
        // Paths into extra info are printed by the target itself, so its own formatting applies.
        // If EXINFO or SEXINFO is named but not set, the call ends here with false and does not
        // try the operator. A RANGE path comes this way only if its rest mentions EXINFO; others
        // are read as variants below.
        if (head == "EXINFO" || head == "SEXINFO" || target) {
            return target && target->GetValueAsString(rest.c_str(), out, format, context);
        }
    }
    CVariant v;
    if (!AttributeGetValue(path, v, context))
        return false;
    // DefaultFormat asks for the attribute's own format, but only for VALUE and RAW; FLAGS or TYPE
    // stay plain text. A null format also gives plain text, and a specific format overrides the
    // attribute's own.
    if (format == &DefaultFormat) {
        const CNorqString p = path ? path : "";
        if (m_format && (p == "VALUE" || p == "RAW"))
            out = FormatVariant(v, m_format);
        else
            out = v.ToString();
    } else {
        out = FormatVariant(v, format);
    }
    return true;
}

bool CQVAttribute::AttributeSetValue(const char* path, const CVariant& value, IQVContext* context) {
    const CNorqString p = path ? path : "";
    if (p == "RAW") {
        // Stores the variant as it is, without parsing it or updating the range's checked marks;
        // AttributeSetValueAsString does both.
        m_value = value;
        return true;
    }
    if (p == "AUTOSELECT") {
        m_flags = value.ToBool() ? (m_flags | 0x0001) : (m_flags & ~0x0001);
        return true;
    }
    if (p == "FLAGS") {
        m_flags = static_cast<uint16_t>(value.ToInt() & 0xFFFF);
        return true;
    }
    if (p == "FORMAT") {
        CFormatServer* formats = GetQVDataServer()->GetFormatServer();
        // The server keeps its formats in unique_ptr entries, so the attribute only borrows the
        // pointer and must not delete it.
        m_format = formats ? formats->GetOrCreate(value.ToString()) : nullptr;
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    IQVObject* object = value.GetObject();
    if (head == "RANGE") {
        if (rest.empty()) {
            if (!object)
                return false;
            auto* range = dynamic_cast<CQVRange*>(object);
            // Named ranges are shared and stay with their owner; one that has none (read
            // from storage XML) is owned here, or nobody would delete it.
            SetRange(range, range && (range->GetName().empty() || !range->GetOwner(-1)));
            return true;
        }
        return m_range.Get() && m_range.Get()->SetValue(rest.c_str(), value, context);
    }
    if (head == "OPERATOR") {
        if (rest.empty()) {
            auto* op = dynamic_cast<IQVOperator*>(object);
            if (!op)
                return false;
            SetOperator(op);
            return true;
        }
        return m_operator.Get() && m_operator.Get()->SetValue(rest.c_str(), value, context);
    }
    if (head == "EXINFO") {
        if (rest.empty()) {
            if (!object)
                return false;
            // Extra info set this way is handed over and owned by the attribute, unlike SEXINFO
            // below, where only the pointer is kept.
            SetExtraInfo(object, true);
            return true;
        }
        return m_exinfo.Get() && m_exinfo.Get()->SetValue(rest.c_str(), value, context);
    }
    if (head == "SEXINFO") {
        if (rest.empty()) {
            if (!object)
                return false;
            m_sexinfo = object;
            return true;
        }
        return m_sexinfo && m_sexinfo->SetValue(rest.c_str(), value, context);
    }
    return false;
}

// FORMAT and paths into sub-objects are handled first; the remaining names set the value itself.
// The range is brought in line before the text is parsed into the value's current type. Text that
// matches no range element is still parsed and stored.
bool CQVAttribute::AttributeSetValueAsString(const char* path, const char* text,
                                             IQVContext* context) {
    const CNorqString p = path ? path : "";
    const CNorqString t = text ? text : "";
    if (p.find("QV_REMOVED") != std::string::npos)
        return false;
    if (p == "FORMAT") {
        CFormatServer* formats = GetQVDataServer()->GetFormatServer();
        m_format = formats ? formats->GetOrCreate(t) : nullptr;
        return true;
    }
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (!rest.empty() || p == "RANGE" || p == "EXINFO" || p == "SEXINFO" || p == "OPERATOR") {
        IQVObject* target = nullptr;
        bool named = true;
        if (head == "RANGE")
            target = m_range.Get();
        else if (head == "EXINFO")
            target = m_exinfo.Get();
        else if (head == "SEXINFO")
            target = m_sexinfo;
        else if (head == "OPERATOR")
            target = m_operator.Get();
        else
            named = false;
        // A bare sub-object name is refused, since text cannot replace an object; only a path
        // leading into it can be written.
        if (named)
            return target && !rest.empty() && target->SetValueAsString(rest.c_str(), text, context);
    }
    // The value itself, with the range's checked marks following it.
    if (m_range.Get()) {
        // A single-valued attribute has at most one choice, so the marks of the previous one are
        // cleared before the new element is checked. Multivalued attributes keep their marks, and
        // each call adds one.
        if (!IsMultiValued()) {
            for (int i = 0; i < m_range.Get()->GetSize(); ++i) {
                m_range.Get()->At(i).SetFlags(CVariant::FLAG_CHECKED, false);
                m_range.Get()->At(i).SetFlags(CVariant::FLAG_HAS_VALUE, true);
            }
        }
        // Borrowed extra info came from a previously chosen element and no longer applies once the
        // text is empty. Owned extra info is kept, and the empty text is then looked up in the
        // range like any other.
        if (t.empty() && m_exinfo.Get() && !m_exinfo.Owns()) {
            m_exinfo.Release();
        } else {
            int i = m_range.Get()->FindValue(t);
            if (i >= 0) {
                CVariant& e = m_range.Get()->At(i);
                auto* element = dynamic_cast<CQVAttribute*>(e.GetObject());
                // A chosen element lends its extra info to a single-valued attribute. It is passed
                // as not owned because the element keeps it, so it must not outlive that element.
                if (!IsMultiValued() && element && element->GetExtraInfo())
                    SetExtraInfo(element->GetExtraInfo(), false);
                const bool attributeBit = e.HasFlags(CVariant::FLAG_ATTRIBUTE);
                e.SetFlags(CVariant::FLAG_CHECKED | CVariant::FLAG_HAS_VALUE, true);
                m_value.SetAttributeFlag(attributeBit);
            }
        }
    }
    return m_value.ParseText(t, m_value.GetType(), true);
}

// ---------------------------------------------------------------------------
// Pre-attribute

CQVPreAttribute::CQVPreAttribute(const CQVPreAttribute& other)
    : CQVObjectBase(other), m_unit(other.m_unit), m_format(other.m_format) {
    // The copy starts unowned and clones the range for itself; unit and format are taken over as
    // they are.
    m_owner = nullptr;
    m_operator.CopyFrom(other.m_operator, this);
    if (other.m_range.Get())
        SetRange(static_cast<CQVRange*>(other.m_range.Get()->Clone()), true);
}

// RANGE is answered by the range only when one is set and a rest follows. Otherwise the full path
// goes to the operator, as it does for names unknown here. There is no stored value to fall back
// on, so without an operator these reads fail.
bool CQVPreAttribute::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmpty(path))
        return SelfValue(this, out);
    const CNorqString p = path;
    if (p == "TYPE") {
        out = CVariant(GetTypeId());
        return true;
    }
    if (p == "PROFILEID" && m_operator.Get())
        return m_operator.Get()->GetValue("ID", out, context);
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (head == "RANGE" && !rest.empty() && m_range.Get())
        return m_range.Get()->GetValue(rest.c_str(), out, context);
    if (head == "OPERATOR" && !rest.empty())
        return m_operator.Get() && m_operator.Get()->GetValue(rest.c_str(), out, context);
    return m_operator.Get() && m_operator.Get()->GetValue(path, out, context);
}

bool CQVPreAttribute::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                       IQVContext* context) {
    out.clear();
    if (IsEmpty(path) && !format)
        return false;
    CVariant v;
    if (!GetValue(path, v, context))
        return false;
    // DefaultFormat is replaced by the pre-attribute's own format for whichever path was read, not
    // just for certain names. If none is set, the null pointer leads FormatVariant to plain text.
    out = FormatVariant(v, format == &DefaultFormat ? m_format : format);
    return true;
}

bool CQVPreAttribute::SetValue(const char* path, const CVariant& value, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    IQVObject* object = value.GetObject();
    if (head == "RANGE") {
        if (rest.empty()) {
            auto* range = dynamic_cast<CQVRange*>(object);
            if (!range)
                return false;
            // A range without an owner is taken over; one that already belongs to something is
            // only borrowed, so that it is not deleted twice.
            SetRange(range, !range->GetOwner(-1));
            return true;
        }
        return m_range.Get() && m_range.Get()->SetValue(rest.c_str(), value, context);
    }
    if (head == "OPERATOR") {
        if (rest.empty()) {
            auto* op = dynamic_cast<IQVOperator*>(object);
            if (!op)
                return false;
            SetOperator(op);
            return true;
        }
        return m_operator.Get() && m_operator.Get()->SetValue(rest.c_str(), value, context);
    }
    return false;
}

// Text can only be passed on into the range or the operator. A path without a dot fails, because
// there is no value of its own to parse into.
bool CQVPreAttribute::SetValueAsString(const char* path, const char* text, IQVContext* context) {
    CNorqString head, rest;
    SplitObjectPath(path, head, rest);
    if (rest.empty())
        return false;
    if (head == "RANGE")
        return m_range.Get() && m_range.Get()->SetValueAsString(rest.c_str(), text, context);
    if (head == "OPERATOR")
        return m_operator.Get() && m_operator.Get()->SetValueAsString(rest.c_str(), text, context);
    return false;
}
