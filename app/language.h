// The application's language: the default language id, the current code
// and its index into the translation table, and the translation of texts
// into it.
//
// Texts are translated by the application's translation table, or, in
// string-table mode (CATALOG.USETEXTSDTX), by a string table over the
// dictionary "QVTR_DICTIONARY" and by the object model's translation
// operators ("STD", "QVTR_ATTRIBUTE_TRANSLATIONS") when the catalogue has
// them. Every operation may be called from any thread.
#pragma once

#include "app/translation_table.h"

#include <memory>
#include <mutex>

class CDataServer;
class CDBServer;
class COpTranslator;
class CQVSStore;
class CQVStringTable;

class CAppLanguage {
public:
    CAppLanguage();
    ~CAppLanguage();

    void SetStringTableMode(bool on);
    bool IsStringTableMode() const;
    void SetDefaultLanguageId(const CNorqString& id);
    CNorqString GetDefaultLanguageId() const;

    // The catalogue's data server (not owned; null before it starts and
    // after it ends): its translation operators "STD",
    // "QVTR_ATTRIBUTE_TRANSLATIONS" and "QVTR_UNIT_TRANSLATIONS" are looked
    // up here once, and its string tables follow the language.
    void BindDataServer(CDataServer* server);
    // Start-up: the string table (string-table mode) or the translation
    // table.
    void LoadTranslations(CDBServer& server, CQVSStore& store);
    // Reads the translation table again (clears it first).
    void ReloadTranslateTable(CDBServer& server, CQVSStore& store);
    void ClearTranslateTable();

    // The start language: the ini file's "LANGUAGES"/"LanguageID", else the
    // default language id ("DE" when it is empty).
    CNorqString GetStartLanguage(const CNorqString& iniFile);
    // Selects the language. A code of more than 8 characters or with a
    // character other than a letter, a digit or ':' is ignored; the empty
    // code selects the default language id. Answers the number locale's
    // name, the translation of "STO_LOCALE" (empty when nothing changed).
    bool SetLanguage(const CNorqString& code, CNorqString& localeName);
    CNorqString GetLanguage() const;
    bool HasLanguage(const CNorqString& code);
    // Hands the id to the object model's translation operators; true only
    // when "STD" exists and every operator took it.
    bool SetDefaultLanguageID(const CNorqString& id);
    // Checks the id; an id the language map does not know becomes the
    // language of index 1.
    bool EnsureDefaultLanguage(CNorqString& id);

    CNorqString TranslateByIndex(const CNorqString& text, int index);
    CNorqString TranslateForLanguage(const CNorqString& text, const CNorqString& code);
    CNorqString Translate(const CNorqString& text);
    CNorqString TranslateStandard(const CNorqString& text, int flags);
    CNorqString TranslateAttribute(const CNorqString& text, int flags);

    CTranslationTable& GetTranslationTable() { return m_table; }

private:
    mutable std::mutex m_lock;
    // The operator of a name, when the data server has it.
    COpTranslator* Translator(int which) const;
    CTranslationTable m_table;
    CDataServer* m_dataServer = nullptr;
    // "STD", "QVTR_ATTRIBUTE_TRANSLATIONS", "QVTR_UNIT_TRANSLATIONS".
    COpTranslator* m_translators[3] = {nullptr, nullptr, nullptr};
    // The data server's string table of "QVTR_DICTIONARY" (string-table
    // mode; not owned).
    CQVStringTable* m_stringTable = nullptr;
    bool m_stringTableMode = false;
    CNorqString m_defaultId;
    CNorqString m_code;
    int m_index = 0;
};

// The unit system kept in the ini file ("LANGUAGES"/"MeasurementID",
// default "SI"): true (metric) unless the value is exactly "US".
bool ReadMetricUnits(const CNorqString& iniFile);
