#include "foundation/variant_value.h"

#include "foundation/c_locale.h"
#include "foundation/number_text.h"
#include "foundation/printf_format.h"
#include "foundation/qv_object.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Complete type words, tag and flags together, that the constructors and setters assign in one
// step. Assigning one replaces every flag the value had before.
constexpr uint32_t kWordBool = 0x60000001u;
constexpr uint32_t kWordInt = 0x60000004u;
constexpr uint32_t kWordLong = 0x60000008u;
constexpr uint32_t kWordDouble = 0x6000000Bu;
constexpr uint32_t kWordText = 0x2000000Cu;
constexpr uint32_t kWordObject = 0xA0000064u;
constexpr uint32_t kWordCondition = 0xA000000Du;
// The string tag with no flag at all. Add, AddAssign and ParseText compare the whole word with it,
// so a string carrying even one flag does not match.
constexpr uint32_t kWordStringBare = CVariant::TYPE_STRING;
// The flags of the object model that parsing a new value keeps.
constexpr uint32_t kKeptByParse =
    CVariant::FLAG_HIDDEN | CVariant::FLAG_ATTRIBUTE | CVariant::FLAG_DISABLED;

// Folds only A to Z, so the result does not depend on the locale and bytes above 127 must match
// exactly.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A double truncated toward zero into 32 bits. Values that do not fit, and
// NaN, give INT32_MIN, the x86 conversion's "integer indefinite".
int32_t TruncateToInt32(double d) {
    // The lower bound lies one below INT32_MIN because truncation goes toward zero: -2147483648.5
    // still fits and becomes -2147483648. The test is negated so that NaN, for which both
    // comparisons are false, also takes the early return.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

// A double rounded to float; beyond the float range it becomes an infinity,
// as the FPU's conversion gives (a plain cast would be undefined there).
float ToFloat(double d) {
    // NaN fails both range tests and reaches the cast, which keeps it NaN.
    if (d > FLT_MAX)
        return HUGE_VALF;
    if (d < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(d);
}

// "%f" of a double in the "C" conventions; 512 bytes hold the 309 digits of
// the largest double and its six decimals.
CNorqString FixedText(double d) {
    char buf[512];
    // Must stay a named object that lives until snprintf has run. DoubleText searches for '.', so
    // a locale with a decimal comma would leave its zeros untrimmed.
    CLocaleScope c;
    std::snprintf(buf, sizeof buf, "%f", d);
    return CNorqString(buf);
}

// "%lf" with all trailing '0' and then all trailing '.' removed.
CNorqString DoubleText(double d) {
    CNorqString text = FixedText(d);
    // Zeros may go only behind a decimal point: 2.5 goes from "2.500000" to "2.5", and 100 from
    // "100.000000" through "100." to "100", where the point stops the first loop. Infinity and NaN
    // print without a point and stay as they are.
    if (text.find('.') != std::string::npos) {
        size_t n = text.size();
        while (n > 0 && text[n - 1] == '0')
            --n;
        while (n > 0 && text[n - 1] == '.')
            --n;
        text.resize(n);
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Payload access: the payload is raw bytes; each tag reads its own width
// from the start, as the fields of a union would lie.

template <typename T> T CVariant::Payload() const {
    // Copying bytes avoids the alignment and aliasing rules that a cast of m_payload to T* would
    // break; the assertion keeps the read inside the buffer.
    static_assert(sizeof(T) <= sizeof m_payload);
    T v;
    std::memcpy(&v, m_payload, sizeof v);
    return v;
}

// Writes just sizeof(T) bytes and leaves the rest of the payload as it was. Call ClearPayload
// first where a wider read may follow.
template <typename T> void CVariant::SetPayload(T value) {
    static_assert(sizeof(T) <= sizeof m_payload);
    std::memcpy(m_payload, &value, sizeof value);
}

void CVariant::ClearPayload() {
    std::memset(m_payload, 0, sizeof m_payload);
}

void* CVariant::PayloadPointer() const {
    return Payload<void*>();
}

// ---------------------------------------------------------------------------
// Construction and assignment

CVariant::CVariant() = default;

CVariant::CVariant(const CVariant& other) : m_typeWord(other.m_typeWord), m_text(other.m_text) {
    std::memcpy(m_payload, other.m_payload, sizeof m_payload);
}

void CVariant::InitBool(bool value) {
    m_typeWord = kWordBool;
    SetPayload<uint8_t>(value ? 1 : 0);
}

CVariant::CVariant(int value) : m_typeWord(kWordInt) {
    SetPayload<int32_t>(value);
}

// LONG is 32 bits here, so where long has 64 bits the upper half is dropped.
CVariant::CVariant(long value) : m_typeWord(kWordLong) {
    SetPayload<int32_t>(static_cast<int32_t>(value));
}

CVariant::CVariant(double value) : m_typeWord(kWordDouble) {
    SetPayload<double>(value);
}

CVariant::CVariant(const char* text) : m_typeWord(kWordText), m_text(text ? text : "") {}

CVariant::CVariant(const CNorqString& text) : m_typeWord(kWordText), m_text(text) {}

// Stores the bare pointer. Copies share it and the destructor does not release it, so the object
// must outlive every variant that is still asked for it.
CVariant::CVariant(IQVObject* object) : m_typeWord(kWordObject) {
    SetPayload<void*>(object);
}

CVariant::CVariant(IQVSObject* object) : m_typeWord(kWordObject) {
    // GetObject casts the stored void* back to IQVObject*, so exactly that pointer type has to go
    // in; the address of another base could differ. An object that is not also an IQVObject is
    // stored as null.
    SetPayload<void*>(dynamic_cast<IQVObject*>(object));
}

CVariant::CVariant(const CNorqString& text, int tag) {
    ParseText(text, tag, false);
}

CVariant::~CVariant() = default;

CVariant& CVariant::operator=(const CVariant& other) {
    CopyFrom(other);
    return *this;
}

void CVariant::CopyFrom(const CVariant& other) {
    // Self-assignment must stop here, since memcpy requires buffers that do not overlap.
    if (this == &other)
        return;
    m_typeWord = other.m_typeWord;
    std::memcpy(m_payload, other.m_payload, sizeof m_payload);
    m_text = other.m_text;
}

// Replaces the whole type word, so hidden, attribute or disabled flags set earlier are not carried
// over as ParseText does. The payload keeps its old bytes, which string conversions do not read.
void CVariant::AssignString(const CNorqString& text) {
    m_typeWord = kWordText;
    m_text = text;
}

// ---------------------------------------------------------------------------
// Type and flags

bool CVariant::SetType(int tag) {
    // Relies on the numeric tags being consecutive from BOOL to DOUBLE. The payload is not
    // converted: its bytes are read as the new type from now on, and the other flags are dropped.
    if (tag >= TYPE_BOOL && tag <= TYPE_DOUBLE) {
        m_typeWord = static_cast<uint32_t>(tag) | FLAG_NUMERIC;
        return true;
    }
    if (tag == TYPE_STRING) {
        m_typeWord = TYPE_STRING;
        return true;
    }
    if (tag == TYPE_OBJECT) {
        // A payload that did not hold an object must not be taken for one.
        if (GetType() != TYPE_OBJECT)
            ClearPayload();
        m_typeWord = FLAG_OBJECT | TYPE_OBJECT;
        return true;
    }
    m_typeWord = TYPE_STRING;
    return false;
}

bool CVariant::SetChecked(bool on) {
    if (on)
        m_typeWord |= FLAG_CHECKED;
    else
        m_typeWord &= ~FLAG_CHECKED;
    // Set for both states, because unchecked is a value too.
    m_typeWord |= FLAG_HAS_VALUE;
    return true;
}

bool CVariant::SetAttributeFlag(bool on) {
    return SetFlags(FLAG_ATTRIBUTE, on);
}

bool CVariant::SetFlags(uint32_t mask, bool on) {
    // A mask that touches the tag bits is refused, so flag changes cannot turn the value into
    // another type.
    if (mask & TYPE_MASK)
        return false;
    if (on)
        m_typeWord |= mask;
    else
        m_typeWord &= ~mask;
    return true;
}

int CVariant::TypeFromName(std::string_view name) {
    struct Entry {
        const char* name;
        int tag;
    };
    static const Entry names[] = {
        {"BOOL", TYPE_BOOL},     {"CHAR", TYPE_CHAR},     {"UCHAR", TYPE_UCHAR},
        {"INT", TYPE_INT},       {"INTEGER", TYPE_INT},   {"UINT", TYPE_UINT},
        {"SHORT", TYPE_SHORT},   {"USHORT", TYPE_USHORT}, {"LONG", TYPE_LONG},
        {"ULONG", TYPE_ULONG},   {"FLOAT", TYPE_FLOAT},   {"DOUBLE", TYPE_DOUBLE},
        {"STRING", TYPE_STRING},
    };
    // The whole name must match, in either case: "integer" gives TYPE_INT, while " int" with a
    // space gives TYPE_NONE.
    for (const Entry& e : names) {
        if (EqualsNoCaseAscii(name, e.name))
            return e.tag;
    }
    return TYPE_NONE;
}

IQVObject* CVariant::GetObject() const {
    return GetType() == TYPE_OBJECT ? static_cast<IQVObject*>(PayloadPointer()) : nullptr;
}

void CVariant::SetOpaquePointer(void* pointer) {
    m_typeWord = kWordCondition;
    ClearPayload();
    SetPayload<void*>(pointer);
}

void* CVariant::GetOpaquePointer() const {
    return GetType() == TYPE_CONDITION ? PayloadPointer() : nullptr;
}

// ---------------------------------------------------------------------------
// Conversions

bool CVariant::IntegerPayload(int64_t& value) const {
    switch (GetType()) {
    case TYPE_BOOL:
    case TYPE_UCHAR:
        value = Payload<uint8_t>();
        return true;
    case TYPE_CHAR:
        value = Payload<int8_t>();
        return true;
    case TYPE_INT:
    case TYPE_LONG:
        value = Payload<int32_t>();
        return true;
    case TYPE_UINT:
    case TYPE_ULONG:
        value = Payload<uint32_t>();
        return true;
    case TYPE_SHORT:
        value = Payload<int16_t>();
        return true;
    case TYPE_USHORT:
        value = Payload<uint16_t>();
        return true;
    default:
        return false;
    }
}

bool CVariant::ToBool() const {
    int64_t i;
    if (IntegerPayload(i))
        return i != 0;
    switch (GetType()) {
    case TYPE_FLOAT:
        return Payload<float>() != 0.0f;
    case TYPE_DOUBLE:
        return Payload<double>() != 0.0;
    case TYPE_STRING:
        // Only the word "true" counts, in any case; a string "1" gives false here, although
        // ParseText with TYPE_BOOL turns that text into true.
        return EqualsNoCaseAscii(m_text, "true");
    default:
        return false;
    }
}

double CVariant::ToDouble() const {
    int64_t i;
    if (IntegerPayload(i))
        return static_cast<double>(i);
    switch (GetType()) {
    case TYPE_FLOAT:
        return Payload<float>();
    case TYPE_DOUBLE:
        return Payload<double>();
    case TYPE_STRING:
        return StringToDouble(m_text.c_str());
    default:
        return 0.0;
    }
}

// UINT 4294967295 becomes -1 by wrapping, whereas a FLOAT or DOUBLE out of range does not wrap but
// gives INT32_MIN.
int32_t CVariant::ToInt() const {
    int64_t i;
    if (IntegerPayload(i))
        return static_cast<int32_t>(i); // UINT and ULONG wrap into the signed range
    switch (GetType()) {
    case TYPE_FLOAT:
        return TruncateToInt32(Payload<float>());
    case TYPE_DOUBLE:
        return TruncateToInt32(Payload<double>());
    case TYPE_STRING:
        return TextToInt32(m_text.c_str());
    default:
        return 0;
    }
}

int32_t CVariant::ToLong() const {
    if (GetType() == TYPE_OBJECT) {
        // LONG is 32 bits: a 64-bit pointer keeps its low half.
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(PayloadPointer()));
    }
    return ToInt();
}

bool CVariant::IsZero() const {
    int64_t i;
    if (IntegerPayload(i))
        return i == 0;
    switch (GetType()) {
    case TYPE_FLOAT:
        return Payload<float>() == 0.0f;
    case TYPE_DOUBLE:
        return Payload<double>() == 0.0;
    case TYPE_STRING:
        // A string is zero only when empty, so the text "0" is not zero.
        return m_text.empty();
    case TYPE_CONDITION:
    case TYPE_OBJECT:
        return PayloadPointer() == nullptr;
    default:
        return true;
    }
}

CNorqString CVariant::ToString() const {
    // Tested before the type, so a null number gives an empty text even though its payload still
    // holds a figure.
    if ((m_typeWord & FLAG_NULL) || !(m_typeWord & FLAG_HAS_VALUE))
        return CNorqString();
    switch (GetType()) {
    case TYPE_BOOL:
        return CNorqString(Payload<uint8_t>() ? "true" : "false");
    case TYPE_CHAR:
    case TYPE_UCHAR: {
        // "%c" of a zero byte ends the C text at once.
        const char c = static_cast<char>(Payload<uint8_t>());
        return c ? CNorqString(std::string(1, c)) : CNorqString();
    }
    case TYPE_INT:
    case TYPE_UINT:
    case TYPE_SHORT:
    case TYPE_USHORT:
    case TYPE_LONG:
    case TYPE_ULONG: {
        // "%d" or "%u" by the tag's signedness: the exact value in decimal.
        int64_t i = 0;
        IntegerPayload(i);
        return CNorqString(std::to_string(i));
    }
    case TYPE_FLOAT:
        // FLOAT keeps the six decimals and DOUBLE loses trailing zeros: 1.5 reads "1.500000" as
        // the former and "1.5" as the latter.
        return FixedText(Payload<float>());
    case TYPE_DOUBLE:
        return DoubleText(Payload<double>());
    case TYPE_STRING:
        return m_text;
    case TYPE_OBJECT:
        if (IQVObject* object = GetObject()) {
            CNorqString text;
            object->GetValueAsString("", text, nullptr, 0);
            return text;
        }
        return m_text;
    default:
        return CNorqString();
    }
}

CNorqString CVariant::Format(std::string_view format, char decimalSeparator) const {
    if (format.empty() || (m_typeWord & FLAG_NULL))
        return ToString();
    if (format.find('%') == std::string_view::npos)
        return CNorqString(std::string(format));
    std::vector<PrintfConversion> conversions;
    // Exactly one argument is supplied below, so a format with several conversions, or one that
    // cannot be scanned, falls back to the plain text.
    if (!ScanPrintfFormat(format, conversions) || conversions.size() != 1)
        return ToString();
    const PrintfConversion& conv = conversions.front();
    PrintfArg arg = PrintfArg::Int(0);
    // Declared outside the switch so that it still exists when arg is used by the formatting call.
    CNorqString text;
    switch (conv.kind) {
    case PrintfKind::Floating:
        arg = PrintfArg::Double(ToDouble());
        break;
    case PrintfKind::Text:
        text = ToString();
        arg = PrintfArg::String(text);
        break;
    case PrintfKind::Integer:
        // With the l length an object yields the low half of its pointer through ToLong; ToInt
        // gives 0 for it.
        arg = PrintfArg::Int(conv.lengthL ? ToLong() : ToInt());
        break;
    case PrintfKind::Pointer:
        arg = PrintfArg::Int(static_cast<int64_t>(reinterpret_cast<uintptr_t>(PayloadPointer())));
        break;
    case PrintfKind::Character:
    case PrintfKind::Count:
        return CNorqString();
    }
    CNorqString out;
    if (!FormatPrintfChecked(format, {&arg, 1}, out, decimalSeparator))
        return ToString();
    return out;
}

// ---------------------------------------------------------------------------
// Parsing

bool CVariant::ParseText(const CNorqString& text, int tag, bool strict) {
    // Saved first, because the branches below overwrite the whole word. They are put back on
    // success; both failure returns leave a flagless string word with the text in m_text.
    const uint32_t kept = m_typeWord & kKeptByParse;
    m_typeWord &= ~FLAG_HAS_VALUE;
    const char* s = text.c_str();
    tag &= static_cast<int>(TYPE_MASK);
    if (tag >= TYPE_BOOL && tag <= TYPE_DOUBLE) {
        m_typeWord = static_cast<uint32_t>(tag) | FLAG_NUMERIC;
        // Clears the full width, as the narrower types below write only the first bytes.
        ClearPayload();
    }
    switch (tag) {
    case TYPE_BOOL:
        SetPayload<uint8_t>(TextToInt32(s) == 1 || EqualsNoCaseAscii(text, "true") ? 1 : 0);
        break;
    case TYPE_CHAR:
    case TYPE_UCHAR:
        // Only the low byte is kept, so "300" is stored as 44. The text is read as a number, not
        // as a character: "65" gives the byte for 'A'.
        SetPayload<uint8_t>(static_cast<uint8_t>(TextToInt32(s)));
        break;
    case TYPE_INT:
    case TYPE_UINT:
    case TYPE_LONG:
    case TYPE_ULONG:
        SetPayload<int32_t>(TextToInt32(s));
        break;
    case TYPE_SHORT:
    case TYPE_USHORT:
        SetPayload<uint16_t>(static_cast<uint16_t>(TextToInt32(s)));
        break;
    case TYPE_FLOAT:
        SetPayload<float>(ToFloat(ParseDecimalText(s, '.')));
        break;
    case TYPE_DOUBLE:
        SetPayload<double>(StringToDouble(s));
        break;
    default:
        m_typeWord = TYPE_STRING;
        m_text = text;
        ClearPayload();
        if (strict && tag == TYPE_OBJECT)
            return false;
        break;
    }
    // In strict mode a zero result counts as a failed parse unless the text begins with '0'. This
    // catches "abc" for an INT, and also "256" for a CHAR, whose low byte is 0. BOOL is exempt
    // because other words properly mean false, and empty text is handled as null below.
    if (strict && m_typeWord != kWordStringBare && tag != TYPE_BOOL && !text.empty() &&
        text[0] != '0' && IsZero()) {
        m_typeWord = TYPE_STRING;
        m_text = text;
        ClearPayload();
        return false;
    }
    m_typeWord |= kept;
    // Empty text succeeds and makes the value null; the payload was zeroed above, so numeric
    // conversions give 0.
    if (text.empty()) {
        m_typeWord |= FLAG_NULL;
        m_typeWord &= ~FLAG_HAS_VALUE;
    } else {
        m_typeWord |= FLAG_HAS_VALUE;
        m_typeWord &= ~FLAG_NULL;
    }
    return true;
}

bool CVariant::ParseText(const char* text) {
    // Parses into the type the value already has. A null pointer is treated like an empty text.
    return ParseText(CNorqString(text ? text : ""), GetType(), true);
}

// ---------------------------------------------------------------------------
// Comparison

bool CVariant::Equals(const CVariant& other) const {
    // Numbers compare by value across types, so INT 1 equals DOUBLE 1.0. Any other pair compares
    // by text, where formatting counts: a DOUBLE 1.5 matches the string "1.5", but a FLOAT 1.5
    // reads "1.500000" and does not.
    if (IsNumeric() && other.IsNumeric())
        return ToDouble() == other.ToDouble();
    if (GetType() != TYPE_NONE) {
        if (other.GetType() == TYPE_NONE)
            return false;
        return ToString() == other.ToString();
    }
    return other.GetType() == TYPE_NONE;
}

bool CVariant::IsLess(const CVariant& other) const {
    // Two numbers order by value, 9 before 10; as soon as one side is not numeric the text
    // decides, and "10" comes before "9".
    if (IsNumeric() && other.IsNumeric())
        return ToDouble() < other.ToDouble();
    // std::string compares its bytes as unsigned char, shorter prefix first.
    return ToString().compare(other.ToString()) < 0;
}

bool CVariant::IsLessOrEqual(const CVariant& other) const {
    return Equals(other) || IsLess(other);
}

bool CVariant::IsGreater(const CVariant& other) const {
    return !IsLessOrEqual(other);
}

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

CVariant DoubleResult(double value, bool null) {
    CVariant v(value);
    if (null)
        v.SetFlags(CVariant::FLAG_NULL, true);
    return v;
}

// One null operand is not enough to make a sum or difference null; it then takes part with
// whatever its payload holds.
bool BothNull(const CVariant& a, const CVariant& b) {
    return a.HasFlags(CVariant::FLAG_NULL) && b.HasFlags(CVariant::FLAG_NULL);
}

bool BothNumeric(const CVariant& a, const CVariant& b) {
    return a.HasFlags(CVariant::FLAG_NUMERIC) && b.HasFlags(CVariant::FLAG_NUMERIC);
}

} // namespace

// Two numbers give a DOUBLE whatever their types, so INT 2 plus INT 3 is DOUBLE 5. Two flagless
// strings are joined, and every other pairing gives an empty string.
CVariant CVariant::Add(const CVariant& a, const CVariant& b) {
    if (BothNumeric(a, b))
        return DoubleResult(a.ToDouble() + b.ToDouble(), BothNull(a, b));
    if (a.m_typeWord == kWordStringBare && b.m_typeWord == kWordStringBare)
        return CVariant(CNorqString(a.m_text + b.m_text));
    return CVariant(CNorqString());
}

CVariant CVariant::Subtract(const CVariant& a, const CVariant& b) {
    return DoubleResult(a.ToDouble() - b.ToDouble(), BothNull(a, b));
}

CVariant CVariant::Multiply(const CVariant& a, const CVariant& b) {
    return CVariant(BothNumeric(a, b) ? a.ToDouble() * b.ToDouble() : 0.0);
}

CVariant CVariant::Divide(const CVariant& dividend, const CVariant& divisor) {
    if (!BothNumeric(dividend, divisor))
        return CVariant(0.0);
    const double d = divisor.ToDouble();
    // A zero divisor gives DBL_MAX instead of an infinity or NaN, whatever the dividend's sign,
    // even for 0 / 0.
    if (d == 0.0)
        return CVariant(DBL_MAX);
    return CVariant(dividend.ToDouble() / d);
}

void CVariant::AddAssign(const CVariant& other) {
    // Text is appended to a flagless string, or to a value whose word is 0, which first becomes
    // such a string. Any other target is left unchanged.
    if (other.m_typeWord == kWordStringBare) {
        if (m_typeWord == 0)
            m_typeWord = kWordStringBare;
        if (m_typeWord == kWordStringBare)
            m_text += other.m_text;
        return;
    }
    // The target keeps its type and flags, unlike Add, which returns a new value. Integers are
    // added unsigned so that overflow wraps instead of being undefined: UCHAR 250 plus 10 stores
    // 4, and INT 2147483647 plus 1 stores -2147483648. Signed operands work too, since adding -1
    // adds 0xFFFFFFFF modulo the width.
    switch (GetType()) {
    case TYPE_BOOL:
        SetPayload<uint8_t>(other.Payload<uint8_t>() != 0 && Payload<uint8_t>() != 0 ? 1 : 0);
        break;
    case TYPE_CHAR:
    case TYPE_UCHAR:
        SetPayload<uint8_t>(
            static_cast<uint8_t>(Payload<uint8_t>() + static_cast<uint32_t>(other.ToInt())));
        break;
    case TYPE_INT:
    case TYPE_UINT:
        SetPayload<uint32_t>(Payload<uint32_t>() + static_cast<uint32_t>(other.ToInt()));
        break;
    case TYPE_SHORT:
    case TYPE_USHORT:
        SetPayload<uint16_t>(
            static_cast<uint16_t>(Payload<uint16_t>() + static_cast<uint32_t>(other.ToInt())));
        break;
    case TYPE_LONG:
    case TYPE_ULONG:
        SetPayload<uint32_t>(Payload<uint32_t>() + static_cast<uint32_t>(other.ToLong()));
        break;
    case TYPE_FLOAT:
        // The sum is formed in double and rounded once; beyond the float range it becomes an
        // infinity.
        SetPayload<float>(ToFloat(Payload<float>() + other.ToDouble()));
        break;
    case TYPE_DOUBLE:
        SetPayload<double>(Payload<double>() + other.ToDouble());
        break;
    default:
        break;
    }
}
