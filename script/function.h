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

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CCorvelExecuter;
class TreeNode;

namespace QVB {
// A parsed tree shared by the parse cache and by the function objects made
// from it: a function keeps the tree it points into alive, so dropping a
// script from the cache (or deleting an evaluated text) never leaves a
// function value pointing at freed nodes.
using SharedTree = std::shared_ptr<TreeNode>;
} // namespace QVB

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
constexpr int32_t kFnKindGetter = 0x1000000;
constexpr int32_t kFnKindSetter = 0x2000000;

class IFunction {
public:
    IFunction() = default;
    // A copy is a new function: it starts with one holder.
    IFunction(const IFunction&) : m_holders(1) {}
    IFunction& operator=(const IFunction&) { return *this; }
    virtual ~IFunction() = default;
    virtual IFunction* Clone() const = 0;
    // Function values that copy one another share the function object (it
    // never changes once made); these count the values holding it. A new
    // function has one holder; the last release deletes it.
    void AddHolder() const { m_holders.fetch_add(1, std::memory_order_relaxed); }
    static void ReleaseHolder(const IFunction* function) {
        if (function && (function->m_holders.load(std::memory_order_acquire) == 1 ||
                         function->m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1))
            delete function;
    }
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

private:
    mutable std::atomic<int32_t> m_holders{1};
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

// Base of every value method (Part of the value-method library). Each
// registration appends itself to the process-wide list.
class CorvelValueFn {
public:
    CorvelValueFn(const char* name, bool returnsValue, int32_t argCount);
    virtual ~CorvelValueFn();
    CorvelValueFn(const CorvelValueFn&) = delete;
    CorvelValueFn& operator=(const CorvelValueFn&) = delete;

    virtual void Notify() {}
    // Runs the method on the value; reads its arguments from the argument
    // list (null: none) and sets the call node's result. False: the method
    // does not apply, and the caller's lookup goes on.
    virtual bool Run(CVVal& thisValue, TreeNode* callNode, TreeNode* argumentList,
                     CCorvelExecuter* executer) = 0;

    static std::vector<CorvelValueFn*>& List();
    // The method's function value for the value-method holder of every
    // run, made once and shared (function objects never change): the
    // caller gets one holder of it.
    IFunction* SharedFunction();

    CNorqString m_name;
    int32_t m_nameKey = 0;
    uint8_t m_returnsValue;
    int32_t m_argCount;
    uint8_t m_restricted = 0;
    // The method changes the receiver itself (trimLeft, trimRight,
    // checkUtf8): a method called on a variable changes the variable.
    uint8_t m_changesReceiver = 0;
    // On a table receiver the method always handles the call (push,
    // length, sort, ...): a call on a plain array may run it directly.
    // kReadsTables: called without arguments it also runs no script code
    // and changes nothing (length), so the receiver needs no holding.
    static constexpr uint8_t kHandlesTables = 1;
    static constexpr uint8_t kReadsTables = 2;
    uint8_t m_handlesTables = 0;

private:
    std::atomic<IFunction*> m_shared{nullptr};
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

// A value method bound into a function value (members of the value-method
// holder and the standard class objects).
class CVValFunction final : public IFunction {
public:
    explicit CVValFunction(CorvelValueFn* registration) : m_registration(registration) {}
    IFunction* Clone() const override { return new CVValFunction(m_registration); }
    FunctionType RuntimeType() const override { return FunctionType::CVValFunction; }
    int32_t ParamCount() const override { return m_registration->m_argCount; }
    int32_t Kind() const override { return kFnKindValueMethod; }
    // Runs on thisValue (the receiver); false when not handled.
    bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) override;
    CorvelValueFn* ValueRegistration() const { return m_registration; }
    // Runs a value method on the receiver: the call's arguments are
    // evaluated first, left to right; false when not handled.
    static bool RunMethod(CorvelValueFn* method, CCorvelExecuter* executer, TreeNode* callNode,
                          CVVal* thisValue);

private:
    CorvelValueFn* m_registration;
};

// A script function: its definition node (children: name, parameter list,
// body) and the tree that holds it.
class ScriptFn : public IFunction {
public:
    ScriptFn(TreeNode* node, SharedTree tree) : m_node(node), m_tree(std::move(tree)) {}
    IFunction* Clone() const override { return new ScriptFn(m_node, m_tree); }
    FunctionType RuntimeType() const override { return FunctionType::ScriptFn; }
    void SetNode(TreeNode* node) override { m_node = node; }
    TreeNode* Node() const override { return m_node; }
    int32_t ParamCount() const override;
    int32_t Kind() const override { return kFnKindScript; }
    bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) override;
    // As Run, the returned value going to out instead of the call node.
    bool RunInto(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue, CVVal* out);
    const SharedTree& Tree() const { return m_tree; }

protected:
    TreeNode* m_node;
    SharedTree m_tree;
};

// A script function that captured the scope object it was created in.
class ScriptClosureFn final : public ScriptFn {
public:
    ScriptClosureFn(TreeNode* node, SharedTree tree, const CVVal& captured)
        : ScriptFn(node, std::move(tree)), m_captured(captured) {}
    IFunction* Clone() const override { return new ScriptClosureFn(m_node, m_tree, m_captured); }
    FunctionType RuntimeType() const override { return FunctionType::ScriptClosureFn; }
    int32_t Kind() const override { return kFnKindClosure; }
    bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) override;
    const CVVal& Captured() const { return m_captured; }
    CVVal& Captured() { return m_captured; }

private:
    CVVal m_captured;
};

// A member function of a class body: its member node (first child the
// parameter list, second the body) and its accessor kind.
class ObjectFunction final : public IFunction {
public:
    ObjectFunction(TreeNode* node, SharedTree tree, int32_t accessorKind)
        : m_node(node), m_tree(std::move(tree)), m_kind(accessorKind) {}
    IFunction* Clone() const override { return new ObjectFunction(m_node, m_tree, m_kind); }
    FunctionType RuntimeType() const override { return FunctionType::ObjectFunction; }
    void SetNode(TreeNode* node) override { m_node = node; }
    TreeNode* Node() const override { return m_node; }
    int32_t ParamCount() const override;
    void SetKind(int32_t kind) override { m_kind = kind; }
    int32_t Kind() const override { return m_kind; }
    bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) override;

private:
    TreeNode* m_node;
    SharedTree m_tree;
    int32_t m_kind;
};

} // namespace QVB
