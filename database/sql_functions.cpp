/*
 * Implements four functions that SQL text can call and hooks them into SQLite connections. SQLite
 * enters through a generated plain C function, which picks the SQLite library's call table from a
 * slot and passes it to the matching body. The range bodies read arguments as text or number, look
 * for a stored range of that name and otherwise parse the text as a list, then measure distances
 * to the resulting items. Registration fills the slot before it registers the entry points, since
 * these read it on each call. The text translator is shared by all connections and guarded by a
 * mutex.
 */
#include "database/sql_functions.h"

#include "configurator/objectmodel/qv_range.h"
#include "database/db_env.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The flag bit of a stored value that names a range instead of holding one.
constexpr sqlite3_int64 kFlagRange = 0x100;
// QVTR_RANGES item flags: an interval, and an interval with a step.
constexpr long kItemInterval = 0x200;
// Read only together with kItemInterval; on a single value the step bit has no effect.
constexpr long kItemStep = 0x400;

// One element of a range: a single value, or an inclusive interval that may
// only hold the values lower + k * step.
struct RangeItem {
    bool interval = false;
    // Kept as text, because an item may be a word; a single value uses lower alone, and an empty
    // step means the interval is continuous.
    std::string lower, upper, step;
};

// Trims white space, then accepts the text only if strtod consumes all of it, so " 12 " gives 12
// while "12 kg" and blank text give none. Infinity and NaN are refused too, which keeps them out
// of the distance arithmetic.
std::optional<double> NumberOf(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    if (b == e)
        return std::nullopt;
    const std::string t = text.substr(b, e - b);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// SQL NULL becomes an empty string here, so callers that must tell the two apart check value_type
// themselves.
std::string TextOf(const SQLite3Api& a, sqlite3_value* v) {
    const unsigned char* t = a.value_text(v);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// The number an argument holds: stored numbers as they are, texts when they
// read whole as a number.
std::optional<double> NumberOf(const SQLite3Api& a, sqlite3_value* v) {
    switch (a.value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return a.value_double(v);
    case SQLITE_NULL:
        return std::nullopt;
    default:
        return NumberOf(TextOf(a, v));
    }
}

// The items of the QVTR_RANGES range of that name on the connection; false
// when the connection has no such range (or no such table).
bool LoadStoredRange(const SQLite3Api& a, sqlite3* db, const std::string& name,
                     std::vector<RangeItem>& items) {
    // Items are appended in QVCR_SORT order. A range name without rows answers false just like a
    // missing table, which sends the caller on to parse the name as a list.
    sqlite3_stmt* st = nullptr;
    if (a.prepare_v2(db,
                     "SELECT QVCR_ITEM_FLAG, QVCR_LB, QVCR_UB, QVCR_STEP FROM QVTR_RANGES "
                     "WHERE QVCR_ID=? ORDER BY QVCR_SORT",
                     -1, &st, nullptr) != SQLITE_OK) {
        if (st)
            a.finalize(st);
        return false;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy of the name.
    a.bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    // Copies the text at once, as SQLite may reuse its buffer on the next step; NULL columns
    // become empty, so a NULL flag reads as 0, a single value.
    auto column = [&](int i) {
        const unsigned char* t = a.column_text(st, i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    while (a.step(st) == SQLITE_ROW) {
        const long flag = std::atol(column(0).c_str());
        RangeItem item;
        item.lower = column(1);
        if (flag & kItemInterval) {
            item.interval = true;
            item.upper = column(2);
            if (flag & kItemStep)
                item.step = column(3);
        }
        items.push_back(std::move(item));
    }
    a.finalize(st);
    return !items.empty();
}

// The items of a range list, read as the object model reads range texts.
void ParseRangeList(const std::string& text, std::vector<RangeItem>& items) {
    // Text that does not parse adds no items. Intervals from a list carry no step, so every number
    // between their bounds belongs to them.
    CQVRange range;
    if (!range.ParseRangeText(CNorqString(text), nullptr))
        return;
    for (int i = 0; i < range.GetSize(); ++i) {
        RangeItem item;
        const CVariant& e = range.At(i);
        if (auto* interval = dynamic_cast<CQVIntervall*>(e.GetObject())) {
            item.interval = true;
            item.lower = interval->GetLower().ToString();
            item.upper = interval->GetUpper().ToString();
        } else {
            item.lower = e.ToString();
        }
        items.push_back(std::move(item));
    }
}

// A stored range wins over a list spelled the same way; an empty result means neither was found.
std::vector<RangeItem> RangeOf(const SQLite3Api& a, sqlite3_context* ctx, const std::string& text) {
    std::vector<RangeItem> items;
    if (!LoadStoredRange(a, a.context_db_handle(ctx), text, items))
        ParseRangeList(text, items);
    return items;
}

// Whether a text looks like a range list rather than one value.
bool IsRangeList(const std::string& text) {
    return text.find(',') != std::string::npos || text.find('[') != std::string::npos;
}

// The distance of x from an item (0 inside); none for a non-numeric item.
std::optional<double> DistanceTo(const RangeItem& item, double x) {
    const std::optional<double> lo = NumberOf(item.lower);
    if (!lo)
        return std::nullopt;
    if (!item.interval)
        return std::fabs(x - *lo);
    const std::optional<double> hi = NumberOf(item.upper);
    if (!hi)
        return std::nullopt;
    // Bounds given in reverse order are swapped, so 10 to 5 measures like 5 to 10.
    const double l = std::min(*lo, *hi), h = std::max(*lo, *hi);
    if (x <= l)
        return l - x;
    if (x >= h)
        return x - h;
    // A missing, non-numeric or non-positive step leaves the interval continuous, which also
    // avoids a division by zero below.
    const std::optional<double> step = NumberOf(item.step);
    if (!step || *step <= 0)
        return 0.0;
    // The nearest grid point lower + k * step within the interval.
    const double k = std::floor((x - l) / *step);
    // With 0 to 10 in steps of 2.5 and x = 7, k is 2: the grid point below is 5 at distance 2, the
    // next is 7.5 at 0.5, so the answer is 0.5.
    double best = x - (l + k * *step);
    const double next = l + (k + 1) * *step;
    // The small allowance keeps a last grid point that rounding pushes just past the bound: 3 *
    // 0.1 comes out slightly above 0.3.
    if (next <= h + *step * 1e-9)
        best = std::min(best, std::fabs(next - x));
    return std::fabs(best);
}

// Compares as numbers when both sides are numeric, so "1.0" matches an item "1". The tolerance is
// 1e-9 up to magnitude 1 and grows with the value beyond that. Otherwise only a single item with
// exactly the same text matches; a word never lies in an interval.
bool Contains(const RangeItem& item, const std::string& value, std::optional<double> number) {
    if (number) {
        const std::optional<double> d = DistanceTo(item, *number);
        if (d)
            return *d <= 1e-9 * std::max(1.0, std::fabs(*number));
    }
    return !item.interval && item.lower == value;
}

// A NULL flag counts as 0. For example 0x300 answers 1 and 0x200 answers 0.
void IsRangeBody(const SQLite3Api& a, sqlite3_context* ctx, int, sqlite3_value** v) {
    const sqlite3_int64 flag = a.value_type(v[0]) == SQLITE_NULL ? 0 : a.value_int64(v[0]);
    a.result_int(ctx, (flag & kFlagRange) ? 1 : 0);
}

// NULL on either side answers 0 rather than NULL, so a negated condition in SQL is true for such
// rows.
void IsInRangeBody(const SQLite3Api& a, sqlite3_context* ctx, int, sqlite3_value** v) {
    if (a.value_type(v[0]) == SQLITE_NULL || a.value_type(v[1]) == SQLITE_NULL) {
        a.result_int(ctx, 0);
        return;
    }
    const std::string value = TextOf(a, v[0]);
    const std::optional<double> number = NumberOf(a, v[0]);
    int found = 0;
    for (const RangeItem& item : RangeOf(a, ctx, TextOf(a, v[1])))
        if (Contains(item, value, number)) {
            found = 1;
            break;
        }
    a.result_int(ctx, found);
}

// For DIST('REL', '[5,10]', 20) the nearest bound is 10, the distance 10, and dividing by 20 gives
// 0.5.
void DistBody(const SQLite3Api& a, sqlite3_context* ctx, int, sqlite3_value** v) {
    const std::string metric = TextOf(a, v[0]);
    const std::optional<double> searched = NumberOf(a, v[2]);
    if (!searched || a.value_type(v[1]) == SQLITE_NULL) {
        a.result_null(ctx);
        return;
    }
    std::optional<double> distance;
    // A numeric x is measured directly, without a query for a stored range.
    if (const std::optional<double> x = NumberOf(a, v[1])) {
        distance = std::fabs(*x - *searched);
    } else {
        const std::string text = TextOf(a, v[1]);
        std::vector<RangeItem> items;
        // A plain word that names no stored range is not parsed as a list; it leaves items empty
        // and the result NULL.
        if (!LoadStoredRange(a, a.context_db_handle(ctx), text, items) && IsRangeList(text))
            ParseRangeList(text, items);
        for (const RangeItem& item : items)
            if (const std::optional<double> d = DistanceTo(item, *searched))
                distance = distance ? std::min(*distance, *d) : *d;
    }
    if (!distance) {
        a.result_null(ctx);
        return;
    }
    if (metric == "REL" && *searched != 0)
        *distance /= std::fabs(*searched);
    a.result_double(ctx, *distance);
}

// A function-local static is built on first use, so a translator can be installed even during
// static initialisation of another source file.
std::mutex& TranslatorLock() {
    static std::mutex lock;
    return lock;
}

// Access the returned object only while holding TranslatorLock.
std::function<bool(std::string&)>& Translator() {
    static std::function<bool(std::string&)> translator;
    return translator;
}

void TranslateBody(const SQLite3Api& a, sqlite3_context* ctx, int, sqlite3_value** v) {
    if (a.value_type(v[0]) == SQLITE_NULL) {
        a.result_null(ctx);
        return;
    }
    std::string text = TextOf(a, v[0]);
    std::function<bool(std::string&)> translator;
    {
        // Only the copy is made under the lock. The translator runs outside it, so it may itself
        // call SetSqlTextTranslator without deadlocking.
        std::lock_guard<std::mutex> g(TranslatorLock());
        translator = Translator();
    }
    // Works on a second copy, so changes made by a translator that then answers false are dropped.
    std::string translated = text;
    if (translator && translator(translated))
        text = std::move(translated);
    a.result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An entry's position is also its index in kEntries; the count and the entry points are derived
// from this table.
const CSqlFunction kFunctions[] = {
    {"IsRange", 1, IsRangeBody},
    {"IsInRange", 2, IsInRangeBody},
    {"DIST", 3, DistBody},
    {"TRANSLATE", 1, TranslateBody},
};
constexpr int kFunctionCount = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]);

// SQLite calls plain C functions; each loaded library gets its own set of
// entry points, which find the library's calls through the slot below.
std::atomic<const SQLite3Api*> g_api[2];

// The library and function are fixed at compile time, so no user data pointer is needed.
template <int Library, int Index>
void EntryPoint(sqlite3_context* ctx, int n, sqlite3_value** v) {
    kFunctions[Index].body(*g_api[Library].load(), ctx, n, v);
}

using EntryFn = void (*)(sqlite3_context*, int, sqlite3_value**);

template <int Library, size_t... I>
constexpr std::array<EntryFn, sizeof...(I)> EntryPoints(std::index_sequence<I...>) {
    return {&EntryPoint<Library, static_cast<int>(I)>...};
}

// The first index matches g_api: 1 for the encrypting library, 0 for any other.
const std::array<EntryFn, kFunctionCount> kEntries[2] = {
    EntryPoints<0>(std::make_index_sequence<kFunctionCount>()),
    EntryPoints<1>(std::make_index_sequence<kFunctionCount>()),
};

} // namespace

const CSqlFunction* SqlFunctions(int& count) {
    count = kFunctionCount;
    return kFunctions;
}

// Keeps only the address of api, which must therefore outlive every connection registered with it.
// One failed function is logged and the rest are still tried.
int RegisterSqlFunctions(const SQLite3Api& api, sqlite3* db) {
    const int library = api.library == ESQLiteLibrary::Encrypting ? 1 : 0;
    g_api[library].store(&api);
    int registered = 0;
    for (int i = 0; i < kFunctionCount; ++i) {
        if (api.create_function(db, kFunctions[i].name, kFunctions[i].argumentCount,
                                SQLITE_UTF8, nullptr, kEntries[library][i],
                                nullptr, nullptr) == SQLITE_OK)
            ++registered;
        else
            DBLog(std::string("SQLITE3: cannot register SQL function ") + kFunctions[i].name +
                  "\n");
    }
    return registered;
}

// A TRANSLATE call that has already taken its copy finishes with the previous translator.
void SetSqlTextTranslator(std::function<bool(std::string&)> translator) {
    std::lock_guard<std::mutex> g(TranslatorLock());
    Translator() = std::move(translator);
}
