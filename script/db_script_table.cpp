// The table SCRIPTS of the default database.
#include "script/db_script_table.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"

#include <memory>

// Answers from the SCRIPTS table of the server's default database. HasDefaultDatabase,
// ProbeScripts and ReadScript each ask Server() anew, so without a server of its own the object
// follows the application's, and a missing server or database gives false or 0.
CDBServer* CDBScriptTable::Server() {
    return m_server ? m_server : GetApp()->GetDBServer();
}

bool CDBScriptTable::HasDefaultDatabase() {
    CDBServer* server = Server();
    return server && server->GetDefaultDatabase();
}

int32_t CDBScriptTable::ProbeScripts() {
    CDBServer* server = Server();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    if (!db)
        return 0;
    IRecSet* rs = nullptr;
    const long rows = server->Select(db, "SELECT ID FROM SCRIPTS", rs, 0);
    // Owns the record set Select left in rs, so it is freed on return.
    std::unique_ptr<IRecSet> owned(rs);
    return rows > 0 ? static_cast<int32_t>(rows) : 0;
}

bool CDBScriptTable::ReadScript(const CNorqString& key, CNorqString& content) {
    CDBServer* server = Server();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    if (!db || !db->SqlDriver())
        return false;
    // UPPER(ID) = ? keeps the look-up case-insensitive, as LIKE was, while
    // a name holding quotes, "%" or "_" stays a plain value.
    auto rs = std::make_unique<CSQLiteRecSet>();
    // Only the column is upper-cased, so the key must arrive in upper case.
    const CSqlParamList params{CSqlParam::Text(key)};
    try {
        rs->QueryFormatted(db, "SELECT CONTENT FROM SCRIPTS WHERE UPPER(ID) = ?", params);
    } catch (const std::exception&) {
        return false;
    }
    if (rs->GetRecordCount() <= 0 || rs->IsEOF())
        return false;
    std::string text;
    if (!rs->GetValue("CONTENT", text))
        return false;
    // Written only here: a false return leaves content as it was.
    content = text;
    return true;
}
