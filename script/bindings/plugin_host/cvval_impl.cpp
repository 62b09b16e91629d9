// cvval_interface: a script value handed across the plug-in boundary.
//
// The wrapper owns a copy of the value; copies of objects share the object,
// so changing an object through a wrapper changes the script's object, and
// the result wrapper of a plug-in call is how the call answers. Texts
// answered as pointers live in the value (or in the wide cache) until the
// value changes.
#include "script/bindings/plugin_host/host_guard.h"
#include "script/bindings/plugin_host/host_interfaces.h"

#include "script/executer.h"
#include "script/language_mode.h"
#include "script/symt.h"

#include <algorithm>
#include <cstring>

namespace QVB {

namespace {

// Doubles as the end marker of the key walk: FirstKey, LastKey, NextKey and PrevKey answer it when
// there is no key to give, so it cannot also serve as a usable element number in a walk.
constexpr int32_t kNoKey = 0x7fffffff;
// The address of this array, not its characters, is what FromInterface compares. It must stay one
// object that GetClassName answers directly; a copy with the same text would make our own wrappers
// look foreign.
const char kCVValName[] = "cvval_interface";

// Null while a script error is pending or on a thread without script, so the result is only passed
// on and not dereferenced here.
CCorvelExecuter* Ex() {
    return PluginExecuter();
}

// The text of a value. An object's text may run its toString: not while a
// script error is pending (see PluginExecuter), when it is empty.
CNorqString TextOf(const CVVal& value) {
    if (value.IsObjectOrFunction() && HasPendingPluginError())
        return CNorqString();
    return value.GetString(Ex());
}

// A negative length means that the text ends at its terminator. The setters turn away a null text
// before they come here, because strlen needs a real pointer.
size_t LengthOf(const char* text, int32_t length) {
    return length < 0 ? std::strlen(text) : static_cast<size_t>(length);
}

// Counts UTF-16 units, not characters: a surrogate pair counts as two, which is also the unit that
// a caller's explicit length is in.
size_t LengthOf(const char16_t* text, int32_t length) {
    if (length >= 0)
        return static_cast<size_t>(length);
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The position of the first entry whose property key is greater than key
// (names are negative and come first, elements follow in order, so the
// entries are sorted by property key as well).
size_t UpperEntry(const Symt& table, int32_t key) {
    const auto& entries = table.Entries();
    // With entries keyed -7, 0 and 2, key 0 gives position 2 and key 2 gives position 3, which
    // equals the size and means that nothing follows. The key need not be present: key 1 also
    // gives position 2.
    auto it =
        std::upper_bound(entries.begin(), entries.end(), key,
                         [&](int32_t k, const Symt::Entry& e) { return k < table.PropertyKey(e); });
    return static_cast<size_t>(it - entries.begin());
}

// The position of the first entry whose property key is not less than key, so the entry just
// before it is the nearest smaller one. With keys -7, 0 and 2, key 2 gives position 2, and the
// entry before that is 0.
size_t LowerEntry(const Symt& table, int32_t key) {
    const auto& entries = table.Entries();
    auto it =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [&](const Symt::Entry& e, int32_t k) { return table.PropertyKey(e) < k; });
    return static_cast<size_t>(it - entries.begin());
}

} // namespace

// A null pointer, or an object whose reference count has already dropped to zero or below, leaves
// the value as default constructed. Taking such an object would add a reference to something that
// no longer has an owner.
iCVValImpl::iCVValImpl(const CVVal* value) {
    if (value && !(value->IsObject() && value->GetObject()->m_refCount.load() <= 0))
        m_value.Assign(*value, true);
}

iCVValImpl::iCVValImpl(const CVVal& value) : iCVValImpl(&value) {}

iCVValImpl::~iCVValImpl() = default;

iCVValImpl* iCVValImpl::FromInterface(cvval_interface* value) {
    // Only this module's values answer the very text this module holds.
    if (!value)
        return nullptr;
    // The pointer may lead to an object that this module did not make, so even asking for its name
    // runs under the guard, and a throw counts as foreign. The cast is valid only after the name's
    // address has matched.
    return HostGuard<iCVValImpl*>(nullptr, [&]() -> iCVValImpl* {
        return value->GetClassName() == kCVValName ? static_cast<iCVValImpl*>(value) : nullptr;
    });
}

const char* iCVValImpl::GetClassName() {
    return kCVValName;
}

// The Chain methods set the value and answer the same wrapper, so that calls can be strung
// together. The setter's guard swallows a failure, so the answer does not show whether the value
// was set.
cvval_interface* iCVValImpl::ChainBool(bool value) {
    SetBool(value);
    return this;
}
cvval_interface* iCVValImpl::ChainDouble(double value) {
    SetDouble(value);
    return this;
}
cvval_interface* iCVValImpl::ChainInt64(int64_t value) {
    SetInt64(value);
    return this;
}
cvval_interface* iCVValImpl::ChainLong(int32_t value) {
    SetLong(value);
    return this;
}
cvval_interface* iCVValImpl::ChainInt(int32_t value) {
    SetInt(value);
    return this;
}
// No length can be given here, so -1 makes the setter read up to the terminator; a null text gives
// the empty string.
cvval_interface* iCVValImpl::ChainWString(const char16_t* text) {
    SetWString(text, -1);
    return this;
}
cvval_interface* iCVValImpl::ChainString(const char* text) {
    SetString(text, -1);
    return this;
}

void iCVValImpl::SetBool(bool value) {
    HostGuardVoid([&] { m_value.SetBool(value); });
}
void iCVValImpl::SetDouble(double value) {
    HostGuardVoid([&] { m_value.SetDouble(value); });
}
void iCVValImpl::SetInt64(int64_t value) {
    HostGuardVoid([&] { m_value.SetInt64(value); });
}
void iCVValImpl::SetLong(int32_t value) {
    HostGuardVoid([&] { m_value.SetInt(value); });
}
void iCVValImpl::SetInt(int32_t value) {
    HostGuardVoid([&] { m_value.SetInt(value); });
}

void iCVValImpl::SetWString(const char16_t* text, int32_t length) {
    HostGuardVoid([&] {
        // Only -1 asks for the terminator to be searched. Anything lower is treated like a null
        // text and gives the empty string instead of a guessed length.
        if (!text || length < -1)
            m_value.SetEmptyString();
        else
            m_value.SetWString(text, LengthOf(text, length));
    });
}

void iCVValImpl::SetString(const char* text, int32_t length) {
    HostGuardVoid([&] {
        // The length counts bytes, and with an explicit length no terminator is needed.
        if (!text || length < -1)
            m_value.SetEmptyString();
        else
            m_value.SetBytes(text, LengthOf(text, length));
    });
}

void iCVValImpl::SetValue(cvval_interface* other) {
    HostGuardVoid([&] {
        iCVValImpl* source = FromInterface(other);
        // A null or foreign wrapper resets this value to undefined rather than leaving the old
        // content in place. Assigning a wrapper to itself changes nothing.
        if (!source)
            m_value.SetUndefined();
        else if (source != this)
            m_value.Assign(source->m_value, true);
    });
}

cvval_interface* iCVValImpl::Clone() {
    // Null is the answer when the copy fails. No pointer to the new wrapper is kept here.
    return HostGuard<cvval_interface*>(nullptr, [&] { return new iCVValImpl(m_value); });
}

cvval_interface* iCVValImpl::AppendString(cvval_interface* other) {
    HostGuardVoid([&] {
        if (iCVValImpl* source = FromInterface(other)) {
            // The other text is taken into a local before this value changes, because both may be
            // the same wrapper: appending a wrapper holding "ab" to itself gives "abab". A foreign
            // or null wrapper leaves the value as it was.
            const CNorqString text = TextOf(source->m_value);
            // An object or function is replaced by its text first.
            if (m_value.IsObjectOrFunction()) {
                // The text is complete in its own value before the move replaces the object, so
                // the object is still there while its toString runs.
                CVVal own(TextOf(m_value));
                m_value.MoveFrom(own);
            }
            m_value.Append(text.data(), text.size());
        }
    });
    return this;
}

const char* iCVValImpl::GetString() {
    return HostGuard<const char*>("", [&]() -> const char* {
        if (m_value.IsObjectOrFunction()) {
            // An object's text is made anew each time: the wrapper keeps
            // the last one, so that the pointer stays valid.
            m_text = TextOf(m_value);
            // The next call on an object overwrites m_text, so a plug-in that needs two such texts
            // at once must copy the first; CopyString does that in one step.
            return m_text.c_str();
        }
        return m_value.GetString(Ex()).c_str();
    });
}

const char16_t* iCVValImpl::GetWString(bool convert) {
    ToWString(convert);
    // The conversion's own answer is ignored and the cache is read instead. The cache is missing
    // only if it could not be allocated, and then the literal keeps the answer from being null. A
    // later wide conversion rewrites the same cache, so earlier pointers do not outlive it.
    return m_wide ? m_wide->c_str() : u"";
}

int32_t iCVValImpl::GetInt() {
    return HostGuard<int32_t>(0, [&] { return m_value.ToInt(); });
}

uint32_t iCVValImpl::GetUInt() {
    return HostGuard<uint32_t>(0, [&] { return m_value.ToUInt32(); });
}

int64_t iCVValImpl::GetInt64() {
    return HostGuard<int64_t>(0, [&] { return m_value.ToInt64(); });
}

double iCVValImpl::GetDouble() {
    // A value that already has a double form is read directly; only the others go through the
    // number conversion.
    return HostGuard<double>(
        0, [&] { return m_value.HasDoubleForm() ? m_value.RawDouble() : m_value.ToNumber(false); });
}

bool iCVValImpl::GetBool() {
    return HostGuard<bool>(false, [&] { return m_value.ToBool(); });
}

// Numbers name an element; so do all-digit texts of an array; other values
// the name id of their text.
int32_t iCVValImpl::GetPropertyKey(cvval_interface* object) {
    return HostGuard<int32_t>(0, [&] {
        iCVValImpl* in = FromInterface(object);
        Symt* table = in ? in->m_value.GetObject() : nullptr;
        // The text "12" gives element 12 when object wraps an array, but the name id of "12" when
        // it wraps a plain object or is null. A failure answers 0, which is also the key of the
        // first element.
        const bool array = m_value.IsNumber() || (table && table->IsArray());
        return m_value.ToPropertyKey(array);
    });
}

int32_t iCVValImpl::GetByteLength() {
    // Counts bytes without a terminator. For an object this makes the text anew and may run its
    // toString.
    return HostGuard<int32_t>(0, [&] { return static_cast<int32_t>(TextOf(m_value).size()); });
}

// Objects keep their object when converted (their text is made anew each
// time), as in the value's own wide conversion.
int32_t iCVValImpl::GetUtf8Length(bool convert) {
    return HostGuard<int32_t>(0, [&] {
        // With convert set, the wrapper's own value is changed to a string: a number stays a
        // string afterwards. Without it, anything but a string answers 0.
        if (convert && !m_value.IsObject())
            m_value.ConvertToString();
        if (!m_value.IsString())
            return 0;
        int32_t count = 0;
        // Counts characters by skipping UTF-8 continuation bytes, whose top two bits are 10. "aé"
        // is the bytes 61 C3 A9: 61 and C3 count, A9 masked with C0 gives 80 and does not, so the
        // answer is 2.
        for (unsigned char c : m_value.GetString())
            count += (c & 0xC0) != 0x80;
        return count;
    });
}

bool iCVValImpl::ToStringValue(cvval_interface* out) {
    return HostGuard<bool>(false, [&] {
        iCVValImpl* target = FromInterface(out);
        if (!target)
            return false;
        // The text is finished before the target is written, so out may be this very wrapper.
        CVVal text(TextOf(m_value));
        target->m_value.MoveFrom(text);
        return true;
    });
}

void iCVValImpl::SetUndefined() {
    HostGuardVoid([&] { m_value.SetUndefined(); });
}
void iCVValImpl::SetNull() {
    HostGuardVoid([&] { m_value.SetNull(); });
}
void iCVValImpl::SetNaN() {
    HostGuardVoid([&] { m_value.SetNaN(); });
}
void iCVValImpl::SetEmptyString() {
    HostGuardVoid([&] { m_value.SetEmptyString(); });
}

void* iCVValImpl::NewObject(int32_t classId) {
    return HostGuard<void*>(nullptr, [&]() -> void* {
        // Only a negative classId, which is a name id, selects a prototype; zero and above fall
        // back to the plain object. The old value is replaced, and the pointer answered is the
        // object that this wrapper holds, so it is good only while something still owns that
        // object.
        m_value.NewObjectWithPrototype(classId < 0 ? classId : GetAtoms().object, Ex());
        return m_value.GetObject();
    });
}

void* iCVValImpl::NewArray() {
    return HostGuard<void*>(nullptr, [&]() -> void* {
        m_value.NewObjectWithPrototype(GetAtoms().array, Ex());
        return m_value.GetObject();
    });
}

void iCVValImpl::DeleteProperty(int32_t key) {
    HostGuardVoid([&] {
        if (Symt* table = m_value.GetObject())
            table->Remove(key);
    });
}

void iCVValImpl::SetProperty(int32_t key, cvval_interface* value) {
    HostGuardVoid([&] {
        Symt* table = m_value.GetObject();
        iCVValImpl* source = FromInterface(value);
        if (!table || !source)
            return;
        // kTake hands over the value it is given, so a local copy is passed and the caller's
        // wrapper keeps its own. If that value is an object, wrapper and property then share it.
        CVVal copy(source->m_value);
        table->SetOwnProperty(key, copy, Symt::kTake);
    });
}

cvval_interface* iCVValImpl::GetProperty(int32_t key) {
    return HostGuard<cvval_interface*>(nullptr, [&] {
        Symt* table = m_value.GetObject();
        // Only the object's own properties are searched. A missing one answers a wrapper holding
        // undefined, just like a stored undefined; GetPropertyInto tells the two apart. Null means
        // that the operation failed.
        const CVVal* found = table ? table->FindOwnProperty(key, 0) : nullptr;
        return new iCVValImpl(found ? *found : UndefinedValue());
    });
}

int32_t iCVValImpl::GetLength() {
    return HostGuard<int32_t>(0, [&] {
        Symt* table = m_value.GetObject();
        return table ? table->Length() : 0;
    });
}

bool iCVValImpl::IsEmpty() {
    Symt* table = m_value.GetObject();
    // Looks at the stored entries, named ones included, and not at the length that GetLength
    // answers. A value that is not an object counts as empty.
    return !table || table->EntryCount() == 0;
}

void iCVValImpl::Push(cvval_interface* value) {
    HostGuardVoid([&] {
        Symt* table = m_value.GetObject();
        iCVValImpl* source = FromInterface(value);
        // Plain objects, foreign wrappers and null are ignored without a sign to the caller.
        if (table && source && table->IsArray())
            table->Push(source->m_value);
    });
}

void iCVValImpl::Unshift(cvval_interface* value) {
    HostGuardVoid([&] {
        Symt* table = m_value.GetObject();
        iCVValImpl* source = FromInterface(value);
        if (table && source && table->IsArray())
            table->Unshift(source->m_value);
    });
}

// True says that the value had entries, not that an element was moved: out is written only when
// the table gave one, and otherwise keeps what it held. Pop and Shift therefore start from a
// defined value. The element goes through a local, so out is untouched until the table has
// finished its change.
bool iCVValImpl::TakeElement(bool last, CVVal& out) {
    if (IsEmpty())
        return false;
    Symt* table = m_value.GetObject();
    CVVal element;
    if (last ? table->Pop(element) : table->Shift(element))
        out.MoveFrom(element);
    return true;
}

cvval_interface* iCVValImpl::Pop() {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        CVVal element(0);
        // Null tells an empty array from one that gave an element, even an undefined one.
        return TakeElement(true, element) ? new iCVValImpl(element) : nullptr;
    });
}

cvval_interface* iCVValImpl::Shift() {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        CVVal element(0);
        return TakeElement(false, element) ? new iCVValImpl(element) : nullptr;
    });
}

// The key walk answers property keys: name ids and element numbers, the
// keys that GetProperty, SetProperty and DeleteProperty take.
int32_t iCVValImpl::FirstKey() {
    // A whole walk over the keys -7, 0 and 2 runs: FirstKey answers -7, NextKey(-7) answers 0,
    // NextKey(0) answers 2, and NextKey(2) answers kNoKey. Names come before elements because
    // their ids are negative.
    Symt* table = m_value.GetObject();
    if (!table || table->EntryCount() == 0)
        return kNoKey;
    return table->PropertyKey(table->Entries().front());
}

int32_t iCVValImpl::LastKey() {
    Symt* table = m_value.GetObject();
    if (!table || table->EntryCount() == 0)
        return kNoKey;
    return table->PropertyKey(table->Entries().back());
}

int32_t iCVValImpl::NextKey(int32_t key) {
    Symt* table = m_value.GetObject();
    if (!table || key == kNoKey)
        return kNoKey;
    // The step is found by comparing keys, not from a remembered position, so the current key may
    // be deleted during the walk and the next one is still found.
    const size_t at = UpperEntry(*table, key);
    return at < table->EntryCount() ? table->PropertyKey(table->Entries()[at]) : kNoKey;
}

int32_t iCVValImpl::PrevKey(int32_t key) {
    Symt* table = m_value.GetObject();
    if (!table)
        return kNoKey;
    // Unlike NextKey, this accepts kNoKey as a start: it lies above the other keys, so the answer
    // is the last key and a backward walk can begin there.
    const size_t at = LowerEntry(*table, key);
    return at > 0 ? table->PropertyKey(table->Entries()[at - 1]) : kNoKey;
}

int32_t iCVValImpl::TestFlags(int32_t mask) {
    // The answer holds the bits that are set in both, so with a mask of several bits nonzero means
    // at least one of them, not all.
    return static_cast<int32_t>(m_value.GetTypeWord() & static_cast<uint32_t>(mask));
}

// Only the read-only bit may be changed from outside: other bits would make
// the value claim a type its content does not have.
int32_t iCVValImpl::SetFlags(int32_t mask) {
    m_value.SetAttributeFlags(static_cast<uint32_t>(mask) & kValueReadOnly);
    // Answers the mask as it was passed, including bits that were filtered out, so it does not
    // report what was really set.
    return mask;
}

int32_t iCVValImpl::ClearFlags(int32_t mask) {
    m_value.ClearAttributeFlags(static_cast<uint32_t>(mask) & kValueReadOnly);
    // Answers the complement of the whole mask, not the flags that remain: a mask of 1 gives -2.
    return ~mask;
}

bool iCVValImpl::IsObject() {
    return m_value.IsObject();
}
bool iCVValImpl::IsArray() {
    Symt* table = m_value.GetObject();
    return table && table->IsArray();
}
bool iCVValImpl::IsFunction() {
    return m_value.IsFunction();
}
bool iCVValImpl::IsString() {
    return (m_value.GetTypeWord() & kKindString) != 0;
}
bool iCVValImpl::IsDouble() {
    // The bits of the type constant must all be set; a plain nonzero test would also accept a
    // value that shares only some of them. Comparing after the mask lets other bits, such as the
    // read-only one, be present.
    return (m_value.GetTypeWord() & kTypeDouble) == kTypeDouble;
}
bool iCVValImpl::IsInt() {
    return (m_value.GetTypeWord() & kTypeInt) == kTypeInt;
}
bool iCVValImpl::IsNonNegativeInt() {
    // The raw integer means something only for an integer value, so the type test must come first.
    return IsInt() && m_value.RawInt() >= 0;
}
bool iCVValImpl::IsNumber() {
    return (m_value.GetTypeWord() & kKindNumber) != 0;
}
bool iCVValImpl::IsUndefined() {
    return (m_value.GetTypeWord() & kKindUndefined) != 0;
}
bool iCVValImpl::IsNull() {
    return (m_value.GetTypeWord() & kKindNull) != 0;
}
bool iCVValImpl::IsNaN() {
    return HostGuard<bool>(false, [&] { return m_value.IsNaN(); });
}
bool iCVValImpl::IsFinite() {
    return HostGuard<bool>(false, [&] { return m_value.IsFinite(); });
}
int32_t iCVValImpl::ClassifyNonFinite() {
    return m_value.ClassifyNonFinite();
}
bool iCVValImpl::IsBool() {
    return (m_value.GetTypeWord() & kKindBool) != 0;
}

// The flag has no effect here. The answer points to the std::u16string that the wrapper owns:
// later calls refill the same string, and it goes with the wrapper.
void* iCVValImpl::ToWString(bool) {
    return HostGuard<void*>(nullptr, [&]() -> void* {
        if (!m_wide)
            m_wide = std::make_unique<std::u16string>();
        if (m_value.IsObjectOrFunction())
            Utf8ToWide(TextOf(m_value), *m_wide);
        else
            *m_wide = m_value.ToWString(Ex());
        return m_wide.get();
    });
}

bool iCVValImpl::GetPropertyInto(int32_t key, cvval_interface* out) {
    return HostGuard<bool>(false, [&] {
        iCVValImpl* target = FromInterface(out);
        Symt* table = m_value.GetObject();
        // Writing into this wrapper would replace the value that holds the table while found still
        // points into it. When the call is refused here, out stays unchanged.
        if (!target || target == this || !table)
            return false;
        if (const CVVal* found = table->FindOwnProperty(key, 0)) {
            target->m_value.Assign(*found, true);
            return true;
        }
        // Clears whatever out held before, so a missing property cannot pass for an earlier
        // result; the false answer marks it as missing.
        target->m_value.SetUndefined();
        return false;
    });
}

bool iCVValImpl::PopInto(cvval_interface* out) {
    return HostGuard<bool>(false, [&] {
        iCVValImpl* target = FromInterface(out);
        // The wrapper itself is refused as target, since the element would replace the array it
        // was taken from.
        return target && target != this && TakeElement(true, target->m_value);
    });
}

bool iCVValImpl::ShiftInto(cvval_interface* out) {
    return HostGuard<bool>(false, [&] {
        iCVValImpl* target = FromInterface(out);
        return target && target != this && TakeElement(false, target->m_value);
    });
}

int32_t iCVValImpl::CopyString(char* buffer, int32_t size) {
    return HostGuard<int32_t>(0, [&] { return CopyTextOut(TextOf(m_value), buffer, size); });
}

int32_t iCVValImpl::ToWideBuffer(char16_t* buffer, int32_t count, bool convert) {
    return HostGuard<int32_t>(0, [&] {
        if (!m_value.IsObjectOrFunction())
            return m_value.ToWideBuffer(buffer, count, convert);
        // An object is converted through a temporary, so the wrapper keeps its object whatever
        // convert says. The temporary is already a string, hence false in the next call.
        CVVal text(TextOf(m_value));
        return text.ToWideBuffer(buffer, count, false);
    });
}

} // namespace QVB
