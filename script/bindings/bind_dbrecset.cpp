// The script class DBRecSet: one query result that a script walks row by
// row (new DBRecSet("STANDARD_DB", sql), then ok(), getString("NAME"),
// next() ...), and copies into the data store.
//
// The object owns one record-set handle; each query replaces the handle's
// result and the object's end frees it. Queries go to the application's
// database server, so database names are those that DBServer.connect, the
// db* built-ins or the catalogue's start-up registered. A parameter array
// as third argument is bound through the driver.
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/symt.h"

#include <string>

namespace QVB {

class Bind_CDBRecSet final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    // ODBC fetch orientations of the positioning calls.
    static constexpr int kFetchLast = 3, kFetchPrior = 4, kFetchAbsolute = 5;

    // The query of select and of the constructor (see the source).
    long Query(ArgSymt& args, bool takeFlag);
    void Construct(ArgSymt& args) { Query(args, false); }
    int Select(ArgSymt& args) { return static_cast<int>(Query(args, true)); }

    bool Ok() { return !m_handle.IsEOF(); }
    void CopyToStorage(const std::string& path);
    void FetchAbsolute(int row) { m_handle.Move(row, kFetchAbsolute); }
    void FetchLast() { m_handle.Move(0, kFetchLast); }
    void FetchPrior() { m_handle.Move(0, kFetchPrior); }
    int Size() { return static_cast<int>(m_handle.GetRecordCount()); }
    int NumFields() { return m_handle.GetFieldCount(); }
    int RowIndex() { return static_cast<int>(m_handle.GetRowIndex()); }
    void GoTop() { m_handle.MoveFirst(); }
    void Skip() { m_handle.MoveNext(); }
    void Go(int count) { m_handle.Skip(count); }
    void DeleteRow() { m_handle.DeleteRow(); }
    bool IsEof() { return m_handle.IsEOF(); }
    bool FieldExists(const std::string& name) { return m_handle.HasField(name); }
    int FieldNr(const std::string& name) { return m_handle.GetFieldIndex(name); }
    std::string FieldName(int index) { return m_handle.GetFieldName(index); }
    void Clear() { m_handle.Clear(); }
    bool SetVal(const std::string& name, const std::string& text) {
        return m_handle.SetValue(name, text);
    }
    bool GetBool(const std::string& name) { return m_handle.GetBool(name); }
    int GetInt(const std::string& name) { return m_handle.GetInt(name); }
    double GetDouble(const std::string& name) { return m_handle.GetDouble(name); }
    std::string GetString(const std::string& name) { return m_handle.GetString(name); }
    bool SetValFromIdx(int index, const std::string& text) {
        return m_handle.SetValueFromIdx(index, text);
    }
    bool GetBoolFromIdx(int index) { return m_handle.GetBool(index); }
    int GetIntFromIdx(int index) { return m_handle.GetInt(index); }
    double GetDoubleFromIdx(int index) { return m_handle.GetDouble(index); }
    std::string GetStringFromIdx(int index) { return m_handle.GetString(index); }
    // A number selects by index, any other value by its text as a name.
    int GetType(CVVal& column);
    CVVal IsNull(CVVal& column);

    CDBRecSet m_handle;
    // What the value holder hands to other native code.
    CDBRecSet* m_handlePointer = &m_handle;
    // The handle's result when it is a SQLite or ODBC one, else null.
    CSQLiteRecSet* m_sqlite = nullptr;
    // The session of the script that made the object (for copyToStorage).
    std::string m_sessionPath;
};

namespace {

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_CDBRecSet());
}

} // namespace

bool Bind_CDBRecSet::CreateInstance(bool refill) {
    if (refill)
        return true;
    SetValue(new QVBValue<CDBRecSet*>(&m_handlePointer, false), false);
    if (m_executer)
        m_sessionPath = m_executer->GetSessionPath();
    AddMethod("DBRecSet", -1, MakeArgsFunctor(this, &Bind_CDBRecSet::Construct));
    AddMethod("select", -1, MakeArgsFunctor(this, &Bind_CDBRecSet::Select));
    AddMethod("ok", 0, MakeFunctor(this, &Bind_CDBRecSet::Ok));
    AddMethod("copyToStorage", 1, MakeFunctor(this, &Bind_CDBRecSet::CopyToStorage));
    AddMethod("fetchAbsolute", 1, MakeFunctor(this, &Bind_CDBRecSet::FetchAbsolute));
    AddMethod("fetchLast", 0, MakeFunctor(this, &Bind_CDBRecSet::FetchLast));
    AddMethod("fetchPrior", 0, MakeFunctor(this, &Bind_CDBRecSet::FetchPrior));
    AddMethod("size", 0, MakeFunctor(this, &Bind_CDBRecSet::Size));
    AddMethod("getNumRecs", 0, MakeFunctor(this, &Bind_CDBRecSet::Size));
    AddMethod("getNumFields", 0, MakeFunctor(this, &Bind_CDBRecSet::NumFields));
    AddMethod("getRowIndex", 0, MakeFunctor(this, &Bind_CDBRecSet::RowIndex));
    AddMethod("goTop", 0, MakeFunctor(this, &Bind_CDBRecSet::GoTop));
    AddMethod("fetchFirst", 0, MakeFunctor(this, &Bind_CDBRecSet::GoTop));
    AddMethod("skip", 0, MakeFunctor(this, &Bind_CDBRecSet::Skip));
    AddMethod("next", 0, MakeFunctor(this, &Bind_CDBRecSet::Skip));
    AddMethod("fetchNext", 0, MakeFunctor(this, &Bind_CDBRecSet::Skip));
    AddMethod("go", 1, MakeFunctor(this, &Bind_CDBRecSet::Go));
    AddMethod("fetchRelative", 1, MakeFunctor(this, &Bind_CDBRecSet::Go));
    AddMethod("delete", 0, MakeFunctor(this, &Bind_CDBRecSet::DeleteRow));
    AddMethod("isEof", 0, MakeFunctor(this, &Bind_CDBRecSet::IsEof));
    AddMethod("checkFieldExist", 1, MakeFunctor(this, &Bind_CDBRecSet::FieldExists));
    AddMethod("getFieldNr", 1, MakeFunctor(this, &Bind_CDBRecSet::FieldNr));
    AddMethod("getFieldName", 1, MakeFunctor(this, &Bind_CDBRecSet::FieldName));
    AddMethod("clear", 0, MakeFunctor(this, &Bind_CDBRecSet::Clear));
    AddMethod("setVal", 2, MakeFunctor(this, &Bind_CDBRecSet::SetVal));
    AddMethod("getBool", 1, MakeFunctor(this, &Bind_CDBRecSet::GetBool));
    AddMethod("getInt", 1, MakeFunctor(this, &Bind_CDBRecSet::GetInt));
    AddMethod("getDouble", 1, MakeFunctor(this, &Bind_CDBRecSet::GetDouble));
    AddMethod("getString", 1, MakeFunctor(this, &Bind_CDBRecSet::GetString));
    AddMethod("setValFromIdx", 2, MakeFunctor(this, &Bind_CDBRecSet::SetValFromIdx));
    AddMethod("getBoolFromIdx", 1, MakeFunctor(this, &Bind_CDBRecSet::GetBoolFromIdx));
    AddMethod("getIntFromIdx", 1, MakeFunctor(this, &Bind_CDBRecSet::GetIntFromIdx));
    AddMethod("getDoubleFromIdx", 1, MakeFunctor(this, &Bind_CDBRecSet::GetDoubleFromIdx));
    AddMethod("getStringFromIdx", 1, MakeFunctor(this, &Bind_CDBRecSet::GetStringFromIdx));
    AddMethod("getType", 1, MakeFunctor(this, &Bind_CDBRecSet::GetType));
    AddMethod("isNull", 1, MakeFunctor(this, &Bind_CDBRecSet::IsNull));
    return true;
}

// Fewer than two arguments run nothing (select answers 0 and keeps its
// result). A third argument holding an array fills the "?" of the SQL
// text, bound by the driver; otherwise select hands its truth value to the
// driver as the full-column flag, the constructor hands false.
long Bind_CDBRecSet::Query(ArgSymt& args, bool takeFlag) {
    if (args.Length() < 2)
        return 0;
    const std::string name = Arg(args, 0).GetString(), sql = Arg(args, 1).GetString();
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return 0;
    long rows = 0;
    CSqlParamList params;
    if (QVBObjRT::SqlParameterArray(Arg(args, 2), params)) {
        rows = server->SelectFormatted(name, sql, &params, m_handle.Inner());
    } else {
        const int flag = takeFlag && Arg(args, 2).ToBool() ? 1 : 0;
        rows = server->SelectSQL(name, sql, m_handle.Inner(), flag);
    }
    m_sqlite = dynamic_cast<CSQLiteRecSet*>(m_handle.Get());
    return rows;
}

void Bind_CDBRecSet::CopyToStorage(const std::string& path) {
    const CNorqString target = JoinStoragePath(m_sessionPath, path);
    if (!target.empty())
        CopyRecordToStorage(m_handle.Get(), target);
}

int Bind_CDBRecSet::GetType(CVVal& column) {
    if (column.IsNumber())
        return m_handle.GetColumnType(column.ToInt());
    return m_handle.GetColumnTypeByName(column.GetString());
}

CVVal Bind_CDBRecSet::IsNull(CVVal& column) {
    if (!m_sqlite)
        return UndefinedValue();
    const bool null = column.IsNumber() ? m_sqlite->IsNullFromIdx(column.ToInt())
                                        : m_sqlite->IsNull(column.GetString());
    return CVVal::FromBool(null);
}

void RegisterDBRecSetClass(ClassRegistry& registry) {
    registry.RegisterClass("DBRecSet", Factory);
}

} // namespace QVB
