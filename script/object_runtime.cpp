// The object runtime: calls by name, method calls, member and path
// access, accessors, `new`, classes and prototypes, and the global scope.
#include "script/object_runtime.h"

#include "script/frame_layout.h"

#include "foundation/nesting_limit.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/language_mode.h"
#include "script/tree_node.h"

#include <set>

using namespace QVB;

namespace QVB {

NativeClassHooks g_nativeClasses;

namespace {

// Names of the fixed globals, the debugger leaves them out of listings.
std::set<int32_t>& InitialGlobals() {
    static std::set<int32_t>* keys = new std::set<int32_t>();
    return *keys;
}

class ScriptObjFn final : public CorvelUserFn {
public:
    ScriptObjFn() : CorvelUserFn("script_obj", false, 0, true) {}
    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        QVBObjRT runtime(executer, callNode);
        runtime.Run();
    }
};
ScriptObjFn s_scriptObj;

void SetStandardPrototype(CVVal& value, int32_t classAtom, CCorvelExecuter* executer) {
    if (!executer || !value.GetObject())
        return;
    const Atoms& a = GetAtoms();
    CVVal& proto = executer->StandardClassObject(
        classAtom == a.array ? CCorvelExecuter::kStdArray : CCorvelExecuter::kStdObject);
    if (proto.IsObject())
        value.GetObject()->SetPrototype(proto);
}

struct SeamInstaller {
    SeamInstaller() { g_setStandardPrototype = SetStandardPrototype; }
} s_seams;

CNorqString KeyName(int32_t key) {
    return key >= 0 ? CNorqString(std::to_string(key)) : AtomToKey(key);
}

} // namespace

CorvelUserFn* ScriptObjectBuiltin() {
    return &s_scriptObj;
}

CVVal* GetGlobalObject(int32_t key) {
    Symt* global = GlobalObjectTable();
    CVVal* v = global->FindEntry(key);
    if (v && v->IsObject())
        return v;
    CVVal object;
    object.NewObject(GetAtoms().object);
    return global->SetOwnProperty(key, object, Symt::kTake);
}

Symt* MakeObjectPath(Symt* start, const std::vector<int32_t>& keys) {
    Symt* t = start;
    for (int32_t key : keys) {
        if (!t)
            return nullptr;
        CVVal* v = t->FindOwnProperty(key, Symt::kOwnOnly);
        if (!v || !v->IsObject()) {
            CVVal object;
            object.NewObject(GetAtoms().object);
            v = t->SetOwnProperty(key, object, Symt::kTake);
        }
        t = v->GetObject();
    }
    return t;
}

bool IsInitialGlobal(int32_t key) {
    return InitialGlobals().count(key) != 0;
}

} // namespace QVB

QVBObjRT::QVBObjRT(CCorvelExecuter* executer, TreeNode* callNode)
    : m_executer(executer), m_callNode(callNode) {}

QVBObjRT::~QVBObjRT() = default;

// ---------------------------------------------------------------------
// Call keys

TreeNode* QVBObjRT::ArgumentList(TreeNode* callNode) {
    if (callNode->HasFlag(kNodeObjectCreation)) {
        TreeNode* c = callNode->GetChild(1);
        return c ? c->GetChild(1) : nullptr;
    }
    return callNode->LastChild();
}

int32_t QVBObjRT::ArgumentCount(TreeNode* callNode) {
    TreeNode* args = ArgumentList(callNode);
    return args ? static_cast<int32_t>(args->ChildCount()) : 0;
}

int32_t QVBObjRT::CallKey(TreeNode* callNode) {
    TreeNode* args = callNode->LastChild();
    TreeNode* name = callNode->GetChild(1);
    if (!args || !name)
        return 0;
    if (args->GetNameKey() == 0)
        args->SetNameKey(CombineKey(name->GetNameKey(), static_cast<int32_t>(args->ChildCount())));
    return args->GetNameKey();
}

void QVBObjRT::SwitchCallKey(TreeNode* callNode) {
    TreeNode* args = callNode->LastChild();
    TreeNode* name = callNode->GetChild(1);
    if (!args || !name)
        return;
    const int32_t atom = name->GetNameKey();
    const int32_t n = static_cast<int32_t>(args->ChildCount());
    if (CallKey(callNode) == atom)
        args->SetNameKey(static_cast<int32_t>(static_cast<uint32_t>(atom) + 16u * n));
    else
        args->SetNameKey(atom);
}

// ---------------------------------------------------------------------
// Calls

namespace {

// A method of a native object read as a value (var m = re.test): a method
// declared with n >= 1 arguments lives under name + 16 n, not under the
// name, so a read that missed the name takes the lowest arity there is.
// The native part of a derived object ("__qvb_parent") is searched too.
CVVal* FindNativeMethodValue(Symt* t, int32_t key) {
    constexpr uint32_t kMaxArity = 16;
    if (key >= 0)
        return nullptr;
    for (int depth = 0; t && depth < 16; ++depth, t = t->SpecialTable(Symt::kParent)) {
        if (!t->TestFlag(Symt::kFlagNativeBound))
            continue;
        for (uint32_t n = 1; n <= kMaxArity; ++n) {
            CVVal* f = t->FindEntry(static_cast<int32_t>(static_cast<uint32_t>(key) + 16u * n));
            if (f && f->IsFunction())
                return f;
        }
    }
    return nullptr;
}

// Runs a function value found in a table. The value is copied first, so
// a script that replaces the member while it runs does not free the
// function under its feet.
// Result the function's answer: false when a value method found through
// a prototype does not apply to the receiver.
bool RunFunctionValue(CCorvelExecuter* ex, const CVVal& found, TreeNode* callNode,
                      CVVal* thisValue) {
    IFunction* fn = found.GetFunction();
    const FunctionType t = fn->RuntimeType();
    if (t == FunctionType::ScriptFn || t == FunctionType::ScriptClosureFn ||
        t == FunctionType::ObjectFunction || t == FunctionType::UserFnCall) {
        // These keep what they need for the call in locals at once.
        return fn->Run(ex, callNode, thisValue);
    }
    CVVal copy(found);
    return copy.GetFunction()->Run(ex, callNode, thisValue);
}

} // namespace

bool QVBObjRT::CallByName(TreeNode* callNode, CVVal* out) {
    CCorvelExecuter* ex = m_executer;
    const Atoms& a = GetAtoms();
    TreeNode* nameNode = callNode->GetChild(1);
    TreeNode* designator = callNode->GetChild(2);
    if (!nameNode || !designator) {
        ex->RaiseError(a.error, "object not found (node size)");
        return false;
    }
    int32_t des = designator->GetNameKey();
    const bool explicitDesignator = des != 0;
    if (!des)
        des = IsFullEcmaMode() ? a.noThis : a.thisKey;
    if (des != a.noThis) {
        // `this` is looked up without creating it; other designators are
        // plain names (the node's lookup cache).
        CVVal* v = des == a.thisKey ? ex->ScopeTable()->Lookup(des, Symt::kNoCreateThis, ex)
                                    : ex->LookupName(designator, des);
        if (v && v->IsObject()) {
            if (explicitDesignator && RunRememberedValueMethod(callNode, *v))
                return false;
            if (!explicitDesignator)
                designator->SetNameKey(des);
            QVBObjRT runtime(ex, callNode);
            // A plain name found just now: the method call does not look
            // it up again (`this` is looked up there as it creates it).
            if (des != a.thisKey)
                runtime.m_receiver = v;
            runtime.Run();
            return false;
        }
        if (explicitDesignator) {
            // The methods run on a copy (their arguments may change the
            // variable); one that changes its receiver is written back.
            CVVal value(v ? *v : CVVal());
            if (!v || !CallValueMethods(value, callNode)) {
                UnknownFunction(callNode);
                return false;
            }
            if (m_receiverChanged) {
                CVVal* now = ex->CurrentScope()->Lookup(des, Symt::kNoCreateThis, ex);
                if (now && !now->IsObjectOrFunction())
                    now->Assign(value, true);
            }
            return false;
        }
        designator->SetNameKey(a.noThis);
    }
    if (!CallPlainFunction(callNode, &out)) {
        UnknownFunction(callNode);
        return false;
    }
    return out != nullptr;
}

bool QVBObjRT::CallPlainFunction(TreeNode* callNode, CVVal** out) {
    CCorvelExecuter* ex = m_executer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        CVVal* f = ex->LookupName(callNode, CallKey(callNode));
        if (f && f->IsFunction()) {
            IFunction* fn = f->GetFunction();
            if (out && *out && fn->RuntimeType() == FunctionType::ScriptFn)
                return static_cast<ScriptFn*>(fn)->RunInto(ex, callNode, nullptr, *out);
            if (out)
                *out = nullptr;
            return RunFunctionValue(ex, *f, callNode, nullptr);
        }
        if (attempt || ArgumentCount(callNode) == 0)
            break;
        SwitchCallKey(callNode);
    }
    return false;
}

bool QVBObjRT::CallValueMethods(CVVal& value, TreeNode* callNode) {
    if (CallValueMethod(value, callNode, CallKey(callNode)))
        return true;
    if (ArgumentCount(callNode) == 0)
        return false;
    SwitchCallKey(callNode);
    return CallValueMethod(value, callNode, CallKey(callNode));
}

void QVBObjRT::UnknownFunction(TreeNode* callNode) {
    TreeNode* nameNode = callNode->GetChild(1);
    m_executer->RaiseError(GetAtoms().error,
                           "unknown function: " + AtomToKey(nameNode ? nameNode->GetNameKey() : 0) +
                               ":" + static_cast<char>('0' + ArgumentCount(callNode)));
}

bool QVBObjRT::CallValueMethod(CVVal& value, TreeNode* callNode, int32_t callKey) {
    CCorvelExecuter* ex = m_executer;
    TreeNode* nameNode = callNode->GetChild(1);
    if (!nameNode)
        return false;
    const int32_t n = ArgumentCount(callNode);
    if (IsLegacyMode()) {
        ExecuterHost* host = GetExecuterHost();
        CorvelValueFn* method = host ? host->FindValueMethod(nameNode->GetNameKey(), n) : nullptr;
        (void)callKey;
        if (!method)
            return false;
        CVValFunction fn(method);
        const bool handled = fn.Run(ex, callNode, &value);
        if (handled && method->m_changesReceiver)
            m_receiverChanged = true;
        return handled;
    }
    int which;
    switch (value.BaseType()) {
    case kTypeString:
        which = CCorvelExecuter::kStdString;
        break;
    case kTypeInt:
    case kTypeDouble:
        which = CCorvelExecuter::kStdNumber;
        break;
    case kTypeUndefined:
    case kTypeNull:
        return false;
    default:
        which = value.IsFunction() ? CCorvelExecuter::kStdFunction : CCorvelExecuter::kStdRoot;
        break;
    }
    Symt* table = ex->StandardClassObject(which).GetObject();
    if (!table)
        return false;
    CVVal* f = table->Lookup(nameNode->GetNameKey(), Symt::kNoGlobal, nullptr);
    if (!f || !f->IsFunction())
        return false;
    CVVal hold(*f); // the method table may change while the method runs
    IFunction* fn = hold.GetFunction();
    const bool handled = fn->Run(ex, callNode, &value);
    if (handled && fn->RuntimeType() == FunctionType::CVValFunction &&
        static_cast<CVValFunction*>(fn)->ValueRegistration()->m_changesReceiver)
        m_receiverChanged = true;
    return handled;
}

bool QVBObjRT::Run() {
    const size_t n = m_callNode->ChildCount();
    if (n == 2) {
        m_callNode->AddFlags(kNodeObjectCreation);
        RunNew();
        return true;
    }
    if (n == 3) {
        RunMethodCall();
        return true;
    }
    m_executer->RaiseError(GetAtoms().error, "object not found (node size)");
    return false;
}

void QVBObjRT::RunMethodCall() {
    CCorvelExecuter* ex = m_executer;
    const Atoms& a = GetAtoms();
    m_nameNode = m_callNode->GetChild(1);
    m_pathNode = m_callNode->GetChild(2);
    m_argumentList = m_callNode->GetChild(3);
    int32_t missing = m_pathNode->GetNameKey();
    CVVal* v = m_receiver ? m_receiver : ex->LookupName(m_pathNode, missing);
    bool found = v != nullptr;
    if (v)
        m_object.Assign(*v, true);
    // The object that holds the value reached, and its key there.
    CVVal holder;
    int32_t heldKey = 0;
    for (TreeNode* segment : m_pathNode->Children()) {
        if (!found || !m_object.IsObject())
            break;
        if (segment->GetNameKey() == a.parentCall) {
            CVVal classValue(m_object);
            if (BaseClassCall(classValue, segment))
                return;
            ex->RaiseError(a.error,
                           "unknown member function: " + AtomToKey(m_nameNode->GetNameKey()));
            return;
        }
        Symt* t = m_object.GetObject();
        int32_t key = segment->GetNameKey();
        if (TreeNode* index = segment->GetChild(1)) {
            ex->Evaluate(index);
            key = index->GetResult().ToPropertyKey(t->IsArray());
        }
        CVVal* next = t->Lookup(key, Symt::kNoGlobal, ex);
        if (!next) {
            found = false;
            missing = key;
            break;
        }
        CVVal hold(*next);
        holder.MoveFrom(m_object);
        heldKey = key;
        m_object.MoveFrom(hold);
    }
    if (!found) {
        ex->RaiseError(a.error, "unknown object: " + KeyName(missing));
        return;
    }
    if (!m_object.IsObject()) {
        if (!CallValueMethods(m_object, m_callNode)) {
            UnknownFunction(m_callNode);
            return;
        }
        if (m_receiverChanged && holder.IsObject()) {
            CVVal* slot = holder.GetObject()->Lookup(heldKey, Symt::kNoGlobal, ex);
            if (slot && !slot->IsObjectOrFunction())
                slot->Assign(m_object, true);
        }
        return;
    }
    int32_t callKey = CallKey(m_callNode);
    if (TreeNode* computed = m_nameNode->GetChild(1)) {
        ex->Evaluate(computed);
        int32_t name = computed->GetResult().ToPropertyKey(m_object.GetObject()->IsArray());
        callKey = CombineKey(name, ArgumentCount(m_callNode));
    }
    if (TryMember(m_object, callKey))
        return;
    if (ArgumentCount(m_callNode) > 0) {
        SwitchCallKey(m_callNode);
        if (TryMember(m_object, CallKey(m_callNode)))
            return;
    }
    // A plain function of that name.
    if (CallPlainFunction(m_callNode))
        return;
    ex->RaiseError(a.error, "unknown member function: " + AtomToKey(m_nameNode->GetNameKey()));
}

namespace {

// A receiver whose method lookup the call's name node may remember: a plain
// table without native part (no arity overloads, no "__qvb_parent" methods),
// so the lookup is its own entries and then its prototype chain.
bool RemembersMethods(Symt* t, int32_t key) {
    return key < 0 && t->Kind() == Symt::kKindSymt && !t->TestFlag(Symt::kFlagNativeBound) &&
           !t->GetSpecial(Symt::kParent);
}

// The method a plain receiver's lookup finds, from what the name node
// remembers, or null: the receiver's own entry at the remembered position,
// or the entry of its prototype when the prototype is the table seen then
// with the same shape (its entries unchanged, so the value pointer is
// valid) and the receiver has no own member of that name (one added later
// shadows the prototype's). The receiver last seen without one needs no
// search while its shape is the same (no entry added since).
CVVal* RememberedMethod(TreeNode* node, Symt* t, int32_t key) {
    TreeNode::LookupCache* c = node->GetLookupCache();
    if (!c || c->key != key)
        return nullptr;
    if (c->slot >= 0)
        return t->EntryAt(c->slot, key);
    if (!c->holder || t->PrototypeTable() != c->holder || c->holder->Shape() != c->shape)
        return nullptr;
    if (c->receiver != t || c->receiverShape != t->Shape()) {
        if (t->FindEntry(key))
            return nullptr;
        c->receiver = t;
        c->receiverShape = t->Shape();
    }
    return c->value;
}

// After a full lookup found the method: remembers where (given up after
// many fills: the call sees receivers of every kind).
void RememberMethod(TreeNode* node, Symt* t, int32_t key, CVVal* found) {
    if (!found || Symt::SpecialIndex(key) >= 0)
        return;
    TreeNode::LookupCache& c = node->MakeLookupCache();
    if (c.off || ++c.fills > 16) {
        c.off = true;
        return;
    }
    c.key = key;
    c.slot = -1;
    c.holder = nullptr;
    c.receiver = nullptr;
    const int32_t position = t->EntryPosition(key);
    if (position >= 0) {
        if (t->Entries()[static_cast<size_t>(position)].value == found)
            c.slot = position;
        return;
    }
    Symt* proto = t->PrototypeTable();
    if (proto && proto != t && proto->Kind() == Symt::kKindSymt && proto->FindEntry(key) == found) {
        c.holder = proto;
        c.shape = proto->Shape();
        c.value = found;
    }
}

} // namespace

// The same method as the full member call would find and run (the receiver
// path is the variable alone, the name is not computed, and the lookup the
// name node remembers still holds), without the receiver's second lookup
// and the general method search.
bool QVBObjRT::RunRememberedValueMethod(TreeNode* callNode, CVVal& receiver) {
    TreeNode* nameNode = callNode->GetChild(1);
    if (callNode->ChildCount() != 3 || nameNode->GetChild(1) || callNode->GetChild(2)->FirstChild())
        return false;
    Symt* t = receiver.GetObject();
    const int32_t key = CallKey(callNode);
    if (!RemembersMethods(t, key))
        return false;
    CVVal* f = RememberedMethod(nameNode, t, key);
    if (!f || !f->IsFunction() || f->GetFunction()->RuntimeType() != FunctionType::CVValFunction)
        return false;
    CorvelValueFn* method = static_cast<CVValFunction*>(f->GetFunction())->ValueRegistration();
    const int32_t count = static_cast<int32_t>(callNode->GetChild(3)->ChildCount());
    if (!method->m_handlesTables || (method->m_argCount != -1 && method->m_argCount != count))
        return false;
    if (count == 0 && method->m_handlesTables == CorvelValueFn::kReadsTables) {
        CVValFunction::RunMethod(method, m_executer, callNode, &receiver);
        return true;
    }
    CVVal self(receiver); // the arguments may assign the variable
    CVValFunction::RunMethod(method, m_executer, callNode, &self);
    return true;
}

bool QVBObjRT::TryMember(CVVal& target, int32_t callKey) {
    Symt* t = target.GetObject();
    int32_t key = callKey;
    const bool native = t->TestFlag(Symt::kFlagNativeBound) && IsEcmaMode();
    if (native)
        key = static_cast<int32_t>(static_cast<uint32_t>(m_nameNode->GetNameKey()) +
                                   16u * static_cast<uint32_t>(ArgumentCount(m_callNode)));
    const bool remember = !m_nameNode->GetChild(1) && RemembersMethods(t, key);
    CVVal* f = remember ? RememberedMethod(m_nameNode, t, key) : nullptr;
    if (!f) {
        f = t->Lookup(key, Symt::kNoGlobal, m_executer);
        if (remember)
            RememberMethod(m_nameNode, t, key, f);
    }
    // Native methods: the exact arity first, then the any-count overload
    // under the plain name.
    if (native && (!f || !f->IsFunction()) && key != m_nameNode->GetNameKey())
        f = t->Lookup(m_nameNode->GetNameKey(), Symt::kNoGlobal, m_executer);
    // The same order for a method of a derived object's native part, when
    // nothing of the script class took the name before it (a receiver the
    // node remembers for has no native part).
    if (!native && !remember && !m_nameNode->GetChild(1))
        f = NativePartMethod(t, m_nameNode->GetNameKey(), ArgumentCount(m_callNode), f);
    if (f && f->IsFunction()) {
        // A value method of a prototype that does not apply answers false:
        // the value methods of the receiver's kind are the next lookup.
        const bool valueMethod = f->GetFunction()->RuntimeType() == FunctionType::CVValFunction;
        if (RunFunctionValue(m_executer, *f, m_callNode, &target) || !valueMethod)
            return true;
    }
    return CallValueMethod(target, m_callNode, callKey);
}

CVVal* QVBObjRT::NativePartMethod(Symt* object, int32_t name, int32_t n, CVVal* found) {
    Symt* part = object->SpecialTable(Symt::kParent);
    if (!part || !part->TestFlag(Symt::kFlagNativeBound) ||
        object->TestFlag(Symt::kFlagNativeBound))
        return found;
    CVVal* plain = part->FindEntry(name);
    CVVal* exact = n > 0 ? part->FindEntry(static_cast<int32_t>(static_cast<uint32_t>(name) +
                                                                16u * static_cast<uint32_t>(n)))
                         : nullptr;
    if (found && found->IsFunction() && found != plain && found != exact)
        return found; // a member of the script class
    if (exact && exact->IsFunction())
        return exact;
    if (plain && plain->IsFunction())
        return plain;
    return found;
}

bool QVBObjRT::BaseClassCall(CVVal& classValue, TreeNode* segment) {
    CCorvelExecuter* ex = m_executer;
    CVVal* self = ex->ScopeTable()->Lookup(GetAtoms().thisKey, Symt::kNoCreateThis, ex);
    if (!self || !self->IsObject())
        return false;
    CVVal target(*self);
    TreeNode* classNode = segment->GetChild(1);
    int32_t classKey = classNode ? classNode->GetNameKey() : classValue.ObjectClassAtom();
    CVVal* baseProto = SetClassPrototype(classKey, &classValue);
    if (!baseProto)
        return false;
    Symt* search = nullptr;
    if (baseProto->GetObject()->TestFlag(Symt::kFlagNativeBound)) {
        search = target.GetObject()->SpecialTable(Symt::kParent);
    } else {
        Symt* p = target.GetObject()->PrototypeTable();
        for (int depth = 0; p && depth < 256; ++depth, p = p->PrototypeTable()) {
            if (p->GetClassKey() == baseProto->GetObject()->GetClassKey()) {
                search = p;
                break;
            }
        }
        if (!search)
            search = baseProto->GetObject();
    }
    if (!search)
        return false;
    const int32_t name = m_nameNode->GetNameKey();
    const int32_t n = ArgumentCount(m_callNode);
    CVVal* f = search->Lookup(name, Symt::kNoGlobal, ex);
    if ((!f || !f->IsFunction()) && n > 0)
        f = search->Lookup(static_cast<int32_t>(static_cast<uint32_t>(name) + 16u * n),
                           Symt::kNoGlobal, ex);
    if (!f || !f->IsFunction())
        return false;
    return RunFunctionValue(ex, *f, m_callNode, &target);
}

// ---------------------------------------------------------------------
// Script function objects

namespace QVB {

int32_t ScriptFn::ParamCount() const {
    TreeNode* params = m_node ? m_node->GetChild(2) : nullptr;
    return params ? static_cast<int32_t>(params->ChildCount()) : 0;
}

namespace {

// The common call of script functions, closures and member functions.
// `this` and the outer scope of a call's activation: a plain function
// called on an object sees the object's members as names.
inline void PrepareActivation(Symt* table, CVVal* thisValue, Symt* outer, bool plain) {
    if (thisValue) {
        table->SetSpecial(Symt::kThis, *thisValue, 0);
        if (plain && thisValue->IsObject())
            outer = thisValue->GetObject();
    } else if (plain) {
        table->SetFlag(Symt::kFlagNoThis);
    }
    if (outer)
        table->SetOuter(outer);
}

// A call in a flat frame: the arguments go straight to their slots, and
// the activation holds only `this`, the outer scope and what goes by name.
void CallInFrame(CCorvelExecuter* ex, const FrameLayout& layout, TreeNode* body,
                 TreeNode* callNode, CVVal* thisValue, Symt* outer, bool plain,
                 int32_t classAtom, CVVal* out) {
    // A plain call of a function that stores nothing by name runs in the
    // shared scope: no activation is made for it.
    bool shared = layout.sharedScope && !thisValue && !outer && plain;
    CVVal activation;
    Symt* table;
    if (shared) {
        table = ex->SharedScope().GetObject();
    } else {
        activation = ex->NewActivation(classAtom);
        table = activation.GetObject();
        PrepareActivation(table, thisValue, outer, plain);
    }
    // The slots are given back however the call ends (a run-time error
    // unwinds through it).
    struct Slots {
        CCorvelExecuter* ex;
        CCorvelExecuter::Frame frame;
        bool pushed = false;
        ~Slots() {
            if (pushed)
                ex->PopFrame();
            else
                ex->ReleaseFrame(frame);
        }
    } slots{ex, ex->ReserveFrame(layout, table)};
    CCorvelExecuter::Frame& frame = slots.frame;
    // As BindArguments: each argument is evaluated (in the caller's frame)
    // and moved to its parameter; missing ones are undefined; a throwing
    // argument ends the call before the body runs.
    TreeNode* args = QVBObjRT::ArgumentList(callNode);
    const size_t argCount = args ? args->ChildCount() : 0;
    const size_t paramCount = layout.paramSlots.size();
    bool thrown = false;
    for (size_t i = 1; i <= argCount; ++i) {
        CVVal value;
        ex->TakeArgument(args->GetChild(i), value);
        if (ex->GetState() & CCorvelExecuter::kException) {
            thrown = true;
            break;
        }
        if (i <= paramCount)
            value.MoveTo(frame.slots[layout.paramSlots[i - 1]]);
    }
    if (!thrown) {
        for (size_t i = argCount + 1; i <= paramCount; ++i)
            frame.slots[layout.paramSlots[i - 1]].SetUndefined();
        frame.present |= layout.paramMask;
        if (shared && g_debuggerActive) {
            // The debugger (started by an argument) is handed an activation
            // of the call's own.
            shared = false;
            activation = ex->NewActivation(classAtom);
            table = activation.GetObject();
            PrepareActivation(table, thisValue, outer, plain);
            frame.activation = table;
        }
        ex->PushFrame(frame);
        slots.pushed = true;
        ex->RunBody(body, shared ? ex->SharedScope() : activation, callNode, out);
    }
    if (thisValue && !thisValue->IsObject() && plain) {
        if (CVVal* t = table->GetSpecial(Symt::kThis))
            t->MoveTo(*thisValue);
    }
    if (!shared)
        ex->ReleaseFrameActivation(activation);
}

void CallScript(CCorvelExecuter* ex, const IFunction* self, TreeNode* definition,
                TreeNode* parameters, TreeNode* body, TreeNode* callNode, CVVal* thisValue,
                Symt* outer, bool plain, int32_t classAtom, CVVal* out = nullptr) {
    if (!g_debuggerActive && !IsLegacyMode()) {
        const FrameLayout& layout = ResolveFrame(definition, parameters, body);
        if (layout.tag) {
            CallInFrame(ex, layout, body, callNode, thisValue, outer, plain, classAtom, out);
            return;
        }
    }
    const CCorvelExecuter::KeptFrame kept = ex->TakeKeptFrame(definition, parameters);
    CVVal activation;
    if (kept.table) {
        activation.AdoptObject(kept.table);
        kept.table->SetClassKey(classAtom);
    } else {
        activation = ex->NewActivation(classAtom);
    }
    Symt* table = activation.GetObject();
    PrepareActivation(table, thisValue, outer, plain);
    if (kept.table)
        ex->BindKept(kept, parameters, QVBObjRT::ArgumentList(callNode));
    else
        ex->BindArguments(definition, parameters, QVBObjRT::ArgumentList(callNode), *table, self);
    if (!(ex->GetState() & CCorvelExecuter::kException))
        ex->RunBody(body, activation, callNode, out);
    if (thisValue && !thisValue->IsObject() && plain) {
        if (CVVal* t = table->GetSpecial(Symt::kThis))
            t->MoveTo(*thisValue);
    }
    ex->EndCall(activation, kept, definition, parameters);
}

} // namespace

bool ScriptFn::Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) {
    return RunInto(executer, callNode, thisValue, nullptr);
}

bool ScriptFn::RunInto(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue,
                       CVVal* out) {
    TreeNode* def = m_node;
    // The tree outlives this call even if the value goes: the executer
    // holds the tree it runs (a switch to another one keeps the one before
    // until it switches back), any other is held here.
    SharedTree keep;
    if (m_tree != executer->CurrentTree())
        keep = m_tree;
    CallScript(executer, this, def, def->GetChild(2), def->GetChild(3), callNode, thisValue,
               nullptr, true, GetAtoms().object, out);
    return true;
}

bool ScriptClosureFn::Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) {
    TreeNode* def = m_node;
    SharedTree keep = m_tree;
    CVVal scope(m_captured); // keeps the captured scope for the call
    Symt* outer = scope.GetObject();
    CVVal activation = executer->NewActivation(0);
    Symt* table = activation.GetObject();
    if (thisValue)
        table->SetSpecial(Symt::kThis, *thisValue, 0);
    if (outer)
        table->SetOuter(outer);
    executer->BindArguments(def, def->GetChild(2), QVBObjRT::ArgumentList(callNode), *table, this);
    executer->RunBody(def->GetChild(3), activation, callNode);
    if (thisValue && !thisValue->IsObject()) {
        if (CVVal* t = table->GetSpecial(Symt::kThis))
            t->MoveTo(*thisValue);
    }
    executer->ReleaseActivation(activation);
    return true;
}

int32_t ObjectFunction::ParamCount() const {
    TreeNode* params = m_node ? m_node->GetChild(1) : nullptr;
    return params ? static_cast<int32_t>(params->ChildCount()) : 0;
}

bool ObjectFunction::Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) {
    TreeNode* node = m_node;
    SharedTree keep; // as ScriptFn::RunInto
    if (m_tree != executer->CurrentTree())
        keep = m_tree;
    CVVal self(thisValue ? *thisValue : CVVal());
    CallScript(executer, this, node, node->GetChild(1), node->GetChild(2), callNode,
               thisValue ? &self : nullptr, self.GetObject(), false, 0);
    return true;
}

} // namespace QVB

// ---------------------------------------------------------------------
// Member and path access

bool QVBObjRT::GetterProtocol(CVVal& object, int32_t key, CVVal* found, CVVal& out) {
    Symt* t = object.GetObject();
    if (!t || !t->TestFlag(Symt::kFlagAccessors))
        return false;
    if (m_executer->ScopeTable()->GetOuter() == t)
        return false;
    if (t->TestFlag(Symt::kFlagGetters) && found && found->IsFunction() &&
        found->GetFunction()->Kind() == kFnKindGetter) {
        CVVal fn(*found);
        m_executer->CallFunction(fn.GetFunction(), out, &object);
        return true;
    }
    if (CVVal* meta = t->FindOwnProperty(GetAtoms().metaGet, Symt::kNoCreateThis)) {
        if (meta->IsFunction()) {
            CVVal fn(*meta);
            CVVal name(KeyName(key));
            m_executer->CallFunction(fn.GetFunction(), out, &object, &name);
            return true;
        }
    }
    return false;
}

bool QVBObjRT::SetterProtocol(CVVal& object, int32_t key, CVVal& value) {
    Symt* t = object.GetObject();
    if (!t || !t->TestFlag(Symt::kFlagAccessors))
        return false;
    if (m_executer->ScopeTable()->GetOuter() == t)
        return false;
    CVVal ignored;
    if (t->TestFlag(Symt::kFlagSetters)) {
        CVVal* f = t->FindOwnProperty(static_cast<int32_t>(static_cast<uint32_t>(key) + 16u), 0);
        if (f && f->IsFunction() && f->GetFunction()->Kind() == kFnKindSetter) {
            CVVal fn(*f);
            m_executer->CallFunction(fn.GetFunction(), ignored, &object, &value);
            return true;
        }
    }
    if (CVVal* meta = t->FindOwnProperty(GetAtoms().metaSet, Symt::kNoCreateThis)) {
        if (meta->IsFunction()) {
            CVVal fn(*meta);
            CVVal name(KeyName(key));
            m_executer->CallFunction(fn.GetFunction(), ignored, &object, &name, &value);
            return true;
        }
    }
    return false;
}

namespace {

// The own entry of a name in a plain table at the position the node
// remembers (objects made alike keep their members at the same positions),
// or null. A plain table answers a name with its own entry before anything
// else, so a hit is what FindOwnProperty and Lookup find.
CVVal* RememberedMember(TreeNode* node, Symt* table, int32_t key) {
    TreeNode::LookupCache* c = node->GetLookupCache();
    if (!c || c->slot < 0 || c->key != key || table->Kind() != Symt::kKindSymt)
        return nullptr;
    return table->EntryAt(c->slot, key);
}

// After a lookup found the value: remembers its position when it is the
// table's own entry (given up after many fills: the node sees tables of
// every layout).
void RememberMember(TreeNode* node, Symt* table, int32_t key, const CVVal* found) {
    if (!found || key >= 0 || table->Kind() != Symt::kKindSymt || Symt::SpecialIndex(key) >= 0)
        return;
    TreeNode::LookupCache& c = node->MakeLookupCache();
    if (c.off || ++c.fills > 16) {
        c.off = true;
        return;
    }
    const int32_t position = table->EntryPosition(key);
    if (position >= 0 && table->Entries()[static_cast<size_t>(position)].value == found) {
        c.key = key;
        c.slot = position;
    }
}

} // namespace

CVVal* QVBObjRT::RememberedPathMember(TreeNode* identifier, CVVal* start) {
    const std::vector<TreeNode*>& segments = identifier->Children();
    if (segments.size() != 1 || !start || !start->IsObject() || segments[0]->GetChild(1))
        return nullptr;
    Symt* t = start->GetObject();
    const int32_t key = segments[0]->GetNameKey();
    if (t->TestFlag(Symt::kFlagAccessors) || key == GetAtoms().prototype)
        return nullptr;
    return RememberedMember(segments[0], t, key);
}

CVVal* QVBObjRT::PathAccess(TreeNode* identifier, CVVal* value, uint32_t flags, bool take) {
    CCorvelExecuter* ex = m_executer;
    const Atoms& a = GetAtoms();
    CVVal& result = identifier->GetResult();
    const int32_t first = identifier->GetNameKey();
    // The first name as a plain name is found (the node's lookup cache).
    CVVal* start = (flags & Symt::kDelete)
                       ? ex->CurrentScope()->Lookup(first, Symt::kDelete, ex)
                       : ex->LookupName(identifier, first);
    const std::vector<TreeNode*>& segments = identifier->Children();
    // One named member of an object found at its remembered position: no
    // script code runs before the entry is read or written, and the object
    // stays held by the variable it was found in, so it needs no reference
    // of its own. Writing undefined (a removal) or a function (an arity key)
    // goes the whole way.
    if (!(flags & Symt::kDelete) && (!value || (!value->IsUndefined() && !value->IsFunction()))) {
        if (CVVal* own = RememberedPathMember(identifier, start)) {
            if (!value) {
                result.Assign(*own, true);
                return &result;
            }
            if (take)
                value->MoveTo(*own);
            else
                own->Assign(*value, true);
            return own;
        }
    }
    CVVal current;
    // One computed index read of a plain table (a[i]): an own element is
    // read at once. A constant or plain-variable index runs no code, so the
    // table stays held by its variable; any other index is evaluated with
    // the table held here (its code may assign the variable). A missing
    // element, a name key or accessors go on to the general read below
    // with the key found here.
    bool indexKeyed = false;
    int32_t indexKey = 0;
    if (!value && segments.size() == 1 && !(flags & Symt::kDelete) && start && start->IsObject() &&
        segments[0]->GetChild(1) && start->GetObject()->Kind() == Symt::kKindSymt) {
        TreeNode* index = segments[0]->GetChild(1);
        Symt* t = start->GetObject();
        const CVVal* position = ex->FastOperand(index);
        if (!position) {
            current.Assign(*start, true);
            ex->Evaluate(index);
            position = &index->GetResult();
        }
        indexKey = position->ToPropertyKey(t->IsArray());
        indexKeyed = true;
        if (indexKey >= 0 && !t->TestFlag(Symt::kFlagAccessors)) {
            CVVal* found = t->EntryAt(indexKey, indexKey); // a dense array's own place
            if (!found)
                found = t->FindEntry(indexKey);
            if (found) {
                result.Assign(*found, true);
                return &result;
            }
        }
    }
    auto notObject = [&](const CVVal* held, size_t at) -> CVVal* {
        // A string and a last computed index: one character of the string.
        if (!value && held && held->IsString() && at + 1 == segments.size() &&
            segments[at]->GetChild(1)) {
            TreeNode* index = segments[at]->GetChild(1);
            ex->Evaluate(index);
            int32_t i = index->GetResult().ToInt();
            const CNorqString& text = held->GetString(ex);
            if (i >= 0 && static_cast<size_t>(i) < text.size()) {
                result.SetBytes(text.data() + i, 1);
                return &result;
            }
        }
        result.SetUndefined();
        if (GetExecuterHost() && GetExecuterHost()->dumpUndefinedValues)
            ex->RaiseError(a.error, "unknown object: " + AtomToKey(first));
        return &result;
    };
    if (!current.IsObject()) {
        if (!start || !start->IsObject())
            return notObject(start, 0);
        current.Assign(*start, true);
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        TreeNode* segment = segments[i];
        const bool last = i + 1 == segments.size();
        Symt* t = current.GetObject();
        int32_t key = segment->GetNameKey();
        if (indexKeyed) {
            key = indexKey;
        } else if (TreeNode* index = segment->GetChild(1)) {
            ex->Evaluate(index);
            key = index->GetResult().ToPropertyKey(t->IsArray());
        }
        if (!last) {
            if (key == a.prototype && value) {
                CVVal* proto = SetClassPrototype(t->GetClassKey(), &current);
                if (!proto)
                    return nullptr;
                CVVal hold(*proto);
                current.MoveFrom(hold);
                continue;
            }
            CVVal* next = (flags & Symt::kDelete) ? nullptr : RememberedMember(segment, t, key);
            if (!next) {
                next = t->Lookup(key, Symt::kNoGlobal | (flags & Symt::kDelete), ex);
                if (!(flags & Symt::kDelete))
                    RememberMember(segment, t, key, next);
            }
            if (!next || !next->IsObject())
                return notObject(next, i + 1);
            CVVal hold(*next);
            current.MoveFrom(hold);
            continue;
        }
        if (value) {
            if (key == a.prototype && value->IsObject()) {
                // C.prototype = object: the object's members (and its own
                // prototype link) go to the prototype object that C's
                // instances get, so they are inherited.
                CVVal* proto = SetClassPrototype(t->GetClassKey(), &current);
                Symt* src = value->GetObject();
                if (!proto || !proto->GetObject() || proto->GetObject() == src)
                    return value;
                Symt* p = proto->GetObject();
                for (const Symt::Entry& e : src->Entries())
                    p->SetOwnProperty(src->PropertyKey(e), *e.value, 0);
                if (CVVal* link = src->GetSpecial(Symt::kPrototype))
                    if (link->GetObject() != p)
                        p->SetPrototype(*link);
                t->SetClassKey(src->GetClassKey());
                return value;
            }
            if (SetterProtocol(current, key, *value))
                return value;
            if ((flags & Symt::kDelete) ||
                (value->IsUndefined() && !(t->IsArray() && t->EntryCount() > 0))) {
                t->Remove(key);
                return nullptr;
            }
            const int32_t valueKey = CCorvelExecuter::ValueKey(key, *value);
            // An existing own member is assigned where it is, as SetProperty
            // does first.
            if (CVVal* own = valueKey == key ? RememberedMember(segment, t, key) : nullptr) {
                if (take)
                    value->MoveTo(*own);
                else
                    own->Assign(*value, true);
                return own;
            }
            CVVal* stored =
                t->SetProperty(valueKey, *value, (take ? Symt::kTake : 0) | Symt::kNoGlobal, ex);
            if (valueKey == key)
                RememberMember(segment, t, key, stored);
            return stored;
        }
        CVVal* found = RememberedMember(segment, t, key);
        if (!found) {
            found = t->FindOwnProperty(key, 0);
            RememberMember(segment, t, key, found);
        }
        if (!found)
            found = FindNativeMethodValue(t, key);
        CVVal got;
        if (GetterProtocol(current, key, found, got)) {
            result.MoveFrom(got);
            return &result;
        }
        if (found)
            result.Assign(*found, true);
        else
            result.SetUndefined();
        return &result;
    }
    // No segments: the first name itself.
    if (value)
        return ex->CurrentScope()->SetProperty(first, *value, take ? Symt::kTake : 0, ex);
    result.Assign(current, true);
    return &result;
}

void QVBObjRT::MemberAccess(TreeNode* node, CVVal* value, bool take) {
    CCorvelExecuter* ex = m_executer;
    const Atoms& a = GetAtoms();
    TreeNode* objectNode = node->GetChild(1);
    TreeNode* member = node->GetChild(2);
    if (!objectNode || !member)
        return;
    ex->Evaluate(objectNode);
    if (ex->GetState() & CCorvelExecuter::kException)
        return;
    CVVal object;
    objectNode->TakeResult(object);
    if (object.IsNull()) {
        node->ReleaseResult();
        return;
    }
    const bool isObject = object.IsObject();
    if (IsIndexMember(member)) {
        IndexAccess(node, object, member->FirstChild(), value, take);
        return;
    }
    const bool isCall = member->GetOp() == NodeOp::Call || member->GetOp() == NodeOp::BuiltinCall;
    // The arguments of a member call are evaluated in the caller's scope
    // and frozen (fixed results) for the call, so the call in the object's
    // scope reads them without evaluating again.
    size_t frozenBase = ex->m_frozen.size();
    const auto UnfreezeArguments = [](CCorvelExecuter* e, size_t base) {
        for (size_t i = base; i < e->m_frozen.size(); ++i)
            if (e->m_frozen[i]->HasFlag(kNodeFrozen))
                e->m_frozen[i]->RemoveFlags(kNodeFrozen | kNodeFixedResult);
        e->m_frozen.resize(base);
    };
    if (isCall) {
        if (member->GetOp() == NodeOp::Call) {
            TreeNode* designator = member->GetChild(2);
            if (designator && designator->GetNameKey() == 0)
                designator->SetNameKey(isObject ? a.thisKey : a.tmpParam);
        }
        TreeNode* args = member->GetOp() == NodeOp::Call ? member->GetChild(3) : member;
        if (args) {
            for (TreeNode* arg : args->Children()) {
                if (arg->HasFlag(kNodeFixedResult))
                    continue;
                ex->Evaluate(arg);
                if (ex->GetState() & CCorvelExecuter::kException) {
                    // A throwing argument ends the call before the method
                    // runs; the exception travels on to the caller's catch.
                    UnfreezeArguments(ex, frozenBase);
                    node->ReleaseResult();
                    return;
                }
                arg->AddFlags(kNodeFixedResult | kNodeFrozen);
                ex->m_frozen.push_back(arg);
            }
        }
    }
    CVVal activation = ex->NewActivation(0);
    Symt* at = activation.GetObject();
    if (isObject) {
        at->SetSpecial(Symt::kThis, object, 0);
        at->SetOuter(object.GetObject());
    } else {
        at->SetOwnProperty(a.tmpParam, object, 0);
    }
    ex->PushThis(activation);
    if (member->GetOp() == NodeOp::Identifier && member->ChildCount()) {
        QVBObjRT runtime(ex, node);
        runtime.PathAccess(member, value, 0, take);
        if (!value)
            member->TakeResult(node->GetResult());
    } else if (member->GetOp() == NodeOp::Identifier) {
        if (value) {
            if (isObject)
                StoreMember(object, member->GetNameKey(), *value, take);
        } else {
            ReadMember(object, member->GetNameKey(), node->GetResult());
        }
    } else if (member->GetOp() == NodeOp::Member) {
        MemberAccess(member, value, take);
        if (!value)
            member->TakeResult(node->GetResult());
    } else {
        ex->Evaluate(member);
        member->TakeResult(node->GetResult());
    }
    UnfreezeArguments(ex, frozenBase);
    ex->PopThis();
    ex->ReleaseActivation(activation);
}

bool QVBObjRT::IsIndexMember(const TreeNode* member) {
    return member->GetOp() == NodeOp::None && member->GetNameKey() == 0 &&
           member->ChildCount() == 1;
}

void QVBObjRT::IndexAccess(TreeNode* node, CVVal& object, TreeNode* index, CVVal* value,
                           bool take) {
    // e[i] after a call, a literal or a parenthesised expression: the index
    // is evaluated in the caller's scope, like the object.
    CCorvelExecuter* ex = m_executer;
    ex->Evaluate(index);
    if (ex->GetState() & CCorvelExecuter::kException)
        return;
    CVVal at;
    index->TakeResult(at);
    Symt* t = object.GetObject();
    if (!t) {
        // A character of a string; anything else has no members.
        if (value)
            return;
        CVVal& result = node->GetResult();
        const int64_t i = at.IsNumber() ? static_cast<int64_t>(at.ToNumber()) : -1;
        if (object.IsString() && at.IsNumber() && i >= 0) {
            const CNorqString& text = object.GetString(ex);
            if (static_cast<uint64_t>(i) < text.size()) {
                result.SetBytes(text.data() + i, 1);
                return;
            }
        }
        result.SetUndefined();
        return;
    }
    const int32_t key = at.ToPropertyKey(t->IsArray());
    if (value)
        StoreMember(object, key, *value, take);
    else
        ReadMember(object, key, node->GetResult());
}

void QVBObjRT::StoreMember(CVVal& object, int32_t key, CVVal& value, bool take) {
    if (SetterProtocol(object, key, value))
        return;
    Symt* t = object.GetObject();
    // Undefined removes the member, except from a non-empty array.
    if (value.IsUndefined() && !(t->IsArray() && t->EntryCount() > 0))
        t->Remove(key);
    else
        t->SetProperty(CCorvelExecuter::ValueKey(key, value), value,
                       (take ? Symt::kTake : 0) | Symt::kNoGlobal, m_executer);
}

void QVBObjRT::ReadMember(CVVal& object, int32_t key, CVVal& result) {
    Symt* t = object.GetObject();
    if (!t) {
        result.SetUndefined(); // a member of a primitive
        return;
    }
    CVVal* found = t->Lookup(key, Symt::kNoGlobal, m_executer);
    if (!found)
        found = FindNativeMethodValue(t, key);
    CVVal got;
    if (GetterProtocol(object, key, found, got))
        result.MoveFrom(got);
    else if (found)
        result.Assign(*found, true);
    else
        result.SetUndefined();
}

// ---------------------------------------------------------------------
// Objects, classes and prototypes

void QVBObjRT::NewObject(int32_t classKey, TreeNode* argumentList, CVVal& target) {
    // A temporary creation node: new <class>(arguments).
    TreeNode creation(NodeOp::BuiltinCall, classKey);
    TreeNode* classId = creation.AppendChild(new TreeNode(NodeOp::Identifier, classKey));
    TreeNode* args = argumentList ? argumentList : new TreeNode(NodeOp::IdList);
    classId->AppendChild(args);
    creation.AppendChild(new TreeNode(NodeOp::Identifier, GetAtoms().tmpParam));
    creation.AddFlags(kNodeObjectCreation);
    // The caller's argument list only hangs in the temporary node: it goes
    // back also when the creation raises an error, else the temporary would
    // delete a node of the caller's tree.
    struct GiveBack {
        TreeNode* classId;
        bool borrowed;
        ~GiveBack() {
            if (borrowed)
                classId->DetachChild(1);
        }
    } giveBack{classId, argumentList != nullptr};
    QVBObjRT runtime(m_executer, &creation);
    runtime.Run();
    creation.TakeResult(target);
}

void QVBObjRT::NewErrorObject(int32_t classKey, const CNorqString& message, CVVal& target) {
    CCorvelExecuter* ex = m_executer;
    CVVal* classValue =
        ex->GlobalTable() ? ex->GlobalTable()->FindOwnProperty(classKey, 0) : nullptr;
    CVVal text(message);
    if (classValue && classValue->IsObjectOrFunction() &&
        (classValue->IsObject() || classValue->IsFunction())) {
        Node_ArgList args(&text);
        NewObject(classKey, &args, target);
        if (target.IsObject())
            return;
    }
    target.NewObject(classKey);
    const Atoms& a = GetAtoms();
    target.GetObject()->SetOwnProperty(a.message, text, 0);
    CVVal name(AtomToKey(classKey));
    target.GetObject()->SetOwnProperty(a.name, name, Symt::kTake);
}

bool QVBObjRT::NewBoundObject(int32_t classKey, void* nativeObject, CVVal& target) {
    target.NewObject(classKey);
    Symt* t = target.GetObject();
    t->SetFlag(Symt::kFlagNativeBound);
    if (g_nativeClasses.createBoundInstance) {
        if (g_nativeClasses.createBoundInstance(classKey, m_executer, nativeObject, t, target)) {
            if (IsEcmaMode()) {
                CVVal* cls =
                    m_executer->CurrentScope()->Lookup(classKey, Symt::kNoOuter, m_executer);
                if (cls)
                    if (CVVal* p = SetClassPrototype(classKey, cls))
                        t->SetPrototype(*p);
            }
            return true;
        }
    }
    t->ClearFlag(Symt::kFlagNativeBound);
    target.SetNull();
    return false;
}

void QVBObjRT::RunNew() {
    CCorvelExecuter* ex = m_executer;
    const Atoms& a = GetAtoms();
    TreeNode* classId = m_callNode->GetChild(1);
    TreeNode* objectId = m_callNode->GetChild(2);
    int32_t classKey = classId->GetNameKey();
    TreeNode* args = classId->GetChild(1);
    bool direct = true;
    CVVal classValue;
    bool haveClass = false;
    if (objectId->ChildCount() > 0) {
        QVBObjRT runtime(ex, m_callNode);
        CVVal* v = runtime.PathAccess(objectId->GetChild(1), nullptr, 0, false);
        if (v && v->IsObjectOrFunction() && (v->IsObject() || v->IsFunction())) {
            classValue.Assign(*v, true);
            haveClass = true;
            if (classValue.IsObject())
                classKey = classValue.ObjectClassAtom();
        }
        direct = false;
    } else if (CVVal* v = ex->CurrentScope()->Lookup(classKey, Symt::kNoOuter, ex)) {
        classValue.Assign(*v, true);
        haveClass = classValue.IsObject() || classValue.IsFunction();
    }
    Symt* table;
    if (classKey == a.postVars)
        table = new DlgvarSymt(classKey, ex->DialogVariablesLink());
    else
        table = Symt::Allocate(classKey, true);
    if (direct && classKey != a.postVars)
        table->SetFlag(Symt::kFlagTyped);
    CVVal object(table);
    m_callNode->SetResult(object);
    const int32_t objectKey = objectId->GetNameKey();
    if (objectKey && objectKey != a.tmpParam)
        ex->CurrentScope()->SetProperty(objectKey, object, Symt::kNoGlobal, ex);

    Symt* classTable = classValue.GetObject();
    if (haveClass && classTable && classTable->Kind() == Symt::kKindStaticSymt) {
        CVVal* proto = SetClassPrototype(classKey, &classValue);
        if (!proto)
            return;
        Symt* p = proto->GetObject();
        if (IsLegacyMode()) {
            table->Clear();
            table->CopyMembers(*p, true, true);
            table->SetClassKey(classKey);
        } else {
            table->CopyFlaggedMembers(*p, kValueReadOnly);
            table->SetFlag(p->GetFlags() & Symt::kAccessorFlags);
        }
        table->SetPrototype(*proto);
        AttachNativePart(p, object, args);
        return;
    }
    // A native class named through a path (a class object below a
    // namespace, such as a plug-in's) is made as when named directly.
    const bool nativeClassObject =
        classValue.IsObject() && classTable && classTable->TestFlag(Symt::kFlagNativeBound);
    if ((direct || nativeClassObject) && g_nativeClasses.isNativeClass &&
        g_nativeClasses.isNativeClass(classKey)) {
        table->ClearFlag(Symt::kFlagTyped);
        table->SetFlag(Symt::kFlagNativeBound);
        if (!g_nativeClasses.createInstance ||
            !g_nativeClasses.createInstance(classKey, ex, args, table, object)) {
            table->ClearFlag(Symt::kFlagNativeBound);
            m_callNode->GetResult().SetNull();
            return;
        }
        if (IsEcmaMode() && haveClass)
            if (CVVal* p = SetClassPrototype(classKey, &classValue))
                table->SetPrototype(*p);
        return;
    }
    if (classKey == a.postVars && !haveClass)
        return; // the dialog variables object needs no class object
    if (haveClass) {
        CVVal* proto = SetClassPrototype(classKey, &classValue);
        if (proto) {
            AttachNativePart(proto->GetObject(), object, args);
            table->SetClassKey(proto->ObjectClassAtom());
            table->SetPrototype(*proto);
            if (classValue.IsFunction()) {
                CVVal function(classValue);
                function.GetFunction()->Run(ex, m_callNode, &object);
            }
            return;
        }
    }
    ex->RaiseError(a.error, "unknown object: " + AtomToKey(classId->GetNameKey()));
}

void QVBObjRT::AttachNativePart(Symt* prototype, CVVal& object, TreeNode* arguments) {
    if (!g_nativeClasses.isNativeClass || !g_nativeClasses.createInstance)
        return;
    int32_t nativeKey = 0;
    for (int depth = 0; prototype && depth < 256; ++depth, prototype = prototype->PrototypeTable())
        if (prototype->TestFlag(Symt::kFlagNativeBound) &&
            g_nativeClasses.isNativeClass(prototype->GetClassKey())) {
            nativeKey = prototype->GetClassKey();
            break;
        }
    if (!nativeKey)
        return;
    // Made as for new of the native class itself (its constructor method
    // runs with the arguments); the binding knows the derived object as
    // its script value. A part that cannot be made leaves the object
    // without one.
    CVVal part(Symt::Allocate(nativeKey, true));
    Symt* t = part.GetObject();
    t->SetFlag(Symt::kFlagNativeBound);
    if (!g_nativeClasses.createInstance(nativeKey, m_executer, arguments, t, object)) {
        t->ClearFlag(Symt::kFlagNativeBound);
        return;
    }
    object.GetObject()->SetSpecial(Symt::kParent, part, Symt::kTake);
}

CVVal* QVBObjRT::SetClassPrototype(int32_t classKey, CVVal* value) {
    CCorvelExecuter* ex = m_executer;
    if (!value || !value->IsObject()) {
        ex->RaiseError(GetAtoms().error, "expression failure near: " + AtomToKey(classKey));
        return nullptr;
    }
    Symt* t = value->GetObject();
    if (t->Kind() == Symt::kKindStaticSymt) {
        CVVal proto;
        proto.NewObject(classKey);
        CVVal* stored = t->SetSpecial(Symt::kPrototype, proto, Symt::kTake);
        const uint8_t saved = g_debuggerActive;
        g_debuggerActive = 0;
        CVVal holder(*stored);
        InstantiateClass(*value, holder);
        g_debuggerActive = saved;
        return t->GetSpecial(Symt::kPrototype);
    }
    if (CVVal* p = t->GetSpecial(Symt::kPrototype))
        if (p->IsObject())
            return p;
    CVVal proto;
    proto.NewObject(classKey);
    Symt* pt = proto.GetObject();
    if (value->IsFunction()) {
        CVVal constructor(value->GetFunction()->Clone());
        pt->SetSpecial(Symt::kConstructor, constructor, Symt::kTake);
    }
    if (IsEcmaMode()) {
        CVVal& base = ex->StandardClassObject(value->IsFunction() ? CCorvelExecuter::kStdFunction
                                                                  : CCorvelExecuter::kStdObject);
        if (base.IsObject() && base.GetObject() != pt && base.GetObject() != t)
            pt->SetPrototype(base);
    }
    return t->SetSpecial(Symt::kPrototype, proto, Symt::kTake);
}

namespace {

// Whether a class and every base down its chain has exactly one base.
bool ChainForm(CCorvelExecuter* ex, Symt* classTable, int depth) {
    if (depth > 32 || !classTable || classTable->Kind() != Symt::kKindStaticSymt)
        return true;
    TreeNode* desc = static_cast<StaticSymt*>(classTable)->Declaration();
    TreeNode* dataCall = desc ? desc->GetChild(2) : nullptr;
    TreeNode* parents = dataCall ? dataCall->GetChild(2) : nullptr;
    size_t n = parents ? parents->ChildCount() : 0;
    if (n == 0)
        return true;
    if (n > 1)
        return false;
    CVVal* base =
        ex->CurrentScope()->Lookup(parents->GetChild(1)->GetNameKey(), Symt::kNoOuter, ex);
    return !base || ChainForm(ex, base->GetObject(), depth + 1);
}

} // namespace

void QVBObjRT::InstantiateClass(CVVal& classValue, CVVal& object) {
    CCorvelExecuter* ex = m_executer;
    Symt* classTable = classValue.GetObject();
    Symt* target = object.GetObject();
    if (!classTable || classTable->Kind() != Symt::kKindStaticSymt || !target)
        return;
    if (ex->CallDepth() >= kMaxCallDepth || nesting::StackLow()) {
        ex->RaiseError(GetAtoms().error, "EXCEPTION_STACK_OVERFLOW!");
        return;
    }
    ++ex->CallDepth();
    StaticSymt* cls = static_cast<StaticSymt*>(classTable);
    TreeNode* desc = cls->Declaration();
    SharedTree keep = cls->Tree();
    TreeNode* dataCall = desc->GetChild(2);
    TreeNode* dataBlock = dataCall ? dataCall->GetChild(1) : nullptr;
    TreeNode* parents = dataCall ? dataCall->GetChild(2) : nullptr;
    TreeNode* fnCall = desc->GetChild(3);
    TreeNode* functions = fnCall ? fnCall->GetChild(1) : nullptr;
    const bool chain = IsEcmaMode() && ChainForm(ex, classTable, 0);
    if (parents) {
        for (size_t i = parents->ChildCount(); i >= 1; --i) {
            const int32_t baseKey = parents->GetChild(i)->GetNameKey();
            if (baseKey == desc->GetNameKey())
                continue;
            CVVal* found = ex->CurrentScope()->Lookup(baseKey, Symt::kNoOuter, ex);
            if (!found || !found->IsObject())
                continue;
            CVVal base(*found);
            if (chain) {
                if (CVVal* p = SetClassPrototype(baseKey, &base)) {
                    target->SetPrototype(*p);
                    target->SetFlag(p->GetObject()->GetFlags() & Symt::kAccessorFlags);
                }
            } else if (base.GetObject()->Kind() == Symt::kKindStaticSymt) {
                InstantiateClass(base, object);
            } else if (base.GetObject()->TestFlag(Symt::kFlagNativeBound)) {
                // A native class: its prototype links the object to it.
                if (CVVal* p = SetClassPrototype(baseKey, &base))
                    if (p->GetObject()->TestFlag(Symt::kFlagNativeBound)) {
                        target->SetPrototype(*p);
                        target->SetFlag(p->GetObject()->GetFlags() & Symt::kAccessorFlags);
                    }
            }
        }
    }
    SharedTree savedTree = ex->CurrentTree();
    ex->SetCurrentTree(keep);
    if (dataBlock) {
        ex->PushThis(object);
        ex->Evaluate(dataBlock);
        ex->PopThis();
    }
    if (functions) {
        const Atoms& a = GetAtoms();
        for (TreeNode* call : functions->Children()) {
            TreeNode* member = call->GetChild(1);
            if (!member)
                continue;
            const uint32_t flags = member->GetFlags();
            int32_t kind = 0;
            if (flags & kNodeGetter)
                kind = kFnKindGetter;
            else if (flags & kNodeSetter)
                kind = kFnKindSetter;
            ObjectFunction* fn = new ObjectFunction(member, keep, kind);
            const int32_t params = fn->ParamCount();
            CVVal value(fn);
            value.SetAttributeFlags(flags & 0x0FF00000u);
            const int32_t name = member->GetNameKey();
            int32_t key = kind ? static_cast<int32_t>(static_cast<uint32_t>(name) + 16u * params)
                               : CombineKey(name, params);
            if (name == a.metaGet || name == a.metaSet)
                key = name;
            target->SetOwnProperty(key, value, Symt::kTake);
            if (kind == kFnKindGetter)
                target->SetFlag(Symt::kFlagAccessors | Symt::kFlagGetters);
            else if (kind == kFnKindSetter)
                target->SetFlag(Symt::kFlagAccessors | Symt::kFlagSetters);
            else if (name == a.metaGet || name == a.metaSet)
                target->SetFlag(Symt::kFlagAccessors);
            if (flags & kNodeStatic)
                target->SetFlag(Symt::kFlagStatics);
        }
    }
    ex->SetCurrentTree(savedTree);
    if (target->TestFlag(Symt::kFlagStatics)) {
        classTable->CopyFlaggedMembers(*target, kNodeStatic);
        target->RemoveFlaggedMembers();
        target->ClearFlag(Symt::kFlagStatics);
    }
    --ex->CallDepth();
}

bool QVBObjRT::SetClassByName(CVVal& object, int32_t classKey) {
    Symt* t = object.GetObject();
    if (!t || t->TestFlag(Symt::kFlagNativeBound))
        return false;
    CVVal* found = m_executer->CurrentScope()->Lookup(classKey, Symt::kNoOuter, m_executer);
    if (!found || !found->IsObject())
        return false;
    CVVal cls(*found);
    CVVal* proto = SetClassPrototype(classKey, &cls);
    if (!proto || proto->GetObject()->TestFlag(Symt::kFlagNativeBound))
        return false;
    t->SetClassKey(classKey);
    t->SetPrototype(*proto);
    t->SetFlag(Symt::kFlagTyped);
    return true;
}

CVVal* QVBObjRT::DefineClassObject(int32_t classKey, const CVVal* base, bool copy,
                                   const CVVal* parent, void (*init)(CCorvelExecuter*, CVVal&),
                                   Symt* scope) {
    CCorvelExecuter* ex = m_executer;
    if (!scope)
        scope = ex->GlobalTable();
    CVVal empty;
    CVVal* classValue = scope->SetOwnProperty(classKey, empty, Symt::kTake);
    classValue->SetObject(Symt::Allocate(classKey, true));
    if (init)
        init(ex, *classValue);
    CVVal* proto = SetClassPrototype(classKey, classValue);
    if (!proto)
        return nullptr;
    Symt* p = proto->GetObject();
    bool copied = false;
    if (copy && base && base->IsObject()) {
        p->Clear();
        p->CopyMembers(*base->GetObject(), false, true);
        p->SetClassKey(classKey);
        copied = true;
    }
    if (!copied && base && base->IsObject())
        p->SetPrototype(*base);
    else if (!copied)
        p->ClearSpecial(Symt::kPrototype);
    if (parent && parent->IsObject())
        p->SetSpecial(Symt::kParent, *const_cast<CVVal*>(parent), 0);
    p->SetFlag(Symt::kFlagClassObject);
    return proto;
}

void QVBObjRT::SetUpGlobalScope(CVVal& global) {
    CCorvelExecuter* ex = m_executer;
    const Atoms& a = GetAtoms();
    Symt* g = global.GetObject();
    g->SetOwnProperty(a.script, global, 0);
    g->SetOwnProperty(a.global, global, 0);

    CVVal math;
    math.NewObject(a.object);
    static const std::pair<const char*, double> kMath[] = {
        {"PI", 3.141592653589793},       {"E", 2.718281828459045},
        {"LN10", 2.302585092994046},     {"LN2", 0.6931471805599453},
        {"LOG2E", 1.4426950408889634},   {"LOG10E", 0.4342944819032518},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    for (const auto& [name, number] : kMath) {
        CVVal v(number);
        math.GetObject()->SetOwnProperty(KeyToAtom(name), v, Symt::kTake);
    }
    g->SetOwnProperty(a.math, math, Symt::kTake);

    // The value-method holder.
    CVVal holder;
    holder.NewObject(a.rootObject);
    if (ExecuterHost* host = GetExecuterHost()) {
        for (CorvelValueFn* method : host->ValueMethods()) {
            CVVal fn(method->SharedFunction());
            holder.GetObject()->SetOwnProperty(
                method->m_nameKey ? method->m_nameKey : KeyToAtom(method->m_name), fn, Symt::kTake);
        }
    }
    ex->StandardClassObject(CCorvelExecuter::kStdRoot).Assign(holder, true);

    if (CVVal* p = DefineClassObject(a.object, nullptr, false, nullptr))
        ex->StandardClassObject(CCorvelExecuter::kStdObject).Assign(*p, true);
    CVVal& objectProto = ex->StandardClassObject(CCorvelExecuter::kStdObject);
    if (CVVal* p = DefineClassObject(a.array, &holder, true, nullptr)) {
        p->GetObject()->SetPrototype(objectProto);
        ex->StandardClassObject(CCorvelExecuter::kStdArray).Assign(*p, true);
    }
    if (CVVal* p = DefineClassObject(a.string, nullptr, false, &holder))
        ex->StandardClassObject(CCorvelExecuter::kStdString).Assign(*p, true);
    if (CVVal* p = DefineClassObject(a.number, nullptr, false, &holder)) {
        CVVal max(1.7e+308), min(5.882352941176471e-308);
        p->GetObject()->SetOwnProperty(KeyToAtom("MAX_VALUE"), max, Symt::kTake);
        p->GetObject()->SetOwnProperty(KeyToAtom("MIN_VALUE"), min, Symt::kTake);
        ex->StandardClassObject(CCorvelExecuter::kStdNumber).Assign(*p, true);
    }
    if (CVVal* p = DefineClassObject(a.function, &holder, true, nullptr)) {
        p->GetObject()->SetPrototype(objectProto);
        ex->StandardClassObject(CCorvelExecuter::kStdFunction).Assign(*p, true);
    }
    if (g_nativeClasses.defineStaticObjects)
        g_nativeClasses.defineStaticObjects(*this, global);

    if (CVVal* errorClass = g->FindOwnProperty(a.error, Symt::kOwnOnly)) {
        static const char* const kErrors[] = {"EvalError",   "RangeError", "ReferenceError",
                                              "SyntaxError", "TypeError",  "URIError"};
        for (const char* name : kErrors) {
            CVVal errorValue(*errorClass);
            CVVal* base = SetClassPrototype(a.error, &errorValue);
            if (!base)
                break;
            CVVal baseCopy(*base);
            DefineClassObject(KeyToAtom(name), &baseCopy, false, nullptr);
        }
    }
    std::set<int32_t>& initial = InitialGlobals();
    if (initial.empty()) {
        std::map<int32_t, const CVVal*> keys;
        g->ListKeys(keys, false, true, true, false);
        for (const auto& kv : keys)
            initial.insert(kv.first);
    }
}
