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
#include "script/bindings/recset_methods.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/symt.h"

#include <string>

namespace QVB {

class Bind_CDBRecSet final : public ObjectBind, public RecordSetMethods {
public:
    bool CreateInstance(bool refill) override;
    CDBRecSet& Rows() override { return m_handle; }

private:
    // ODBC fetch orientations of the positioning calls.
    static constexpr int kFetchLast = 3, kFetchPrior = 4, kFetchAbsolute = 5;

    void OnQueried() override { m_sqlite = dynamic_cast<CSQLiteRecSet*>(m_handle.Get()); }
    // The constructor's query hands false as the full-column flag.
    void Construct(ArgSymt& args) { Query(args, false); }

    void CopyToStorage(const std::string& path);
    void FetchAbsolute(int row) { m_handle.Move(row, kFetchAbsolute); }
    void FetchLast() { m_handle.Move(0, kFetchLast); }
    void FetchPrior() { m_handle.Move(0, kFetchPrior); }
    int RowIndex() { return static_cast<int>(m_handle.GetRowIndex()); }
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
    using B = Bind_CDBRecSet;
    AddMethod("DBRecSet", -1, MakeArgsFunctor(this, &B::Construct));
    AddRecordSetMethods(*this);
    // The positioning and inspection methods that only DBRecSet has.
    AddMethod("copyToStorage", 1, MakeFunctor(this, &B::CopyToStorage));
    AddMethod("fetchAbsolute", 1, MakeFunctor(this, &B::FetchAbsolute));
    AddMethod("fetchLast", 0, MakeFunctor(this, &B::FetchLast));
    AddMethod("fetchPrior", 0, MakeFunctor(this, &B::FetchPrior));
    AddMethod("getRowIndex", 0, MakeFunctor(this, &B::RowIndex));
    AddMethod("fetchFirst", 0, MakeFunctor(static_cast<RecordSetMethods*>(this), &B::GoTop));
    AddMethod("fetchNext", 0, MakeFunctor(static_cast<RecordSetMethods*>(this), &B::Skip));
    AddMethod("fetchRelative", 1, MakeFunctor(static_cast<RecordSetMethods*>(this), &B::Go));
    AddMethod("getType", 1, MakeFunctor(this, &B::GetType));
    AddMethod("isNull", 1, MakeFunctor(this, &B::IsNull));
    return true;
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
