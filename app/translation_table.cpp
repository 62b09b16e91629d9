/*
 * Turns text ids into texts of a chosen language, with the languages and the dictionary both read
 * from one database. Load numbers the languages first, because the text lists are sized by that
 * count, and then either reads the whole dictionary or prepares a one-row lookup. Both ways fill
 * the same map from id to a shared list with one slot per language. TranslateByIndex answers from
 * that map and, in lookup mode, queries and caches ids it has not met. The public calls take the
 * mutex and the internal helpers rely on it being held.
 */
#include "app/translation_table.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <set>
#include <strings.h>

namespace {

// Runs a query; the record set is null when it gave no row.
std::unique_ptr<IRecSet> SelectRows(CDBServer& server, CDatabase* db, const std::string& sql) {
    IRecSet* rs = nullptr;
    // A null db counts as no rows. The record set gets its owner before the count is checked, so
    // one handed back along with a count of zero or less is still freed.
    const long count = db ? server.Select(db, sql, rs, 1) : 0;
    std::unique_ptr<IRecSet> owned(rs);
    if (count <= 0)
        owned.reset();
    return owned;
}

} // namespace

CNorqString CTranslationTable::Lower(const CNorqString& text) {
    CNorqString lower = text;
    lower.MakeLower();
    return lower;
}

// Gives the other byte form under which an id may be stored or asked for. Invalid UTF-8 comes back
// repaired; valid UTF-8 comes back as Latin-1 if it converts and differs, so "für" goes from 4
// bytes to 3. A plain ASCII id is the same in both and has no alternative.
std::optional<CNorqString> CTranslationTable::AlternativeSpelling(const CNorqString& id) {
    if (!IsValidUtf8(id.c_str())) {
        CNorqString repaired = id;
        RepairUtf8(repaired);
        return repaired;
    }
    CNorqString latin;
    if (Utf8ToLatin1(id, latin) && latin != id)
        return latin;
    return std::nullopt;
}

bool CTranslationTable::Load(CDBServer& server, CQVSStore& store) {
    // Held for the whole load, queries included. The mutex is not recursive, so nothing called
    // from here may use a locking method such as FindLanguage or IsDynamic.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_languages)
        m_languages.emplace();
    m_server = &server;
    CNorqString name;
    if (!store.GetString("CATALOG.DEFAULTDATABASE.LANGUAGE", name) || name.empty())
        name = "LANGUAGE_DB";
    m_database = name;
    if (!server.GetDatabase(m_database))
        m_database = server.GetDefaultDatabaseName();
    Log() << "LoadTranslateTable: db = " << m_database << "\n";
    LoadLanguages(server);
    // Without languages every text would translate to the empty text: the
    // dictionary is left unread, so texts stay as they are.
    if (m_languageCount == 0)
        return true;
    if (ChooseDynamic(server))
        return true;
    // Reached when no lookup could be prepared. The texts are then repaired just for a UTF-8
    // screen, whereas QueryOne repairs them regardless.
    CNorqString screen;
    store.GetString("CATALOG.ENCODING.SCREEN", screen);
    LoadAll(server, strcasecmp(screen.c_str(), "utf-8") == 0);
    return true;
}

// A language's index is its row position in this result, which has no ORDER BY: rows DE and EN
// give de = 0, en = 1 and a count of 2. Callers should therefore get an index from its code and
// not store it.
void CTranslationTable::LoadLanguages(CDBServer& server) {
    std::unique_ptr<IRecSet> rs = SelectRows(server, server.GetDatabase(m_database),
                                             "SELECT DISTINCT id, ersatz_sprache FROM SPRACHEN");
    if (!rs) {
        Log() << "LoadTranslateTable: no languages (table SPRACHEN of " << m_database << ")\n";
        return;
    }
    int index = 0;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++index) {
        CNorqString code = rs->GetString(0), fallback = rs->GetString(1);
        code = Lower(code);
        fallback = Lower(fallback);
        (*m_languages)[code] = index;
        // A language without a fallback points to itself, which BuildList treats as nothing more
        // to try.
        m_fallbacks[code] = fallback.empty() ? code : fallback;
    }
    m_languageCount = index;
}

// Returns true once m_lookup holds a statement with one bound id. For SQLite that takes an index
// on a dictionary table; other databases are probed with real queries. False leaves the dictionary
// to LoadAll.
bool CTranslationTable::ChooseDynamic(CDBServer& server) {
    CDatabase* db = server.GetDatabase(m_database);
    std::string type, dictionary;
    if (!db)
        return false;
    server.GetDriverOption(m_database, "type", type);
    if (strncasecmp(type.c_str(), "SQLITE", 6) == 0) {
        std::unique_ptr<IRecSet> rs = SelectRows(
            server, db,
            "SELECT *,(sql like '%QVCR_CODE%') AS QVCR FROM SQLITE_MASTER WHERE type = 'index' "
            "AND (tbl_name like 'QVTR_DICTIONARY' or tbl_name like 'TEXTBLOECKE') "
            "ORDER BY QVCR DESC");
        if (!rs)
            return false;
        rs->MoveFirst();
        dictionary = rs->GetString("tbl_name");
        // The name is one of the two above (in the file's case): it can
        // stand in the statement; the id is always a bound parameter.
        const char* key = rs->GetBool("QVCR") ? "QVCR_CODE" : "ID";
        m_lookup = "SELECT * FROM " + dictionary + " WHERE " + key + " = ? LIMIT 1";
    } else {
        std::string keywords;
        if (!server.GetDriverOption(m_database, "keywords", keywords))
            return false;
        // The commas on both sides make this match the whole keyword and not part of a longer one.
        const bool limit = keywords.find(",LIMIT,") != std::string::npos;
        struct Probe {
            const char* probe;
            const char* lookup;
            const char* dictionary;
        };
        static const Probe withLimit[] = {
            {"SELECT QVCR_CODE FROM QVTR_DICTIONARY LIMIT 1",
             "SELECT * FROM QVTR_DICTIONARY WHERE QVCR_CODE = ? LIMIT 1", "QVTR_DICTIONARY"},
            {"SELECT ID FROM TEXTBLOECKE LIMIT 1", "SELECT * FROM TEXTBLOECKE WHERE ID = ? LIMIT 1",
             "TEXTBLOECKE"}};
        static const Probe withTop[] = {
            {"SELECT TOP 1 QVCR_CODE FROM QVTR_DICTIONARY",
             "SELECT TOP 1 * FROM QVTR_DICTIONARY WHERE QVCR_CODE = ?", "QVTR_DICTIONARY"},
            {"SELECT TOP 1 ID FROM TEXTBLOECKE", "SELECT TOP 1 * FROM TEXTBLOECKE WHERE ID = ?",
             "TEXTBLOECKE"}};
        // Both arrays must keep the same length, or the conditional yields a pointer that the loop
        // cannot range over. A probe succeeds if it returns a row, so an empty table is passed
        // over like a missing one.
        for (const Probe& p : limit ? withLimit : withTop) {
            if (SelectRows(server, db, p.probe)) {
                m_lookup = p.lookup;
                dictionary = p.dictionary;
                break;
            }
        }
        if (m_lookup.empty())
            return false;
    }
    m_dynamic = true;
    Log() << "LoadTranslateTable: Dictionary = " << dictionary << "\n";
    Log() << "LoadTranslateTable: DynamicTranslate = true\n";
    return true;
}

CTranslationTable::List CTranslationTable::BuildList(IRecSet& rs, bool repair) const {
    auto list = std::make_shared<std::vector<CNorqString>>(m_languageCount);
    for (const auto& [code, index] : *m_languages) {
        if (index < 0 || index >= m_languageCount)
            continue;
        // Each language's text is in a column named after its code. The codes were lowercased,
        // hence the search without case; a missing column leaves the slot empty for the fallback
        // step.
        const int column = rs.GetFieldIndexNoCase(code);
        if (column < 0)
            continue;
        CNorqString text = rs.GetString(column);
        if (text.empty())
            continue;
        if (repair)
            RepairUtf8(text);
        (*list)[index] = std::move(text);
    }
    // A language without text takes its fallback's; one more pass when a
    // fallback was itself still empty (a fallback of a fallback).
    for (int pass = 0; pass < 2; ++pass) {
        bool again = false;
        for (const auto& [code, index] : *m_languages) {
            if (index < 0 || index >= m_languageCount || !(*list)[index].empty())
                continue;
            auto fb = m_fallbacks.find(code);
            if (fb == m_fallbacks.end())
                continue;
            auto from = m_languages->find(fb->second);
            if (from == m_languages->end() || from->second < 0 || from->second >= m_languageCount)
                continue;
            (*list)[index] = (*list)[from->second];
            // Say fr falls back to en and en to de, and only de has text. If fr is visited before
            // en, it copies an empty text and asks for another pass, in which en is already
            // filled. A language that is its own fallback asks for none.
            if ((*list)[index].empty() && from->second != index)
                again = true;
        }
        if (!again)
            break;
    }
    return list;
}

void CTranslationTable::LoadAll(CDBServer& server, bool repair) {
    CDatabase* db = server.GetDatabase(m_database);
    std::unique_ptr<IRecSet> rs = SelectRows(server, db, "SELECT * FROM QVTR_DICTIONARY");
    if (!rs)
        rs = SelectRows(server, db, "SELECT * FROM TEXTBLOECKE");
    if (!rs)
        return;
    int key = rs->GetFieldIndexNoCase("ID");
    if (key < 0)
        key = rs->GetFieldIndexNoCase("qvcr_code");
    if (key < 0)
        key = 0;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const CNorqString id = rs->GetString(key);
        List list = BuildList(*rs, repair);
        // The first row of an id wins. The alternative spelling below shares the same list and
        // likewise never replaces an entry already present.
        if (!m_table.emplace(id, list).second) {
            Log() << "Doppelte Text-ID: " << id << "\n";
            continue;
        }
        if (std::optional<CNorqString> other = AlternativeSpelling(id))
            m_table.emplace(*other, list);
    }
}

CTranslationTable::List CTranslationTable::QueryOne(const CNorqString& id) {
    IRecSet* rs = nullptr;
    const CSqlParamList params{CSqlParam::Text(id)};
    const long count = m_server->SelectFormatted(m_database, m_lookup, &params, rs);
    std::unique_ptr<IRecSet> owned(rs);
    if (count <= 0 || !owned)
        return nullptr;
    owned->MoveFirst();
    return BuildList(*owned, true);
}

// An unknown id comes back unchanged, but a known one with an index outside its list gives an
// empty text: with 2 languages, index 2 or -1 does so.
CNorqString CTranslationTable::TranslateByIndex(const CNorqString& text, int index) {
    if (text.empty())
        return text;
    std::lock_guard<std::mutex> guard(m_lock);
    auto answer = [&](const List& list) {
        if (!list)
            return text;
        return index >= 0 && static_cast<size_t>(index) < list->size() ? (*list)[index]
                                                                         : CNorqString();
    };
    auto found = m_table.find(text);
    if (found != m_table.end())
        return answer(found->second);
    if (!m_dynamic || !m_server || !m_languages)
        return text;
    List list = QueryOne(text);
    if (!list)
        if (std::optional<CNorqString> other = AlternativeSpelling(text))
            list = QueryOne(*other);
    // A miss is stored too, as a null list, so the same id is not queried again before Clear. The
    // key is the spelling asked for, even if the alternative one found the row.
    m_table.emplace(text, list);
    return answer(list);
}

void CTranslationTable::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_dynamic) {
        std::set<const void*> lists;
        for (const auto& [id, list] : m_table)
            if (list)
                lists.insert(list.get());
        // Null lists are not in the set, so the difference counts the cached misses: 5 entries of
        // which 3 have lists log 2.
        Log() << "[APP: translate table size: " << m_table.size() << " total, "
              << (m_table.size() - lists.size()) << " dummy's]\n";
    }
    m_table.clear();
    m_languages.reset();
}

bool CTranslationTable::HasLanguageMap() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_languages.has_value();
}

int CTranslationTable::FindLanguage(const CNorqString& code) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_languages)
        return -1;
    auto it = m_languages->find(Lower(code));
    return it == m_languages->end() ? -1 : it->second;
}

int CTranslationTable::SelectLanguage(const CNorqString& code) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_languages)
        return -1;
    // An unknown code is added with index 0 and so shares the first language's texts; a known code
    // keeps its index.
    return m_languages->emplace(Lower(code), 0).first->second;
}

CNorqString CTranslationTable::LanguageWithIndex(int index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_languages)
        for (const auto& [code, i] : *m_languages)
            if (i == index)
                return code;
    return CNorqString();
}

bool CTranslationTable::IsDynamic() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dynamic;
}
