/*
 * Turns Windows, BCP-47 and glibc locale names into glibc names, opens locale objects by them and
 * gives a thread a locale of its own. OpenLocale and SetThreadLocale both try the name as it
 * stands and go to MapLocaleName when that fails. The mapping lowers its input before it searches
 * the two tables, whose keys are in lower case. SetThreadLocale leaves the installed object in a
 * thread_local holder that owns it until the next change or the end of the thread, while
 * ThreadLocaleName asks for whatever locale the thread is using.
 */
#include "platform/locale_names.h"

#include <cctype>
#include <langinfo.h>
#include <string>

namespace platform {

namespace {

// The first three fields are equal keys for FindLanguage: "german", "deu" and "de" lead to the
// same row. New keys must be in lower case, or no lookup can hit them.
struct LanguageEntry {
    const char* windowsName;  // English language name used by Windows
    const char* abbreviation; // three-letter Windows abbreviation
    const char* code;         // ISO 639-1
    const char* mainCountry;  // ISO 3166 country used when none is given
};

// The languages catalogues are written for; enough to map the names that the
// STO_LOCALE texts of the translation tables carry.
const LanguageEntry kLanguages[] = {
    {"german", "deu", "de", "DE"},     {"english", "enu", "en", "US"},
    {"french", "fra", "fr", "FR"},     {"italian", "ita", "it", "IT"},
    {"spanish", "esp", "es", "ES"},    {"dutch", "nld", "nl", "NL"},
    {"portuguese", "ptg", "pt", "PT"}, {"swedish", "sve", "sv", "SE"},
    {"danish", "dan", "da", "DK"},     {"norwegian", "nor", "nb", "NO"},
    {"finnish", "fin", "fi", "FI"},    {"polish", "plk", "pl", "PL"},
    {"czech", "csy", "cs", "CZ"},      {"slovak", "sky", "sk", "SK"},
    {"slovenian", "slv", "sl", "SI"},  {"hungarian", "hun", "hu", "HU"},
    {"romanian", "rom", "ro", "RO"},   {"croatian", "hrv", "hr", "HR"},
    {"russian", "rus", "ru", "RU"},    {"ukrainian", "ukr", "uk", "UA"},
    {"turkish", "trk", "tr", "TR"},    {"greek", "ell", "el", "GR"},
    {"japanese", "jpn", "ja", "JP"},   {"chinese", "chs", "zh", "CN"},
    {"korean", "kor", "ko", "KR"},     {"bulgarian", "bgr", "bg", "BG"},
    {"lithuanian", "lth", "lt", "LT"}, {"latvian", "lvi", "lv", "LV"},
    {"estonian", "eti", "et", "EE"},   {"serbian", "srl", "sr", "RS"},
    {"catalan", "cat", "ca", "ES"},    {"arabic", "ara", "ar", "SA"},
    {"hebrew", "heb", "he", "IL"},     {"thai", "tha", "th", "TH"},
    {"vietnamese", "vit", "vi", "VN"}, {"indonesian", "ind", "id", "ID"},
};

// Several names may share one code, as "usa" and "united states" do. The codes are not keys here:
// MapLocaleName accepts a two-letter country without this table.
struct CountryEntry {
    const char* windowsName;
    const char* code;
};

const CountryEntry kCountries[] = {
    {"germany", "DE"},
    {"austria", "AT"},
    {"switzerland", "CH"},
    {"liechtenstein", "LI"},
    {"luxembourg", "LU"},
    {"belgium", "BE"},
    {"united states", "US"},
    {"usa", "US"},
    {"united kingdom", "GB"},
    {"britain", "GB"},
    {"ireland", "IE"},
    {"canada", "CA"},
    {"australia", "AU"},
    {"new zealand", "NZ"},
    {"south africa", "ZA"},
    {"india", "IN"},
    {"france", "FR"},
    {"italy", "IT"},
    {"spain", "ES"},
    {"mexico", "MX"},
    {"argentina", "AR"},
    {"netherlands", "NL"},
    {"portugal", "PT"},
    {"brazil", "BR"},
    {"sweden", "SE"},
    {"denmark", "DK"},
    {"norway", "NO"},
    {"finland", "FI"},
    {"poland", "PL"},
    {"czech republic", "CZ"},
    {"czechia", "CZ"},
    {"slovakia", "SK"},
    {"slovenia", "SI"},
    {"hungary", "HU"},
    {"romania", "RO"},
    {"croatia", "HR"},
    {"russia", "RU"},
    {"ukraine", "UA"},
    {"turkey", "TR"},
    {"greece", "GR"},
    {"japan", "JP"},
    {"china", "CN"},
    {"people's republic of china", "CN"},
    {"taiwan", "TW"},
    {"korea", "KR"},
    {"bulgaria", "BG"},
    {"lithuania", "LT"},
    {"latvia", "LV"},
    {"estonia", "EE"},
    {"serbia", "RS"},
    {"saudi arabia", "SA"},
    {"israel", "IL"},
    {"thailand", "TH"},
    {"vietnam", "VN"},
    {"indonesia", "ID"},
};

// The cast to unsigned char matters for bytes above 0x7F, since tolower is undefined for negative
// values other than EOF.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Expects text that Lower has already treated; the comparison itself is exact.
const LanguageEntry* FindLanguage(const std::string& lower) {
    for (const LanguageEntry& e : kLanguages)
        if (lower == e.windowsName || lower == e.abbreviation || lower == e.code)
            return &e;
    return nullptr;
}

const char* FindCountry(const std::string& lower) {
    for (const CountryEntry& e : kCountries)
        if (lower == e.windowsName)
            return e.code;
    return nullptr;
}

bool IsTwoLetters(std::string_view s) {
    return s.size() == 2 && std::isalpha(static_cast<unsigned char>(s[0])) &&
           std::isalpha(static_cast<unsigned char>(s[1]));
}

} // namespace

// Tries the glibc form, then BCP-47, then the Windows form. The first two don't consult the
// tables, so a language not listed there still passes: "cy-gb" gives "cy_GB.UTF-8".
std::string MapLocaleName(std::string_view name) {
    if (name.empty())
        return {};
    // These names must leave here: further down "C" would be looked up as a language, not be found
    // and give the empty text.
    if (name == "C" || name == "POSIX" || name == "C.UTF-8" || name == "C.utf8")
        return std::string(name);
    // Drop a code page or code set ("German_Germany.1252", "de_DE.UTF-8") and
    // a modifier; the result always uses UTF-8.
    std::string_view base = name.substr(0, name.find_first_of(".@"));
    // glibc form: ll_CC.
    if (base.size() == 5 && base[2] == '_' && IsTwoLetters(base.substr(0, 2)) &&
        IsTwoLetters(base.substr(3, 2)) && std::islower(static_cast<unsigned char>(base[0]))) {
        // A capital first letter doesn't get here. "DE_de" goes on to the Windows form, where "de"
        // is found as a language code and the country is raised, giving "de_DE.UTF-8".
        return std::string(base) + ".UTF-8";
    }
    // BCP-47 form: ll-CC.
    if (base.size() == 5 && base[2] == '-' && IsTwoLetters(base.substr(0, 2)) &&
        IsTwoLetters(base.substr(3, 2))) {
        // Positions 0 and 1 hold the language, 3 and 4 the country, so "DE-at" becomes
        // "de_AT.UTF-8".
        std::string out = Lower(base.substr(0, 2)) + "_";
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(base[3])));
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(base[4])));
        return out + ".UTF-8";
    }
    // Windows form: Language[_Country].
    size_t sep = base.find('_');
    // Without an underscore sep is npos, and substr then takes the whole base as the language.
    const LanguageEntry* lang = FindLanguage(Lower(base.substr(0, sep)));
    if (!lang)
        return {};
    std::string country = lang->mainCountry;
    // A country that is given must be recognised. "German_Atlantis" and "German_" give the empty
    // text and don't fall back on the main country.
    if (sep != std::string_view::npos) {
        // All text after the first underscore counts, spaces included: "English_United
        // States.1252" looks up "united states" and ends as "en_US.UTF-8".
        std::string lowerCountry = Lower(base.substr(sep + 1));
        if (const char* code = FindCountry(lowerCountry))
            country = code;
        else if (IsTwoLetters(lowerCountry))
            country = {
                static_cast<char>(std::toupper(static_cast<unsigned char>(lowerCountry[0]))),
                static_cast<char>(std::toupper(static_cast<unsigned char>(lowerCountry[1])))};
        else
            return {};
    }
    return std::string(lang->code) + "_" + country + ".UTF-8";
}

locale_t OpenLocale(std::string_view name) {
    if (name.empty())
        return nullptr;
    std::string given(name);
    // With a null base the object is built from this name alone, and no existing locale is
    // altered.
    if (locale_t l = newlocale(LC_ALL_MASK, given.c_str(), nullptr))
        return l;
    std::string mapped = MapLocaleName(name);
    // A mapping equal to the given name would only repeat the attempt that has just failed.
    if (mapped.empty() || mapped == given)
        return nullptr;
    return newlocale(LC_ALL_MASK, mapped.c_str(), nullptr);
}

namespace {

// The locale object this thread installed with SetThreadLocale; the thread
// goes back to the global locale and frees it when it ends.
struct ThreadLocaleHolder {
    // Null until SetThreadLocale first succeeds on this thread.
    locale_t locale = nullptr;
    ~ThreadLocaleHolder() {
        if (locale) {
            // The thread has to leave the object before it is freed, because a locale in use must
            // not be passed to freelocale.
            uselocale(LC_GLOBAL_LOCALE);
            freelocale(locale);
        }
    }
};
thread_local ThreadLocaleHolder t_threadLocale;

// Ties an LC_ constant to its newlocale mask bit and to the label used in composite names.
struct CategoryEntry {
    int category;
    int mask;
    const char* name;
};

// The categories in the order of the C library's composite names.
const CategoryEntry kCategories[] = {
    {LC_CTYPE, LC_CTYPE_MASK, "LC_CTYPE"},
    {LC_NUMERIC, LC_NUMERIC_MASK, "LC_NUMERIC"},
    {LC_TIME, LC_TIME_MASK, "LC_TIME"},
    {LC_COLLATE, LC_COLLATE_MASK, "LC_COLLATE"},
    {LC_MONETARY, LC_MONETARY_MASK, "LC_MONETARY"},
    {LC_MESSAGES, LC_MESSAGES_MASK, "LC_MESSAGES"},
    {LC_PAPER, LC_PAPER_MASK, "LC_PAPER"},
    {LC_NAME, LC_NAME_MASK, "LC_NAME"},
    {LC_ADDRESS, LC_ADDRESS_MASK, "LC_ADDRESS"},
    {LC_TELEPHONE, LC_TELEPHONE_MASK, "LC_TELEPHONE"},
    {LC_MEASUREMENT, LC_MEASUREMENT_MASK, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION, LC_IDENTIFICATION_MASK, "LC_IDENTIFICATION"},
};

// Zero stands for an unknown category; SetThreadLocale and ThreadLocaleName both test for it.
int CategoryMask(int category) {
    if (category == LC_ALL)
        return LC_ALL_MASK;
    for (const CategoryEntry& e : kCategories)
        if (e.category == category)
            return e.mask;
    return 0;
}

// A copy of the calling thread's locale with the categories of the mask set
// to the name; null when the name is not installed.
locale_t DeriveLocale(int mask, const std::string& name) {
    // Every category replaced: no base (glibc answers its static C object
    // for "C" and would leave a base unfreed).
    if (mask == LC_ALL_MASK)
        return newlocale(mask, name.c_str(), nullptr);
    // uselocale with 0 only asks. The copy is needed because newlocale may modify its base, which
    // here would be the locale in use, and because the answer may be LC_GLOBAL_LOCALE, which
    // duplocale accepts but newlocale doesn't take as a base.
    locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
    if (!base)
        return nullptr;
    // On success newlocale takes over base, so it must not be freed or used again. On failure base
    // is unchanged and still has to be freed here.
    locale_t derived = newlocale(mask, name.c_str(), base);
    if (!derived)
        freelocale(base);
    return derived;
}

} // namespace

bool SetThreadLocale(int category, std::string_view name) {
    const int mask = CategoryMask(category);
    if (mask == 0 || name.empty())
        return false;
    const std::string given(name);
    // The new object is complete before the thread switches to it, which is why a failure leaves
    // the old locale in force.
    locale_t derived = DeriveLocale(mask, given);
    if (!derived) {
        const std::string mapped = MapLocaleName(name);
        if (mapped.empty() || mapped == given)
            return false;
        derived = DeriveLocale(mask, mapped);
        if (!derived)
            return false;
    }
    // Switch first, free second: until this call the thread may still be using the object in the
    // holder.
    uselocale(derived);
    if (t_threadLocale.locale)
        freelocale(t_threadLocale.locale);
    t_threadLocale.locale = derived;
    return true;
}

std::string ThreadLocaleName(int category) {
    if (category != LC_ALL)
        return CategoryMask(category) ? nl_langinfo(_NL_LOCALE_NAME(category)) : "";
    // LC_CTYPE is the yardstick; one category that differs from it is enough to select the
    // composite form.
    std::string first = nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE));
    std::string composite;
    bool same = true;
    for (const CategoryEntry& e : kCategories) {
        const std::string part = nl_langinfo(_NL_LOCALE_NAME(e.category));
        same = same && part == first;
        // With only LC_NUMERIC changed on a thread in "C", this builds
        // "LC_CTYPE=C;LC_NUMERIC=de_DE.UTF-8;LC_TIME=C" and so on through the table.
        composite += std::string(composite.empty() ? "" : ";") + e.name + "=" + part;
    }
    return same ? first : composite;
}

char LocaleDecimalSeparator(locale_t locale) {
    if (!locale)
        return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    // The result is one char, so a radix character of several bytes can't be returned and gives
    // '.' instead.
    if (!radix || !radix[0] || radix[1] != '\0' || static_cast<unsigned char>(radix[0]) > 0x7F)
        return '.';
    return radix[0];
}

} // namespace platform
