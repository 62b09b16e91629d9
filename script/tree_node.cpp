// Syntax tree nodes.
#include "script/tree_node.h"

#include "script/language_mode.h"

namespace QVB {

namespace {
// Builds, changes, copies and frees the nodes of the syntax tree. A node owns its children,
// result, function object, lookup cache and frame layout, while the parent pointer is only a back
// link that the child operations keep in step. The flags word is shared state: SetOp and
// SetFunction maintain the fast kind and the has-operation bit in it, and the constructor puts the
// language mode in its top bits. Cloning first makes an empty node of the same class and then
// overwrites its contents. The names in this table are indexed by NodeOp and must keep the order
// of that enum.
const char* const kOpNames[] = {
    "node",
    "identifier",
    "var",
    "let",
    "const",
    "assign",
    "compound-assign",
    "compound-assign-fast",
    "pre-increment",
    "post-increment",
    "increment-step",
    "conditional",
    "or",
    "and",
    "bit-or",
    "bit-xor",
    "bit-and",
    "equal",
    "not-equal",
    "strict-equal",
    "strict-not-equal",
    "in",
    "instanceof",
    "less",
    "less-equal",
    "greater",
    "greater-equal",
    "shift-left",
    "shift-right",
    "shift-right-unsigned",
    "add",
    "subtract",
    "path-concat",
    "path-index",
    "multiply",
    "divide",
    "modulo",
    "not",
    "bit-not",
    "negate",
    "typeof",
    "call",
    "expression-call",
    "member",
    "session-data",
    "session-object",
    "object-literal",
    "array-literal",
    "regexp-literal",
    "text-template",
    "id-list",
    "program",
    "function-definition",
    "block",
    "if",
    "while",
    "do-while",
    "for",
    "for-in",
    "for-to",
    "switch",
    "case-label",
    "default-label",
    "try",
    "throw",
    "return",
    "break",
    "continue",
    "label",
    "alert",
    "echo",
    "echo-buffer",
    "script-exec",
    "co-script-exec",
    "function-exec",
    "debug",
    "breakpoint",
    "version",
    "class-declaration",
    "new",
    "builtin-call",
    "const-value",
    "nop",
    "error",
    "failed",
};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == static_cast<size_t>(NodeOp::Count_),
              "every operation has a name");
} // namespace

const char* NodeOpName(NodeOp op) {
    size_t i = static_cast<size_t>(op);
    // The bound check covers Count_ and values cast from outside the enum, which would read past
    // the table.
    return i < static_cast<size_t>(NodeOp::Count_) ? kOpNames[i] : "?";
}

// Both increments share one code, so a reader of the fast kind must look at the operation to tell
// them apart. CompoundAssignFast gets 0 here; a code for it has to be added to the flags after
// SetOp, which clears the low byte.
uint32_t FastKindOf(NodeOp op) {
    switch (op) {
    case NodeOp::Identifier:
        return kFastIdentifier;
    case NodeOp::SessionData:
        return kFastSessionData;
    case NodeOp::Member:
        return kFastMember;
    case NodeOp::Var:
        return kFastVar;
    case NodeOp::Let:
        return kFastLet;
    case NodeOp::PreIncrement:
    case NodeOp::PostIncrement:
        return kFastIncrement;
    case NodeOp::Add:
        return kFastAdd;
    case NodeOp::Subtract:
        return kFastSubtract;
    case NodeOp::Multiply:
        return kFastMultiply;
    case NodeOp::Divide:
        return kFastDivide;
    default:
        return 0;
    }
}

} // namespace QVB

using namespace QVB;

// Counts nodes only, with nothing else ordered by it, so relaxed atomic operations are enough.
std::atomic<int64_t> TreeNode::s_liveNodes{0};

// The mode is taken at construction; SetOp touches only the low byte and bit 0x400, so the mode
// bits survive a later rebinding.
TreeNode::TreeNode(NodeOp op, int32_t nameKey, int32_t position, NodeClass nodeClass)
    : m_nameKey(nameKey), m_position(position), m_flags(LanguageMode() & kNodeModeMask),
      m_class(nodeClass) {
    s_liveNodes.fetch_add(1, std::memory_order_relaxed);
    SetOp(op);
}

TreeNode::~TreeNode() {
    if (!m_children.empty()) {
        // Iterative, so that a very deep tree cannot exhaust the stack.
        std::vector<TreeNode*> pending;
        // Each node hands its children to the pending list and is emptied before its delete, so
        // the nested destructor finds no children and does not recurse.
        pending.swap(m_children);
        while (!pending.empty()) {
            TreeNode* node = pending.back();
            pending.pop_back();
            pending.insert(pending.end(), node->m_children.begin(), node->m_children.end());
            node->m_children.clear();
            delete node;
        }
    }
    delete m_result;
    delete m_function;
    delete m_lookupCache;
    delete m_frameLayout;
    s_liveNodes.fetch_sub(1, std::memory_order_relaxed);
}

void TreeNode::SetFrameLayout(FrameLayout* layout) {
    // Setting the layout the node already holds must not free it.
    if (layout != m_frameLayout)
        delete m_frameLayout;
    m_frameLayout = layout;
}

// Old bits are cleared first, so no earlier fast kind mixes with the new one. Binding a node to
// Add gives 0x400 | 12 = 0x40C in these bits.
void TreeNode::SetOp(NodeOp op) {
    m_op = op;
    m_flags &= ~(kNodeFastKindMask | kNodeHasFunction);
    if (op != NodeOp::None)
        m_flags |= kNodeHasFunction | FastKindOf(op);
}

// The node takes ownership of the child. It does not remove the child from a former parent, so
// call DetachChild there first, or two lists would hold and delete the same node. Null is ignored
// and returned.
TreeNode* TreeNode::AppendChild(TreeNode* child) {
    if (child) {
        child->m_parent = this;
        m_children.push_back(child);
    }
    return child;
}

TreeNode* TreeNode::PrependChild(TreeNode* child) {
    if (child) {
        child->m_parent = this;
        m_children.insert(m_children.begin(), child);
    }
    return child;
}

// Ownership passes to the caller. Later children move down by one number, so a loop that detaches
// all of them can keep asking for child 1.
TreeNode* TreeNode::DetachChild(size_t n) {
    if (n < 1 || n > m_children.size())
        return nullptr;
    TreeNode* child = m_children[n - 1];
    m_children.erase(m_children.begin() + static_cast<ptrdiff_t>(n - 1));
    child->m_parent = nullptr;
    return child;
}

// With a bad index or a null child nothing changes, and the caller still owns the child it passed.
void TreeNode::ReplaceChild(size_t n, TreeNode* child) {
    if (n < 1 || n > m_children.size() || !child)
        return;
    delete m_children[n - 1];
    child->m_parent = this;
    m_children[n - 1] = child;
}

// The first loop never takes n below 0, so the second part runs only for a negative argument. With
// three children, -2 deletes the first two and keeps the third; counts beyond the list delete what
// there is.
void TreeNode::DeleteChildren(int n) {
    while (n > 0 && !m_children.empty()) {
        delete m_children.back();
        m_children.pop_back();
        --n;
    }
    if (n < 0) {
        size_t count = std::min(m_children.size(), static_cast<size_t>(-n));
        for (size_t i = 0; i < count; ++i)
            delete m_children[i];
        m_children.erase(m_children.begin(), m_children.begin() + static_cast<ptrdiff_t>(count));
    }
}

void TreeNode::SwapChildren(TreeNode* other) {
    if (!other || other == this)
        return;
    m_children.swap(other->m_children);
    for (TreeNode* child : m_children)
        child->m_parent = this;
    for (TreeNode* child : other->m_children)
        child->m_parent = other;
}

// Takes ownership. Removing the function leaves the has-operation bit set when an operation is
// bound, since that bit also stands for the operation; only a node with NodeOp::None loses it.
void TreeNode::SetFunction(IFunction* function) {
    if (function == m_function)
        return;
    delete m_function;
    m_function = function;
    if (!function && m_op == NodeOp::None)
        m_flags &= ~(kNodeFastKindMask | kNodeHasFunction);
    else if (function)
        m_flags |= kNodeHasFunction;
}

// Decides by the type of the function object, not by the node class. The pointer leads into that
// object and ends with it, for example when SetFunction replaces it.
const CVVal* TreeNode::GetConstant() const {
    if (m_function && m_function->RuntimeType() == FunctionType::ConstValueFn)
        return &static_cast<const ConstValueFn*>(m_function)->GetValue();
    return nullptr;
}

CVVal& TreeNode::GetResult() {
    if (!m_result)
        m_result = new CVVal();
    return *m_result;
}

// An existing value object is reused, so a pointer from ResultPtr stays valid across the call.
CVVal& TreeNode::SetResult(const CVVal& value) {
    if (!m_result)
        m_result = new CVVal(value);
    else
        m_result->Assign(value, true);
    return *m_result;
}

// Null is allowed and just drops the result. The check for the same pointer keeps the value from
// being freed and then stored.
void TreeNode::ReplaceResult(CVVal* value) {
    if (value == m_result)
        return;
    delete m_result;
    m_result = value;
}

// The value object itself stays with the node, ready for the next evaluation.
void TreeNode::TakeResult(CVVal& target) {
    if (m_result)
        m_result->MoveTo(target);
    else
        target.SetInt(0);
}

// Children with kNodeFixedResult are passed over, because their result is content, as in
// Node_Value, and would not be computed again.
void TreeNode::ReleaseChildResults() {
    // The values are emptied, not freed: the next evaluation of the call
    // reuses them.
    for (TreeNode* child : m_children)
        if (child->m_result && !(child->m_flags & kNodeFixedResult))
            child->m_result->SetInt(0);
}

void TreeNode::SetScriptKey(int32_t key) {
    // An explicit stack: trees of long scripts are deep.
    std::vector<TreeNode*> stack{this};
    while (!stack.empty()) {
        TreeNode* node = stack.back();
        stack.pop_back();
        // The whole subtree under a node that has the key is skipped. A child attached later below
        // such a node is not reached from the root, so the key must be set on that child itself.
        if (node->m_scriptKey == key)
            continue;
        node->m_scriptKey = key;
        for (TreeNode* child : node->m_children)
            stack.push_back(child);
    }
}

// A derived class has to override this: CloneSubtree and CopyExtraFrom, as well as casts made
// after a RuntimeType check, rely on the real type matching m_class.
TreeNode* TreeNode::NewSameClass() const {
    return new TreeNode(m_op, 0, -1, m_class);
}

// Flags are copied whole, so the copy keeps the source's mode bits even if the current language
// mode differs. Frame tag, slot and layout are not carried over, and the top copy has no parent.
// The caller owns it.
TreeNode* TreeNode::CloneSubtree(int32_t scriptKey, uint32_t extraFlags) const {
    TreeNode* copy = NewSameClass();
    copy->m_op = m_op;
    copy->m_nameKey = m_nameKey;
    copy->m_scriptKey = scriptKey;
    copy->m_position = m_position;
    copy->m_flags = m_flags | extraFlags;
    copy->CopyExtraFrom(*this);
    // Constructors such as that of Node_Value have already made a placeholder result, and
    // Node_ConstValue a function, so both are freed before the real copies go in.
    delete copy->m_result;
    copy->m_result = m_result ? new CVVal(*m_result) : nullptr;
    delete copy->m_function;
    copy->m_function = m_function ? m_function->Clone() : nullptr;
    copy->m_children.reserve(m_children.size());
    for (TreeNode* child : m_children)
        copy->AppendChild(child->CloneSubtree(scriptKey, extraFlags));
    return copy;
}

namespace QVB {

Node_ConstValue::Node_ConstValue(const CVVal& value, int32_t position)
    : TreeNode(NodeOp::ConstValue, 0, position, NodeClass::ConstValue) {
    // The base constructor has already set the has-operation bit through SetOp, so the pointer can
    // be stored directly.
    m_function = new ConstValueFn(value);
}

TreeNode* Node_ConstValue::NewSameClass() const {
    return new Node_ConstValue(CVVal(), -1);
}

Node_Value::Node_Value(const CVVal& value, int32_t position)
    : TreeNode(NodeOp::None, 0, position, NodeClass::Value) {
    // Without this flag ReleaseChildResults in the parent would reset the value to 0.
    m_flags |= kNodeFixedResult;
    m_result = new CVVal(value);
}

TreeNode* Node_Value::NewSameClass() const {
    return new Node_Value(CVVal(), -1);
}

Node_NOOP::Node_NOOP(NodeOp op, int32_t position) : TreeNode(op, 0, position, NodeClass::NOOP) {
    // No value is made here: ResultPtr stays null until a result is asked for or stored.
    m_flags |= kNodeFixedResult;
}

} // namespace QVB
