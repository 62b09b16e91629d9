/*
 * Holds a query result as rows of text cells and converts a cell when it is read. A query replaces
 * the old content and stands on the first row, so callers can read at once or loop with MoveFirst,
 * IsEOF and MoveNext. Getters by name look up the column index and continue as getters by index,
 * which read the current row. That row and its position are shared by everyone who uses the same
 * record set, so a move by one is seen by the others. The handle forwards its calls to the inner
 * set and checks for a missing one first.
 */
#pragma once
// Record sets: the complete result of one query, held in memory.
//
// IRecSet is the interface; CSQLiteRecSet serves SQLite (and ODBC) results.
// Callers hold results through the handle CDBRecSet, which owns one IRecSet.
// Every operation answers with a neutral value (empty text, 0, false, -1)
// for bad indexes, unknown names and positions outside the rows.

#include "configurator/objectmodel/qv_object_base.h"
#include "database/db_result.h"
#include "database/sql_params.h"
#include "foundation/norq_string.h"

#include <cstdint>
#include <string>
#include <vector>

class CDatabase;

// The kinds of step for Move. Its n counts for the absolute and relative kinds and is ignored by
// the others.
enum EDBMove : int {
    DBMOVE_NEXT = 1,
    DBMOVE_FIRST = 2,
    DBMOVE_LAST = 3,
    DBMOVE_PRIOR = 4,
    // Positions start at 0, so the last of 5 rows is 4.
    DBMOVE_ABSOLUTE = 5,
    DBMOVE_RELATIVE = 6,
};

class IRecSet {
public:
    // Virtual because CDBRecSet deletes its inner set through this interface.
    virtual ~IRecSet() = default;

    // False means that the query could not be run; a query that finds no rows can still succeed.
    virtual bool Query(CDatabase* db, int flag, const char* sql) = 0;
    // The wide text as UTF-8 through the narrow Query.
    virtual bool Query(CDatabase* db, int flag, const std::u16string& sql);
    // Shortcut with flag 0. A class that overrides Query hides this overload unless it brings it
    // back with a using declaration, as CSQLiteRecSet does.
    bool Query(CDatabase* db, const char* sql) { return Query(db, 0, sql); }
    // Runs a query whose "?" are filled from the parameters.
    virtual bool QueryFormatted(CDatabase* db, const char* sql, const CSqlParamList& params) = 0;

    // True if there is a row at the new position. The position changes even when the answer is
    // false.
    virtual bool Move(long n, int kind) = 0;
    virtual long GetCount() = 0;
    virtual long GetRecordCount() = 0;
    // Counted from 0. It is not limited to the rows, so check IsEOF before relying on it.
    virtual uint32_t GetRowIndex() = 0;
    virtual int16_t GetFieldCount() = 0;
    virtual void MoveFirst() = 0;
    virtual void Next() = 0;
    virtual void MoveNext() = 0;
    // Moves relative to the current row; a negative n goes back.
    virtual void Skip(long n) = 0;
    // Takes the current row out of the result in memory; the database is not touched. The
    // following row becomes the current one.
    virtual void DeleteRow() = 0;
    virtual bool IsEOF() = 0;
    virtual bool HasField(const std::string& name) = 0;
    virtual int GetFieldIndex(const std::string& name) = 0;
    virtual int GetFieldIndex(const char* name) = 0;
    virtual int GetFieldIndexNoCase(const std::string& name) = 0;
    virtual CNorqString GetFieldName(int index) = 0;
    // Changes the held result, not the database. False if there is no such cell in the current
    // row.
    virtual bool SetValueFromIdx(int index, const std::string& text) = 0;
    virtual bool SetValue(const std::string& name, const std::string& text) = 0;
    // False with an empty out if the cell does not exist; a NULL cell gives true and empty text.
    virtual bool GetValueFromIdx(int index, std::string& out) = 0;
    virtual bool GetValue(const std::string& name, std::string& out) = 0;
    virtual int GetColumnType(int index) = 0;
    virtual int GetColumnTypeByName(const std::string& name) = 0;
    // Needed to tell NULL from an empty text or a 0, since the getters return the same for them.
    virtual bool IsNullFromIdx(int index) = 0;
    virtual bool IsNull(const std::string& name) = 0;

    // The getter triples: by index, by C-string name, by name.
    virtual bool GetBool(int index) = 0;
    // The C-string form accepts null, which CSQLiteRecSet treats as an empty name.
    virtual bool GetBool(const char* name) = 0;
    virtual bool GetBool(const std::string& name) = 0;
    virtual char GetChar(int index) = 0;
    virtual char GetChar(const char* name) = 0;
    virtual char GetChar(const std::string& name) = 0;
    virtual int16_t GetShort(int index) = 0;
    virtual int16_t GetShort(const char* name) = 0;
    virtual int16_t GetShort(const std::string& name) = 0;
    virtual int32_t GetInt(int index) = 0;
    virtual int32_t GetInt(const char* name) = 0;
    virtual int32_t GetInt(const std::string& name) = 0;
    // 32 bits wide despite its name, the same range as GetInt.
    virtual int32_t GetLong(int index) = 0;
    virtual int32_t GetLong(const char* name) = 0;
    virtual int32_t GetLong(const std::string& name) = 0;
    virtual float GetFloat(int index) = 0;
    virtual float GetFloat(const char* name) = 0;
    virtual float GetFloat(const std::string& name) = 0;
    virtual double GetDouble(int index) = 0;
    virtual double GetDouble(const char* name) = 0;
    virtual double GetDouble(const std::string& name) = 0;
    virtual CNorqString GetString(int index) = 0;
    virtual CNorqString GetString(const char* name) = 0;
    virtual CNorqString GetString(const std::string& name) = 0;

    // Drops the result; rows and pointers obtained from it are no longer valid.
    virtual void Clear() = 0;
    // The current row's texts; null without a current row.
    virtual const std::vector<std::string>* GetRowValues() = 0;
};

// Text conversions shared by the record sets.
bool DBTextToBool(const std::string& text);
long DBTextToLong(const std::string& text); // as atoi: blanks, sign, digits
double DBTextToDouble(const std::string& text);

// Keeps the whole result and a pointer to the current row. The cells are text whatever the column
// type, so a numeric getter parses the text again on each call, and a loop that needs a value
// several times should keep it in a variable.
class CSQLiteRecSet : public IRecSet {
public:
    CSQLiteRecSet() = default;
    ~CSQLiteRecSet() override;

    bool Query(CDatabase* db, int flag, const char* sql) override;
    using IRecSet::Query;
    bool QueryFormatted(CDatabase* db, const char* sql, const CSqlParamList& params) override;
    // A query with bound values over an ODBC source, with the column flag
    // of Query.
    bool QueryBound(CDatabase* db, int flag, const char* sql, const CSqlParamList& params);

    bool Move(long n, int kind) override;
    long GetCount() override { return GetRecordCount(); }
    long GetRecordCount() override;
    // Returns the stored position unchecked: after a step back from the first row it is
    // 4294967295.
    uint32_t GetRowIndex() override { return m_position; }
    int16_t GetFieldCount() override;
    void MoveFirst() override { SetPosition(0); }
    void Next() override { MoveNext(); }
    void MoveNext() override { SetPosition(m_position + 1); }
    // The cast makes a negative n wrap around, so skipping -2 from position 5 gives 3.
    void Skip(long n) override { SetPosition(m_position + static_cast<uint32_t>(n)); }
    void DeleteRow() override;
    bool IsEOF() override;
    bool HasField(const std::string& name) override;
    // The exact and the case-blind lookup are the same here, so names differing just in case
    // cannot be told apart.
    int GetFieldIndex(const std::string& name) override { return GetFieldIndexNoCase(name); }
    int GetFieldIndex(const char* name) override { return GetFieldIndexNoCase(name ? name : ""); }
    int GetFieldIndexNoCase(const std::string& name) override;
    CNorqString GetFieldName(int index) override;
    bool SetValueFromIdx(int index, const std::string& text) override;
    bool SetValue(const std::string& name, const std::string& text) override;
    bool GetValueFromIdx(int index, std::string& out) override;
    bool GetValue(const std::string& name, std::string& out) override;
    int GetColumnType(int index) override;
    int GetColumnTypeByName(const std::string& name) override;
    bool IsNullFromIdx(int index) override;
    bool IsNull(const std::string& name) override;

    // The pattern of the getters: Text gives "" for a NULL, a bad index or a missing row, and the
    // conversion turns that into the neutral value. The forms by name pass an unknown column on as
    // -1.
    bool GetBool(int index) override { return DBTextToBool(Text(index)); }
    bool GetBool(const char* name) override { return GetBool(Index(name)); }
    bool GetBool(const std::string& name) override { return GetBool(Index(name)); }
    char GetChar(int index) override;
    char GetChar(const char* name) override { return GetChar(Index(name)); }
    char GetChar(const std::string& name) override { return GetChar(Index(name)); }
    // Keeps the low 16 bits of the number: "70000" reads as 4464.
    int16_t GetShort(int index) override { return static_cast<int16_t>(DBTextToLong(Text(index))); }
    int16_t GetShort(const char* name) override { return GetShort(Index(name)); }
    int16_t GetShort(const std::string& name) override { return GetShort(Index(name)); }
    int32_t GetInt(int index) override { return static_cast<int32_t>(DBTextToLong(Text(index))); }
    int32_t GetInt(const char* name) override { return GetInt(Index(name)); }
    int32_t GetInt(const std::string& name) override { return GetInt(Index(name)); }
    int32_t GetLong(int index) override { return GetInt(index); }
    int32_t GetLong(const char* name) override { return GetInt(Index(name)); }
    int32_t GetLong(const std::string& name) override { return GetInt(Index(name)); }
    // Parsed as a double and then narrowed, so digits beyond float precision are lost.
    float GetFloat(int index) override { return static_cast<float>(GetDouble(index)); }
    float GetFloat(const char* name) override { return GetFloat(Index(name)); }
    float GetFloat(const std::string& name) override { return GetFloat(Index(name)); }
    double GetDouble(int index) override { return DBTextToDouble(Text(index)); }
    double GetDouble(const char* name) override { return GetDouble(Index(name)); }
    double GetDouble(const std::string& name) override { return GetDouble(Index(name)); }
    // A NULL comes back as an empty string.
    CNorqString GetString(int index) override { return Text(index); }
    CNorqString GetString(const char* name) override { return Text(Index(name)); }
    CNorqString GetString(const std::string& name) override { return Text(Index(name)); }

    void Clear() override;
    const std::vector<std::string>* GetRowValues() override;

    // The content, for the copy into the data store.
    const CDBQueryResult& Content() const { return m_result; }
    // Points into the held result, so changes made through it are seen by the getters. It must not
    // be used after a Clear, a new query or the deletion of that row.
    CDBRow* CurrentRow() const { return m_current; }

private:
    // Change the position through this method, so that the row pointer follows.
    void SetPosition(uint32_t position);
    int Index(const char* name) { return GetFieldIndexNoCase(name ? name : ""); }
    int Index(const std::string& name) { return GetFieldIndexNoCase(name); }
    // The cell text at an index of the current row; empty when there is none.
    std::string Text(int index);
    // Null if there is no current row or the index is outside it; the pointer is valid as long as
    // the row's cells stay in place.
    const CDBCell* Cell(int index) const;

    // Owns or shares the rows that m_current points into, so it must not be replaced without
    // resetting the pointer.
    CDBQueryResult m_result;
    // One slot per column index, filled by GetColumnType and emptied by Clear, as the types belong
    // to one result.
    std::vector<int> m_typeCache; // -1 = not yet looked up
    // The row at m_position, or null if that lies outside the rows. Not owned.
    CDBRow* m_current = nullptr;
    uint32_t m_position = 0;
};

// The handle through which callers hold a record set. It owns the inner
// record set; the database server fills it through Inner(). Without an
// inner record set every operation answers its neutral value.
class CDBServer;

class IIterator;

// Offers the calls of a record set without requiring one to be present. It does not create an
// inner set on its own: until one is passed in or put in by the server, Query returns false and
// loops end at once.
class CDBRecSet : public IQVRecordFields {
public:
    CDBRecSet() = default;
    // Takes ownership: the set must come from new and must not be deleted by the caller.
    explicit CDBRecSet(IRecSet* inner) : m_inner(inner) {}
    virtual ~CDBRecSet();
    // Two handles with the same inner set would both delete it, so copying is ruled out.
    CDBRecSet(const CDBRecSet&) = delete;
    CDBRecSet& operator=(const CDBRecSet&) = delete;

    // The owned inner record set, as the database server's operations take it.
    IRecSet*& Inner() { return m_inner; }
    // For a look without taking ownership; the pointer ends with the handle or when the server
    // replaces the set.
    IRecSet* Get() const { return m_inner; }

    // IIterable
    virtual long GetCount() { return GetRecordCount(); }
    // A new row iterator over this record set (CQVTRowIterator), owned by the caller.
    IIterator* CreateIterator();

    bool Query(CDatabase* db, int flag, const char* sql) {
        return m_inner && m_inner->Query(db, flag, sql);
    }
    bool Query(CDatabase* db, const char* sql) { return m_inner && m_inner->Query(db, sql); }
    bool Query(CDatabase* db, int flag, const std::u16string& sql) {
        return m_inner && m_inner->Query(db, flag, sql);
    }
    bool Move(long n, int kind) { return m_inner && m_inner->Move(n, kind); }
    long GetRecordCount() { return m_inner ? m_inner->GetRecordCount() : 0; }
    // 0 also stands for the first row, so this does not show whether an inner set exists.
    uint32_t GetRowIndex() { return m_inner ? m_inner->GetRowIndex() : 0; }
    int16_t GetFieldCount() { return m_inner ? m_inner->GetFieldCount() : 0; }
    void MoveFirst() {
        if (m_inner)
            m_inner->MoveFirst();
    }
    void Next() {
        if (m_inner)
            m_inner->Next();
    }
    void MoveNext() {
        if (m_inner)
            m_inner->MoveNext();
    }
    void Skip(long n) {
        if (m_inner)
            m_inner->Skip(n);
    }
    void DeleteRow() {
        if (m_inner)
            m_inner->DeleteRow();
    }
    // True without an inner set, so that a loop until the end stops before its first pass.
    bool IsEOF() { return !m_inner || m_inner->IsEOF(); }
    bool HasField(const std::string& name) { return m_inner && m_inner->HasField(name); }
    int GetFieldIndex(const std::string& name) {
        return m_inner ? m_inner->GetFieldIndex(name) : -1;
    }
    // Overrides the base class, so code that knows just IQVRecordFields can find a column here and
    // read it with GetValueFromIdx.
    int GetFieldIndex(const char* name) override {
        return m_inner ? m_inner->GetFieldIndex(name) : -1;
    }
    int GetFieldIndexNoCase(const std::string& name) {
        return m_inner ? m_inner->GetFieldIndexNoCase(name) : -1;
    }
    CNorqString GetFieldName(int index) {
        return m_inner ? m_inner->GetFieldName(index) : CNorqString();
    }
    bool SetValueFromIdx(int index, const std::string& text) {
        return m_inner && m_inner->SetValueFromIdx(index, text);
    }
    bool SetValue(const std::string& name, const std::string& text) {
        return m_inner && m_inner->SetValue(name, text);
    }
    bool GetValueFromIdx(int index, std::string& out) override;
    bool GetValue(const std::string& name, std::string& out);
    int GetColumnType(int index) { return m_inner ? m_inner->GetColumnType(index) : 0; }
    int GetColumnTypeByName(const std::string& name) {
        return m_inner ? m_inner->GetColumnTypeByName(name) : 0;
    }
    bool IsNullFromIdx(int index) { return m_inner && m_inner->IsNullFromIdx(index); }
    bool IsNull(const std::string& name) { return m_inner && m_inner->IsNull(name); }

    // One template covers the three key forms. A string literal arrives as const char*, a number
    // as an index, and the overloads of the inner set do the rest.
    template <typename K> bool GetBool(K key) { return m_inner && m_inner->GetBool(key); }
    template <typename K> char GetChar(K key) { return m_inner ? m_inner->GetChar(key) : 0; }
    template <typename K> int16_t GetShort(K key) { return m_inner ? m_inner->GetShort(key) : 0; }
    template <typename K> int32_t GetInt(K key) { return m_inner ? m_inner->GetInt(key) : 0; }
    template <typename K> int32_t GetLong(K key) { return m_inner ? m_inner->GetLong(key) : 0; }
    template <typename K> float GetFloat(K key) { return m_inner ? m_inner->GetFloat(key) : 0; }
    template <typename K> double GetDouble(K key) { return m_inner ? m_inner->GetDouble(key) : 0; }
    template <typename K> CNorqString GetString(K key) {
        return m_inner ? m_inner->GetString(key) : CNorqString();
    }
    // Empties the inner set but keeps the object, which can take the next query.
    void Clear() {
        if (m_inner)
            m_inner->Clear();
    }
    const std::vector<std::string>* GetRowValues() {
        return m_inner ? m_inner->GetRowValues() : nullptr;
    }

    // Runs a named statement into the inner record set (flag 0).
    long SelectStatement(CDBServer& server, const std::string& id, const std::string& basePath,
                         const std::map<std::string, std::string>& maskValues);

private:
    // Null until the constructor or the server sets it; deleted by the destructor.
    IRecSet* m_inner = nullptr;
};
