// Script runs: ExecScript and the evaluation of texts.
#include "foundation/log_file.h"
#include "script/engine.h"
#include "script/engine_caches.h"
#include "script/garbage_collector.h"
#include "script/tree_node.h"

#include <atomic>

namespace {

// Counts a run or evaluation for as long as it lasts.
class RunCounter {
public:
    explicit RunCounter(std::atomic<int32_t>& counter) : m_counter(counter) { ++m_counter; }
    ~RunCounter() { --m_counter; }

private:
    std::atomic<int32_t>& m_counter;
};

} // namespace

QVB::CVVal& CCorvelEngine::ExecScript(QVB::CVVal& result, CorvelDialogVars* dialogVariables,
                                      const CNorqString& sessionPath, const CNorqString& scriptName,
                                      Symt* arguments, QVB::ScriptCallback* handler,
                                      QVB::CVVal* thisValue, CNorqString* sessionPathOut) {
    RunCounter counted(runningScripts);
    std::lock_guard<std::recursive_mutex> lock(m_engineLock);
    if (userFunctions.empty())
        RegisterUserFunctions();
    CheckScriptCache();
    const bool noExecuter = ActiveExecuters() == 0;
    if (clearCacheRequested && runningScripts.load() == 1 && noExecuter)
        ClearScriptCache(false);
    if (noExecuter)
        reporter.errorCount = 0;
    lastStatus = kRanOk;

    // A resolved name resolves to itself: its text is loaded with this
    // answer instead of a second resolution.
    const bool isFile = ResolveScriptFile(scriptName, currentName);
    const CNorqString name = DisplayName(currentName);
    CNorqString text;
    if (!LoadResolvedTextLocked(currentName, isFile, false, text)) {
        if (m_missingScriptsLogged.insert(name).second)
            Log() << "[CORVEL: exec error, script '" << name << "' not found!]\n";
        lastStatus = kNotFound;
        result.SetUndefined();
        return result;
    }
    if (g_corvelSwitches.verbose)
        Log() << "[CORVEL: exec '" << name << "']\n";

    const bool parsed = !text.empty();
    QVB::SharedTree tree = parsed ? ParseMainScript(currentName, text) : UnitTree(currentName);
    if (!tree || tree->ChildCount() == 0) {
        Log() << "[CORVEL: parse error in script '" << name << "'!]\n";
        lastStatus = kParseError;
        result.SetUndefined();
        return result;
    }
    result.SetInt(0);
    if (parsed && !reporter.parseOk) {
        // A counted syntax error: the tree never runs, whether the report
        // was shown or not.
        lastStatus = kParseError;
        return result;
    }
    RunTree(tree, result, dialogVariables, sessionPath, arguments, handler, thisValue,
            sessionPathOut);
    // This script was found: a missing script that it ran in turn (a nested run sets the
    // status for its own caller) is not this run's status.
    if (lastStatus == kNotFound)
        lastStatus = kRanOk;
    QVB::GcRootGuard keep(&result); // the caller reads what the run returned
    // ... and what the script wrote into its arguments table.
    QVB::CVVal argumentTable;
    if (arguments)
        argumentTable.SetObject(arguments);
    QVB::GcRootGuard keepArguments(&argumentTable);
    AfterRun();
    return result;
}

namespace {
std::atomic<int32_t> g_cancellation{0};
} // namespace

bool CCorvelEngine::IsCancellationRequested() {
    int32_t expected = 1;
    return g_cancellation.compare_exchange_strong(expected, 1);
}

void CCorvelEngine::RequestCancellation() {
    g_cancellation.store(1);
}

void CCorvelEngine::AfterRun() {
    if (runningScripts.load() != 1 || ActiveExecuters() != 0)
        return;
    const int64_t now = Now();
    if (now - lastGarbageCollection >= gcIntervalSeconds) {
        lastGarbageCollection = now;
        RunCollector();
    }
    ResetCollectorRequest();
    int32_t set = 1;
    g_cancellation.compare_exchange_strong(set, 0);
}
