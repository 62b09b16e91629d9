#pragma once
// Value formats: variants and whole objects turned into display text.
//
// A format is a small object behind IFormat. DefaultFormat stands for "no particular format";
// CFormatString prints by a printf pattern from data (checked, never handed to the C formatter
// unparsed), rounding up ('>' first) or down ('<' first) at the pattern's precision;
// CFormatRangeKeyValue writes ranges as key=text|key=text option lists. The format server hands
// out one shared format per pattern.

#include "configurator/objectmodel/qv_format_base.h"
#include "foundation/norq_string.h"
#include "foundation/variant_value.h"

#include <map>
#include <memory>
#include <string_view>

class IQVObject;

// The number of decimals of a printf pattern: the digits after the first '.' met inside a
// conversion; 6 without one.
int GetFormatPrecision(std::string_view pattern);

// The decimal separator of the application's number locale (the current language's
// STO_LOCALE), read from the locale object of the calling thread's application services.
char GetNumberDecimalSeparator();

// Replaces every "=" by "&amp;equal;" so that values stay apart from key=text separators.
CNorqString EscapeEquals(const CNorqString& text);

class CFormatString : public IFormat {
public:
    enum Rounding { ROUND_NONE = 0, ROUND_UP = 1, ROUND_DOWN = 2 };

    explicit CFormatString(const CNorqString& pattern);

    CNorqString& Format(CNorqString& out, const CVariant& value) override;
    CNorqString& FormatObject(CNorqString& out, IQVObject* object) override;

    const CNorqString& GetPattern() const { return m_pattern; }
    int GetRounding() const { return m_rounding; }
    int GetPrecision() const { return m_precision; }
    // The number rounded as the pattern says (unchanged for ROUND_NONE).
    double Round(double x) const;

protected:
    // The variant printed by the pattern with the given decimal separator.
    CNorqString FormatWith(const CVariant& value, char decimalSeparator) const;

    CNorqString m_pattern;
    int m_rounding = ROUND_NONE;
    int m_precision = 0;
};

class CFormatRangeKeyValue : public CFormatString {
public:
    explicit CFormatRangeKeyValue(const CNorqString& pattern);

    CNorqString& Format(CNorqString& out, const CVariant& value) override;
    CNorqString& FormatObject(CNorqString& out, IQVObject* object) override;

    void SetKeyPath(const CNorqString& path) { m_keyPath = path; }
    void SetValuePath(const CNorqString& path) { m_valuePath = path; }
    void SetSeparator(const CNorqString& separator) { m_separator = separator; }
    void SetEscapeEquals(bool on) { m_escapeEquals = on; }
    void SetValueFormat(IFormat* format) { m_valueFormat = format; }

private:
    // printf(pattern, key, text); key "=" text when the pattern does not take two texts.
    CNorqString KeyValue(const CNorqString& key, const CNorqString& text) const;
    CNorqString Escaped(const CNorqString& text) const;
    void StripTrailingSeparators(CNorqString& out) const;

    CNorqString m_keyPath = "RAW";
    CNorqString m_valuePath = "VALUE";
    CNorqString m_separator = "|";
    bool m_escapeEquals = true;
    IFormat* m_valueFormat = nullptr;
};

// The registry of formats by name or pattern; it owns them.
class CFormatServer {
public:
    CFormatServer() = default;
    virtual ~CFormatServer();
    CFormatServer(const CFormatServer&) = delete;
    CFormatServer& operator=(const CFormatServer&) = delete;

    virtual IFormat* Get(const CNorqString& name);
    // Registers (owns) the format; an existing entry's format is deleted. An empty name
    // registers nothing: the format is deleted and null returned.
    virtual IFormat* Register(const CNorqString& name, IFormat* format);
    // The registered format, or a new CFormatString registered under the pattern itself; null
    // for the empty pattern.
    virtual IFormat* GetOrCreate(const CNorqString& pattern);
    virtual bool Remove(const CNorqString& name);
    // Kept for the callers that use it; it does nothing.
    virtual bool Configure(const CNorqString&, const CNorqString&) { return true; }
    virtual IFormat* GetOrCreateFormat(const CNorqString& pattern) { return GetOrCreate(pattern); }

private:
    std::map<CNorqString, std::unique_ptr<IFormat>> m_formats;
};
