// The registry of native script classes and of the bindings of live
// script objects of those classes.
//
// A script's `new X(...)` reaches native code only through it: the
// interpreter asks it to create an instance of the class atom X, the
// registry calls X's factory and records the resulting binding under the
// new object's table until that table is destroyed. It also defines the
// class object of each class in every executer's global scope (below a
// namespace path when one was given) and lets the class add its static
// methods there.
//
// One registry exists while a script engine lives (the engine creates it
// at start-up and deletes it with itself). It takes no lock: every call
// comes from a script run under the engine's lock. Only the static methods
// it learns once per class have a lock of their own.
#pragma once

#include "script/cvval.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CCorvelExecuter;
class QVBObjRT;
class Symt;
class TreeNode;

namespace QVB {

class IFunction;
class IObjectBind;

class ClassRegistry {
public:
    using Factory = IObjectBind* (*)(CCorvelExecuter* executer, TreeNode* node, Symt* table);
    // Adds the class's static methods to its class object.
    using StaticInit = void (*)(CVVal* classObject);

    struct ClassEntry {
        Factory factory = nullptr;
        StaticInit staticInit = nullptr;
        std::vector<int32_t> nameSpace; // keys below the global object
        bool restricted = false;        // refused to restricted evaluation
    };

    // Registers the built-in classes.
    ClassRegistry();
    // Removes every binding left.
    ~ClassRegistry();
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // The registry of the running engine, or null.
    static ClassRegistry* Get();
    // Made and dropped with the script engine (the hooks call them).
    static void Create();
    static void Destroy();

    // False (nothing changes) for a null factory, an atom that is not a
    // name, or a class that is already registered. nameSpace: a dotted
    // path (null or "" for the global scope). A class is restricted when
    // asked or when its name is one of the engine's restricted names.
    bool RegisterClass(const char* name, Factory factory, StaticInit staticInit = nullptr,
                       const char* nameSpace = nullptr, bool restricted = false);
    bool RegisterClassAtom(int32_t atom, Factory factory, StaticInit staticInit = nullptr,
                           const char* nameSpace = nullptr, bool restricted = false);
    bool IsRegistered(int32_t atom) const { return m_classes.count(atom) != 0; }
    const std::map<int32_t, ClassEntry>& Classes() const { return m_classes; }

    // The binding made by the class's factory, or null (unknown class,
    // failed factory, or a restricted class created by restricted code).
    IObjectBind* CreateInstance(int32_t atom, CCorvelExecuter* executer, TreeNode* node,
                                Symt* table);
    // Records a binding; a table that already has one keeps it (the new
    // binding is discarded).
    void AddInstance(Symt* table, IObjectBind* binding);
    IObjectBind* FindBinding(const Symt* table) const;
    // Detaches and deletes the binding of the table, if any.
    void RemoveInstance(Symt* table);
    size_t InstanceCount() const { return m_instances.size(); }

    // Defines the class objects in the executer's global object.
    void DefineStaticObjects(QVBObjRT& runtime, CVVal& global);
    // Defines the class object of one class below the global object (the
    // objects of its namespace path made as needed), unless the namespace
    // already has a member of the class's name.
    void DefineStaticObject(QVBObjRT& runtime, Symt* global, int32_t atom);

private:
    // What a class's static init adds to a class object, learned from one
    // run of the init on a scratch object. When it added native static
    // methods only, later class objects hold those same functions: the
    // init would name, allocate and insert each method anew in every
    // script run.
    struct ReleaseMethod {
        void operator()(IFunction* fn) const;
    };
    using SharedMethod = std::unique_ptr<IFunction, ReleaseMethod>;
    struct StaticMembers {
        bool copyable = false;
        std::vector<std::pair<int32_t, SharedMethod>> methods;
    };
    const StaticMembers& LearnStaticMembers(int32_t atom, const ClassEntry& entry);
    void AddStaticMembers(int32_t atom, const ClassEntry& entry, CVVal* classObject);

    std::map<int32_t, ClassEntry> m_classes;
    std::map<const Symt*, IObjectBind*> m_instances;
    // Learned once per class; runs of executers on several threads may
    // define class objects at the same time.
    std::mutex m_staticMutex;
    std::map<int32_t, std::shared_ptr<const StaticMembers>> m_staticMembers;
};

// Installs the interpreter's hooks of the native classes (class test,
// creation, class objects, instance removal) and the engine's start and
// end of the registry. Call once before the engine is made; the program
// and the tests call it, which also links the bindings in.
void InstallNativeBindings();

// A registration of classes from a library above the bindings (the HTTP
// server's request classes), run by every new registry after the built-in
// classes. Call before the engine starts; a registration given twice runs
// once.
void ProvideClasses(void (*registration)(ClassRegistry& registry));

} // namespace QVB
