// Language string tables and the standard text replacer (see
// string_table.h).

#include "database/string_table.h"

#include "database/db_env.h"
#include "database/db_server.h"
#include "database/sql_params.h"
#include "foundation/qv_object.h"

#include <memory>

namespace {

// Looks up texts by key and language, either in a table held in memory or by one query per lookup,
// and builds text translation on top of that. Load fills the cache, the language index and the
// fallback together, so a fallback can be chosen only after it. Translation first resolves the
// placeholders inside a text, and only if there were none does it try the whole text as a key;
// line feeds are tidied last. A separate replacer fills its placeholders from an object's owner
// instead of from a table.
const char* const kKeyColumn = "QVCR_CODE";

// The search resumes behind the inserted text, so a replacement that contains the searched string
// cannot loop. The searched string must not be empty, since an empty one would match at every
// position.
int ReplaceAll(CNorqString& text, const std::string& what, const std::string& with) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
        ++n;
    }
    return n;
}

} // namespace

CQVStringTable::CQVStringTable(CDBServer* server, CDatabase* database)
    : m_server(server), m_database(database) {}

void CQVStringTable::SetTableName(const CNorqString& name) {
    m_tableName = name;
    // Ends at the equals sign because Lookup appends the quoted key. A cache that is already
    // loaded is not dropped here; Load does that.
    m_lookupPrefix = "SELECT * FROM " + name + " WHERE " + kKeyColumn + "=";
}

long CQVStringTable::Load(const CNorqString& columns) {
    // Everything is reset before the first early return, so a failed load leaves no old texts
    // behind and lookups go to the database.
    m_cache.clear();
    m_languages.clear();
    m_loaded = false;
    m_fallback.clear();
    m_fallbackIndex = -1;
    if (m_tableName.empty() || !m_server)
        return 0;
    // The parentheses matter: without them the comma character would be added to the key column's
    // pointer as an offset. "DE,EN" becomes "QVCR_CODE,DE,EN".
    const std::string list = columns.empty() ? std::string("*") : kKeyColumn + (',' + columns);
    CDBRecSet rs;
    const long rows = m_server->Select(
        m_database, "SELECT " + list + " FROM " + std::string(m_tableName), rs.Inner(), 0);
    if (rows <= 0)
        return rows;
    DBLog("Load StringTable: " + std::string(m_tableName) + "\n");

    // The language columns follow the key column; a name of six or more
    // characters is some other column. Each language takes the next place
    // in the cache vectors, whatever other columns lie between.
    const int key = rs.GetFieldIndex(kKeyColumn);
    const int count = rs.GetFieldCount();
    std::vector<int> languageColumns;
    // For the columns QVCR_CODE, DE, REMARK, EN this gives DE place 0 and EN place 1, with
    // languageColumns holding 1 and 3. Columns in front of the key are ignored.
    for (int c = key + 1; c < count; ++c) {
        CNorqString name = rs.GetFieldName(c);
        if (name.size() < 6) {
            m_languages[name] = static_cast<int>(languageColumns.size());
            languageColumns.push_back(c);
        }
    }
    // The first language column serves as fallback until SetFallbackLanguage picks another.
    if (!languageColumns.empty()) {
        m_fallback = rs.GetFieldName(languageColumns.front());
        m_fallbackIndex = 0;
    }
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        std::vector<CNorqString> texts;
        texts.reserve(languageColumns.size());
        for (int c : languageColumns)
            texts.push_back(rs.GetString(c));
        // Each row stores one text per language column, empty ones included, so an index from
        // m_languages fits every row. If a key occurs twice, the later row wins.
        m_cache[rs.GetString(key)] = std::move(texts);
    }
    m_loaded = true;
    return rows;
}

bool CQVStringTable::Lookup(const CNorqString& key, const CNorqString& language,
                            CNorqString& text) {
    if (m_loaded) {
        auto row = m_cache.find(key);
        // A key missing from the loaded table is final; no query is made for it.
        if (row == m_cache.end())
            return false;
        auto lang = m_languages.find(language);
        if (lang != m_languages.end()) {
            const std::vector<CNorqString>& texts = row->second;
            // Worked on as a copy, so text is written only once a non-empty result is certain.
            CNorqString found = texts[lang->second];
            if (found.empty() && m_fallbackIndex >= 0 &&
                static_cast<size_t>(m_fallbackIndex) < texts.size())
                found = texts[m_fallbackIndex];
            if (found.empty())
                return false;
            text = found;
            return true;
        }
        // A language the loaded table does not know is asked of the database.
    }
    if (!m_server || m_tableName.empty())
        return false;
    // Also reached after a Load with a narrower column list: the prefix selects all columns, so a
    // language left out of the cache can still be read.
    CDBRecSet rs;
    if (m_server->Select(m_database, std::string(m_lookupPrefix) + SqlQuote(key), rs.Inner(), 0) <=
        0)
        return false;
    CNorqString found = rs.GetString(std::string(language));
    if (found.empty() && !m_fallback.empty())
        found = rs.GetString(std::string(m_fallback));
    if (found.empty())
        return false;
    text = found;
    return true;
}

CNorqString CQVStringTable::GetStringInLanguage(const CNorqString& key,
                                                const CNorqString& language) {
    CNorqString text;
    return Lookup(key, language, text) ? text : key;
}

CNorqString CQVStringTable::GetString(const CNorqString& key) {
    return GetStringInLanguage(key, m_language);
}

bool CQVStringTable::HasLanguage(const CNorqString& language) const {
    return m_languages.count(language) > 0;
}

bool CQVStringTable::ResolveLanguage(CNorqString& language) {
    if (HasLanguage(language))
        return true;
    // The fallback is assigned even when it is empty, so a false answer leaves the caller's
    // language cleared.
    language = m_fallback;
    return !m_fallback.empty();
}

bool CQVStringTable::SetFallbackLanguage(const CNorqString& language) {
    auto it = m_languages.find(language);
    if (it == m_languages.end()) {
        // An unknown language switches the fallback off rather than keeping the previous one. As
        // m_languages is filled by Load, this is also the outcome before a table is loaded.
        m_fallback.clear();
        m_fallbackIndex = -1;
        return false;
    }
    m_fallback = language;
    m_fallbackIndex = it->second;
    return true;
}

int CQVStringTable::ReplacePlaceholders(CNorqString& text, const CStringOverrideMap* overrides,
                                        const CNorqString& language) {
    int count = 0;
    size_t from = 0;
    for (int round = 0; round < MaxPlaceholders; ++round) {
        const size_t open = text.find('|', from);
        if (open == std::string::npos)
            break;
        const size_t close = text.find('|', open + 1);
        if (close == std::string::npos)
            break;
        const CNorqString key = text.substr(open + 1, close - open - 1);
        CNorqString replacement;
        // The default iterator only gives the variable a value; it must not be compared, which is
        // why the next test checks overrides first.
        auto over = overrides ? overrides->find(key) : CStringOverrideMap::const_iterator();
        if (overrides && over != overrides->end())
            replacement = over->second;
        else
            replacement = GetStringInLanguage(key, language);
        // An override with empty text ends up here as well and shows the key's name, not the
        // table's text.
        if (replacement.empty())
            replacement = key;
        // Replaces all occurrences at once: "|A| and |A|" with the text x for A becomes "x and x"
        // and counts 2 in a single round.
        count += ReplaceAll(text, "|" + key + "|", replacement);
        // Going on from the start of the inserted text lets placeholders inside it be resolved in
        // turn. No bar is left before this position, so it stays valid although the text changed
        // length.
        from = open;
    }
    return count;
}

bool CQVStringTable::LookupWhole(const CNorqString& text, const CStringOverrideMap* overrides,
                                 const CNorqString& language, CNorqString& out) {
    if (overrides) {
        auto over = overrides->find(text);
        // An override wins even when its text is empty, whereas Lookup reports an empty text as
        // not found.
        if (over != overrides->end()) {
            out = over->second;
            return true;
        }
    }
    return Lookup(text, language, out);
}

void CQVStringTable::NormalizeLineFeeds(CNorqString& text) {
    const size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of('\n') + 1);
    text.erase(0, first);
    // Doubled line feeds must be merged before the next step, which puts a carriage return between
    // them. "\na\n\nb\n" ends as "a\r\nb".
    ReplaceAll(text, "\n\n", "\n");
    ReplaceAll(text, "\n", "\r\n");
}

int CQVStringTable::TranslateInPlace(CNorqString& text, const CStringOverrideMap* overrides,
                                     const CNorqString& language) {
    int result = ReplacePlaceholders(text, overrides, language);
    if (result == 0) {
        CNorqString whole;
        // The text is looked up before its line feeds are tidied, so the key must match it exactly
        // as it was passed in.
        if (LookupWhole(text, overrides, language, whole)) {
            text = whole;
            result = 1;
        }
    }
    NormalizeLineFeeds(text);
    return result;
}

int CQVStringTable::TranslateInPlace(CNorqString& text, const CStringOverrideMap* overrides) {
    int result = ReplacePlaceholders(text, overrides, m_language);
    if (result == 0) {
        CNorqString whole;
        bool found = LookupWhole(text, overrides, m_language, whole);
        // English and then German are tried as last resorts. A language that is already the
        // current one or the fallback is skipped, because the first lookup has covered it.
        if (!found && m_language != "EN" && m_fallback != "EN")
            found = LookupWhole(text, overrides, "EN", whole);
        if (!found && m_language != "DE" && m_fallback != "DE")
            found = LookupWhole(text, overrides, "DE", whole);
        if (found)
            text = whole;
        result = 1;
    }
    NormalizeLineFeeds(text);
    return result;
}

CNorqString CQVStringTable::Translate(const CNorqString& text, const CStringOverrideMap* overrides,
                                      const CNorqString& language) {
    CNorqString out = text;
    TranslateInPlace(out, overrides, language);
    return out;
}

// Goes through the overload with an explicit language, so the extra English and German attempts
// are not made here.
CNorqString CQVStringTable::Translate(const CNorqString& text,
                                      const CStringOverrideMap* overrides) {
    return Translate(text, overrides, m_language);
}

// --- the standard text replacer ------------------------------------------------

int CQVStdTextReplacer::Replace(CNorqString& text, void* element) {
    // The cast from void* is right only if the caller passed an IQVObject pointer, not one to a
    // derived class. The owner is kept as a plain pointer and must outlive later calls that pass
    // null.
    if (element)
        m_source = static_cast<IQVObject*>(element)->GetOwner(ValueSourceType);
    // The context is not passed on, since GetReplacement reads m_source instead.
    return QVTextReplacer::Replace(text, nullptr);
}

bool CQVStdTextReplacer::GetReplacement(const CNorqString& name, CNorqString& value, void*) {
    if (!m_source)
        return false;
    // Cleared first because the answer is true whatever the call below does; without it, old text
    // in value could pass for the result. The name WIDTH is asked for as "WIDTH.VALUE".
    value.clear();
    m_source->GetValueAsString((name + ".VALUE").c_str(), value);
    return true;
}
