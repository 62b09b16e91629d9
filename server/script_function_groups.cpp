// Hands the server's groups of built-ins to the function library.
#include "server/script_function_groups.h"

#include "script/bindings/class_registry.h"
#include "script/functions/builtin_groups.h"

// Passes only the addresses of the register functions, each group tagged with its ProvidedGroup
// value; the built-ins themselves are added later, when the library calls these functions back
// while linking.
void ProvideServerFunctionGroups() {
    QVB::ProvideGroup(QVB::ProvidedGroup::RuntimeServices, &QVB::RegisterRuntimeServiceFunctions);
    QVB::ProvideGroup(QVB::ProvidedGroup::DialogVariables, &QVB::RegisterDialogVariableFunctions);
    QVB::ProvideGroup(QVB::ProvidedGroup::Sockets, &QVB::RegisterSocketFunctions);
}

void ProvideServerScriptClasses() {
    // Classes carry no group tag: each callback is given the ClassRegistry it has to fill.
    QVB::ProvideClasses(&QVB::RegisterHttpClasses);
    QVB::ProvideClasses(&QVB::RegisterWorkQueueClass);
}
