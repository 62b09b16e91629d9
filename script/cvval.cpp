// QVB::CVVal: construction, conversions, equality, ordering, arithmetic,
// number and radix texts.
#include "script/cvval.h"

#include "foundation/c_locale.h"
#include "foundation/key_hash.h"
#include "script/function.h"
#include "script/script_pools.h"
#include "script/symt.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>

namespace QVB {

// Implements a script value that is undefined, null, a bool, an integer, a double, a text or an
// object, and that can keep other readings of itself: bits in m_type tell which cached forms hold.
// Reads such as ToNumber, ToInt and GetString fill these caches even on const values, and writers
// reset m_type so that stale ones no longer count. Copies share a text buffer until a writer asks
// OwnText for its own, while tables and functions are counted. The function pointer and the double
// occupy one field, so a held function is dropped before a number is stored.
void (*g_objectToText)(const CVVal& value, CNorqString& out, CCorvelExecuter* executer) = nullptr;
// Both hooks start as null and are tested before use: without the first an object's text is
// "[object <class>]", without this one NewObjectWithPrototype makes a plain table.
void (*g_setStandardPrototype)(CVVal& value, int32_t classAtom,
                               CCorvelExecuter* executer) = nullptr;

namespace {

// Allocated once and not deleted, so a reference handed out by GetString stays valid even while
// static objects are destroyed at exit.
const CNorqString& EmptyText() {
    static const CNorqString* empty = new CNorqString();
    return *empty;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether the bytes after a number are only white space.
bool OnlySpaceFrom(const char* p) {
    // The cast matters: isspace is undefined for negative values, which bytes above 127 would give
    // where char is signed. An empty rest counts as white space only.
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return *p == 0;
}

bool AddOverflows(int32_t a, int32_t b, int32_t& r) {
    return __builtin_add_overflow(a, b, &r);
}
bool SubOverflows(int32_t a, int32_t b, int32_t& r) {
    return __builtin_sub_overflow(a, b, &r);
}
bool MulOverflows(int32_t a, int32_t b, int32_t& r) {
    return __builtin_mul_overflow(a, b, &r);
}

// Truncation toward zero into 64 bits; NaN and out-of-range values give the
// smallest 64-bit integer, as the processor's conversion does.
int64_t TruncToInt64(double d) {
    // The bounds differ on purpose: 2^63 itself does not fit in 64 bits, while -2^63 does. Testing
    // first is needed because the cast of an unfit double is undefined.
    if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// The digits of a radix-r integer text (blanks, a sign and in radix 16 a
// "0x" prefix first) as a double, for numbers that do not fit in 64 bits.
double ReadRadixDigits(const char* p, int radix) {
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    double value = 0;
    for (;; ++p) {
        const int c = static_cast<unsigned char>(*p);
        // 99 is above the largest radix, 36, so a character that is neither digit nor letter ends
        // the loop just as a digit too large for the radix does. In radix 16 "1f" gives 1, then 1
        // * 16 + 15 = 31.
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'z' ? c - 'a' + 10
                          : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                                 : 99;
        if (digit >= radix)
            break;
        value = value * radix + digit;
    }
    return negative ? -value : value;
}

// The longest 64-bit number takes 20 characters with its sign, so 24 are enough and the result of
// to_chars needs no test. It writes no end mark, hence the explicit length.
void AppendDecimal(CNorqString& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

} // namespace

// ---------------------------------------------------------------------
// Key atoms

int32_t KeyToAtom(const char* text, int32_t length) {
    if (!text)
        text = "";
    return GetKeyRegistry()->Intern(text, length);
}

const CNorqString& AtomToKey(int32_t atom) {
    return GetKeyRegistry()->GetName(atom);
}

int32_t HashKey(const char* text, int32_t length) {
    return HashStringKey(text ? text : "", static_cast<uint32_t>(length));
}

// Interned on first use and then kept, so that special names are recognised by comparing numbers
// instead of texts.
const ValueAtoms& GetValueAtoms() {
    static const ValueAtoms atoms{KeyToAtom("true"),      KeyToAtom("false"), KeyToAtom("null"),
                                  KeyToAtom("undefined"), KeyToAtom("Array"), KeyToAtom("Object")};
    return atoms;
}

// NaN fails the range test, so it needs no case of its own. 5.0 passes, 5.5 and 2147483648.0 do
// not.
bool CVVal::IsExactInt32(double x) {
    return x >= -2147483648.0 && x <= 2147483647.0 && x == std::trunc(x);
}

// ---------------------------------------------------------------------
// Construction

CVVal::CVVal(const char* text) : m_type(kTypeString) {
    // An empty text gets no buffer. m_text may therefore be null in a string value, and code that
    // reads it directly has to test for that, as GetString does.
    if (text && *text)
        m_text = AllocStringBuffer(text, std::strlen(text));
}

CVVal::CVVal(const char* bytes, size_t length) : m_type(kTypeString) {
    if (bytes && length)
        m_text = AllocStringBuffer(bytes, length);
}

CVVal::CVVal(const std::string& text) : m_type(kTypeString) {
    if (!text.empty())
        m_text = AllocStringBuffer(text.data(), text.size());
}

CVVal::CVVal(const char16_t* wide) : m_type(kTypeString) {
    SetWString(wide);
}
CVVal::CVVal(const char16_t* wide, size_t length) : m_type(kTypeString) {
    SetWString(wide, length);
}
CVVal::CVVal(const std::u16string& wide) : m_type(kTypeString) {
    SetWString(wide.data(), wide.size());
}

// Takes over the caller's hold on the function: no holder is added, yet DropFunction will give one
// up later. The table constructor below instead counts its own reference.
CVVal::CVVal(IFunction* function) : m_type(kTypeObject), m_int(function ? 1 : 0), m_fn(function) {}

CVVal::CVVal(Symt* table) : m_type(kTypeObject), m_int(table ? 1 : 0), m_obj(table) {
    if (table)
        table->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

// Copying m_double also carries a function pointer across, since the two share the field, and
// zeroing it in the source keeps the function from being released twice. The attribute bits do not
// travel with the value, and the source is left as the integer 0.
CVVal::CVVal(CVVal&& other) noexcept
    : m_type(other.m_type & ~kAttributeMask), m_int(other.m_int), m_double(other.m_double),
      m_text(other.m_text), m_obj(other.m_obj) {
    other.m_text = nullptr;
    other.m_obj = nullptr;
    other.m_double = 0.0;
    other.m_type = kTypeInt;
    other.m_int = 0;
}

CVVal& CVVal::operator=(CVVal&& other) noexcept {
    if (this != &other)
        other.MoveTo(*this);
    return *this;
}

// The atoms of true, false, null and undefined give those values; another atom gives a new, empty
// table of that class. The bool type is set directly, so it is a bool in each mode, unlike the
// result of SetBool.
CVVal CVVal::FromAtom(int32_t atom, bool tracked) {
    const ValueAtoms& a = GetValueAtoms();
    CVVal v;
    if (atom == a.trueAtom || atom == a.falseAtom) {
        v.m_type = kTypeBool;
        v.m_int = atom == a.trueAtom ? 1 : 0;
    } else if (atom == a.nullAtom) {
        v.SetNull();
    } else if (atom == a.undefinedAtom) {
        v.SetUndefined();
    } else {
        v.SetObject(Symt::Allocate(atom, tracked));
    }
    return v;
}

CVVal CVVal::FromBool(bool value) {
    CVVal v;
    v.SetBool(value);
    return v;
}

CVVal CVVal::FromInt64(int64_t value) {
    CVVal v;
    v.SetInt64(value);
    return v;
}

CVVal* CVVal::CloneToHeap() const {
    CVVal* copy = new CVVal(*this);
    // The attribute bits are added only once the copy holds its value, so that the clone carries
    // them too.
    copy->m_type |= (m_type & kAttributeMask);
    return copy;
}

// ---------------------------------------------------------------------
// Assignment and release

void CVVal::ReleaseObject() {
    Symt* table = m_obj;
    if (!table)
        return;
    // The field is emptied first, so the value no longer points at the table while its release
    // runs.
    m_obj = nullptr;
    Symt::Release(table);
}

void CVVal::DropFunction() {
    if (IFunction* function = HeldFunction()) {
        m_fn = nullptr;
        IFunction::ReleaseHolder(function);
    }
}

// Lets go of the table, the function and the text. For an object value m_int says whether
// something is held, so it falls back to 0. A shared buffer is released even when releaseBuffer is
// false, because clearing it would blank the text of the other values that use it.
void CVVal::ClearHeld(bool releaseBuffer) {
    bool held = m_obj || HeldFunction();
    ReleaseObject();
    DropFunction();
    if (held && (m_type & kKindMask) == kKindObject)
        m_int = 0;
    if (m_text) {
        if (releaseBuffer || IsSharedStringBuffer(m_text)) {
            ReleaseStringBuffer(m_text);
            m_text = nullptr;
        } else {
            m_text->clear();
        }
    }
}

// Each writer of the text comes through here or makes the same test, since writing to a shared
// buffer would change other values. With keep false the old text is not copied out of a shared
// buffer, but a buffer that is already private still holds it, so callers clear or overwrite the
// result.
CNorqString& CVVal::OwnText(bool keep) const {
    if (!m_text) {
        m_text = AllocStringBuffer(nullptr, 0);
    } else if (IsSharedStringBuffer(m_text)) {
        CNorqString* own = keep ? AllocStringBuffer(m_text->data(), m_text->size())
                                : AllocStringBuffer(nullptr, 0);
        ReleaseStringBuffer(m_text);
        m_text = own;
    }
    return *m_text;
}

// Does nothing for a read-only target or for itself. With release false the text buffer may stay
// behind for later use; the type alone decides whether it counts.
void CVVal::Assign(const CVVal& source, bool release) {
    if (&source == this || IsReadOnly())
        return;
    const uint32_t type = source.BaseType();
    switch (type) {
    case kTypeString:
        if (release)
            ReleaseObject();
        // Needed even when release is false: the number cached for a string is written to the
        // field that holds the function pointer.
        DropFunction();
        if (source.m_text && !source.m_text->empty()) {
            // Copies share the text; a writer takes its own buffer first.
            if (m_text != source.m_text) {
                ShareStringBuffer(source.m_text);
                ReleaseStringBuffer(m_text);
                m_text = source.m_text;
            }
        } else if (m_text) {
            ReleaseStringBuffer(m_text);
            m_text = nullptr;
        }
        // Only the bare type is set, so numbers the source had cached are not taken over; the copy
        // reads its text again when asked for a number.
        m_type = kTypeString;
        return;
    case kTypeObject: {
        if (source.m_obj != m_obj) {
            if (source.m_obj)
                source.m_obj->m_refCount.fetch_add(1, std::memory_order_relaxed);
            ReleaseObject();
            m_obj = source.m_obj;
        }
        // Copies share the function object. The field is written in every
        // case: before, it may have held this value's double.
        IFunction* previous = HeldFunction();
        if (source.m_fn != previous && source.m_fn)
            source.m_fn->AddHolder();
        m_fn = source.m_fn;
        if (previous != m_fn)
            IFunction::ReleaseHolder(previous);
        if (release && m_text) {
            ReleaseStringBuffer(m_text);
            m_text = nullptr;
        }
        m_type = kTypeObject;
        // For objects m_int is a flag, 1 while a table or a function is held. ToBool, ToNumber and
        // the comparisons read it directly.
        m_int = (m_obj || m_fn) ? 1 : 0;
        return;
    }
    default:
        break;
    }
    if (release)
        Clear(true);
    else
        DropFunction();
    m_type = type;
    switch (type) {
    case kTypeDouble:
        m_double = source.m_double;
        break;
    case kTypeInt:
    case kTypeBool:
        m_int = source.m_int;
        break;
    default:
        m_int = 0;
        break;
    }
}

void CVVal::SetEmptyString() {
    Clear(true);
    m_type = kTypeString;
}

// Legacy mode gets the integer 0 in place of NaN, so callers cannot count on a double afterwards.
void CVVal::SetNaN() {
    if (IsLegacyMode()) {
        SetInt(0);
        return;
    }
    Clear(true);
    m_type = kTypeDouble;
    m_double = kNaN;
}

// A number beyond 32 bits becomes its decimal text, which keeps every digit where a double loses
// some above 2^53: 3000000000 is stored as "3000000000". ToInt64 reads such a text back exactly.
void CVVal::SetInt64(int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
        SetInt(static_cast<int32_t>(value));
        return;
    }
    Clear(true);
    m_type = kTypeString;
    m_text = AllocStringBuffer(nullptr, 0);
    AppendDecimal(*m_text, value);
}

// Unlike SetInt64, a large count becomes a double, so it remains a number for arithmetic and
// comparison.
void CVVal::SetCount(uint64_t count) {
    if (count <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        SetInt(static_cast<int32_t>(count));
    else
        SetDouble(static_cast<double>(count));
}

// Only full Ecma mode has a separate bool type; in the other modes true and false are the integers
// 1 and 0, and their text is "1" or "0".
void CVVal::SetBool(bool value) {
    Clear(true);
    m_type = IsFullEcmaMode() ? kTypeBool : kTypeInt;
    m_int = value ? 1 : 0;
}

void CVVal::SetDouble(double value) {
    Clear(true);
    m_type = kTypeDouble;
    m_double = value;
}

// In legacy mode undefined is the integer 0, as null is below, so the two cannot be told apart
// there.
void CVVal::SetUndefined() {
    Clear(true);
    m_type = IsLegacyMode() ? kTypeInt : kTypeUndefined;
    m_int = 0;
}

void CVVal::SetNull() {
    Clear(true);
    m_type = IsLegacyMode() ? kTypeInt : kTypeNull;
    m_int = 0;
}

void CVVal::SetCString(const char* text) {
    SetBytes(text, text ? std::strlen(text) : 0);
}

// A text whose first byte is zero counts as empty, whatever the length. A private buffer is kept
// and written again to save an allocation, while a shared one is given back first, because its
// other users still need the old text.
void CVVal::SetBytes(const char* bytes, size_t length) {
    ReleaseObject();
    DropFunction();
    m_type = kTypeString;
    if (!bytes || length == 0 || bytes[0] == 0) {
        if (m_text && IsSharedStringBuffer(m_text)) {
            ReleaseStringBuffer(m_text);
            m_text = nullptr;
        } else if (m_text) {
            m_text->clear();
        }
        return;
    }
    if (m_text && IsSharedStringBuffer(m_text)) {
        ReleaseStringBuffer(m_text);
        m_text = nullptr;
    }
    if (m_text)
        m_text->assign(bytes, length);
    else
        m_text = AllocStringBuffer(bytes, length);
}

void CVVal::SetWString(const char16_t* wide, size_t length) {
    CNorqString utf8;
    if (wide)
        WideCharsToUtf8(wide, length, utf8);
    SetBytes(utf8.data(), utf8.size());
}

void CVVal::SetWString(const char16_t* wide) {
    CNorqString utf8;
    WideToUtf8(wide, utf8);
    SetBytes(utf8.data(), utf8.size());
}

void CVVal::SetAtom(int32_t atom) {
    const ValueAtoms& a = GetValueAtoms();
    if (atom == a.nullAtom)
        SetNull();
    else if (atom == a.undefinedAtom)
        SetUndefined();
    else
        SetObject(Symt::Allocate(atom, false));
}

// The new table is counted before Clear runs: if it is the table already held here, Clear could
// otherwise drop its last reference.
void CVVal::SetObject(Symt* table) {
    if (table)
        table->m_refCount.fetch_add(1, std::memory_order_relaxed);
    Clear(true);
    m_obj = table;
    // Written even for a value that held no function, because the field may still contain the bits
    // of a double.
    m_fn = nullptr;
    m_type = kTypeObject;
    m_int = table ? 1 : 0;
}

// Puts a function into the value and leaves a table of an object value in place. Without clone the
// caller's hold passes to the value. For a value of another kind the shared field is set to null
// first; otherwise the bits of an old double would be taken for the previous function and
// released.
void CVVal::SetFunction(IFunction* function, bool clone) {
    if ((m_type & kKindMask) != kKindObject) {
        Clear(true);
        m_fn = nullptr;
        m_type = kTypeObject;
    }
    if (m_fn != function) {
        IFunction* previous = m_fn;
        m_fn = (function && clone) ? function->Clone() : function;
        IFunction::ReleaseHolder(previous);
    }
    m_int = m_fn ? 1 : 0;
}

// ---------------------------------------------------------------------
// Objects

void CVVal::ShareObject(Symt* table) {
    // Changes the table only: type, text and a held function stay as they are. Sharing the table
    // already held leaves its count alone.
    if (table != m_obj) {
        if (table)
            table->m_refCount.fetch_add(1, std::memory_order_relaxed);
        ReleaseObject();
        m_obj = table;
    }
    if (m_obj)
        m_int = 1;
}

// Takes over the caller's reference, so the count is not raised as it is in SetObject.
// DetachObject is the counterpart that hands a reference out.
void CVVal::AdoptObject(Symt* table) {
    Clear(true);
    m_obj = table;
    m_fn = nullptr;
    m_type = kTypeObject;
    m_int = table ? 1 : 0;
}

Symt* CVVal::DetachObject() {
    Symt* table = m_obj;
    // Emptied before SetInt so that setting the value cannot release the table; its reference now
    // belongs to the caller.
    m_obj = nullptr;
    SetInt(0);
    return table;
}

Symt* CVVal::GetTrackedObject() const {
    return (m_obj && m_obj->TestFlag(Symt::kFlagTracked)) ? m_obj : nullptr;
}

uint32_t CVVal::ObjectFlags() const {
    return m_obj ? m_obj->GetFlags() : 0;
}

void CVVal::ObjectFlagSet(uint32_t flag) {
    if (m_obj)
        m_obj->SetFlag(flag);
}

int32_t CVVal::ObjectClassAtom() const {
    return m_obj ? m_obj->GetClassKey() : 0;
}

void CVVal::NewObject(int32_t classAtom) {
    SetObject(Symt::Allocate(classAtom, true));
}

// Always makes the table, but only the classes Array and Object go on to the prototype hook, and
// not in legacy mode. Without an executer the current one of the thread is used.
void CVVal::NewObjectWithPrototype(int32_t classAtom, CCorvelExecuter* executer) {
    NewObject(classAtom);
    if (IsLegacyMode() || !g_setStandardPrototype)
        return;
    const ValueAtoms& a = GetValueAtoms();
    if (classAtom == a.arrayAtom || classAtom == a.objectAtom) {
        if (!executer)
            executer = GetThreadScriptState().currentExecuter;
        g_setStandardPrototype(*this, classAtom, executer);
    }
}

// ---------------------------------------------------------------------
// Conversions

bool CVVal::ToBool() const {
    // A text is true when it is not empty, so "0" and "false" are both true. An object is true
    // while it holds a table or a function; undefined and null are false, and so is NaN.
    switch (BaseType()) {
    case kTypeBool:
    case kTypeInt:
    case kTypeObject:
        return m_int != 0;
    case kTypeString:
        return m_text && !m_text->empty();
    case kTypeDouble:
        return m_double != 0.0 && !std::isnan(m_double);
    default:
        return false;
    }
}

// Strict reading exists only in full Ecma mode, where undefined and a text that is not wholly a
// number give NaN. An object counts as 1 or 0. Because the caches are written through const, one
// value must not be read by two threads at once.
double CVVal::ToNumber(bool strict) const {
    strict = strict && IsFullEcmaMode();
    switch (BaseType()) {
    case kTypeUndefined:
        return strict ? kNaN : 0.0;
    case kTypeNull:
        return 0.0;
    case kTypeBool:
    case kTypeInt:
    case kTypeObject:
        return m_int;
    case kTypeDouble:
        return m_double;
    default:
        break;
    }
    // A string: its cached number, or the text read with the comma option.
    if (HasDoubleForm())
        return m_double;
    if (!m_text || m_text->empty()) {
        m_double = 0.0;
        m_type |= kFormDouble;
        return 0.0;
    }
    double d = 0;
    int used = 0;
    // With the comma option "12,5" reads as 12.5. "12abc" reads as 12 with the rest left over:
    // lenient reading returns 12, strict reading NaN, and neither is cached.
    bool ok = ParseNumber(m_text->c_str(), d, false, true, &used);
    bool whole = ok && OnlySpaceFrom(m_text->c_str() + used);
    if (whole) {
        // Strict and lenient reading agree only when the whole text is a
        // number; only then is the number kept as a cache.
        m_double = d;
        m_type |= kFormDouble;
        return d;
    }
    if (strict)
        return kNaN;
    return ok ? d : 0.0;
}

// Caches the result only when nothing is lost. 3.0 is remembered as 3, while 3.9 returns 3 and
// stays a double.
int32_t CVVal::ToInt() const {
    if (HasIntForm())
        return m_int;
    double x = ToNumber(false);
    if (IsExactInt32(x)) {
        m_int = static_cast<int32_t>(x);
        m_type |= kFormInt;
        // A number value has one leading form, so a whole double turns into an integer here. A
        // string keeps both, as they are only readings of its text.
        if ((m_type & kKindMask) == kKindNumber)
            m_type &= ~kFormDouble;
        return m_int;
    }
    // NaN and numbers beyond 32 bits give the smallest integer, since casting them would be
    // undefined: 3e9 gives -2147483648. The lower limit lies one further out because -2147483648.5
    // still truncates into range.
    if (std::isnan(x) || x >= 2147483648.0 || x <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int64_t CVVal::ToInt64() const {
    switch (BaseType()) {
    case kTypeBool:
    case kTypeInt:
    case kTypeObject:
        return m_int;
    case kTypeDouble:
        return TruncToInt64(m_double);
    default:
        break;
    }
    // Read as a 64-bit integer and not through a double, so long texts keep their last digits.
    // Reading stops at the first character that does not fit: "12abc" gives 12, and texts such as
    // "undefined" give 0.
    const CNorqString& text = GetString();
    if (text.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : v;
}

// A double is reduced modulo 2^32: 4294967297.0 gives 1, and -1.0 leaves -1, which is lifted to
// 4294967295. Infinity and NaN give 0.
uint32_t CVVal::ToUInt32() const {
    if (IsNumber() && HasDoubleForm()) {
        double d = std::trunc(m_double);
        if (!std::isfinite(d))
            return 0;
        d = std::fmod(d, 4294967296.0);
        if (d < 0)
            d += 4294967296.0;
        return static_cast<uint32_t>(d);
    }
    return static_cast<uint32_t>(ToInt());
}

// Stores the source as a number. Unlike ToNumber it takes no decimal comma, so "12,5" gives 12,
// and a text with no number at its start gives SetNaN's result. With asInteger the fraction is
// cut: -7.9 becomes -7. The test for itself comes first because SetInt(0) would wipe out the
// source.
void CVVal::ToNumeric(const CVVal& source, bool asInteger) {
    if (&source == this)
        return;
    SetInt(0);
    auto storeNumber = [this, asInteger](double d) {
        if (asInteger && std::isfinite(d)) {
            // Truncated as a double: a number past the 64-bit range keeps
            // its sign and magnitude.
            const double t = std::trunc(d);
            if (IsExactInt32(t))
                SetInt(static_cast<int32_t>(t));
            else
                SetDouble(t);
        } else {
            SetDouble(d);
        }
    };
    switch (source.BaseType()) {
    case kTypeUndefined:
        SetNaN();
        return;
    case kTypeNull:
        return;
    case kTypeBool:
    case kTypeInt:
        m_int = source.m_int;
        return;
    case kTypeDouble:
        storeNumber(source.m_double);
        return;
    default:
        break;
    }
    double d = 0;
    if (!ParseNumber(source.GetString().c_str(), d, false, false, nullptr)) {
        SetNaN();
        return;
    }
    storeNumber(d);
}

// Reads a number at the start of the text and reports through consumed how far it got, counted
// from the start of text with the blanks: "  12abc" gives 12 and 4. When nothing can be read
// consumed is 0. With wholeText only white space may follow the number.
bool CVVal::ParseNumber(const char* text, double& out, bool wholeText, bool comma, int* consumed) {
    if (!text)
        return false;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // Leading zeros are dropped down to the last, so they use up none of the characters read
    // below. One must stay, both for "000" and for the "0" of "0x".
    while (p[0] == '0' && p[1] == '0')
        ++p;
    // At most 48 characters take part in the reading.
    char buf[49];
    size_t n = 0;
    while (n < 48 && p[n]) {
        buf[n] = p[n];
        ++n;
    }
    buf[n] = 0;
    char* end = buf;
    if (std::isdigit(static_cast<unsigned char>(buf[0])) && (buf[1] == 'x' || buf[1] == 'X')) {
        errno = 0;
        unsigned long long v = std::strtoull(buf, &end, 16);
        // The unsigned reading is 32 bits wide: larger texts saturate.
        if (v > 0xFFFFFFFFull)
            v = 0xFFFFFFFFull;
        out = static_cast<double>(v);
    } else {
        out = strtod_l(buf, &end, GetCLocale());
        // The C locale stops at a comma. Turning it into a point in the local copy and reading
        // again makes ",5" into 0.5 and "12,5" into 12.5, without touching the caller's text.
        if (comma && *end == ',') {
            *end = '.';
            out = strtod_l(buf, &end, GetCLocale());
        }
    }
    bool read = end > buf;
    if (consumed)
        *consumed = read ? static_cast<int>((p - text) + (end - buf)) : 0;
    if (!read)
        return false;
    if (wholeText)
        return OnlySpaceFrom(p + (end - buf));
    return true;
}

// Parses before it writes, so the text may belong to this value. "12px" stores 12 and returns 2; a
// return of 0 means that nothing was read.
int CVVal::ParseNumberPrefix(const char* text) {
    double d = 0;
    int used = 0;
    if (ParseNumber(text, d, false, false, &used)) {
        SetDouble(d);
        return used;
    }
    SetNaN();
    return 0;
}

void CVVal::NumberToText(double value, CNorqString& out) {
    out.clear();
    if (IsEcmaMode()) {
        if (std::isnan(value)) {
            out = "NaN";
            return;
        }
        if (std::isinf(value)) {
            out = value < 0 ? "-Infinity" : "Infinity";
            return;
        }
    }
    // "%.15g" in the C locale: to_chars with a precision is exactly that
    // and does not look at the thread's locale.
    char buf[48];
    // Fifteen digits hide the rounding of binary fractions, so 0.1 + 0.2 is written "0.3". From
    // 1e15 on the exponent form appears: "1e+15".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    out.assign(buf, r.ptr - buf);
}

// The reference points to the value's own buffer, so it holds only until the value changes. The
// text of a number is built once and then found again by its form bit.
const CNorqString& CVVal::GetString(CCorvelExecuter* executer) const {
    if (!HasTextForm())
        BuildString(executer);
    return m_text ? *m_text : EmptyText();
}

void CVVal::BuildString(CCorvelExecuter* executer) const {
    // The text of a table is built on each call and not marked as cached, because the table can
    // change without this value knowing. A function without a table goes on to the primitive text,
    // which is its integer field, "1".
    if (BaseType() == kTypeObject && m_obj) {
        OwnText(false).clear();
        if (!executer)
            executer = GetThreadScriptState().currentExecuter;
        if (g_objectToText) {
            g_objectToText(*this, *m_text, executer);
        } else {
            m_text->append("[object ");
            m_text->append(AtomToKey(m_obj->GetClassKey()));
            m_text->append("]");
        }
        return;
    }
    BuildPrimitiveText(false);
}

// Writes the text of a value from its own fields. With makeString the value also becomes a string,
// which is why the type is read first: the switch below still has to know what it was. Number
// forms already present stay as caches of the new string.
void CVVal::BuildPrimitiveText(bool makeString) const {
    const uint32_t type = BaseType();
    if (makeString) {
        const_cast<CVVal*>(this)->DropFunction();
        m_type = (m_type & ~kKindMask) | kKindString;
    }
    // An existing text is kept, so converting a number whose text was already asked for costs only
    // the change of type.
    if (HasTextForm())
        return;
    CNorqString& out = OwnText(false);
    switch (type) {
    case kTypeNull:
        out = "null";
        break;
    case kTypeBool:
        out = m_int ? "true" : "false";
        break;
    case kTypeDouble:
        NumberToText(m_double, out);
        break;
    case kTypeInt:
    case kTypeObject:
        out.clear();
        AppendDecimal(out, m_int);
        break;
    default:
        out = "undefined";
        break;
    }
    m_type |= kFormText;
}

// The repair changes bytes in place, so it works on a private copy; otherwise other values sharing
// the buffer would change as well.
void CVVal::ConvertToString() {
    BuildPrimitiveText(true);
    if (m_text)
        RepairUtf8(OwnText(true));
}

std::u16string CVVal::ToWString(CCorvelExecuter* executer) {
    std::u16string out;
    if (BaseType() == kTypeObject && m_obj) {
        // An object's text is made anew by the object runtime; turning the
        // value into a string in place would replace it by the integer field.
        CNorqString text = GetString(executer);
        RepairUtf8(text);
        Utf8ToWide(text, out);
        return out;
    }
    GetString(executer);
    ConvertToString();
    Utf8ToWide(m_text ? *m_text : EmptyText(), out);
    return out;
}

// Returns the full length in 16-bit units even when less was written, so a caller can pass a null
// buffer to learn the size. No end mark is added. With convert the value itself becomes a string,
// except when it holds a table.
int32_t CVVal::ToWideBuffer(char16_t* buffer, int32_t count, bool convert) {
    if (convert && !(BaseType() == kTypeObject && m_obj))
        ConvertToString();
    std::u16string wide;
    Utf8ToWide(GetString(), wide);
    if (buffer && count > 0) {
        // For two letters and a surrogate pair, four units in all, a count of 3 would end in the
        // middle of the pair; only 2 are written, and 4 is still returned.
        size_t n = std::min(wide.size(), static_cast<size_t>(count));
        // A surrogate pair is written whole or not at all.
        if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
            --n;
        std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
    }
    return static_cast<int32_t>(wide.size());
}

// Arrays use non-negative integers directly as keys; other keys are atoms of the text. In a table
// that is not an array even 5 becomes the atom of "5", and in an array -1 has no index and becomes
// the atom of "-1".
int32_t CVVal::ToPropertyKey(bool tableIsArray) const {
    const uint32_t kind = m_type & kKindMask;
    const bool numberForm =
        kind == kKindNumber || (kind == kKindString && (m_type & (kFormInt | kFormDouble)));
    if (numberForm) {
        if (!tableIsArray)
            return KeyToAtom(GetString());
        if (HasIntForm()) {
            if (m_int >= 0)
                return m_int;
        } else if (HasDoubleForm() && m_double >= 0 && m_double < 2147483648.0) {
            return ToInt();
        }
    } else if (tableIsArray && kind == kKindString && m_text && !m_text->empty()) {
        int64_t index = 0;
        bool digits = true;
        // The limit is tested before each further digit, so index cannot overflow its 64 bits.
        // "2147483647" is an index; "2147483648" ends the loop above the limit and becomes an
        // atom.
        for (unsigned char c : *m_text) {
            if (!std::isdigit(c) || index > 2147483647) {
                digits = false;
                break;
            }
            index = index * 10 + (c - '0');
        }
        if (digits && index <= 2147483647)
            return static_cast<int32_t>(index);
    }
    return KeyToAtom(GetString());
}

// Stricter than ToNumber: the whole text must be a number, and a comma is not accepted, so "12,5"
// is NaN here although ToNumber gives 12.5. An empty text is not NaN, while undefined and objects
// are.
bool CVVal::IsNaN() const {
    switch (BaseType()) {
    case kTypeDouble:
        return std::isnan(m_double);
    case kTypeInt:
    case kTypeNull:
    case kTypeBool:
        return false;
    case kTypeString: {
        if (!m_text || m_text->empty())
            return false;
        double d;
        return !ParseNumber(m_text->c_str(), d, true, false, nullptr);
    }
    default:
        return true;
    }
}

bool CVVal::IsFinite() const {
    // This test also settles undefined and objects, which IsNaN reports as true, so only real
    // numbers and numeric texts reach the check for infinity.
    if (IsNaN())
        return false;
    double d = HasDoubleForm() ? m_double : ToNumber(true);
    return !std::isinf(d);
}

// 0 means nothing special: other types, ordinary doubles, and each value outside Ecma mode. NaN
// and subnormal doubles share one code, infinity has another.
int CVVal::ClassifyNonFinite() const {
    if (!IsEcmaMode() || BaseType() != kTypeDouble)
        return 0;
    if (std::isnan(m_double) || std::fpclassify(m_double) == FP_SUBNORMAL)
        return 0x93;
    if (std::isinf(m_double))
        return 0x204;
    return 0;
}

bool CVVal::IsEmptyString() const {
    return BaseType() == kTypeString && (!m_text || m_text->empty());
}

// Gives a private buffer that may be written to, with the old text kept. The type and its cached
// forms are not touched.
CNorqString& CVVal::GetStringBuffer(size_t capacityHint) {
    OwnText(true);
    if (capacityHint > m_text->capacity())
        m_text->reserve(capacityHint);
    return *m_text;
}

void CVVal::AppendString(const char* text) {
    if (text)
        Append(text, std::strlen(text));
}

// Turns a value that is not a string into its text first, then adds the bytes. They must not lie
// in this value's own buffer, which may be replaced before they are read; Add therefore copies the
// text when a value is added to itself.
void CVVal::Append(const char* bytes, size_t length) {
    if (!IsString())
        BuildPrimitiveText(true);
    // The text changes, so cached numbers no longer hold.
    m_type = (m_type & kAttributeMask) | kTypeString;
    if (!m_text) {
        m_text = AllocStringBuffer(bytes, length);
        return;
    }
    if (m_text->empty()) {
        OwnText(false).assign(bytes, length);
        return;
    }
    const bool shared = IsSharedStringBuffer(m_text);
    size_t newLength = m_text->size() + length;
    // Room is reserved ahead so that a script adding to a text in a loop does not copy it each
    // time. Lengths from 65 to 255 get 256 bytes, longer ones a percentage of their length,
    // rounded up to a multiple of 64.
    if (newLength > 64 && (shared || newLength > m_text->capacity())) {
        size_t capacity = newLength < 256 ? 256 : newLength * g_poolLimits.reservePercent / 100;
        capacity = (capacity + 63) & ~size_t(63);
        // A fresh string reserves exactly what it is asked for.
        CNorqString grown;
        grown.reserve(capacity);
        grown.append(*m_text);
        // The text is already copied into grown, so a shared buffer can be given up here, and the
        // swap then changes only a buffer of this value.
        if (shared) {
            ReleaseStringBuffer(m_text);
            m_text = AllocStringBuffer(nullptr, 0);
        }
        m_text->swap(grown);
    }
    OwnText(true).append(bytes, length);
}

void CVVal::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// The value is emptied before the arguments are read, so none of them may point to its own text.
// If formatting fails or the result passes the cap, it stays an empty string.
void CVVal::FormatV(const char* format, va_list args) {
    SetEmptyString();
    if (!format)
        return;
    std::string buf(8192, '\0');
    for (;;) {
        // Each attempt uses up its argument list, so it works on a copy and leaves args intact for
        // a retry with a larger buffer.
        va_list copy;
        va_copy(copy, args);
        errno = 0;
        int n = std::vsnprintf(buf.data(), buf.size(), format, copy);
        va_end(copy);
        if (n < 0) {
            if (errno == EILSEQ || errno == EINVAL || buf.size() >= CNorqString::FormatCap)
                return;
            buf.resize(buf.size() * 4);
            continue;
        }
        if (static_cast<size_t>(n) < buf.size()) {
            SetBytes(buf.data(), static_cast<size_t>(n));
            return;
        }
        if (static_cast<size_t>(n) + 1 > CNorqString::FormatCap)
            return;
        // vsnprintf has returned the length it needs, so the second attempt fits: a result of
        // 10000 characters gets 10001 bytes, one of them for the end mark.
        buf.resize(static_cast<size_t>(n) + 1);
    }
}

// ---------------------------------------------------------------------
// Equality and ordering

namespace {
// Compares up to the first zero byte; what follows it in either text makes no difference.
bool TextsEqual(const CNorqString& a, const CNorqString& b) {
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}
} // namespace

// The left type selects the rule, so the order of the operands can matter. Outside full Ecma mode
// a string on the left is compared as text, and "1.0" == 1 is false, while 1 == "1.0" compares
// numbers and is true.
bool CVVal::LooseEquals(const CVVal& right, CCorvelExecuter* executer) const {
    const uint32_t lt = BaseType();
    const uint32_t rt = right.BaseType();
    const bool rNothing = rt == kTypeUndefined || rt == kTypeNull;
    const bool rBoolInt = rt == kTypeBool || rt == kTypeInt;
    switch (lt) {
    case kTypeUndefined:
    case kTypeNull:
        if (rNothing)
            return true;
        // Undefined and null equal 0, false and an object value that holds nothing, since m_int is
        // 0 in each of these.
        if (rBoolInt || rt == kTypeObject)
            return right.m_int == 0;
        return false;
    case kTypeBool:
        if (rBoolInt)
            return m_int == right.m_int;
        if (rt == kTypeString)
            return TextsEqual(GetString(), right.GetString(executer));
        if (rt == kTypeDouble)
            return m_int == right.m_double;
        return false;
    case kTypeString:
        if (rNothing)
            return false;
        if (rt == kTypeBool || rt == kTypeString || rt == kTypeObject)
            return TextsEqual(GetString(), right.GetString(executer));
        // An integer or a double on the right.
        if (!IsFullEcmaMode())
            return TextsEqual(GetString(), right.GetString(executer));
        // A text that is no number equals no number, though lenient reading would give it one:
        // "12abc" would match 12. An empty text is let through and compares as 0.
        if (!GetString().empty() && IsNaN())
            return false;
        return ToNumber(false) == right.ToNumber(false);
    case kTypeDouble:
        if (rBoolInt)
            return m_double == right.m_int;
        if (rt == kTypeString)
            return !right.IsEmptyString() && right.IsNaN() ? false
                                                           : m_double == right.ToNumber(false);
        if (rt == kTypeDouble)
            return m_double == right.m_double;
        if (rt == kTypeObject)
            return m_double == right.m_int;
        return false;
    case kTypeInt:
        if (rBoolInt || rt == kTypeObject)
            return m_int == right.m_int;
        if (rt == kTypeString)
            return !right.IsEmptyString() && right.IsNaN() ? false : m_int == right.ToNumber(false);
        if (rt == kTypeDouble)
            return m_int == right.m_double;
        return false;
    default: // object or function
        if (rNothing)
            return !m_obj && !m_fn;
        if (rBoolInt)
            return m_int == right.m_int;
        if (rt == kTypeString)
            return ToNumber(false) == right.ToNumber(false);
        if (rt == kTypeDouble)
            return ToNumber(false) == right.m_double;
        // Two objects are equal only if they are the same table, whatever they contain; functions
        // are compared by identity too, when the left side has no table.
        if (m_obj)
            return right.m_obj == m_obj;
        if (m_fn)
            return right.m_fn == m_fn;
        return false;
    }
}

// Types must match, except that integers and doubles count as one: 1 and 1.0 are equal, 1 and "1"
// are not, nor are null and undefined.
bool CVVal::StrictEquals(const CVVal& right, CCorvelExecuter* executer) const {
    const uint32_t lt = BaseType();
    const uint32_t rt = right.BaseType();
    const bool bothNumbers =
        (lt == kTypeInt || lt == kTypeDouble) && (rt == kTypeInt || rt == kTypeDouble);
    if (lt == rt || bothNumbers)
        return LooseEquals(right, executer);
    return false;
}

namespace {
int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace

// Sets result to -1, 0 or 1 and returns false when a NaN makes the two unordered; result is then
// not to be used as an order.
bool CVVal::CompareOrdered(const CVVal& right, int& result) const {
    const uint32_t lt = BaseType();
    const uint32_t rt = right.BaseType();
    if ((lt == kTypeInt && rt == kTypeInt) || (lt == kTypeBool && rt == kTypeBool)) {
        result = m_int < right.m_int ? -1 : (m_int > right.m_int ? 1 : 0);
        return true;
    }
    if (lt == kTypeString && rt == kTypeString) {
        result = Sign(std::strcmp(GetString().c_str(), right.GetString().c_str()));
        return true;
    }
    if (lt == kTypeDouble && rt == kTypeDouble) {
        double l = m_double, r = right.m_double;
        result = l == r ? 0 : (l < r ? -1 : 1);
        return !std::isnan(l) && !std::isnan(r);
    }
    // In legacy mode a string on the left forces a text comparison: "10" against 9 gives -1,
    // because '1' sorts before '9'. In the other modes both are read as numbers and the result is
    // 1.
    if (IsLegacyMode() && (m_type & kKindMask) == kKindString) {
        result = Sign(std::strcmp(GetString().c_str(), right.GetString().c_str()));
        return true;
    }
    double l = HasDoubleForm() ? m_double : ToNumber(false);
    double r = right.HasDoubleForm() ? right.m_double : right.ToNumber(false);
    result = l == r ? 0 : (r > l ? -1 : 1);
    return !std::isnan(l) && !std::isnan(r);
}

// Drops the sign that the values are unordered: with a NaN on either side the answer is 1. Callers
// who must know call CompareOrdered.
int CVVal::Compare(const CVVal& right) const {
    int result = 0;
    CompareOrdered(right, result);
    return result;
}

// ---------------------------------------------------------------------
// Arithmetic

// Called only for values that are not objects: the shared field is free.
void CVVal::SetDoubleResult(double d) {
    // Setting the bare type also invalidates cached forms. A text buffer is not freed, only no
    // longer counted.
    m_type = kTypeDouble;
    m_double = d;
}

void CVVal::SetIntResult(int32_t v) {
    m_type = kTypeInt;
    m_int = v;
}

// In full Ecma mode a string on either side joins texts, so 1 + "2" is "12". In the other modes
// the left side decides: 1 + "2" is 3, while "1" + 2 is "12". An object on the left that reaches
// the switch stays unchanged.
CVVal& CVVal::Add(const CVVal& right, CCorvelExecuter* executer) {
    if (IsFullEcmaMode() && (IsString() || right.IsString())) {
        BuildPrimitiveText(true);
        // Append may replace the buffer while it still reads from it, so adding a value to itself
        // goes through a copy.
        if (&right == this) {
            CNorqString copy = GetString();
            Append(copy.data(), copy.size());
        } else {
            const CNorqString& text = right.GetString(executer);
            Append(text.data(), text.size());
        }
        return *this;
    }
    switch (BaseType()) {
    case kTypeUndefined:
        SetDoubleResult(NumberOf() + right.NumberOf());
        break;
    case kTypeNull:
    case kTypeBool:
    case kTypeInt:
        if (right.HasIntForm()) {
            int32_t sum;
            // The sum stays an integer while it fits in 32 bits; 2147483647 + 1 is done again in
            // doubles and gives 2147483648.
            if (!AddOverflows(m_int, right.m_int, sum))
                SetIntResult(sum);
            else
                SetDoubleResult(static_cast<double>(m_int) + right.m_int);
        } else {
            SetDoubleResult(m_int + right.NumberOf());
        }
        break;
    case kTypeString:
        if (&right == this) {
            CNorqString copy = GetString();
            Append(copy.data(), copy.size());
        } else {
            const CNorqString& text = right.GetString(executer);
            Append(text.data(), text.size());
        }
        break;
    case kTypeDouble:
        SetDoubleResult(m_double + right.NumberOf());
        break;
    default:
        break;
    }
    return *this;
}

namespace {
enum class ArithOp { Sub, Mul, Div };

double DoubleOp(ArithOp op, double l, double r) {
    switch (op) {
    case ArithOp::Sub:
        return l - r;
    case ArithOp::Mul:
        return l * r;
    default:
        return l / r;
    }
}

// The overflow-tested integer operation; false when it has no exact
// 32-bit result.
bool IntOp(ArithOp op, int32_t l, int32_t r, int32_t& out) {
    switch (op) {
    case ArithOp::Sub:
        return !SubOverflows(l, r, out);
    case ArithOp::Mul:
        return !MulOverflows(l, r, out);
    default:
        // The order of the tests matters: a zero divisor and the smallest integer by -1 have to be
        // ruled out before %, which is undefined for both. 6 / 2 gives the integer 3; 7 / 2 leaves
        // a remainder, is refused, and the caller gets 3.5 from doubles.
        if (r == 0 || (l == std::numeric_limits<int32_t>::min() && r == -1) || l % r != 0)
            return false;
        out = l / r;
        return true;
    }
}
} // namespace

// One body for the three operations. Strings are read as numbers here, so "6" - "2" is 4, unlike
// in Add. Integers try the exact operation first and fall back to doubles when it refuses; an
// object on the left stays unchanged.
#define QVB_ARITH(Name, Op)                                                                        \
    CVVal& CVVal::Name(const CVVal& right) {                                                       \
        switch (BaseType()) {                                                                      \
        case kTypeUndefined:                                                                       \
        case kTypeString:                                                                          \
            SetDoubleResult(DoubleOp(Op, NumberOf(), right.NumberOf()));                           \
            break;                                                                                 \
        case kTypeNull:                                                                            \
        case kTypeBool:                                                                            \
        case kTypeInt: {                                                                           \
            int32_t r;                                                                             \
            if (right.HasIntForm() && IntOp(Op, m_int, right.m_int, r))                            \
                SetIntResult(r);                                                                   \
            else                                                                                   \
                SetDoubleResult(                                                                   \
                    DoubleOp(Op, m_int, right.HasIntForm() ? right.m_int : right.NumberOf()));     \
            break;                                                                                 \
        }                                                                                          \
        case kTypeDouble:                                                                          \
            SetDoubleResult(DoubleOp(Op, m_double, right.NumberOf()));                             \
            break;                                                                                 \
        default:                                                                                   \
            break;                                                                                 \
        }                                                                                          \
        return *this;                                                                              \
    }

QVB_ARITH(Subtract, ArithOp::Sub)
QVB_ARITH(Multiply, ArithOp::Mul)
QVB_ARITH(Divide, ArithOp::Div)
#undef QVB_ARITH

CVVal& CVVal::AddInt(int32_t n) {
    if (BaseType() == kTypeInt) {
        int32_t sum;
        if (!AddOverflows(m_int, n, sum))
            SetIntResult(sum);
        else
            SetDoubleResult(static_cast<double>(m_int) + n);
        return *this;
    }
    // Read before the function is dropped, and the drop comes before the result is stored, because
    // the double overwrites the function pointer and the hold could then no longer be given up.
    const double sum = NumberOf() + n;
    DropFunction(); // a function value becomes a number
    SetDoubleResult(sum);
    return *this;
}

// ---------------------------------------------------------------------
// Radix and roman numerals

bool CVVal::FormatIntRadix(int32_t value, CNorqString& out, int radix) {
    out.clear();
    if (radix < 2 || radix > 36)
        return false;
    if (value == 0) {
        out = "0";
        return true;
    }
    if (radix == 10) {
        AppendDecimal(out, value);
        return true;
    }
    // The magnitude is taken in 64 bits so that the smallest integer has one.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : value;
    char digits[40];
    int n = 0;
    while (magnitude) {
        // Digits come out lowest first and are written back in reverse: -255 in radix 16 yields f
        // and f, giving "-ff". Radix 2 needs the most, 32 digits, which fit in the 40 places.
        int d = static_cast<int>(magnitude % radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= radix;
    }
    if (value < 0)
        out.push_back('-');
    while (n)
        out.push_back(digits[--n]);
    return true;
}

namespace {
bool IsRomanRadix(const CVVal& radix) {
    return radix.IsString() && radix.GetString() == "roman";
}
} // namespace

// Each decimal place has its own table, and empty entries stand for zeros: 1994 is M, CM, XC, IV,
// so "MCMXCIV". Zero gives an empty text.
void CVVal::ToRoman(int32_t n, CNorqString& out) {
    static const char* const kThousands[] = {"", "M", "MM", "MMM"};
    static const char* const kHundreds[] = {"",  "C",  "CC",  "CCC",  "CD",
                                            "D", "DC", "DCC", "DCCC", "CM"};
    static const char* const kTens[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char* const kUnits[] = {"",  "I",  "II",  "III",  "IV",
                                         "V", "VI", "VII", "VIII", "IX"};
    out.clear();
    int64_t m = n;
    if (m < 0) {
        out.push_back('-');
        m = -m;
    }
    // kThousands has entries only up to three thousand, so larger numbers must not reach the
    // lookup. A minus sign already written stays.
    if (m > 3998)
        return;
    out.append(kThousands[m / 1000]);
    out.append(kHundreds[(m / 100) % 10]);
    out.append(kTens[(m / 10) % 10]);
    out.append(kUnits[m % 10]);
}

// A leading character that is not a letter is skipped, and a '-' there negates the result.
// Characters other than the seven capital numerals count as 0.
int32_t CVVal::ParseRoman(const char* text) {
    if (!text || !*text)
        return 0;
    const char* p = text;
    if (!std::isalpha(static_cast<unsigned char>(*p)))
        ++p;
    int64_t sum = 0;
    // Starting with the largest numeral keeps the first one from being treated as following a
    // smaller one.
    int64_t previous = 1000;
    for (; *p; ++p) {
        int64_t v;
        switch (*p) {
        case 'I':
            v = 1;
            break;
        case 'V':
            v = 5;
            break;
        case 'X':
            v = 10;
            break;
        case 'L':
            v = 50;
            break;
        case 'C':
            v = 100;
            break;
        case 'D':
            v = 500;
            break;
        case 'M':
            v = 1000;
            break;
        default:
            v = 0;
            break;
        }
        sum += previous < v ? v - 2 * previous : v;
        previous = v;
        if (sum > std::numeric_limits<int32_t>::max() || sum < -std::numeric_limits<int32_t>::max())
            break;
    }
    if (*text == '-')
        sum = -sum;
    return static_cast<int32_t>(sum);
}

// Reads both arguments before it stores a result, so either may be this value itself. A bad radix
// or a blank text gives 0, as does a text that starts with no digit of the radix.
void CVVal::ParseIntRadix(const CVVal& text, const CVVal& radix) {
    if (IsRomanRadix(radix)) {
        SetInt(ParseRoman(text.GetString().c_str()));
        return;
    }
    int r = radix.ToInt();
    const char* p = text.GetString().c_str();
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (r < 2 || r > 36 || !*p) {
        SetInt(0);
        return;
    }
    char buf[69];
    size_t n = 0;
    while (n < 68 && p[n]) {
        buf[n] = p[n];
        ++n;
    }
    buf[n] = 0;
    errno = 0;
    long long v = std::strtoll(buf, nullptr, r);
    if (errno == ERANGE) {
        // Past the 64-bit range: the nearest double of the digits read.
        SetDouble(ReadRadixDigits(buf, r));
        return;
    }
    // "ff" in radix 16 gives the integer 255; "ffffffff" exceeds 32 bits and becomes the double
    // 4294967295.
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        SetInt(static_cast<int32_t>(v));
    else
        SetDouble(static_cast<double>(v));
}

// The text is finished in a local before out is written, so out may be this value or the radix. A
// radix outside 2 to 36 leaves out an empty string.
void CVVal::ToRadixText(const CVVal& radix, CVVal& out) const {
    CNorqString text;
    if (IsRomanRadix(radix))
        ToRoman(ToInt(), text);
    else
        FormatIntRadix(ToInt(), text, radix.ToInt());
    out.SetString(text);
}

// ---------------------------------------------------------------------
// Helpers for other parts

CVVal CVVal::JoinKeyPath(const CVVal& a, const CVVal& b) {
    const CNorqString& left = a.GetString();
    const CNorqString& right = b.GetString();
    // No point is written beside an empty part: "A" and "B" give "A.B", while "" and "B" give just
    // "B".
    if (left.empty())
        return CVVal(right);
    if (right.empty())
        return CVVal(left);
    CVVal joined(left);
    joined.Append(".", 1);
    joined.Append(right.data(), right.size());
    return joined;
}

// Writes a value for a reader, not as script text: objects show only their class name, so the
// object text hook is not run for them.
void CVVal::CorvelValueToText(std::ostream& stream, const CVVal& value) {
    switch (value.BaseType()) {
    case kTypeUndefined:
        stream << "undefined";
        return;
    case kTypeNull:
        stream << "null";
        return;
    case kTypeBool:
        stream << (value.m_int != 0);
        return;
    case kTypeObject:
        // Tested before the table, since a value may hold both and is then shown as a function.
        if (value.m_fn) {
            stream << " (function)";
            return;
        }
        if (value.m_obj) {
            stream << AtomToKey(value.m_obj->GetClassKey()) << " (object)";
            return;
        }
        stream << value.m_int;
        return;
    default:
        stream << value.GetString();
        return;
    }
}

} // namespace QVB
