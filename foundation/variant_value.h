// CVariant: the typed scalar of the object model, the configurator, the unit
// and format layer and the data store's object values.
//
// A value is a 32-bit type word (the type tag in the low 16 bits, flag bits
// above), an 8-byte payload whose use depends on the tag, and a text (the
// value of a STRING; left as parsing set it for the other tags). CVariant
// owns its text but not the objects it points to.
#pragma once

#include "foundation/norq_string.h"

#include <concepts>
#include <cstdint>
#include <string_view>

class IQVObject;
class IQVSObject;

class CVariant {
public:
    // Type tags (low 16 bits of the type word).
    enum Type : uint16_t {
        TYPE_NONE = 0,
        TYPE_BOOL = 1,
        TYPE_CHAR = 2,
        TYPE_UCHAR = 3,
        TYPE_INT = 4,
        TYPE_UINT = 5,
        TYPE_SHORT = 6,
        TYPE_USHORT = 7,
        TYPE_LONG = 8,  // 32-bit signed
        TYPE_ULONG = 9, // 32-bit unsigned
        TYPE_FLOAT = 10,
        TYPE_DOUBLE = 11,
        TYPE_STRING = 12,
        TYPE_CONDITION = 13, // opaque pointer of the object model (conditions and others)
        TYPE_OBJECT = 100,   // IQVObject pointer
    };

    // Flag bits of the type word.
    static constexpr uint32_t TYPE_MASK = 0x0000FFFFu;
    static constexpr uint32_t FLAG_OBJECT = 0x80000000u;  // payload is a pointer (13, 100)
    static constexpr uint32_t FLAG_NUMERIC = 0x40000000u; // tags 1 to 11
    static constexpr uint32_t FLAG_HAS_VALUE = 0x20000000u;
    static constexpr uint32_t FLAG_NULL = 0x10000000u;    // given as an empty text
    static constexpr uint32_t FLAG_CHECKED = 0x08000000u; // range value chosen
    static constexpr uint32_t FLAG_HIDDEN = 0x04000000u;  // hidden by a condition
    static constexpr uint32_t FLAG_PENDING_MULTI = 0x02000000u;
    static constexpr uint32_t FLAG_ATTRIBUTE = 0x00800000u; // copied from attribute flags
    static constexpr uint32_t FLAG_DISABLED = 0x00400000u;  // disabled by a condition

    CVariant();
    CVariant(const CVariant& other);
    CVariant(CVariant&& other) noexcept = default;
    // Only a real bool: a pointer must not turn into a BOOL value.
    template <std::same_as<bool> B> CVariant(B value) : CVariant() { InitBool(value); }
    CVariant(int value);
    CVariant(long value); // a LONG: the value is kept as 32 bits
    CVariant(double value);
    CVariant(const char* text); // null gives the empty text
    CVariant(const CNorqString& text);
    CVariant(IQVObject* object);
    CVariant(IQVSObject* object); // a failed cast to IQVObject stores null
    // The text parsed into the tag's type, in plain (not strict) mode.
    CVariant(const CNorqString& text, int tag);
    ~CVariant();

    CVariant& operator=(const CVariant& other);
    CVariant& operator=(CVariant&& other) noexcept = default;
    void CopyFrom(const CVariant& other);

    // STRING with the has-value flag and the given text; the payload stays.
    void AssignString(const CNorqString& text);

    // Type word and flags.
    uint32_t GetTypeWord() const { return m_typeWord; }
    int GetType() const { return static_cast<int>(m_typeWord & TYPE_MASK); }
    bool HasFlags(uint32_t mask) const { return (m_typeWord & mask) == mask; }
    const CNorqString& GetText() const { return m_text; }

    bool SetType(int tag);
    bool SetChecked(bool on);
    bool SetAttributeFlag(bool on);
    bool SetFlags(uint32_t mask, bool on);
    static int TypeFromName(std::string_view name);

    // Pointers: GetObject answers the object of a tag-100 value, else null.
    IQVObject* GetObject() const;
    // The object model's other pointers (conditions): type word 0xA000000D.
    void SetOpaquePointer(void* pointer);
    void* GetOpaquePointer() const;

    // Conversions; the tag decides, the flags are not consulted.
    bool ToBool() const;
    double ToDouble() const;
    int32_t ToInt() const;
    int32_t ToLong() const;
    bool IsZero() const;
    CNorqString ToString() const;
    // The value printed with a printf format that may come from data. Only a
    // format with exactly one well-formed conversion (besides "%%") is used;
    // any other gives ToString. decimalSeparator replaces the '.' of a
    // floating conversion (the number locale of the caller).
    CNorqString Format(std::string_view format, char decimalSeparator = '.') const;

    // Parsing.
    bool ParseText(const CNorqString& text, int tag, bool strict);
    bool ParseText(const char* text); // strict, for the current tag

    // Comparison.
    bool Equals(const CVariant& other) const;
    bool IsLess(const CVariant& other) const;
    bool IsLessOrEqual(const CVariant& other) const;
    bool IsGreater(const CVariant& other) const;
    bool operator==(const CVariant& other) const { return Equals(other); }

    // Arithmetic.
    static CVariant Add(const CVariant& a, const CVariant& b);
    static CVariant Subtract(const CVariant& a, const CVariant& b);
    static CVariant Multiply(const CVariant& a, const CVariant& b);
    static CVariant Divide(const CVariant& dividend, const CVariant& divisor);
    void AddAssign(const CVariant& other);

private:
    void InitBool(bool value);
    template <typename T> T Payload() const;
    template <typename T> void SetPayload(T value);
    void ClearPayload();
    void* PayloadPointer() const;
    // The exact value of the integer tags 1 to 9 (UINT and ULONG unsigned).
    bool IntegerPayload(int64_t& value) const;
    bool IsNumeric() const { return (m_typeWord & FLAG_NUMERIC) != 0; }

    uint32_t m_typeWord = 0;
    unsigned char m_payload[8] = {};
    CNorqString m_text;
};
