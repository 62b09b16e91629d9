// CCorvelExecuter: runs one Corvel script by walking its syntax tree.
//
// An executer holds what one run needs: the tree being run, the current
// scope and `this`, the value stack for returned and thrown values, the
// pools of recycled call activations and `arguments` arrays, the dialog
// variables, the session path and the state bits that unwind loops,
// blocks and calls. Executers are per thread and nest: creating one makes
// it the thread's current executer, destroying it restores the previous
// one.
//
// What the interpreter needs of the script engine (error reports, the
// trees of included units, nested script runs, the built-in lookup) comes
// through ExecuterHost; the engine installs itself as the process-wide
// host, tools and tests use BasicExecuterHost.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"
#include "script/function.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CCorvelExecuter;
class CNestingWatch;
class QVBExecuterAddOn;
class QVBObjRT;

namespace QVB {

// The posted values of a request: name -> text.
using DialogVariables = std::map<CNorqString, CNorqString>;

// Notified after each script of a run (the configurator's condition
// evaluator implements it); the run ignores the answer.
class ScriptCallback {
public:
    virtual ~ScriptCallback() = default;
    virtual bool OnRun(CCorvelExecuter* executer) = 0;
};

// A script run-time error that ends the run.
struct ErrorInfo {
    CNorqString message;
    TreeNode* node = nullptr;
};

// Engine error codes of a failed run.
enum EngineErrorCode : int {
    kErrorNone = 0,
    kErrorUnknownException = 1,
    kErrorOutOfMemory = 3,
    kErrorAccessViolation = 4,
    kErrorIntDivideByZero = 5,
    kErrorStackOverflow = 6,
    kErrorRuntime = 7,
};

// Run status of a script (the engine's last status; the process exit code
// of a command-line script run).
enum RunStatus : int {
    kStatusOk = 0,
    kStatusNotFound = 1,
    kStatusSyntaxError = 2,
    kStatusRuntimeError = 3,
};

// What the interpreter needs of the script engine.
class ExecuterHost {
public:
    virtual ~ExecuterHost() = default;
    // A run-time error of a run: counted, and the first one reported.
    virtual void ReportRuntimeError(const CNorqString& message, TreeNode* node,
                                    CCorvelExecuter* executer) = 0;
    virtual void SetErrorCode(int code) { errorCode = code; }
    // The parsed tree of an included unit, by resolved name.
    virtual SharedTree UnitTree(const CNorqString& unitName) = 0;
    // The text of a script unit (by its key atom), for error locations;
    // null when unknown or enciphered.
    virtual const CNorqString* UnitText(int32_t scriptKey) = 0;
    // The display name of a script unit (by its key atom).
    virtual CNorqString UnitName(int32_t scriptKey) { return AtomToKey(scriptKey); }
    // Built-in global functions and value methods.
    virtual CorvelUserFn* FindUserFunction(int32_t atom, int32_t argumentCount) = 0;
    virtual CorvelValueFn* FindValueMethod(int32_t atom, int32_t argumentCount) = 0;
    virtual const std::vector<CorvelValueFn*>& ValueMethods() = 0;
    // Runs another script (scriptexec, coscriptexec); false when the host
    // cannot run scripts by name.
    virtual bool ExecScript(CVVal& result, DialogVariables* dialogVariables,
                            const CNorqString& sessionPath, const CNorqString& scriptName,
                            Symt* arguments, CVVal* globalObject, CNorqString* sessionPathOut) {
        (void)result, (void)dialogVariables, (void)sessionPath, (void)scriptName;
        (void)arguments, (void)globalObject, (void)sessionPathOut;
        return false;
    }
    // The alert-box step when not in script-exec mode (message box).
    virtual void ShowAlert(const CNorqString& text) { (void)text; }
    // corvelversion([list]): the version line and, with list, the listing
    // of the built-in functions.
    virtual CNorqString CorvelVersion(bool list, CCorvelExecuter* executer) {
        (void)list, (void)executer;
        return CNorqString();
    }

    // Engine state the interpreter reads.
    bool scriptExecMode = false;
    bool dumpUndefinedValues = false;
    int errorCode = kErrorNone;
};

// The process-wide host (the engine); null until one is installed.
ExecuterHost* GetExecuterHost();
void SetExecuterHost(ExecuterHost* host);

// Process-wide switches the interpreter reads on every statement.
extern uint8_t g_debuggerActive; // call the per-statement debugger hook
// The engine asks running scripts to stop; lock-free, so that a signal
// handler may set it.
extern std::atomic<uint8_t> g_stopRequested;
// Non-zero while the application shuts down (set by the application).
extern int32_t* g_applicationStopFlag;
// The per-statement debugger hook; false switches debugging off. Null
// until a debugger exists.
extern bool (*g_debuggerOnStatement)(TreeNode* node, CCorvelExecuter* executer);
// Called by `debug(true [, toBreakpoint])`: makes the debugger when none
// exists; false when none can be made. Null until a debugger is installed.
extern bool (*g_debuggerStart)(CCorvelExecuter* executer, bool toBreakpoint);
// Called at each function call while debugging, with the new activation.
extern void (*g_debuggerPushCallFrame)(CCorvelExecuter* executer, Symt* scope);

// Deepest nesting of script calls before the run ends with the stack
// overflow error (the native stack of the thread would overflow first).
constexpr int32_t kMaxCallDepth = 1000;

// The process-wide global object table: session objects and `_global`.
// Created on first use; the collector marks from it.
Symt* GlobalObjectTable(bool create = true);
// Detaches and deletes the process-wide global object table.
void DeleteGlobalObjectTable();

// Fixed key atoms of the interpreter and the object runtime.
struct Atoms {
    int32_t thisKey, noThis, arguments, constructor, prototype, parent, metaGet, metaSet, callee,
        tmpParam, parentCall, global, script, scriptObj, staticObject, rootObject, postVars, object,
        array, string, number, function, boolean, error, length, message, name, echoBuffer, math,
        scriptObjBody, scriptObjData, scriptObjFn, tmpScript, storedObjectType, regexp, undefined;
};
// Made on first use; the hot paths read it through one pointer.
extern std::atomic<const Atoms*> g_atoms;
const Atoms& MakeAtomsOnce();
inline const Atoms& GetAtoms() {
    const Atoms* atoms = g_atoms.load(std::memory_order_acquire);
    return atoms ? *atoms : MakeAtomsOnce();
}

// A node made at run time to pass given values as call arguments: one
// value node per value (null values are skipped) or per array element.
class Node_ArgList : public TreeNode {
public:
    Node_ArgList(const CVVal* a1, const CVVal* a2 = nullptr, const CVVal* a3 = nullptr,
                 const CVVal* a4 = nullptr);
    explicit Node_ArgList(const Symt& array);
};

} // namespace QVB

class CCorvelExecuter {
public:
    // State word bits.
    static constexpr uint32_t kReturn = 0x1;
    static constexpr uint32_t kBreak = 0x2;
    static constexpr uint32_t kContinue = 0x4;
    static constexpr uint32_t kException = 0x8;
    static constexpr uint32_t kStopped = 0x10;
    static constexpr uint32_t kLabelBreak = 0x20;
    static constexpr uint32_t kLabelContinue = 0x40;

    // dialogVariables null: the executer keeps an empty map of its own.
    // root null: an executer for evaluating texts; it owns a global object.
    CCorvelExecuter(QVB::DialogVariables* dialogVariables, const CNorqString& sessionPath,
                    QVB::SharedTree root, const CNorqString& scriptName);
    ~CCorvelExecuter();
    CCorvelExecuter(const CCorvelExecuter&) = delete;
    CCorvelExecuter& operator=(const CCorvelExecuter&) = delete;

    // Runs the tree: include units, top-level statements, `main`. The
    // arguments array (may be null) is seen by the script; globalObject
    // (may be null) replaces the executer's own global object.
    bool Run(Symt* arguments, QVB::ScriptCallback* handler, QVB::CVVal* globalObject);

    // The value the script returned (null when it returned none).
    QVB::CVVal* ReturnValue();
    void SetSessionPath(const CNorqString& path);
    const CNorqString& GetSessionPath() const { return m_sessionPath; }
    // CATALOG.INTERNETSERVERINCDMODE as read when the executer was made:
    // message boxes and file dialogs of scripts appear only while it is set.
    bool IsCdMode() const { return m_alertBox; }
    int32_t SessionKey() const { return m_sessionKey; }
    QVB::DialogVariables* GetDialogVariables() const { return m_dialogVariables; }
    // The map as objects that may outlive the run hold it: the link reads
    // null once the executer is gone.
    const std::shared_ptr<QVB::DialogVariables*>& DialogVariablesLink() const {
        return m_dialogLink;
    }

    // --- evaluation -----------------------------------------------------
    // Evaluates a node: its value is left as the node's result.
    void Evaluate(TreeNode* node);
    // Evaluates the n-th child (1-based) of a call node and returns its
    // result (owned by the node).
    QVB::CVVal& EvalArg(TreeNode* callNode, size_t n);
    // Runs a function object for a value (this may be null) with the
    // argument list's children as arguments; result false for a null
    // function.
    bool CallFunction(QVB::IFunction* function, QVB::CVVal& result, QVB::CVVal* thisValue,
                      TreeNode* argumentList);
    bool CallFunction(QVB::IFunction* function, QVB::CVVal& result, QVB::CVVal* thisValue,
                      const QVB::CVVal* a1 = nullptr, const QVB::CVVal* a2 = nullptr,
                      const QVB::CVVal* a3 = nullptr);
    // Calls the member function of a key on an object (or, without one,
    // a function of the current scope) with up to two arguments.
    bool CallMember(QVB::CVVal* object, int32_t key, QVB::CVVal& result,
                    const QVB::CVVal* a1 = nullptr, const QVB::CVVal* a2 = nullptr);

    // Raises a run-time error of a class: inside a `try` it becomes a
    // script exception, otherwise it is logged and (unless noThrow) ends
    // the run.
    void RaiseError(int32_t classAtom, const CNorqString& message, bool noThrow = false);
    // After a walk of nested values under a CNestingWatch: a walk cut at
    // the nesting limit raises a RangeError "<what>: nesting too deep".
    void RaiseIfNestingCut(const CNestingWatch& watch, const char* what);
    // The source lines around a node and its script, row and column.
    void FormatErrorLocation(CNorqString& out, TreeNode* node = nullptr, bool flag = false);

    // --- scopes -----------------------------------------------------------
    void PushThis(const QVB::CVVal& value);
    void PopThis();
    QVB::CVVal* CurrentThis() const { return m_thisDepth ? m_thisSlots[m_thisDepth - 1] : nullptr; }
    // The current scope for a lookup by name: a flat frame on top copies its
    // slots into its activation first (the by-name view), so whoever
    // reads or writes the variables by name sees the same variables.
    Symt* CurrentScope() {
        if (!m_frames.empty() && m_frames.back().tag)
            SpillFrames(false);
        return m_scope;
    }
    // The current scope for what is not a variable of a flat frame (`this`,
    // the receiver of a method).
    Symt* ScopeTable() const { return m_scope; }
    Symt* GlobalTable() const { return m_globalTable; }
    QVB::CVVal& GlobalObject() { return m_globalObject; }
    QVB::CVVal NewActivation(int32_t classAtom);
    QVB::CVVal NewArgumentsArray();
    void ReleaseActivation(QVB::CVVal& activation);
    void ReleaseArguments(QVB::CVVal& arguments);
    // Releases the activation of a call in a flat frame: one left empty
    // (nothing went by name, nothing holds it) goes back to the pool as it
    // is, without a clearing pass.
    void ReleaseFrameActivation(QVB::CVVal& activation);
    // Activations kept for the next call of the same script function: a
    // parked table holding exactly the function's parameters, their values
    // emptied. A call takes one (Take: null when none is kept or the
    // function's frames are not kept: `arguments`, legacy mode, the
    // debugger, repeated or too many parameter names), binds the arguments
    // into it (BindKept) and hands the activation back (EndCall), which
    // keeps it when the call left nothing else holding or in it and
    // releases it as a normal activation otherwise.
    struct KeptFrame {
        Symt* table = nullptr;
        bool keeps = false;        // the function's frames may be kept
        uint8_t positions[8] = {}; // the entry position of each parameter
    };
    KeptFrame TakeKeptFrame(TreeNode* function, TreeNode* parameters);
    void BindKept(const KeptFrame& frame, TreeNode* parameters, TreeNode* argumentList);
    void EndCall(QVB::CVVal& activation, const KeptFrame& frame, TreeNode* function,
                 TreeNode* parameters);
    // The standard class objects (prototype objects): Object, Array,
    // String, Number, Function and the value-method holder.
    enum StandardClass {
        kStdObject,
        kStdArray,
        kStdString,
        kStdNumber,
        kStdFunction,
        kStdRoot,
        kStdCount
    };
    QVB::CVVal& StandardClassObject(int which) { return m_standard[which]; }

    // --- value stack ------------------------------------------------------
    size_t ValueStackSize() const { return m_valueStack.size(); }
    QVB::CVVal& ValueStackTop() { return m_valueStack.back(); }
    void PushValue(const QVB::CVVal& value) { m_valueStack.push_back(value); }
    void PushValueTake(QVB::CVVal& value);
    void PopValue() { m_valueStack.pop_back(); }

    // --- state --------------------------------------------------------------
    uint32_t GetState() const { return m_state; }
    void SetState(uint32_t state) { m_state = state; }
    void AddState(uint32_t bits) { m_state |= bits; }
    void ClearState(uint32_t bits) { m_state &= ~bits; }
    int32_t TryDepth() const { return m_tryDepth; }
    TreeNode* CurrentNode() const { return m_currentNode; }
    int32_t ScriptAtom() const { return m_scriptAtom; }
    const CNorqString& ScriptName() const { return m_scriptName; }
    QVBObjRT& ObjectRuntime() { return *m_objRT; }
    // The built-ins' named record sets of this run (made on first use,
    // deleted with the executer).
    QVBExecuterAddOn& AddOn();
    CCorvelExecuter* Previous() const { return m_previous; }
    // The legacy flag (set in legacy mode; enumfunctions changes it): while
    // it is set, for-in loops skip function members.
    bool LegacyFlag() const { return m_legacy; }
    void SetLegacyFlag(bool on) { m_legacy = on; }
    // The tree whose nodes are being run (function values made now keep it).
    const QVB::SharedTree& CurrentTree() const { return m_currentTree; }
    void SetCurrentTree(const QVB::SharedTree& tree) { m_currentTree = tree; }

    // --- thread and process -----------------------------------------------
    static CCorvelExecuter* Current();
    static int32_t ActiveCount();

    // Walks everything this executer keeps alive (the collector's roots).
    void VisitRoots(void (*visit)(const QVB::CVVal& value, void* context), void* context) const;

    // Function calls (used by the function objects and the object runtime).
    int32_t& CallDepth() { return m_callDepth; }
    // Binds the evaluated arguments of a call to a function's parameters
    // in the activation.
    void BindArguments(TreeNode* function, TreeNode* parameters, TreeNode* argumentList,
                       Symt& activation, const QVB::IFunction* callee);
    // Evaluates a call argument and takes its value.
    void TakeArgument(TreeNode* arg, QVB::CVVal& value);
    // Runs a body with the activation as `this`; the returned value goes to
    // the call node's result. A name node bound to a slot reads it only
    // while the current frame is its function's and the scope is that
    // frame's activation, so a body run in an activation of its own (no
    // flat frame pushed for it) goes by name. With out the returned value
    // goes there instead.
    void RunBody(TreeNode* body, QVB::CVVal& activation, TreeNode* callNode,
                 QVB::CVVal* out = nullptr);

    // --- flat frames ----------------------------------------------------
    // A call of a function whose layout has a tag keeps its slotted
    // variables in a frame on the executer's frame stack: slots in stable
    // blocks (a value found in a slot stays where it is while callees push
    // frames), and a bit per slot that says whether the variable exists
    // yet (a `var` makes it when its declaration runs).
    struct Frame {
        uint32_t tag = 0; // the layout's tag; 0: names go by name
        uint32_t count = 0;
        uint64_t present = 0;
        QVB::CVVal* slots = nullptr;
        Symt* activation = nullptr;
        const QVB::FrameLayout* layout = nullptr;
        uint32_t block = 0; // the slot block before this frame's slots
        uint32_t used = 0;
        uint32_t thisDepth = 0; // its entry of the this-stack (set when pushed)
        bool ownsActivation = false; // made for the by-name view (OwnActivation)
    };
    // Reserves the slots of a frame (the frame is not current yet: the
    // call's arguments are evaluated in the caller's frame).
    Frame ReserveFrame(const QVB::FrameLayout& layout, Symt* activation) {
        Frame f;
        f.tag = layout.tag;
        f.count = static_cast<uint32_t>(layout.keys.size());
        f.layout = &layout;
        f.activation = activation;
        f.block = m_slotBlock;
        f.used = m_slotUsed;
        if (m_slotUsed + f.count > kSlotBlock || m_slotBlocks.empty())
            AddSlotBlock();
        f.slots = m_slotBlocks[m_slotBlock].get() + m_slotUsed;
        m_slotUsed += f.count;
        return f;
    }
    void PushFrame(const Frame& frame) {
        m_frames.push_back(frame);
        m_frames.back().thisDepth = static_cast<uint32_t>(m_thisDepth);
    }
    // Ends the current frame (emptying its slots) or a reserved one.
    void PopFrame() {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        ReleaseFrame(frame);
        if (frame.activation == m_sharedScope)
            CheckSharedScope();
        else if (frame.ownsActivation)
            ReleaseOwnActivation(frame.activation);
    }
    void ReleaseFrame(const Frame& frame) {
        for (uint32_t i = 0; i < frame.count; ++i)
            frame.slots[i].SetInt(0);
        m_slotBlock = frame.block;
        m_slotUsed = frame.used;
    }
    // Copies the variables of the flat frames (all, or the current one) into
    // their activations; from then on their names go by name. A frame in
    // the shared scope gets an activation of its own first.
    void SpillFrames(bool all);
    // The scope of plain calls in flat frames whose layout allows it
    // (FrameLayout::sharedScope): one empty table without `this` of the
    // executer's, which stands in for the activation of each such call, so
    // that the call makes and releases no table.
    QVB::CVVal& SharedScope() {
        if (!m_sharedScope)
            MakeSharedScope();
        return m_sharedScopeValue;
    }

    // The frame of a script function called again and again with values
    // (a sort's comparison function).
    struct RepeatedCall {
        QVB::CVVal activation; // kept between calls, or the integer 0
        uint64_t shape = 0;    // the activation's shape after the binding
        QVB::CVVal* slots[2] = {};
        bool unusable = false; // not a function whose activation can be kept
    };
    // As CallFunction with one or two values and no `this`. The activation
    // of a call is kept for the next one while the call left nothing behind
    // in it (no new or deleted variable, no closure holding it, no special
    // member), so a call stores its arguments and runs the body; any other
    // function goes through CallFunction.
    bool CallRepeated(RepeatedCall& frame, QVB::IFunction* function, QVB::CVVal& result,
                      const QVB::CVVal* a1, const QVB::CVVal* a2);
    // Lets the kept activation go.
    void EndRepeated(RepeatedCall& frame);

    // Looks a name up through the current scope (own members, outer
    // scopes, the global scope) as Symt::Lookup does, with the node's
    // inline cache: a value found in the scope's own entries or, for a
    // plain scope, in the global table is remembered with that table's
    // shape and used again while the shape is the same.
    QVB::CVVal* LookupName(TreeNode* node, int32_t key);
    // Takes a node's result into the target (integer 0 when it has none).
    static void TakeResult(TreeNode* node, QVB::CVVal& target) { node->TakeResult(target); }

private:
    friend class QVBObjRT;
    struct Impl;

    void SetUpGlobalObject();
    void TearDownGlobalObject();
    void RunUnit(TreeNode* tree, bool ownScript, Symt* arguments);
    void EvalBlock(TreeNode* node);
    // A stop of the application or of the run ends the statements running.
    void NoteStopRequest();
    void EvalOp(TreeNode* node);
    void EvalIdentifier(TreeNode* node);
    void EvalDeclaration(TreeNode* node, QVB::NodeOp op);
    void EvalAssign(TreeNode* node);
    void EvalCompound(TreeNode* node, bool fast);
    void EvalIncrement(TreeNode* node, bool pre);
    void EvalBinary(TreeNode* node);
    // A binary operator on two operand nodes; leftCopy receives the left
    // value as it was read.
    void ComputeBinary(QVB::NodeOp op, TreeNode* left, TreeNode* right, QVB::CVVal& out,
                       QVB::CVVal* leftCopy);
    void CaptureReturnValue();
    // Which one-member paths `o.m` an operand may read in place, at their
    // remembered position: none, any value, or only a value that is no
    // object or function. The caller uses the value before any script code
    // (an object's text conversion) could run and remove the member.
    enum class InPlaceMember { kNone, kAny, kPrimitive };
    // Constants, plain variables and such members in place (null: evaluate
    // the node).
    const QVB::CVVal* FastOperand(TreeNode* node, InPlaceMember members = InPlaceMember::kNone);
    const QVB::CVVal& Operand(TreeNode* node, InPlaceMember members = InPlaceMember::kNone);
    // The node's value moved or copied into out, computed there for the
    // hot forms (constants, names, arithmetic, comparisons, `?:`, calls).
    void EvalValue(TreeNode* node, QVB::CVVal& out);
    // The node's value as a condition.
    bool EvalCondition(TreeNode* node);
    void LookUpSessionFunctions();
    void StoreSessionData(TreeNode* node, QVB::CVVal& value);
    void EvalRelational(TreeNode* node);
    bool Relational(TreeNode* node);
    void EvalIn(TreeNode* node);
    void EvalInstanceof(TreeNode* node);
    void EvalTypeof(TreeNode* node);
    void EvalLoop(TreeNode* node);
    void EvalForIn(TreeNode* node);
    void EvalForTo(TreeNode* node);
    void EvalSwitch(TreeNode* node);
    void EvalTry(TreeNode* node);
    void EvalThrow(TreeNode* node);
    void EvalReturn(TreeNode* node);
    void EvalFunction(TreeNode* node);
    void EvalCall(TreeNode* node);
    void EvalExpressionCall(TreeNode* node);
    void EvalClassDeclaration(TreeNode* node);
    void EvalSessionData(TreeNode* node);
    void EvalSessionObject(TreeNode* node);
    void EvalOutput(TreeNode* node, bool alert);
    void EvalEchoBuffer(TreeNode* node);
    void EvalTextTemplate(TreeNode* node);
    void EvalScriptExec(TreeNode* node, bool co);
    void EvalFunctionExec(TreeNode* node);
    void EvalNewObject(TreeNode* node);
    void EvalObjectLiteral(TreeNode* node);
    // One member of an object literal (the value is moved into the table).
    void StoreLiteralMember(QVB::CVVal& object, int32_t key, QVB::CVVal& value);
    void EvalArrayLiteral(TreeNode* node);
    void EvalRegexpLiteral(TreeNode* node);
    // Loop rule after a body run: true when the loop goes on.
    bool LoopContinues(int32_t label);

public:
    // Lvalue read: the value an lvalue node names, or null (with create:
    // the node's own result as undefined).
    QVB::CVVal* ReadLvalue(TreeNode* node, bool create);
    // Stores a value into an lvalue (the value is moved with take).
    void StoreLvalue(TreeNode* node, QVB::CVVal& value, bool take);
    // The key of a value stored under a name: arity-adjusted for function
    // values in legacy mode.
    static int32_t ValueKey(int32_t nameKey, const QVB::CVVal& value);
    QVB::SymtList* TopBlockScope() {
        return m_blockDepth ? m_blockScopes[m_blockDepth - 1].get() : nullptr;
    }

private:
    uint32_t m_state = 0;
    int32_t m_scriptAtom = 0;
    int32_t m_pendingLabel = 0;
    int32_t m_targetLabel = 0;
    QVB::SharedTree m_root;
    QVB::SharedTree m_currentTree;
    TreeNode* m_currentNode = nullptr;
    std::unique_ptr<QVBObjRT> m_objRT;
    std::unique_ptr<QVBExecuterAddOn> m_addOn;
    Symt* m_scope = nullptr;
    bool m_ownsGlobal = false;
    QVB::CVVal m_globalObject;
    Symt* m_globalTable = nullptr;
    // The this-stack: slots are kept when popped, so pushing allocates
    // nothing once the stack had that depth.
    std::vector<QVB::CVVal*> m_thisSlots;
    // Per slot: the table of the innermost slot up to it that holds an
    // object (null: none), so a pop restores the scope without a scan.
    std::vector<Symt*> m_slotScopes;
    size_t m_thisDepth = 0;
    std::vector<Frame> m_frames;
    static constexpr size_t kSlotBlock = 1024;
    std::vector<std::unique_ptr<QVB::CVVal[]>> m_slotBlocks;
    uint32_t m_slotBlock = 0; // the block slots are taken from
    uint32_t m_slotUsed = 0;  // slots of it in use
    // Moves m_slotBlock on to the next block, making it when needed.
    void AddSlotBlock();
    QVB::CVVal m_sharedScopeValue;
    Symt* m_sharedScope = nullptr;
    void MakeSharedScope();
    // Gives frame i, running in the shared scope, an activation of its own
    // and puts it in the shared scope's place on the this-stack.
    void OwnActivation(size_t i);
    void ReleaseOwnActivation(Symt* table);
    // Empties the shared scope should anything have been stored in it.
    void CheckSharedScope();
    // The frame of a name node bound to a slot of the current frame, or null.
    Frame* SlotFrame(const TreeNode* node) {
        const uint32_t tag = node->FrameTag();
        if (!tag || m_frames.empty())
            return nullptr;
        Frame& f = m_frames.back();
        // Under another scope (a member path evaluated in its object) the
        // names go by name there.
        return f.tag == tag && f.activation == m_scope ? &f : nullptr;
    }
    std::vector<std::unique_ptr<QVB::SymtList>> m_blockScopes;
    size_t m_blockDepth = 0;
    std::vector<QVB::CVVal> m_valueStack;
    std::vector<Symt*> m_activationPool;
    // Kept activations by function (a small table indexed by the
    // definition node's address; a function taking a used entry evicts the
    // frames of the one before).
    struct KeptFrames {
        TreeNode* function = nullptr;
        uint32_t count = 0;           // parameters
        int32_t declared[8] = {};     // their keys in declaration order
        int32_t sorted[8] = {};       // the same keys ascending (entry order)
        uint8_t positions[8] = {};    // entry position of each parameter
        std::vector<Symt*> frames;
    };
    static constexpr size_t kKeptFrameSlots = 64;
    std::unique_ptr<KeptFrames[]> m_keptFrames;
    KeptFrames& KeptSlot(TreeNode* function) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(function);
        return m_keptFrames[((a >> 4) ^ (a >> 10)) & (kKeptFrameSlots - 1)];
    }
    void DropKeptFrames(KeptFrames& slot);
    std::vector<Symt*> m_argumentsPool;
    QVB::CVVal m_standard[kStdCount];
    int32_t m_tryDepth = 0;
    int32_t m_callDepth = 0;
    // Below this address the thread's stack is too low for another call
    // (executers run on the thread that made them).
    uintptr_t m_stackFloor = 0;
    bool m_alertBox = false;
    bool m_legacy = false;
    CCorvelExecuter* m_previous = nullptr;
    CNorqString m_sessionPath;
    int32_t m_sessionKey = 0;
    CNorqString m_scriptName;
    QVB::DialogVariables* m_dialogVariables = nullptr;
    std::unique_ptr<QVB::DialogVariables> m_ownDialogVariables;
    std::shared_ptr<QVB::DialogVariables*> m_dialogLink;
    QVB::CVVal m_returnValue;
    bool m_hasReturnValue = false;
    // The block that is the body of the call or unit being started (its
    // `let` variables live as long as that scope).
    TreeNode* m_scopeBody = nullptr;
    // Closures made so far (a block in which one was made keeps its new
    // `let` variables, which the closure may read later).
    uint32_t m_closuresMade = 0;
    // Argument nodes evaluated ahead of a member call (flag 0x200 set).
    std::vector<TreeNode*> m_frozen;
    struct ScratchCall;
    // Call nodes for CallFunction with values, per nesting level and
    // argument count (0 to 3).
    std::vector<std::array<std::unique_ptr<ScratchCall>, 4>> m_scratchCalls;
    size_t m_scratchDepth = 0;
    // The call node for n values at the current nesting level, made on
    // first use.
    ScratchCall& ScratchCallAt(size_t n);
    QVB::CorvelUserFn* m_getSessionData = nullptr;
    QVB::CorvelUserFn* m_setSessionData = nullptr;
    bool m_sessionFnsLooked = false;
};
