// The database server and the SQLite database wrapper.

#include "database/db_server.h"

#include "database/db_env.h"
#include "database/odbc_driver.h"
#include "database/sqlite_drivers.h"
#include "database/text_db.h"
#include "foundation/norq_string.h"

#include <exception>
#include <vector>

namespace {

// Keeps the open databases under their names and runs SQL on them, choosing the kind of database
// from the prefix of the connect text. A database must be registered with InitDB before a name
// finds it, and the pointers handed out are valid until it is removed or everything is closed.
// Queries replace the caller's record set with a new one that the caller deletes. Exceptions from
// SQL drivers are caught in the server's query and statement calls, logged with secrets masked and
// turned into an ordinary failure result. CloseAll, also run by the destructor, destroys the
// databases before it unloads the SQLite libraries.
std::atomic<bool> g_upperCaseColumns{false};

// True when the catalogue setting CATALOG.SQLITE.LOAD_EXTENSIONS (database
// names separated by ";") names this database: only then may its SQL load
// extension libraries.
bool ExtensionsAllowedFor(const std::string& name) {
    std::string list;
    // Without the setting no database may load extensions.
    if (!DBStoreGetText("CATALOG.SQLITE.LOAD_EXTENSIONS", list))
        return false;
    std::vector<CNorqString> names;
    CNorqString(list).Split(';', names);
    for (CNorqString& entry : names) {
        // Lets the list be written with blanks, as in "DB1; DB2", where the second entry arrives
        // as " DB2".
        entry.Trim();
        if (entry == name)
            return true;
    }
    return false;
}

// Searches from the start after each cut, so a match formed by the cut goes too: removing "DBQ="
// from "DBDBQ=Q=" first leaves "DBQ=" and then nothing.
void RemoveAll(std::string& text, const std::string& what) {
    for (size_t at; (at = text.find(what)) != std::string::npos;)
        text.erase(at, what.size());
}

} // namespace

void SetDBUpperCaseColumns(bool on) {
    g_upperCaseColumns = on;
}
bool GetDBUpperCaseColumns() {
    return g_upperCaseColumns;
}

// --- CSQLiteDB -------------------------------------------------------------

CSQLiteDB::~CSQLiteDB() {
    Close();
}

// Tries SQLite 3 first and SQLite 2 only if that fails. A call drops any driver the object held
// before, which lets InitDB try several paths on one object.
bool CSQLiteDB::OpenFile(const std::string& path, const std::string& options,
                         bool allowExtensions) {
    m_type = "SQLITE";
    auto sqlite3 = std::make_unique<CSQLite3DBBase>();
    // Set before the open, while the concrete class is still at hand; the driver interface has no
    // such call. The SQLite 2 driver gets no such permission.
    sqlite3->AllowExtensionLoading(allowExtensions);
    m_driver = std::move(sqlite3);
    if (m_driver->OpenWithOptions(path, options, false))
        return true;
    m_driver = std::make_unique<CSQLite2DBBase>();
    if (m_driver->OpenWithOptions(path, options, false))
        return true;
    // With no driver left, IsOpen and Exec both answer false.
    m_driver.reset();
    return false;
}

bool CSQLiteDB::ConnectODBC(const std::string& connect, bool cdMode) {
    m_driver = std::make_unique<CODBCSqliteBase>();
    if (m_driver->Connect(connect, cdMode))
        return true;
    m_driver.reset();
    return false;
}

bool CSQLiteDB::Exec(const std::string& sql) {
    // False without a driver; otherwise the driver is told to log errors.
    return m_driver && m_driver->Exec(sql, true);
}

// --- CDBServer -------------------------------------------------------------

CDBServer::CDBServer() = default;

CDBServer::~CDBServer() {
    CloseAll();
}

CDatabase* CDBServer::InitDB(const std::string& connect, const std::string& name,
                             const std::string& options) {
    // A name in use is refused and its database stays as it is; to replace one, call
    // RemoveDatabase first.
    if (name.empty() || m_databases.count(name))
        return nullptr;
    const bool cdMode = DBStoreGetBool("CATALOG.INTERNETSERVERINCDMODE");
    std::unique_ptr<CDatabase> db;
    // The prefix counts only at the very start; anything that is neither SQLITE nor TEXTDB is
    // taken as an ODBC connect text.
    if (connect.rfind("SQLITE;", 0) == 0) {
        std::string rest = connect;
        RemoveAll(rest, "SQLITE;");
        RemoveAll(rest, "DBQ=");
        std::vector<std::string> parts;
        // Splits the rest at each bar into alternative paths: "SQLITE;DBQ=a.db|b.db" gives "a.db"
        // and "b.db". Text without a bar gives one part.
        for (size_t start = 0;;) {
            size_t bar = rest.find('|', start);
            parts.push_back(
                rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        auto sqlite = std::make_unique<CSQLiteDB>();
        // Decided by the registered name, not by the file, so it holds for all alternative paths.
        const bool extensions = ExtensionsAllowedFor(name);
        bool opened = false;
        for (const std::string& part : parts) {
            // The first path that opens wins, and later ones are not tried.
            if (sqlite->OpenFile(DBExpandPath(part), options, extensions)) {
                opened = true;
                break;
            }
        }
        if (!opened)
            return nullptr;
        db = std::move(sqlite);
    } else if (connect.rfind("TEXTDB;", 0) == 0) {
        std::string path = connect;
        RemoveAll(path, "TEXTDB;");
        auto text = std::make_unique<CTextDBObj>();
        // Registered even when the file cannot be read: its tables are
        // then missing.
        text->Open(path.c_str());
        db = std::move(text);
    } else {
        auto odbc = std::make_unique<CSQLiteDB>();
        // Only this branch uses the CD mode; the options text is used only for SQLite files.
        if (!odbc->ConnectODBC(connect, cdMode))
            return nullptr;
        DBLog("ODBC: database " + name + " connected successfully\n");
        db = std::move(odbc);
    }
    // Taken before the move, which leaves db empty. The map owns the database and the caller only
    // borrows it.
    CDatabase* raw = db.get();
    m_databases[name] = std::move(db);
    return raw;
}

bool CDBServer::RemoveDatabase(const std::string& name) {
    auto it = m_databases.find(name);
    if (it == m_databases.end())
        return false;
    // The cached default must not outlive the database it points at.
    if (m_defaultDb == it->second.get())
        m_defaultDb = nullptr;
    m_databases.erase(it);
    return true;
}

CDatabase* CDBServer::GetDatabase(const std::string& name) {
    auto it = m_databases.find(name);
    return it == m_databases.end() ? nullptr : it->second.get();
}

CSQLiteDB* CDBServer::GetSQLiteDatabase(const std::string& name) {
    // Null for an unknown name and also for a text database.
    return dynamic_cast<CSQLiteDB*>(GetDatabase(name));
}

CDatabase* CDBServer::GetDefaultDatabase() {
    // A pointer set with SetDefaultDatabase takes precedence over the default name. The name
    // lookup is not cached, so a default registered later is still found.
    return m_defaultDb ? m_defaultDb : GetDatabase(m_defaultName);
}

CDatabase* CDBServer::NamedOrDefault(const std::string& name) {
    return name.empty() ? GetDefaultDatabase() : GetDatabase(name);
}

long CDBServer::SelectSQL(const std::string& name, const std::string& sql, IRecSet*& rs, int flag) {
    CDatabase* db = GetDatabase(name);
    // An unknown name returns before Select runs, so the caller's record set is left as it was.
    if (!db)
        return 0;
    return Select(db, sql, rs, flag);
}

long CDBServer::Select(CDatabase* db, const std::string& sql, IRecSet*& rs, int flag) {
    // The old record set is deleted here, so rs must be null or a heap object that nobody else
    // still uses.
    if (rs) {
        rs->Clear();
        delete rs;
        rs = nullptr;
    }
    if (dynamic_cast<CTextDBObj*>(db)) {
        rs = new CTextDBRecset;
        rs->Query(db, flag, sql.c_str());
        return rs->GetRecordCount();
    }
    // Also reached for a null database, since the cast of null gives null; rs then stays null.
    if (!dynamic_cast<CSQLiteDB*>(db))
        return 0;
    rs = new CSQLiteRecSet;
    try {
        rs->Query(db, flag, sql.c_str());
    } catch (const std::exception& e) {
        // The emptied set stays allocated, so after a failed query the caller still has a record
        // set to delete.
        rs->Clear();
        DBLogMasked(std::string("CDBServer::Select() SQLite-Exception ") + e.what() +
                    " statement=" + sql + "\n");
    }
    return rs->GetRecordCount();
}

long CDBServer::SelectIntoMap(CDatabase* db, const std::string& sql, CDBStringMap& map,
                              const std::string& keyColumn, const std::string& valueColumn) {
    IRecSet* rs = nullptr;
    // Starts from a null record set, so Select has nothing to free and the set stays private to
    // this call.
    long count = Select(db, sql, rs, 1);
    if (count > 0) {
        int key = rs->GetFieldIndex(keyColumn), value = rs->GetFieldIndex(valueColumn);
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
            map[rs->GetString(key)] = rs->GetString(value);
    }
    delete rs;
    return count;
}

// Works like SelectIntoMap but takes the first two columns by position, so the query's column
// order decides which is the key.
long CDBServer::SelectPairsIntoMap(CDatabase* db, const std::string& sql, CDBStringMap& map) {
    IRecSet* rs = nullptr;
    long count = Select(db, sql, rs, 1);
    if (count > 0)
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext())
            map[rs->GetString(0)] = rs->GetString(1);
    delete rs;
    return count;
}

long CDBServer::SelectFormatted(const std::string& name, const std::string& sql,
                                const CSqlParamList* params, IRecSet*& rs) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    // A null parameter list is treated like an unknown name; a statement without parameters needs
    // an empty list. The old record set is released here too, so rs is null on return.
    if (!db || !params) {
        if (rs) {
            rs->Clear();
            delete rs;
            rs = nullptr;
        }
        return 0;
    }
    return SelectBound(db, sql, *params, rs);
}

long CDBServer::SelectBound(CDatabase* db, const std::string& sql, const CSqlParamList& params,
                            IRecSet*& rs) {
    if (rs) {
        rs->Clear();
        delete rs;
        rs = nullptr;
    }
    if (!db)
        return 0;
    // Uses the SQLite record set for whatever database is passed, unlike Select, which picks the
    // set by database type.
    rs = new CSQLiteRecSet;
    try {
        rs->QueryFormatted(db, sql.c_str(), params);
    } catch (const std::exception& e) {
        rs->Clear();
        DBLogMasked(std::string("CDBServer::Select() SQLite-Exception ") + e.what() +
                    " statement=" + sql + "\n");
    }
    return rs->GetRecordCount();
}

bool CDBServer::ExecFormatted(const std::string& name, const std::string& sql,
                              const CSqlParamList* params) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    // Fails without logging when there is no SQL database, parameter list or driver; only
    // exceptions are logged here.
    if (!db || !params || !db->SqlDriver())
        return false;
    try {
        return db->SqlDriver()->ExecFormatted(sql, *params, true);
    } catch (const std::exception&) {
        DBLogMasked("CDBServer::Exec() SQLite-Exception, statement = " + sql + "\n");
        return false;
    }
}

bool CDBServer::Exec(CDatabase* db, const std::string& sql) {
    CSQLiteDB* sqlite = dynamic_cast<CSQLiteDB*>(db);
    // A null database also ends up here and counts as success, so callers must check for null
    // themselves, as ExecSQL does.
    if (!sqlite)
        return true; // a database that runs no SQL (text database)
    try {
        return sqlite->Exec(sql);
    } catch (const std::exception& e) {
        DBLogMasked(std::string("CDBServer::Exec() SQLite-Exception ") + e.what() +
                    " statement=" + sql + "\n");
        return false;
    }
}

bool CDBServer::ExecSQL(const std::string& name, const std::string& sql) {
    // An empty name means the default database; the calls that take a SQL database by name have no
    // such fallback.
    CDatabase* db = NamedOrDefault(name);
    // An unknown name is a failure, not a success.
    if (!db)
        return false;
    return Exec(db, sql);
}

int CDBServer::CreateStatement(const std::string& name, const std::string& sql,
                               const CSqlParamList* params) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    // Gives the same -1 that drivers use for unsupported prepared statements, so callers need only
    // one check.
    if (!db || !params || !db->SqlDriver())
        return -1;
    try {
        return db->SqlDriver()->CreateStatement(sql, *params);
    } catch (const std::exception&) {
        DBLogMasked("CDBServer::CreateStatement() Exception, statement = " + sql + "\n");
        return -1;
    }
}

void CDBServer::DeleteStatement(const std::string& name, const std::string& sql) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    if (!db || !db->SqlDriver())
        return;
    try {
        // The SQL text itself identifies the prepared statement, so it must be the text given to
        // CreateStatement.
        db->SqlDriver()->DeleteStatement(sql);
    } catch (const std::exception&) {
        DBLogMasked("CDBServer::DeleteStatement() Exception, statement = " + sql + "\n");
    }
}

int CDBServer::SetStatementParamTypes(const std::string& name, const std::string& sql,
                                      const CSqlParamTypeList* types) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    // Nothing to set gives 0, whereas an exception in the driver gives -1.
    if (!db || !types || !db->SqlDriver())
        return 0;
    try {
        return db->SqlDriver()->SetStatementParamTypes(sql, *types);
    } catch (const std::exception&) {
        DBLogMasked("CDBServer::SetStatementParamTypes() Exception, statement = " + sql + "\n");
        return -1;
    }
}

int CDBServer::GetStatementParamTypes(const std::string& name, const std::string& sql,
                                      CSqlParamTypeList* types) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    // Follows the same rule: 0 when there is no driver or list to fill, -1 after an exception.
    if (!db || !types || !db->SqlDriver())
        return 0;
    try {
        return db->SqlDriver()->GetStatementParamTypes(sql, *types);
    } catch (const std::exception&) {
        DBLogMasked("CDBServer::GetStatementParamTypes() Exception, statement = " + sql + "\n");
        return -1;
    }
}

void CDBServer::GetLastError(std::string& out, const std::string& name, bool clear) {
    CDatabase* db = NamedOrDefault(name);
    if (!db) {
        out = "error: unknown database id";
        return;
    }
    CSQLiteDBBaseInterface* driver = db->SqlDriver();
    // A database without a driver has no error to report, so the text comes back empty.
    out = driver ? driver->GetLastError(clear) : std::string();
}

void CDBServer::GetLastSQLState(std::string& out, const std::string& name, bool clear) {
    CDatabase* db = NamedOrDefault(name);
    if (!db) {
        // The standard SQLSTATE for a connection that does not exist, so an unknown name reads
        // like a driver's own state.
        out = "08003";
        return;
    }
    CSQLiteDBBaseInterface* driver = db->SqlDriver();
    out.clear();
    if (driver) {
        // Read before the clearing below, which would otherwise lose the state being asked for.
        out = driver->GetLastSQLState();
        if (clear)
            driver->ClearLastSQLState();
    }
}

bool CDBServer::SetDriverOption(const std::string& name, const std::string& option,
                                const std::string& value) {
    CSQLiteDB* db = GetSQLiteDatabase(name);
    return db && db->SqlDriver() && db->SqlDriver()->SetOption(option, value);
}

bool CDBServer::GetDriverOption(const std::string& name, const std::string& option,
                                std::string& value) {
    // Emptied first, so a failed lookup does not leave the caller's old text behind.
    value.clear();
    CSQLiteDB* db = GetSQLiteDatabase(name);
    return db && db->SqlDriver() && db->SqlDriver()->GetOption(option, value);
}

bool CDBServer::CloseAll() {
    bool ok = true;
    // The statistics line is skipped when nothing is registered, so a second CloseAll, such as the
    // destructor's, does not log it again.
    if (!m_databases.empty()) {
        CDBCellCounters& c = DBCellCounters();
        uint64_t total = c.total.load(), shared = c.shared.load();
        // Guards the division below. The rate is a whole percentage rounded down: 1 shared cell of
        // 3 gives 33.
        if (total != 0)
            DBLog("[SQLITE_STRPTR_VEC: string ref. count = " + std::to_string(shared) +
                  ", hit rate = " + std::to_string(shared * 100 / total) + "%]\n");
    }
    try {
        for (auto& [name, db] : m_databases) {
            // SQL databases are closed even when they report not open, so their driver is released
            // in either case.
            if (db->IsOpen() || dynamic_cast<CSQLiteDB*>(db.get()))
                db->Close();
            // Destroys each database inside the try. After an exception the loop stops, and the
            // clear below destroys the rest.
            db.reset();
        }
    } catch (const std::exception&) {
        ok = false;
    }
    m_databases.clear();
    // The databases it could point at are gone; the default name is kept for later registrations.
    m_defaultDb = nullptr;
    // Comes last, so that no driver owned by this server is alive when the libraries go.
    UnloadSQLiteLibraries();
    return ok;
}
