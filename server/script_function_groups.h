#pragma once
// The groups of built-in functions that live in the server library because
// they reach its request decoders, sessions and sockets. The program hands
// them to the function library with ProvideServerFunctionGroups before the
// library links its list (QVB::LinkScriptFunctions), which calls each in its
// place of the list.

namespace QVB {

// specialexec ... GetAbsPath (the runtime services group).
void RegisterRuntimeServiceFunctions();
// isdlgvar ... cleardlgvars.
void RegisterDialogVariableFunctions();
// socketrequest ... urldecode.
void RegisterSocketFunctions();

} // namespace QVB

void ProvideServerFunctionGroups();
