#include "app/language.h"

#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/db_server.h"
#include "database/string_table.h"
#include "foundation/gui_escape.h"
#include "foundation/ini_file.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <cctype>

namespace {

enum { kStandard, kAttributes, kUnits };
const char* const kTranslatorNames[] = {"STD", "QVTR_ATTRIBUTE_TRANSLATIONS",
                                        "QVTR_UNIT_TRANSLATIONS"};

bool IsLanguageCode(const CNorqString& code) {
    if (code.size() > 8)
        return false;
    for (unsigned char c : code)
        if (!std::isalnum(c) && c != ':')
            return false;
    return true;
}

} // namespace

CAppLanguage::CAppLanguage() = default;
CAppLanguage::~CAppLanguage() = default;

void CAppLanguage::SetStringTableMode(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stringTableMode = on;
}

bool CAppLanguage::IsStringTableMode() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stringTableMode;
}

void CAppLanguage::SetDefaultLanguageId(const CNorqString& id) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_defaultId = id;
}

CNorqString CAppLanguage::GetDefaultLanguageId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_defaultId;
}

void CAppLanguage::BindDataServer(CDataServer* server) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dataServer = server;
    m_stringTable = nullptr;
    for (int i = 0; i < 3; ++i) {
        IQVObject* op = server ? server->GetDescriptionObject(QVOBJ_TRANSLATOR, kTranslatorNames[i])
                               : nullptr;
        m_translators[i] = op && op->GetTypeId() == QVOBJ_TRANSLATOR
                               ? static_cast<COpTranslator*>(op)
                               : nullptr;
    }
}

COpTranslator* CAppLanguage::Translator(int which) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_translators[which];
}

void CAppLanguage::LoadTranslations(CDBServer& server, CQVSStore& store) {
    if (!IsStringTableMode()) {
        m_table.Load(server, store);
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_dataServer)
        m_stringTable = dynamic_cast<CQVStringTable*>(
            m_dataServer->GetLanguageStringTable(m_defaultId, "QVTR_DICTIONARY"));
    if (!m_stringTable)
        Log() << "[APP: no string table QVTR_DICTIONARY]\n";
}

void CAppLanguage::ReloadTranslateTable(CDBServer& server, CQVSStore& store) {
    m_table.Clear();
    m_table.Load(server, store);
}

void CAppLanguage::ClearTranslateTable() {
    m_table.Clear();
}

CNorqString CAppLanguage::GetStartLanguage(const CNorqString& iniFile) {
    CNorqString defaultId;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_defaultId.empty())
            m_defaultId = "DE";
        defaultId = m_defaultId;
    }
    return CIniFile(iniFile, "LANGUAGES").ReadString("LanguageID", defaultId);
}

bool CAppLanguage::SetLanguage(const CNorqString& code, CNorqString& localeName) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!code.empty() && code == m_code)
            return false;
    }
    if (!IsLanguageCode(code))
        return false;
    Log() << "[APP: SetLanguage: " << code << "]\n";
    CNorqString current;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_code = code.empty() ? m_defaultId : code;
        current = m_code;
        if (m_dataServer)
            m_dataServer->SetLanguageOfStringTables(current);
    }
    const int index = m_table.SelectLanguage(current);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= 0)
            m_index = index;
    }
    localeName = TranslateStandard("STO_LOCALE", 1);
    return true;
}

CNorqString CAppLanguage::GetLanguage() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_code;
}

bool CAppLanguage::HasLanguage(const CNorqString& code) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!code.empty() && code == m_code)
            return true;
        if (m_stringTableMode)
            return m_stringTable && m_stringTable->HasLanguage(code);
    }
    return m_table.HasLanguageMap() && m_table.FindLanguage(code) >= 0;
}

bool CAppLanguage::SetDefaultLanguageID(const CNorqString& id) {
    Log() << "[APP: SetDefaultLanguageID: " << id << "]\n";
    bool ok = Translator(kStandard) != nullptr;
    for (int which : {kStandard, kAttributes, kUnits})
        if (COpTranslator* op = Translator(which))
            ok = op->SetLanguage(id) && ok;
    return ok;
}

bool CAppLanguage::EnsureDefaultLanguage(CNorqString& id) {
    if (COpTranslator* standard = Translator(kStandard))
        return standard->GetStringTable() && standard->GetStringTable()->HasLanguage(id);
    if (!m_table.HasLanguageMap())
        return false;
    if (!id.empty() && m_table.FindLanguage(id) >= 0)
        return true;
    const CNorqString second = m_table.LanguageWithIndex(1);
    if (second.empty())
        return false;
    id = second;
    return true;
}

CNorqString CAppLanguage::TranslateByIndex(const CNorqString& text, int index) {
    return m_table.TranslateByIndex(text, index);
}

CNorqString CAppLanguage::TranslateForLanguage(const CNorqString& text, const CNorqString& code) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stringTableMode) {
            if (!m_stringTable)
                return text;
            CNorqString found = m_stringTable->GetStringInLanguage(text, code);
            return found.empty() ? text : found;
        }
    }
    const int index = m_table.FindLanguage(code);
    return index < 0 ? text : m_table.TranslateByIndex(text, index);
}

CNorqString CAppLanguage::Translate(const CNorqString& text) {
    int index = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stringTableMode)
            return m_stringTable ? m_stringTable->GetString(text) : text;
        index = m_index;
    }
    return m_table.TranslateByIndex(text, index);
}

CNorqString CAppLanguage::TranslateStandard(const CNorqString& text, int /*flags*/) {
    // In string-table mode the catalogue's "STD" operator translates; a
    // catalogue without one is answered by the string table.
    if (IsStringTableMode())
        if (COpTranslator* standard = Translator(kStandard)) {
            CNorqString out = text;
            standard->TranslateText(out, false);
            return out;
        }
    return Translate(text);
}

CNorqString CAppLanguage::TranslateAttribute(const CNorqString& text, int flags) {
    // With the flag the result is escaped for GUI markup, after the
    // comparison that decides whether the attribute translation found it.
    CNorqString out = text;
    if (COpTranslator* attributes = Translator(kAttributes))
        attributes->TranslateText(out, false);
    if (out == text)
        out = TranslateStandard(text, flags);
    if (flags != 0)
        EscapeGuiText(out, 0);
    return out;
}

bool ReadMetricUnits(const CNorqString& iniFile) {
    return CIniFile(iniFile, "LANGUAGES").ReadString("MeasurementID", "SI") != "US";
}
