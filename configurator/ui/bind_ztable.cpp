// The script class ZTable: new ZTable(storePath, classIdent, sqlId).
//
// With an empty store path the object makes a private z-table that goes
// with it. Otherwise it attaches to the z-table stored at that path below
// the script's session, and when none is stored there (and the class ident
// is not "-1") it makes one and hands it to the store, so a later ZTable of
// the same path reuses it. A new table is a copy of the catalogue object of
// the class ident when the data server knows one, else an empty table; its
// "SQLID" is the SQL id.
//
// The record-set methods are DBRecSet's, on the table's embedded record
// set; an unattached object (class "-1", a stored table deleted since)
// answers like an empty record set.
#include "configurator/ui/cfg_binding_support.h"
#include "configurator/ui/cfg_bindings.h"

#include "configurator/objectmodel/qv_object_watch.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "database/ztable.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/bindings/recset_methods.h"
#include "script/executer.h"

#include <memory>

namespace QVB {

namespace {

class Bind_CQVZTable final : public ObjectBind, public RecordSetMethods {
public:
    bool CreateInstance(bool refill) override;
    CDBRecSet& Rows() override {
        CQVZTable* table = Table();
        return table ? *table : m_none;
    }

private:
    CQVZTable* Table() const { return m_owned ? m_owned.get() : m_stored.As<CQVZTable>(); }
    void Attach(const CNorqString& storePath, const CNorqString& classIdent,
                const CNorqString& sqlId);
    std::unique_ptr<CQVZTable> NewTable(const CNorqString& classIdent, const CNorqString& sqlId);

    // Two or three arguments run, into the table's record set; an
    // unattached object runs nothing.
    int Select(ArgSymt& args) override {
        if (!Table() || args.Length() > 3)
            return 0;
        return RecordSetMethods::Select(args);
    }
    // An empty name means the default database.
    std::string DatabaseName(const std::string& given) override {
        CDBServer* server = GetApp()->GetDBServer();
        return given.empty() && server ? server->GetDefaultDatabaseName() : given;
    }
    bool Update(bool force) {
        CQVZTable* table = Table();
        return table && table->Update(nullptr, force);
    }
    CVVal GetValue(const CNorqString& path) { return CfgValueAt(Table(), path); }
    CNorqString GetValueAsString(const CNorqString& path, const CNorqString& format) {
        return CfgTextAt(Table(), path, format);
    }
    bool InstProduct(const CNorqString& path);
    bool ResetParameter(const CNorqString& name) {
        CQVZTable* table = Table();
        return table && table->RemoveParameter(name);
    }

    CNorqString m_session;
    // The private table (owner) or the stored one (watched).
    std::unique_ptr<CQVZTable> m_owned;
    CQVWeakRef m_stored;
    // What an unattached object walks: no rows.
    CDBRecSet m_none;
};

bool Bind_CQVZTable::CreateInstance(bool refill) {
    if (refill)
        return true;
    CVVal holder;
    ArgSymt& args = CreationArguments(holder);
    if (args.Length() != 3)
        return false;
    m_session = m_executer ? m_executer->GetSessionPath() : CNorqString();
    Attach(ArgText(args, 0), ArgText(args, 1), ArgText(args, 2));

    using B = Bind_CQVZTable;
    AddRecordSetMethods(*this);
    AddMethod("update", 1, MakeFunctor(this, &B::Update));
    AddMethod("getValue", 1, MakeFunctor(this, &B::GetValue));
    AddMethod("getValueAsString", 2, MakeFunctor(this, &B::GetValueAsString));
    AddMethod("instProduct", 1, MakeFunctor(this, &B::InstProduct));
    AddMethod("resetParameter", 1, MakeFunctor(this, &B::ResetParameter));
    return true;
}

std::unique_ptr<CQVZTable> Bind_CQVZTable::NewTable(const CNorqString& classIdent,
                                                    const CNorqString& sqlId) {
    std::unique_ptr<CQVZTable> table;
    IQVModelServices* services = GetQVModelServices();
    auto* model = !classIdent.empty() && services
                      ? dynamic_cast<CQVZTable*>(services->GetCatalogObject(classIdent))
                      : nullptr;
    table = model ? std::make_unique<CQVZTable>(*model) : std::make_unique<CQVZTable>();
    table->SetValue("SQLID", CVariant(sqlId), nullptr);
    table->SetContextText(m_session);
    return table;
}

void Bind_CQVZTable::Attach(const CNorqString& storePath, const CNorqString& classIdent,
                            const CNorqString& sqlId) {
    if (storePath.empty()) {
        m_owned = NewTable(classIdent, sqlId);
        return;
    }
    if (auto* stored = StoredObject<CQVZTable>(m_session, storePath)) {
        stored->SetContextText(m_session);
        m_stored = CQVWeakRef(stored);
        return;
    }
    if (classIdent == "-1")
        return;
    std::unique_ptr<CQVZTable> table = NewTable(classIdent, sqlId);
    if (GetGlobalStore().SetObject(JoinStoragePath(m_session, storePath), table.get(), false))
        m_stored = CQVWeakRef(table.release());
}

bool Bind_CQVZTable::InstProduct(const CNorqString& path) {
    CQVZTable* table = Table();
    IQVObject* record = table ? table->GetRecordObject() : nullptr;
    if (!record)
        return false;
    if (GetGlobalStore().SetObject(JoinStoragePath(m_session, path), record, false))
        return true;
    delete record;
    return false;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_CQVZTable());
}

} // namespace

void RegisterZTableClass(ClassRegistry& registry) {
    registry.RegisterClass("ZTable", Factory);
}

} // namespace QVB
