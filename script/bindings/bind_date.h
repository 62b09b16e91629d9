// The script class Date: a point in time (CScriptDate) with the JavaScript
// getters and setters of local and UTC components, the text forms of the C
// runtime's time formatting, and the statics UTC, now, getTime and parse.
//
// new Date() holds the current time; new Date(text) reads an ISO-like text
// (any other single value is a time value, see CScriptDate::SetTime); new
// Date(y, m [, d, h, min, s, ms]) takes local components. Local time is the
// time zone of the process (TZ); the locale forms use the user's locale of
// the environment.
#pragma once

#include "foundation/script_date.h"
#include "script/bindings/object_bind.h"

namespace QVB {

class Bind_Date final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

    const CScriptDate& Date() const { return m_date; }

private:
    using Field = int32_t CScriptDate::Fields::*;

    // The constructor method: no arguments keep the current time.
    void Construct(ArgSymt& args);
    CVVal UTC(ArgSymt& args);
    void SetTime(long long value);
    std::string Format(const CNorqString& pattern, bool userLocale, bool utc);
    template <std::string (CScriptDate::*Text)(locale_t) const> std::string LocaleText();
    template <Field F, bool Utc> int Get();
    // The setters: the arguments replace the components from Start on.
    template <int Start, bool Utc> void Set(ArgSymt& args);
    // The value holder follows the date.
    void Changed() { m_seconds = m_date.GetSeconds(); }

    CScriptDate m_date;
    long long m_seconds = 0; // the holder's value: the seconds of the date
};

} // namespace QVB
