// The Corvel interpreter: node evaluation, statements, declarations,
// assignments, control flow, script exceptions and run-time errors.
#include "script/executer.h"

#include "script/frame_layout.h"

#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/nesting_limit.h"
#include "foundation/store.h"
#include "script/executer_add_on.h"
#include "script/language_mode.h"
#include "script/object_runtime.h"
#include "script/script_pools.h"
#include "script/syntax_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace QVB;

namespace QVB {

// Runs a parsed script by walking its tree. Run prepares the global object, then runs the included
// units and the script itself; Evaluate sends a node to its handler, which leaves the value on the
// node or, through EvalValue, directly in the parent's value. Return, break, continue and script
// exceptions are bits in m_state, tested after each step, while a returned or thrown value travels
// on m_valueStack. Names are resolved from m_scope, which PushThis and PopThis keep in step with
// the stack of this-values. An error outside a script try is a C++ exception that Run catches.
uint8_t g_debuggerActive = 0;
// Polled by the blocks and loops of any executer on any thread. A run does not clear it when it
// starts, so it goes on stopping code until the engine resets it.
std::atomic<uint8_t> g_stopRequested{0};
// An optional second stop flag owned by the application; null means there is none. NoteStopRequest
// reads it at the end of each block.
int32_t* g_applicationStopFlag = nullptr;
// Called before a node with a source position is evaluated. An answer of false ends the debugging:
// the caller then clears g_debuggerActive and the script runs on at full speed.
bool (*g_debuggerOnStatement)(TreeNode* node, CCorvelExecuter* executer) = nullptr;
bool (*g_debuggerStart)(CCorvelExecuter* executer, bool toBreakpoint) = nullptr;
void (*g_debuggerPushCallFrame)(CCorvelExecuter* executer, Symt* scope) = nullptr;

namespace {
ExecuterHost* s_host = nullptr;
// Counts the executers of all threads together. ExecScript and AfterRun take a count of zero as
// the sign that no tree is in use and that caches may be cleared and garbage collected.
std::atomic<int32_t> s_activeExecuters{0};
Symt* s_globalObjectTable = nullptr;

Atoms MakeAtoms() {
    Atoms a{};
    a.thisKey = KeyToAtom("this");
    a.noThis = KeyToAtom("no this");
    a.arguments = KeyToAtom("arguments");
    a.constructor = KeyToAtom("constructor");
    a.prototype = KeyToAtom("prototype");
    a.parent = KeyToAtom("__qvb_parent");
    a.metaGet = KeyToAtom("meta get");
    a.metaSet = KeyToAtom("meta set");
    a.callee = KeyToAtom("callee");
    a.tmpParam = KeyToAtom("__qvb_tmp_param");
    a.parentCall = KeyToAtom("__qvb_parent_call");
    a.global = KeyToAtom("_global");
    a.script = KeyToAtom("_script");
    a.scriptObj = KeyToAtom("script_obj");
    a.staticObject = KeyToAtom("static_object");
    a.rootObject = KeyToAtom("root_object");
    a.postVars = KeyToAtom("PostVars");
    a.object = KeyToAtom("Object");
    a.array = KeyToAtom("Array");
    a.string = KeyToAtom("String");
    a.number = KeyToAtom("Number");
    a.function = KeyToAtom("Function");
    a.boolean = KeyToAtom("Boolean");
    a.error = KeyToAtom("Error");
    a.length = KeyToAtom("length");
    a.message = KeyToAtom("message");
    a.name = KeyToAtom("name");
    a.echoBuffer = KeyToAtom("echoBuffer");
    a.math = KeyToAtom("Math");
    a.scriptObjBody = KeyToAtom("script_obj_body");
    a.scriptObjData = KeyToAtom("script_obj_data");
    a.scriptObjFn = KeyToAtom("script_obj_fn");
    a.tmpScript = KeyToAtom("__qvb_tmp_script");
    a.storedObjectType = KeyToAtom("__stored_object_type");
    a.regexp = KeyToAtom("RegExp");
    a.undefined = KeyToAtom("undefined");
    return a;
}

// A value taken out of a child: fixed value nodes keep theirs.
inline void TakeChild(TreeNode* child, CVVal& target) {
    // Evaluate does nothing for a Value node, so its value exists only once. Moving it out would
    // leave the next evaluation of the same literal with an empty value; hence the copy.
    if (child->RuntimeType() == NodeClass::Value) {
        target.Assign(child->GetResult(), true);
        return;
    }
    child->TakeResult(target);
}

// target = value; a plain integer (no cached text, no attributes) without
// the general assignment.
inline void CopyValue(CVVal& target, const CVVal& value) {
    if (value.GetTypeWord() == kTypeInt && !target.IsReadOnly())
        target.SetInt(value.RawInt());
    else
        target.Assign(value, true);
}

inline void ClearNodeResult(TreeNode* node) {
    // ResultPtr is null for a node that has no result, and such a node needs no clearing. Setting
    // the integer 0 drops the reference but keeps the value object for the next evaluation.
    if (CVVal* r = node->ResultPtr())
        r->SetInt(0);
}

// Values an aborted run left on the nodes of its tree (a callee waiting for
// its call, a half-built argument) are dropped: a function or object among
// them holds the tree, which would then keep itself alive in a cycle.
// Constant nodes keep theirs.
void ClearAbortedResults(TreeNode* root) {
    // The walk keeps its own list of pending nodes, so a deeply nested tree costs heap memory and
    // not call stack, which may just have run short.
    std::vector<TreeNode*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        TreeNode* node = pending.back();
        pending.pop_back();
        CVVal* r = node->ResultPtr();
        // Only objects and functions can lead back to the tree. Numbers and texts cannot form a
        // cycle and stay where they are until the node is evaluated again.
        if (r && !node->HasFlag(kNodeFixedResult) && (r->IsObject() || r->IsFunction()))
            r->SetInt(0);
        for (TreeNode* child : node->Children())
            pending.push_back(child);
    }
}

// Function definition nodes remember whether their body reads
// `arguments`, so calls of the others build no arguments array.
constexpr uint32_t kNodeArgumentsScanned = 0x40000;
// Means something only together with kNodeArgumentsScanned; without that flag the function has not
// been searched yet and this bit being clear proves nothing.
constexpr uint32_t kNodeUsesArguments = 0x80000;

bool ScanUsesArguments(TreeNode* function) {
    const int32_t key = GetAtoms().arguments;
    bool uses = false;
    std::vector<TreeNode*> stack{function};
    // Function definitions nested in the body are searched too. A function whose inner function
    // alone names `arguments` therefore counts as a user and gets the array on its calls.
    while (!stack.empty() && !uses) {
        TreeNode* n = stack.back();
        stack.pop_back();
        if (n->GetNameKey() == key)
            uses = true;
        for (TreeNode* c : n->Children())
            stack.push_back(c);
    }
    function->AddFlags(kNodeArgumentsScanned | (uses ? kNodeUsesArguments : 0));
    return uses;
}

// Asked on every call: the remembered answer without a call.
inline bool UsesArguments(TreeNode* function) {
    if (function->HasFlag(kNodeArgumentsScanned))
        return function->HasFlag(kNodeUsesArguments);
    return ScanUsesArguments(function);
}

// The engine's log line of a run failure.
void LogFailure(const char* text) {
    Log() << "[CORVEL: " << text << "]\n" << LogFlushIfEnabled;
}

} // namespace

ExecuterHost* GetExecuterHost() {
    return s_host;
}

void SetExecuterHost(ExecuterHost* host) {
    s_host = host;
}

std::atomic<const Atoms*> g_atoms{nullptr};

const Atoms& MakeAtomsOnce() {
    // A local static is initialised once even when several threads arrive together. The release
    // store then publishes the pointer after the atoms are filled in, for readers that take it
    // from g_atoms without calling this function.
    static const Atoms atoms = MakeAtoms();
    g_atoms.store(&atoms, std::memory_order_release);
    return atoms;
}

Symt* GlobalObjectTable(bool create) {
    if (!s_globalObjectTable && create) {
        s_globalObjectTable = new Symt(GetAtoms().object, true);
        // The static pointer holds a reference of its own, so the table outlives the values that
        // refer to it. DeleteGlobalObjectTable gives that reference back.
        Symt::AddRef(s_globalObjectTable);
    }
    return s_globalObjectTable;
}

void DeleteGlobalObjectTable() {
    Symt* table = s_globalObjectTable;
    if (!table)
        return;
    // The pointer is cleared and the values are taken out before anything is freed. Whatever is
    // reached while they go away then finds no global table instead of one that is half emptied.
    s_globalObjectTable = nullptr;
    std::vector<CVVal*> values;
    table->DetachValues(values);
    for (CVVal* v : values)
        FreeEntryValue(v);
    Symt::Release(table);
}

// ---------------------------------------------------------------------
// Node_ArgList

Node_ArgList::Node_ArgList(const CVVal* a1, const CVVal* a2, const CVVal* a3, const CVVal* a4)
    : TreeNode(NodeOp::IdList) {
    // Null arguments are left out and the later ones move up: with a1 and a3 given and a2 null,
    // the list has two children, a1 and a3.
    for (const CVVal* v : {a1, a2, a3, a4})
        if (v)
            AppendChild(new Node_Value(*v, -1));
}

Node_ArgList::Node_ArgList(const Symt& array) : TreeNode(NodeOp::IdList) {
    // A table with names gives an empty list. For an array the loop below ends at the first
    // missing index, so of the elements 0, 1 and 3 only the first two become arguments.
    if (array.HasNames())
        return;
    for (int32_t i = 0;; ++i) {
        CVVal* v = array.FindEntry(i);
        if (!v)
            break;
        AppendChild(new Node_Value(*v, -1));
    }
}

} // namespace QVB

// ---------------------------------------------------------------------
// Construction

// A call node with n value arguments, kept by the executer for calls from
// native code (a sort's comparison function runs once per comparison).
struct CCorvelExecuter::ScratchCall {
    // Builds the shape of a parsed call: child 1 stands for the callee's name, child 2 is the
    // argument list. n may be at most 3, the size of values, whose pointers refer to nodes owned
    // by the list.
    explicit ScratchCall(size_t n) : call(NodeOp::Call, GetAtoms().tmpScript) {
        call.AppendChild(new TreeNode(NodeOp::Identifier));
        TreeNode* args = call.AppendChild(new TreeNode(NodeOp::IdList));
        for (size_t i = 0; i < n; ++i)
            values[i] = args->AppendChild(new Node_Value(CVVal(), -1));
    }
    TreeNode call;
    TreeNode* values[3] = {};
};

CCorvelExecuter::CCorvelExecuter(QVB::DialogVariables* dialogVariables,
                                 const CNorqString& sessionPath, SharedTree root,
                                 const CNorqString& scriptName)
    : m_scriptName(scriptName) {
    // Executers of one thread form a stack: each remembers the one it displaced and its destructor
    // puts that one back. Nested runs must therefore end in the reverse order of their start.
    ThreadScriptState& state = GetThreadScriptState();
    m_previous = state.currentExecuter;
    state.currentExecuter = this;
    s_activeExecuters.fetch_add(1, std::memory_order_acq_rel);
    m_objRT = std::make_unique<QVBObjRT>(this, nullptr);
    m_scriptAtom = scriptName.empty() ? 0 : KeyToAtom(scriptName);
    bool box = false;
    if (GetGlobalStore().GetBool("CATALOG.INTERNETSERVERINCDMODE", box))
        m_alertBox = box;
    m_legacy = IsLegacyMode();
    // The address below which the frame of RunBody must not fall. It is asked once per executer
    // because RunBody compares with it on each script call.
    m_stackFloor = nesting::StackFloor();
    SetSessionPath(sessionPath);
    if (dialogVariables) {
        m_dialogVariables = dialogVariables;
    } else {
        m_ownDialogVariables = std::make_unique<QVB::DialogVariables>();
        m_dialogVariables = m_ownDialogVariables.get();
    }
    // Objects that show the dialog variables share this cell instead of keeping the map's address.
    // The destructor blanks the cell once and all of them see it.
    m_dialogLink = std::make_shared<QVB::DialogVariables*>(m_dialogVariables);
    if (!root) {
        root = std::make_shared<Node_Block>();
        // Without a tree the executer gets an empty block and its global object at once, so that
        // texts and functions can run in it before any call of Run. With a tree, Run makes the
        // global object.
        m_root = root;
        m_currentTree = root;
        SetUpGlobalObject();
        PushThis(m_globalObject);
    } else {
        m_root = std::move(root);
        m_currentTree = m_root;
    }
}

CCorvelExecuter::~CCorvelExecuter() {
    // The order goes from the users to what they use: saved calls and scopes first, then the
    // global table, the pools and the runtime object. The active count falls last, so that no one
    // sees zero while tables are still being released.
    m_scratchCalls.clear();
    *m_dialogLink = nullptr; // PostVars objects kept past the run see no map
    while (m_thisDepth > 0)
        PopThis();
    // Only a global object made by this executer is emptied. One that was handed to Run belongs to
    // the caller and merely loses a reference below.
    if (m_ownsGlobal)
        TearDownGlobalObject();
    m_globalObject.SetInt(0);
    m_globalTable = nullptr;
    for (CVVal& v : m_standard)
        v.SetInt(0);
    m_valueStack.clear();
    m_returnValue.SetInt(0);
    for (CVVal* v : m_thisSlots)
        delete v;
    m_thisSlots.clear();
    m_sharedScopeValue.SetInt(0);
    m_sharedScope = nullptr;
    m_slotScopes.clear();
    if (m_keptFrames)
        for (size_t i = 0; i < kKeptFrameSlots; ++i)
            DropKeptFrames(m_keptFrames[i]);
    for (Symt* t : m_activationPool) {
        // The parked flag marks a table that waits in a pool. It comes off wherever a table leaves
        // a pool, here for good, and in NewActivation or TakeKeptFrame for another call.
        t->ClearFlag(Symt::kFlagParked);
        Symt::Release(t);
    }
    for (Symt* t : m_argumentsPool) {
        t->ClearFlag(Symt::kFlagParked);
        Symt::Release(t);
    }
    m_objRT.reset();
    m_addOn.reset();
    ThreadScriptState& state = GetThreadScriptState();
    if (state.currentExecuter == this)
        state.currentExecuter = m_previous;
    s_activeExecuters.fetch_sub(1, std::memory_order_acq_rel);
}

QVBExecuterAddOn& CCorvelExecuter::AddOn() {
    if (!m_addOn)
        m_addOn = std::make_unique<QVBExecuterAddOn>();
    return *m_addOn;
}

CCorvelExecuter* CCorvelExecuter::Current() {
    return GetThreadScriptState().currentExecuter;
}

int32_t CCorvelExecuter::ActiveCount() {
    return s_activeExecuters.load(std::memory_order_acquire);
}

void CCorvelExecuter::SetSessionPath(const CNorqString& path) {
    m_sessionPath = path;
    m_sessionKey = HashStringKey(path);
}

CVVal* CCorvelExecuter::ReturnValue() {
    // Null says that no top-level return carried a value. A script that returned the value
    // undefined gives a pointer to an undefined value instead, so the two cases can be told apart.
    return m_hasReturnValue ? &m_returnValue : nullptr;
}

// ---------------------------------------------------------------------
// Global object

void CCorvelExecuter::SetUpGlobalObject() {
    m_globalObject.NewObject(GetAtoms().object);
    // A borrowed pointer that spares the detour through the value. m_globalObject holds the
    // reference, so the two must be changed together.
    m_globalTable = m_globalObject.GetObject();
    m_ownsGlobal = true;
    m_objRT->SetUpGlobalScope(m_globalObject);
}

void CCorvelExecuter::TearDownGlobalObject() {
    Symt* table = m_globalObject.GetObject();
    // Cleared first, so a second teardown from Run or the destructor does not start again on the
    // same table.
    m_ownsGlobal = false;
    if (!table)
        return;
    const Atoms& a = GetAtoms();
    table->Remove(a.global);
    table->Remove(a.script);
    // The values leave the table before they are freed, so a value that refers back to it meets an
    // empty table. Emptying it by hand also breaks cycles that run through the table, which
    // reference counts would never free.
    std::vector<CVVal*> values;
    table->DetachValues(values);
    for (CVVal& v : m_standard)
        v.SetInt(0);
    for (CVVal* v : values)
        FreeEntryValue(v);
    m_globalObject.SetInt(0);
    m_globalTable = nullptr;
}

// ---------------------------------------------------------------------
// Scopes and pools

void CCorvelExecuter::PushThis(const CVVal& value) {
    // A slot is made the first time a depth is reached and then reused. m_thisDepth, not the size
    // of the vector, tells how many are live, which is why VisitRoots stops there.
    if (m_thisDepth == m_thisSlots.size()) {
        m_thisSlots.push_back(new CVVal());
        m_slotScopes.push_back(nullptr);
    }
    const size_t depth = m_thisDepth++;
    CVVal* slot = m_thisSlots[depth];
    // The shared scope stays in the slots it was pushed to (PopThis).
    if (!m_sharedScope || value.GetObject() != m_sharedScope || slot->GetObject() != m_sharedScope)
        slot->Assign(value, true);
    Symt* t = slot->GetObject();
    // A this-value without a table, such as a number, leaves names to the nearest table below it.
    // That table is remembered for this depth too, so PopThis needs no search.
    if (!t && depth > 0)
        t = m_slotScopes[depth - 1];
    m_slotScopes[depth] = t;
    // With no table at any depth the old m_scope stays as it was, so the pointer does not become
    // null here.
    if (t)
        m_scope = t;
}

void CCorvelExecuter::PopThis() {
    if (m_thisDepth == 0)
        return;
    CVVal* slot = m_thisSlots[--m_thisDepth];
    // The shared scope is left in the slot on purpose: the next push of it at this depth then
    // skips the assignment and its reference counting. Any other value is dropped, so that a
    // finished call keeps nothing alive.
    if (!m_sharedScope || slot->GetObject() != m_sharedScope)
        slot->SetInt(0);
    // The slots below are only written by their own push and pop, so the
    // table remembered for them is the one a scan would find.
    Symt* below = m_thisDepth ? m_slotScopes[m_thisDepth - 1] : nullptr;
    // When nothing is left on the stack, or nothing below has a table, names are resolved in the
    // global table.
    m_scope = below ? below : m_globalTable;
}

CVVal CCorvelExecuter::NewActivation(int32_t classAtom) {
    CVVal v;
    if (!m_activationPool.empty()) {
        Symt* t = m_activationPool.back();
        m_activationPool.pop_back();
        // Resets every flag except tracked and marked. Besides the parked mark this removes what
        // the last call left, such as kFlagNoThis or the attribute flags a declaration sets on its
        // scope.
        t->ClearFlag(0xFFFFFFFFu & ~(Symt::kFlagTracked | Symt::kFlagMarked));
        t->SetClassKey(classAtom);
        // The pool's reference passes to the value without a change of the count. It is the
        // counterpart of DetachObject in the functions that put tables into the pool.
        v.AdoptObject(t);
        return v;
    }
    v.SetObject(Symt::Allocate(classAtom, true));
    return v;
}

CVVal CCorvelExecuter::NewArgumentsArray() {
    CVVal v;
    if (!m_argumentsPool.empty()) {
        Symt* t = m_argumentsPool.back();
        m_argumentsPool.pop_back();
        // Only the parked mark comes off. The fixed-size flag was set when the array was made and
        // must survive for the next call.
        t->ClearFlag(Symt::kFlagParked);
        v.AdoptObject(t);
        return v;
    }
    // The kind matters: BindArguments casts the table to ArgSymt to set the callee, and
    // ReleaseArguments takes back no other kind.
    Symt* t = new ArgSymt(GetAtoms().array, true);
    t->SetFlag(Symt::kFlagFixedSize);
    v.SetObject(t);
    return v;
}

namespace {

// Applies to the activation pool and the arguments pool separately. Beyond it a released table is
// given up like any other value, so a deep recursion does not leave its tables behind for long.
constexpr size_t kPoolLimit = 256;

bool CapturesTable(const CVVal& v, const Symt* table) {
    // The runtime type is tested before the cast, as only a closure has a captured scope. A plain
    // script function gives false.
    IFunction* fn = v.GetFunction();
    return fn && fn->RuntimeType() == FunctionType::ScriptClosureFn &&
           static_cast<ScriptClosureFn*>(fn)->Captured().GetObject() == table;
}

// References to the table held only by closures stored in the table
// itself (directly, or as the constructor of such a function's prototype).
int32_t SelfClosureReferences(const Symt* table) {
    int32_t n = 0;
    for (const Symt::Entry& e : table->Entries()) {
        const CVVal& v = *e.value;
        if (!v.IsFunction() && !v.IsObject())
            continue;
        if (CapturesTable(v, table))
            ++n;
        Symt* fnTable = v.GetObject();
        // Only tables with a single reference are followed. If something else holds the function's
        // table too, the closure could outlive the activation, and its reference must not be
        // counted as internal.
        if (fnTable && fnTable->m_refCount.load() == 1) {
            Symt* proto = fnTable->PrototypeTable();
            if (proto && proto->m_refCount.load() == 1) {
                CVVal* ctor = proto->GetSpecial(Symt::kConstructor);
                if (ctor && CapturesTable(*ctor, table))
                    ++n;
            }
        }
    }
    return n;
}

} // namespace

void CCorvelExecuter::ReleaseActivation(CVVal& activation) {
    Symt* t = activation.GetObject();
    // Only plain tables are pooled. For another kind, or a value without a table, the value just
    // drops its reference.
    if (!t || t->Kind() != Symt::kKindSymt) {
        activation.SetInt(0);
        return;
    }
    // The arguments array goes first, because it has its own pool and its own test for a script
    // that kept it. Left in place it would merely be released with the activation.
    if (CVVal* args = t->GetSpecial(Symt::kArguments)) {
        CVVal a;
        args->MoveTo(a);
        t->ClearSpecial(Symt::kArguments);
        ReleaseArguments(a);
    }
    int32_t refs = t->m_refCount.load(std::memory_order_acquire);
    // Accepts references that come from the activation's own closures. With one local closure that
    // is also the constructor of its own prototype, SelfClosureReferences gives 2, and a count of
    // 3 equals 1 + 2: nothing outside holds the table.
    if (m_activationPool.size() < kPoolLimit &&
        (refs == 1 || refs == 1 + SelfClosureReferences(t))) {
        t->SetOuter(nullptr);
        t->ClearSpecial(Symt::kThis);
        t->ClearSpecial(Symt::kPrototype);
        t->Clear();
        // Clear has released the closures stored in the table and with them their references. The
        // table is parked only if the activation now holds the last one; otherwise the value lets
        // go in the ordinary way.
        if (t->m_refCount.load(std::memory_order_acquire) == 1) {
            t->SetFlag(Symt::kFlagParked);
            activation.DetachObject();
            m_activationPool.push_back(t);
            return;
        }
    }
    activation.SetInt(0);
}

namespace {

// Whether a table has no special member but `this` (read slot by slot:
// this runs at the end of every call in a flat frame).
bool OnlyThisSpecial(const Symt* t) {
    return !t->GetSpecial(Symt::kPrototype) && !t->GetSpecial(Symt::kArguments) &&
           !t->GetSpecial(Symt::kConstructor) && !t->GetSpecial(Symt::kMetaGet) &&
           !t->GetSpecial(Symt::kMetaSet) && !t->GetSpecial(Symt::kParent);
}

} // namespace

void CCorvelExecuter::ReleaseFrameActivation(CVVal& activation) {
    Symt* t = activation.GetObject();
    // The short way for a call whose variables stayed in frame slots: the table has no entries and
    // nobody else holds it. Any failed condition leads to the general ReleaseActivation below.
    if (t && t->Kind() == Symt::kKindSymt && t->EntryCount() == 0 &&
        t->IndexBase() == Symt::kIndexBase && m_activationPool.size() < kPoolLimit &&
        t->m_refCount.load(std::memory_order_acquire) == 1 && OnlyThisSpecial(t)) {
        // Releasing `this` or the outer scope runs no script code, but it
        // may release tables that held this one.
        t->ClearSpecial(Symt::kThis);
        if (t->GetOuter())
            t->SetOuter(nullptr);
        if (t->m_refCount.load(std::memory_order_acquire) == 1) {
            t->SetFlag(Symt::kFlagParked);
            activation.DetachObject();
            m_activationPool.push_back(t);
            return;
        }
    }
    ReleaseActivation(activation);
}

void CCorvelExecuter::ReleaseArguments(CVVal& arguments) {
    Symt* t = arguments.GetObject();
    // A script that stored its arguments array somewhere holds a second reference. Such an array
    // must keep its contents and is not reused.
    if (t && t->Kind() == Symt::kKindArgSymt && t->m_refCount.load() == 1 &&
        m_argumentsPool.size() < kPoolLimit) {
        t->Clear();
        t->SetFlag(Symt::kFlagParked);
        arguments.DetachObject();
        m_argumentsPool.push_back(t);
        return;
    }
    arguments.SetInt(0);
}

void CCorvelExecuter::DropKeptFrames(KeptFrames& slot) {
    // The list is moved out before the tables are released. If a release leads back to this slot,
    // it finds an empty list and not one that is being walked.
    std::vector<Symt*> frames;
    frames.swap(slot.frames);
    slot.function = nullptr;
    for (Symt* t : frames) {
        t->ClearFlag(Symt::kFlagParked);
        Symt::Release(t);
    }
}

namespace {

// Frames are kept for at most this many parameters and this deep a
// recursion of one function.
constexpr size_t kMaxKeptParameters = 8;
constexpr size_t kMaxKeptFrames = 64;

// Whether the calls of the function may run in kept frames now.
bool KeepsFrames(TreeNode* function, TreeNode* parameters) {
    // A function that reads `arguments` needs an array as a special member of its activation, and
    // EndCall keeps no table with specials besides `this`. Such functions are ruled out here from
    // the start.
    return !IsLegacyMode() && !g_debuggerActive && function && !UsesArguments(function) &&
           (parameters ? parameters->ChildCount() : 0) <= kMaxKeptParameters;
}

} // namespace

CCorvelExecuter::KeptFrame CCorvelExecuter::TakeKeptFrame(TreeNode* function,
                                                          TreeNode* parameters) {
    // A null table in the answer means that the caller has to bind a new activation. keeps is
    // filled in either way, since EndCall uses it to decide whether that activation may be kept
    // afterwards.
    KeptFrame frame;
    frame.keeps = KeepsFrames(function, parameters);
    if (!m_keptFrames || !frame.keeps)
        return frame;
    KeptFrames& slot = KeptSlot(function);
    // The number of slots is fixed, so two functions can share one. The slot then belongs to the
    // one that ended a call last, and the other gets no kept frame.
    if (slot.function != function || slot.frames.empty())
        return frame;
    // The node may be a later definition made at the address of one that
    // is gone: the parameters must be the same names.
    const size_t n = parameters ? parameters->ChildCount() : 0;
    bool same = n == slot.count;
    for (size_t i = 0; same && i < n; ++i)
        same = parameters->GetChild(i + 1)->GetNameKey() == slot.declared[i];
    if (!same) {
        DropKeptFrames(slot);
        return frame;
    }
    frame.table = slot.frames.back();
    slot.frames.pop_back();
    // The positions are copied out of the slot because the arguments are evaluated next. They may
    // call another function that takes the slot over and writes its own positions.
    std::memcpy(frame.positions, slot.positions, sizeof frame.positions);
    // As a pooled activation starts.
    frame.table->ClearFlag(0xFFFFFFFFu & ~(Symt::kFlagTracked | Symt::kFlagMarked));
    return frame;
}

void CCorvelExecuter::BindKept(const KeptFrame& frame, TreeNode* parameters,
                               TreeNode* argumentList) {
    // As BindArguments binds a new activation: each argument is evaluated
    // and moved into its parameter; missing ones are undefined.
    const Symt::EntryList& entries = frame.table->Entries();
    // The table still has one entry per parameter from its last call, so binding only replaces
    // values and adds nothing. Arguments are evaluated from left to right.
    const size_t argCount = argumentList ? argumentList->ChildCount() : 0;
    const size_t paramCount = parameters ? parameters->ChildCount() : 0;
    // A throwing argument stops the binding: later arguments are not
    // evaluated and the body does not run.
    size_t bound = 0;
    for (size_t i = 1; i <= argCount; ++i) {
        CVVal value;
        TakeArgument(argumentList->GetChild(i), value);
        if (m_state & kException)
            break;
        // An argument beyond the parameters is evaluated for its effects and then dropped.
        // Functions that could read it through `arguments` do not come here.
        if (i <= paramCount)
            value.MoveTo(*entries[frame.positions[i - 1]].value);
        // Counts arguments that were evaluated to the end. After an exception the parameters from
        // there on become undefined, so no value of an earlier call stays in the table.
        bound = i;
    }
    for (size_t i = bound + 1; i <= paramCount; ++i)
        entries[frame.positions[i - 1]].value->SetUndefined();
}

void CCorvelExecuter::EndCall(CVVal& activation, const KeptFrame& frame, TreeNode* function,
                              TreeNode* parameters) {
    Symt* t = activation.GetObject();
    // The call may have switched the language mode or started the debugger.
    if (!t || !frame.keeps || IsLegacyMode() || g_debuggerActive || t->Kind() != Symt::kKindSymt ||
        t->m_refCount.load(std::memory_order_acquire) != 1 || t->IndexBase() != Symt::kIndexBase) {
        ReleaseActivation(activation);
        return;
    }
    // A special member such as a prototype or a changed constructor would be seen by the next
    // call. Only `this` is expected, and it is removed below.
    if (t->HasSpecialsBesides(Symt::kThis)) {
        ReleaseActivation(activation);
        return;
    }
    if (!m_keptFrames)
        m_keptFrames = std::make_unique<KeptFrames[]>(kKeptFrameSlots);
    KeptFrames& slot = KeptSlot(function);
    // The slot belongs to another function or to none. Its description is made anew from the
    // parameter names, once for all later calls.
    if (slot.function != function) {
        // The entry goes to this function: its parameters, by name.
        const size_t n = parameters ? parameters->ChildCount() : 0;
        int32_t declared[kMaxKeptParameters], sorted[kMaxKeptParameters];
        for (size_t i = 0; i < n; ++i)
            declared[i] = sorted[i] = parameters->GetChild(i + 1)->GetNameKey();
        std::sort(sorted, sorted + n);
        bool usable = true;
        // Each parameter must be a name, that is have a negative key, and no name may occur twice.
        // In `function (a, a)` both parameters would share one entry, and the positions would not
        // describe the table.
        for (size_t i = 0; i < n; ++i)
            usable = usable && sorted[i] < 0 && (i == 0 || sorted[i] != sorted[i - 1]);
        if (!usable) {
            ReleaseActivation(activation);
            return;
        }
        // Two functions that share a slot push each other's frames out. That costs time but
        // changes no result, as a call without a kept frame binds a new activation.
        DropKeptFrames(slot);
        slot.function = function;
        slot.count = static_cast<uint32_t>(n);
        std::memcpy(slot.declared, declared, n * sizeof declared[0]);
        std::memcpy(slot.sorted, sorted, n * sizeof sorted[0]);
        // Entries are ordered by key, parameters by declaration. For parameters with the keys -5
        // and -9, sorted is -9, -5 and positions becomes 1, 0: the first parameter is entry 1.
        for (size_t i = 0; i < n; ++i)
            slot.positions[i] = static_cast<uint8_t>(
                std::lower_bound(sorted, sorted + n, declared[i]) - sorted);
    }
    if (slot.frames.size() >= kMaxKeptFrames) {
        ReleaseActivation(activation);
        return;
    }
    // What a pooled activation loses when it is released.
    t->SetOuter(nullptr);
    t->ClearSpecial(Symt::kThis);
    // The body's own variables leave the table and only the parameters' entries stay. Releasing
    // those values can change who refers to the table, so the count and the outer scope are tested
    // again before it is parked.
    if (!t->KeepOnlyKeys(slot.sorted, slot.count) ||
        t->m_refCount.load(std::memory_order_acquire) != 1 || t->GetOuter()) {
        ReleaseActivation(activation);
        return;
    }
    t->SetFlag(Symt::kFlagParked);
    activation.DetachObject();
    slot.frames.push_back(t);
}

void CCorvelExecuter::AddSlotBlock() {
    // The next block (made once); the frame's slots start it.
    if (!m_slotBlocks.empty())
        ++m_slotBlock;
    // Blocks stay at their address once made; only the vector of pointers grows. Pointers to slots
    // in running frames therefore stay valid, and a block that returning frames have left is used
    // again.
    if (m_slotBlock == m_slotBlocks.size())
        m_slotBlocks.push_back(std::make_unique<CVVal[]>(kSlotBlock));
    m_slotUsed = 0;
}

void CCorvelExecuter::MakeSharedScope() {
    // One empty table stands in for the activations of functions whose variables all live in
    // slots. Since many calls share it, nothing may remain in it from one call to the next;
    // CheckSharedScope sees to that.
    m_sharedScopeValue.SetObject(Symt::Allocate(GetAtoms().object, false));
    m_sharedScope = m_sharedScopeValue.GetObject();
    m_sharedScope->SetFlag(Symt::kFlagNoThis);
}

void CCorvelExecuter::OwnActivation(size_t i) {
    // Gives frame i a table of its own in place of the shared scope. All places that took their
    // scope from the shared one for this frame have to follow, or names would still be resolved in
    // the shared table.
    CVVal activation = NewActivation(GetAtoms().object);
    Symt* t = activation.GetObject();
    t->SetFlag(Symt::kFlagNoThis);
    Frame& f = m_frames[i];
    const size_t d = f.thisDepth;
    if (d < m_thisDepth && m_thisSlots[d]->GetObject() == m_sharedScope) {
        m_thisSlots[d]->Assign(activation, true);
        // The entries above it up to the next frame's took their scope from it.
        size_t end = m_thisDepth;
        // Entries from the next frame's depth upwards belong to that frame, which may use the
        // shared scope itself. With this frame at depth 4 and the next at 7, only the entries 4 to
        // 6 are changed.
        if (i + 1 < m_frames.size())
            end = std::min<size_t>(end, m_frames[i + 1].thisDepth);
        for (size_t k = d; k < end; ++k)
            if (m_slotScopes[k] == m_sharedScope)
                m_slotScopes[k] = t;
        // m_scope changes only if the topmost entry was one of those just replaced. If a later
        // frame is on top, its scope has to stay.
        if (m_scope == m_sharedScope && m_slotScopes[m_thisDepth - 1] == t)
            m_scope = t;
    }
    f.activation = t;
    f.ownsActivation = true;
    activation.DetachObject(); // the frame holds the reference now
}

void CCorvelExecuter::ReleaseOwnActivation(Symt* table) {
    CVVal activation;
    // Takes over the reference that OwnActivation left with the frame, so the table goes back
    // through ReleaseActivation with a correct count.
    activation.AdoptObject(table);
    ReleaseActivation(activation);
}

void CCorvelExecuter::CheckSharedScope() {
    // The usual case, and cheap. Otherwise an entry or a `this` left by one call would be visible
    // to the next function that runs in the shared scope.
    if (m_sharedScope->EntryCount() == 0 && !m_sharedScope->GetSpecial(Symt::kThis))
        return;
    m_sharedScope->ClearSpecial(Symt::kThis);
    m_sharedScope->Clear();
}

void CCorvelExecuter::SpillFrames(bool all) {
    // Goes from the innermost frame outwards and moves slot variables into tables, where code that
    // looks them up by name can find them. Without all, only the innermost frame is treated.
    for (size_t i = m_frames.size(); i-- > 0;) {
        Frame& f = m_frames[i];
        if (f.tag && f.activation && f.activation == m_sharedScope)
            OwnActivation(i);
        if (f.tag && f.activation) {
            for (uint32_t s = 0; s < f.count; ++s) {
                // Bit s of present says that the variable in slot s is declared: with present = 5
                // the slots 0 and 2 are copied. A variable whose declaration has not run must be
                // missing in the table as well.
                if (!((f.present >> s) & 1))
                    continue;
                CVVal copy(f.slots[s]);
                f.activation->SetOwnProperty(f.layout->keys[s], copy, Symt::kTake);
            }
        }
        // From here on the frame no longer counts as one with slots, and its variables live in the
        // table alone. A second spill of the same frame does nothing.
        f.tag = 0;
        if (!all)
            break;
    }
}

void CCorvelExecuter::PushValueTake(CVVal& value) {
    // Growing the vector moves its elements. The value passed in must therefore not be an element
    // of m_valueStack itself.
    m_valueStack.emplace_back();
    value.MoveTo(m_valueStack.back());
}

void CCorvelExecuter::VisitRoots(void (*visit)(const CVVal& value, void* context),
                                 void* context) const {
    // Reports the values the executer holds outside any script object. A collector that did not
    // see them would take what they refer to for unused, though a running script still needs it.
    visit(m_globalObject, context);
    for (size_t i = 0; i < m_thisDepth; ++i)
        visit(*m_thisSlots[i], context);
    for (const CVVal& v : m_valueStack)
        visit(v, context);
    for (const CVVal& v : m_standard)
        visit(v, context);
    visit(m_returnValue, context);
    visit(m_sharedScopeValue, context);
    // Only the open blocks are visited; the lists above m_blockDepth are kept for reuse and belong
    // to no running block.
    for (size_t i = 0; i < m_blockDepth; ++i)
        m_blockScopes[i]->Visit(visit, context);
    for (const Frame& f : m_frames)
        for (uint32_t s = 0; s < f.count; ++s)
            visit(f.slots[s], context);
}

// ---------------------------------------------------------------------
// Run

bool CCorvelExecuter::Run(Symt* arguments, ScriptCallback* handler, CVVal* globalObject) {
    // The answer is false when a C++ exception ended the run. Such errors are reported to the host
    // or the log and do not leave this method; a stopped script still answers true.
    m_state = 0;
    m_tryDepth = 0;
    ExecuterHost* host = GetExecuterHost();
    size_t thisDepth = m_thisDepth;
    CVVal runThis;
    Symt* thisTable = nullptr;
    // Copies the run's this-object back into the argument object.
    auto returnThis = [&] {
        // The copy back happens once: thisTable is cleared at the end, so a second call does
        // nothing. That lets the normal end and the unwinding after a failure both call it.
        if (!thisTable)
            return;
        if (Symt* t = runThis.GetObject())
            for (const Symt::Entry& e : t->Entries())
                if (!e.value->IsFunction())
                    arguments->SetOwnProperty(t->PropertyKey(e), *e.value, 0);
        thisTable->ClearSpecial(Symt::kThis);
        thisTable = nullptr;
    };
    try {
        if (!m_root || m_root->ChildCount() == 0)
            throw ErrorInfo{"Empty tree node, nothing to execute!", m_root.get()};
        if (globalObject && globalObject->IsObject()) {
            // When a different global object is given, the executer's own is emptied first. The
            // run then works in the given one, which is not torn down at the end because
            // m_ownsGlobal is false.
            if (m_ownsGlobal && globalObject->GetObject() != m_globalTable)
                TearDownGlobalObject();
            m_globalObject.Assign(*globalObject, true);
            m_globalTable = m_globalObject.GetObject();
        } else if (!m_globalTable) {
            SetUpGlobalObject();
        }
        PushThis(m_globalObject);
        if (arguments && arguments->IsArray()) {
            // The elements keep their keys, so argument 0 becomes entry 0 of the global table,
            // where the top-level code can read it.
            for (const Symt::Entry& e : arguments->Entries())
                m_globalTable->SetOwnProperty(arguments->PropertyKey(e), *e.value, 0);
        } else if (arguments) {
            // An argument object (such as the HTTP server's request object)
            // becomes the this-object of the top-level code: its properties
            // are copied in here and back after the run, also after a failed
            // run, so the caller reads what the script set.
            runThis.NewObject(GetAtoms().object);
            for (const Symt::Entry& e : arguments->Entries())
                runThis.GetObject()->SetOwnProperty(arguments->PropertyKey(e), *e.value, 0);
            m_globalTable->SetSpecial(Symt::kThis, runThis, 0);
            thisTable = m_globalTable;
        }
        // The script itself is the last entry of its include list. With three entries the first
        // two are fetched as units by name, and the third turn runs m_root; an empty list means
        // that there is only the script.
        TreeNode* includes = m_root->GetChild(1);
        size_t count = includes ? includes->ChildCount() : 0;
        if (count == 0)
            RunUnit(m_root.get(), true, arguments);
        for (size_t i = 1; i <= count; ++i) {
            bool own = i == count;
            if (own) {
                m_currentTree = m_root;
                RunUnit(m_root.get(), true, arguments);
            } else {
                CNorqString name = includes->GetChild(i)->GetResult().GetString();
                SharedTree tree = host ? host->UnitTree(name) : SharedTree();
                // A unit that cannot be found is passed over, and so is a script that includes
                // itself, which would otherwise run twice.
                if (tree && tree.get() != m_root.get()) {
                    m_currentTree = tree;
                    RunUnit(tree.get(), false, arguments);
                }
            }
            if (handler)
                handler->OnRun(this);
            if (m_state & kException)
                break;
            // A return or break at the top level of a unit ends that unit only and must not keep
            // the next one from running. The stopped bit is left in place.
            m_state &= ~(kReturn | kBreak | kContinue | kLabelBreak | kLabelContinue);
        }
        if (arguments) {
            // The globals go back into the arguments table, so the caller can read what the script
            // set. Functions are left out.
            for (const Symt::Entry& e : m_globalTable->Entries())
                if (!e.value->IsFunction())
                    arguments->SetOwnProperty(m_globalTable->PropertyKey(e), *e.value, 0);
        }
        returnThis();
        m_currentTree = m_root;
        while (m_thisDepth > thisDepth)
            PopThis();
        if (m_ownsGlobal)
            TearDownGlobalObject();
        return true;
    } catch (const ErrorInfo& error) {
        if (host) {
            host->SetErrorCode(kErrorRuntime);
            host->ReportRuntimeError(error.message, error.node ? error.node : m_currentNode, this);
        } else {
            LogFailure(error.message.c_str());
        }
    } catch (const std::bad_alloc&) {
        if (host)
            host->SetErrorCode(kErrorOutOfMemory);
        LogFailure("CORVEL OUT OF MEMORY EXCEPTION!");
    } catch (...) {
        if (host)
            host->SetErrorCode(kErrorUnknownException);
        LogFailure("CORVEL EXCEPTION!");
    }
    // The run ended abnormally: unwind what the aborted evaluation left.
    returnThis();
    // A frozen argument carries the fixed-result flag, which makes Evaluate skip it. Left on the
    // node, it would give the next run of the same tree a value from this one.
    for (TreeNode* n : m_frozen)
        if (n->HasFlag(kNodeFrozen))
            n->RemoveFlags(kNodeFrozen | kNodeFixedResult);
    m_frozen.clear();
    ClearAbortedResults(m_currentTree.get());
    // The failure may have happened in an included unit while nodes of the main script still held
    // values, so both trees are cleared.
    if (m_currentTree != m_root)
        ClearAbortedResults(m_root.get());
    m_valueStack.clear();
    // Blocks that were cut off only forget what they recorded. Their scopes are going away as
    // well, so nothing has to be put back.
    while (m_blockDepth > 0)
        m_blockScopes[--m_blockDepth]->Discard();
    m_currentTree = m_root;
    m_callDepth = 0;
    m_tryDepth = 0;
    while (m_thisDepth > 0)
        PopThis();
    if (m_ownsGlobal)
        TearDownGlobalObject();
    return false;
}

void CCorvelExecuter::RunUnit(TreeNode* tree, bool ownScript, Symt* arguments) {
    // Child 3 is the unit's top-level code and child 2 its main function. A tree with fewer
    // children has no code to run.
    if (tree->ChildCount() <= 2)
        return;
    // Tells EvalBlock that this block is the body of a scope, so its `let` variables stay after it
    // ends and functions made in it can go on using them.
    m_scopeBody = tree->GetChild(3);
    Evaluate(tree->GetChild(3));
    m_scopeBody = nullptr;
    CaptureReturnValue();
    // The main function runs only for the script itself, not for included units, and not when the
    // top-level code ended by a return, an exception or a stop.
    if (!ownScript || (m_state & 0xFF))
        return;
    TreeNode* main = tree->GetChild(2);
    if (!main || main->GetOp() != NodeOp::FunctionDefinition)
        return;
    CVVal activation = NewActivation(GetAtoms().object);
    Symt* table = activation.GetObject();
    // The caller's arguments are bound to the parameters of the main function by this call;
    // further down its variables are copied back, so a value assigned to a parameter reaches the
    // caller.
    if (arguments && arguments->EntryCount() > 0)
        arguments->BindParameters(main->GetChild(2), *table);
    PushThis(activation);
    m_state &= ~kReturn;
    m_scopeBody = main->GetChild(3);
    Evaluate(main->GetChild(3));
    m_scopeBody = nullptr;
    PopThis();
    CaptureReturnValue();
    if (arguments) {
        for (const Symt::Entry& e : table->Entries())
            arguments->SetOwnProperty(table->PropertyKey(e), *e.value, 0);
    }
    ReleaseActivation(activation);
}

void CCorvelExecuter::CaptureReturnValue() {
    // A bare `return;` sets the bit but pushes no value, hence the second test. A value from an
    // earlier unit then stays as the return value.
    if ((m_state & kReturn) && !m_valueStack.empty()) {
        m_valueStack.back().MoveTo(m_returnValue);
        m_valueStack.pop_back();
        m_hasReturnValue = true;
    }
}

// ---------------------------------------------------------------------
// Evaluation

void CCorvelExecuter::Evaluate(TreeNode* node) {
    // An error raised without a node of its own is located at this node. The shortcuts that bypass
    // Evaluate have to set it themselves for the same reason.
    m_currentNode = node;
    if (g_debuggerActive && node->GetPosition() > 0 && g_debuggerOnStatement) {
        if (!g_debuggerOnStatement(node, this))
            g_debuggerActive = 0;
    }
    const uint32_t flags = node->GetFlags();
    // The value is already on the node, for example an argument that was evaluated early and
    // frozen. Evaluating it again would repeat its effects.
    if (flags & kNodeFixedResult)
        return;
    switch (node->RuntimeType()) {
    case NodeClass::Block:
        EvalBlock(node);
        return;
    case NodeClass::BlockInit: {
        // The hook is switched off while an initialisation block runs, so the debugger does not
        // stop on its statements. The old setting returns afterwards.
        uint8_t saved = g_debuggerActive;
        g_debuggerActive = 0;
        EvalBlock(node);
        g_debuggerActive = saved;
        return;
    }
    case NodeClass::ExecMute: {
        uint8_t saved = g_debuggerActive;
        g_debuggerActive = 0;
        if (TreeNode* child = node->FirstChild())
            Evaluate(child);
        g_debuggerActive = saved;
        return;
    }
    case NodeClass::ConstValue:
        // The class guarantees the function object (a ConstValueFn).
        node->SetResult(static_cast<const ConstValueFn*>(node->GetFunction())->GetValue());
        return;
    case NodeClass::Function:
        EvalFunction(node);
        // An unused function value would stay on its node and, holding the
        // tree, keep the tree alive in a cycle.
        if (flags & kNodeResultUnused)
            ClearNodeResult(node);
        return;
    case NodeClass::NOOP:
    case NodeClass::Value:
        return;
    case NodeClass::Plain:
        break;
    }
    // A plain node without this flag has nothing to run, and whatever result it has stays as it
    // is.
    if (!(flags & kNodeHasFunction))
        return;
    EvalOp(node);
    if (flags & kNodeResultUnused)
        ClearNodeResult(node);
}

CVVal& CCorvelExecuter::EvalArg(TreeNode* callNode, size_t n) {
    TreeNode* child = callNode->GetChild(n);
    Evaluate(child);
    // The reference is to the child's own result and is overwritten when that child is evaluated
    // again. A caller that runs more script code has to copy the value first.
    return child->GetResult();
}

void CCorvelExecuter::NoteStopRequest() {
    // Turns either flag into state bits. kBreak makes the surrounding statements end; a loop or
    // switch clears it when it leaves, while kStopped records the reason beside it.
    if ((g_applicationStopFlag && *g_applicationStopFlag) ||
        g_stopRequested.load(std::memory_order_relaxed))
        m_state |= kBreak | kStopped;
}

void CCorvelExecuter::EvalBlock(TreeNode* node) {
    // A mode of 0 means that the block has none of its own. Otherwise its mode is in force only
    // while the block runs, and the mode found at entry comes back at the end.
    const uint32_t mode = node->ModeBits();
    const uint32_t savedMode = LanguageMode();
    const bool switched = mode && mode != (savedMode & kModeMask);
    if (switched)
        ApplyLanguageMode(mode);
    const bool lets =
        node->RuntimeType() == NodeClass::Block && static_cast<Node_Block*>(node)->m_letCount > 0;
    // The body of a call or of a unit declares its `let` variables in a
    // scope of its own (the activation, the unit's global scope), which the
    // closures made in it keep: they stay when the block ends.
    const bool scopeBody = node == m_scopeBody;
    // The mark is for this one entry of the block, so it is read and cleared before any statement
    // runs. Blocks inside the body and calls made by it set their own.
    m_scopeBody = nullptr;
    // The counter is compared when the block ends. If it has moved, functions were made inside
    // that may still use the block's variables, and Unwind is told so.
    const uint32_t closures = m_closuresMade;
    if (lets) {
        // The lists are kept per nesting depth and reused by later blocks. Only a depth reached
        // for the first time makes one.
        if (m_blockDepth == m_blockScopes.size())
            m_blockScopes.push_back(std::make_unique<SymtList>());
        ++m_blockDepth;
    }
    const std::vector<TreeNode*>& children = node->Children();
    for (TreeNode* child : children) {
        Evaluate(child);
        // Tested after each statement, so a return or exception skips the rest of the block, and a
        // stop request takes effect in straight code as well as in loops.
        if ((m_state & 0xFF) || g_stopRequested.load(std::memory_order_relaxed))
            break;
    }
    NoteStopRequest();
    if (lets) {
        SymtList* block = m_blockScopes[--m_blockDepth].get();
        // Discard forgets the record and leaves the variables in the scope. Unwind takes an
        // ordinary block's variables out again, so names they covered are visible once more.
        if (scopeBody)
            block->Discard();
        else
            block->Unwind(*m_scope, closures != m_closuresMade);
    }
    // A block's value is that of its last statement, which evaluated texts rely on. It is moved up
    // only when someone uses it.
    if (!node->HasFlag(kNodeResultUnused) && !children.empty())
        TakeChild(children.back(), node->GetResult());
    if (switched)
        ApplyLanguageMode(savedMode);
}

int32_t CCorvelExecuter::ValueKey(int32_t nameKey, const CVVal& value) {
    // In legacy mode functions of one name differ by their parameter count. A function with 2
    // parameters goes under CombineKey(name, 2) and can stand beside one with 1; all other values
    // use the plain name.
    if (IsLegacyMode() && value.IsFunction()) {
        // A function of any number of arguments (a native method's value)
        // goes under the plain name, where a call's retry finds it.
        const int32_t n = value.GetFunction()->ParamCount();
        return n < 0 ? nameKey : CombineKey(nameKey, n);
    }
    return nameKey;
}

void CCorvelExecuter::EvalOp(TreeNode* node) {
    switch (node->GetOp()) {
    case NodeOp::Identifier:
        EvalIdentifier(node);
        break;
    case NodeOp::Var:
    case NodeOp::Let:
    case NodeOp::Const:
        EvalDeclaration(node, node->GetOp());
        break;
    case NodeOp::Assign:
        EvalAssign(node);
        break;
    case NodeOp::CompoundAssign:
        EvalCompound(node, false);
        break;
    case NodeOp::CompoundAssignFast:
        EvalCompound(node, true);
        break;
    case NodeOp::PreIncrement:
        EvalIncrement(node, true);
        break;
    case NodeOp::PostIncrement:
        EvalIncrement(node, false);
        break;
    case NodeOp::Conditional: {
        TreeNode* branch = node->GetChild(EvalCondition(node->GetChild(1)) ? 2 : 3);
        if (branch) {
            Evaluate(branch);
            TakeChild(branch, node->GetResult());
        }
        break;
    }
    case NodeOp::Or:
    case NodeOp::And: {
        TreeNode* l = node->GetChild(1);
        Evaluate(l);
        bool b = l->GetResult().ToBool();
        // The left side decides an `or` when true and an `and` when false. The result is the
        // operand's own value and not a boolean: `0 || "a"` gives "a", and `0 && x` gives 0
        // without evaluating x.
        if ((node->GetOp() == NodeOp::Or) == b) {
            TakeChild(l, node->GetResult());
        } else {
            TreeNode* r = node->GetChild(2);
            Evaluate(r);
            TakeChild(r, node->GetResult());
        }
        break;
    }
    case NodeOp::Less:
    case NodeOp::LessEqual:
    case NodeOp::Greater:
    case NodeOp::GreaterEqual:
    case NodeOp::Equal:
    case NodeOp::NotEqual:
    case NodeOp::StrictEqual:
    case NodeOp::StrictNotEqual:
        EvalRelational(node);
        break;
    case NodeOp::In:
        EvalIn(node);
        break;
    case NodeOp::Instanceof:
        EvalInstanceof(node);
        break;
    case NodeOp::BitOr:
    case NodeOp::BitXor:
    case NodeOp::BitAnd:
    case NodeOp::ShiftLeft:
    case NodeOp::ShiftRight:
    case NodeOp::ShiftRightUnsigned:
    case NodeOp::Add:
    case NodeOp::Subtract:
    case NodeOp::Multiply:
    case NodeOp::Divide:
    case NodeOp::Modulo:
    case NodeOp::PathConcat:
    case NodeOp::PathIndex:
        EvalBinary(node);
        break;
    case NodeOp::Not:
        node->GetResult().SetBool(!EvalCondition(node->GetChild(1)));
        break;
    case NodeOp::BitNot: {
        TreeNode* c = node->GetChild(1);
        Evaluate(c);
        int32_t v = c->GetResult().ToInt();
        node->GetResult().SetInt(~v);
        break;
    }
    case NodeOp::Negate: {
        TreeNode* c = node->GetChild(1);
        Evaluate(c);
        CVVal& r = node->GetResult();
        // Computed as 0 minus the operand, so a text is converted to a number the way a
        // subtraction does it.
        r.SetInt(0);
        r.Subtract(c->GetResult());
        break;
    }
    case NodeOp::Typeof:
        EvalTypeof(node);
        break;
    case NodeOp::Call:
        m_objRT->CallByName(node);
        break;
    case NodeOp::ExpressionCall:
        EvalExpressionCall(node);
        break;
    case NodeOp::Member:
        m_objRT->MemberAccess(node, nullptr, false);
        break;
    case NodeOp::SessionData:
        EvalSessionData(node);
        break;
    case NodeOp::SessionObject:
        EvalSessionObject(node);
        break;
    case NodeOp::ObjectLiteral:
        EvalObjectLiteral(node);
        break;
    case NodeOp::ArrayLiteral:
        EvalArrayLiteral(node);
        break;
    case NodeOp::RegexpLiteral:
        EvalRegexpLiteral(node);
        break;
    case NodeOp::TextTemplate:
        EvalTextTemplate(node);
        break;
    case NodeOp::FunctionDefinition:
        EvalFunction(node);
        break;
    case NodeOp::Block:
        EvalBlock(node);
        break;
    case NodeOp::If: {
        const bool yes = EvalCondition(node->GetChild(1));
        // A condition that threw has no meaningful truth value, so neither branch may run.
        if (m_state & kException)
            break;
        TreeNode* branch = yes ? node->GetChild(2) : node->GetChild(3);
        if (branch)
            Evaluate(branch);
        break;
    }
    case NodeOp::While:
    case NodeOp::DoWhile:
    case NodeOp::For:
        EvalLoop(node);
        break;
    case NodeOp::ForIn:
        EvalForIn(node);
        break;
    case NodeOp::ForTo:
        EvalForTo(node);
        break;
    case NodeOp::Switch:
        EvalSwitch(node);
        break;
    case NodeOp::Try:
        EvalTry(node);
        break;
    case NodeOp::Throw:
        EvalThrow(node);
        break;
    case NodeOp::Return:
        EvalReturn(node);
        break;
    case NodeOp::Break:
    case NodeOp::Continue: {
        bool isBreak = node->GetOp() == NodeOp::Break;
        // Only the bits and the label are set here. The blocks between end one after the other,
        // and the loop concerned takes the bits off in LoopContinues.
        if (TreeNode* label = node->GetChild(1)) {
            m_state |= isBreak ? kLabelBreak : kLabelContinue;
            m_targetLabel = label->GetNameKey();
        } else {
            m_state |= isBreak ? kBreak : kContinue;
        }
        break;
    }
    case NodeOp::Label:
        // The loop below reads the label and zeroes it at once, so loops nested in its body do not
        // take it for theirs. It is zeroed again afterwards for a labelled statement that is not a
        // loop.
        m_pendingLabel = node->GetNameKey();
        if (TreeNode* child = node->GetChild(1))
            Evaluate(child);
        m_pendingLabel = 0;
        break;
    case NodeOp::Alert:
        EvalOutput(node, true);
        break;
    case NodeOp::Echo:
        EvalOutput(node, false);
        break;
    case NodeOp::EchoBuffer:
        EvalEchoBuffer(node);
        break;
    case NodeOp::ScriptExec:
        EvalScriptExec(node, false);
        break;
    case NodeOp::CoScriptExec:
        EvalScriptExec(node, true);
        break;
    case NodeOp::FunctionExec:
        EvalFunctionExec(node);
        break;
    case NodeOp::Version: {
        bool list = false;
        TreeNode* args = node->GetChild(1);
        if (args && args->ChildCount() >= 1)
            list = EvalArg(args, 1).ToBool();
        ExecuterHost* host = GetExecuterHost();
        node->GetResult().SetString(host ? host->CorvelVersion(list, this) : CNorqString());
        break;
    }
    case NodeOp::Debug: {
        bool on = false;
        if (node->ChildCount() >= 1)
            on = EvalArg(node, 1).ToBool();
        // A missing second argument counts as true.
        const bool toBreakpoint = node->ChildCount() < 2 || EvalArg(node, 2).ToBool();
        if (on)
            SpillFrames(true); // the debugger lists the variables by name
        if (on && g_debuggerStart && !g_debuggerStart(this, toBreakpoint))
            on = false;
        // The flag is set only if there is a hook to call. With debugging active many shortcuts
        // are off, since the debugger has to see each node.
        g_debuggerActive = on && g_debuggerOnStatement ? 1 : 0;
        break;
    }
    case NodeOp::ClassDeclaration:
        EvalClassDeclaration(node);
        break;
    case NodeOp::NewObject:
        EvalNewObject(node);
        break;
    case NodeOp::BuiltinCall:
        if (IFunction* fn = node->GetFunction())
            fn->Run(this, node, nullptr);
        break;
    case NodeOp::Error:
        node->GetResult().SetBool(false);
        break;
    default:
        // Markers and operations that do nothing when run.
        break;
    }
}

// ---------------------------------------------------------------------
// Names, declarations and assignments

CVVal* CCorvelExecuter::LookupName(TreeNode* node, int32_t key) {
    // A variable in a slot of the current frame; one whose declaration has
    // not run yet is looked up as the activation without it answers.
    if (Frame* f = SlotFrame(node); f && key == node->GetNameKey()) {
        // This branch is skipped when the key differs from the node's name, as an arity key of
        // legacy mode does: the slot was assigned for the plain name.
        const int32_t s = node->FrameSlot();
        if ((f->present >> s) & 1)
            return &f->slots[s];
    }
    // Beyond the slots the order is: the remembered position in the scope, the special `this`, the
    // remembered holder, and last the full lookup, whose answer refills the cache. Null means that
    // the name is unknown.
    Symt* scope = m_scope;
    TreeNode::LookupCache* c = node->GetLookupCache();
    // An own variable of the scope (a function's parameters and variables in
    // each call's activation): the entry at the remembered position. Any
    // plain table answers a name with its own entry before anything else.
    if (c && c->slot >= 0 && c->key == key && scope->Kind() == Symt::kKindSymt) {
        // EntryAt gets the key along with the position. If another activation has something else
        // at that place, it answers null and the search goes on.
        if (CVVal* own = scope->EntryAt(c->slot, key))
            return own;
    }
    // `this` of a call's activation (a special member: the cache is off for
    // it): a plain table answers it from its special slot before anything
    // else.
    if (c && c->off && key == GetAtoms().thisKey && scope->Kind() == Symt::kKindSymt) {
        if (CVVal* self = scope->GetSpecial(Symt::kThis))
            return self;
    }
    // The holder is compared with live tables before it is read: the table
    // it names may be gone (a table made later at the same address has
    // another shape).
    if (c && !c->off && c->key == key && c->holder) {
        // An unchanged shape says that no entry was added or removed since the value was
        // remembered, so the stored pointer is still the right entry even if its contents have
        // changed.
        if (c->holder == scope) {
            if (scope->Shape() == c->shape)
                return c->value;
        } else if (c->holder == m_globalTable && m_globalTable->Shape() == c->shape &&
                   scope->IsPlainScope() && (scope->EntryCount() == 0 || !scope->FindEntry(key))) {
            // Found in the global table: still right while the scope has no
            // entry of its own and nothing else between.
            return c->value;
        }
    }
    CVVal* v = scope->Lookup(key, 0, this);
    if (!v || key >= 0 || (c && c->off))
        return v;
    // Fill the cache. Given up for names that are special members and for
    // nodes whose scope changes shape on every run (a function's own
    // variables: the activation is filled anew by each call).
    TreeNode::LookupCache& cache = node->MakeLookupCache();
    cache.holder = nullptr;
    cache.slot = -1;
    // The 17th fill switches the cache off. A node that misses so often would pay for refilling
    // each time and gain nothing; special members have no entry position to remember.
    if (++cache.fills > 16 || Symt::SpecialIndex(key) >= 0) {
        cache.off = true;
        return v;
    }
    if (scope->Kind() == Symt::kKindSymt) {
        const int32_t position = scope->EntryPosition(key);
        // The entry at that position must be the very value the lookup returned. If the answer
        // came from elsewhere, remembering the position would give a different variable next time.
        if (position >= 0 && scope->Entries()[static_cast<size_t>(position)].value == v) {
            cache.key = key;
            cache.slot = position;
        }
    }
    // Only the scope itself and the global table are remembered as holders. A find in between, in
    // an outer scope or a prototype, is searched anew each time, because the shape tests would not
    // notice a nearer variable of that name.
    Symt* holder = nullptr;
    if (cache.slot >= 0)
        holder = scope;
    else if (m_globalTable && m_globalTable->Kind() == Symt::kKindSymt && scope->IsPlainScope() &&
             m_globalTable->FindEntry(key) == v)
        holder = m_globalTable;
    if (holder) {
        cache.key = key;
        cache.holder = holder;
        cache.shape = holder->Shape();
        cache.value = v;
    }
    return v;
}

void CCorvelExecuter::EvalIdentifier(TreeNode* node) {
    if (node->ChildCount()) {
        m_objRT->PathAccess(node, nullptr, 0, false);
        return;
    }
    CVVal* v = LookupName(node, node->GetNameKey());
    // The value is copied to the node, so the variable may change before the parent reads it. An
    // unknown name gives undefined and raises no error.
    if (v)
        node->SetResult(*v);
    else
        node->GetResult().SetUndefined();
}

void CCorvelExecuter::EvalDeclaration(TreeNode* node, NodeOp op) {
    // Bits 20 to 27 of the node's flags are the attributes for the declared variables. Zero, the
    // usual case, leaves the stored values alone.
    const uint32_t valueFlags = node->GetFlags() & 0x0FF00000u;
    const std::vector<TreeNode*>& c = node->Children();
    // The children come in pairs of name and initial value: `var a = 1, b = 2` has four. They are
    // handled in order, so b's initial value can use a.
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
        TreeNode* name = c[i];
        TreeNode* init = c[i + 1];
        Evaluate(init);
        // Variables declared before the failing initial value stay; this one and those after it
        // are not declared.
        if (m_state & kException)
            return;
        CVVal value;
        TakeChild(init, value);
        const int32_t key = ValueKey(name->GetNameKey(), value);
        // The innermost open block records the variable, so it can be taken out when the block
        // ends. A `let` with no block open goes on below and is stored like a `var`.
        if (op == NodeOp::Let && m_blockDepth > 0) {
            m_blockScopes[m_blockDepth - 1]->SetInBlock(key, value, *m_scope);
            continue;
        }
        if (Frame* f = SlotFrame(name)) {
            const int32_t s = name->FrameSlot();
            // The bit makes the slot visible to lookups. It is set after the initial value was
            // evaluated, so `var x = x` still finds an outer x.
            f->present |= uint64_t{1} << s;
            value.MoveTo(f->slots[s]);
            continue;
        }
        CVVal* stored = m_scope->SetOwnProperty(key, value, Symt::kTake);
        if (valueFlags && stored) {
            // The scope table gets the same bits as the value, so the table itself shows that it
            // holds values with attributes.
            stored->SetAttributeFlags(valueFlags);
            m_scope->SetFlag(valueFlags);
        }
    }
}

// The pointer leads to the variable itself or to the node's result, so it is good only until more
// script code runs. With create false, null can report a missing name, which typeof and instanceof
// need to know.
CVVal* CCorvelExecuter::ReadLvalue(TreeNode* node, bool create) {
    switch (node->FastKind()) {
    case kFastIdentifier:
        if (node->ChildCount() == 0) {
            CVVal* v = LookupName(node, node->GetNameKey());
            if (v)
                return v;
            if (!create)
                return nullptr;
            CVVal& r = node->GetResult();
            r.SetUndefined();
            return &r;
        }
        m_objRT->PathAccess(node, nullptr, 0, false);
        return &node->GetResult();
    case kFastMember:
        m_objRT->MemberAccess(node, nullptr, false);
        if (!node->ResultPtr() && !create)
            return nullptr;
        return &node->GetResult();
    default:
        Evaluate(node);
        return &node->GetResult();
    }
}

void CCorvelExecuter::StoreLvalue(TreeNode* node, CVVal& value, bool take) {
    if (node->GetOp() == NodeOp::SessionObject) {
        // **.name = value: a member of the session object, never a global.
        TreeNode* child = node->GetChild(1);
        if (!child)
            return;
        CVVal session(*GetGlobalObject(m_sessionKey));
        if (child->ChildCount() == 0 && child->GetOp() == NodeOp::Identifier) {
            session.GetObject()->SetProperty(ValueKey(child->GetNameKey(), value), value,
                                             (take ? Symt::kTake : 0) | Symt::kNoGlobal, this);
            return;
        }
        // A longer path below the session object is stored by the ordinary code, with the session
        // object pushed as the scope in which its first name is found.
        PushThis(session);
        StoreLvalue(child, value, take);
        PopThis();
        return;
    }
    if (node->ChildCount()) {
        switch (node->FastKind()) {
        case kFastSessionData:
            StoreSessionData(node, value);
            return;
        case kFastMember:
            m_objRT->MemberAccess(node, &value, take);
            return;
        default:
            m_objRT->PathAccess(node, &value, 0, take);
            return;
        }
    }
    if (Frame* f = SlotFrame(node)) {
        const int32_t s = node->FrameSlot();
        if (!((f->present >> s) & 1)) {
            // As the activation's SetProperty: a variable that exists
            // outside (a member of the receiver, a global) is assigned
            // there; a new one is a global in full-ECMA mode and the
            // function's own variable otherwise.
            const int32_t key = node->GetNameKey();
            const uint32_t flags = take ? Symt::kTake : 0;
            // The lookup starts at the activation, which does not have this variable yet, so a
            // find means that the name lives further out. Assigning there keeps the slot absent.
            if (CVVal* found = m_scope->Lookup(key, Symt::kOwnOnly, this)) {
                if (take)
                    value.MoveTo(*found);
                else
                    found->Assign(value, true);
                return;
            }
            if (IsFullEcmaMode() && m_globalTable && m_globalTable != m_scope) {
                m_globalTable->SetOwnProperty(key, value, flags);
                return;
            }
            f->present |= uint64_t{1} << s;
        }
        if (take)
            value.MoveTo(f->slots[s]);
        else
            f->slots[s].Assign(value, true);
        return;
    }
    const int32_t key = ValueKey(node->GetNameKey(), value);
    // An existing variable is assigned where it lives (SetProperty's first
    // step); the cache only answers for own entries and the global table,
    // which SetProperty's own-only lookup finds the same way.
    TreeNode::LookupCache* c = node->GetLookupCache();
    if ((!c || !c->off || c->slot >= 0) && m_scope->Kind() == Symt::kKindSymt &&
        node->GetOp() == NodeOp::Identifier) {
        if (CVVal* found = LookupName(node, key)) {
            // Read again, because LookupName makes the cache on the first use of the node and
            // refills it on a miss.
            c = node->GetLookupCache();
            const bool own = c && c->slot >= 0 && m_scope->EntryAt(c->slot, key) == found;
            // Writes in place only for the scope's own entry or the remembered holder. A value
            // found through an outer scope or a prototype is left to SetProperty, which decides
            // where the new value goes.
            if (own || (c && !c->off && c->holder && c->value == found)) {
                if (take)
                    value.MoveTo(*found);
                else
                    found->Assign(value, true);
                return;
            }
        }
    }
    m_scope->SetProperty(key, value, take ? Symt::kTake : 0, this);
}

void CCorvelExecuter::EvalAssign(TreeNode* node) {
    TreeNode* target = node->GetChild(1);
    TreeNode* source = node->GetChild(2);
    CVVal value;
    // The right side runs to its end before any part of the target is evaluated, and into a local
    // value, since it may run this same node again in a recursion.
    EvalValue(source, value);
    if (m_state & kException)
        return;
    // Set before the store, because StoreLvalue with take empties the value. It is skipped for a
    // plain assignment statement, which saves a copy.
    if (!node->HasFlag(kNodeResultUnused))
        node->SetResult(value);
    StoreLvalue(target, value, true);
}

void CCorvelExecuter::EvalCompound(TreeNode* node, bool fast) {
    TreeNode* target = node->GetChild(1);
    TreeNode* source = node->GetChild(2);
    TreeNode* op = node->GetChild(3);
    const bool used = !node->HasFlag(kNodeResultUnused);
    if (fast) {
        CVVal* t = ReadLvalue(target, true);
        // Copied before the right side runs, as that may change or remove the variable. With x =
        // 1, `x += f()` adds to 1 even if f sets x.
        CVVal current(t ? *t : UndefinedValue());
        Evaluate(source);
        if (m_state & kException)
            return;
        if (used)
            node->SetResult(current);
        const CVVal& right = source->GetResult();
        switch (op->FastKind()) {
        case kFastAdd:
            current.Add(right, this);
            break;
        case kFastSubtract:
            current.Subtract(right);
            break;
        case kFastMultiply:
            current.Multiply(right);
            break;
        default:
            current.Divide(right);
            break;
        }
        StoreLvalue(target, current, true);
        return;
    }
    CVVal result;
    CVVal old;
    ComputeBinary(op->GetOp(), target, source, result, &old);
    if (m_state & kException)
        return;
    if (used)
        node->SetResult(old);
    StoreLvalue(target, result, true);
}

void CCorvelExecuter::EvalIncrement(TreeNode* node, bool pre) {
    TreeNode* target = node->GetChild(1);
    const CVVal* stepValue = node->GetChild(2) ? node->GetChild(2)->GetConstant() : nullptr;
    // The step is a constant child of the node, and 1 when there is none. Both directions use the
    // same code with a positive or negative step.
    const int32_t step = stepValue ? stepValue->ToInt() : 1;
    const bool used = !node->HasFlag(kNodeResultUnused);
    // A plain variable is changed where it lives.
    if (target->FastKind() == kFastIdentifier && target->ChildCount() == 0 &&
        m_scope->Kind() != Symt::kKindDlgvarSymt) {
        CVVal* v = LookupName(target, target->GetNameKey());
        // Read-only variables, objects and functions are not changed in place. They take the
        // longer way below, through a copy and StoreLvalue.
        if (v && !v->IsReadOnly() && !v->IsObjectOrFunction()) {
            // The order of the two copies makes the difference between the forms: with x = 5,
            // `x++` leaves 5 on the node and `++x` leaves 6.
            if (used && !pre)
                node->SetResult(*v);
            v->AddInt(step);
            if (used && pre)
                node->SetResult(*v);
            return;
        }
    }
    CVVal* t = ReadLvalue(target, true);
    CVVal value(t ? *t : UndefinedValue());
    if (used && !pre)
        node->SetResult(value);
    value.AddInt(step);
    if (used && pre)
        node->SetResult(value);
    StoreLvalue(target, value, true);
}

// ---------------------------------------------------------------------
// Operators

const CVVal* CCorvelExecuter::FastOperand(TreeNode* node, InPlaceMember members) {
    // Constants and plain variables are read where they are, without going
    // through the node's result (not while the debugger follows nodes).
    if (g_debuggerActive)
        return nullptr;
    // The pointers returned here lead into constants, slots and tables. The caller has to use or
    // copy the value before any script code runs that could change or remove it.
    if (node->RuntimeType() == NodeClass::ConstValue)
        return &static_cast<const ConstValueFn*>(node->GetFunction())->GetValue();
    if (node->GetOp() == NodeOp::Identifier && node->RuntimeType() == NodeClass::Plain &&
        !node->HasFlag(kNodeFixedResult)) {
        if (node->ChildCount() == 0) {
            // Evaluate is bypassed, so the current node is set by hand; an error raised from here
            // on would otherwise point at an older place.
            m_currentNode = node;
            // A variable in a slot of the current frame, without the lookup.
            if (Frame* f = SlotFrame(node); f && ((f->present >> node->FrameSlot()) & 1))
                return &f->slots[node->FrameSlot()];
            const CVVal* v = LookupName(node, node->GetNameKey());
            return v ? v : &UndefinedValue();
        }
        // A member where the last read found it (a miss goes the whole way
        // through PathAccess, which remembers the position).
        if (members != InPlaceMember::kNone && node->ChildCount() == 1) {
            m_currentNode = node;
            const CVVal* v =
                QVBObjRT::RememberedPathMember(node, LookupName(node, node->GetNameKey()));
            // kPrimitive is for callers that convert the value while still using the pointer.
            // Converting an object may run a script method that deletes the member, so objects go
            // the long way and are copied.
            if (!v || (members == InPlaceMember::kPrimitive && v->IsObjectOrFunction()))
                return nullptr;
            // The result a read that went the whole way left on the node
            // would hold its object for as long as the reads stay in place.
            if (CVVal* stale = node->ResultPtr(); stale && stale->IsObjectOrFunction())
                stale->SetInt(0);
            return v;
        }
    }
    return nullptr;
}

const CVVal& CCorvelExecuter::Operand(TreeNode* node, InPlaceMember members) {
    if (const CVVal* v = FastOperand(node, members))
        return *v;
    Evaluate(node);
    return node->GetResult();
}

namespace {

bool IsRelationalOp(NodeOp op) {
    return op == NodeOp::Less || op == NodeOp::LessEqual || op == NodeOp::Greater ||
           op == NodeOp::GreaterEqual || op == NodeOp::Equal || op == NodeOp::NotEqual ||
           op == NodeOp::StrictEqual || op == NodeOp::StrictNotEqual;
}

// The operators that ComputeBinary computes.
bool IsBinaryOp(NodeOp op) {
    return op == NodeOp::Add || op == NodeOp::Subtract || op == NodeOp::Multiply ||
           op == NodeOp::Divide || op == NodeOp::Modulo || op == NodeOp::BitOr ||
           op == NodeOp::BitXor || op == NodeOp::BitAnd || op == NodeOp::ShiftLeft ||
           op == NodeOp::ShiftRight || op == NodeOp::ShiftRightUnsigned ||
           op == NodeOp::PathConcat || op == NodeOp::PathIndex;
}

// A plain operation node whose value may be handed to its parent without
// going through the node (not while the debugger follows nodes, nor for a
// node whose result is fixed or dropped).
bool HandsValue(const TreeNode* node) {
    return !g_debuggerActive && node->RuntimeType() == NodeClass::Plain &&
           (node->GetFlags() & (kNodeHasFunction | kNodeFixedResult | kNodeResultUnused)) ==
               kNodeHasFunction;
}

} // namespace

void CCorvelExecuter::EvalValue(TreeNode* node, CVVal& out) {
    // The forms that make most of an expression are computed into the
    // parent's value; others are evaluated on their node and taken from it.
    if (node->RuntimeType() == NodeClass::ConstValue && !g_debuggerActive &&
        !(node->GetFlags() & (kNodeFixedResult | kNodeResultUnused))) {
        m_currentNode = node;
        CopyValue(out, static_cast<const ConstValueFn*>(node->GetFunction())->GetValue());
        return;
    }
    if (HandsValue(node)) {
        const NodeOp op = node->GetOp();
        switch (op) {
        case NodeOp::Identifier:
            if (node->ChildCount()) {
                // A member at its remembered position, copied at once.
                if (const CVVal* v = FastOperand(node, InPlaceMember::kAny)) {
                    CopyValue(out, *v);
                    return;
                }
                break;
            }
            m_currentNode = node;
            if (const CVVal* v = LookupName(node, node->GetNameKey()))
                CopyValue(out, *v);
            else
                out.SetUndefined();
            return;
        case NodeOp::Add:
        case NodeOp::Subtract:
        case NodeOp::Multiply:
        case NodeOp::Divide:
            m_currentNode = node;
            // The left operand is computed in out itself and the right one added to it. A chain
            // such as `a + b + c` thus builds up in one value without passing through the inner
            // nodes.
            ComputeBinary(op, node->GetChild(1), node->GetChild(2), out, nullptr);
            return;
        case NodeOp::Or:
        case NodeOp::And:
            // The first operand's value unless it decides nothing.
            m_currentNode = node;
            EvalValue(node->GetChild(1), out);
            // out holds the first operand here. For `0 || 5` it is false while the operator is
            // `or`, so the second operand replaces it; for `0 && 5` both sides of the test are
            // false and 0 stays.
            if ((op == NodeOp::Or) != out.ToBool())
                EvalValue(node->GetChild(2), out);
            return;
        case NodeOp::Not:
            m_currentNode = node;
            out.SetBool(!EvalCondition(node->GetChild(1)));
            return;
        case NodeOp::Conditional: {
            m_currentNode = node;
            if (TreeNode* branch = node->GetChild(EvalCondition(node->GetChild(1)) ? 2 : 3))
                EvalValue(branch, out);
            return;
        }
        case NodeOp::Call:
            m_currentNode = node;
            // The answer tells whether the value was written to out. If not, it was left on the
            // node in the ordinary way and is fetched from there.
            if (!m_objRT->CallByName(node, &out))
                node->TakeResult(out);
            return;
        default:
            if (IsRelationalOp(op)) {
                m_currentNode = node;
                out.SetBool(Relational(node));
                return;
            }
            if (!IsBinaryOp(op))
                break;
            m_currentNode = node;
            ComputeBinary(op, node->GetChild(1), node->GetChild(2), out, nullptr);
            return;
        }
    }
    Evaluate(node);
    TakeChild(node, out);
}

bool CCorvelExecuter::EvalCondition(TreeNode* node) {
    if (HandsValue(node)) {
        const NodeOp op = node->GetOp();
        if (IsRelationalOp(op)) {
            m_currentNode = node;
            return Relational(node);
        }
        // The truth of `a && b` is that of a and b; the operands run as
        // they do for the value.
        if (op == NodeOp::And || op == NodeOp::Or) {
            m_currentNode = node;
            const bool first = EvalCondition(node->GetChild(1));
            // A true first operand decides an `or`, a false one an `and`; both are the case first
            // == (op == Or). No operand value is copied, which is the gain over EvalValue.
            return first == (op == NodeOp::Or) ? first : EvalCondition(node->GetChild(2));
        }
        if (op == NodeOp::Not) {
            m_currentNode = node;
            return !EvalCondition(node->GetChild(1));
        }
    }
    Evaluate(node);
    return node->GetResult().ToBool();
}

// Evaluates left before right and leaves the result in out. With leftCopy the caller also gets the
// left value as it was before the operation. After an exception in the left operand the right one
// is not evaluated.
void CCorvelExecuter::ComputeBinary(NodeOp op, TreeNode* left, TreeNode* right, CVVal& out,
                                    CVVal* leftCopy) {
    const bool arithmetic = op == NodeOp::Add || op == NodeOp::Subtract ||
                            op == NodeOp::Multiply || op == NodeOp::Divide;
    // The left value is copied before the right side runs: a member can be
    // read in place.
    const CVVal* fastLeft = FastOperand(left, InPlaceMember::kAny);
    if (!fastLeft) {
        // Computing in out saves a copy but destroys the left value, so it is done only when
        // nobody asked for that value.
        if (arithmetic && !leftCopy)
            EvalValue(left, out);
        else
            Evaluate(left);
        if (m_state & kException)
            return;
    }
    if (leftCopy)
        leftCopy->Assign(fastLeft ? *fastLeft : left->GetResult(), true);
    if (arithmetic) {
        // A pointer into a variable would follow changes made by the right side. With x = 2, `x +
        // (x = 5)` has to add 2 and 5, not 5 and 5.
        if (fastLeft)
            CopyValue(out, *fastLeft);
        else if (leftCopy)
            TakeChild(left, out);
        // A member in place only when neither side is an object or function
        // (whose text conversion, a script method, could remove it).
        const CVVal& r = Operand(right, out.IsObjectOrFunction() ? InPlaceMember::kNone
                                                                 : InPlaceMember::kPrimitive);
        switch (op) {
        // Adding an object can call a script method to get its text, so this operation needs the
        // executer; the other three work on numbers.
        case NodeOp::Add:
            out.Add(r, this);
            break;
        case NodeOp::Subtract:
            out.Subtract(r);
            break;
        case NodeOp::Multiply:
            out.Multiply(r);
            break;
        default:
            out.Divide(r);
            break;
        }
        return;
    }
    CVVal l;
    if (fastLeft)
        CopyValue(l, *fastLeft);
    else
        TakeChild(left, l);
    const CVVal& r = Operand(right, l.IsObjectOrFunction() ? InPlaceMember::kNone
                                                           : InPlaceMember::kPrimitive);
    switch (op) {
    case NodeOp::Modulo: {
        // Two plain integers: the integer remainder is the exact fmod result
        // (the sign of the dividend, -0 for a negative dividend divisible
        // by the divisor); the result stays a double as fmod's would be.
        // A zero divisor (NaN) and -1 (INT_MIN % -1 overflows) go by fmod.
        if (l.GetTypeWord() == kTypeInt && r.GetTypeWord() == kTypeInt && r.RawInt() != 0 &&
            r.RawInt() != -1) {
            const int32_t a = l.RawInt();
            const int32_t m = a % r.RawInt();
            // -4 % 2 gives -0, -5 % 3 gives -2 and 5 % -3 gives 2: the sign follows the dividend.
            // An integer has no -0, hence the double.
            out.SetDouble(m == 0 && a < 0 ? -0.0 : static_cast<double>(m));
            break;
        }
        out.SetDouble(std::fmod(l.ToNumber(), r.ToNumber()));
        break;
    }
    case NodeOp::BitAnd:
        out.SetInt(static_cast<int32_t>(l.ToUInt32() & r.ToUInt32()));
        break;
    case NodeOp::BitOr:
        out.SetInt(static_cast<int32_t>(l.ToUInt32() | r.ToUInt32()));
        break;
    case NodeOp::BitXor:
        out.SetInt(static_cast<int32_t>(l.ToUInt32() ^ r.ToUInt32()));
        break;
    case NodeOp::ShiftLeft:
        // Only the low five bits of the count are used, so `1 << 33` shifts by 1 and gives 2. The
        // shift is done unsigned, where bits may leave at the top.
        out.SetInt(static_cast<int32_t>(l.ToUInt32() << (r.ToUInt32() & 31)));
        break;
    case NodeOp::ShiftRight:
        // Converted to signed before shifting, so the sign is kept: `-8 >> 1` gives -4.
        out.SetInt(static_cast<int32_t>(l.ToUInt32()) >> (r.ToUInt32() & 31));
        break;
    case NodeOp::ShiftRightUnsigned:
        // The result can be larger than the greatest signed 32-bit integer: `-1 >>> 0` is
        // 4294967295. It is therefore stored as a 64-bit value.
        out.SetInt64(static_cast<int64_t>(l.ToUInt32() >> (r.ToUInt32() & 31)));
        break;
    case NodeOp::PathConcat:
        out = CVVal::JoinKeyPath(l, r);
        break;
    case NodeOp::PathIndex: {
        const CNorqString& lt = l.GetString(this);
        const CNorqString& rt = r.GetString(this);
        // Joins two parts of a path: "a" and "b" give "a[b]". If one side is empty the other is
        // used alone, without brackets.
        if (lt.empty())
            out.SetString(rt);
        else if (rt.empty())
            out.SetString(lt);
        else
            out.SetString(lt + "[" + rt + "]");
        break;
    }
    default:
        break;
    }
}

void CCorvelExecuter::EvalBinary(TreeNode* node) {
    // Computed in a local: the right operand may run this very node again
    // (a recursive call), which would overwrite the node's result.
    CVVal value;
    ComputeBinary(node->GetOp(), node->GetChild(1), node->GetChild(2), value, nullptr);
    node->GetResult().MoveFrom(value);
}

void CCorvelExecuter::EvalRelational(TreeNode* node) {
    node->GetResult().SetBool(Relational(node));
}

bool CCorvelExecuter::Relational(TreeNode* node) {
    TreeNode* left = node->GetChild(1);
    TreeNode* right = node->GetChild(2);
    // Right first; its value is held here (taken from the node, or copied
    // when read in place), so that the left operand's evaluation, which may
    // run this node again, cannot change it.
    CVVal rightCopy;
    const CVVal* r = FastOperand(right);
    if (!r) {
        Evaluate(right);
        TakeChild(right, rightCopy);
        r = &rightCopy;
    } else if (right->RuntimeType() != NodeClass::ConstValue) {
        // A variable is copied because the left operand may assign it. A constant cannot change,
        // so its pointer is used as it is.
        CopyValue(rightCopy, *r);
        r = &rightCopy;
    }
    // The left member in place unless the right is an object or function:
    // comparing with one may convert it to text (a script method) that could
    // remove the member; an object on the left is only compared by number.
    const CVVal& l =
        Operand(left, r->IsObjectOrFunction() ? InPlaceMember::kNone : InPlaceMember::kAny);
    const NodeOp op = node->GetOp();
    // Two integers (the commonest loop and recursion test) without the
    // general comparison, which answers the same for them.
    if (l.BaseType() == kTypeInt && r->BaseType() == kTypeInt) {
        // The base types are compared here, without attribute bits, because the values are only
        // read. Equality operators leave the switch and go on to the general comparison.
        const int32_t a = l.RawInt(), b = r->RawInt();
        switch (op) {
        case NodeOp::Less:
            return a < b;
        case NodeOp::LessEqual:
            return a <= b;
        case NodeOp::Greater:
            return a > b;
        case NodeOp::GreaterEqual:
            return a >= b;
        default:
            break;
        }
    }
    bool b = false;
    int c = 0;
    switch (op) {
    case NodeOp::Less:
        // When CompareOrdered answers false the two values have no order, and all four tests are
        // false. `a <= b` may therefore not be rewritten as the opposite of `a > b`.
        b = l.CompareOrdered(*r, c) && c < 0;
        break;
    case NodeOp::LessEqual:
        b = l.CompareOrdered(*r, c) && c < 1;
        break;
    case NodeOp::Greater:
        b = l.CompareOrdered(*r, c) && c > 0;
        break;
    case NodeOp::GreaterEqual:
        b = l.CompareOrdered(*r, c) && c >= 0;
        break;
    case NodeOp::Equal:
        b = l.LooseEquals(*r, this);
        break;
    case NodeOp::NotEqual:
        b = !l.LooseEquals(*r, this);
        break;
    case NodeOp::StrictEqual:
        b = l.StrictEquals(*r, this);
        break;
    default:
        b = !l.StrictEquals(*r, this);
        break;
    }
    return b;
}

void CCorvelExecuter::EvalIn(TreeNode* node) {
    TreeNode* left = node->GetChild(1);
    TreeNode* right = node->GetChild(2);
    Evaluate(right);
    CVVal r;
    // Held in a local, so the object stays alive while the left side is evaluated, even if that
    // side drops the last variable that refers to it.
    TakeChild(right, r);
    Evaluate(left);
    bool b = false;
    if (Symt* t = r.GetObject()) {
        int32_t key = left->GetResult().ToPropertyKey(t->IsArray());
        CVVal* v = t->Lookup(key, Symt::kNoGlobal, nullptr);
        // A member that exists but holds undefined counts as missing. The global table is not
        // searched, so a global of the same name gives no match.
        b = v && !v->IsUndefined();
    }
    node->GetResult().SetBool(b);
}

void CCorvelExecuter::EvalInstanceof(TreeNode* node) {
    CVVal* lp = ReadLvalue(node->GetChild(1), false);
    // Copied, because evaluating the right operand can change or free what the pointer leads to.
    // After that lp only tells whether the left name was found.
    CVVal left(lp ? *lp : CVVal());
    CVVal* rp = ReadLvalue(node->GetChild(2), false);
    bool b = false;
    if (lp && rp) {
        const CVVal& right = *rp;
        const Atoms& a = GetAtoms();
        int32_t atom = right.IsObject() ? right.ObjectClassAtom() : right.ToInt();
        // Arrays, functions and objects are recognised by the class atom alone, without a look at
        // prototypes. The walk below handles the other classes and what this did not match.
        if (atom == a.array && left.GetObject() && left.GetObject()->IsArray())
            b = true;
        else if (atom == a.function && left.IsFunction())
            b = true;
        else if (atom == a.object && left.IsObject())
            b = true;
        if (!b && right.IsObject()) {
            Symt* proto = right.GetObject()->PrototypeTable();
            // A class made by a class declaration is compared by its class key, any other by the
            // identity of its prototype table.
            bool byName = right.GetObject()->Kind() == Symt::kKindStaticSymt;
            Symt* t = left.GetObject();
            // The walk starts at the object itself and is limited to 256 steps, so a prototype
            // chain that runs in a circle ends too.
            for (int depth = 0; proto && t && depth < 256; ++depth, t = t->PrototypeTable()) {
                if (byName ? t->GetClassKey() == proto->GetClassKey() : t == proto) {
                    b = true;
                    break;
                }
            }
        }
    }
    node->GetResult().SetBool(b);
}

void CCorvelExecuter::EvalTypeof(TreeNode* node) {
    // Asked without create, so an unknown name gives "undefined" and leaves no result behind. A
    // null value gives "object", as in ECMAScript.
    CVVal* v = ReadLvalue(node->GetChild(1), false);
    TypeName name = TypeName::Undefined;
    if (v) {
        switch (v->BaseType()) {
        case kTypeUndefined:
            name = TypeName::Undefined;
            break;
        case kTypeNull:
            name = TypeName::Object;
            break;
        case kTypeBool:
            name = TypeName::Boolean;
            break;
        case kTypeString:
            name = TypeName::String;
            break;
        case kTypeInt:
        case kTypeDouble:
            name = TypeName::Number;
            break;
        default:
            name = v->IsFunction() ? TypeName::Function : TypeName::Object;
            break;
        }
    }
    node->SetResult(TypeNameValue(name));
}

// ---------------------------------------------------------------------
// Control flow

bool CCorvelExecuter::LoopContinues(int32_t label) {
    // Takes off the bits that are meant for this loop and tells whether to go on. Bits that remain
    // concern an outer loop, the function or a try, so this loop must end and leave them set.
    if (m_state & 0xFF) {
        // A label of 0 means that the loop has none. A labelled break for another loop falls
        // through with its bit still set and ends this loop below.
        if ((m_state & kLabelBreak) && label && m_targetLabel == label) {
            m_state &= ~(kLabelBreak | kLabelContinue);
            m_targetLabel = 0;
            return false;
        }
        if ((m_state & kLabelContinue) && label && m_targetLabel == label) {
            m_state &= ~kLabelContinue;
            m_targetLabel = 0;
        } else if (m_state & kBreak) {
            m_state &= ~kBreak;
            return false;
        } else if (m_state & kContinue) {
            m_state &= ~kContinue;
        }
        // After a plain or matching `continue` nothing is left and the loop goes on. A return, an
        // exception or another loop's label is still set here.
        if (m_state & 0xFF)
            return false;
    }
    return !g_stopRequested.load(std::memory_order_relaxed);
}

void CCorvelExecuter::EvalLoop(TreeNode* node) {
    const int32_t label = m_pendingLabel;
    m_pendingLabel = 0;
    m_state &= ~(kBreak | kContinue | kLabelBreak | kLabelContinue);
    auto condition = [this](TreeNode* c) {
        if (!c)
            return true;
        const bool yes = EvalCondition(c);
        // An exception or a stop inside the condition ends the loop whatever truth value came out.
        return !(m_state & 0xFF) && yes;
    };
    switch (node->GetOp()) {
    case NodeOp::While: {
        TreeNode* c = node->GetChild(1);
        TreeNode* body = node->GetChild(2);
        while (condition(c)) {
            if (body)
                Evaluate(body);
            if (!LoopContinues(label))
                break;
        }
        break;
    }
    case NodeOp::DoWhile: {
        TreeNode* body = node->GetChild(1);
        TreeNode* c = node->GetChild(2);
        do {
            if (body)
                Evaluate(body);
            if (!LoopContinues(label))
                break;
        } while (condition(c));
        break;
    }
    default: {
        TreeNode* init = node->GetChild(1);
        TreeNode* c = node->GetChild(2);
        TreeNode* step = node->GetChild(3);
        TreeNode* body = node->GetChild(4);
        if (init)
            Evaluate(init);
        if (m_state & 0xFF)
            break;
        while (condition(c)) {
            if (body)
                Evaluate(body);
            if (!LoopContinues(label))
                break;
            // Reached after `continue` as well, because LoopContinues answers true for it; a
            // `break` has left the loop before the step.
            if (step) {
                Evaluate(step);
                ClearNodeResult(step);
            }
        }
        break;
    }
    }
}

void CCorvelExecuter::EvalForIn(TreeNode* node) {
    const int32_t label = m_pendingLabel;
    m_pendingLabel = 0;
    m_state &= ~(kBreak | kContinue | kLabelBreak | kLabelContinue);
    TreeNode* variable = node->GetChild(1);
    TreeNode* objectNode = node->GetChild(2);
    TreeNode* body = node->GetChild(3);
    TreeNode* target = variable;
    const NodeOp vop = variable->GetOp();
    if (vop == NodeOp::Var || vop == NodeOp::Let || vop == NodeOp::Const) {
        // Running the declaration creates the variable in its proper scope. The target for the
        // keys is then the name node inside the declaration.
        Evaluate(variable);
        target = variable->GetChild(1);
    }
    Evaluate(objectNode);
    CVVal object;
    // The loop holds the object itself, so the body may assign something else to the variable it
    // came from.
    TakeChild(objectNode, object);
    Symt* table = object.GetObject();
    if (!table || (m_state & 0xFF))
        return;
    std::map<int32_t, const CVVal*> listed;
    table->ListKeys(listed, m_legacy, false, true, false);
    // The keys are copied before the first round, because the body may add or remove members.
    // Added ones are not visited, and the key of a removed one still comes up.
    std::vector<int32_t> keys;
    keys.reserve(listed.size());
    for (const auto& kv : listed)
        keys.push_back(kv.first);
    listed.clear();
    for (int32_t key : keys) {
        if (g_debuggerActive && g_debuggerOnStatement && !g_debuggerOnStatement(node, this))
            g_debuggerActive = 0;
        CVVal keyValue;
        // Negative keys are names and reach the script as text, others are indexes and arrive as
        // integers. The map is sorted, so names come before indexes.
        if (key < 0)
            keyValue.SetString(AtomToKey(key));
        else
            keyValue.SetInt(key);
        StoreLvalue(target, keyValue, true);
        if (body)
            Evaluate(body);
        if (!LoopContinues(label))
            break;
    }
}

void CCorvelExecuter::EvalForTo(TreeNode* node) {
    const size_t n = node->ChildCount();
    if (n < 4)
        return;
    TreeNode* variable = node->GetChild(1);
    TreeNode* startNode = node->GetChild(2);
    TreeNode* endNode = node->GetChild(3);
    // The children are the variable, the start, the end, optionally a step, and always the body
    // last: five children mean that there is a step.
    TreeNode* stepNode = n >= 5 ? node->GetChild(4) : nullptr;
    TreeNode* body = node->GetChild(n);
    const int32_t key = variable->GetNameKey();
    Evaluate(startNode);
    CVVal a;
    TakeChild(startNode, a);
    // The variable gets its start value before the end expression is evaluated, so that expression
    // can use it.
    m_scope->GetOrAddProperty(key)->Assign(a, true);
    Evaluate(endNode);
    CVVal b;
    TakeChild(endNode, b);
    CVVal d(1);
    bool negative = false;
    if (stepNode) {
        Evaluate(stepNode);
        TakeChild(stepNode, d);
        negative = d.ToInt() < 0;
    }
    if (m_state & 0xFF)
        return;
    m_state &= ~(kBreak | kContinue);
    bool upward;
    // Without a step, or with one that is not negative, the loop counts up and needs start <= end.
    // From 3 to 1 the body runs only with a negative step; otherwise the loop ends here.
    if (!negative && a.Compare(b) <= 0)
        upward = true;
    else if (stepNode && negative && a.Compare(b) >= 0)
        upward = false;
    else
        return;
    // The rounds are counted in a value of the loop's own. If the body assigns the variable, the
    // next round overwrites that, and after a loop from 1 to 3 the variable is left at 3.
    CVVal counter(a);
    for (;;) {
        int c = counter.Compare(b);
        if (upward ? c > 0 : c < 0)
            break;
        m_scope->GetOrAddProperty(key)->Assign(counter, true);
        Evaluate(body);
        if (m_state & 0xFF) {
            if (m_state & kBreak) {
                m_state &= ~kBreak;
                break;
            }
            if (m_state & kContinue)
                m_state &= ~kContinue;
            if (m_state & 0xFF)
                break;
        }
        if (stepNode)
            counter.Add(d, this);
        else
            counter.AddInt(1);
    }
}

void CCorvelExecuter::EvalSwitch(TreeNode* node) {
    TreeNode* valueNode = node->GetChild(1);
    TreeNode* body = node->GetChild(2);
    if (!valueNode || !body)
        return;
    Evaluate(valueNode);
    CVVal value;
    TakeChild(valueNode, value);
    const std::vector<TreeNode*>& c = body->Children();
    // The number of children serves as "not found" for both positions. If there is neither a
    // matching case nor a default, the second loop starts at its end and runs nothing.
    size_t start = c.size();
    size_t fallback = c.size();
    for (size_t i = 0; i < c.size(); ++i) {
        NodeOp op = c[i]->GetOp();
        if (op == NodeOp::CaseLabel) {
            TreeNode* label = c[i]->GetChild(1);
            if (!label)
                continue;
            // Labels are evaluated in order and only up to the first match, so a label with
            // effects behind the match does not run.
            Evaluate(label);
            if (m_state & 0xFF)
                return;
            if (label->GetResult().StrictEquals(value, this)) {
                start = i;
                break;
            }
        } else if (op == NodeOp::DefaultLabel && fallback == c.size()) {
            // The default is only noted, because a matching case may still follow it. It is used
            // if the search ends without a match.
            fallback = i;
        }
    }
    if (start == c.size())
        start = fallback;
    // Runs from the chosen label across later labels until a break, so cases fall through. The
    // break is used up here, while a `continue` stays set for the loop around.
    for (size_t i = start; i < c.size(); ++i) {
        NodeOp op = c[i]->GetOp();
        if (op == NodeOp::CaseLabel || op == NodeOp::DefaultLabel)
            continue;
        Evaluate(c[i]);
        if (m_state & kBreak) {
            m_state &= ~kBreak;
            break;
        }
        if (m_state & 0xFF)
            break;
    }
}

void CCorvelExecuter::EvalTry(TreeNode* node) {
    TreeNode* block = node->GetChild(1);
    TreeNode* name = node->GetChild(2);
    TreeNode* handler = node->GetChild(3);
    TreeNode* finally = node->GetChild(4);
    // A depth above zero tells EvalThrow and RaiseError to leave the exception on the value stack
    // and set a bit. At zero they throw a C++ exception that ends the run. Calls made from the
    // block count as inside it.
    ++m_tryDepth;
    if (block)
        Evaluate(block);
    // Lowered before the handler runs, so an exception thrown in the handler goes to an outer try,
    // or ends the run if there is none.
    --m_tryDepth;
    if ((m_state & kException) && !m_valueStack.empty()) {
        m_state &= ~kException;
        CVVal exception;
        m_valueStack.back().MoveTo(exception);
        m_valueStack.pop_back();
        if (name)
            m_scope->SetLocal(name->GetNameKey(), exception, Symt::kTake);
        if (handler)
            Evaluate(handler);
    }
    if (finally) {
        // The finally block runs to its end also while a return, break,
        // continue or exception is pending; that state comes back unless
        // the block sets a new one.
        const uint32_t pending =
            m_state & (kReturn | kBreak | kContinue | kException | kLabelBreak | kLabelContinue);
        // The finally block may contain labelled jumps of its own, which overwrite the target. The
        // saved label belongs to the pending jump.
        const int32_t target = m_targetLabel;
        m_state &= ~pending;
        Evaluate(finally);
        if (!(m_state & 0xEF)) {
            m_state |= pending;
            m_targetLabel = target;
        }
    }
}

void CCorvelExecuter::EvalThrow(TreeNode* node) {
    TreeNode* child = node->GetChild(1);
    CVVal value;
    if (child) {
        Evaluate(child);
        if (m_state & kException)
            return;
        TakeChild(child, value);
    } else {
        value.SetUndefined();
    }
    // No script handler can catch this one. The text of the thrown value becomes the error
    // message, and Run reports it with the place of the throw.
    if (m_tryDepth <= 0)
        throw ErrorInfo{value.GetString(this), node};
    // The value goes onto the stack and the bit is set, in that order together: EvalTry takes the
    // exception only if it finds both.
    PushValueTake(value);
    m_state |= kException;
}

void CCorvelExecuter::EvalReturn(TreeNode* node) {
    if (TreeNode* child = node->GetChild(1)) {
        CVVal value;
        EvalValue(child, value);
        // If the expression threw, the top of the stack is the exception. Pushing a return value
        // over it would hide it from the handler.
        if (!(m_state & kException)) {
            PushValueTake(value);
            m_state |= kReturn;
        }
        // An object left on the expression's node would be held until the same return runs again.
        ClearNodeResult(child);
        return;
    }
    m_state |= kReturn;
}

// ---------------------------------------------------------------------
// Functions and calls

void CCorvelExecuter::EvalFunction(TreeNode* node) {
    // A function expression wraps its definition; a named definition is its
    // own node (var name = definition).
    TreeNode* definition = node->RuntimeType() == NodeClass::Function ? node->GetChild(1) : node;
    if (!definition)
        return;
    int32_t nameKey = node->GetNameKey();
    if (nameKey == 0 && node->RuntimeType() == NodeClass::Function) {
        // An anonymous function takes its name from what it is assigned to. In `obj.run = function
        // ...` the first child of the parent is the path, and its last child gives `run`. The name
        // is stored on the node, so this happens once.
        if (TreeNode* parent = node->GetParent()) {
            if (TreeNode* first = parent->GetChild(1)) {
                nameKey =
                    first->ChildCount() ? first->LastChild()->GetNameKey() : first->GetNameKey();
            }
        }
        if (nameKey == 0)
            nameKey = GetAtoms().prototype;
        node->SetNameKey(nameKey);
    }
    CVVal* self = CurrentThis();
    IFunction* fn;
    // Code that runs in a call or in an object's scope gives a closure that captures this scope.
    // At the global level nothing needs capturing, and a plain function is made.
    if (self && self->IsObject() && self->GetObject() != m_globalTable) {
        fn = new ScriptClosureFn(definition, m_currentTree, *self);
        // EvalBlock compares this counter to find out whether functions were made while a block
        // was open.
        ++m_closuresMade;
    } else
        fn = new ScriptFn(definition, m_currentTree);
    CVVal value(fn);
    // The function gets a table of its own, under its name as class key, for its members and its
    // prototype.
    value.ShareObject(Symt::Allocate(nameKey ? nameKey : GetAtoms().function, true));
    CVVal& result = node->GetResult();
    result.MoveFrom(value);
    m_objRT->SetClassPrototype(nameKey ? nameKey : GetAtoms().function, &result);
}

void CCorvelExecuter::EvalExpressionCall(TreeNode* node) {
    TreeNode* callee = node->GetChild(1);
    if (!callee)
        return;
    Evaluate(callee);
    // Moved to a local, which keeps the function alive during the call even if the callee
    // expression is evaluated again by a recursion.
    CVVal function;
    TakeChild(callee, function);
    node->SetResult(function);
    if (IFunction* fn = function.GetFunction()) {
        CVVal* self = m_scope->Lookup(GetAtoms().thisKey, Symt::kNoCreateThis, this);
        if (self) {
            // A copy, because the found value sits in a slot or table that the called code may
            // change.
            CVVal copy(*self);
            fn->Run(this, node, &copy);
        } else {
            fn->Run(this, node, nullptr);
        }
    }
}

void CCorvelExecuter::TakeArgument(TreeNode* arg, CVVal& value) {
    EvalValue(arg, value);
    // A frozen argument is used up: the body may run the same member call
    // again (recursion), which must evaluate its arguments anew.
    if (arg->HasFlag(kNodeFrozen))
        arg->RemoveFlags(kNodeFrozen | kNodeFixedResult);
}

void CCorvelExecuter::BindArguments(TreeNode* function, TreeNode* parameters,
                                    TreeNode* argumentList, Symt& activation,
                                    const IFunction* callee) {
    const size_t argCount = argumentList ? argumentList->ChildCount() : 0;
    const size_t paramCount = parameters ? parameters->ChildCount() : 0;
    if (IsLegacyMode()) {
        // Legacy mode binds only pairs of argument and parameter. Surplus arguments are not even
        // evaluated, and a parameter without an argument is not created, so its name can be found
        // further out.
        const size_t n = std::min(argCount, paramCount);
        for (size_t i = 1; i <= n; ++i) {
            TreeNode* arg = argumentList->GetChild(i);
            CVVal value;
            TakeArgument(arg, value);
            if (m_state & kException)
                return;
            activation.Insert(parameters->GetChild(i)->GetNameKey(), value, Symt::kTake);
        }
        return;
    }
    CVVal arguments;
    Symt* argTable = nullptr;
    if (function && UsesArguments(function)) {
        arguments = NewArgumentsArray();
        argTable = arguments.GetObject();
        static_cast<ArgSymt*>(argTable)->SetCallee(callee);
    }
    for (size_t i = 1; i <= argCount; ++i) {
        TreeNode* arg = argumentList->GetChild(i);
        CVVal value;
        TakeArgument(arg, value);
        if (m_state & kException)
            return; // the call ends here; its body does not run
        if (i <= paramCount) {
            // The array gets a copy first, since the activation takes the value itself in the next
            // step. Later assignments to the parameter do not go through this array entry.
            if (argTable)
                argTable->Insert(static_cast<int32_t>(i - 1), value, 0);
            activation.Insert(parameters->GetChild(i)->GetNameKey(), value, Symt::kTake);
        } else if (argTable) {
            // Surplus arguments can be reached only through `arguments`. If the function does not
            // use it, they are evaluated for their effects and dropped.
            argTable->Insert(static_cast<int32_t>(i - 1), value, Symt::kTake);
        }
    }
    for (size_t i = argCount + 1; i <= paramCount; ++i) {
        CVVal undefined;
        undefined.SetUndefined();
        // A missing parameter is entered as undefined. Without the entry its name would be looked
        // up further out and could find a global variable.
        activation.Insert(parameters->GetChild(i)->GetNameKey(), undefined, Symt::kTake);
    }
    if (argTable)
        activation.SetSpecial(Symt::kArguments, arguments, Symt::kTake);
}

namespace {

// The expression of a body that is one plain `return expression;`, when
// it may run without the block and the statement (null otherwise): the
// block declares no `let` and runs in the current language mode.
TreeNode* SingleReturn(TreeNode* body) {
    if (!body || g_debuggerActive || body->RuntimeType() != NodeClass::Block ||
        (body->ModeBits() && body->ModeBits() != (LanguageMode() & kModeMask)) ||
        body->HasFlag(kNodeFixedResult) || body->ChildCount() != 1 ||
        static_cast<Node_Block*>(body)->m_letCount > 0)
        return nullptr;
    TreeNode* statement = body->GetChild(1);
    if (statement->RuntimeType() != NodeClass::Plain || statement->GetOp() != NodeOp::Return ||
        (statement->GetFlags() & (kNodeHasFunction | kNodeFixedResult)) != kNodeHasFunction)
        return nullptr;
    // A bare `return;` has no child, so the answer is null and the body runs in the ordinary way.
    return statement->GetChild(1);
}

} // namespace

void CCorvelExecuter::RunBody(TreeNode* body, CVVal& activation, TreeNode* callNode,
                              CVVal* out) {
    // The count alone does not bound the stack: a call may go through eval,
    // a native method or a callback, each with frames of its own.
    if (m_callDepth >= kMaxCallDepth ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < m_stackFloor) {
        if (ExecuterHost* host = GetExecuterHost())
            host->SetErrorCode(kErrorStackOverflow);
        RaiseError(GetAtoms().error, "EXCEPTION_STACK_OVERFLOW!");
        return;
    }
    ++m_callDepth;
    PushThis(activation);
    if (g_debuggerActive && g_debuggerPushCallFrame)
        g_debuggerPushCallFrame(this, activation.GetObject());
    // Whatever lies above this height at the end was pushed by this call: a return value, an
    // exception or leftovers. Values below belong to callers and must not be touched.
    const size_t base = m_valueStack.size();
    m_state &= ~kReturn;
    // A body of one `return expression;` (no `let`, no language mode of its
    // own): the expression's value goes straight to the call, as the block
    // and the return statement would hand it on.
    // The value of a call whose value is taken straight is computed there.
    const bool construct = callNode->HasFlag(kNodeObjectCreation);
    CVVal value;
    // A constructor's return value is not the value of `new`, so in that case it is computed into
    // a local and dropped, even if the caller passed out.
    CVVal* into = out && !construct ? out : &value;
    bool returned = false;
    if (TreeNode* expression = SingleReturn(body)) {
        m_currentNode = body->GetChild(1);
        EvalValue(expression, *into);
        ClearNodeResult(expression);
        NoteStopRequest();
        returned = !(m_state & kException);
    } else if (body) {
        m_scopeBody = body;
        Evaluate(body);
        m_scopeBody = nullptr;
    }
    if (returned) {
        if (!construct && into != out)
            value.MoveTo(callNode->GetResult());
        if (m_valueStack.size() > base)
            m_valueStack.resize(base);
    } else if (m_state & kException) {
        // The exception is the last value pushed. It is moved down over leftovers, so exactly one
        // value remains for EvalTry: with base 3 and size 5 the stack ends at 4.
        if (m_valueStack.size() > base + 1) {
            CVVal exception;
            m_valueStack.back().MoveTo(exception);
            m_valueStack.resize(base);
            PushValueTake(exception);
        }
    } else {
        // The size test tells a return with a value from a bare one. Without a value the call
        // gives undefined, just as a body that runs to its end.
        if ((m_state & kReturn) && m_valueStack.size() > base) {
            if (!construct) {
                CVVal& result = out ? *out : callNode->GetResult();
                m_valueStack.back().MoveTo(result);
            }
        } else if (!construct) {
            if (out)
                out->Assign(UndefinedValue(), true);
            else
                callNode->SetResult(UndefinedValue());
        }
        if (m_valueStack.size() > base)
            m_valueStack.resize(base);
    }
    // A return ends with the call that executed it and must not stop the caller's block. An
    // exception bit stays set and goes on outwards.
    m_state &= ~kReturn;
    PopThis();
    --m_callDepth;
}

bool CCorvelExecuter::CallFunction(IFunction* function, CVVal& result, CVVal* thisValue,
                                   TreeNode* argumentList) {
    if (!function)
        return false;
    TreeNode call(NodeOp::Call, GetAtoms().tmpScript);
    call.AppendChild(new TreeNode(NodeOp::Identifier));
    if (argumentList)
        call.AppendChild(argumentList);
    else
        call.AppendChild(new TreeNode(NodeOp::IdList));
    function->Run(this, &call, thisValue);
    if (argumentList)
        call.DetachChild(2);
    // A function that left no result gives the integer 0, so the caller's value is set in any
    // case.
    if (CVVal* r = call.ResultPtr())
        r->MoveTo(result);
    else
        result.SetInt(0);
    return true;
}

CCorvelExecuter::ScratchCall& CCorvelExecuter::ScratchCallAt(size_t n) {
    // One row of calls per nesting level, with a place for each argument count. Calls on the same
    // level use the same nodes again instead of building new ones.
    if (m_scratchDepth == m_scratchCalls.size())
        m_scratchCalls.emplace_back();
    std::unique_ptr<ScratchCall>& slot = m_scratchCalls[m_scratchDepth][n];
    if (!slot)
        slot = std::make_unique<ScratchCall>(n);
    // The reference stays good when deeper levels are added, as the vector holds pointers and the
    // calls themselves do not move.
    return *slot;
}

bool CCorvelExecuter::CallFunction(IFunction* function, CVVal& result, CVVal* thisValue,
                                   const CVVal* a1, const CVVal* a2, const CVVal* a3) {
    if (!function)
        return false;
    const CVVal* given[3];
    size_t n = 0;
    // Nulls are skipped and the rest moves up, so n is the number of arguments actually given and
    // also selects the saved call.
    for (const CVVal* v : {a1, a2, a3})
        if (v)
            given[n++] = v;
    // One set of call nodes per nesting level: the function may call back
    // into native code that calls a function again.
    ScratchCall& sc = ScratchCallAt(n);
    for (size_t i = 0; i < n; ++i)
        sc.values[i]->GetResult().Assign(*given[i], true);
    sc.call.ReleaseResult();
    // The destructor lowers the depth also when the function ends by a C++ exception. Otherwise
    // the later calls would use ever deeper levels.
    struct Depth {
        size_t& d;
        ~Depth() { --d; }
    } depth{++m_scratchDepth};
    function->Run(this, &sc.call, thisValue);
    if (CVVal* r = sc.call.ResultPtr())
        r->MoveTo(result);
    else
        result.SetInt(0);
    for (size_t i = 0; i < n; ++i)
        sc.values[i]->GetResult().SetInt(0); // no references kept
    return true;
}

namespace {

// The definition of a script function or closure of argCount parameters
// whose activation can be kept from one call to the next, or null.
TreeNode* RepeatableDefinition(IFunction* function, size_t argCount) {
    if (!function || IsLegacyMode() || g_debuggerActive)
        return nullptr;
    const FunctionType type = function->RuntimeType();
    if (type != FunctionType::ScriptFn && type != FunctionType::ScriptClosureFn)
        return nullptr;
    TreeNode* def = function->Node();
    TreeNode* params = def ? def->GetChild(2) : nullptr;
    // The counts have to match exactly, because the repeated call neither fills in missing
    // parameters nor drops surplus arguments.
    if (!params || params->ChildCount() != argCount || !def->GetChild(3) || UsesArguments(def))
        return nullptr;
    return def;
}

} // namespace

// Serves native code that calls one function many times, as a sort does: the activation is made
// once and only the argument values change. A RepeatedCall must stay with one function, as nothing
// here compares it with the last. EndRepeated gives the activation back.
bool CCorvelExecuter::CallRepeated(RepeatedCall& frame, IFunction* function, CVVal& result,
                                   const CVVal* a1, const CVVal* a2) {
    const size_t n = a2 ? 2 : (a1 ? 1 : 0);
    TreeNode* def = frame.unusable ? nullptr : RepeatableDefinition(function, n);
    if (!def) {
        // The mark stays, so later calls through the same frame skip the examination and go
        // straight to CallFunction.
        frame.unusable = true;
        return CallFunction(function, result, nullptr, a1, a2);
    }
    const CVVal* given[2] = {a1, a2};
    if (function->RuntimeType() == FunctionType::ScriptFn) {
        // A function that runs in the shared scope (as its plain call
        // would): the values go to the slots of a flat frame.
        const FrameLayout& layout = ResolveFrame(def, def->GetChild(2), def->GetChild(3));
        if (layout.tag && layout.sharedScope) {
            EndRepeated(frame);
            // Takes the frame off and lowers the depth when the block is left, also by a C++
            // exception, so the caller's frame is current again.
            struct Pushed {
                CCorvelExecuter* ex;
                size_t& depth;
                ~Pushed() {
                    --depth;
                    ex->PopFrame();
                }
            };
            ScratchCall& call = ScratchCallAt(0);
            Frame f = ReserveFrame(layout, SharedScope().GetObject());
            for (size_t i = 0; i < n; ++i)
                f.slots[layout.paramSlots[i]].Assign(*given[i], true);
            // Marks the parameter slots as declared. Without the bits a read of a parameter would
            // search the scopes for a variable of that name.
            f.present |= layout.paramMask;
            PushFrame(f);
            Pushed pushed{this, ++m_scratchDepth};
            RunBody(def->GetChild(3), SharedScope(), &call.call, &result);
            if (m_state & kException)
                result.SetInt(0);
            return true;
        }
    }
    Symt* table = frame.activation.GetObject();
    // The slots point at entries of this table. A different shape means that those entries may
    // have moved, so the activation is built anew.
    if (!table || table->Shape() != frame.shape) {
        EndRepeated(frame);
        // The activation as the function's own call makes it.
        if (function->RuntimeType() == FunctionType::ScriptFn) {
            frame.activation = NewActivation(GetAtoms().object);
            table = frame.activation.GetObject();
            table->SetFlag(Symt::kFlagNoThis);
        } else {
            frame.activation = NewActivation(0);
            table = frame.activation.GetObject();
            if (Symt* outer = static_cast<ScriptClosureFn*>(function)->Captured().GetObject())
                table->SetOuter(outer);
        }
        TreeNode* params = def->GetChild(2);
        for (size_t i = 0; i < n; ++i) {
            CVVal none;
            // The parameters are entered empty and their places remembered. The calls then assign
            // through these pointers without looking a name up.
            frame.slots[i] = table->Insert(params->GetChild(i + 1)->GetNameKey(), none, Symt::kTake);
        }
        // Two parameters of one name give one entry, so the count differs from n. A call without
        // arguments ends here as well, since slots[0] is then null.
        if (table->EntryCount() != n || !frame.slots[0] || (n == 2 && !frame.slots[1])) {
            // Parameters sharing a name: the ordinary call binds them.
            EndRepeated(frame);
            frame.unusable = true;
            return CallFunction(function, result, nullptr, a1, a2);
        }
        frame.shape = table->Shape();
    }
    for (size_t i = 0; i < n; ++i)
        frame.slots[i]->Assign(*given[i], true);
    ScratchCall& sc = ScratchCallAt(0);
    // The call node's result is emptied, not freed, so the comparisons of a
    // sort reuse one value (a call that throws leaves it the integer 0).
    if (CVVal* r = sc.call.ResultPtr())
        r->SetInt(0);
    {
        struct Depth {
            size_t& d;
            ~Depth() { --d; }
        } depth{++m_scratchDepth};
        RunBody(def->GetChild(3), frame.activation, &sc.call);
    }
    if (CVVal* r = sc.call.ResultPtr())
        r->MoveTo(result);
    else
        result.SetInt(0);
    // Kept only when the call left the activation as it found it.
    bool keep = !(m_state & kException) && table->Shape() == frame.shape &&
                table->m_refCount.load(std::memory_order_acquire) == 1;
    // A special member left by this call, such as a prototype or `this`, would be visible to the
    // next one, so the activation is given up instead.
    for (int special = 0; keep && special < Symt::kSpecialCount; ++special)
        keep = table->GetSpecial(special) == nullptr;
    if (!keep) {
        EndRepeated(frame);
        return true;
    }
    for (size_t i = 0; i < n; ++i)
        frame.slots[i]->SetInt(0); // no references kept between calls
    return true;
}

void CCorvelExecuter::EndRepeated(RepeatedCall& frame) {
    // May be called for a frame that holds nothing. The slots are cleared along with the table,
    // because they point into it.
    if (frame.activation.GetObject())
        ReleaseActivation(frame.activation);
    frame.activation.SetInt(0);
    frame.slots[0] = frame.slots[1] = nullptr;
}

bool CCorvelExecuter::CallMember(CVVal* object, int32_t key, CVVal& result, const CVVal* a1,
                                 const CVVal* a2) {
    const int32_t n = (a1 ? 1 : 0) + (a2 ? 1 : 0);
    CVVal* f = nullptr;
    if (object && object->IsObject()) {
        Symt* t = object->GetObject();
        const bool native = t->TestFlag(Symt::kFlagNativeBound);
        // Native members are keyed by the name's key plus 16 per argument: 2 arguments add 32. The
        // sum is unsigned because keys are negative numbers and may pass zero. Script members use
        // CombineKey.
        int32_t k = native ? static_cast<int32_t>(static_cast<uint32_t>(key) + 16u * n)
                           : CombineKey(key, n);
        f = t->Lookup(k, Symt::kNoGlobal, this);
        // A native method that takes any number of arguments has the plain key.
        if (native && n > 0 && (!f || !f->IsFunction()))
            f = t->Lookup(key, Symt::kNoGlobal, this);
        else if (!native)
            f = QVBObjRT::NativePartMethod(t, key, n, f);
    } else {
        f = m_scope->Lookup(CombineKey(key, n), 0, this);
    }
    // False says that there is no such function, and result is left as it was. A function that was
    // called answers true even if it raised an exception.
    if (!f || !f->IsFunction())
        return false;
    // The copy keeps the function alive if the call removes it from its object.
    CVVal function(*f);
    return CallFunction(function.GetFunction(), result, object, a1, a2);
}

// ---------------------------------------------------------------------
// Errors

void CCorvelExecuter::RaiseError(int32_t classAtom, const CNorqString& message, bool noThrow) {
    // Within a try the error takes the way of a script `throw`: this method returns, and the
    // caller has to return too and let the exception bit work. Outside a try it does not come back
    // unless noThrow is set.
    if (m_tryDepth > 0) {
        CVVal error;
        m_objRT->NewErrorObject(classAtom, message, error);
        PushValueTake(error);
        m_state |= kException;
        return;
    }
    Log() << "[CORVEL: " << AtomToKey(classAtom) << ", " << message << "]\n" << LogFlushIfEnabled;
    // With noThrow the error is only logged and the script goes on.
    if (noThrow)
        return;
    // A call node stands after its closing parenthesis (often on the next
    // line); its name is where the call is written.
    TreeNode* at = m_currentNode;
    if (at && at->GetOp() == NodeOp::Call && at->GetChild(1) && at->GetChild(1)->GetPosition() > 0)
        at = at->GetChild(1);
    throw ErrorInfo{message, at};
}

void CCorvelExecuter::RaiseIfNestingCut(const CNestingWatch& watch, const char* what) {
    // The watch reports that nested work was cut short at its depth limit. The error is raised
    // here, after that work has returned, and names what was being done.
    if (watch.Cut())
        RaiseError(KeyToAtom("RangeError"), CNorqString(what) + ": nesting too deep");
}

void CCorvelExecuter::FormatErrorLocation(CNorqString& out, TreeNode* node, bool) {
    if (!node)
        node = m_currentNode;
    if (!node) {
        out.append("node error!\n");
        return;
    }
    ExecuterHost* host = GetExecuterHost();
    // Without a text, as for an enciphered unit, no lines are quoted and the report shows row 0
    // and column 0 with the unit's name.
    const CNorqString* text = host ? host->UnitText(node->GetScriptKey()) : nullptr;
    CNorqString name =
        host ? host->UnitName(node->GetScriptKey()) : AtomToKey(node->GetScriptKey());
    int32_t row = 0, column = 0;
    out.append("\n");
    if (text) {
        std::vector<uint32_t> lines;
        BuildLineTable(*text, lines);
        CNorqString line;
        row = GetSourceLine(*text, lines, node->GetPosition(), column, line, 0);
        if (row > 0) {
            // Quotes three lines before and after the error, leaving out rows outside the text: an
            // error in row 2 of a longer text shows the rows 1 to 5. The arrow marks the row
            // itself.
            for (int32_t offset = -3; offset <= 3; ++offset) {
                int32_t r = row + offset;
                if (r < 1 || r > static_cast<int32_t>(lines.size()))
                    continue;
                int32_t c = 0;
                CNorqString lineText;
                GetSourceLine(*text, lines, node->GetPosition(), c, lineText, offset);
                out.append(std::to_string(r));
                out.append(offset == 0 ? "=>\t" : "  \t");
                // The report goes to the log and to the screen: a password of a
                // connect text on a quoted line stays hidden.
                out.append(MaskSecrets(lineText));
                out.append("\n");
            }
        }
    }
    out.append("\nSCRIPT: ");
    out.append(name);
    out.append("\t ROW: ");
    out.append(std::to_string(row));
    out.append(" COL: ");
    out.append(std::to_string(column));
    out.append("\n");
}

// ---------------------------------------------------------------------
// Objects, literals and classes

void CCorvelExecuter::EvalNewObject(TreeNode* node) {
    TreeNode* creation = node->GetChild(1);
    if (!creation)
        return;
    const Atoms& a = GetAtoms();
    TreeNode* classId = creation->GetChild(1);
    const int32_t classKey = classId ? classId->GetNameKey() : 0;
    TreeNode* args = classId ? classId->GetChild(1) : nullptr;
    const bool noArgs = !args || args->ChildCount() == 0;
    // `new Object` and `new Array` without arguments or further path are made directly, without
    // running a constructor call. Everything else goes through the creation node.
    if (noArgs && (classKey == a.object || classKey == a.array) && classId->ChildCount() <= 1 &&
        creation->GetChild(2) && creation->GetChild(2)->ChildCount() == 0) {
        CVVal& r = node->GetResult();
        r.NewObjectWithPrototype(classKey, this);
        return;
    }
    Evaluate(creation);
    TakeChild(creation, node->GetResult());
}

void CCorvelExecuter::EvalObjectLiteral(TreeNode* node) {
    // Built in a local and moved to the node at the end. A value expression may run this same
    // literal again, which must not disturb the object under construction.
    CVVal object;
    object.NewObjectWithPrototype(GetAtoms().object, this);
    Symt* table = object.GetObject();
    const std::vector<TreeNode*>& members = node->Children();
    const int32_t storedType = GetAtoms().storedObjectType;
    // A small literal of plain names: its values are evaluated in order
    // into entry values, which then go into the table in one step. The
    // table cannot be reached by the script before the literal ends, so
    // only the keys decide where each value goes.
    constexpr size_t kMadeAtOnce = 16;
    const size_t n = members.size();
    bool plain = n > 0 && n <= kMadeAtOnce;
    for (size_t i = 0; plain && i < n; ++i) {
        const int32_t key = members[i]->GetNameKey();
        // Special members and the stored object type have effects beyond an entry in the table,
        // and indexes are not names. Any of these sends the literal to the general way.
        plain = key < 0 && key != storedType && Symt::SpecialIndex(key) < 0;
    }
    if (plain) {
        CVVal* values[kMadeAtOnce];
        Symt::Entry entries[kMadeAtOnce];
        for (size_t i = 0; i < n; ++i) {
            TreeNode* valueNode = members[i]->GetChild(1);
            CVVal value;
            if (valueNode) {
                EvalValue(valueNode, value);
                if (m_state & kException) {
                    // The values made so far belong to no table yet, so they have to be freed by
                    // hand before leaving.
                    for (size_t k = 0; k < i; ++k)
                        FreeEntryValue(values[k]);
                    return;
                }
            } else {
                value.SetUndefined();
            }
            values[i] = NewEntryValue();
            value.MoveTo(*values[i]);
            const int32_t key = members[i]->GetNameKey();
            // A function under its arity key (legacy scripts) is stored as
            // any other member is.
            plain = plain && ValueKey(key, *values[i]) == key;
            entries[i] = Symt::Entry{key, values[i]};
        }
        // On success the table owns the values. An answer of false means that it has taken none of
        // them, and they are stored and freed one by one below.
        if (plain && table->AdoptNamedEntries(entries, n)) {
            node->GetResult().MoveFrom(object);
            return;
        }
        // A repeated key or an arity key: stored one by one, in order.
        table->Reserve(n);
        for (size_t i = 0; i < n; ++i) {
            StoreLiteralMember(object, members[i]->GetNameKey(), *values[i]);
            FreeEntryValue(values[i]);
        }
        node->GetResult().MoveFrom(object);
        return;
    }
    // The general way, for empty literals, for more than 16 members and for keys that need special
    // treatment. Each value is stored before the next is evaluated.
    table->Reserve(n);
    for (TreeNode* entry : members) {
        TreeNode* valueNode = entry->GetChild(1);
        CVVal value;
        if (valueNode) {
            Evaluate(valueNode);
            if (m_state & kException)
                return;
            TakeChild(valueNode, value);
        } else {
            value.SetUndefined();
        }
        StoreLiteralMember(object, entry->GetNameKey(), value);
    }
    node->GetResult().MoveFrom(object);
}

void CCorvelExecuter::StoreLiteralMember(CVVal& object, int32_t key, CVVal& value) {
    Symt* table = object.GetObject();
    if (key == GetAtoms().storedObjectType) {
        // The class name is read before the value is moved into the table, which would leave
        // nothing to read. The object then gets the class of that name.
        int32_t classKey = KeyToAtom(value.GetString(this));
        table->SetOwnProperty(key, value, Symt::kTake);
        m_objRT->SetClassByName(object, classKey);
        return;
    }
    table->SetOwnProperty(ValueKey(key, value), value, Symt::kTake);
}

void CCorvelExecuter::EvalArrayLiteral(TreeNode* node) {
    // As with object literals, the array grows in a local value, so a recursion through one of its
    // elements cannot overwrite it.
    CVVal array;
    array.NewObjectWithPrototype(GetAtoms().array, this);
    Symt* table = array.GetObject();
    table->Reserve(node->ChildCount());
    int32_t index = 0;
    for (TreeNode* element : node->Children()) {
        Evaluate(element);
        if (m_state & kException)
            return;
        CVVal value;
        TakeChild(element, value);
        table->Insert(index++, value, Symt::kTake);
    }
    node->GetResult().MoveFrom(array);
}

void CCorvelExecuter::EvalRegexpLiteral(TreeNode* node) {
    CVVal object;
    // A new object is made on each evaluation, so a literal in a loop does not share its state
    // between rounds.
    m_objRT->NewObject(GetAtoms().regexp, node, object);
    node->GetResult().MoveFrom(object);
}

void CCorvelExecuter::EvalClassDeclaration(TreeNode* node) {
    TreeNode* description = node->GetChild(1);
    if (!description)
        return;
    // The class object gets the current tree along with the description node, since that node
    // belongs to the tree and is needed after this statement.
    Symt* table = new StaticSymt(GetAtoms().staticObject, description, m_currentTree);
    CVVal value(table);
    m_scope->SetOwnProperty(description->GetNameKey() ? description->GetNameKey()
                                                      : node->GetNameKey(),
                            value, Symt::kTake);
}

// ---------------------------------------------------------------------
// Session data

void CCorvelExecuter::LookUpSessionFunctions() {
    // Looked up once per executer, also when the functions do not exist. Without them, reading and
    // storing session data do nothing.
    if (m_sessionFnsLooked)
        return;
    m_sessionFnsLooked = true;
    if (ExecuterHost* host = GetExecuterHost()) {
        m_getSessionData = host->FindUserFunction(KeyToAtom("_getsessiondata"), 1);
        m_setSessionData = host->FindUserFunction(KeyToAtom("_setsessiondata"), 2);
    }
}

void CCorvelExecuter::EvalSessionData(TreeNode* node) {
    LookUpSessionFunctions();
    if (m_getSessionData) {
        m_getSessionData->Run(this, node);
        node->GetChild(1)->ReleaseResult();
    }
}

void CCorvelExecuter::StoreSessionData(TreeNode* node, CVVal& value) {
    LookUpSessionFunctions();
    if (!m_setSessionData)
        return;
    if (TreeNode* valueNode = node->GetChild(2)) {
        // The function receives the value as the second child of the node, in the place of an
        // argument. It is reset afterwards, so the tree does not hold on to an object.
        valueNode->SetResult(value);
        m_setSessionData->Run(this, node);
        valueNode->GetResult().SetInt(0);
    }
}

void CCorvelExecuter::EvalSessionObject(TreeNode* node) {
    CVVal* session = GetGlobalObject(m_sessionKey);
    if (!session) {
        node->GetResult().SetInt(0);
        return;
    }
    TreeNode* child = node->GetChild(1);
    if (!child) {
        node->SetResult(*session);
        return;
    }
    // The copy keeps the session object alive while it serves as the scope for the expression
    // after the stars, whose first name is looked up in it.
    CVVal sessionValue(*session);
    PushThis(sessionValue);
    Evaluate(child);
    node->SetResult(child->GetResult());
    PopThis();
}

// ---------------------------------------------------------------------
// Output and nested runs

void CCorvelExecuter::EvalOutput(TreeNode* node, bool alert) {
    ExecuterHost* host = GetExecuterHost();
    for (TreeNode* child : node->Children()) {
        Evaluate(child);
        if (m_state & kException)
            return;
        const CNorqString& text = child->GetResult().GetString(this);
        if (alert) {
            // In this mode an alert becomes a line on standard output. The flush makes it appear
            // at once, even if the script runs on for long or fails.
            if (host && host->scriptExecMode) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
            } else if (m_alertBox && host) {
                host->ShowAlert(text);
            }
        } else {
            // Echoed text collects in a global variable under the atom echoBuffer, which the
            // script can read and assign like any other. The first echo creates it.
            CVVal* buffer = m_globalTable->FindEntry(GetAtoms().echoBuffer);
            if (!buffer) {
                CVVal empty;
                empty.SetEmptyString();
                buffer = m_globalTable->SetOwnProperty(GetAtoms().echoBuffer, empty, Symt::kTake);
            }
            // The script may have stored a number or something else in the variable; it is turned
            // into text so that the new text can be appended.
            if (!buffer->IsString())
                buffer->ConvertToString();
            buffer->Append(text.data(), text.size());
        }
        ClearNodeResult(child);
    }
}

void CCorvelExecuter::EvalEchoBuffer(TreeNode* node) {
    bool clear = true;
    TreeNode* arg = node->GetChild(1);
    if (arg && arg->GetOp() == NodeOp::IdList)
        arg = arg->GetChild(1);
    if (arg) {
        Evaluate(arg);
        clear = arg->GetResult().ToBool();
    }
    CVVal* buffer = m_globalTable->FindEntry(GetAtoms().echoBuffer);
    CVVal& result = node->GetResult();
    if (buffer) {
        // The text is copied to the result before the buffer is emptied. With an argument that is
        // false the buffer stays, and the next echo adds to it.
        result.SetString(buffer->GetString(this));
        if (clear)
            buffer->SetEmptyString();
    } else {
        result.SetEmptyString();
    }
}

void CCorvelExecuter::EvalTextTemplate(TreeNode* node) {
    CVVal text;
    text.SetEmptyString();
    for (TreeNode* child : node->Children()) {
        Evaluate(child);
        if (m_state & kException)
            return;
        // The pieces are literal text and expressions in their order, each converted to text. They
        // collect in a local, as an expression may run this template again.
        const CNorqString& piece = child->GetResult().GetString(this);
        text.Append(piece.data(), piece.size());
        ClearNodeResult(child);
    }
    node->GetResult().MoveFrom(text);
}

void CCorvelExecuter::EvalScriptExec(TreeNode* node, bool co) {
    ExecuterHost* host = GetExecuterHost();
    TreeNode* nameNode = node->GetChild(1);
    if (!nameNode || !host)
        return;
    Evaluate(nameNode);
    CNorqString name = nameNode->GetResult().GetString(this);
    CVVal arguments;
    if (TreeNode* args = node->GetChild(2)) {
        arguments.NewObject(GetAtoms().array);
        int32_t i = 0;
        for (TreeNode* a : args->Children()) {
            Evaluate(a);
            CVVal v;
            TakeChild(a, v);
            arguments.GetObject()->Insert(i++, v, Symt::kTake);
        }
    }
    CVVal result;
    // Starts as the current path, so a run that does not change it leaves the session as it was.
    CNorqString pathOut = m_sessionPath;
    // The co form passes the global object along, so both scripts work on the same globals, and
    // takes over the session path the other script ended with. The plain form passes neither.
    host->ExecScript(result, m_dialogVariables, m_sessionPath, name, arguments.GetObject(),
                     co ? &m_globalObject : nullptr, co ? &pathOut : nullptr);
    if (co)
        SetSessionPath(pathOut);
    node->GetResult().MoveFrom(result);
}

void CCorvelExecuter::EvalFunctionExec(TreeNode* node) {
    TreeNode* nameNode = node->GetChild(1);
    TreeNode* call = node->GetChild(2);
    if (!nameNode || !call) {
        node->GetResult().SetInt(0);
        return;
    }
    Evaluate(nameNode);
    TreeNode* callName = call->GetChild(1);
    TreeNode* args = call->LastChild();
    if (!callName)
        return;
    // The call node was prepared without a name, and the evaluated text supplies it just before
    // the call runs.
    callName->SetNameKey(KeyToAtom(nameNode->GetResult().GetString(this)));
    args->SetNameKey(0);
    Evaluate(call);
    TakeChild(call, node->GetResult());
    // The name is taken off again, so the prepared call is blank for the next evaluation, which
    // may name another function.
    callName->SetNameKey(0);
    args->SetNameKey(0);
}
