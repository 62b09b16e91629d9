// The binding base of native script classes.
//
// One binding object exists per script object of a native class. It is
// attached to the object's symbol table when the object is created, adds
// the class's methods to that table as function values (one per method and
// arity, each wrapping a functor bound to this binding), holds the native
// object in a value holder that other native code can reach, and dies when
// the table is destroyed (the class registry deletes it).
//
// Method keys: a method with declared argument count n lives under the
// name's atom for n < 1 (0 none, -1 any number) and under atom + 16 n for
// n >= 1, so one name carries several overloads that differ in arity.
//
// A method value copied out of its object (var m = f.readLine) shares the
// functor by shared ownership and knows its object only by a weak link:
// calling it after the object is gone answers undefined.
#pragma once

#include "script/bindings/functor.h"
#include "script/cvval.h"
#include "script/function.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <typeinfo>

class CCorvelExecuter;
class Symt;
class TreeNode;

namespace QVB {

// The key of a method (or static method with forStatic) of a name atom
// and declared argument count.
int32_t MethodKey(int32_t atom, int argCount, bool forStatic = false);

class IObjectBind {
public:
    virtual ~IObjectBind() = default;
    // Stores the executer, the creating node (the argument list of a new
    // expression, or null) and the object's table; false for a null table,
    // and false when executer or node is missing (the table is kept).
    virtual bool Init(CCorvelExecuter* executer, TreeNode* node, Symt* table) = 0;
    // Installs the value holder and adds the methods.
    virtual bool CreateInstance(bool refill) = 0;
    virtual bool SetPlugin(void* nativeObject) = 0;
    virtual bool Reserved(void* a, void* b, void* c) = 0;
    // Called right before the binding is discarded.
    virtual void Detach() = 0;
    // No method was added.
    virtual bool IsEmpty() const = 0;
    virtual const std::type_info& GetClassType() const = 0;
    // The held value's type, void without holder.
    virtual const std::type_info& GetValueType() const = 0;
    virtual IValue* GetValue() const = 0;
    // Installs a holder: see ObjectBind::SetValue.
    virtual bool SetValue(IValue* holder, bool refill) = 0;
    // The object the binding belongs to (the derived object for a native
    // part of a script class).
    virtual void SetScriptValue(const CVVal* value) = 0;
    // A value sharing that object; the integer 0 before SetScriptValue.
    virtual CVVal GetScriptValue() const = 0;
};

// What a method value knows of its binding: the binding's table while the
// binding lives. The binding owns the one strong reference.
struct BindingLife {
    Symt* table = nullptr;
};

class ObjectBind : public IObjectBind {
public:
    ObjectBind();
    ~ObjectBind() override;
    ObjectBind(const ObjectBind&) = delete;
    ObjectBind& operator=(const ObjectBind&) = delete;

    bool Init(CCorvelExecuter* executer, TreeNode* node, Symt* table) override;
    bool CreateInstance(bool) override { return false; }
    bool SetPlugin(void*) override { return false; }
    bool Reserved(void*, void*, void*) override { return true; }
    void Detach() override {}
    bool IsEmpty() const override { return m_functors.empty(); }
    const std::type_info& GetClassType() const override { return typeid(*this); }
    const std::type_info& GetValueType() const override;
    IValue* GetValue() const override { return m_value; }
    // The installed holder again: true. Another holder of a different type:
    // deleted, false. Of the same type: replaces the installed one (which is
    // deleted); with refill CreateInstance(true) runs again.
    bool SetValue(IValue* holder, bool refill) override;
    void SetScriptValue(const CVVal* value) override;
    CVVal GetScriptValue() const override;

    virtual bool AddNamedMethod(int32_t atom, int argCount) {
        (void)atom, (void)argCount;
        return false;
    }
    bool AddNamedMethod(const char* name, int argCount);

    // Adds a method to the object's table under the key of the atom and
    // argument count; the binding owns the functor. False for a null
    // functor or before Init.
    bool AddMethod(int32_t atom, int argCount, IFunctor* functor);
    bool AddMethod(const char* name, int argCount, IFunctor* functor);
    // Evaluates the node in the binding's executer; its result value.
    CVVal* EvalArg(TreeNode* node);
    // The new expression's arguments, evaluated, as a table the holder keeps.
    ArgSymt& CreationArguments(CVVal& holder);

    // The executer and the creating node given to Init: valid while the
    // object is being made only. An object kept in the session or global
    // object outlives the run (and the tree) that made it, so methods use
    // CallingExecuter(), the executer running the call.
    CCorvelExecuter* Executer() const { return m_executer; }
    static CCorvelExecuter* CallingExecuter();
    Symt* Table() const { return m_table; }
    Symt* TrackedTable() const { return m_trackedTable; }
    TreeNode* CreatingNode() const { return m_node; }

protected:
    std::deque<std::shared_ptr<IFunctor>> m_functors;
    CCorvelExecuter* m_executer = nullptr;
    Symt* m_trackedTable = nullptr;
    Symt* m_table = nullptr;
    TreeNode* m_node = nullptr;
    Symt* m_scriptObject = nullptr; // not owned
    // The id of a derived object whose native part this binding is (0 for
    // the binding's own table): the part can outlive that object.
    uint32_t m_scriptObjectId = 0;
    IValue* m_value = nullptr;
    std::shared_ptr<BindingLife> m_life;
};

// The function value of a native method: shares the functor; an object
// method also holds the weak link to its binding.
class FunctorFunction final : public IFunction {
public:
    FunctorFunction(std::shared_ptr<IFunctor> functor, std::weak_ptr<BindingLife> life,
                    bool isStatic)
        : m_functor(std::move(functor)), m_life(std::move(life)), m_static(isStatic) {}
    IFunction* Clone() const override { return new FunctorFunction(m_functor, m_life, m_static); }
    FunctionType RuntimeType() const override { return FunctionType::FunctorFunction; }
    int32_t ParamCount() const override { return m_functor->GetArgCount(); }
    int32_t Kind() const override { return 0; }
    bool Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) override;
    // Evaluates the argument list's children, calls the functor and leaves
    // its result (if any) on the argument list. False when the object is
    // gone (the argument list's result is then undefined).
    bool Call(CCorvelExecuter* executer, TreeNode* argumentList);
    const IFunctor* Functor() const { return m_functor.get(); }
    bool IsStatic() const { return m_static; }

private:
    std::shared_ptr<IFunctor> m_functor;
    std::weak_ptr<BindingLife> m_life;
    bool m_static;
};

// A method that reaches files: refused, with the log line "[CORVEL: eval
// error: restricted function '<name>']" and the answer false, when its call
// was parsed by restricted evaluation; otherwise the inner functor runs.
class RestrictedMethodFunctor final : public IFunctor {
public:
    // name: "Class.method" as the log line shows it; takes the functor.
    RestrictedMethodFunctor(const char* name, IFunctor* inner) : m_name(name), m_inner(inner) {}

    const std::type_info& GetFunctorType() const override {
        return typeid(RestrictedMethodFunctor);
    }
    const std::type_info& GetClassType() const override { return m_inner->GetClassType(); }
    const std::type_info& GetResultType() const override { return m_inner->GetResultType(); }
    int GetArgCount() const override { return m_inner->GetArgCount(); }
    void Invoke(TreeNode* argumentList) override;

private:
    const char* m_name;
    std::unique_ptr<IFunctor> m_inner;
};

// Adds a static method to a class object; the function values share the
// functor and the last one deletes it. Deletes the functor and answers
// false when the class value holds no object.
bool AddStaticMethod(CVVal* classObject, const char* name, int argCount, IFunctor* functor);

// The common tail of the class factories: Init (when init is set) and
// CreateInstance(false); the binding is deleted and null returned when
// either fails.
IObjectBind* InitObjectBinding(CCorvelExecuter* executer, TreeNode* node, Symt* table,
                               IObjectBind* binding, bool init = true);

// The binding of a bound script value (its tracked table); false when none.
bool GetObjectBinding(const CVVal& value, IObjectBind*& binding);

// The native object of type T behind a bound script value, or null.
template <class T> T* GetBoundValue(const CVVal& value) {
    IObjectBind* binding = nullptr;
    if (!GetObjectBinding(value, binding))
        return nullptr;
    return ValueAs<T>(binding->GetValue());
}

} // namespace QVB
