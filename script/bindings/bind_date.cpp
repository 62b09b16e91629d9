// Date: script values in and out of CScriptDate.
#include "script/bindings/bind_date.h"

#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/symt.h"

#include <vector>

namespace QVB {

// The user's locale of the environment (script/value_methods.h, whose
// argument helpers clash with the functor templates' names).
locale_t CollationLocale();

namespace {

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_Date());
}

// The arguments from the first on, each read as an integer.
std::vector<int32_t> Components(ArgSymt& args) {
    std::vector<int32_t> out;
    for (int32_t i = 0, n = args.Length(); i < n; ++i) {
        const CVVal* v = args.FindEntry(i);
        // A missing entry becomes 0 instead of being skipped, so later arguments keep their
        // positions: (2024, missing, 5) gives {2024, 0, 5}, and 5 stays the third component.
        out.push_back(v ? v->ToInt() : 0);
    }
    return out;
}

// The one-argument constructor and parse: a text is read as a date text,
// any other value is a time value.
void SetFromValue(CScriptDate& date, const CVVal& value) {
    // The type decides, not the content: the text "86400" goes to the date text reader, while the
    // number 86400 becomes a time value.
    if (value.IsString())
        date.SetFromText(value.GetString());
    else
        date.SetTime(value.ToInt64());
}

CVVal StaticUTC(ArgSymt& args) {
    return CVVal(CScriptDate::UTC(Components(args)));
}

CVVal StaticNow(ArgSymt&) {
    return CVVal(CScriptDate::Now());
}

CVVal StaticParse(ArgSymt& args) {
    const CVVal* value = args.FindEntry(0);
    // Built from fixed arguments and not by the default constructor, which holds the current time,
    // so parse without an argument does not depend on the moment of the call.
    CScriptDate date(0, 0);
    if (value)
        SetFromValue(date, *value);
    return CVVal(date.GetTime());
}

void AddStatics(CVVal* classObject) {
    AddStaticMethod(classObject, "UTC", -1, MakeStaticFunctor(StaticUTC));
    // On the class object getTime is a second name for now; the instance method of the same name
    // reads the object's own date instead.
    AddStaticMethod(classObject, "getTime", 0, MakeStaticFunctor(StaticNow));
    AddStaticMethod(classObject, "now", 0, MakeStaticFunctor(StaticNow));
    AddStaticMethod(classObject, "parse", 1, MakeStaticFunctor(StaticParse));
}

} // namespace

bool Bind_Date::CreateInstance(bool refill) {
    // A refill leaves before anything is added, so it makes neither a second value holder nor a
    // second set of methods.
    if (refill)
        return true;
    // m_seconds starts at 0 while m_date already has its time, so the value must be filled here
    // before a script can read it.
    Changed();
    // The holder gets the address of m_seconds, not a copy of the seconds. A method that alters
    // m_date must therefore call Changed() afterwards, or the object's value falls behind its
    // date.
    SetValue(new QVBValue<long long>(&m_seconds, false), false);
    using D = Bind_Date;
    using F = CScriptDate::Fields;
    CScriptDate* date = &m_date;
    AddMethod("Date", -1, MakeArgsFunctor(this, &D::Construct));
    AddMethod("UTC", -1, MakeArgsFunctor(this, &D::UTC));
    // Reading methods can be bound straight to m_date; setTime goes through a wrapper of this
    // class because the holder has to follow the change.
    AddMethod("getTime", 0, MakeFunctor(date, &CScriptDate::GetTime));
    AddMethod("valueOf", 0, MakeFunctor(date, &CScriptDate::GetTime));
    AddMethod("setTime", 1, MakeFunctor(this, &D::SetTime));
    AddMethod("format", 3, MakeFunctor(this, &D::Format));
    AddMethod("toString", 0, MakeFunctor(date, &CScriptDate::ToString));
    AddMethod("toLocaleString", 0, MakeFunctor(this, &D::LocaleText<&CScriptDate::ToLocaleString>));
    AddMethod("toDateString", 0, MakeFunctor(date, &CScriptDate::ToDateString));
    AddMethod("toLocaleDateString", 0,
              MakeFunctor(this, &D::LocaleText<&CScriptDate::ToLocaleDateString>));
    AddMethod("toTimeString", 0, MakeFunctor(date, &CScriptDate::ToTimeString));
    AddMethod("toLocaleTimeString", 0,
              MakeFunctor(this, &D::LocaleText<&CScriptDate::ToLocaleTimeString>));
    AddMethod("toUTCString", 0, MakeFunctor(date, &CScriptDate::ToUTCString));
    AddMethod("toISOString", 0, MakeFunctor(date, &CScriptDate::ToISOString));
    AddMethod("toJSON", 0, MakeFunctor(date, &CScriptDate::ToISOString));

    // Each entry fixes its field and the choice of local or UTC time as template arguments. Note
    // the names: getDate answers the day of the month, getDay the weekday.
    AddMethod("getFullYear", 0, MakeFunctor(this, &D::Get<&F::year, false>));
    AddMethod("getMonth", 0, MakeFunctor(this, &D::Get<&F::month, false>));
    AddMethod("getDate", 0, MakeFunctor(this, &D::Get<&F::day, false>));
    AddMethod("getDay", 0, MakeFunctor(this, &D::Get<&F::weekday, false>));
    AddMethod("getHours", 0, MakeFunctor(this, &D::Get<&F::hours, false>));
    AddMethod("getMinutes", 0, MakeFunctor(this, &D::Get<&F::minutes, false>));
    AddMethod("getSeconds", 0, MakeFunctor(this, &D::Get<&F::seconds, false>));
    AddMethod("getMilliseconds", 0, MakeFunctor(this, &D::Get<&F::milliseconds, false>));

    // The setters accept further arguments for the components that follow the named one, hence the
    // open argument count: setHours(10, 30) replaces hours and minutes.
    AddMethod("setFullYear", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Year, false>));
    AddMethod("setMonth", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Month, false>));
    AddMethod("setDate", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Day, false>));
    AddMethod("setHours", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Hours, false>));
    AddMethod("setMinutes", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Minutes, false>));
    AddMethod("setSeconds", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Seconds, false>));
    AddMethod("setMilliseconds", -1,
              MakeArgsFunctor(this, &D::Set<CScriptDate::Milliseconds, false>));

    AddMethod("getTimezoneOffset", 0, MakeFunctor(date, &CScriptDate::GetTimezoneOffset));

    AddMethod("getUTCFullYear", 0, MakeFunctor(this, &D::Get<&F::year, true>));
    AddMethod("getUTCMonth", 0, MakeFunctor(this, &D::Get<&F::month, true>));
    AddMethod("getUTCDate", 0, MakeFunctor(this, &D::Get<&F::day, true>));
    AddMethod("getUTCDay", 0, MakeFunctor(this, &D::Get<&F::weekday, true>));
    AddMethod("getUTCHours", 0, MakeFunctor(this, &D::Get<&F::hours, true>));
    AddMethod("getUTCMinutes", 0, MakeFunctor(this, &D::Get<&F::minutes, true>));
    AddMethod("getUTCSeconds", 0, MakeFunctor(this, &D::Get<&F::seconds, true>));
    AddMethod("getUTCMilliseconds", 0, MakeFunctor(this, &D::Get<&F::milliseconds, true>));

    AddMethod("setUTCFullYear", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Year, true>));
    AddMethod("setUTCMonth", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Month, true>));
    AddMethod("setUTCDate", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Day, true>));
    AddMethod("setUTCHours", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Hours, true>));
    AddMethod("setUTCMinutes", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Minutes, true>));
    AddMethod("setUTCSeconds", -1, MakeArgsFunctor(this, &D::Set<CScriptDate::Seconds, true>));
    AddMethod("setUTCMilliseconds", -1,
              MakeArgsFunctor(this, &D::Set<CScriptDate::Milliseconds, true>));
    return true;
}

// The number of arguments picks the form: none leaves the date as it was constructed, one is a
// text or a time value, two or more are components.
void Bind_Date::Construct(ArgSymt& args) {
    const int32_t n = args.Length();
    if (n == 1) {
        if (const CVVal* value = args.FindEntry(0))
            SetFromValue(m_date, *value);
    } else if (n >= 2) {
        // new Date(2024, 0, 15) hands on {2024, 0, 15}, counted from the year. The last flag is
        // the one that Set fills with Utc, so false means local time here.
        m_date.SetComponents(Components(args), CScriptDate::Year, false, false);
    }
    Changed();
}

// Works out a time from the arguments alone and returns it as a 64-bit number. Changed() is not
// called, so the holder keeps its value.
CVVal Bind_Date::UTC(ArgSymt& args) {
    return CVVal::FromInt64(m_date.UTCSeconds(Components(args)));
}

void Bind_Date::SetTime(long long value) {
    m_date.SetTime(value);
    Changed();
}

// The user's locale is fetched at each call that asks for it; otherwise a null locale is passed
// on.
std::string Bind_Date::Format(const CNorqString& pattern, bool userLocale, bool utc) {
    return m_date.Format(pattern, userLocale ? CollationLocale() : nullptr, utc);
}

// Supplies the locale that the CScriptDate methods need and the script does not pass, so one
// template serves the three locale forms.
template <std::string (CScriptDate::*Text)(locale_t) const> std::string Bind_Date::LocaleText() {
    return (m_date.*Text)(CollationLocale());
}

// Breaks the time down into all its fields at each call and picks one through the member pointer;
// nothing is cached that a setter would have to renew.
template <Bind_Date::Field F, bool Utc> int Bind_Date::Get() {
    return (Utc ? m_date.GetUTC() : m_date.GetLocal()).*F;
}

// Start names the component that the first argument replaces: for setMinutes(5, 30) the list {5,
// 30} begins at Minutes, so 30 becomes the seconds.
template <int Start, bool Utc> void Bind_Date::Set(ArgSymt& args) {
    m_date.SetComponents(Components(args), Start, true, Utc);
    Changed();
}

void RegisterDateClass(ClassRegistry& registry) {
    registry.RegisterClass("Date", Factory, AddStatics);
}

} // namespace QVB
