// The engine's side of the interpreter: runs in executers, the collector,
// the executer host's services and the evaluation of texts.
#include "foundation/desktop.h"
#include "foundation/log_file.h"
#include "script/engine.h"
#include "script/engine_caches.h"
#include "script/garbage_collector.h"
#include "script/language_mode.h"
#include "script/script_run.h"

// Passes the parameters of one run to the interpreter in a request, and answers what the running
// executer asks back: the source text of a unit, a function by name and argument count, an alert,
// an error report. Functions are found under a key that combines the atom of the name with the
// argument count; value methods are entered under it here. The ExecScript forms in this part
// delegate to the overload that takes a handler. A stop request is one global flag polled by
// running code, so it stays in force until it is reset.
void CCorvelEngine::RunTree(const QVB::SharedTree& tree, QVB::CVVal& result,
                            CorvelDialogVars* dialogVariables, const CNorqString& sessionPath,
                            Symt* arguments, QVB::ScriptCallback* handler, QVB::CVVal* thisValue,
                            CNorqString* sessionPathOut) {
    QVB::RunRequest request;
    request.dialogVariables = dialogVariables;
    request.sessionPath = sessionPath;
    request.arguments = arguments;
    request.handler = handler;
    request.thisValue = thisValue;
    request.sessionPathOut = sessionPathOut;
    QVB::RunScriptTree(tree, currentName, request, result);
}

int32_t CCorvelEngine::ActiveExecuters() {
    return CCorvelExecuter::ActiveCount();
}

void CCorvelEngine::ResetCollectorRequest() {
    QVB::g_stopRequested = 0;
}

void CCorvelEngine::StopRunningScripts() {
    QVB::g_stopRequested = 1;
}

void CCorvelEngine::RunCollector() {
    QVB::RunGarbageCollector();
}

void CCorvelEngine::RegisterValueFunctions() {
    for (QVB::CorvelValueFn* fn : QVB::CorvelValueFn::List()) {
        if (IsRestrictedName(fn->m_name))
            fn->m_restricted = 1;
        const int32_t atom = QVB::KeyToAtom(fn->m_name);
        fn->m_nameKey = atom;
        const int32_t key = QVB::ArityKey(atom, fn->m_argCount);
        // The first function registered under a name and argument count wins. emplace leaves the
        // table unchanged for a second one, which is logged and also stays out of m_valueList, the
        // list that CorvelVersion reads.
        if (!valueMethods.emplace(key, fn).second) {
            Log() << "[CORVEL: CVVal function '" << fn->m_name << "' already known.]\n";
            continue;
        }
        m_valueList.push_back(fn);
    }
}

// ---------------------------------------------------------------------
// ExecuterHost

void CCorvelEngine::ReportRuntimeError(const CNorqString& message, TreeNode* node,
                                       CCorvelExecuter* executer) {
    if (!executer)
        executer = CCorvelExecuter::Current();
    CNorqString location;
    // The source excerpt is built only while no error has been counted; ExecScript sets the count
    // back when no executer is active. Later reports go out with an empty location.
    if (executer && reporter.errorCount == 0)
        executer->FormatErrorLocation(location, node);
    ReportRuntimeErrorText(message, node, location);
}

const CNorqString* CCorvelEngine::UnitText(int32_t scriptKey) {
    if (m_evalSource &&
        (scriptKey == QVB::HashKey(kTmpScript) || scriptKey == QVB::HashKey(kTmpScriptSafe)))
        return &m_evalSource->text;
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    // An enciphered unit answers null even when its text is cached, so FormatErrorLocation quotes
    // no source lines of it and reports row 0.
    if (m_caches->enciphered.count(scriptKey))
        return nullptr;
    auto it = m_caches->texts.find(scriptKey);
    return it == m_caches->texts.end() ? nullptr : &it->second;
}

QVB::CorvelUserFn* CCorvelEngine::FindUserFunction(int32_t atom, int32_t argumentCount) {
    auto it = userFunctions.find(QVB::ArityKey(atom, argumentCount));
    // The exact count is tried first, then -1, the key of functions that take any number of
    // arguments. A call with 2 arguments thus prefers the function declared with 2.
    if (it == userFunctions.end())
        it = userFunctions.find(QVB::ArityKey(atom, -1));
    return it == userFunctions.end() ? nullptr : it->second;
}

QVB::CorvelValueFn* CCorvelEngine::FindValueMethod(int32_t atom, int32_t argumentCount) {
    auto it = valueMethods.find(QVB::ArityKey(atom, argumentCount));
    if (it == valueMethods.end())
        it = valueMethods.find(QVB::ArityKey(atom, -1));
    return it == valueMethods.end() ? nullptr : it->second;
}

bool CCorvelEngine::ExecScript(QVB::CVVal& result, QVB::DialogVariables* dialogVariables,
                               const CNorqString& sessionPath, const CNorqString& scriptName,
                               Symt* arguments, QVB::CVVal* globalObject,
                               CNorqString* sessionPathOut) {
    QVB::ScriptCallback* noHandler = nullptr;
    ExecScript(result, dialogVariables, sessionPath, scriptName, arguments, noHandler, globalObject,
               sessionPathOut);
    return true;
}

void CCorvelEngine::ShowAlert(const CNorqString& text) {
    QVMessageBox(text, "Script Message", QV_MB_OK);
}

QVB::CVVal&
CCorvelEngine::ExecScriptWithArgs(QVB::CVVal& result, const CNorqString& scriptName,
                                  const std::map<CNorqString, QVB::CVVal*>* argumentList,
                                  const CNorqString& sessionPath, int, QVB::CVVal* thisValue) {
    QVB::CVVal arguments;
    arguments.NewObject(QVB::GetAtoms().array);
    if (argumentList) {
        int32_t index = 0;
        for (const auto& [key, value] : *argumentList) {
            // Insert with kTake empties the value it is given, so the caller's values are copied
            // first. The map's names are dropped: the script gets an array numbered 0, 1, 2 in the
            // order of the map's keys.
            QVB::CVVal copy;
            if (value)
                copy.Assign(*value, true);
            else
                copy.SetNull();
            arguments.GetObject()->Insert(index++, copy, Symt::kTake);
        }
    }
    QVB::ScriptCallback* noHandler = nullptr;
    return ExecScript(result, nullptr, sessionPath.empty() ? CNorqString("SN1") : sessionPath,
                      scriptName, arguments.GetObject(), noHandler, thisValue, nullptr);
}
