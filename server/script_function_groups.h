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

class ClassRegistry;
// HttpRequest and HttpResponse (bind_http.cpp).
void RegisterHttpClasses(ClassRegistry& registry);
// WorkQueue (bind_work_queue.cpp).
void RegisterWorkQueueClass(ClassRegistry& registry);

} // namespace QVB

void ProvideServerFunctionGroups();

// The server's script classes (HttpRequest, HttpResponse, WorkQueue),
// handed to the class registry before the script engine starts.
void ProvideServerScriptClasses();
