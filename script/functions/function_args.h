// Argument and result helpers shared by the built-in function files.
#pragma once

#include "foundation/key_path.h"
#include "foundation/norq_string.h"
#include "foundation/store.h"
#include "script/cvval.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/functions/builtin_frame.h"
#include "script/tree_node.h"

#include <map>
#include <string>

namespace QVB {

namespace fnargs {

// The data store of the built-ins.
inline CQVSStore& Store() {
    return *g_pStore;
}

// The text of argument n (evaluated now).
inline CNorqString Text(CCorvelExecuter* ex, TreeNode* call, size_t n) {
    return ex->EvalArg(call, n).GetString(ex);
}

// A number: the double itself, else the value converted (an unparsable
// text gives 0).
inline double Number(const CVVal& v) {
    return v.IsDouble() ? v.RawDouble() : v.ToNumber(false);
}

// An integer: the integer itself, else the value converted.
inline int32_t Integer(const CVVal& v) {
    return v.IsInt() ? v.RawInt() : v.ToInt();
}

// The path below the executer's session path.
inline CNorqString SessionPath(CCorvelExecuter* ex, const CNorqString& path) {
    return JoinStoragePath(ex->GetSessionPath(), path);
}

// The run's dialog variables: the caller's map, or the executer's own empty
// one when the caller handed none (never null).
inline DialogVariables& DialogVars(CCorvelExecuter* ex) {
    return *ex->GetDialogVariables();
}

// The run's posted values as a name-to-text map (the form the database
// server's named statements take).
inline std::map<std::string, std::string> PostedValues(CCorvelExecuter* ex) {
    std::map<std::string, std::string> map;
    if (const DialogVariables* vars = ex->GetDialogVariables())
        for (const auto& [name, value] : *vars)
            map.emplace(name, value);
    return map;
}

inline void SetStringResult(TreeNode* call, const CNorqString& text) {
    call->GetResult().SetString(text);
}

} // namespace fnargs

} // namespace QVB
