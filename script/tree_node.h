// The syntax tree of Corvel: TreeNode and its node classes.
//
// The interpreter walks the tree directly; there is no byte code. Each node
// is bound when it is built to the operation that evaluates it (NodeOp),
// so evaluation is one switch over a byte, and names are interned 32-bit
// keys, so lookups never touch text. Children sit in a vector: the n-th
// child is one load away and a walk over the children is a linear scan.
#pragma once

#include "script/cvval.h"
#include "script/function.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Symt;

namespace QVB {

// Where a script function keeps its variables during a call: made once per
// definition by the frame resolver (frame_layout.cpp). A function with a
// tag keeps its parameters and the variables its body names only as plain
// names in the slots of a flat frame; the name nodes carry the tag and
// their slot. Tag 0: the calls keep every variable by name in the
// activation table.
struct FrameLayout {
    uint32_t tag = 0;
    std::vector<int32_t> keys;       // the name of each slot
    std::vector<uint8_t> paramSlots; // the slot of each parameter
    uint64_t paramMask = 0;          // their bits among the slots
    // Every variable of the body is in a slot and the body never names
    // `this`: a call without `this` or outer scope puts nothing into its
    // activation, so it may run in the executer's shared empty scope
    // until something asks for the variables by name.
    bool sharedScope = false;
};

// The interpreter operation a node is bound to.
enum class NodeOp : uint8_t {
    None, // a plain node (names, parameters, markers)
    Identifier,
    Var,
    Let,
    Const,
    Assign,
    CompoundAssign,     // operator node without a fast kind
    CompoundAssignFast, // operator node with a fast kind (+ - * /)
    PreIncrement,
    PostIncrement,
    IncrementStep,
    Conditional,
    Or,
    And,
    BitOr,
    BitXor,
    BitAnd,
    Equal,
    NotEqual,
    StrictEqual,
    StrictNotEqual,
    In,
    Instanceof,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    ShiftLeft,
    ShiftRight,
    ShiftRightUnsigned,
    Add,
    Subtract,
    PathConcat,
    PathIndex,
    Multiply,
    Divide,
    Modulo,
    Not,
    BitNot,
    Negate,
    Typeof,
    Call,
    ExpressionCall,
    Member,
    SessionData,
    SessionObject,
    ObjectLiteral,
    ArrayLiteral,
    RegexpLiteral,
    TextTemplate,
    IdList,
    Program,
    FunctionDefinition,
    Block,
    If,
    While,
    DoWhile,
    For,
    ForIn,
    ForTo,
    Switch,
    CaseLabel,
    DefaultLabel,
    Try,
    Throw,
    Return,
    Break,
    Continue,
    Label,
    Alert,
    Echo,
    EchoBuffer,
    ScriptExec,
    CoScriptExec,
    FunctionExec,
    Debug,
    Breakpoint,
    Version,
    ClassDeclaration,
    NewObject,   // `new` X and Object(...)/Array(...): wraps an object creation
    BuiltinCall, // a call of a built-in global function (its UserFnCall)
    ConstValue,  // a constant (its ConstValueFn)
    Nop,         // an operation that does nothing (profiling statements)
    Error,
    Failed,
    Count_
};

// The display name of an operation ("compound-assign", "for-in" ...).
const char* NodeOpName(NodeOp op);

// Node classes (RuntimeType).
enum class NodeClass : uint8_t {
    Plain,
    Block,
    BlockInit,
    ExecMute,
    ConstValue,
    Value,
    NOOP,
    Function,
};

// Node flags.
constexpr uint32_t kNodeFastKindMask = 0xFF;
constexpr uint32_t kNodeResultUnused = 0x100; // the parent may take the result
constexpr uint32_t kNodeFixedResult = 0x200;
constexpr uint32_t kNodeHasFunction = 0x400;
constexpr uint32_t kNodeObjectCreation = 0x1000;
// Parsed by restricted evaluation: restricted native classes and static
// methods refuse such calls.
constexpr uint32_t kNodeRestricted = 0x4000;
constexpr uint32_t kNodeCollectMark = 0x10000;
// An argument evaluated ahead of a member call and frozen (with
// kNodeFixedResult) until the call binds it.
constexpr uint32_t kNodeFrozen = 0x20000;
constexpr uint32_t kNodeReadOnly = 0x100000;
constexpr uint32_t kNodeStatic = 0x200000;
constexpr uint32_t kNodeGetter = 0x1000000;
constexpr uint32_t kNodeSetter = 0x2000000;
constexpr uint32_t kNodeModeMask = 0xF0000000u;

// Fast kind codes kept in the low byte of the flags.
constexpr uint32_t kFastIdentifier = 1;
constexpr uint32_t kFastSessionData = 2;
constexpr uint32_t kFastMember = 3;
constexpr uint32_t kFastVar = 4;
constexpr uint32_t kFastLet = 5;
constexpr uint32_t kFastIncrement = 11;
constexpr uint32_t kFastAdd = 12;
constexpr uint32_t kFastSubtract = 13;
constexpr uint32_t kFastMultiply = 14;
constexpr uint32_t kFastDivide = 15;

// The fast kind code of an operation (0 for most).
uint32_t FastKindOf(NodeOp op);

} // namespace QVB

class TreeNode {
public:
    // Makes a node of the given operation under the current language mode.
    explicit TreeNode(QVB::NodeOp op = QVB::NodeOp::None, int32_t nameKey = 0,
                      int32_t position = -1, QVB::NodeClass nodeClass = QVB::NodeClass::Plain);
    virtual ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    QVB::NodeClass RuntimeType() const { return m_class; }
    QVB::NodeOp GetOp() const { return m_op; }
    // Binds the node to an operation; sets the fast kind and the
    // has-operation bit (0x400), or clears both for NodeOp::None.
    void SetOp(QVB::NodeOp op);

    // --- children -----------------------------------------------------
    size_t ChildCount() const { return m_children.size(); }
    // 1-based; null for 0 or beyond the count.
    TreeNode* GetChild(size_t n) const {
        return (n >= 1 && n <= m_children.size()) ? m_children[n - 1] : nullptr;
    }
    TreeNode* FirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    TreeNode* LastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    const std::vector<TreeNode*>& Children() const { return m_children; }
    TreeNode* GetParent() const { return m_parent; }
    TreeNode* AppendChild(TreeNode* child);
    TreeNode* PrependChild(TreeNode* child);
    // Takes the child out of the list without deleting it.
    TreeNode* DetachChild(size_t n);
    // Replaces the n-th child (1-based), deleting the old one.
    void ReplaceChild(size_t n, TreeNode* child);
    // Deletes n children from the back (n > 0) or -n from the front.
    void DeleteChildren(int n);
    // Exchanges the child lists (and parents) of two nodes.
    void SwapChildren(TreeNode* other);

    // --- fields -------------------------------------------------------
    int32_t GetNameKey() const { return m_nameKey; }
    void SetNameKey(int32_t key) { m_nameKey = key; }
    int32_t GetScriptKey() const { return m_scriptKey; }
    int32_t GetPosition() const { return m_position; }
    void SetPosition(int32_t position) { m_position = position; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void AddFlags(uint32_t flags) { m_flags |= flags; }
    void RemoveFlags(uint32_t flags) { m_flags &= ~flags; }
    bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    uint32_t FastKind() const { return m_flags & QVB::kNodeFastKindMask; }
    uint32_t ModeBits() const { return m_flags & QVB::kNodeModeMask; }

    // --- function object ----------------------------------------------
    QVB::IFunction* GetFunction() const { return m_function; }
    // Owns the function; deletes the previous one.
    void SetFunction(QVB::IFunction* function);
    // The constant of a ConstValue node, or null.
    const QVB::CVVal* GetConstant() const;

    // --- result -------------------------------------------------------
    QVB::CVVal* ResultPtr() const { return m_result; }
    // The result, created as the integer 0 when missing.
    QVB::CVVal& GetResult();
    // Stores a copy as the result.
    QVB::CVVal& SetResult(const QVB::CVVal& value);
    // Takes ownership of the value as the result.
    void ReplaceResult(QVB::CVVal* value);
    // Moves the result into the target (clears the target when none).
    void TakeResult(QVB::CVVal& target);
    void ReleaseResult() {
        delete m_result;
        m_result = nullptr;
    }
    // Releases the results of all children.
    void ReleaseChildResults();

    // --- lookup cache ---------------------------------------------------
    // Where the interpreter last found the name this node looks up (its
    // inline cache, made on first use, owned by the node; never copied).
    struct LookupCache {
        int32_t key = 0;
        int32_t fills = 0;      // times the cache was (re)filled
        bool off = false;       // the lookup cannot be cached (given up)
        Symt* holder = nullptr; // the table whose entry was found
        uint64_t shape = 0;     // the holder's shape then
        QVB::CVVal* value = nullptr;
        // Position of the name among the entries of the scope it was last
        // found in as an own entry, or -1: a function's variables stand at
        // the same position in each call's activation.
        int32_t slot = -1;
        // A method call's last receiver seen without an own member of the
        // name, and its shape then (the method came from its prototype).
        Symt* receiver = nullptr;
        uint64_t receiverShape = 0;
    };
    LookupCache* GetLookupCache() const { return m_lookupCache; }
    LookupCache& MakeLookupCache() {
        if (!m_lookupCache)
            m_lookupCache = new LookupCache();
        return *m_lookupCache;
    }

    // --- frame slots ---------------------------------------------------
    // A name node bound to slot FrameSlot() of the frames whose layout has
    // the tag FrameTag() (0: not bound).
    uint32_t FrameTag() const { return m_frameTag; }
    int32_t FrameSlot() const { return m_frameSlot; }
    void BindFrameSlot(uint32_t tag, int32_t slot) {
        m_frameTag = tag;
        m_frameSlot = static_cast<int16_t>(slot);
    }
    // The layout of a function definition node, once resolved (owned).
    const QVB::FrameLayout* GetFrameLayout() const { return m_frameLayout; }
    void SetFrameLayout(QVB::FrameLayout* layout);

    // --- whole subtrees -----------------------------------------------
    // Gives every node of the subtree the script key, stopping at nodes
    // that already carry it.
    void SetScriptKey(int32_t key);
    // A deep copy with a new script key and extra flags or-ed in.
    TreeNode* CloneSubtree(int32_t scriptKey, uint32_t extraFlags) const;
    // Number of live nodes in the process.
    static int64_t LiveCount() { return s_liveNodes.load(std::memory_order_relaxed); }

protected:
    virtual TreeNode* NewSameClass() const;
    virtual void CopyExtraFrom(const TreeNode&) {}

    std::vector<TreeNode*> m_children;
    TreeNode* m_parent = nullptr;
    int32_t m_nameKey;
    int32_t m_scriptKey = 0;
    int32_t m_position;
    uint32_t m_flags;
    QVB::CVVal* m_result = nullptr;
    QVB::IFunction* m_function = nullptr;
    QVB::NodeOp m_op = QVB::NodeOp::None;
    QVB::NodeClass m_class;
    int16_t m_frameSlot = -1;
    uint32_t m_frameTag = 0;
    LookupCache* m_lookupCache = nullptr;
    QVB::FrameLayout* m_frameLayout = nullptr;

private:
    static std::atomic<int64_t> s_liveNodes;
};

namespace QVB {

// A statement list; counts the `let` declarations made directly in it.
class Node_Block : public TreeNode {
public:
    explicit Node_Block(int32_t nameKey = 0, int32_t position = -1)
        : TreeNode(NodeOp::Block, nameKey, position, NodeClass::Block) {}
    int32_t m_letCount = 0;

protected:
    TreeNode* NewSameClass() const override { return new Node_Block(); }
    void CopyExtraFrom(const TreeNode& other) override {
        m_letCount = static_cast<const Node_Block&>(other).m_letCount;
    }
};

// The hoisted function definitions of a block (full-ECMA mode).
class Node_BlockInit : public TreeNode {
public:
    explicit Node_BlockInit(int32_t position = -1)
        : TreeNode(NodeOp::Block, 0, position, NodeClass::BlockInit) {}

protected:
    TreeNode* NewSameClass() const override { return new Node_BlockInit(); }
};

// Wraps one top-level function definition (run without the debugger hook).
class Node_ExecMute : public TreeNode {
public:
    explicit Node_ExecMute(int32_t position = -1)
        : TreeNode(NodeOp::None, 0, position, NodeClass::ExecMute) {}

protected:
    TreeNode* NewSameClass() const override { return new Node_ExecMute(); }
};

// A constant: its function object is a ConstValueFn holding the value.
class Node_ConstValue : public TreeNode {
public:
    Node_ConstValue(const CVVal& value, int32_t position);

protected:
    TreeNode* NewSameClass() const override;
};

// A node with a fixed result value.
class Node_Value : public TreeNode {
public:
    Node_Value(const CVVal& value, int32_t position);

protected:
    TreeNode* NewSameClass() const override;
};

// An empty statement (or a marker) with a fixed result.
class Node_NOOP : public TreeNode {
public:
    explicit Node_NOOP(NodeOp op = NodeOp::None, int32_t position = -1);

protected:
    TreeNode* NewSameClass() const override { return new Node_NOOP(); }
};

// A function expression; keeps where the function's text starts and ends.
class Node_Function : public TreeNode {
public:
    explicit Node_Function(int32_t position = -1)
        : TreeNode(NodeOp::None, 0, position, NodeClass::Function) {}
    int32_t m_textStart = 0;
    int32_t m_textEnd = 0;

protected:
    TreeNode* NewSameClass() const override { return new Node_Function(); }
    void CopyExtraFrom(const TreeNode& other) override {
        m_textStart = static_cast<const Node_Function&>(other).m_textStart;
        m_textEnd = static_cast<const Node_Function&>(other).m_textEnd;
    }
};

} // namespace QVB
