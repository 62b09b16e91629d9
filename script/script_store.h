// Script values in the data store, and deep copies of script objects.
//
// A script value is written into a store sub-tree as typed store values:
// objects become map nodes, arrays array nodes, primitives typed leaves.
// Array elements always sit one level lower, under the reserved key
// "PLAIN_ARRAY_ITEM_VALUE", so an element that is itself an array keeps
// its own node apart from the element's position. Typed objects of a
// script class carry their class name under "__stored_object_type" and
// come back as objects of that class.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"

#include <functional>
#include <map>

class CCorvelExecuter;
class ITechValue;
class QVSKeyList;
class Symt;

namespace QVB {

inline constexpr const char* kPlainArrayItemValue = "PLAIN_ARRAY_ITEM_VALUE";
inline constexpr const char* kStoredObjectType = "__stored_object_type";
inline constexpr const char* kStoredQvsObjType = "__stored_qvsobj_type";

// Hooks for native store objects held by script objects; set by the
// caller for one operation (an empty function skips its branch).
struct StoreObjectHooks {
    // Writes the object; typeValue is its "__stored_qvsobj_type" member,
    // parentPath the text of the target path without its last key.
    std::function<void(CVVal& object, const CVVal& typeValue, const CNorqString& parentPath)> write;
    // Makes a script object for the store object (type code) at the path;
    // false when it cannot.
    std::function<bool(int typeCode, const CNorqString& path, CVVal& out)> read;
};

// What the native class bindings supply for the classes TechVal and
// Storage. Until they are installed, native-bound objects of these classes
// are not written and technical values are read as their text.
struct NativeStoreBindings {
    // The technical value of a native-bound TechVal object, or null.
    const ITechValue* (*techValue)(Symt* table) = nullptr;
    // The store path of a native-bound Storage handle: false when the
    // native instance cannot be had; hasPath false when it holds no path.
    bool (*storagePath)(Symt* table, bool& hasPath, CNorqString& path) = nullptr;
    // A new TechVal object made from (number, unit, dimension).
    bool (*newTechValue)(CCorvelExecuter* executer, double number, const CNorqString& unit,
                         const CNorqString& dimension, CVVal& out) = nullptr;
};
extern NativeStoreBindings g_nativeStoreBindings;

// Writes the value at the path of the program-wide store. Without
// keepExisting the node at the path is deleted first. typed: class names
// and native store objects are written; inherited: members of the
// prototypes too. Result whether something was written.
bool StoreScriptValue(const QVSKeyList& path, const CVVal& value, bool keepExisting, bool typed,
                      bool inherited, const StoreObjectHooks* hooks = nullptr);

// Reads the store node at the path into the target; merge reads maps into
// the target's existing object. executer: for class names and prototypes
// (the thread's current one when null). Result whether a value was read.
bool LoadScriptValue(const QVSKeyList& path, CVVal& target, bool merge, bool typed,
                     CCorvelExecuter* executer = nullptr, const StoreObjectHooks* hooks = nullptr);

// The store path that a script's path argument names: a string other than
// "ROOT", joined to the executer's session path ("ROOT" among its first
// keys starts it at the root of the store). False for any other value.
bool ScriptStorePath(const CVVal& path, CCorvelExecuter* executer, QVSKeyList& out);

// Deep copy: shared parts of the source graph stay shared in the copy and
// cycles are kept. copies maps source tables to their copies (made for the
// outermost call when null).
void CopyObjectDeep(const CVVal& source, CVVal& target, std::map<Symt*, CVVal>* copies = nullptr);

} // namespace QVB
