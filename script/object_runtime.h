// QVBObjRT: calls, member access and object creation of Corvel.
//
// The executer owns one runtime for path and member access; method calls
// and `new` run a temporary one on the stack for the call node being
// evaluated (the built-in "script_obj" of object-creation nodes does the
// same).
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"
#include "script/function.h"
#include "script/symt.h"

#include <cstdint>
#include <vector>

class CCorvelExecuter;
class TreeNode;
struct CSqlParam;

class QVBObjRT {
public:
    QVBObjRT(CCorvelExecuter* executer, TreeNode* callNode);
    ~QVBObjRT();
    // Runs the method call (three children) or object creation (two) of
    // the call node.
    bool Run();

    // A new object of the class in the target; runs the class constructor
    // with the arguments (the argument list's children; may be null).
    void NewObject(int32_t classKey, TreeNode* argumentList, QVB::CVVal& target);
    // A new object of a registered native class around a native object made
    // elsewhere (a plug-in object): the class's binding is made without a
    // creating node and must accept the pointer. On failure the target is
    // null (ECMA modes) or 0 (legacy mode) and the answer false.
    bool NewBoundObject(int32_t classKey, void* nativeObject, QVB::CVVal& target);
    // Defines a class object in the scope (default: the global table);
    // result the class's prototype object.
    QVB::CVVal* DefineClassObject(int32_t classKey, const QVB::CVVal* base, bool copy,
                                  const QVB::CVVal* parent,
                                  void (*init)(CCorvelExecuter*, QVB::CVVal&) = nullptr,
                                  Symt* scope = nullptr);
    // Gives the value a prototype object of the class; result the
    // prototype value, or null.
    QVB::CVVal* SetClassPrototype(int32_t classKey, QVB::CVVal* value);
    // Instantiates a class (its class value) into an object.
    void InstantiateClass(QVB::CVVal& classValue, QVB::CVVal& object);
    // Sets an object's class by name (object literals, stored objects).
    bool SetClassByName(QVB::CVVal& object, int32_t classKey);

    // Dotted paths: reads (value null) or stores. flags: 0x20 delete,
    // 2 own only. Result the value read (the node's result) or stored.
    QVB::CVVal* PathAccess(TreeNode* identifier, QVB::CVVal* value, uint32_t flags, bool take);
    // The own entry a one-member path `o.m` names when the member node
    // remembers its position and the table has no getter, setter or meta
    // handler (start: the value the first name holds); null when the path
    // goes the whole way. Reading or writing it runs no script code.
    static QVB::CVVal* RememberedPathMember(TreeNode* identifier, QVB::CVVal* start);
    // Member access a.m: reads into the node's result, or stores the value.
    void MemberAccess(TreeNode* memberNode, QVB::CVVal* value, bool take);
    // The member part e[i] of a member node: a node without a name whose
    // one child is the index expression.
    static bool IsIndexMember(const TreeNode* member);

    // Call by name f(...) (a call node without a built-in binding).
    // With out: a script function called by its plain name hands its value
    // there (true) instead of leaving it on the call node (false).
    bool CallByName(TreeNode* callNode, QVB::CVVal* out = nullptr);
    // Value methods of a value; false when none answers.
    bool CallValueMethod(QVB::CVVal& value, TreeNode* callNode, int32_t callKey);

    // The call key of a call node (name + 16 n in legacy mode), kept on
    // its argument list.
    static int32_t CallKey(TreeNode* callNode);
    static void SwitchCallKey(TreeNode* callNode);
    static TreeNode* ArgumentList(TreeNode* callNode);
    // The method a call with n arguments reaches in a derived object's
    // native part ("__qvb_parent"), in the native object's order: the
    // exact arity, then the plain name. found is what the ordinary lookup
    // gave; a member of the script class stays.
    static QVB::CVVal* NativePartMethod(Symt* object, int32_t name, int32_t n, QVB::CVVal* found);
    static int32_t ArgumentCount(TreeNode* callNode);

    // Global scope set-up of an executer's own global object.
    void SetUpGlobalScope(QVB::CVVal& global);
    // A new object of an error class with the message (a plain object of
    // the class with "message" and "name" when the class is not defined).
    void NewErrorObject(int32_t classKey, const CNorqString& message, QVB::CVVal& target);

    // The accessor protocols; true when an accessor handled the access.
    bool GetterProtocol(QVB::CVVal& object, int32_t key, QVB::CVVal* found, QVB::CVVal& out);
    bool SetterProtocol(QVB::CVVal& object, int32_t key, QVB::CVVal& value);

    // SQL parameters from a script array (element order): undefined and
    // null become NULL, booleans, integers and doubles keep their type,
    // every other value is its text. False when the value is no array.
    static bool SqlParameterList(const QVB::CVVal& parameters, std::vector<CSqlParam>& out);
    // The same for the parameter argument of the database calls: only a
    // value holding an array object (Symt::IsArray) gives a list.
    static bool SqlParameterArray(const QVB::CVVal& value, std::vector<CSqlParam>& out);
    // The SQL text with each "?" filled from the array as a literal, for
    // logs and drivers that cannot bind (outside quotes and comments only).
    // Without parameters the text is copied. Result whether the output is
    // non-empty (without an array: whether one was given and the text is
    // not empty).
    static bool BindSqlParameters(const QVB::CVVal* parameters, const QVB::CVVal& sql,
                                  QVB::CVVal& out);

private:
    // Call by name, step 4: a function found by the call key in the
    // current scope (one switch of the key).
    // A script function's value goes to out when given; out is reset to
    // null when the value is on the call node instead.
    bool CallPlainFunction(TreeNode* callNode, QVB::CVVal** out = nullptr);
    // Value methods with one switch of the call key.
    bool CallValueMethods(QVB::CVVal& value, TreeNode* callNode);
    void UnknownFunction(TreeNode* callNode);
    void RunNew();
    void RunMethodCall();
    // A method call on a plain table held by a variable whose name node
    // remembers a value method that handles every table: runs it and
    // answers true; false (nothing run) for any other call.
    bool RunRememberedValueMethod(TreeNode* callNode, QVB::CVVal& receiver);
    // A member of an object value: stored (setter protocol first; undefined
    // removes it) or read into result (getter protocol; undefined when
    // missing or when the value holds no object).
    void StoreMember(QVB::CVVal& object, int32_t key, QVB::CVVal& value, bool take);
    void ReadMember(QVB::CVVal& object, int32_t key, QVB::CVVal& result);
    void IndexAccess(TreeNode* node, QVB::CVVal& object, TreeNode* index, QVB::CVVal* value,
                     bool take);
    bool TryMember(QVB::CVVal& target, int32_t callKey);
    bool BaseClassCall(QVB::CVVal& classValue, TreeNode* segment);
    void ConstructNative(Symt* table, QVB::CVVal& object, int32_t classKey, TreeNode* arguments);
    // A derived script class: when a table of the prototype chain is
    // native-bound, the object gets a native part of that class in a table
    // of its own, kept as its "__qvb_parent".
    void AttachNativePart(Symt* prototype, QVB::CVVal& object, TreeNode* arguments);

    CCorvelExecuter* m_executer;
    TreeNode* m_callNode;
    TreeNode* m_nameNode = nullptr;
    TreeNode* m_pathNode = nullptr;
    TreeNode* m_argumentList = nullptr;
    QVB::CVVal m_object;
    // The value of the call's designator when the caller has looked it up.
    QVB::CVVal* m_receiver = nullptr;
    // Set when a value method that changes its receiver (trimLeft ...) ran
    // on a copy that must be written back to where the value came from.
    bool m_receiverChanged = false;
};

namespace QVB {

// The member object of the process-wide global object table under a key,
// created as an empty Object when missing.
CVVal* GetGlobalObject(int32_t key);
// Walks the keys from the table, replacing missing or non-object members
// by new empty objects; returns the last table.
Symt* MakeObjectPath(Symt* start, const std::vector<int32_t>& keys);
// Whether the key names one of the fixed globals that every global table
// starts with (the debugger leaves them out of its listings).
bool IsInitialGlobal(int32_t key);

// The class registry of native classes (the native bindings install it);
// null until then.
struct NativeClassHooks {
    // Whether a class key names a native class.
    bool (*isNativeClass)(int32_t classKey) = nullptr;
    // Creates and attaches a native instance for a new object; false when
    // none could be made.
    bool (*createInstance)(int32_t classKey, CCorvelExecuter* executer, TreeNode* arguments,
                           Symt* table, CVVal& object) = nullptr;
    // The same for a native object made elsewhere: the binding is made
    // without creating node and is handed the pointer (SetPlugin), which it
    // must accept.
    bool (*createBoundInstance)(int32_t classKey, CCorvelExecuter* executer, void* nativeObject,
                                Symt* table, CVVal& object) = nullptr;
    // Defines the static objects of the native classes in the global table.
    void (*defineStaticObjects)(QVBObjRT& runtime, CVVal& global) = nullptr;
    // The script engine was made (the registry starts) or is going away
    // (the registry ends, removing the bindings left).
    void (*engineStarted)() = nullptr;
    void (*engineStopped)() = nullptr;
    // The atoms of the registered classes, ascending (the engine's
    // function listing).
    std::vector<int32_t> (*classAtoms)() = nullptr;
};
extern NativeClassHooks g_nativeClasses;

// The built-in "script_obj": runs its call node through a temporary
// object runtime. Registered with the built-ins.
CorvelUserFn* ScriptObjectBuiltin();
// Makes sure the session-data built-ins (_getsessiondata, _setsessiondata)
// are linked in and registered.
void LinkSessionDataBuiltins();
// The same for Object.fromDatabase.
void LinkFromDatabaseBuiltin();

} // namespace QVB
