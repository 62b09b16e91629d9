// Language string tables, and the standard replacer of "($name$)"
// placeholders in object-model texts.
//
// A string table is a database table with the key column QVCR_CODE and one
// column per language, named by its code ("DE", "EN", ...; names of six or
// more characters are other columns). CQVStringTable answers the text of a
// key in a language, falling back to a second language when a text is
// empty, translates texts with "|key|" placeholders, and can hold the
// whole table in memory (Load); without Load every lookup is one query.
#pragma once

#include "configurator/objectmodel/qv_string_table.h"
#include "foundation/norq_string.h"
#include "foundation/text_replacer.h"

#include <map>
#include <string>
#include <vector>

class CDBServer;
class CDatabase;
class IQVObject;

class CQVStringTable : public IQVStringTable {
public:
    // Placeholder rounds per text; a table whose texts bring back their own
    // placeholders stops here with the text as it stands.
    static constexpr int MaxPlaceholders = 10000;

    // Neither the server nor the database is owned.
    CQVStringTable(CDBServer* server, CDatabase* database);

    void SetTableName(const CNorqString& name);
    CNorqString GetTableName() const override { return m_tableName; }
    void SetLanguage(const CNorqString& language) override { m_language = language; }
    CNorqString GetLanguage() const override { return m_language; }

    // Reads the table into memory: "*" or "QVCR_CODE," + the column list.
    // Answers the row count; a table without rows stays unloaded.
    long Load(const CNorqString& columns);
    bool IsLoaded() const { return m_loaded; }

    // The text of the key, or the key itself when there is none.
    CNorqString GetString(const CNorqString& key);
    CNorqString GetStringInLanguage(const CNorqString& key, const CNorqString& language);
    // False, leaving text unchanged, when the key has no text.
    bool Lookup(const CNorqString& key, const CNorqString& language, CNorqString& text);

    CNorqString Translate(const CNorqString& text, const CStringOverrideMap* overrides,
                          const CNorqString& language) override;
    CNorqString Translate(const CNorqString& text, const CStringOverrideMap* overrides) override;
    int TranslateInPlace(CNorqString& text, const CStringOverrideMap* overrides,
                         const CNorqString& language) override;
    int TranslateInPlace(CNorqString& text, const CStringOverrideMap* overrides) override;
    bool ResolveLanguage(CNorqString& language) override;
    bool SetFallbackLanguage(const CNorqString& language) override;
    bool HasLanguage(const CNorqString& language) const override;
    const CNorqString& GetFallbackLanguage() const { return m_fallback; }

private:
    // Replaces the placeholders; answers how many.
    int ReplacePlaceholders(CNorqString& text, const CStringOverrideMap* overrides,
                            const CNorqString& language);
    bool LookupWhole(const CNorqString& text, const CStringOverrideMap* overrides,
                     const CNorqString& language, CNorqString& out);
    static void NormalizeLineFeeds(CNorqString& text);

    CDBServer* m_server;
    CDatabase* m_database;
    CNorqString m_language = "DE";
    CNorqString m_tableName;
    CNorqString m_lookupPrefix; // "SELECT * FROM <table> WHERE QVCR_CODE="
    std::map<CNorqString, std::vector<CNorqString>> m_cache;
    std::map<CNorqString, int> m_languages; // code -> index in the cache vectors
    bool m_loaded = false;
    CNorqString m_fallback;
    int m_fallbackIndex = -1;
};

// Fills "($name$)" placeholders with the value text "<name>.VALUE" of the
// element's nearest owner of object type 66.
class CQVStdTextReplacer : public QVTextReplacer {
public:
    static constexpr int ValueSourceType = 66;

    CQVStdTextReplacer() : QVTextReplacer("($", "$)") {}

    // The context is the object-model element (IQVObject*) whose owner
    // answers the values; null keeps the value source of an earlier call.
    int Replace(CNorqString& text, void* element) override;
    bool GetReplacement(const CNorqString& name, CNorqString& value, void* context) override;

private:
    IQVObject* m_source = nullptr;
};
