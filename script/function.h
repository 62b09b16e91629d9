// Function objects: everything that can be run in Corvel.
//
// A syntax node may own one function object and a function value owns one;
// copying a value clones its function. This header holds the interface and
// the two classes the parser attaches to nodes (constants and calls of
// built-in global functions), plus the registration base of the built-ins
// that the parser resolves calls against. The script-function classes join
// with the interpreter.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"

#include <cstdint>
#include <vector>

class CCorvelExecuter;
class TreeNode;

namespace QVB {

class CorvelUserFn;

// Run-time types of function objects (class tests).
enum class FunctionType : uint8_t {
    Executer,
    UserFnCall,
    CVValFunction,
    ScriptFn,
    ScriptClosureFn,
    ObjectFunction,
    ConstValueFn,
    FunctorFunction,
};

// Kind codes of the classes (Kind()).
constexpr int32_t kFnKindUserFnCall = 0;
constexpr int32_t kFnKindValueMethod = 8;
constexpr int32_t kFnKindScript = 9;
constexpr int32_t kFnKindClosure = 10;
constexpr int32_t kFnKindConst = 6;

class IFunction {
public:
    virtual ~IFunction() = default;
    virtual IFunction* Clone() const = 0;
    virtual FunctionType RuntimeType() const = 0;
    // The built-in registration behind the function, or null.
    virtual CorvelUserFn* Registration() const { return nullptr; }
    virtual void SetNode(TreeNode*) {}
    virtual TreeNode* Node() const { return nullptr; }
    // Number of parameters; -1 for any number.
    virtual int32_t ParamCount() const { return -1; }
    virtual void SetKind(int32_t) {}
    virtual int32_t Kind() const = 0;
    // Runs the function for a call node; the result is left on the node.
    virtual bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) = 0;
};

// A constant: running it sets the node's result to a copy of the value.
class ConstValueFn final : public IFunction {
public:
    explicit ConstValueFn(const CVVal& value) : m_value(value) {}
    IFunction* Clone() const override { return new ConstValueFn(m_value); }
    FunctionType RuntimeType() const override { return FunctionType::ConstValueFn; }
    int32_t ParamCount() const override { return 0; }
    int32_t Kind() const override { return kFnKindConst; }
    bool Run(CCorvelExecuter* executer, TreeNode* node, CVVal* thisValue) override;

    const CVVal& GetValue() const { return m_value; }
    CVVal& GetValue() { return m_value; }

private:
    CVVal m_value;
};

// Base of every built-in global function. Each registration appends itself
// to the process-wide list when it is constructed; the engine enters the
// list into its name table on its first run.
class CorvelUserFn {
public:
    CorvelUserFn(const char* name, bool returnsValue, int32_t argCount, bool lowerCase);
    virtual ~CorvelUserFn();
    CorvelUserFn(const CorvelUserFn&) = delete;
    CorvelUserFn& operator=(const CorvelUserFn&) = delete;

    // Reads the arguments from the call node's children and sets the call
    // node's result.
    virtual void Run(CCorvelExecuter* executer, TreeNode* callNode) = 0;

    // The registrations in construction order.
    static std::vector<CorvelUserFn*>& List();

    CNorqString m_name;
    int32_t m_nameKey = 0;
    uint8_t m_returnsValue;
    int32_t m_argCount;
    uint8_t m_restricted = 0;
};

// A call of a built-in global function, resolved when the tree is built.
class UserFnCall final : public IFunction {
public:
    explicit UserFnCall(CorvelUserFn* registration) : m_registration(registration) {}
    IFunction* Clone() const override { return new UserFnCall(m_registration); }
    FunctionType RuntimeType() const override { return FunctionType::UserFnCall; }
    CorvelUserFn* Registration() const override { return m_registration; }
    int32_t ParamCount() const override { return m_registration->m_argCount; }
    int32_t Kind() const override { return kFnKindUserFnCall; }
    bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) override;

private:
    CorvelUserFn* m_registration;
};

} // namespace QVB
