// Text databases (".dtx" files): named tables of ";"-joined row lines.
//
// A file is a legacy scrambled file (foundation/crypted_file.h) whose plain
// bytes are an MFC-form archive (foundation/mfc_archive.h):
//   int32 version (5), int32 header value, string array, object list of
//   CTextTable objects (class "CTextTable", schema 1);
// and each table:
//   string array, name, column line (names joined by ";"), then the rows as
//   a big string array (total, block count, growth step, the blocks).
// The header value and both string arrays have no known meaning; they are
// kept and written back unchanged.
//
// A table read from the file owns its rows and may change them (SetRow,
// SetValues, DeleteRow); GetTable hands out read-only copies that share the
// rows and keep a cursor of their own (the text record set reads those).
#pragma once

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/big_string_array.h"
#include "foundation/mfc_archive.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CTextTable : public CArchiveObject {
public:
    static const CArchiveClass Class;

    CTextTable() = default;

    const CArchiveClass& GetArchiveClass() const override { return Class; }
    void Serialize(CArchive& ar) override;

    const CNorqString& GetName() const { return m_name; }
    const CNorqString& GetColumnLine() const { return m_columnLine; }
    int32_t GetColumnCount() const { return m_columnCount; }
    int32_t GetRowCount() const { return m_rowCount; }
    int32_t GetCurrentRow() const { return m_currentRow; }
    bool IsEnd() const { return m_end; }
    bool IsLoaded() const { return m_loaded; }
    bool IsOwner() const { return m_owner; }
    int GetAccessMode() const { return m_mode; }
    const CNorqStringArray& GetColumnNames() const { return m_columnNames; }
    const CNorqStringArray& GetStrings() const { return *m_strings; }

    int32_t FindColumn(const CNorqString& name, bool ignoreCase) const;
    CNorqString GetColumnName(int32_t index) const;

    // Clears the end flag; a negative row becomes 0; a row at or past the
    // row count sets the end flag and makes the last row current.
    void MoveTo(int32_t row);
    // The text of a column of the current row; empty outside the columns,
    // without a current row and for fields the row line lacks.
    CNorqString GetString(int32_t column);
    int32_t GetInt(int32_t column);
    double GetDouble(int32_t column);
    // From the current row (row 0 when none yet) to the last, the first row
    // whose first field matches the key becomes current. A field matches
    // when it is empty or "*", when the key is empty, or when they are equal.
    // False at once when the end flag is set.
    bool Locate(const CNorqString& key);
    // The value column's text of the row the key locates (from row 0), or
    // the key map's value when the table keeps one; empty when not found.
    CNorqString Lookup(const CNorqString& key);
    void SetValueColumn(int32_t column) { m_valueColumn = column; }
    void SetKeyMap(std::shared_ptr<const std::map<CNorqString, CNorqString>> map) {
        m_keyMap = std::move(map);
    }

    // Changes of the current row; only on a table read from a file that is
    // loaded, has rows, is not at the end and has a current row.
    bool SetRow(const CNorqString& line);
    // Each named column (exact name) gets its value escaped: line feed "\N",
    // carriage return "\R", leading and trailing blanks "@L", leading and
    // trailing tabs "\T", ";" "@S". The other columns keep their text.
    bool SetValues(const std::map<CNorqString, CNorqString>& values);
    bool DeleteRow();

    // Empties names, columns, cursor and caches.
    void Reset();

    // The current row line (empty without a current row).
    CNorqString GetRowLine();

private:
    friend class CTextDB;
    bool CanChange() const;
    void SetColumnLine(const CNorqString& line);

    std::shared_ptr<CNorqStringArray> m_strings = std::make_shared<CNorqStringArray>();
    bool m_loaded = false;
    bool m_owner = false;
    CNorqString m_name;
    CNorqString m_columnLine;
    CNorqStringArray m_columnNames;
    int32_t m_columnCount = 0;
    std::shared_ptr<CBigStringArray> m_rows = std::make_shared<CBigStringArray>();
    int32_t m_rowCount = 0;
    int32_t m_currentRow = -1;
    bool m_end = true;
    int m_mode = 0;
    // Mode 1: the fields of the current row, once split.
    CNorqStringArray m_fields;
    bool m_fieldsValid = false;
    int32_t m_valueColumn = 1;
    std::shared_ptr<const std::map<CNorqString, CNorqString>> m_keyMap;
};

class CTextDB : public CArchiveObject {
public:
    static const CArchiveClass Class;
    static constexpr int32_t Version = 5;

    CTextDB() = default;

    const CArchiveClass& GetArchiveClass() const override { return Class; }
    void Serialize(CArchive& ar) override;

    // Reads a ".dtx" file; false for a missing or unreadable file, a broken
    // archive or a version other than 5 (the tables are then empty).
    bool Load(const CNorqString& path);
    // Reads the archive form directly (the plain bytes of a file).
    bool LoadFromArchive(CArchive& ar);

    // A read-only copy of the named table (exact name), with no current row.
    bool GetTable(CTextTable& out, const CNorqString& name);
    // The table read from the file, which may be changed; null when absent.
    CTextTable* FindTable(const CNorqString& name);
    const std::vector<std::shared_ptr<CTextTable>>& GetTables() const { return m_tables; }

    bool IsLoaded() const { return m_loaded; }
    const CNorqString& GetPath() const { return m_path; }
    int32_t GetHeaderValue() const { return m_header; }
    const CNorqStringArray& GetStrings() const { return m_strings; }
    // Why the last load failed (empty after a successful one).
    const std::string& GetLoadError() const { return m_loadError; }

private:
    void Clear();
    void BuildNameMap();

    CNorqStringArray m_strings;
    bool m_loaded = false;
    CNorqString m_name;
    CNorqString m_path;
    std::vector<std::shared_ptr<CTextTable>> m_tables;
    int32_t m_header = 0;
    std::map<CNorqString, CTextTable*> m_nameMap;
    std::string m_loadError;
};

// A text database registered with the database server.
class CTextDBObj : public CDatabase {
public:
    CTextDBObj() : m_db(std::make_unique<CTextDB>()) {}
    bool IsOpen() override { return m_db != nullptr; }
    void Close() override { m_db.reset(); }
    // Loads the file into the owned text database (one is made when Close
    // dropped the earlier one).
    bool Open(const char* path) override;
    CTextDB* GetTextDB() { return m_db.get(); }

private:
    std::unique_ptr<CTextDB> m_db;
};

// A record set over one table of a text database: the query is the table
// name. Names are matched exactly; values are read-only.
class CTextDBRecset : public IRecSet {
public:
    CTextDBRecset() = default;

    bool Query(CDatabase* db, int flag, const char* sql) override;
    using IRecSet::Query;
    // Text databases take no parameters.
    bool QueryFormatted(CDatabase*, const char*, const CSqlParamList&) override { return false; }

    bool Move(long n, int kind) override;
    long GetCount() override { return GetRecordCount(); }
    long GetRecordCount() override { return m_table.GetRowCount(); }
    uint32_t GetRowIndex() override { return static_cast<uint32_t>(m_table.GetCurrentRow()); }
    int16_t GetFieldCount() override { return static_cast<int16_t>(m_table.GetColumnCount()); }
    void MoveFirst() override { m_table.MoveTo(0); }
    void Next() override { MoveNext(); }
    void MoveNext() override { m_table.MoveTo(m_table.GetCurrentRow() + 1); }
    void Skip(long n) override { m_table.MoveTo(ClampRow(n)); }
    void DeleteRow() override {}
    bool IsEOF() override { return m_table.IsEnd(); }
    bool HasField(const std::string& name) override { return Index(name) >= 0; }
    int GetFieldIndex(const std::string& name) override { return Index(name); }
    int GetFieldIndex(const char* name) override { return Index(name ? name : ""); }
    int GetFieldIndexNoCase(const std::string& name) override { return Index(name); }
    CNorqString GetFieldName(int index) override { return m_table.GetColumnName(index); }
    bool SetValueFromIdx(int, const std::string&) override { return false; }
    bool SetValue(const std::string&, const std::string&) override { return false; }
    bool GetValueFromIdx(int index, std::string& out) override;
    bool GetValue(const std::string& name, std::string& out) override {
        return GetValueFromIdx(Index(name), out);
    }
    int GetColumnType(int index) override { return InColumns(index) ? DB_TYPE_OTHER : 0; }
    int GetColumnTypeByName(const std::string& name) override {
        return Index(name) >= 0 ? DB_TYPE_OTHER : 0;
    }
    bool IsNullFromIdx(int) override { return false; }
    bool IsNull(const std::string&) override { return false; }

    bool GetBool(int) override { return false; }
    bool GetBool(const char*) override { return false; }
    bool GetBool(const std::string&) override { return false; }
    char GetChar(int index) override;
    char GetChar(const char* name) override { return GetChar(Index(name ? name : "")); }
    char GetChar(const std::string& name) override { return GetChar(Index(name)); }
    int16_t GetShort(int index) override { return static_cast<int16_t>(m_table.GetInt(index)); }
    int16_t GetShort(const char* name) override { return GetShort(Index(name ? name : "")); }
    int16_t GetShort(const std::string& name) override { return GetShort(Index(name)); }
    int32_t GetInt(int index) override { return m_table.GetInt(index); }
    int32_t GetInt(const char* name) override { return GetInt(Index(name ? name : "")); }
    int32_t GetInt(const std::string& name) override { return GetInt(Index(name)); }
    int32_t GetLong(int index) override { return m_table.GetInt(index); }
    int32_t GetLong(const char* name) override { return GetInt(Index(name ? name : "")); }
    int32_t GetLong(const std::string& name) override { return GetInt(Index(name)); }
    float GetFloat(int index) override { return static_cast<float>(m_table.GetDouble(index)); }
    float GetFloat(const char* name) override { return GetFloat(Index(name ? name : "")); }
    float GetFloat(const std::string& name) override { return GetFloat(Index(name)); }
    double GetDouble(int index) override { return m_table.GetDouble(index); }
    double GetDouble(const char* name) override { return GetDouble(Index(name ? name : "")); }
    double GetDouble(const std::string& name) override { return GetDouble(Index(name)); }
    CNorqString GetString(int index) override { return m_table.GetString(index); }
    CNorqString GetString(const char* name) override { return GetString(Index(name ? name : "")); }
    CNorqString GetString(const std::string& name) override { return GetString(Index(name)); }

    void Clear() override {}
    const std::vector<std::string>* GetRowValues() override { return nullptr; }

    // The table copy, for the copy into the data store.
    CTextTable& Table() { return m_table; }

private:
    static int32_t ClampRow(long n);
    int Index(const std::string& name) const { return m_table.FindColumn(name, false); }
    bool InColumns(int index) const { return index >= 0 && index < m_table.GetColumnCount(); }

    CTextDB* m_db = nullptr;
    CTextTable m_table;
};
