#pragma once
// The interface every SQL driver implements (SQLite 3, SQLite 2, ODBC).

#include "database/db_result.h"
#include "database/sql_params.h"

#include <string>

class CSQLiteDBBaseInterface {
public:
    virtual ~CSQLiteDBBaseInterface() = default;

    // Opens with empty options.
    virtual bool Connect(const std::string& connect, bool cdMode) = 0;
    virtual bool OpenWithOptions(const std::string& connect, const std::string& options,
                                 bool cdMode) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Runs a statement whose "?" are filled from the parameters.
    virtual bool ExecFormatted(const std::string& sql, const CSqlParamList& params,
                               bool logErrors) = 0;
    virtual bool Exec(const std::string& sql, bool logErrors) = 0;
    virtual bool SelectFormatted(const std::string& sql, const CSqlParamList& params,
                                 CDBQueryResult& result) = 0;
    // Runs a query and delivers all rows. The flag keeps column names
    // qualified with a table name (drivers that see such names).
    virtual bool Select(const std::string& sql, CDBQueryResult& result, int flag) = 0;
    // Prepared statements: number of parameters, -1 when not supported.
    virtual int CreateStatement(const std::string& sql, const CSqlParamList& params) = 0;
    virtual void DeleteStatement(const std::string& sql) = 0;
    virtual int SetStatementParamTypes(const std::string& sql, const CSqlParamTypeList& types) = 0;
    virtual int GetStatementParamTypes(const std::string& sql, CSqlParamTypeList& types) = 0;
    virtual std::string GetConnectName() const = 0;
    virtual std::string GetLastError(bool clear) = 0;
    virtual std::string GetLastSQLState() = 0;
    virtual void ClearLastSQLState() = 0;
    virtual bool SetOption(const std::string& name, const std::string& value) = 0;
    virtual bool GetOption(const std::string& name, std::string& value) = 0;
    // SQLite 3: library version at least 3.12.0; others per driver.
    virtual bool FeatureFlag() const = 0;
    virtual bool IsKeyed() const = 0;
    virtual int GetLibraryVersion() const = 0;
};

// Process-wide: upper-case column names when a driver fills a record set.
void SetDBUpperCaseColumns(bool on);
bool GetDBUpperCaseColumns();
