// The ODBC driver: any data source the ODBC driver manager reaches
// (unixODBC here), through a connection string.
//
// It connects without ever showing a driver prompt, runs statements and
// queries, keeps prepared statements per connection (keyed by the hash of
// their text) with parameters bound from typed values, reports every ODBC
// diagnostic to the log with passwords masked, and reconnects after a lost
// link (SQL state 08S01). A query is sent once more after a reconnect; a
// statement without result is not, since it may have reached the server
// before the link broke.
#pragma once

#include "database/db_driver.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CODBCSqliteBase : public CSQLiteDBBaseInterface {
public:
    CODBCSqliteBase();
    ~CODBCSqliteBase() override;
    CODBCSqliteBase(const CODBCSqliteBase&) = delete;
    CODBCSqliteBase& operator=(const CODBCSqliteBase&) = delete;

    // "ODBC,ANSI;" in front switches ANSI mode on; leading "ODBC;" prefixes
    // are removed. The completion mode of cdMode (1) is logged and replaced
    // by "no prompt".
    bool Connect(const std::string& connect, bool cdMode) override;
    bool OpenWithOptions(const std::string& connect, const std::string& options,
                         bool cdMode) override;
    void Close() override;
    bool IsOpen() const override { return m_connected; }
    bool ExecFormatted(const std::string& sql, const CSqlParamList& params,
                       bool logErrors) override;
    bool Exec(const std::string& sql, bool logErrors) override;
    bool SelectFormatted(const std::string& sql, const CSqlParamList& params,
                         CDBQueryResult& result) override;
    bool Select(const std::string& sql, CDBQueryResult& result, int flag) override;
    // A query whose "?" are bound to the values (never pasted into the text,
    // whatever the prepared_statements option says); the flag as for Select.
    bool SelectBound(const std::string& sql, const CSqlParamList& params,
                     CDBQueryResult& result, int flag);
    // Prepares and keeps the statement; with parameter values their types
    // become the statement's parameter descriptions. Answers the number of
    // parameters, -1 when prepared statements are off or the text is empty.
    int CreateStatement(const std::string& sql, const CSqlParamList& params) override;
    void DeleteStatement(const std::string& sql) override;
    int SetStatementParamTypes(const std::string& sql, const CSqlParamTypeList& types) override;
    int GetStatementParamTypes(const std::string& sql, CSqlParamTypeList& types) override;
    std::string GetConnectName() const override;
    std::string GetLastError(bool clear) override;
    std::string GetLastSQLState() override;
    void ClearLastSQLState() override;
    bool SetOption(const std::string& name, const std::string& value) override;
    bool GetOption(const std::string& name, std::string& value) override;
    bool FeatureFlag() const override { return m_multithread; }
    bool IsKeyed() const override { return false; }
    int GetLibraryVersion() const override { return 0; }

    // The connection string after the driver completed it (secrets in it
    // are never logged in the clear).
    std::string GetConnectString() const;
    bool IsAnsiMode() const { return m_ansi; }
    bool ReconnectArmed() const { return m_reconnect; }

    // The pauses before a reconnect (normally 1000 and 4000 ms).
    static void SetReconnectPauses(int firstMs, int secondMs);

    struct Statement;

private:
    using Guard = std::unique_lock<std::recursive_mutex>;
    Guard LockUnlessMultithread();

    bool ConnectLocked(const std::string& connect, int mode);
    void DisconnectLocked();
    bool Reconnect();
    // Reads diagnostic record 1 of a handle into the last state and error
    // (arming a reconnect on 08S01) and, when asked, logs it.
    void Diagnostic(int handleType, void* handle, const std::string& context, bool log = true);

    void* NewStatementHandle(const std::string& context);
    // Sends a text directly on a new statement handle (ANSI form in ANSI
    // mode and for texts that are not valid UTF-8, else the wide form).
    bool SendDirect(void* stmt, const std::string& sql);
    bool ExecOnce(const std::string& sql, bool logErrors);
    bool SelectOnce(const std::string& sql, CDBQueryResult& result, int flag);
    bool ReadResults(void* stmt, CDBQueryResult& result, int flag, const std::string& sql);
    bool FetchRows(void* stmt, CDBQueryResult& result, int flag, const std::string& sql);

    bool RunPrepared(const std::string& sql, const CSqlParamList& params, CDBQueryResult* result,
                     bool logErrors, int flag = 0);
    bool RunPreparedOnce(const std::string& sql, const CSqlParamList& params,
                         CDBQueryResult* result, bool logErrors, int flag = 0);
    std::unique_ptr<Statement> TakeStatement(const std::string& sql);
    void ReturnStatement(std::unique_ptr<Statement> st);
    bool Prepare(Statement& st, const CSqlParamList& params);
    bool Bind(Statement& st, const CSqlParamList& params);
    void ClearStatementStore();

    std::string InfoText(unsigned short type);

    std::string m_connect; // as the driver completed it
    std::string m_given;   // as the caller gave it (without the prefixes)
    std::string m_lastState, m_lastError, m_lastErrorCopy;
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    int m_connections = 0;
    std::map<int32_t, std::unique_ptr<Statement>> m_statements; // of the open connection
    std::map<int32_t, CSqlParamTypeList> m_saved;               // saved statement keys
    std::string m_dbmsName;
    bool m_dbmsRead = false;

    int m_queryTimeout = -1;
    bool m_multithread = false;
    bool m_connected = false;
    bool m_ansi = false;
    bool m_prepared = true;
    bool m_preparedCache = true;
    bool m_reconnect = false;
    bool m_useSqlWChar = false;
    bool m_nullData = false;
    bool m_msSqlServer = false;

    mutable std::recursive_mutex m_lock; // connection, diagnostics, options, execution
    std::recursive_mutex m_storeLock;    // the two statement maps
};
