// The shared record-set methods of the script classes.
#include "script/bindings/recset_methods.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "script/bindings/object_bind.h"
#include "script/object_runtime.h"

namespace QVB {

// Binds one set of script method names to member functions that forward to the record set returned
// by Rows(), so the class that supplies Rows() decides which rows a script works on. A query
// reaches the application's database server through Query, which has the result put into that same
// record set; walking, reading and writing then act on what is there. No rows or position are kept
// here between calls.
void RecordSetMethods::AddRecordSetMethods(ObjectBind& b) {
    using M = RecordSetMethods;
    M* m = this;
    // The argument count varies, so select is bound with -1 and receives the whole argument table;
    // the other methods have a fixed count equal to their number of parameters.
    b.AddMethod("select", -1, MakeArgsFunctor(m, &M::Select));
    b.AddMethod("ok", 0, MakeFunctor(m, &M::Ok));
    b.AddMethod("size", 0, MakeFunctor(m, &M::Size));
    b.AddMethod("getNumRecs", 0, MakeFunctor(m, &M::Size));
    b.AddMethod("getNumFields", 0, MakeFunctor(m, &M::NumFields));
    b.AddMethod("goTop", 0, MakeFunctor(m, &M::GoTop));
    b.AddMethod("skip", 0, MakeFunctor(m, &M::Skip));
    b.AddMethod("next", 0, MakeFunctor(m, &M::Skip));
    b.AddMethod("go", 1, MakeFunctor(m, &M::Go));
    b.AddMethod("delete", 0, MakeFunctor(m, &M::DeleteRow));
    b.AddMethod("isEof", 0, MakeFunctor(m, &M::IsEof));
    b.AddMethod("checkFieldExist", 1, MakeFunctor(m, &M::FieldExists));
    b.AddMethod("getFieldNr", 1, MakeFunctor(m, &M::FieldNr));
    b.AddMethod("getFieldName", 1, MakeFunctor(m, &M::FieldName));
    b.AddMethod("clear", 0, MakeFunctor(m, &M::Clear));
    b.AddMethod("setVal", 2, MakeFunctor(m, &M::SetVal));
    b.AddMethod("getBool", 1, MakeFunctor(m, &M::GetBool));
    b.AddMethod("getInt", 1, MakeFunctor(m, &M::GetInt));
    b.AddMethod("getDouble", 1, MakeFunctor(m, &M::GetDouble));
    b.AddMethod("getString", 1, MakeFunctor(m, &M::GetString));
    b.AddMethod("setValFromIdx", 2, MakeFunctor(m, &M::SetValFromIdx));
    b.AddMethod("getBoolFromIdx", 1, MakeFunctor(m, &M::GetBoolFromIdx));
    b.AddMethod("getIntFromIdx", 1, MakeFunctor(m, &M::GetIntFromIdx));
    b.AddMethod("getDoubleFromIdx", 1, MakeFunctor(m, &M::GetDoubleFromIdx));
    b.AddMethod("getStringFromIdx", 1, MakeFunctor(m, &M::GetStringFromIdx));
}

// Both early returns come before Rows() is asked for, so a call with too few arguments or without
// a server leaves the earlier result in place and does not reach OnQueried.
long RecordSetMethods::Query(ArgSymt& args, bool takeFlag) {
    if (args.Length() < 2)
        return 0;
    const std::string sql = Arg(args, 1).GetString();
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return 0;
    const std::string name = DatabaseName(Arg(args, 0).GetString());
    CDBRecSet& rows = Rows();
    long count = 0;
    CSqlParamList params;
    // An array as third argument decides the branch by itself: the flag is then not looked at,
    // even with takeFlag set.
    if (QVBObjRT::SqlParameterArray(Arg(args, 2), params)) {
        count = server->SelectFormatted(name, sql, &params, rows.Inner());
    } else {
        const int flag = takeFlag && Arg(args, 2).ToBool() ? 1 : 0;
        count = server->SelectSQL(name, sql, rows.Inner(), flag);
    }
    // Runs after either branch and whatever the count, zero included, so an override finds the new
    // result already in Rows().
    OnQueried();
    return count;
}

// The exact opposite of IsEof, so a script can use it as the condition of a loop that ends with
// skip.
bool RecordSetMethods::Ok() {
    return !Rows().IsEOF();
}
int RecordSetMethods::Size() {
    return static_cast<int>(Rows().GetRecordCount());
}
int RecordSetMethods::NumFields() {
    return Rows().GetFieldCount();
}
void RecordSetMethods::GoTop() {
    Rows().MoveFirst();
}
void RecordSetMethods::Skip() {
    Rows().MoveNext();
}
// The number goes to the record set's Skip as a count of rows, not as a row number.
void RecordSetMethods::Go(int count) {
    Rows().Skip(count);
}
void RecordSetMethods::DeleteRow() {
    Rows().DeleteRow();
}
bool RecordSetMethods::IsEof() {
    return Rows().IsEOF();
}
bool RecordSetMethods::FieldExists(const std::string& name) {
    return Rows().HasField(name);
}
int RecordSetMethods::FieldNr(const std::string& name) {
    return Rows().GetFieldIndex(name);
}
std::string RecordSetMethods::FieldName(int index) {
    return Rows().GetFieldName(index);
}
void RecordSetMethods::Clear() {
    Rows().Clear();
}
bool RecordSetMethods::SetVal(const std::string& name, const std::string& text) {
    return Rows().SetValue(name, text);
}
bool RecordSetMethods::GetBool(const std::string& name) {
    return Rows().GetBool(name);
}
int RecordSetMethods::GetInt(const std::string& name) {
    return Rows().GetInt(name);
}
double RecordSetMethods::GetDouble(const std::string& name) {
    return Rows().GetDouble(name);
}
std::string RecordSetMethods::GetString(const std::string& name) {
    return Rows().GetString(name);
}
bool RecordSetMethods::SetValFromIdx(int index, const std::string& text) {
    return Rows().SetValueFromIdx(index, text);
}
// The ...FromIdx getters call the same record set getters as the named ones; the int argument
// selects the overload.
bool RecordSetMethods::GetBoolFromIdx(int index) {
    return Rows().GetBool(index);
}
int RecordSetMethods::GetIntFromIdx(int index) {
    return Rows().GetInt(index);
}
double RecordSetMethods::GetDoubleFromIdx(int index) {
    return Rows().GetDouble(index);
}
std::string RecordSetMethods::GetStringFromIdx(int index) {
    return Rows().GetString(index);
}

} // namespace QVB
