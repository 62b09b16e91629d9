// Storage: a script view of one sub-tree of the data store.
#include "script/bindings/bind_storage.h"

#include "database/tech_value.h"
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/storage_xml.h"
#include "script/bindings/bind_techval.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/script_store.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cinttypes>
#include <cstdio>

namespace QVB {

namespace {

// Gives scripts a window on one sub-tree of the global store. Creation turns the arguments into a
// full base path, binds a node there and adds the script methods. Relative calls then go through
// Node() and resolve just their own path below the held node, while object values, XML files and
// copies to other places address the global store by full path. Handle, full path, usable flag and
// private-copy flag change together: the old base is released while its path is still known, then
// the path is set, then the node is bound.
IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_CQVSStore());
}

// The default applies only where the list has no entry at the index; an entry that is present is
// converted, whatever its type.
bool ArgBool(ArgSymt& args, int32_t index, bool missing) {
    const CVVal* v = args.FindEntry(index);
    return v ? v->ToBool() : missing;
}

// A text that is not empty can still parse to no keys, as ROOT does, so Get, GetSize and
// CheckExist test the key list and not the text to see whether the node itself is meant.
QVSKeyList Keys(const CNorqString& path) {
    return QVSKeyList(path.c_str());
}

// An empty path names the node itself: its kind, its entries.
int TypeAt(QVGeneralStorageMap& node, const QVSKeyList& keys) {
    return keys.empty() ? node.GetNodeType() : node.GetType(keys);
}

// The store path behind a bound Storage object, for the store writer.
bool StoragePathOf(Symt* table, bool& hasPath, CNorqString& path) {
    ClassRegistry* registry = ClassRegistry::Get();
    IObjectBind* binding = registry ? registry->FindBinding(table) : nullptr;
    // The type of the held value is what tells a Storage object from an object of another class.
    // Such an object, or a table without binding, gives false and leaves both outputs untouched.
    const CQVSPath* held = binding ? ValueAs<CQVSPath>(binding->GetValue()) : nullptr;
    if (!held)
        return false;
    path = held->path;
    // A true result with hasPath false is a Storage object whose base path is empty, which is not
    // the same as the false above.
    hasPath = !path.empty();
    return true;
}

} // namespace

Bind_CQVSStore::~Bind_CQVSStore() {
    // The private copy lives in the global store, so destroying the members alone would leave it
    // behind.
    ReleaseBase();
}

bool Bind_CQVSStore::CreateInstance(bool refill) {
    // A refill returns before anything is touched: base, holder and methods stay as they are.
    if (refill)
        return true;
    m_current = &GetGlobalStore();
    // The holder is built on the address of m_fullBase, so native readers see the path of a later
    // setBasePath without a new holder.
    SetValue(new QVBValue<CQVSPath>(&m_fullBase, false), false);
    using S = Bind_CQVSStore;
    // A count of -1 goes with the argument-list functors, whose methods read the list themselves;
    // the other methods name a fixed count.
    AddMethod("setBasePath", -1, MakeArgsFunctor(this, &S::SetBasePath));
    AddMethod("getBasePath", 0, MakeFunctor(this, &S::GetBasePath));
    AddMethod("ok", 0, MakeFunctor(this, &S::Ok));
    AddMethod("set", -1, MakeArgsFunctor(this, &S::Set));
    AddMethod("get", 1, MakeFunctor(this, &S::Get));
    AddMethod("setString", 2, MakeFunctor(this, &S::SetString));
    AddMethod("setInt", 2, MakeFunctor(this, &S::SetInt));
    AddMethod("setDouble", 2, MakeFunctor(this, &S::SetDouble));
    AddMethod("setBool", 2, MakeFunctor(this, &S::SetBool));
    AddMethod("setTechVal", -1, MakeArgsFunctor(this, &S::SetTechVal));
    AddMethod("getString", 1, MakeFunctor(this, &S::GetString));
    AddMethod("getInt", 1, MakeFunctor(this, &S::GetInt));
    AddMethod("getDouble", 1, MakeFunctor(this, &S::GetDouble));
    AddMethod("getBool", 1, MakeFunctor(this, &S::GetBool));
    AddMethod("getTechVal", -1, MakeArgsFunctor(this, &S::GetTechVal));
    AddMethod("move", 2, MakeFunctor(this, &S::Move));
    AddMethod("copy", 2, MakeFunctor(this, &S::Copy));
    AddMethod("copyToStorage", 1, MakeFunctor(this, &S::CopyToStorage));
    AddMethod("delete", 1, MakeFunctor(this, &S::Delete));
    AddMethod("setAlias", 2, MakeFunctor(this, &S::SetAlias));
    AddMethod("getAlias", 1, MakeFunctor(this, &S::GetAlias));
    AddMethod("deleteAlias", 1, MakeFunctor(this, &S::DeleteAlias));
    AddMethod("getKey", 2, MakeFunctor(this, &S::GetKey));
    AddMethod("getSize", 1, MakeFunctor(this, &S::GetSize));
    AddMethod("size", 1, MakeFunctor(this, &S::GetSize));
    AddMethod("length", 1, MakeFunctor(this, &S::GetSize));
    AddMethod("checkExist", 1, MakeFunctor(this, &S::CheckExist));
    AddMethod("reIndexArray", 1, MakeFunctor(this, &S::ReIndexArray));
    // Only the two methods that read or write files get the restricted wrapper; the others are
    // registered bare.
    AddMethod("saveXML", -1,
              new RestrictedMethodFunctor("Storage.saveXML", MakeArgsFunctor(this, &S::SaveXML)));
    AddMethod("loadXML", -1,
              new RestrictedMethodFunctor("Storage.loadXML", MakeArgsFunctor(this, &S::LoadXML)));

    // The base comes from the new expression's arguments.
    CVVal holder;
    SetBasePath(CreationArguments(holder));
    return true;
}

// Asks the calling executer first and falls back to the object's own, so the session is looked up
// on each call and not fixed at creation. With neither, the session part is empty.
CNorqString Bind_CQVSStore::SessionPath() const {
    CCorvelExecuter* executer = CallingExecuter();
    if (!executer)
        executer = m_executer;
    return executer ? executer->GetSessionPath() : CNorqString();
}

// Needed wherever the global store is addressed instead of the held node, since a path relative to
// the base means nothing there.
CNorqString Bind_CQVSStore::BelowBase(const CNorqString& path) const {
    return JoinStoragePath(m_fullBase.path, path);
}

// Has to run before m_fullBase.path changes: that path is the only record of where the private
// copy lies, and after a change the deletion would hit the new base. Clearing the flag at the end
// keeps a second call from deleting again.
void Bind_CQVSStore::ReleaseBase() {
    m_handle.Release();
    // A detached object's copy goes with it, and with every change of base.
    if (m_privateCopy && !m_fullBase.path.empty())
        GetGlobalStore().Delete(m_fullBase.path);
    m_privateCopy = false;
}

void Bind_CQVSStore::Rebind() {
    CQVSStore& store = GetGlobalStore();
    m_handle.Release();
    // This is only a placeholder until the lookup succeeds. After a failure m_current still points
    // at the whole store, but m_usable is false, so Node() answers null and no relative call can
    // write to the root.
    m_current = &store;
    // The call must succeed and the handle must hold a node. The true asks for a missing node to
    // be created, unlike the lookup of a private copy in SetBasePath, which passes false.
    m_usable = store.GetNode(m_handle, true, Keys(m_fullBase.path)) && m_handle;
    if (m_usable)
        m_current = m_handle.Get();
    else
        m_handle.Release();
}

// Ends in one of three states: on the store's root without a handle, on the shared node through
// Rebind, or on a private copy. The early returns leave m_privateCopy false, as ReleaseBase set
// it.
void Bind_CQVSStore::SetBasePath(ArgSymt& args) {
    ReleaseBase();
    CQVSStore& store = GetGlobalStore();
    const CNorqString session = SessionPath();
    m_givenBase = ArgText(args, 0);
    m_fullBase.path = JoinStoragePath(session, m_givenBase);
    m_detached = ArgBool(args, 1, false);
    m_detachedType = QVS_UNKNOWN;
    m_current = &store;
    m_usable = false;
    // No handle is taken here, so Ok() is false and getBasePath gives an empty text for an object
    // on the root, although its relative calls work.
    if (OnRoot()) {
        m_usable = true; // the store's root, without handle
        return;
    }
    // Asking for a detached object without a path of its own gives the shared node. m_detached
    // then stays true, but ReleaseBase goes by m_privateCopy, so the shared node is not deleted
    // with the object.
    if (!m_detached || m_givenBase.empty()) {
        Rebind();
        return;
    }
    // Detached: a private copy of the map, array or object at the base.
    char id[64];
    // The table's address keeps live objects apart, and the session hash follows it without a
    // separator: address 4096 and hash -77 give CVOBJ.4096-77. The longest result is 6 + 20 + 11
    // characters and the terminator, 38 bytes, so the buffer is large enough.
    std::snprintf(id, sizeof id, "CVOBJ.%" PRIdPTR "%" PRId32,
                  reinterpret_cast<intptr_t>(m_trackedTable), HashStringKey(session));
    // Read while the path still names the source; further down it is redirected to the copy.
    m_detachedType = store.GetType(m_fullBase.path);
    if (m_detachedType == QVS_MAP || m_detachedType == QVS_ARRAY) {
        // The copy lies on the id itself, so paths below the old base work unchanged and the base
        // reported to the script becomes empty.
        store.Copy(m_fullBase.path, id);
        m_givenBase.clear();
    } else if (m_detachedType == QVS_OBJECT) {
        // An object is copied one level deeper while the base becomes the id above it. Relative
        // paths to it must therefore start with OBJECT, the text that getBasePath then hands out.
        store.Copy(m_fullBase.path, JoinStoragePath(id, "OBJECT"));
        m_givenBase = "OBJECT";
    }
    // Reached for other source types as well. Nothing was copied for them, and the lookup below
    // does not ask for a missing node to be created.
    m_fullBase.path = id;
    // Set together with the new path, so that ReleaseBase deletes the id and not the source.
    m_privateCopy = true;
    m_usable = store.GetNode(m_handle, false, Keys(m_fullBase.path)) && m_handle;
    if (m_usable)
        m_current = m_handle.Get();
    else
        m_handle.Release();
}

// Gives the base as the script passed it, without the session part; for a private copy it is the
// text rewritten in SetBasePath.
CNorqString Bind_CQVSStore::GetBasePath() {
    return Ok() ? m_givenBase : CNorqString();
}

// Asks more than m_usable does. The handle keeps its node even when someone else deletes or
// replaces it in the store, so the held node is compared with the one now found at the full path.
bool Bind_CQVSStore::Ok() {
    return m_handle && GetGlobalStore().IsSameNode(m_handle.Get(), Keys(m_fullBase.path));
}

void Bind_CQVSStore::Set(ArgSymt& args) {
    QVGeneralStorageMap* node = Node();
    const CVVal* value = args.FindEntry(1);
    if (!node || args.Length() < 2 || !value)
        return;
    // Turned away ahead of the object branch, so that a function cannot reach StoreScriptValue
    // from here.
    if (value->IsFunction())
        return;
    const CNorqString path = ArgText(args, 0);
    if (value->IsObject()) {
        // Written through the full base path: a detached object writes its
        // copy. The store's root itself is never replaced.
        QVSKeyList target = Keys(BelowBase(path));
        if (!target.empty())
            StoreScriptValue(target, *value, ArgBool(args, 2, true), false, true);
        return;
    }
    // The script value's own type picks the overload, so an int 5 is written as an int, while
    // setDouble and its like fix the type by the method called.
    switch (value->BaseType()) {
    case kTypeString:
        node->SetValue(Keys(path), value->GetString());
        break;
    case kTypeDouble:
        node->SetValue(Keys(path), value->RawDouble());
        break;
    case kTypeInt:
        node->SetValue(Keys(path), value->RawInt());
        break;
    case kTypeBool:
        node->SetValue(Keys(path), value->ToBool());
        break;
    default:
        break; // undefined, null and functions store nothing
    }
}

CVVal Bind_CQVSStore::Get(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    if (!node)
        return UndefinedValue();
    const QVSKeyList keys = Keys(path);
    // The stored type decides the script type of the result.
    switch (TypeAt(*node, keys)) {
    case QVS_MAP:
    case QVS_ARRAY: {
        CVVal object;
        // Loaded by full path from the global store, the counterpart of the object branch in Set.
        if (!LoadScriptValue(Keys(BelowBase(path)), object, false, false, CallingExecuter()))
            return UndefinedValue();
        return object;
    }
    // Only the number is returned; unit and dimension are read and dropped. getTechVal makes an
    // object from all three.
    case QVS_TECHVAL: {
        double number = 0;
        CNorqString unit, dimension;
        GetStoreTechValueParts(*node, keys, number, unit, dimension);
        return CVVal(number);
    }
    case QVS_BOOL: {
        // The result of GetValue is not tested in these cases, so the initial value is what a
        // failed read returns.
        bool b = false;
        node->GetValue(keys, b);
        return CVVal::FromBool(b);
    }
    case QVS_INT: {
        int32_t i = 0;
        node->GetValue(keys, i);
        return CVVal(i);
    }
    case QVS_DOUBLE: {
        double d = 0;
        node->GetValue(keys, d);
        return CVVal(d);
    }
    // Types not named above, QVS_OBJECT among them, are tried as text and give undefined when the
    // store has no text for them.
    default: {
        CNorqString text;
        if (!node->GetValueText(keys, text))
            return UndefinedValue();
        return CVVal(text);
    }
    }
}

// Writes through SetValueText, as the default case of Get reads through GetValueText, whereas Set
// and GetString use the SetValue and GetValue overloads.
bool Bind_CQVSStore::SetString(const CNorqString& path, const CNorqString& text) {
    QVGeneralStorageMap* node = Node();
    return node && node->SetValueText(Keys(path), text);
}

bool Bind_CQVSStore::SetInt(const CNorqString& path, int value) {
    QVGeneralStorageMap* node = Node();
    return node && node->SetValue(Keys(path), static_cast<int32_t>(value));
}

bool Bind_CQVSStore::SetDouble(const CNorqString& path, double value) {
    QVGeneralStorageMap* node = Node();
    return node && node->SetValue(Keys(path), value);
}

bool Bind_CQVSStore::SetBool(const CNorqString& path, bool value) {
    QVGeneralStorageMap* node = Node();
    return node && node->SetValue(Keys(path), value);
}

bool Bind_CQVSStore::SetTechVal(ArgSymt& args) {
    QVGeneralStorageMap* node = Node();
    if (!node)
        return false;
    const CNorqString path = ArgText(args, 0);
    // Four arguments bring the parts: the path, the number, then two texts handed on in the order
    // given.
    if (args.Length() == 4) {
        const double number = args.FindEntry(1)->ToNumber(false);
        return SetStoreTechValue(*node, path.c_str(), ArgText(args, 2).c_str(),
                                 ArgText(args, 3).c_str(), number);
    }
    // Two arguments need a native TechVal object as the second. A clone is stored, so later
    // changes to the script object do not reach the store. Any count other than two or four gives
    // false.
    if (args.Length() == 2) {
        const CQVTechvalue* tech = GetBoundValue<CQVTechvalue>(*args.FindEntry(1));
        return tech && node->SetValue(Keys(path), QVSTechValue(tech->CloneTechValue()));
    }
    return false;
}

CNorqString Bind_CQVSStore::GetString(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    CNorqString text;
    // Cleared in case a failed read left something behind. A missing value and a stored empty text
    // look alike to the script; checkExist tells them apart.
    if (!node || !node->GetValue(Keys(path), text))
        text.clear();
    return text;
}

int Bind_CQVSStore::GetInt(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    int32_t i = 0;
    // Zero stands for an unusable object, a failed read and a stored 0 alike, here and in
    // GetDouble.
    if (!node || !node->GetValue(Keys(path), i))
        i = 0;
    return i;
}

double Bind_CQVSStore::GetDouble(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    double d = 0;
    if (!node || !node->GetValue(Keys(path), d))
        d = 0;
    return d;
}

bool Bind_CQVSStore::GetBool(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    bool b = false;
    return node && node->GetValue(Keys(path), b) && b;
}

CVVal Bind_CQVSStore::GetTechVal(ArgSymt& args) {
    QVGeneralStorageMap* node = Node();
    double number = 0;
    CNorqString unit, dimension;
    CVVal made;
    // The order matters: the parts must be read before NewTechValObject uses them. That call also
    // needs a calling executer, so without one the result is undefined.
    if (!node || args.Length() < 1 ||
        !GetStoreTechValueParts(*node, ArgText(args, 0).c_str(), number, unit, dimension) ||
        !NewTechValObject(CallingExecuter(), number, unit, dimension, made))
        return UndefinedValue();
    return made;
}

bool Bind_CQVSStore::Move(const CNorqString& from, const CNorqString& to) {
    QVGeneralStorageMap* node = Node();
    return node && node->Move(Keys(from), Keys(to));
}

bool Bind_CQVSStore::Copy(const CNorqString& from, const CNorqString& to) {
    QVGeneralStorageMap* node = Node();
    return node && node->Copy(Keys(from), Keys(to));
}

bool Bind_CQVSStore::CopyToStorage(const CNorqString& target) {
    // The source is the full base path, which for a detached object is its private copy. The
    // target is joined with the session path and not with the base, so this is how the copy gets
    // out.
    return Node() && GetGlobalStore().Copy(m_fullBase.path, JoinStoragePath(SessionPath(), target));
}

bool Bind_CQVSStore::Delete(const CNorqString& path) {
    if (path.empty()) {
        // The whole base goes; the object then works on a fresh empty node.
        // An object on the store's root deletes nothing.
        if (!OnRoot()) {
            GetGlobalStore().Delete(m_fullBase.path);
            // The held node is the one just deleted, so without a new binding later writes would
            // miss the store. A private copy keeps its flag, and the fresh node is still removed
            // at release.
            Rebind();
        }
        // Tells whether the object can go on working, not whether something was deleted.
        return m_usable;
    }
    QVGeneralStorageMap* node = Node();
    return node && node->Delete(Keys(path));
}

bool Bind_CQVSStore::SetAlias(const CNorqString& path, const CNorqString& target) {
    QVGeneralStorageMap* node = Node();
    return node && SetStoreAlias(*node, path.c_str(), target.c_str(), false, false);
}

CNorqString Bind_CQVSStore::GetAlias(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    CNorqString target;
    if (!node || !GetStoreAlias(*node, path.c_str(), target))
        target.clear();
    return target;
}

bool Bind_CQVSStore::DeleteAlias(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    return node && node->RemovePath(Keys(path), false);
}

CNorqString Bind_CQVSStore::GetKey(const CNorqString& path, int index) {
    QVGeneralStorageMap* node = Node();
    CNorqString name;
    int32_t key = 0;
    // The held node yields a numeric key, which the key registry turns into a name. An index it
    // does not accept falls through to the second branch, and the name is empty if that fails too.
    if (node && Keys(path).empty() && node->KeyAtPosition(index, key))
        name = GetKeyRegistry()->GetName(key);
    else if (!node || !GetStoreKeyNameAt(*node, path.c_str(), index, name))
        name.clear();
    return name;
}

int Bind_CQVSStore::GetSize(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    if (!node)
        return 0;
    const QVSKeyList keys = Keys(path);
    // With no keys there is no child to ask about, so the held node counts its own entries.
    return keys.empty() ? static_cast<int>(node->size()) : node->GetCount(keys);
}

bool Bind_CQVSStore::CheckExist(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    const QVSKeyList keys = Keys(path);
    // The base itself exists as long as the object is usable, so an empty key list needs no
    // lookup.
    return node && (keys.empty() || node->Exists(keys));
}

bool Bind_CQVSStore::ReIndexArray(const CNorqString& path) {
    QVGeneralStorageMap* node = Node();
    return node && node->ReIndexArray(Keys(path));
}

bool Bind_CQVSStore::SaveXML(ArgSymt& args) {
    if (args.Length() < 2)
        return false;
    // Node() is not asked: the export starts from the full path, and its own result decides.
    return CQVSirrXMLManager().ExportFile(BelowBase(ArgText(args, 0)), ArgText(args, 1),
                                          ArgBool(args, 2, false));
}

bool Bind_CQVSStore::LoadXML(ArgSymt& args) {
    if (args.Length() < 2)
        return false;
    const CNorqString path = ArgText(args, 0);
    const bool ok =
        CQVSirrXMLManager().ImportFile(BelowBase(path), ArgText(args, 1), ArgBool(args, 2, false));
    // Loading replaces the base node itself: the object works on the new one.
    if (Keys(path).empty() && !OnRoot())
        Rebind();
    return ok;
}

void RegisterStorageClass(ClassRegistry& registry) {
    registry.RegisterClass("Storage", Factory);
    // Lets the store code ask about a table without knowing this class.
    g_nativeStoreBindings.storagePath = StoragePathOf;
}

} // namespace QVB
