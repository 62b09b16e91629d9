// The frame resolver (see frame_layout.h).
#include "script/frame_layout.h"

#include "script/executer.h"
#include "script/language_mode.h"
#include "script/symt.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QVB {

namespace {

std::atomic<uint32_t> g_nextTag{1};

// Operations after which the body's variables may be reached other than
// through its name nodes, or which keep variables in scopes of their own.
bool KeepsNames(const TreeNode* n) {
    switch (n->RuntimeType()) {
    case NodeClass::Function:
    case NodeClass::BlockInit:
    case NodeClass::ExecMute:
        return true;
    case NodeClass::Block:
        if (static_cast<const Node_Block*>(n)->m_letCount > 0)
            return true;
        break;
    default:
        break;
    }
    switch (n->GetOp()) {
    case NodeOp::FunctionDefinition:
    case NodeOp::ClassDeclaration:
    case NodeOp::Let:
    case NodeOp::Const:
    case NodeOp::Try:
    case NodeOp::ForTo:
    case NodeOp::SessionData:
    case NodeOp::SessionObject:
    case NodeOp::ScriptExec:
    case NodeOp::CoScriptExec:
    case NodeOp::FunctionExec:
    case NodeOp::Debug:
    case NodeOp::Breakpoint:
        return true;
    case NodeOp::Var:
        // Declarations with value attributes (`var const`) flag the scope.
        return (n->GetFlags() & 0x0FF00000u) != 0;
    default:
        return false;
    }
}

bool IsPlainName(const TreeNode* n) {
    return n->GetOp() == NodeOp::Identifier && n->RuntimeType() == NodeClass::Plain;
}

// A candidate variable: a name, not a special member.
bool IsVariableKey(int32_t key) {
    return key < 0 && Symt::SpecialIndex(key) < 0;
}

// What a node with a candidate's key is to that name.
enum class Use { kBind, kIgnore, kByName };

Use Classify(const TreeNode* n) {
    const TreeNode* parent = n->GetParent();
    // A member of a path `a.b` (a direct child of its head); an object
    // literal's entries are named nodes too, their children the values.
    if (parent && IsPlainName(parent) &&
        !(parent->GetParent() && parent->GetParent()->GetOp() == NodeOp::ObjectLiteral))
        return Use::kIgnore;
    if (parent && parent->GetOp() == NodeOp::Var) {
        const std::vector<TreeNode*>& c = parent->Children();
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i] != n)
                continue;
            if (i % 2 == 0)
                return Use::kBind; // the declared name
            // An initial value named after its variable.
            if (!IsPlainName(n) && n->GetNameKey() == c[i - 1]->GetNameKey())
                return Use::kIgnore;
            break;
        }
    }
    if (!IsPlainName(n))
        return Use::kByName;
    // A called function's name is looked up by its call key.
    if (parent && parent->GetOp() == NodeOp::Call && parent->GetChild(1) == n)
        return Use::kByName;
    return Use::kBind;
}

// The plain-name target of an assignment-like node, or null.
const TreeNode* AssignedName(const TreeNode* n) {
    switch (n->GetOp()) {
    case NodeOp::Assign:
    case NodeOp::CompoundAssign:
    case NodeOp::CompoundAssignFast:
    case NodeOp::PreIncrement:
    case NodeOp::PostIncrement:
    case NodeOp::ForIn: {
        const TreeNode* target = n->GetChild(1);
        return target && IsPlainName(target) && target->ChildCount() == 0 ? target : nullptr;
    }
    default:
        return nullptr;
    }
}

FrameLayout* Resolve(TreeNode* parameters, TreeNode* body) {
    auto layout = std::make_unique<FrameLayout>();
    if (!body || IsLegacyMode() || (body->ModeBits() & kModeBitLegacy))
        return layout.release();
    const int32_t argumentsKey = GetAtoms().arguments;
    std::vector<TreeNode*> nodes;
    std::vector<TreeNode*> pending{body};
    while (!pending.empty()) {
        TreeNode* n = pending.back();
        pending.pop_back();
        if (KeepsNames(n) || n->GetNameKey() == argumentsKey ||
            (n->ModeBits() && n->ModeBits() != body->ModeBits()))
            return layout.release();
        nodes.push_back(n);
        for (TreeNode* c : n->Children())
            pending.push_back(c);
    }
    // Slots: the parameters, then the names declared or assigned.
    std::unordered_map<int32_t, int32_t> slots;
    std::vector<int32_t> keys;
    const size_t paramCount = parameters ? parameters->ChildCount() : 0;
    for (size_t i = 1; i <= paramCount; ++i) {
        const int32_t key = parameters->GetChild(i)->GetNameKey();
        if (!IsVariableKey(key) || slots.count(key))
            return layout.release();
        slots.emplace(key, static_cast<int32_t>(keys.size()));
        keys.push_back(key);
    }
    for (TreeNode* n : nodes) {
        const TreeNode* name = nullptr;
        if (n->GetOp() == NodeOp::Var) {
            for (size_t i = 0; i < n->ChildCount(); i += 2) {
                name = n->Children()[i];
                if (IsVariableKey(name->GetNameKey()) && !slots.count(name->GetNameKey())) {
                    slots.emplace(name->GetNameKey(), static_cast<int32_t>(keys.size()));
                    keys.push_back(name->GetNameKey());
                }
            }
            continue;
        }
        name = AssignedName(n);
        if (name && IsVariableKey(name->GetNameKey()) && !slots.count(name->GetNameKey())) {
            slots.emplace(name->GetNameKey(), static_cast<int32_t>(keys.size()));
            keys.push_back(name->GetNameKey());
        }
    }
    // A parameter used other than as a plain name makes the whole frame go
    // by name (its slot is bound by the call); other such names just do.
    std::vector<bool> byName(keys.size(), false);
    for (TreeNode* n : nodes) {
        auto it = slots.find(n->GetNameKey());
        if (it != slots.end() && Classify(n) == Use::kByName)
            byName[static_cast<size_t>(it->second)] = true;
    }
    for (size_t i = 0; i < paramCount; ++i)
        if (byName[i])
            return layout.release();
    // Renumber without the names that stay by name.
    std::vector<int32_t> kept;
    std::unordered_map<int32_t, int32_t> slotOf;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (byName[i])
            continue;
        slotOf.emplace(keys[i], static_cast<int32_t>(kept.size()));
        kept.push_back(keys[i]);
    }
    if (kept.size() > kMaxFrameSlots)
        return layout.release();
    layout->tag = g_nextTag.fetch_add(1, std::memory_order_relaxed);
    if (layout->tag == 0)
        layout->tag = g_nextTag.fetch_add(1, std::memory_order_relaxed);
    const int32_t thisKey = GetAtoms().thisKey;
    layout->sharedScope =
        kept.size() == keys.size() &&
        std::none_of(nodes.begin(), nodes.end(),
                     [thisKey](const TreeNode* n) { return n->GetNameKey() == thisKey; });
    layout->keys = std::move(kept);
    for (size_t i = 0; i < paramCount; ++i) {
        layout->paramSlots.push_back(static_cast<uint8_t>(i));
        layout->paramMask |= uint64_t{1} << i;
    }
    for (TreeNode* n : nodes) {
        auto it = slotOf.find(n->GetNameKey());
        if (it != slotOf.end() && Classify(n) == Use::kBind)
            n->BindFrameSlot(layout->tag, it->second);
    }
    return layout.release();
}

} // namespace

const FrameLayout& ResolveFrameFirst(TreeNode* definition, TreeNode* parameters,
                                     TreeNode* body) {
    definition->SetFrameLayout(Resolve(parameters, body));
    return *definition->GetFrameLayout();
}

} // namespace QVB
