// The frame resolver: which variables of a script function live in the
// slots of a flat call frame instead of the activation table.
//
// A function qualifies when nothing in its body can reach its variables
// except its own name nodes: no nested function or class (a closure keeps
// the activation), no `arguments`, `let`, `try`, counted `for`, session
// paths, debugger statements or language mode of its own. Its parameters
// and the plain variables its body declares or assigns get slots; a name
// that also appears where the interpreter uses it other than as a plain
// variable (a called function's name, an object literal's key) stays by
// name. Whoever needs the variables by name later (eval, the built-ins
// that read or write variables by name, the debugger) has the executer
// copy the slots into the activation first (CCorvelExecuter::SpillFrames).
#pragma once

#include "script/tree_node.h"

namespace QVB {

// The layout of a definition's calls, made on the first call and kept on
// the definition node; binds the name nodes of the body to their slots.
const FrameLayout& ResolveFrameFirst(TreeNode* definition, TreeNode* parameters,
                                     TreeNode* body);
inline const FrameLayout& ResolveFrame(TreeNode* definition, TreeNode* parameters,
                                       TreeNode* body) {
    if (const FrameLayout* layout = definition->GetFrameLayout())
        return *layout;
    return ResolveFrameFirst(definition, parameters, body);
}

// Most slots a frame has (a function with more names keeps them by name).
constexpr size_t kMaxFrameSlots = 64;

} // namespace QVB
