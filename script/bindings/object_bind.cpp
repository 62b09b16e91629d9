// The binding base, the method function values and the argument tables.
#include "script/bindings/object_bind.h"

#include "foundation/log_file.h"
#include "script/bindings/class_registry.h"
#include "script/executer.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cmath>

namespace QVB {

// The smallest count that gets its own arity key differs by kind. An object's method with 0
// arguments is stored under the plain atom, while a static one with 0 goes under ArityKey(atom,
// 0), and only a negative count keeps the plain atom.
int32_t MethodKey(int32_t atom, int argCount, bool forStatic) {
    const bool plain = forStatic ? argCount < 0 : argCount < 1;
    if (plain)
        return atom;
    return ArityKey(atom, argCount);
}

bool ToExactInt64(const CVVal& v, int64_t& out) {
    const double d = v.IsNumber() && v.HasDoubleForm() ? v.RawDouble() : v.ToNumber(false);
    if (std::isnan(d))
        return false;
    const double t = std::trunc(d);
    // 2^63 is the first double outside the range.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return false;
    // The range test has to come first: casting a double outside the 64-bit range is undefined
    // behaviour. It also turns away both infinities.
    const int64_t n = static_cast<int64_t>(t);
    if (static_cast<double>(n) != d)
        return false;
    out = n;
    return true;
}

void MakeArgumentTable(TreeNode* argumentList, CVVal& holder) {
    ArgSymt* table = new ArgSymt(GetAtoms().array, false);
    // From here the holder keeps the table alive, so references into the table are good only while
    // the caller's holder exists. A null list still gives a valid, empty table.
    holder.SetObject(table);
    if (argumentList)
        for (TreeNode* child : argumentList->Children())
            table->Push(child->GetResult());
    table->SetFlag(Symt::kFlagFixedSize);
}

// The reference points into the table or at the shared undefined constant; it must not be kept
// past the table's holder.
const CVVal& Arg(ArgSymt& args, int32_t i) {
    const CVVal* v = args.FindEntry(i);
    return v ? *v : UndefinedValue();
}

CNorqString ArgText(ArgSymt& args, int32_t i) {
    const CVVal* v = args.FindEntry(i);
    return v ? v->GetString() : CNorqString();
}

void QVBStaticArgsFunctor::Invoke(TreeNode* argumentList) {
    if (!argumentList)
        return;
    if (argumentList->HasFlag(kNodeRestricted)) {
        Log() << "[CORVEL: eval error: restricted static function '"
              << AtomToKey(argumentList->GetNameKey()) << "']\n";
        argumentList->GetResult().Assign(UndefinedValue(), true);
        return;
    }
    CVVal holder;
    MakeArgumentTable(argumentList, holder);
    // The function returns by value, and its result reaches the list only after it has finished,
    // so the arguments it reads are not disturbed by the store.
    CVVal result = m_function(*static_cast<ArgSymt*>(holder.GetObject()));
    argumentList->GetResult().MoveFrom(result);
}

// ---------------------------------------------------------------------
// ObjectBind

ObjectBind::ObjectBind() : m_life(std::make_shared<BindingLife>()) {}

ObjectBind::~ObjectBind() {
    // Method values copied out of the object see the link expire first.
    m_life.reset();
    while (!m_functors.empty())
        m_functors.pop_back(); // last added first
    delete m_value;
}

// A null table fails before any field changes. A null executer or node also fails, but only after
// the fields are set; InitObjectBinding then deletes the binding.
bool ObjectBind::Init(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    if (!table)
        return false;
    m_executer = executer;
    m_node = node;
    m_table = table;
    m_trackedTable = table->TestFlag(Symt::kFlagTracked) ? table : nullptr;
    // Method values reach the object through this shared record, not through the binding itself.
    m_life->table = table;
    return executer && node;
}

const std::type_info& ObjectBind::GetValueType() const {
    return m_value ? m_value->GetType() : typeid(void);
}

// Takes ownership of the holder, even on refusal. Once a value is held its type is fixed: a null
// holder or one of another type is refused, the rejected holder deleted and the old value kept.
bool ObjectBind::SetValue(IValue* holder, bool refill) {
    if (holder == m_value)
        return true;
    if (m_value) {
        if (!holder || holder->GetType() != m_value->GetType()) {
            delete holder;
            return false;
        }
        delete m_value;
    }
    m_value = holder;
    if (refill)
        CreateInstance(true);
    return true;
}

void ObjectBind::SetScriptValue(const CVVal* value) {
    m_scriptObject = value ? value->GetObject() : nullptr;
    // A derived object holds its native part, but a script that kept the
    // part ("__qvb_parent") lets it outlive the object: the object is
    // found again by its id, which ends with it.
    m_scriptObjectId = m_scriptObject && m_scriptObject != m_table ? m_scriptObject->ObjectId() : 0;
}

// An id of 0 means the object is the binding's own table or none, and the stored pointer is used
// directly. Otherwise the pointer is never followed, and an id that finds nothing gives an empty
// value.
CVVal ObjectBind::GetScriptValue() const {
    Symt* object = m_scriptObjectId ? Symt::FindByObjectId(m_scriptObjectId) : m_scriptObject;
    return object ? CVVal(object) : CVVal();
}

bool ObjectBind::AddNamedMethod(const char* name, int argCount) {
    if (!name)
        return false;
    return AddNamedMethod(KeyToAtom(name), argCount);
}

bool ObjectBind::AddMethod(int32_t atom, int argCount, IFunctor* functor) {
    if (!functor)
        return false;
    // Wrapping the functor before the table test means it is freed when there is no table yet, as
    // before Init.
    std::shared_ptr<IFunctor> shared(functor);
    if (!m_table)
        return false;
    // The function value shares the functor but gets only a link to the object's life, so a script
    // holding the method does not keep the binding alive.
    CVVal fn(static_cast<IFunction*>(new FunctorFunction(shared, m_life, false)));
    m_table->SetOwnProperty(MethodKey(atom, argCount), fn, Symt::kTake);
    m_functors.push_back(std::move(shared));
    return true;
}

bool ObjectBind::AddMethod(const char* name, int argCount, IFunctor* functor) {
    return AddMethod(KeyToAtom(name), argCount, functor);
}

// The executer running now, which can differ from m_executer, the one given at Init.
CCorvelExecuter* ObjectBind::CallingExecuter() {
    return CCorvelExecuter::Current();
}

CVVal* ObjectBind::EvalArg(TreeNode* node) {
    if (!node)
        return nullptr;
    if (m_executer)
        m_executer->Evaluate(node);
    return &node->GetResult();
}

// Evaluates the creation arguments anew on each call, so their side effects repeat; the returned
// table lives as long as the holder.
ArgSymt& ObjectBind::CreationArguments(CVVal& holder) {
    if (m_node)
        for (TreeNode* child : m_node->Children())
            EvalArg(child);
    MakeArgumentTable(m_node, holder);
    return *static_cast<ArgSymt*>(holder.GetObject());
}

// ---------------------------------------------------------------------
// Method function values

bool FunctorFunction::Call(CCorvelExecuter* executer, TreeNode* argumentList) {
    if (!argumentList)
        return false;
    if (executer)
        for (TreeNode* child : argumentList->Children()) {
            executer->Evaluate(child);
            if (executer->GetState() & CCorvelExecuter::kException)
                return false;
        }
    // Clears what an earlier run of the same call left, so a void member or a refused argument
    // conversion does not hand on an old result.
    argumentList->ReleaseResult();
    CVVal keep; // the object stays alive while its member runs
    if (!m_static) {
        std::shared_ptr<BindingLife> life = m_life.lock();
        if (!life || !life->table) {
            argumentList->GetResult().Assign(UndefinedValue(), true);
            return false;
        }
        keep.ShareObject(life->table);
    }
    std::shared_ptr<IFunctor> functor = m_functor; // survives a replaced member
    functor->Invoke(argumentList);
    // True means the functor was invoked, not that the member ran: Invoke gives no sign when an
    // argument refuses conversion.
    return true;
}

bool FunctorFunction::Run(CCorvelExecuter* executer, TreeNode* callNode, CVVal* thisValue) {
    (void)thisValue; // a method always acts on the object it was added to
    TreeNode* list = QVBObjRT::ArgumentList(callNode);
    Call(executer, list);
    // A void member leaves no result on the list, and the call node's result is then not touched
    // here. Call's own answer is ignored.
    if (list && list->ResultPtr())
        list->TakeResult(callNode->GetResult());
    return true;
}

void RestrictedMethodFunctor::Invoke(TreeNode* argumentList) {
    if (argumentList && argumentList->HasFlag(kNodeRestricted)) {
        Log() << "[CORVEL: eval error: restricted function '" << m_name << "']\n"
              << LogFlushIfEnabled;
        // A refused object method yields false, whereas a refused static function yields
        // undefined.
        argumentList->GetResult().SetBool(false);
        return;
    }
    m_inner->Invoke(argumentList);
}

// Owns the functor from entry: each failing path deletes it, so callers must not use or free it
// afterwards.
bool AddStaticMethod(CVVal* classObject, const char* name, int argCount, IFunctor* functor) {
    if (!classObject || !classObject->IsObject()) {
        delete functor;
        return false;
    }
    if (!functor)
        return false;
    if (!name) {
        delete functor;
        return false;
    }
    std::shared_ptr<IFunctor> shared(functor);
    // The empty life link is never consulted, because the static flag makes Call skip the object
    // check.
    CVVal fn(static_cast<IFunction*>(new FunctorFunction(shared, {}, true)));
    classObject->GetObject()->SetOwnProperty(MethodKey(KeyToAtom(name), argCount, true), fn,
                                             Symt::kTake);
    return true;
}

IObjectBind* InitObjectBinding(CCorvelExecuter* executer, TreeNode* node, Symt* table,
                               IObjectBind* binding, bool init) {
    if (!binding)
        return nullptr;
    if (init) {
        // Init must run first, since it sets the table that AddMethod needs. If either step fails
        // the binding is deleted, and the caller's pointer is then dead.
        if (!binding->Init(executer, node, table) || !binding->CreateInstance(false)) {
            delete binding;
            return nullptr;
        }
    }
    return binding;
}

// The binding found stays in the registry's hands and must not be deleted by the caller; on false
// it is null.
bool GetObjectBinding(const CVVal& value, IObjectBind*& binding) {
    binding = nullptr;
    Symt* table = value.GetTrackedObject();
    ClassRegistry* registry = ClassRegistry::Get();
    if (!table || !registry)
        return false;
    binding = registry->FindBinding(table);
    return binding != nullptr;
}

} // namespace QVB
