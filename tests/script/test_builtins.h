// Built-ins for the script tests: they reach the store operations from a
// script, so a run can hand values back through the data store (objects do
// not outlive the run that made them).
#pragma once

#include "foundation/key_path.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/script_store.h"
#include "script/tree_node.h"

namespace testbuiltins {

using QVB::CVVal;

// Test built-ins that reach the store operations from a script:
// teststore(path, value, typed) and testload(path, typed).
class TestStore final : public QVB::CorvelUserFn {
public:
    TestStore() : CorvelUserFn("teststore", true, 3, true) {}
    void Run(CCorvelExecuter* ex, TreeNode* node) override {
        const QVSKeyList path(ex->EvalArg(node, 1).GetString().c_str());
        CVVal value(ex->EvalArg(node, 2));
        const bool typed = ex->EvalArg(node, 3).ToBool();
        node->SetResult(CVVal::FromBool(QVB::StoreScriptValue(path, value, false, typed, false)));
    }
};
inline TestStore s_testStore;

class TestLoad final : public QVB::CorvelUserFn {
public:
    TestLoad() : CorvelUserFn("testload", true, 2, true) {}
    void Run(CCorvelExecuter* ex, TreeNode* node) override {
        const QVSKeyList path(ex->EvalArg(node, 1).GetString().c_str());
        const bool typed = ex->EvalArg(node, 2).ToBool();
        CVVal out;
        QVB::LoadScriptValue(path, out, false, typed, ex);
        node->SetResult(out);
    }
};
inline TestLoad s_testLoad;

} // namespace testbuiltins
