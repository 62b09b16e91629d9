#pragma once
// The database server: the registry of the catalogue's open databases and
// the operations that run SQL on them.

#include "database/db_driver.h"
#include "database/record_set.h"
#include "database/sql_params.h"
#include "foundation/qv_object.h"

#include <map>
#include <memory>
#include <string>

// A registered database. SQL databases hand out their driver.
class CDatabase {
public:
    virtual ~CDatabase() = default;
    virtual bool IsOpen() { return true; }
    virtual void Close() {}
    virtual bool Open(const char*) { return true; }
    // The SQL driver of the database; null for databases that run no SQL.
    virtual CSQLiteDBBaseInterface* SqlDriver() { return nullptr; }

    const std::string& Type() const { return m_type; }

protected:
    std::string m_type;
};

// A SQLite file (SQLite 3, else SQLite 2) or an ODBC data source.
class CSQLiteDB : public CDatabase {
public:
    ~CSQLiteDB() override;
    bool IsOpen() override { return m_driver && m_driver->IsOpen(); }
    void Close() override { m_driver.reset(); }
    bool Open(const char* path) override { return OpenFile(path ? path : "", std::string()); }
    CSQLiteDBBaseInterface* SqlDriver() override { return m_driver.get(); }

    bool ConnectODBC(const std::string& connect, bool cdMode);
    bool OpenFile(const std::string& path) { return OpenFile(path, std::string()); }
    bool OpenFile(const std::string& path, const std::string& options,
                  bool allowExtensions = false);
    bool Exec(const std::string& sql);

private:
    std::unique_ptr<CSQLiteDBBaseInterface> m_driver;
};

using CDBStringMap = std::map<std::string, std::string>;

// A named statement filled for binding: the text with a "?" in place of
// each text value, and those values in order. ODBC sources run this form:
// a database that reads backslashes as escapes could end a quote-doubled
// literal early.
struct CBoundStatement {
    std::string sql;
    CSqlParamList params;
};

class CDBServer {
public:
    CDBServer();
    virtual ~CDBServer();
    CDBServer(const CDBServer&) = delete;
    CDBServer& operator=(const CDBServer&) = delete;

    CDatabase* InitDB(const std::string& connect, const std::string& name,
                      const std::string& options);
    bool RemoveDatabase(const std::string& name);
    CDatabase* GetDatabase(const std::string& name);
    CSQLiteDB* GetSQLiteDatabase(const std::string& name);
    CDatabase* GetDefaultDatabase();

    const std::string& GetDefaultDatabaseName() const { return m_defaultName; }
    void SetDefaultDatabaseName(const std::string& name) { m_defaultName = name; }
    void SetDefaultDatabase(CDatabase* db) { m_defaultDb = db; }

    long SelectSQL(const std::string& name, const std::string& sql, IRecSet*& rs, int flag);
    long Select(CDatabase* db, const std::string& sql, IRecSet*& rs, int flag);
    long SelectIntoMap(CDatabase* db, const std::string& sql, CDBStringMap& map,
                       const std::string& keyColumn, const std::string& valueColumn);
    long SelectPairsIntoMap(CDatabase* db, const std::string& sql, CDBStringMap& map);
    // The query with its "?" bound to the parameters, on any driver.
    long SelectBound(CDatabase* db, const std::string& sql, const CSqlParamList& params,
                     IRecSet*& rs);
    // Parameters are typed values; null means "no parameter array".
    long SelectFormatted(const std::string& name, const std::string& sql,
                         const CSqlParamList* params, IRecSet*& rs);
    bool ExecFormatted(const std::string& name, const std::string& sql,
                       const CSqlParamList* params);
    bool Exec(CDatabase* db, const std::string& sql);
    bool ExecSQL(const std::string& name, const std::string& sql);

    int CreateStatement(const std::string& name, const std::string& sql,
                        const CSqlParamList* params);
    void DeleteStatement(const std::string& name, const std::string& sql);
    int SetStatementParamTypes(const std::string& name, const std::string& sql,
                               const CSqlParamTypeList* types);
    int GetStatementParamTypes(const std::string& name, const std::string& sql,
                               CSqlParamTypeList* types);

    void GetLastError(std::string& out, const std::string& name, bool clear);
    void GetLastSQLState(std::string& out, const std::string& name, bool clear);
    bool SetDriverOption(const std::string& name, const std::string& option,
                         const std::string& value);
    bool GetDriverOption(const std::string& name, const std::string& option, std::string& value);

    bool CloseAll();

    // Named SQL statements (tables SQL_STATEMENTS and SQL_IN_VARS).
    std::string GetStatement(CDatabase* db, const std::string& id, std::string& dbName);
    // The filled text (for display and for drivers that take literals);
    // with `bound` also the form whose text values are bound parameters.
    std::string BuildStatement(CDatabase* db, const std::string& id, const std::string& basePath,
                               const CDBStringMap& maskValues, std::string& dbName,
                               CBoundStatement* bound = nullptr);
    std::string BuildStatementWithContext(CDatabase* db, const std::string& id,
                                          const CDBStringMap& variables, std::string& dbName,
                                          CBoundStatement* bound = nullptr);
    std::string BuildStatementSQL(const std::string& id, const std::string& basePath,
                                  const CDBStringMap& maskValues, std::string& dbName);
    long SelectStatement(IRecSet*& rs, const std::string& id, const std::string& basePath,
                         const CDBStringMap& maskValues, int flag);
    long SelectStatementWithContext(IRecSet*& rs, const std::string& id,
                                    const CDBStringMap& variables);
    bool ExecuteStatement(const std::string& id, const std::string& basePath,
                          const CDBStringMap& maskValues);
    bool Build(std::string& sql, CDatabase* db, const std::string& id,
               const CDBStringMap& variables, CBoundStatement* bound = nullptr);
    // The document-index search: "MASKE" values come from the search object.
    // The variables of the search object named in verbatim go in as the SQL they
    // are, whatever format the statement declares for them.
    std::string BuildSearchStatement(const std::string& id, const std::string& basePath,
                                     IQVObject* search, std::string& dbName,
                                     const std::vector<std::string>* verbatim = nullptr);
    bool FillSearchVariables(std::string& sql, CDatabase* db, const std::string& id,
                             IQVObject* search, const std::string& basePath,
                             const std::vector<std::string>* verbatim = nullptr);

private:
    CDatabase* NamedOrDefault(const std::string& name);
    CDatabase* StatementDatabase(const std::string& dbName);
    long SelectFilled(CDatabase* db, const std::string& sql, const CBoundStatement& bound,
                      IRecSet*& rs, int flag);

    std::map<std::string, std::unique_ptr<CDatabase>> m_databases;
    std::string m_defaultName = "STANDARD_DB";
    CDatabase* m_defaultDb = nullptr;
};

// Fills the variables of a named statement from a mask value map and from
// the data store below a base path.
class CSQLBuilder {
public:
    static bool Build(std::string& sql, CDatabase* db, const std::string& id,
                      const std::string& basePath, const CDBStringMap& maskValues,
                      CBoundStatement* bound = nullptr);
};

// Copies the current row of a record set into the data store below a prefix.
void CopyRecordToStorage(IRecSet* rs, const std::string& prefix);
