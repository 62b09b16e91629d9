// Placeholders whose value comes from running script: "**.PATH" (and, where
// the caller allows it, "***.PATH") is evaluated as an expression, and a
// "{ block }" is run as a function body inside the running script, or as a
// script text of its own when no script runs on the thread.
#pragma once

#include "foundation/norq_string.h"
#include "script/executer.h"

namespace QVGui {

enum class ScriptPlaceholder {
    None,       // not a script placeholder: out is untouched
    Expression, // "**.PATH": the caller escapes the value as its texts need
    Raw,        // "***.PATH" (evaluated without its first "*"): not escaped
    Block,      // "{ ... }": not escaped
};

// Evaluates the name when it is a script placeholder; a failed evaluation
// gives the empty text.
ScriptPlaceholder EvalScriptPlaceholder(const CNorqString& name, const CNorqString& sessionPath,
                                        QVB::DialogVariables* variables, bool allowRaw,
                                        CNorqString& out);

} // namespace QVGui
