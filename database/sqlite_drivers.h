#pragma once
// The SQLite drivers: SQLite 3 (plain or encrypting build) and SQLite 2.

#include "database/db_driver.h"
#include "database/sqlite_library.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

// What the two SQLite drivers share: the last error and the operations
// that SQLite does not offer (prepared statements).
class CSQLiteDriverCommon : public CSQLiteDBBaseInterface {
public:
    bool Connect(const std::string& connect, bool cdMode) override {
        return OpenWithOptions(connect, std::string(), cdMode);
    }
    int CreateStatement(const std::string&, const CSqlParamList&) override { return -1; }
    void DeleteStatement(const std::string&) override {}
    int SetStatementParamTypes(const std::string&, const CSqlParamTypeList&) override {
        return -1;
    }
    int GetStatementParamTypes(const std::string&, CSqlParamTypeList&) override { return -1; }
    std::string GetLastError(bool clear) override;
    std::string GetLastSQLState() override;
    void ClearLastSQLState() override;

protected:
    // A prepare or exec error that is expected: a missing translation table.
    static bool IsMissingTranslationTable(const std::string& error);
    static bool IsRegularReadableFile(const std::string& path);
    // A file that a failed or unused open left behind is deleted at close
    // when it did not exist before and is still empty.
    static void DeleteIfLeftEmpty(const std::string& path, bool existedBefore);

    std::string m_lastError;
    std::string m_lastErrorCopy;
    std::mutex m_errorLock; // guards the two texts above
};

// Result of the key handling of a SQLite 3 file name.
struct CSQLiteKeyedName {
    std::string workingName;  // what sqlite3_open gets
    std::string filePath;     // the plain path of the file ("" for :memory:)
    std::string keyStatement; // "PRAGMA key = '...'" or empty
    bool keyed = false;
};

// Reads the ":see:<key>:<path>" and ":cerod:<key>:<path>" forms and checks
// the file header of plain names. False when the name cannot be a SQLite 3
// database (for example a SQLite 2 file).
bool ResolveSQLiteKeyedName(const std::string& name, CSQLiteKeyedName& out);
// The header test: the first 15 bytes are "SQLite format 3". Without
// fileRequired a missing file or one shorter than 16 bytes passes.
bool IsSQLite3FileHeader(const std::string& path, bool fileRequired);
// The key pragma for a key, with the quotes inside the key doubled.
std::string SQLiteKeyStatement(const std::string& key);

class CSQLite3DBBase : public CSQLiteDriverCommon {
public:
    CSQLite3DBBase();
    ~CSQLite3DBBase() override;

    bool OpenWithOptions(const std::string& connect, const std::string& options,
                         bool cdMode) override;
    void Close() override;
    bool IsOpen() const override { return m_db != nullptr; }
    bool ExecFormatted(const std::string& sql, const CSqlParamList& params,
                       bool logErrors) override;
    bool Exec(const std::string& sql, bool logErrors) override;
    bool SelectFormatted(const std::string& sql, const CSqlParamList& params,
                         CDBQueryResult& result) override;
    bool Select(const std::string& sql, CDBQueryResult& result, int flag) override;
    std::string GetConnectName() const override { return m_workingName; }
    bool SetOption(const std::string& name, const std::string& value) override;
    bool GetOption(const std::string& name, std::string& value) override;
    bool FeatureFlag() const override { return m_versionAtLeast3_12; }
    bool IsKeyed() const override { return m_keyed; }
    int GetLibraryVersion() const override;

    // The library the connection runs on (after a successful open).
    ESQLiteLibrary Library() const { return m_library; }

    // Extension loading (the C call and the SQL function load_extension) is
    // off on every connection unless this is set before the open: a library
    // named in SQL text would otherwise run with the program's rights.
    void AllowExtensionLoading(bool allow) { m_extensionsAllowed = allow; }

    // The busy handler installed on every connection: retries up to 20 times
    // with a pause of 20 to 59 ms, then gives up.
    static int BusyHandler(void* arg, int calls);

    // Tells whether a file lies on a CD-ROM drive (replaceable for tests).
    static void SetCdRomProbe(std::function<bool(const std::string&)> probe);

private:
    bool OpenLocked(const std::string& options);
    int OpenConnection();
    void CloseLocked();
    bool ExecLocked(const std::string& sql, bool logErrors);
    bool ChooseLibrary(const std::string& connect);
    void CopyFromCdRomIfEnabled();
    void LoadIntoMemory();
    bool PrepareError(const std::string& sql);
    sqlite3_stmt* PrepareQuery(const std::string& sql, const std::string& logged, bool& answer);
    bool ReadRows(sqlite3_stmt* stmt, CDBQueryResult& result);
    int BindParams(sqlite3_stmt* stmt, const CSqlParamList& params, size_t& next);
    void SetLastError(const std::string& error);
    // A text that changes whenever what the connection sees may have
    // changed: its own statements other than plain selects, and the times
    // and sizes of the database file and its write-ahead log. False when a
    // file changed too recently for its time to tell.
    bool ChangeStamp(std::string& stamp) const;
    // The files' part of the last stamp and the change-check scope it was
    // taken in (0: none kept).
    mutable uint64_t m_stampScope = 0;
    mutable uint64_t m_stampWrites = 0; // the process's count of writes then
    mutable std::string m_fileStamp;
    // Counts a statement that may change the database, here and for the
    // process.
    void CountWrite();
    // A statement that may change the database (writes), counted for its
    // whole run.
    class CountedWrite {
    public:
        CountedWrite(CSQLite3DBBase& db, bool writes);
        ~CountedWrite();
        CountedWrite(const CountedWrite&) = delete;
        CountedWrite& operator=(const CountedWrite&) = delete;

    private:
        bool m_writes;
    };

    const SQLite3Api* m_api = nullptr;
    ESQLiteLibrary m_library = ESQLiteLibrary::Plain;
    std::string m_workingName, m_sourceName, m_connect, m_options, m_filePath, m_sourcePath,
        m_tempCopy;
    std::string m_keyStatement;
    sqlite3* m_db = nullptr;
    int m_opens = 0;
    bool m_fileExisted = false;
    bool m_versionAtLeast3_12 = false;
    bool m_keyed = false;
    bool m_nullData = false;
    bool m_extensionsAllowed = false;
    // Errors of missing tables already logged: a catalogue that lacks an
    // optional table would log it again at every query that tries it.
    std::set<std::string> m_missingTablesLogged;
    // Queries that failed for a missing table, with the change stamp of
    // then: asked again before anything changed, they fail the same way
    // without SQLite reading the schema again (a catalogue that lacks an
    // optional table asks for it on every request).
    struct MissingTableQuery {
        std::string stamp;
        std::string error;
    };
    std::unordered_map<std::string, MissingTableQuery> m_missingTableQueries;
    // Statements of this connection that may have changed the database.
    uint64_t m_writes = 0;
    std::recursive_mutex m_lock;
};

class CSQLite2DBBase : public CSQLiteDriverCommon {
public:
    CSQLite2DBBase();
    ~CSQLite2DBBase() override;

    bool OpenWithOptions(const std::string& connect, const std::string& options,
                         bool cdMode) override;
    void Close() override;
    bool IsOpen() const override { return m_db != nullptr; }
    bool ExecFormatted(const std::string& sql, const CSqlParamList& params,
                       bool logErrors) override;
    bool Exec(const std::string& sql, bool logErrors) override;
    bool SelectFormatted(const std::string& sql, const CSqlParamList& params,
                         CDBQueryResult& result) override;
    bool Select(const std::string& sql, CDBQueryResult& result, int flag) override;
    std::string GetConnectName() const override { return m_fileName; }
    bool SetOption(const std::string&, const std::string&) override { return false; }
    bool GetOption(const std::string& name, std::string& value) override;
    bool FeatureFlag() const override { return false; }
    bool IsKeyed() const override { return false; }
    int GetLibraryVersion() const override { return 2008017; }

private:
    bool RunExec(const std::string& sql, int (*callback)(void*, int, char**, char**), void* arg,
                 bool logErrors);

    const SQLite2Api* m_api = nullptr;
    std::string m_fileName, m_filePath;
    void* m_db = nullptr;
    bool m_fileExisted = false;
    std::mutex m_lock;
};
