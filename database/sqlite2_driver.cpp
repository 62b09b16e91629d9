// The SQLite 2 driver, for old catalogue files.

#include "database/db_env.h"
#include "database/sqlite_drivers.h"
#include "platform/paths.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace {

// Returning 0 tells SQLite to go on; any other value would abort the statement.
int IgnoreRow(void*, int, char**, char**) {
    return 0;
}

// State of one Select while SQLite 2 calls back row by row.
struct RowSink {
    // Borrowed from the caller of Select, which must keep it alive until exec returns.
    CDBQueryResult* result;
    // Nonzero keeps column names as SQLite reports them; 0 cuts everything up to the last dot.
    int flag;
    bool upper;
};

int CollectRow(void* arg, int argc, char** values, char** heads) {
    RowSink& sink = *static_cast<RowSink*>(arg);
    CDBQueryResult& result = *sink.result;
    // The first row also sets up the columns. A query without rows never gets here, so its result
    // is not created, and a result that already has rows would keep its old column map.
    if (!result.rows) {
        result.Create();
        for (int i = 0; i < argc; ++i) {
            std::string name = heads[i] ? heads[i] : "";
            // With show_datatypes the declared types follow the names.
            const char* declared = heads[argc + i];
            int type = DB_TYPE_OTHER;
            if (declared &&
                (strcasecmp(declared, "DOUBLE") == 0 || strcasecmp(declared, "REAL") == 0))
                type = DB_TYPE_DOUBLE;
            else if (declared && strcasecmp(declared, "INTEGER") == 0)
                type = DB_TYPE_INTEGER;
            if (!sink.flag) {
                // "t.NAME" becomes "NAME". When two tables both supply that name, the later
                // column's index replaces the earlier one.
                size_t dot = name.rfind('.');
                if (dot != std::string::npos)
                    name.erase(0, dot + 1);
            }
            if (sink.upper)
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            (*result.columns)[name] = i;
            (*result.types)[name] = type;
        }
    }
    // Fetched before the new row is appended, so it is the preceding row, or null for the first.
    const CDBRow* previous = result.rows->empty() ? nullptr : result.rows->back().get();
    auto row = std::make_unique<CDBRow>();
    row->cells.resize(argc);
    // NULL and empty strings are both skipped and leave the cell as resize created it.
    for (int i = 0; i < argc; ++i)
        if (values[i] && *values[i])
            FillRowCell(*row, i, values[i], std::char_traits<char>::length(values[i]), previous);
    result.rows->push_back(std::move(row));
    return 0;
}

} // namespace

// The reference taken here is paired with the release in the destructor.
CSQLite2DBBase::CSQLite2DBBase() {
    AddSQLiteDriverRef();
    LoadSQLite2Library();
}

CSQLite2DBBase::~CSQLite2DBBase() {
    // The database has to be closed while the driver reference is still held, as closing calls
    // into the library.
    Close();
    ReleaseSQLiteDriverRef();
}

bool CSQLite2DBBase::OpenWithOptions(const std::string& connect, const std::string&, bool) {
    // Runs before m_filePath changes, since Close uses the old path for its clean-up.
    Close();
    // SQLite 2 has no keys: a keyed name is never handed to it, where it
    // would become the name of a new file.
    if (connect.find(":see:") != std::string::npos ||
        connect.find(":cerod:") != std::string::npos) {
        DBLog("SQLITE2: keyed databases are not supported\n");
        return false;
    }
    if (connect.empty())
        return false;
    m_fileName = platform::ResolvePath(connect);
    m_filePath = m_fileName;
    m_api = BindSQLite2Api();
    if (!m_api) {
        DBLog("SQLITE2: library " + GetSQLiteLibraryName(ESQLiteLibrary::Version2) +
              " not available\n");
        return false;
    }
    // Must be asked before open, which creates a missing file; Close passes the answer on when it
    // deals with a file left empty.
    m_fileExisted = IsRegularReadableFile(m_filePath);
    char* message = nullptr;
    m_db = m_api->open(m_fileName.c_str(), 0, &message);
    if (!m_db) {
        std::string error = message ? message : "cannot open";
        {
            std::lock_guard<std::mutex> g(m_errorLock);
            m_lastError = error;
        }
        DBLog("SQLITE2: sqlite_open error: '" + error + "'\n");
        if (message)
            m_api->freemem(message);
        Close();
        return false;
    }
    // Reading the schema table makes SQLite look into the file, so one that is not a usable
    // database is refused here instead of at the first real query.
    if (!Exec("select count(*) from sqlite_master", true)) {
        Close();
        return false;
    }
    // The results of these settings are ignored. show_datatypes matters most: CollectRow reads the
    // declared types from behind the column names, so no Select may run before it is on.
    Exec("PRAGMA synchronous = 0;", true);
    Exec("PRAGMA temp_store = 0;", true);
    Exec("PRAGMA show_datatypes = ON;", true);
    return true;
}

// May be called repeatedly, as the handle is cleared after closing. The file check comes last,
// once SQLite has let go of the file.
void CSQLite2DBBase::Close() {
    if (m_db && m_api)
        m_api->close(m_db);
    m_db = nullptr;
    DeleteIfLeftEmpty(m_filePath, m_fileExisted);
}

bool CSQLite2DBBase::RunExec(const std::string& sql, int (*callback)(void*, int, char**, char**),
                             void* arg, bool logErrors) {
    if (!m_db)
        return false;
    char* message = nullptr;
    int rc;
    {
        // The lock is held while the callback runs, so a callback must not execute SQL on the same
        // object or it would deadlock.
        std::lock_guard<std::mutex> g(m_lock);
        rc = m_api->exec(m_db, sql.c_str(), callback, arg, &message);
    }
    if (rc == 0)
        return true;
    // The message is copied first because SQLite allocated it and it has to go back through
    // freemem.
    std::string error = message ? message : "SQL error";
    if (message)
        m_api->freemem(message);
    {
        // m_lock is already released here, so the two locks are never held together.
        std::lock_guard<std::mutex> g(m_errorLock);
        m_lastError = error;
    }
    // A missing translation table only suppresses the log line; the error is still stored and the
    // call still fails.
    if (logErrors && !IsMissingTranslationTable(error))
        DBLogMasked("SQLITE2: sqlite_exec error: '" + error + "', sql-statement: " + sql + "\n");
    return false;
}

bool CSQLite2DBBase::Exec(const std::string& sql, bool logErrors) {
    return RunExec(sql, &IgnoreRow, nullptr, logErrors);
}

bool CSQLite2DBBase::ExecFormatted(const std::string& sql, const CSqlParamList& params,
                                   bool logErrors) {
    // SQLite 2 has no parameter binding: the values go in as literals.
    return Exec(FormatSqlParameters(sql, params), logErrors);
}

// The sink can live on the stack because exec delivers its rows before it returns. Rows collected
// before an error stay in result although the answer is false.
bool CSQLite2DBBase::Select(const std::string& sql, CDBQueryResult& result, int flag) {
    RowSink sink{&result, flag, GetDBUpperCaseColumns()};
    return RunExec(sql, &CollectRow, &sink, true);
}

bool CSQLite2DBBase::SelectFormatted(const std::string& sql, const CSqlParamList& params,
                                     CDBQueryResult& result) {
    // Flag 0 means the column names lose their table prefix.
    return Select(FormatSqlParameters(sql, params), result, 0);
}

// Option names ignore case. An unknown name answers false and leaves value empty; "connect" gives
// the resolved path, not the string passed to open.
bool CSQLite2DBBase::GetOption(const std::string& name, std::string& value) {
    value.clear();
    const char* n = name.c_str();
    if (strcasecmp(n, "type") == 0)
        value = "SQLITE2";
    else if (strcasecmp(n, "connect") == 0)
        value = m_fileName;
    else if (strcasecmp(n, "file_path") == 0)
        value = m_filePath;
    else if (strcasecmp(n, "multithread") == 0)
        value = "0";
    else
        return false;
    return true;
}
