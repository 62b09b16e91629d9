// The engine's bridge to the interpreter: executers, the collector.
#include "foundation/log_file.h"
#include "script/engine.h"

// The interpreter joins here: until then a parsed tree cannot run.
void CCorvelEngine::RunTree(TreeNode*, QVB::CVVal& result, CorvelDialogVars*, const CNorqString&,
                            Symt*, QVB::ScriptCallback*, QVB::CVVal*, CNorqString*) {
    Log() << "[CORVEL: no interpreter in this build]\n";
    result.SetInt(0);
}

int32_t CCorvelEngine::ActiveExecuters() {
    return 0;
}

void CCorvelEngine::ResetCollectorRequest() {}

void CCorvelEngine::RunCollector(const std::vector<TreeNode*>*) {}

// The value methods join with the interpreter's registration list.
void CCorvelEngine::RegisterValueFunctions() {}
