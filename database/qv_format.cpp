// Value formats and the format server.

#include "database/qv_format.h"

#include "database/qv_objects.h"
#include "foundation/app_services.h"
#include "foundation/printf_format.h"
#include "platform/locale_names.h"

#include <cmath>
#include <cstdlib>
#include <vector>

// Answers the number of decimals a printf pattern asks for, 6 when it names none, as printf does
// for "%f". Each '%' flips the flag, so "%%" leaves it as it was and a '.' in plain text before
// the conversion is not taken for a precision: "v. %.2f" gives 2.
int GetFormatPrecision(std::string_view pattern) {
    bool inConversion = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%') {
            inConversion = !inConversion;
        } else if (c == '.' && inConversion) {
            // atoi stops at the first non-digit, so "%.f" gives 0. The copy into a string supplies
            // the terminating null that a string_view lacks.
            return std::atoi(std::string(pattern.substr(i + 1)).c_str());
        }
    }
    return 6;
}

char GetNumberDecimalSeparator() {
    return platform::LocaleDecimalSeparator(GetApp()->GetNumberLocale());
}

// Only '=' is replaced; other characters, '&' included, pass unchanged.
CNorqString EscapeEquals(const CNorqString& text) {
    CNorqString out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '=')
            out += "&amp;equal;";
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Pattern formats

CFormatString::CFormatString(const CNorqString& pattern) : m_pattern(pattern) {
    if (pattern.empty())
        return;
    // A leading '<' or '>' is a rounding mark, not text to print: "<%.2f" rounds down to 2
    // decimals. The precision is read only for such patterns, since Round ignores it otherwise.
    if (pattern[0] == '<')
        m_rounding = ROUND_DOWN;
    else if (pattern[0] == '>')
        m_rounding = ROUND_UP;
    if (m_rounding != ROUND_NONE)
        m_precision = GetFormatPrecision(pattern);
}

double CFormatString::Round(double x) const {
    if (m_rounding == ROUND_NONE)
        return x;
    const bool up = m_rounding == ROUND_UP;
    // Whole-number rounding; this also keeps a negative precision from indexing the table below.
    // Down means towards minus infinity, so -1.5 becomes -2.
    if (m_precision <= 0)
        return up ? std::ceil(x) : std::floor(x);
    static const double kPowers[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
    const double f = m_precision <= 6 ? kPowers[m_precision] : std::pow(10.0, m_precision);
    double scaled = x * f;
    // x·f of a number that has exactly p decimals lands a few ulps off the integer (1.1·100 is
    // 110.00000000000001); such values are taken as the integer they stand for.
    const double nearest = std::nearbyint(scaled);
    // With ">%.2f", 1.1 snaps to 110 and stays 1.1, where a bare ceil would give 111 and print
    // 1.11. A real excess survives: 1.101 scales to 110.1 and becomes 1.11. The tolerance grows
    // with the number, as the error of a double does.
    if (std::fabs(scaled - nearest) <= 1e-9 * std::fmax(1.0, std::fabs(scaled)))
        scaled = nearest;
    return (up ? std::ceil(scaled) : std::floor(scaled)) / f;
}

CNorqString CFormatString::FormatWith(const CVariant& value, char decimalSeparator) const {
    if (m_rounding == ROUND_NONE)
        return value.Format(m_pattern, decimalSeparator);
    // The rounded number is printed by the pattern without its first character; a pattern whose
    // conversion takes no double prints it by the conversion's own kind (CVariant's rule).
    const CVariant rounded(Round(value.ToDouble()));
    // Dropping one character is valid here because a rounding mode is set only when the pattern
    // starts with its mark.
    return rounded.Format(std::string_view(m_pattern).substr(1), decimalSeparator);
}

CNorqString& CFormatString::Format(CNorqString& out, const CVariant& value) {
    out = FormatWith(value, GetNumberDecimalSeparator());
    return out;
}

// Unlike Format, this prints the object's VALUE with '.' whatever the number locale is. A null
// object gives an empty text.
CNorqString& CFormatString::FormatObject(CNorqString& out, IQVObject* object) {
    out.clear();
    if (!object)
        return out;
    CVariant v;
    object->GetValue("VALUE", v, nullptr);
    if (m_rounding != ROUND_NONE)
        v = CVariant(v.ToDouble());
    out = FormatWith(v, '.');
    return out;
}

// ---------------------------------------------------------------------------
// Key-value lists

CFormatRangeKeyValue::CFormatRangeKeyValue(const CNorqString& pattern) : CFormatString(pattern) {}

CNorqString CFormatRangeKeyValue::KeyValue(const CNorqString& key, const CNorqString& text) const {
    const PrintfArg args[] = {PrintfArg::String(key), PrintfArg::String(text)};
    CNorqString out;
    // The pattern receives the key first and the text second, both as strings. If it does not fit
    // these arguments, the plain key=text form is used instead.
    if (!FormatPrintfChecked(m_pattern, args, out))
        out = key + "=" + text;
    return out;
}

CNorqString CFormatRangeKeyValue::Escaped(const CNorqString& text) const {
    return m_escapeEquals ? EscapeEquals(text) : text;
}

void CFormatRangeKeyValue::StripTrailingSeparators(CNorqString& out) const {
    // An empty separator matches at every position and erases nothing, so the loop below would
    // never end.
    if (m_separator.empty())
        return;
    // Removes every separator at the end, not just the last one: with ";" the text "a;b;;" becomes
    // "a;b".
    while (out.size() >= m_separator.size() &&
           out.compare(out.size() - m_separator.size(), m_separator.size(), m_separator) == 0)
        out.erase(out.size() - m_separator.size());
}

CNorqString& CFormatRangeKeyValue::Format(CNorqString& out, const CVariant& value) {
    if (value.GetType() == CVariant::TYPE_OBJECT)
        return FormatObject(out, value.GetObject());
    if (value.GetType() == CVariant::TYPE_CHAR) {
        // A character's key is its number as "%d" prints it, and its text is the character itself;
        // neither the value format nor the escaping applies.
        out = KeyValue(value.Format("%d"), value.ToString());
        return out;
    }
    CNorqString text;
    if (m_valueFormat)
        m_valueFormat->Format(text, value);
    else
        text = value.ToString();
    // The key is the unformatted value, so it does not depend on the value format; only the text
    // is escaped.
    out = KeyValue(value.ToString(), Escaped(text));
    return out;
}

CNorqString& CFormatRangeKeyValue::FormatObject(CNorqString& out, IQVObject* object) {
    out.clear();
    if (!object)
        return out;
    if (auto* range = dynamic_cast<CQVRange*>(object)) {
        auto* attribute = dynamic_cast<CQVAttribute*>(range->GetOwner(-1));
        // Must be set before the loop, because Format reads this member for each element. Without
        // an owning attribute it is null and the elements print through ToString.
        m_valueFormat = attribute ? attribute->GetFormat() : nullptr;
        CNorqString result, element;
        for (int i = 0; i < range->GetSize(); ++i) {
            result += Format(element, range->At(i));
            result += m_separator;
        }
        StripTrailingSeparators(result);
        out = result;
        return out;
    }
    if (auto* interval = dynamic_cast<CQVIntervallStep*>(object)) {
        CVariant v = interval->GetLower();
        CNorqString result;
        // A step that does not advance would never reach the end: at most one element then,
        // and never more than a bounded list.
        for (int n = 0; n < 100000 && !interval->IsBeyondEnd(v); ++n) {
            if (v.GetType() == CVariant::TYPE_CHAR)
                result += KeyValue(v.Format("%d"), v.ToString());
            else
                result += KeyValue(v.ToString(), v.ToString());
            result += m_separator;
            CVariant next = v;
            // AddStep changes its argument, so a copy is stepped and v stays available for the
            // comparison. From 1 with step 2 and end 6 the elements are 1, 3 and 5.
            interval->AddStep(next);
            if (!next.IsGreater(v))
                break;
            v = next;
        }
        StripTrailingSeparators(result);
        out = result;
        return out;
    }
    CNorqString text, key;
    // Any other object supplies text and key through the two configured paths; the value format is
    // applied to the text alone.
    object->GetValueAsString(m_valuePath.c_str(), text, m_valueFormat, nullptr);
    object->GetValueAsString(m_keyPath.c_str(), key, static_cast<IFormat*>(nullptr), nullptr);
    out = KeyValue(key, Escaped(text));
    return out;
}

// ---------------------------------------------------------------------------
// Format server

CFormatServer::~CFormatServer() = default;

// The server keeps ownership; the pointer is valid until the name is removed or registered again.
IFormat* CFormatServer::Get(const CNorqString& name) {
    auto it = m_formats.find(name);
    return it == m_formats.end() ? nullptr : it->second.get();
}

IFormat* CFormatServer::Register(const CNorqString& name, IFormat* format) {
    // Ownership is taken before the checks, so a format refused for its empty name is deleted. The
    // caller must pass one that nothing else owns.
    std::unique_ptr<IFormat> owned(format);
    if (name.empty() || !format)
        return nullptr;
    auto& slot = m_formats[name];
    // Destroys any format previously held under this name.
    slot = std::move(owned);
    return slot.get();
}

IFormat* CFormatServer::GetOrCreate(const CNorqString& pattern) {
    if (pattern.empty())
        return nullptr;
    // The pattern text itself is the key, in the same map as registered names, so a format
    // registered under that text is returned instead of a new one.
    if (IFormat* f = Get(pattern))
        return f;
    return Register(pattern, new CFormatString(pattern));
}

bool CFormatServer::Remove(const CNorqString& name) {
    return m_formats.erase(name) > 0;
}
