// The application's translation table: text id -> one text per language.
//
// The texts come from the dictionary of the catalogue's language database
// ("QVTR_DICTIONARY" keyed by "QVCR_CODE", or the older "TEXTBLOECKE" keyed
// by "ID"), one column per language code; the languages and their fallback
// languages from the table "SPRACHEN". A dictionary that SQLite has an index
// for (or any database that answers single-row queries) is looked up one id
// at a time on first use and cached, found or not (dynamic mode); otherwise
// the whole dictionary is read at load time.
//
// Lookups come from every thread (server workers, scripts), so the table has
// its own lock.
#pragma once

#include "foundation/norq_string.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CDBServer;
class CQVSStore;
class IRecSet;

class CTranslationTable {
public:
    // Reads the languages and decides between dynamic and full loading
    // (settings CATALOG.DEFAULTDATABASE.LANGUAGE, CATALOG.ENCODING.SCREEN).
    // The database server must outlive the table's dynamic lookups.
    bool Load(CDBServer& server, CQVSStore& store);
    // Frees the texts and the language map; the dynamic-mode choice stays.
    void Clear();

    // The text in the language of the index: the empty text for an id whose
    // translation is empty, the text itself for an unknown id.
    CNorqString TranslateByIndex(const CNorqString& text, int index);

    bool HasLanguageMap() const;
    // The index of the (lower-cased) code, or -1.
    int FindLanguage(const CNorqString& code) const;
    // The index of the code; an unknown code joins the map with index 0.
    // -1 without a language map.
    int SelectLanguage(const CNorqString& code);
    // The code (lower case) that has the index; empty when none has.
    CNorqString LanguageWithIndex(int index) const;
    bool IsDynamic() const;

private:
    using List = std::shared_ptr<std::vector<CNorqString>>;
    // The row's texts per language, with fallbacks filled in.
    List BuildList(IRecSet& rs, bool repair) const;
    // The other spelling of an id: its repaired UTF-8 form when it is not
    // valid UTF-8, else its Latin-1 form when that is loss-free and differs.
    static std::optional<CNorqString> AlternativeSpelling(const CNorqString& id);
    void LoadLanguages(CDBServer& server);
    bool ChooseDynamic(CDBServer& server);
    void LoadAll(CDBServer& server, bool repair);
    // One row of the dictionary for the id (bound as a parameter).
    List QueryOne(const CNorqString& id);
    static CNorqString Lower(const CNorqString& text);

    mutable std::mutex m_lock;
    std::unordered_map<std::string, List> m_table;
    std::optional<std::map<std::string, int>> m_languages;
    std::map<std::string, std::string> m_fallbacks;
    int m_languageCount = 0;
    CDBServer* m_server = nullptr;
    std::string m_database;
    std::string m_lookup; // one "?" for the id
    bool m_dynamic = false;
};
