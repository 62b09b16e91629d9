// QVB::CVVal: the one value type of Corvel.
//
// A small tagged value without virtual operations. It keeps several
// representations at once (an integer together with its text, a string
// together with its number) so that a value used repeatedly as text or as a
// number is converted once; the kind byte plus the form bits let every
// operation switch on the base type. How it converts, compares and
// computes depends on the process-wide language mode (language_mode.h).
//
// Type word:
//   bits 0-7   kind: 0x01 string, 0x02 number, 0x04 undefined, 0x08 null,
//              0x10 boolean, 0x00 object or function
//   bits 8-10  forms present: 0x100 text, 0x200 double, 0x400 integer
//   bits 20-31 attribute flags: 0x100000 read-only
//
// The double and the function pointer share their storage (a value is a
// function only while its kind is object, and a number never holds a
// function), so a value takes 32 bytes.
//
// Objects are symbol tables (Symt) shared by an atomic reference count that
// lives in the table; the last value to let go hands the table to the
// thread's object pool or deletes it. Text buffers come from the thread's
// string pool. Conversions are const: they only fill the caches.
#pragma once

#include "foundation/norq_string.h"
#include "script/language_mode.h"

#include <cstdarg>
#include <cstdint>
#include <iosfwd>
#include <string>

class Symt;
class CCorvelExecuter;

namespace QVB {

class IFunction;

// Base types (type word with cache-only forms and attributes removed).
enum BaseType : uint32_t {
    kTypeObject = 0x400,
    kTypeUndefined = 0x04,
    kTypeNull = 0x08,
    kTypeBool = 0x10,
    kTypeString = 0x101,
    kTypeDouble = 0x202,
    kTypeInt = 0x402,
};

constexpr uint32_t kKindString = 0x01;
constexpr uint32_t kKindNumber = 0x02;
constexpr uint32_t kKindUndefined = 0x04;
constexpr uint32_t kKindNull = 0x08;
constexpr uint32_t kKindBool = 0x10;
constexpr uint32_t kKindObject = 0x00;
constexpr uint32_t kKindMask = 0xFF;
constexpr uint32_t kFormText = 0x100;
constexpr uint32_t kFormDouble = 0x200;
constexpr uint32_t kFormInt = 0x400;
constexpr uint32_t kFormMask = 0x700;
constexpr uint32_t kValueReadOnly = 0x100000;
constexpr uint32_t kAttributeMask = 0xFFF00000u;

// The tracked flag of symbol tables (collector).
constexpr uint32_t kSymtTracked = 0x2000;

// Turns an object value into text (the object runtime's ObjectToText).
// Set by the interpreter; without it an object's text is "[object <class>]".
extern void (*g_objectToText)(const class CVVal& value, CNorqString& out,
                              CCorvelExecuter* executer);
// Gives a new "Array" or "Object" the executer's standard prototype (ECMA
// modes). Set by the interpreter; null until then.
extern void (*g_setStandardPrototype)(class CVVal& value, int32_t classAtom,
                                      CCorvelExecuter* executer);

// Key atoms: the string-key hash of a text, registered in the key registry.
int32_t KeyToAtom(const char* text, int32_t length = -1);
inline int32_t KeyToAtom(const std::string& text) {
    return KeyToAtom(text.data(), static_cast<int32_t>(text.size()));
}
const CNorqString& AtomToKey(int32_t atom);
// Hashes without registering.
int32_t HashKey(const char* text, int32_t length = -1);

// Fixed atoms this type tests, computed on first use.
struct ValueAtoms {
    int32_t trueAtom, falseAtom, nullAtom, undefinedAtom, arrayAtom, objectAtom;
};
const ValueAtoms& GetValueAtoms();

class CVVal {
public:
    // Construction; each starts from all-zero fields.
    CVVal() : m_type(kTypeInt) {}
    CVVal(int32_t value) : m_type(kTypeInt), m_int(value) {}
    explicit CVVal(double value) : m_type(kTypeDouble), m_double(value) {}
    CVVal(const char* text);
    CVVal(const char* bytes, size_t length);
    CVVal(const std::string& text);
    CVVal(const char16_t* wide);
    CVVal(const char16_t* wide, size_t length);
    CVVal(const std::u16string& wide);
    // Takes ownership of the function (no clone).
    explicit CVVal(IFunction* function);
    explicit CVVal(Symt* table);
    CVVal(const CVVal& other) : m_type(kTypeInt) { Assign(other, false); }
    CVVal(CVVal&& other) noexcept;
    ~CVVal() { ClearAll(); }

    CVVal& operator=(const CVVal& other) {
        Assign(other, true);
        return *this;
    }
    CVVal& operator=(CVVal&& other) noexcept;

    // From a key atom: "true"/"false" give booleans in every mode, "null"
    // and "undefined" null and undefined (the integer 0 in legacy mode),
    // any other atom a new empty object of that class.
    static CVVal FromAtom(int32_t atom, bool tracked = true);
    static CVVal FromBool(bool value);
    static CVVal FromInt64(int64_t value);
    static CVVal* NewIntValue(int32_t value) { return new CVVal(value); }
    // A heap copy that keeps the attribute flags.
    CVVal* CloneToHeap() const;

    // --- type ---------------------------------------------------------
    uint32_t GetTypeWord() const { return m_type; }
    uint32_t BaseType() const {
        switch (m_type & kKindMask) {
        case kKindString:
            return kTypeString;
        case kKindNumber:
            return (m_type & kFormInt) ? kTypeInt : kTypeDouble;
        case kKindObject:
            return kTypeObject;
        default:
            return m_type & kKindMask;
        }
    }
    bool IsString() const { return (m_type & kKindMask) == kKindString; }
    bool IsNumber() const { return (m_type & kKindMask) == kKindNumber; }
    bool IsInt() const { return BaseType() == kTypeInt; }
    bool IsDouble() const { return BaseType() == kTypeDouble; }
    bool IsUndefined() const { return (m_type & kKindMask) == kKindUndefined; }
    bool IsNull() const { return (m_type & kKindMask) == kKindNull; }
    bool IsBool() const { return (m_type & kKindMask) == kKindBool; }
    bool IsObjectOrFunction() const { return (m_type & kKindMask) == kKindObject; }
    bool IsObject() const { return IsObjectOrFunction() && m_obj; }
    bool IsFunction() const { return IsObjectOrFunction() && m_fn; }
    bool HasIntForm() const { return (m_type & kFormInt) != 0; }
    bool HasDoubleForm() const { return (m_type & kFormDouble) != 0; }
    bool HasTextForm() const { return (m_type & kFormText) != 0; }
    bool IsReadOnly() const { return (m_type & kValueReadOnly) != 0; }
    void SetAttributeFlags(uint32_t flags) { m_type |= (flags & kAttributeMask); }
    void ClearAttributeFlags(uint32_t flags) { m_type &= ~(flags & kAttributeMask); }

    // Raw fields.
    int32_t RawInt() const { return m_int; }
    double RawDouble() const { return m_double; }
    IFunction* GetFunction() const { return HeldFunction(); }
    CNorqString* RawBuffer() const { return m_text; }

    // --- assignment and release ---------------------------------------
    // Releases the object and the function; returns the text buffer to the
    // pool (releaseBuffer) or only empties it. Does not change the type word.
    void Clear(bool releaseBuffer) {
        if (m_obj || m_text || HeldFunction())
            ClearHeld(releaseBuffer);
    }
    // As Clear(true); the destructor does the same.
    void ClearAll() { Clear(true); }
    // Copies the source's base type and content. Nothing for itself or a
    // read-only value. With release the previous content is let go first;
    // without it an object, function or buffer stays attached (inert) until
    // the value is cleared.
    void Assign(const CVVal& source, bool release);
    // Moves the content into the target, which is cleared first (inline:
    // every call and operator moves values).
    void MoveTo(CVVal& target) {
        if (&target == this || target.IsReadOnly())
            return;
        target.Clear(true);
        const uint32_t type = BaseType();
        target.m_type = type;
        target.m_int = m_int;
        target.m_double = m_double; // the function too, when an object
        if (type == kTypeString) {
            target.m_text = m_text;
            m_text = nullptr;
        } else if (type == kTypeObject) {
            target.m_obj = m_obj;
            m_obj = nullptr;
            m_fn = nullptr;
        }
        m_type = kTypeInt;
        m_int = 0;
    }

    void SetEmptyString();
    void SetNaN();
    void SetInt(int32_t value) {
        Clear(true);
        m_type = kTypeInt;
        m_int = value;
    }
    void SetInt64(int64_t value);
    // A length or count: an integer while it fits in 32 bits, else the
    // (exact up to 2^53) double, so that texts past 2 GiB keep their size.
    void SetCount(uint64_t count);
    void SetBool(bool value);
    void SetDouble(double value);
    void SetUndefined();
    void SetNull();
    void SetString(const std::string& text) { SetBytes(text.data(), text.size()); }
    void SetCString(const char* text);
    void SetBytes(const char* bytes, size_t length);
    void SetWString(const char16_t* wide, size_t length);
    void SetWString(const char16_t* wide);
    // As FromAtom, without the boolean case; a new object is never tracked.
    void SetAtom(int32_t atom);
    void SetObject(Symt* table);
    void SetFunction(IFunction* function, bool clone);

    // --- objects ------------------------------------------------------
    Symt* GetObject() const { return m_obj; }
    // Shares a table (reference count incremented).
    void ShareObject(Symt* table);
    // Holds a table whose reference the caller hands over (no increment).
    void AdoptObject(Symt* table);
    // Lets go of the table without releasing its reference (the caller
    // keeps it); the value becomes the integer 0.
    Symt* DetachObject();
    // Moves the source's content into this value.
    void MoveFrom(CVVal& source) { source.MoveTo(*this); }
    // The held table when it is tracked by the collector, else null.
    Symt* GetTrackedObject() const;
    uint32_t ObjectFlags() const;
    bool ObjectFlagTest(uint32_t flag) const { return (ObjectFlags() & flag) != 0; }
    void ObjectFlagSet(uint32_t flag);
    int32_t ObjectClassAtom() const;
    // A new empty tracked object of the class.
    void NewObject(int32_t classAtom);
    // As NewObject; outside legacy mode "Array" and "Object" get the
    // executer's standard prototype.
    void NewObjectWithPrototype(int32_t classAtom, CCorvelExecuter* executer = nullptr);

    // --- conversions --------------------------------------------------
    bool ToBool() const;
    double ToNumber(bool strict = false) const;
    int32_t ToInt() const;
    int64_t ToInt64() const;
    uint32_t ToUInt32() const;
    // Number(), parseFloat and one-argument parseInt.
    void ToNumeric(const CVVal& source, bool asInteger);
    // The text of the value; objects go through the object runtime.
    const CNorqString& GetString(CCorvelExecuter* executer = nullptr) const;
    // Fills the text form of a primitive (objects: the integer field);
    // with makeString the value becomes a string first.
    void BuildPrimitiveText(bool makeString) const;
    // BuildPrimitiveText(true) and the UTF-8 repair of the text.
    void ConvertToString();
    std::u16string ToWString(CCorvelExecuter* executer = nullptr);
    // Number of UTF-16 units of the text; writes at most count units (no
    // terminator, a surrogate pair only whole) when a buffer is given.
    // Converts in place when asked.
    int32_t ToWideBuffer(char16_t* buffer, int32_t count, bool convert);
    // The map key of this value as an index into a table.
    int32_t ToPropertyKey(bool tableIsArray) const;
    bool IsNaN() const;
    bool IsFinite() const;
    // 0x93 NaN or denormal, 0x204 infinity, 0 otherwise (ECMA modes and
    // doubles only).
    int ClassifyNonFinite() const;
    bool IsEmptyString() const;
    // The own text buffer (taken from the pool when missing), for writing.
    CNorqString& GetStringBuffer(size_t capacityHint = 0);
    void AppendString(const std::string& text) { Append(text.data(), text.size()); }
    void AppendString(const char* text);
    void Append(const char* bytes, size_t length);
    // printf-style; an encoding or argument error leaves the empty string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // --- operators ----------------------------------------------------
    bool LooseEquals(const CVVal& right, CCorvelExecuter* executer = nullptr) const;
    bool StrictEquals(const CVVal& right, CCorvelExecuter* executer = nullptr) const;
    // Ordering for sorting: negative, zero or positive (a NaN gives 1).
    int Compare(const CVVal& right) const;
    // The relational operators: false when the comparison is unordered (a
    // NaN takes part in a numeric comparison), else sets result as Compare.
    bool CompareOrdered(const CVVal& right, int& result) const;
    // Arithmetic changes this value in place and returns it.
    CVVal& Add(const CVVal& right, CCorvelExecuter* executer = nullptr);
    CVVal& Subtract(const CVVal& right);
    CVVal& Multiply(const CVVal& right);
    CVVal& Divide(const CVVal& right);
    CVVal& AddInt(int32_t n);

    // --- radix and roman numerals ------------------------------------
    // Sets this value to the text read in the radix ("roman" for roman
    // numerals).
    void ParseIntRadix(const CVVal& text, const CVVal& radix);
    // out becomes this value's integer written in the radix.
    void ToRadixText(const CVVal& radix, CVVal& out) const;

    // Number literals: reads a number prefix of the text. Sets this value
    // to the number (a double) or NaN; returns the characters consumed.
    int ParseNumberPrefix(const char* text);

    // --- helpers for other parts --------------------------------------
    static bool ParseNumber(const char* text, double& out, bool wholeText, bool comma,
                            int* consumed);
    static void NumberToText(double value, CNorqString& out);
    static bool FormatIntRadix(int32_t value, CNorqString& out, int radix);
    static void ToRoman(int32_t n, CNorqString& out);
    static int32_t ParseRoman(const char* text);
    static bool IsExactInt32(double x);
    // The key-path text a + "." + b; one side alone when the other is empty.
    static CVVal JoinKeyPath(const CVVal& a, const CVVal& b);
    // Debugger and trace text of a value.
    static void CorvelValueToText(std::ostream& stream, const CVVal& value);

private:
    // The function when the kind is object (else the field is the double).
    IFunction* HeldFunction() const {
        return (m_type & kKindMask) == kKindObject ? m_fn : nullptr;
    }
    // Lets go of the held function before the kind changes from object.
    void DropFunction();
    void ClearHeld(bool releaseBuffer);
    // The value's own text buffer for writing (a shared one is let go; keep
    // copies its text into the new one).
    CNorqString& OwnText(bool keep) const;
    void ReleaseObject();
    void BuildString(CCorvelExecuter* executer) const;
    double NumberOf() const { return HasDoubleForm() ? m_double : ToNumber(true); }
    void SetDoubleResult(double d);
    void SetIntResult(int32_t v);

    mutable uint32_t m_type = kTypeInt;
    mutable int32_t m_int = 0;
    union {
        mutable double m_double = 0.0;
        IFunction* m_fn;
    };
    mutable CNorqString* m_text = nullptr;
    Symt* m_obj = nullptr;
};

} // namespace QVB
