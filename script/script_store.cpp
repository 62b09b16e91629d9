// Script values in the data store, and deep copies of script objects.
#include "script/script_store.h"

#include "foundation/key_path.h"
#include "foundation/nesting_limit.h"
#include "foundation/store.h"
#include "foundation/store_value.h"
#include "foundation/tech_value.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/json.h"
#include "script/object_runtime.h"
#include "script/script_pools.h"
#include "script/symt.h"

namespace QVB {

// Moves script values between script objects and the program-wide data store, and copies object
// graphs. StoreScriptValue hands a value to StoreValue, which writes a leaf through StorePrimitive
// or sets a map or array node and calls itself for the members. LoadScriptValue goes through
// LoadValue, which picks a reader by the node's store type and leaves maps and arrays to LoadNode;
// that in turn calls LoadValue for every key. CNestingLevel bounds the recursion in both
// directions and in CopyObjectDeep. The bindings here start out as null pointers, so each use
// tests its pointer before calling it.
NativeStoreBindings g_nativeStoreBindings;

namespace {

// The reserved keys and class names as atoms, worked out once, so that walking a large object
// compares integers and not strings.
struct StoreAtoms {
    int32_t plainItem = KeyToAtom(kPlainArrayItemValue);
    int32_t objectType = KeyToAtom(kStoredObjectType);
    int32_t qvsObjType = KeyToAtom(kStoredQvsObjType);
    int32_t techVal = KeyToAtom("TechVal");
    int32_t storage = KeyToAtom("Storage");
    int32_t object = KeyToAtom("OBJECT");
};

// The function-local static is built on the first call, which keeps KeyToAtom from being called
// through it before something needs an atom.
const StoreAtoms& Atoms() {
    static const StoreAtoms atoms;
    return atoms;
}

// Returns an extended copy and leaves the given path alone, so a loop over members starts each
// child from the same parent path.
QVSKeyList With(const QVSKeyList& path, int32_t key) {
    QVSKeyList out(path);
    out.PushBack(key);
    return out;
}

// For a path of three keys this is the text of the first two; an empty path stays empty, since
// there is no key to take off.
CNorqString ParentText(const QVSKeyList& path) {
    QVSKeyList parent(path);
    if (!parent.empty())
        parent.PopBack();
    return parent.ToText();
}

// Native-bound objects of the classes TechVal and Storage. Result true when
// the object was one of them (written tells the outcome).
bool StoreNativeObject(CQVSStore& store, const QVSKeyList& path, Symt* table, bool& written) {
    if (!table->TestFlag(Symt::kFlagNativeBound))
        return false;
    const StoreAtoms& a = Atoms();
    // Result true even when no technical value can be had: the object was recognised, and
    // StoreValue must not go on to write it member by member. The outcome travels in written
    // instead.
    if (table->GetClassKey() == a.techVal) {
        // A copy of the object's value: unit, dimension and number as they are.
        const ITechValue* value =
            g_nativeStoreBindings.techValue ? g_nativeStoreBindings.techValue(table) : nullptr;
        written = value && store.SetValue(path, QVSTechValue(value->CloneTechValue()));
        return true;
    }
    if (table->GetClassKey() == a.storage) {
        bool hasPath = false;
        CNorqString source;
        written = false;
        // Without the binding, or when the lookup fails, the object still counts as handled and
        // written stays false.
        if (!g_nativeStoreBindings.storagePath ||
            !g_nativeStoreBindings.storagePath(table, hasPath, source))
            return true;
        if (!hasPath) {
            written = true; // a handle on no path writes nothing
            return true;
        }
        // Copies the sub-tree below the handle's "OBJECT" key, not the handle's own node, so the
        // target receives the stored content directly.
        QVSKeyList from(source.c_str());
        from.PushBack(a.object);
        written = store.Copy(from, path);
        return true;
    }
    // Native-bound objects of other classes fall through to the ordinary member walk in
    // StoreValue.
    return false;
}

// Index keys are zero or more and name atoms are negative, so a path ending in an index gets the
// reserved key appended and the second call takes the switch. Element 3 of a list therefore lands
// at list, 3, PLAIN_ARRAY_ITEM_VALUE.
bool StorePrimitive(CQVSStore& store, const QVSKeyList& path, const CVVal& value) {
    if (!path.empty() && path.Back() >= 0)
        return StorePrimitive(store, With(path, Atoms().plainItem), value);
    switch (value.BaseType()) {
    case kTypeUndefined:
        return store.SetJsType(path, QVSJS_UNDEFINED);
    case kTypeNull:
        return store.SetJsType(path, QVSJS_NULL);
    case kTypeBool:
        return store.SetBool(path, value.ToBool());
    case kTypeString:
        return store.SetString(path, value.GetString());
    case kTypeDouble:
        return store.SetDouble(path, value.RawDouble());
    case kTypeInt:
        return store.SetInt(path, value.RawInt());
    // A base type without a case of its own is written as the integer 0, so the path still gets a
    // leaf.
    default:
        return store.SetInt(path, 0);
    }
}

// The order of the tests matters: values without a table are leaves, native objects and hooked
// store objects have their own writers, and only what remains is walked. Once the node is set the
// result is true, whatever happens to single members, because the results of the nested calls are
// not collected.
bool StoreValue(CQVSStore& store, const QVSKeyList& path, const CVVal& value, bool typed,
                bool inherited, const StoreObjectHooks* hooks) {
    Symt* table = value.GetObject();
    if (!table) {
        if (value.IsFunction())
            return false; // a bare function value has nothing to store
        return StorePrimitive(store, path, value);
    }
    bool written = false;
    if (StoreNativeObject(store, path, table, written))
        return written;
    const StoreAtoms& a = Atoms();
    if (typed && hooks && hooks->write) {
        // Only an own type member selects the hook; one inherited from a prototype does not. The
        // hook reports nothing back, so the object counts as written. It gets a copy of the value
        // because it takes a non-const reference.
        if (CVVal* type = table->FindOwnProperty(a.qvsObjType, Symt::kOwnOnly)) {
            CVVal object(value);
            hooks->write(object, *type, ParentText(path));
            return true;
        }
    }
    // An object already being written further up (a cycle) is skipped,
    // as is one nested past the limit.
    CNestingLevel level;
    // The test stands before SetNodeType, so a skipped object leaves no empty node behind.
    // EnterGuard marks the table, and from here on the code must reach LeaveGuard: an early return
    // in between would make later stores skip this object.
    if (!level.Allowed() || !table->EnterGuard())
        return false;
    const bool isArray = table->IsArray();
    store.SetNodeType(path, isArray ? QVS_ARRAY : QVS_MAP);
    std::map<int32_t, const CVVal*> members;
    // ListKeys enters own members first and keeps the first entry for a key, so with inherited set
    // an own member hides one of the same name in a prototype.
    table->ListKeys(members, true, false, inherited, false);
    for (const auto& [key, member] : members) {
        if (member->IsFunction() && !member->GetObject())
            continue;
        QVSKeyList childPath = With(path, key);
        Symt* childTable = member->GetObject();
        // An array inside an array gets the reserved key between its position and its own
        // elements. For [[7, 8]] the 8 ends up at 0, PLAIN_ARRAY_ITEM_VALUE, 1,
        // PLAIN_ARRAY_ITEM_VALUE.
        if (isArray && key >= 0 && childTable && childTable->IsArray() &&
            !childTable->TestFlag(Symt::kFlagNativeBound))
            childPath.PushBack(a.plainItem);
        StoreValue(store, childPath, *member, typed, inherited, hooks);
    }
    if (typed && table->TestFlag(Symt::kFlagTyped)) {
        const int32_t cls = table->GetClassKey();
        const ValueAtoms& va = GetValueAtoms();
        // Plain arrays and objects need no class name, since LoadNode makes those from the node
        // type alone.
        if (cls != 0 && cls != va.arrayAtom && cls != va.objectAtom)
            store.SetString(With(path, a.objectType), AtomToKey(cls));
    }
    table->LeaveGuard();
    return true;
}

bool LoadValue(CQVSStore& store, const QVSKeyList& path, CVVal& target, bool merge, bool typed,
               CCorvelExecuter* executer, const StoreObjectHooks* hooks);

// Builds an object from a map or array node. When the nesting limit is reached or the node is
// missing, the target is left as it was and the result is false.
bool LoadNode(CQVSStore& store, const QVSKeyList& path, int nodeType, CVVal& target, bool merge,
              bool typed, CCorvelExecuter* executer, const StoreObjectHooks* hooks) {
    QVSNodePtr node;
    CNestingLevel level;
    if (!level.Allowed() || !store.GetNode(node, false, path) || !node)
        return false;
    const StoreAtoms& a = Atoms();
    const auto& entries = node->GetEntries();
    // Undoes what StorePrimitive and StoreValue did for array elements: a map whose single key is
    // the reserved one is a wrapper, so its content is returned in its place. A node holding only
    // PLAIN_ARRAY_ITEM_VALUE = 5 loads as 5, not as an object with one member.
    if (nodeType == QVS_MAP && entries.size() == 1 && entries.begin()->first == a.plainItem)
        return LoadValue(store, With(path, a.plainItem), target, merge, typed, executer, hooks);

    const ValueAtoms& va = GetValueAtoms();
    // Merging needs an object to merge into; a target that holds none gets a new one even with
    // merge set.
    if (!(merge && target.IsObject()))
        target.NewObjectWithPrototype(nodeType == QVS_ARRAY ? va.arrayAtom : va.objectAtom,
                                      executer);
    Symt* table = target.GetObject();
    std::vector<int32_t> keys;
    // The keys are copied out first because the loop below goes back to the store by path while it
    // reads each child.
    keys.reserve(entries.size());
    for (const auto& entry : entries)
        keys.push_back(entry.first);
    CNorqString className;
    for (int32_t key : keys) {
        // The class name is metadata and does not become a property. It is read only for a typed
        // load and applied after the members are in place.
        if (key == a.objectType) {
            if (typed)
                store.GetString(With(path, key), className);
            continue;
        }
        CVVal child;
        if (merge) {
            // Starting from the existing member lets a nested map merge into the object already
            // held there instead of replacing it.
            if (CVVal* existing = table->FindOwnProperty(key, Symt::kOwnOnly))
                child = *existing;
        }
        // A child that cannot be read is left out; in a merge the member the target already had
        // stays as it is.
        if (!LoadValue(store, With(path, key), child, merge, typed, executer, hooks))
            continue;
        table->SetOwnProperty(key, child, Symt::kTake);
    }
    if (!className.empty() && executer) {
        QVBObjRT runtime(executer, nullptr);
        runtime.SetClassByName(target, KeyToAtom(className));
    }
    return true;
}

bool LoadValue(CQVSStore& store, const QVSKeyList& path, CVVal& target, bool merge, bool typed,
               CCorvelExecuter* executer, const StoreObjectHooks* hooks) {
    const int type = store.GetType(path);
    switch (type) {
    case QVS_UNKNOWN:
        // A path that does not exist gives undefined and false, while an existing node of unknown
        // type is tried as text at the end.
        if (!store.Exists(path)) {
            target.SetUndefined();
            return false;
        }
        break;
    case QVS_STRING: {
        CNorqString text;
        store.GetString(path, text);
        target.SetString(text);
        // A JSON text comes back as the object it describes. Store texts
        // come from requests and files: they are read as literals only,
        // never run as script.
        if (CCorvelEngine::LooksLikeJson(text)) {
            CVVal parsed;
            // The plain text set above remains the result when the literal does not parse or
            // describes something other than an object.
            if (ReadJsonLiteral(text, parsed, executer) && parsed.IsObject())
                target = parsed;
        }
        return true;
    }
    case QVS_MAP:
    case QVS_ARRAY:
        return LoadNode(store, path, type, target, merge, typed, executer, hooks);
    case QVS_TECHVAL: {
        double number = 0;
        CNorqString unit, dimension;
        if (g_nativeStoreBindings.newTechValue &&
            store.GetTechValueParts(path, number, unit, dimension))
            return g_nativeStoreBindings.newTechValue(executer, number, unit, dimension, target);
        break; // no TechVal class: the text form below
    }
    case QVS_BOOL: {
        bool b = false;
        store.GetBool(path, b);
        target.SetBool(b);
        return true;
    }
    case QVS_INT: {
        int i = 0;
        store.GetInt(path, i);
        target.SetInt(i);
        return true;
    }
    case QVS_DOUBLE: {
        double d = 0;
        store.GetDouble(path, d);
        target.SetDouble(d);
        return true;
    }
    case QVS_JSTYPE: {
        CNorqString text;
        store.GetString(path, text);
        // The counterpart of SetJsType in StorePrimitive: the node's text tells null from
        // undefined.
        if (text == "null")
            target.SetNull();
        else
            target.SetUndefined();
        return true;
    }
    case QVS_OBJECT:
        if (typed && hooks && hooks->read) {
            CVVal made;
            if (!hooks->read(type, path.ToText(), made) || !made.IsObject())
                return false;
            target = made;
            // The type code is kept as an own member so that a later typed store finds it in
            // StoreValue and hands the object to the write hook.
            CVVal code(QVS_OBJECT);
            target.GetObject()->SetOwnProperty(Atoms().qvsObjType, code, 0);
            return true;
        }
        return false;
    default:
        break;
    }
    // Reached by types without a case above and by technical values when no TechVal object could
    // be asked for; the node's text form is the value then.
    CNorqString text;
    if (!store.GetString(path, text))
        return false;
    target.SetString(text);
    return true;
}

} // namespace

bool StoreScriptValue(const QVSKeyList& path, const CVVal& value, bool keepExisting, bool typed,
                      bool inherited, const StoreObjectHooks* hooks) {
    CQVSStore& store = GetGlobalStore();
    // With keepExisting, members already in the store that the new value lacks survive next to the
    // written ones.
    if (!keepExisting)
        store.Delete(path);
    return StoreValue(store, path, value, typed, inherited, hooks);
}

bool LoadScriptValue(const QVSKeyList& path, CVVal& target, bool merge, bool typed,
                     CCorvelExecuter* executer, const StoreObjectHooks* hooks) {
    if (!executer)
        executer = GetThreadScriptState().currentExecuter;
    return LoadValue(GetGlobalStore(), path, target, merge, typed, executer, hooks);
}

// Leaves out alone when the result is false. Without an executer the text is joined to an empty
// session path.
bool ScriptStorePath(const CVVal& path, CCorvelExecuter* executer, QVSKeyList& out) {
    if (!path.IsString())
        return false;
    const CNorqString& text = path.GetString(executer);
    if (text == "ROOT")
        return false;
    out = QVSKeyList(
        JoinStoragePath(executer ? executer->GetSessionPath() : CNorqString(), text).c_str());
    return true;
}

// A source that holds no object leaves the target unchanged. The prototype is set as the same
// object and not copied, so source and copy share their methods.
void CopyObjectDeep(const CVVal& source, CVVal& target, std::map<Symt*, CVVal>* copies) {
    Symt* from = source.GetObject();
    CNestingLevel level;
    if (!from || !level.Allowed())
        return;
    std::map<Symt*, CVVal> own;
    if (!copies)
        copies = &own;
    auto known = copies->find(from);
    if (known != copies->end()) {
        target = known->second;
        return;
    }
    // The new table goes into the map before its members are copied. For an object a with a.self =
    // a, the nested call finds the unfinished copy there and links to it, which both ends the
    // recursion and keeps the cycle.
    CVVal made;
    made.NewObject(from->GetClassKey());
    Symt* to = made.GetObject();
    if (CVVal* proto = from->GetSpecial(Symt::kPrototype))
        to->SetPrototype(*proto);
    if (from->TestFlag(Symt::kFlagTyped))
        to->SetFlag(Symt::kFlagTyped);
    (*copies)[from] = made;
    for (const Symt::Entry& e : from->Entries()) {
        const int32_t key = from->PropertyKey(e);
        // Functions are shared with the source and primitives copied as values; only other objects
        // are followed.
        if (e.value->GetObject() && !e.value->IsFunction()) {
            CVVal copy;
            CopyObjectDeep(*e.value, copy, copies);
            to->SetOwnProperty(key, copy, Symt::kTake);
        } else {
            CVVal copy(*e.value);
            to->SetOwnProperty(key, copy, Symt::kTake);
        }
    }
    target = made;
    // The map's references close the copied cycles until it goes away.
}

} // namespace QVB
