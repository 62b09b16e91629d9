// A parsed script run in the full ECMA mode, with the native classes, under
// a step limit: the per-statement hook counts statements and ends the run
// past the limit, so that loops and recursion in generated scripts end.
// (Run it in a scratch folder: scripts may write files.)
#include "script/bindings/class_registry.h"
#include "script/executer.h"
#include "script/garbage_collector.h"
#include "script/language_mode.h"
#include "script/script_pools.h"
#include "script/script_run.h"
#include "fuzz/fuzz_support.h"

using namespace QVB;

namespace {

constexpr int kStepLimit = 20000;
int g_steps = 0;

// Past the limit the run is asked to stop, and the statement raises the
// error that ends a run (as a run-time error outside `try` does), so that
// recursion ends as well as loops.
bool CountStep(TreeNode* node, CCorvelExecuter*) {
    if (++g_steps > kStepLimit) {
        g_stopRequested = 1;
        throw ErrorInfo{"step limit", node};
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        g_scriptEngineAlive = true;
        CreateThreadCache();
        InstallNativeBindings();
        ClassRegistry::Create();
        return true;
    }();
    (void)started;
    g_steps = 0;
    g_stopRequested = 0;
    g_debuggerOnStatement = CountStep;
    g_debuggerActive = 1;
    {
        ScriptRunHost host;
        host.scriptExecMode = true;
        host.defaultMode = kModeFullEcma;
        ApplyLanguageMode(kModeFullEcma);
        RunRequest request;
        request.sessionPath = "SN1";
        CVVal result;
        host.ParseAndRun("fuzz.cv", CNorqString(fuzz::Text(data, size)), result, request);
        result.SetInt(0);
        DeleteGlobalObjectTable();
        SweepTrackedTables(false);
    }
    g_debuggerActive = 0;
    g_stopRequested = 0;
    return 0;
}
