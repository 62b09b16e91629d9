// The session-data built-ins behind the `*.` operator: _getsessiondata
// reads the data-store value at the executer's session path extended by
// the operator's path, _setsessiondata writes it.
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "foundation/store_value.h"
#include "script/ecma_globals.h"
#include "script/executer.h"
#include "script/object_runtime.h"

namespace QVB {

// Reads and writes single store values at a path that a script names relative to its session.
// BuildSessionKeyList starts from the executer's session path, adds the name of the path node and
// then one key per child, evaluating index expressions on the way; both built-ins call it first,
// then switch on a type to pick the matching store call. A null path node leaves just the session
// path. Evaluating an index runs script code, so building a path can have side effects.
void BuildSessionKeyList(CCorvelExecuter* executer, TreeNode* path, QVSKeyList& keys) {
    keys = QVSKeyList(executer->GetSessionPath());
    if (!path)
        return;
    // A path that begins with the root key drops the session path, so the keys that follow count
    // from the top of the store.
    if (path->GetNameKey() == QVKEY_ROOT)
        keys.clear();
    else
        keys.PushBack(path->GetNameKey());
    for (TreeNode* child : path->Children()) {
        // A child with a node of its own is an index: in a path like list[i + 1] the expression's
        // value becomes the key, not its name.
        if (TreeNode* index = child->GetChild(1)) {
            executer->Evaluate(index);
            keys.PushBack(index->GetResult().ToPropertyKey(true));
        } else {
            keys.PushBack(child->GetNameKey());
        }
    }
}

namespace {

class GetSessionData final : public CorvelUserFn {
public:
    GetSessionData() : CorvelUserFn("_getsessiondata", true, 1, true) {}
    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        QVSKeyList keys;
        BuildSessionKeyList(executer, callNode->GetChild(1), keys);
        CQVSStore& store = GetGlobalStore();
        CVVal value;
        // Booleans and numbers keep their store type; whatever else is there is read as text.
        switch (store.GetType(keys)) {
        case QVS_BOOL: {
            bool b = false;
            store.GetBool(keys, b);
            value.SetBool(b);
            break;
        }
        case QVS_INT: {
            int i = 0;
            store.GetInt(keys, i);
            value.SetInt(i);
            break;
        }
        case QVS_DOUBLE: {
            double d = 0;
            store.GetDouble(keys, d);
            value.SetDouble(d);
            break;
        }
        // An existing node without readable text gives an empty string, while a missing one gives
        // the integer 0, so a script can tell the two apart by type.
        default: {
            CNorqString text;
            if (store.Exists(keys) && store.GetString(keys, text))
                value.SetString(text);
            else if (store.Exists(keys))
                value.SetString(text);
            else
                value.SetInt(0);
            break;
        }
        }
        callNode->SetResult(value);
    }
};

class SetSessionData final : public CorvelUserFn {
public:
    SetSessionData() : CorvelUserFn("_setsessiondata", true, 2, true) {}
    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        QVSKeyList keys;
        BuildSessionKeyList(executer, callNode->GetChild(1), keys);
        TreeNode* valueNode = callNode->GetChild(2);
        // Without an evaluated value nothing is written, though the index expressions of the path
        // have already run.
        if (!valueNode || !valueNode->ResultPtr())
            return;
        const CVVal& v = *valueNode->ResultPtr();
        CQVSStore& store = GetGlobalStore();
        // Strings and numbers are written under their own store type, which is what lets the
        // reader above give the same type back.
        switch (v.BaseType()) {
        case kTypeString:
            store.SetString(keys, v.GetString(executer));
            break;
        case kTypeDouble:
            store.SetDouble(keys, v.RawDouble());
            break;
        case kTypeInt:
            store.SetInt(keys, v.RawInt());
            break;
        default:
            break;
        }
    }
};

GetSessionData s_getSessionData;
SetSessionData s_setSessionData;

} // namespace

// Every host that links the session-data built-ins links the core globals
// with them.
void LinkSessionDataBuiltins() {
    LinkEcmaGlobals();
}

} // namespace QVB
