// The frame of the global built-in functions.
//
// Each built-in is one class QVBUserFn_<name> derived from CorvelUserFn
// with its own Run. A group file declares its classes with QVB_USER_FN and
// lists its registrations (script name, returns-value flag, argument count)
// in one function that LinkScriptFunctions calls, so that the built-in list
// keeps one fixed order whatever order the linker gives the files. Only
// registered built-ins exist for scripts: a call of any other name is a
// call of a script function, resolved at run time.
#pragma once

#include "script/cvval.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/tree_node.h"

#include <cstdint>
#include <memory>

class CQVSStore;

// The data store through which the built-ins read and write store values;
// set to the program's store by the first registration.
extern CQVSStore* g_pStore;

namespace QVB {

inline constexpr int32_t kAnyCount = -1;
inline constexpr bool kReturnsValue = true;
inline constexpr bool kVoid = false;

// Keeps a registration alive for the rest of the program; registrations are
// never removed while the program runs.
void KeepBuiltin(std::unique_ptr<CorvelUserFn> registration);

// Registers one built-in: a static instance of Fn named `name` (lower-cased
// unless lowerCase is false), appended to the built-in list.
template <class Fn>
void AddBuiltin(const char* name, bool returnsValue, int32_t argCount, bool lowerCase = true) {
    KeepBuiltin(std::make_unique<Fn>(name, returnsValue, argCount, lowerCase));
}

// Enters every group of this library into the built-in list, once; the
// program calls it before its script engine runs the first script. Calling
// it is also what links the library's objects into the program.
void LinkScriptFunctions();

// The number of arguments written in the call.
inline size_t ArgCount(const TreeNode* callNode) {
    return callNode->ChildCount();
}

// An optional boolean argument: the n-th argument converted with ToBool,
// or the default when the call has fewer arguments.
bool EvalBoolArg(CCorvelExecuter* executer, TreeNode* callNode, size_t n, bool defaultValue);

} // namespace QVB

// Declares the class QVBUserFn_<cls> and opens the definition of its Run,
// whose parameters are `executer` and `callNode`:
//     QVB_USER_FN(strlen) { callNode->GetResult().SetInt(...); }
#define QVB_USER_FN(cls)                                                                           \
    class QVBUserFn_##cls final : public ::QVB::CorvelUserFn {                                     \
    public:                                                                                        \
        using CorvelUserFn::CorvelUserFn;                                                          \
        void Run(CCorvelExecuter* executer, TreeNode* callNode) override;                          \
    };                                                                                             \
    void QVBUserFn_##cls::Run([[maybe_unused]] CCorvelExecuter* executer,                          \
                              [[maybe_unused]] TreeNode* callNode)
