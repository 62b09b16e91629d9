// The record-set methods that script classes share: DBRecSet has them on
// its own record set, ZTable on the embedded record set of its z-table.
// One implementation serves both, so a query, a walk or a field read gives
// the same answers in either class.
#pragma once

#include "script/bindings/functor.h"

#include <string>

class CDBRecSet;

namespace QVB {

class ObjectBind;

class RecordSetMethods {
public:
    virtual ~RecordSetMethods() = default;

    // The record set the methods work on (an empty one answers 0, false,
    // "" and isEof true).
    virtual CDBRecSet& Rows() = 0;

    // Adds select, ok, size, getNumRecs, getNumFields, goTop, skip, next,
    // go, delete, isEof, checkFieldExist, getFieldNr, getFieldName, clear,
    // setVal, getBool/Int/Double/String and their ...FromIdx forms.
    void AddRecordSetMethods(ObjectBind& binding);

protected:
    // (db, sql[, flag or parameter array]): fewer than two arguments run
    // nothing and answer 0. A third argument holding an array fills the "?"
    // of the SQL text, bound by the driver; otherwise, with takeFlag, its
    // truth value goes to the driver as the full-column flag. The row count.
    long Query(ArgSymt& args, bool takeFlag);
    // After each query that ran.
    virtual void OnQueried() {}
    // The database a query's name argument stands for (as given here; ZTable reads the
    // empty name as the default database).
    virtual std::string DatabaseName(const std::string& given) { return given; }
    virtual int Select(ArgSymt& args) { return static_cast<int>(Query(args, true)); }

    bool Ok();
    int Size();
    int NumFields();
    void GoTop();
    void Skip();
    void Go(int count);
    void DeleteRow();
    bool IsEof();
    bool FieldExists(const std::string& name);
    int FieldNr(const std::string& name);
    std::string FieldName(int index);
    void Clear();
    bool SetVal(const std::string& name, const std::string& text);
    bool GetBool(const std::string& name);
    int GetInt(const std::string& name);
    double GetDouble(const std::string& name);
    std::string GetString(const std::string& name);
    bool SetValFromIdx(int index, const std::string& text);
    bool GetBoolFromIdx(int index);
    int GetIntFromIdx(int index);
    double GetDoubleFromIdx(int index);
    std::string GetStringFromIdx(int index);
};

} // namespace QVB
