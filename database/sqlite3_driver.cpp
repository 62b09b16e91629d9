// The SQLite 3 driver.

#include "database/db_env.h"
#include "database/sql_functions.h"
#include "database/sqlite_drivers.h"
#include "foundation/file_utils.h"
#include "platform/file_info.h"
#include "platform/paths.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

namespace {

// SQLite passes the number of earlier calls for the same lock, starting at 0, and BusyHandler
// compares with "greater than": calls 0 to 20 wait, call 21 gives up.
constexpr int kBusyRetries = 20;

// The probe lives in a function-local static that is built at first use. It is returned by
// reference so that SetCdRomProbe can assign a new one in its place.
std::function<bool(const std::string&)>& CdRomProbe() {
    static std::function<bool(const std::string&)> probe = [](const std::string& path) {
        return !path.empty() && platform::GetDriveType(path) == platform::kDriveCdrom;
    };
    return probe;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Finds a key marker; the key part runs to the next ':' after it and the
// path is the rest. False when the marker or the closing ':' is missing.
bool SplitKeyMarker(const std::string& name, const char* marker, std::string& key,
                    std::string& path) {
    // The marker may stand anywhere, and what precedes it is dropped. For ":see:abc:/data/x.db3"
    // the key is "abc" and the path "/data/x.db3". The first ':' after the marker ends the key, so
    // a key cannot hold one, while the path can.
    size_t at = name.find(marker);
    if (at == std::string::npos)
        return false;
    size_t start = at + std::char_traits<char>::length(marker);
    size_t colon = name.find(':', start);
    if (colon == std::string::npos)
        return false;
    key = name.substr(start, colon - start);
    path = name.substr(colon + 1);
    return true;
}

// Copies a file, stopping when the application asks to cancel.
bool CopyFileCancellable(const std::string& from, const std::string& to, std::string& error) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
        error = "cannot open";
        return false;
    }
    char buf[1 << 16];
    while (in) {
        if (DBCancelRequested()) {
            error = "cancelled";
            return false;
        }
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells how many bytes arrived. They are written before the loop condition ends the copy.
        // Cancelling is checked once per block of 64 KB.
        in.read(buf, sizeof buf);
        out.write(buf, in.gcount());
        if (!out) {
            error = "write failed";
            return false;
        }
    }
    return true;
}

// At most this many failed queries are remembered per connection.
constexpr size_t kMaxMissingTableQueries = 256;

// A text that only reads: blank, or a statement that begins with SELECT
// (after blanks and opening parentheses). Anything else may change the
// database or what the connection sees (ATTACH, PRAGMA, CREATE ...).
bool OnlyReads(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '('))
        ++i;
    if (i == sql.size())
        return true;
    // The character after the word must not be a letter or digit: "select*" passes, "selection"
    // does not. A query that starts with WITH or a comment counts as writing, which costs no more
    // than a fresh change stamp.
    return sql.size() >= i + 6 && strncasecmp(sql.c_str() + i, "select", 6) == 0 &&
           (sql.size() == i + 6 || !std::isalnum(static_cast<unsigned char>(sql[i + 6])));
}

// Statements of every connection of the process that may have changed a
// database: a change stamp kept within a request is good only while no
// connection wrote.
std::atomic<uint64_t> g_connectionWrites{0};

} // namespace

// Counted at its start, and for the process again at its end: a stamp
// another thread took while it ran saw the files before its change, and
// must not be kept past it.
CSQLite3DBBase::CountedWrite::CountedWrite(CSQLite3DBBase& db, bool writes) : m_writes(writes) {
    if (writes)
        db.CountWrite();
}

CSQLite3DBBase::CountedWrite::~CountedWrite() {
    // Only the process-wide count rises again here. The connection's own count rose once, in the
    // constructor, so one statement moves its stamp by one.
    if (m_writes)
        g_connectionWrites.fetch_add(1, std::memory_order_relaxed);
}

// --- key handling ----------------------------------------------------------

bool IsSQLite3FileHeader(const std::string& path, bool fileRequired) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return !fileRequired;
    char head[16];
    in.read(head, sizeof head);
    // A new or still empty file has no header yet. It passes when the header is optional, so that
    // a plain name can be used for a database SQLite is about to create.
    if (in.gcount() < 16)
        return !fileRequired;
    // The comparison leaves out the sixteenth byte read, the zero that ends the header text in the
    // file.
    return std::string(head, 15) == "SQLite format 3";
}

std::string SQLiteKeyStatement(const std::string& key) {
    std::string quoted;
    for (char c : key) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    return "PRAGMA key = '" + quoted + "'";
}

bool ResolveSQLiteKeyedName(const std::string& name, CSQLiteKeyedName& out) {
    out = CSQLiteKeyedName{};
    out.workingName = name;
    std::string key, path;
    // Catalogue paths are written for Windows: the file-system form of the
    // path is what SQLite gets.
    if (SplitKeyMarker(name, ":cerod:", key, path)) {
        path = platform::ResolvePath(path);
        out.filePath = path;
        // A readable header means the file is not encrypted, so the plain path is opened and a key
        // in the name is ignored. Otherwise an empty key is filled in from DBDerivedKey, and a
        // name that brings its own key stays as given in workingName.
        if (IsSQLite3FileHeader(path, true)) {
            out.workingName = path;
        } else if (key.empty()) {
            std::string derived = DBDerivedKey();
            if (derived.empty())
                return false;
            out.workingName = ":cerod:" + derived + ":" + path;
            out.keyed = true;
        }
        return true;
    }
    if (SplitKeyMarker(name, ":see:", key, path)) {
        path = platform::ResolvePath(path);
        out.filePath = path;
        out.workingName = path;
        // The marker has already been cut from workingName here, so a plain file behind a ":see:"
        // name opens without a key statement, whatever key was given.
        if (IsSQLite3FileHeader(path, true))
            return true;
        // With neither a key in the name nor a derived one, the name is refused before any
        // connection is tried.
        if (key.empty()) {
            key = DBDerivedKey();
            if (key.empty())
                return false;
        }
        out.keyStatement = SQLiteKeyStatement(key);
        out.keyed = true;
        return true;
    }
    // filePath stays empty for a memory database. The file checks, the deletion at close and the
    // file part of the change stamp all take that as "no file".
    if (name == ":memory:")
        return true;
    // An empty name would open a private temporary database in place of the
    // catalogue's file.
    if (name.empty())
        return false;
    path = platform::ResolvePath(name);
    // With the header optional, a missing file passes and may be created by the open, while an
    // existing file of 16 bytes or more with another header, such as a SQLite 2 database, is
    // turned down.
    if (!IsSQLite3FileHeader(path, false))
        return false;
    out.workingName = out.filePath = path;
    return true;
}

// --- driver ----------------------------------------------------------------

CSQLite3DBBase::CSQLite3DBBase() {
    AddSQLiteDriverRef();
    LoadSQLite3Libraries();
}

CSQLite3DBBase::~CSQLite3DBBase() {
    // Closing still calls into the library through m_api, so the driver reference is given back
    // only afterwards.
    Close();
    ReleaseSQLiteDriverRef();
}

void CSQLite3DBBase::SetCdRomProbe(std::function<bool(const std::string&)> probe) {
    CdRomProbe() = std::move(probe);
}

void CSQLite3DBBase::SetLastError(const std::string& error) {
    // The error text has a lock of its own, apart from m_lock, so that another thread can read the
    // last error while a long statement holds the connection.
    std::lock_guard<std::mutex> g(m_errorLock);
    m_lastError = error;
}

bool CSQLite3DBBase::ChooseLibrary(const std::string& connect) {
    // The marker is looked for in the connect string because resolving has removed it from
    // m_workingName. A ":see:" name needs the encrypting library. Any other name gets it only when
    // it is preferred, loaded and the connection is not keyed, so m_keyed must be set before this
    // call.
    bool encrypting = connect.find(":see:") != std::string::npos ||
                      (IsEncryptingSQLitePreferred() && !m_keyed &&
                       IsSQLiteLibraryLoaded(ESQLiteLibrary::Encrypting));
    m_library = encrypting ? ESQLiteLibrary::Encrypting : ESQLiteLibrary::Plain;
    m_api = BindSQLite3Api(m_library);
    if (!m_api) {
        DBLog("SQLITE3: library " + GetSQLiteLibraryName(m_library) + " not available\n");
        return false;
    }
    return true;
}

bool CSQLite3DBBase::OpenWithOptions(const std::string& connect, const std::string& options, bool) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_db)
        CloseLocked();
    // The name of the first open is kept through later ones: the option "connect" goes on giving
    // that name, while m_options follows the latest open.
    if (m_connect.empty())
        m_connect = connect;
    m_options = options;
    CSQLiteKeyedName resolved;
    if (!ResolveSQLiteKeyedName(connect, resolved))
        return false;
    m_workingName = resolved.workingName;
    m_filePath = resolved.filePath;
    m_stampScope = 0;
    m_keyStatement = resolved.keyStatement;
    m_keyed = resolved.keyed;
    m_sourceName.clear();
    m_sourcePath.clear();
    // This needs the resolved names and may point both of them at a temporary copy, so it stands
    // after the resolving and before the open. CloseLocked deletes the copy.
    CopyFromCdRomIfEnabled();
    if (!ChooseLibrary(connect))
        return false;
    return OpenLocked(options);
}

void CSQLite3DBBase::CopyFromCdRomIfEnabled() {
    if (!CdRomProbe()(m_filePath) || !DBStoreGetBool("CATALOG.DEFAULTDATABASE.DBCOPY_ENABLED"))
        return;
    // The original names are kept so that OpenLocked can go back to the disc when the copy does
    // not open. A filled m_sourceName is its sign that there is something to go back to.
    m_sourceName = m_workingName;
    m_sourcePath = m_filePath;
    m_tempCopy = DBTempFileName("db3");
    DBLog("SQLITE3: copy '" + m_filePath + "' to '" + m_tempCopy + "'\n");
    std::string error;
    if (!m_tempCopy.empty() && CopyFileCancellable(m_filePath, m_tempCopy, error)) {
        DBLog("SQLITE3: file copied successfully\n");
        // Only the path inside the working name is exchanged, so a prefix survives:
        // ":cerod:k:/cd/a.db3" becomes ":cerod:k:" followed by the path of the copy.
        size_t at = m_workingName.find(m_filePath);
        if (at != std::string::npos)
            m_workingName.replace(at, m_filePath.size(), m_tempCopy);
        m_filePath = m_tempCopy;
        m_stampScope = 0;
    } else {
        // A failed or cancelled copy does not fail the open. The names still point at the
        // original, and the partial file is removed.
        DBLog("SQLITE3: copy file error! errorcode = " + error + "\n");
        if (!m_tempCopy.empty())
            unlink(m_tempCopy.c_str());
        m_tempCopy.clear();
    }
}

bool CSQLite3DBBase::OpenLocked(const std::string& options) {
    const SQLite3Api& a = *m_api;
    // This must be noted before the connection is opened, since opening can create the file.
    // CloseLocked uses it to tell an empty file left by this open from one that was there before.
    m_fileExisted = IsRegularReadableFile(m_filePath);
    if (!m_filePath.empty() && !m_fileExisted)
        DBLog("SQLITE3: database " + m_filePath + " not found\n");

    int rc = OpenConnection();
    if (rc != SQLITE_OK && !m_sourceName.empty()) {
        // SQLite usually hands out a handle even when the open fails. It has to be closed before
        // m_db is reused for the second try, or it would leak.
        a.close(m_db);
        m_db = nullptr;
        m_workingName = m_sourceName;
        m_filePath = m_sourcePath;
        m_stampScope = 0;
        rc = OpenConnection();
    }
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before CloseLocked releases it.
        std::string error = m_db ? a.errmsg(m_db) : "out of memory";
        SetLastError(error);
        DBLog("SQLITE3: sqlite3_open error: '" + error + "'\n");
        CloseLocked();
        return false;
    }
    bool ok = true;
    // The key has to be set before anything reads the file. Logging is off for this call, so a
    // failure does not write the statement, key included, to the log.
    if (!m_keyStatement.empty())
        ok = ExecLocked(m_keyStatement, false);
    ok = ok && ExecLocked("PRAGMA encoding", false);
    // SQLite opens files lazily. Reading the schema makes it read the file now, so a wrong key or
    // a damaged file fails the open instead of the first query.
    ok = ok && ExecLocked("select count(*) from sqlite_master", true);
    if (!ok) {
        CloseLocked();
        return false;
    }
    DBLog("SQLITE3: database " + m_filePath + " connected successfully\n");
    DBLog("SQLITE3: database options: " + options + "\n");

    if (Lower(options).find("loaddbinmemory") != std::string::npos)
        LoadIntoMemory();

    // From here on errors are only logged or kept as the last error, and the connection stays
    // open.
    if (a.enable_load_extension(m_db, m_extensionsAllowed ? 1 : 0) != SQLITE_OK) {
        std::string error = a.errmsg(m_db);
        SetLastError(error);
        DBLog("SQLITE3: sqlite3_enable_load_extension error: '" + error + "'\n");
    }
    if (a.busy_handler(m_db, &CSQLite3DBBase::BusyHandler, nullptr) != SQLITE_OK)
        DBLog("SQLITE3: sqlite3_busy_handler error\n");
    ExecLocked("PRAGMA synchronous = 0;", true);
    ExecLocked("PRAGMA temp_store = 0;", true);
    RegisterSqlFunctions(a, m_db);

    // SQLite writes its version as major * 1000000 + minor * 1000 + patch, so 3.12.0 is 3012000
    // and 3.8.7, as 3008007, is below it.
    m_versionAtLeast3_12 = a.libversion_number() >= 3012000;
    ++m_opens;
    return true;
}

int CSQLite3DBBase::OpenConnection() {
    // A ":cerod:" name that is still in that form is for a SQLite build that
    // reads such names itself. It is opened without the create flag, so that
    // a build that does not know the form creates no file of that name (the
    // name may carry the key).
    if (m_workingName.find(":cerod:") != std::string::npos)
        return m_api->open_v2(m_workingName.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    // A keyed file gets a cache of its own: in the shared cache a second
    // connection would use the pages (and the key) of one already open, and
    // a wrong key would pass the open check.
    if (m_keyed)
        return m_api->open_v2(m_workingName.c_str(), &m_db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE,
                              nullptr);
    // The plain open creates a missing file, which is why OpenLocked notes beforehand whether the
    // file existed.
    return m_api->open(m_workingName.c_str(), &m_db);
}

void CSQLite3DBBase::LoadIntoMemory() {
    const SQLite3Api& a = *m_api;
    sqlite3* memory = nullptr;
    // The backup functions are checked before use because a library may lack them. On any failure
    // in this method m_db is left alone and the connection goes on working on the file.
    if (a.open(":memory:", &memory) != SQLITE_OK || !a.backup_init || !a.backup_step ||
        !a.backup_finish || !a.errcode) {
        if (memory)
            a.close(memory);
        DBLog("SQLITE3: create memory DB error\n");
        return;
    }
    DBLog("SQLITE3: creating memory DB from: " + m_filePath + "\n");
    if (sqlite3_backup* backup = a.backup_init(memory, "main", m_db, "main")) {
        DBLog("SQLITE3: copy DB to memory\n");
        // A count of -1 copies all remaining pages in a single step.
        a.backup_step(backup, -1);
        a.backup_finish(backup);
    } else {
        DBLog("SQLITE3: create backup error\n");
    }
    // The backup calls leave their error on the destination handle, so this one check covers a
    // failed start as well as a failed copy. After the swap, changes go to the memory database and
    // are gone at close, while m_filePath still names the file.
    if (a.errcode(memory) == SQLITE_OK) {
        a.close(m_db);
        m_db = memory;
        DBLog("SQLITE3: successfully created memory DB from: " + m_filePath + "\n");
    } else {
        a.close(memory);
        DBLog("SQLITE3: copy DB to memory error\n");
    }
}

int CSQLite3DBBase::BusyHandler(void*, int calls) {
    if (calls > kBusyRetries) {
        DBLog("SQLITE3: error sqlite3_busy_handler called " + std::to_string(calls) +
              " retries. Giving up.\n");
        // Zero tells SQLite to stop waiting, and the statement then fails as busy. A nonzero
        // answer makes it try the lock again.
        return 0;
    }
    // Each thread has its own generator, seeded from the clock and the thread id, so that threads
    // waiting for the same lock do not all wake together. The remainder is 0 to 39, which gives
    // pauses of 20 to 59 ms: 1234567 leaves 7 and waits 27 ms.
    static thread_local std::minstd_rand random(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                              std::hash<std::thread::id>()(std::this_thread::get_id())));
    int pause = static_cast<int>(random() % 40) + 20;
    DBLog("SQLITE3: warning sqlite3_busy_handler called " + std::to_string(calls) + "/" +
          std::to_string(kBusyRetries) + " retries. Retry in " + std::to_string(pause) + " ms.\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    return 1;
}

void CSQLite3DBBase::Close() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CloseLocked();
}

void CSQLite3DBBase::CloseLocked() {
    m_stampScope = 0; // the next file may be another
    if (m_db && m_api)
        m_api->close(m_db);
    m_db = nullptr;
    // Remembered failures hold only for the file they were seen in. The count raised next also
    // makes other connections look at their files again instead of using a kept stamp.
    m_missingTableQueries.clear();
    CountWrite();
    if (!m_tempCopy.empty()) {
        chmod(m_tempCopy.c_str(), 0600);
        unlink(m_tempCopy.c_str());
        m_tempCopy.clear();
    }
    // The handle must be closed by now, since the test looks at the file as the connection left
    // it. For a deleted temporary copy the path no longer exists and nothing happens.
    DeleteIfLeftEmpty(m_filePath, m_fileExisted);
}

bool CSQLite3DBBase::Exec(const std::string& sql, bool logErrors) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return ExecLocked(sql, logErrors);
}

bool CSQLite3DBBase::ExecLocked(const std::string& sql, bool logErrors) {
    if (!m_db)
        return false;
    const CountedWrite counted(*this, true);
    char* message = nullptr;
    if (m_api->exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::string error = message ? message : m_api->errmsg(m_db);
    // The message was allocated by the SQLite library and must go back through that library's own
    // free, after its text has been copied.
    if (message)
        m_api->free(message);
    SetLastError(error);
    if (logErrors)
        DBLogMasked("SQLITE3: sqlite3_exec error: '" + error + "', sql-statement: " + sql + "\n");
    return false;
}

int CSQLite3DBBase::BindParams(sqlite3_stmt* stmt, const CSqlParamList& params, size_t& next) {
    const SQLite3Api& a = *m_api;
    int count = a.bind_parameter_count(stmt);
    // The position in params is carried on by the caller. With three values and two statements
    // that take two and one, the first gets values 0 and 1, the second value 2. Placeholders
    // beyond the end of the list stay unbound, which SQLite treats as NULL.
    for (int i = 1; i <= count && next < params.size(); ++i, ++next) {
        const CSqlParam& p = params[next];
        int rc = SQLITE_OK;
        switch (p.type) {
        case CSqlParam::EType::Null:
            rc = a.bind_null(stmt, i);
            break;
        case CSqlParam::EType::Bool:
        case CSqlParam::EType::Int:
            rc = a.bind_int64(stmt, i, p.intValue);
            break;
        case CSqlParam::EType::Double:
            rc = a.bind_double(stmt, i, p.doubleValue);
            break;
        case CSqlParam::EType::Text:
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on
            // the parameter list staying alive. The length is passed, so the text need not end at
            // its first zero byte.
            rc = a.bind_text(stmt, i, p.text.data(), static_cast<int>(p.text.size()),
                             SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

bool CSQLite3DBBase::ExecFormatted(const std::string& sql, const CSqlParamList& params,
                                   bool logErrors) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_db)
        return false;
    const CountedWrite counted(*this, true);
    const SQLite3Api& a = *m_api;
    const char* p = sql.c_str();
    size_t next = 0;
    // One statement is prepared per round, and tail points behind it. A piece with only blanks or
    // a comment gives no statement and no error, and is passed over. Statements that ran before a
    // failing one are not rolled back here.
    while (*p) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = a.prepare_v2(m_db, p, -1, &stmt, &tail);
        if (rc == SQLITE_OK && stmt) {
            rc = BindParams(stmt, params, next);
            if (rc == SQLITE_OK) {
                // Rows are stepped over and dropped. The normal end is SQLITE_DONE, which is
                // turned into SQLITE_OK so that one check below serves preparing, binding and
                // running.
                while ((rc = a.step(stmt)) == SQLITE_ROW) {
                }
                if (rc == SQLITE_DONE)
                    rc = SQLITE_OK;
            }
        }
        if (rc != SQLITE_OK) {
            std::string error = a.errmsg(m_db);
            if (stmt)
                a.finalize(stmt);
            SetLastError(error);
            if (logErrors)
                DBLogMasked("SQLITE3: sqlite3_exec error: '" + error +
                            "', sql-statement: " + FormatSqlParameters(sql, params) + "\n");
            return false;
        }
        if (stmt)
            a.finalize(stmt);
        p = tail;
    }
    return true;
}

bool CSQLite3DBBase::PrepareError(const std::string& sql) {
    std::string error = m_api->errmsg(m_db);
    SetLastError(error);
    // A missing table is logged once per error text, since insert reports true only for a new
    // entry. Missing translation tables are not logged at all. The error is kept as the last error
    // in each case, and the result is always false so that callers can return it directly.
    const bool missingTable = error.rfind("no such table", 0) == 0;
    if (!IsMissingTranslationTable(error) &&
        (!missingTable || m_missingTablesLogged.insert(error).second))
        DBLogMasked("SQLITE3: sqlite3_prepare error: '" + error + "', sql-statement: " + sql +
                    "\n");
    return false;
}

bool CSQLite3DBBase::ReadRows(sqlite3_stmt* stmt, CDBQueryResult& result) {
    const SQLite3Api& a = *m_api;
    const int columns = a.column_count(stmt);
    const bool upper = GetDBUpperCaseColumns();
    const CDBRow* previous = nullptr;
    while (a.step(stmt) == SQLITE_ROW) {
        // The result is set up with the first row, so a query without rows does not create any
        // here. The names and types read now serve for all rows: a column that is NULL in the
        // first row is marked DB_TYPE_OTHER even if later rows hold integers.
        if (!result.rows) {
            result.Create();
            for (int i = 0; i < columns; ++i) {
                const char* n = a.column_name(stmt, i);
                std::string name = n ? n : "";
                if (upper)
                    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
                        return static_cast<char>(std::toupper(c));
                    });
                // The type is asked for before column_text is called below, because that call may
                // convert the value and with it the reported type. When two columns share a name,
                // the later index is the one kept.
                int t = a.column_type(stmt, i);
                (*result.columns)[name] = i;
                (*result.types)[name] = t == SQLITE_INTEGER ? DB_TYPE_INTEGER
                                        : t == SQLITE_FLOAT ? DB_TYPE_DOUBLE
                                                            : DB_TYPE_OTHER;
            }
        }
        auto row = std::make_unique<CDBRow>();
        row->cells.resize(columns);
        for (int i = 0; i < columns; ++i) {
            const unsigned char* text = a.column_text(stmt, i);
            if (text) {
                int length = a.column_bytes(stmt, i);
                // An empty text leaves the cell as resize made it, just like a NULL while
                // null_data is off. With null_data on, NULL gets the marker and the two can be
                // told apart.
                if (length > 0)
                    FillRowCell(*row, i, reinterpret_cast<const char*>(text),
                                static_cast<size_t>(length), previous);
            } else if (m_nullData) {
                row->cells[i] = DBNullMarker();
            }
        }
        // Each row is a heap object of its own, so this pointer stays good when the list of rows
        // grows.
        previous = row.get();
        result.rows->push_back(std::move(row));
    }
    // A step that fails ends the loop just as the last row does. Finalize repeats the error of
    // that step, so this is where a query broken off midway is noticed; the rows read so far stay
    // in the result.
    if (a.finalize(stmt) != SQLITE_OK) {
        std::string error = a.errmsg(m_db);
        SetLastError(error);
        DBLog("SQLITE3: sqlite3_finalize error: '" + error + "'\n");
        return false;
    }
    return true;
}

// A query's statement; null when there is none to step, and then answer is
// what the query gives: false after an error (logged with the text logged),
// true for a text that holds no statement.
sqlite3_stmt* CSQLite3DBBase::PrepareQuery(const std::string& sql, const std::string& logged,
                                           bool& answer) {
    // Blanks hold no statement whatever the file holds: no need to look at
    // the file (a named statement that is not found runs an empty text).
    if (std::all_of(sql.begin(), sql.end(), [](unsigned char c) { return std::isspace(c) != 0; })) {
        answer = true;
        return nullptr;
    }
    std::string stamp;
    // The stamp is taken before preparing. If the file changes in between, the failure is stored
    // under the older stamp and does not match the next time.
    const bool stamped = ChangeStamp(stamp);
    if (stamped) {
        auto known = m_missingTableQueries.find(sql);
        if (known != m_missingTableQueries.end() && known->second.stamp == stamp) {
            // Its error was logged the first time, as PrepareError logs it.
            SetLastError(known->second.error);
            answer = false;
            return nullptr;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement of the text is prepared, as no tail is asked for. The caller takes
    // over the statement, and ReadRows finalizes it.
    if (m_api->prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) ==
            SQLITE_OK &&
        stmt)
        return stmt;
    if (stmt)
        m_api->finalize(stmt);
    const std::string error = m_api->errmsg(m_db);
    // No statement and no error means a text of comments alone, which answers true with no rows.
    answer = stmt || m_api->errcode(m_db) != SQLITE_OK ? PrepareError(logged) : true;
    if (!answer && stamped && error.rfind("no such table", 0) == 0) {
        // At 256 entries the whole map is emptied rather than one entry picked; a dropped query
        // just costs one more prepare. The key is the text with its placeholders, so calls that
        // differ only in their values share an entry.
        if (m_missingTableQueries.size() >= kMaxMissingTableQueries)
            m_missingTableQueries.clear();
        m_missingTableQueries[sql] = MissingTableQuery{stamp, error};
    }
    return nullptr;
}

void CSQLite3DBBase::CountWrite() {
    ++m_writes;
    g_connectionWrites.fetch_add(1, std::memory_order_relaxed);
}

bool CSQLite3DBBase::ChangeStamp(std::string& stamp) const {
    // The stamp is the connection's own count followed by one part per file. With 7 writes, a file
    // of 8192 bytes and no log it could read "7|2049:131:8192:1700000000.5|-". A database without
    // a file needs the count alone.
    stamp = std::to_string(m_writes);
    if (m_filePath.empty())
        return true;
    // The files were looked at earlier in the same request and no
    // connection of the process wrote since: what others change shows at
    // the next request.
    const uint64_t scope = ChangeCheckScope::Current();
    // The count is read before the files are looked at. A write counted during the look then makes
    // the kept stamp differ at the next call.
    const uint64_t writes = g_connectionWrites.load(std::memory_order_relaxed);
    if (scope != 0 && scope == m_stampScope && writes == m_stampWrites) {
        stamp += m_fileStamp;
        return true;
    }
    // The kept stamp is dropped first, so that the early return below cannot leave an old one in
    // force.
    m_stampScope = 0;
    const size_t filesAt = stamp.size();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (const std::string& path : {m_filePath, m_filePath + "-wal"}) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            // A missing file has a mark of its own, so the appearance of a write-ahead log changes
            // the stamp.
            stamp += "|-";
            continue;
        }
        // Soon after a change, a second one could leave the same time behind. No stamp is given
        // then, and PrepareQuery neither uses nor stores a remembered failure.
        if (!IsFileTimeSettled(st.st_mtim, now) || !IsFileTimeSettled(st.st_ctim, now))
            return false;
        stamp += "|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                 std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec);
    }
    if (scope != 0) {
        // Only the part about the files is kept. The connection's own count is put in front afresh
        // at each call.
        m_fileStamp.assign(stamp, filesAt, std::string::npos);
        m_stampScope = scope;
        m_stampWrites = writes;
    }
    return true;
}

bool CSQLite3DBBase::Select(const std::string& sql, CDBQueryResult& result, int) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_db)
        return false;
    bool answer = true;
    // The count rises before PrepareQuery takes its stamp, so a text that may write never matches
    // a remembered failure. The object lives until the rows are read, because the statement does
    // its work while it is stepped.
    const CountedWrite counted(*this, !OnlyReads(sql));
    sqlite3_stmt* stmt = PrepareQuery(sql, sql, answer);
    return stmt ? ReadRows(stmt, result) : answer;
}

bool CSQLite3DBBase::SelectFormatted(const std::string& sql, const CSqlParamList& params,
                                     CDBQueryResult& result) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_db)
        return false;
    // The text with the values filled in is for the log only; the database gets the placeholders
    // and bound values.
    const std::string logged = FormatSqlParameters(sql, params);
    bool answer = true;
    const CountedWrite counted(*this, !OnlyReads(sql));
    sqlite3_stmt* stmt = PrepareQuery(sql, logged, answer);
    if (!stmt)
        return answer;
    size_t next = 0;
    if (BindParams(stmt, params, next) != SQLITE_OK) {
        m_api->finalize(stmt);
        return PrepareError(logged);
    }
    return ReadRows(stmt, result);
}

bool CSQLite3DBBase::SetOption(const std::string& name, const std::string& value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The option is accepted without any effect, and GetOption always answers "0" for it.
    if (strcasecmp(name.c_str(), "multithread") == 0)
        return true;
    if (strcasecmp(name.c_str(), "null_data") == 0) {
        // Any value other than "1" switches the marker off. The setting applies to rows read from
        // now on, not to results already filled.
        m_nullData = value == "1";
        return true;
    }
    return false;
}

bool CSQLite3DBBase::GetOption(const std::string& name, std::string& value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // An unknown name returns false and leaves the value empty, not as the caller passed it.
    value.clear();
    const char* n = name.c_str();
    if (strcasecmp(n, "type") == 0)
        value = "SQLITE3";
    else if (strcasecmp(n, "connect") == 0)
        value = m_connect;
    else if (strcasecmp(n, "connect_options") == 0)
        value = m_options;
    else if (strcasecmp(n, "file_path") == 0)
        value = m_filePath;
    else if (strcasecmp(n, "multithread") == 0)
        value = "0";
    else if (strcasecmp(n, "driver_connections") == 0)
        value = std::to_string(m_opens);
    else if (strcasecmp(n, "null_data") == 0)
        value = m_nullData ? "1" : "0";
    else
        return false;
    return true;
}

int CSQLite3DBBase::GetLibraryVersion() const {
    // Zero means that no library was bound by the latest open. Closing keeps m_api, so the version
    // can still be asked for afterwards.
    return m_api ? m_api->libversion_number() : 0;
}

// --- shared by both drivers ------------------------------------------------

std::string CSQLiteDriverCommon::GetLastError(bool clear) {
    std::lock_guard<std::mutex> g(m_errorLock);
    // The text is copied before the clearing, so the caller still gets the error that is being
    // cleared.
    m_lastErrorCopy = m_lastError;
    if (clear)
        m_lastError.clear();
    return m_lastErrorCopy;
}

std::string CSQLiteDriverCommon::GetLastSQLState() {
    std::lock_guard<std::mutex> g(m_errorLock);
    // SQLite's state is given as the last error text itself, not as a separate code.
    return m_lastError;
}

void CSQLiteDriverCommon::ClearLastSQLState() {
    std::lock_guard<std::mutex> g(m_errorLock);
    m_lastError.clear();
}

bool CSQLiteDriverCommon::IsMissingTranslationTable(const std::string& error) {
    static const std::string suffix = "_TRANSLATIONS";
    // "no such table: ITEM_TRANSLATIONS" matches, and the case of the letters counts. The size is
    // checked first because the subtraction in the next line would wrap around for a text shorter
    // than the suffix.
    return error.rfind("no such table", 0) == 0 && error.size() >= suffix.size() &&
           error.compare(error.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool CSQLiteDriverCommon::IsRegularReadableFile(const std::string& path) {
    struct stat st;
    // A directory or a device fails the test even if it can be read, and an empty path, as for a
    // memory database, is refused without asking the system.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

void CSQLiteDriverCommon::DeleteIfLeftEmpty(const std::string& path, bool existedBefore) {
    struct stat st;
    // All conditions must hold: a file that was there before, or that has any content, is left in
    // place.
    if (!existedBefore && !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0)
        unlink(path.c_str());
}
