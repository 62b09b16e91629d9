// The script engine: the one object through which the program runs Corvel.
//
// It finds a script by name (script folders, then the catalogue database's
// table SCRIPTS), reads and normalises its text (plain, or deciphered from
// the container format), gathers its #include units, has the parser build
// the syntax trees and keeps them in a parse cache that follows changes of
// the files, runs the trees in executers, reports syntax and runtime errors
// in a fixed text format and reads its settings under CATALOG.CORVEL.*.
//
// There is one engine per process. The application object owns it; the
// engine also registers itself process-wide (CCorvelEngine::Get) for code
// that has no access to the application object.
//
// Locks: ExecScript and the evaluation operations hold the engine lock (a
// recursive mutex) for their whole duration, so script runs are serialised
// across threads and re-entrant on one thread. The cache lock guards the
// resolution, atom and text caches and the file-time map.
#pragma once

#include "database/evaluator.h"
#include "foundation/norq_string.h"
#include "script/cvval.h"
#include "script/executer.h"
#include "script/parser.h"
#include "script/syntax_report.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class IQVContext;
class QVSKeyList;
class Symt;
class TreeNode;

// The dialog variables of a run: posted names and values of a request.
using CorvelDialogVars = QVB::DialogVariables;

// Where scripts that exist in no folder are looked up: the catalogue
// database's table SCRIPTS. The database layer installs one; without it
// the table counts as absent.
class IScriptTable {
public:
    virtual ~IScriptTable() = default;
    // True when a default database is there to ask.
    virtual bool HasDefaultDatabase() = 0;
    // "SELECT ID FROM SCRIPTS": the row count, 0 when empty or failing.
    virtual int32_t ProbeScripts() = 0;
    // "SELECT CONTENT FROM SCRIPTS WHERE UPPER(ID) = ?" with the key bound
    // (the upper-cased name): the CONTENT of
    // the first row; false when no row comes back.
    virtual bool ReadScript(const CNorqString& key, CNorqString& content) = 0;
};

// The debugger client as far as the engine calls it (the debugger itself
// is built separately). Created through CCorvelEngine::debuggerFactory.
class IScriptDebugger {
public:
    virtual ~IScriptDebugger() = default;
    // Takes over an error report; true when it showed it itself.
    virtual bool ShowError(const CNorqString& report, const CNorqString& openFileLine) = 0;
    // The parse cache was cleared: forget breakpoint positions and trees.
    virtual void Reset() = 0;
    // Run modes: 5 runs to the next breakpoint.
    virtual void SetRunMode(int32_t mode) = 0;
};

// Process-wide switches that JSON and the log lines read (the interpreter's
// own are in executer.h: QVB::g_debuggerActive, ExecuterHost's fields).
struct CorvelSwitches {
    bool verbose = false;
    bool jsonObjectOrdered = false;
    // The configured default mode word (units without a "#mode(" line).
    uint32_t defaultMode = QVB::kModeLegacy;
};
extern CorvelSwitches g_corvelSwitches;

class CCorvelEngine : public QVB::ParserHost, public QVB::ExecuterHost, public IQVScriptEvaluation {
public:
    // Status of the last run (the exit code of a command-line run).
    enum Status : int32_t { kRanOk = 0, kNotFound = 1, kParseError = 2, kRuntimeError = 3 };

    static constexpr const char* kTmpScript = "__qvb_tmp_script";
    static constexpr const char* kTmpScriptSafe = "__qvb_tmp_script_safe";
    static constexpr const char* kDummyScript = "__qvb_dummy_script";
    static constexpr const char* kVersion = "2.8.13";

    // Registers the engine process-wide (also as the named evaluators'
    // script evaluation), sets up its folders from the application's
    // program folder and reads its configuration.
    CCorvelEngine();
    ~CCorvelEngine() override;
    CCorvelEngine(const CCorvelEngine&) = delete;
    CCorvelEngine& operator=(const CCorvelEngine&) = delete;

    // The process-wide engine, or null.
    static CCorvelEngine* Get();

    // ---- runs ------------------------------------------------------------
    // Runs a script by name. The result is the script's return value, the
    // integer 0 when it returned nothing, undefined when it was not found
    // or could not be parsed; lastStatus tells which.
    QVB::CVVal& ExecScript(QVB::CVVal& result, CorvelDialogVars* dialogVariables,
                           const CNorqString& sessionPath, const CNorqString& scriptName,
                           Symt* arguments = nullptr, QVB::ScriptCallback* handler = nullptr,
                           QVB::CVVal* thisValue = nullptr, CNorqString* sessionPathOut = nullptr);
    // The values of the list become the arguments 0..n-1 in key order (a
    // null value the null value); "SN1" when the session path is empty.
    QVB::CVVal& ExecScriptWithArgs(QVB::CVVal& result, const CNorqString& scriptName,
                                   const std::map<CNorqString, QVB::CVVal*>* argumentList,
                                   const CNorqString& sessionPath, int ignored,
                                   QVB::CVVal* thisValue);
    // Evaluates the text in a fresh executer: the value of an explicit
    // return, else the empty string.
    QVB::CVVal& EvalScriptText(QVB::CVVal& result, const CNorqString& text,
                               const CNorqString& sessionPath, CorvelDialogVars* dialogVariables);
    // For configurator expressions and the named evaluators (the engine
    // installs itself as their script evaluation): the context gives the
    // session path and the dialog variables; the returned value as text.
    CNorqString EvalInContext(const CNorqString& text, IQVContext* context) override;
    // The truth of an expression (option kEvalExpression): in the running script's executer
    // when a script runs, else in a fresh one with the context's session path and variables.
    bool EvalTruthInContext(const CNorqString& text, IQVContext* context) override;
    bool EvalString(CCorvelExecuter* executer, const CNorqString& text, QVB::CVVal& result,
                    int flags, int ignored = 0);
    // Evaluation flags.
    static constexpr int kEvalShowErrors = 1; // error message boxes may show
    static constexpr int kEvalSafe = 2;       // every built-in call is refused
    static constexpr int kEvalExpression = 4; // restricted built-ins are refused
    static constexpr int kEvalPlain = 8;
    // Parses and runs the text as a temporary script in the executer (the
    // thread's current one when null); true when it was parsed and run.
    bool EvalText(CCorvelExecuter* executer, QVB::CVVal& result, const char* text, size_t length,
                  int flags);
    bool ParseJsonIntoStore(const CNorqString& text, const QVSKeyList& keyPath);
    static bool LooksLikeJson(const CNorqString& text);

    // ---- scripts and caches -----------------------------------------------
    bool ScriptExists(const CNorqString& name);
    // The file of a script name: true with its full path; false with the
    // key under which the table SCRIPTS is searched.
    bool ResolveScriptFile(const CNorqString& name, CNorqString& resolved);
    // The normalised text of a script, or false. With a tree in the parse
    // cache: the cached text when wantText is set, else the empty text.
    bool LoadScriptText(const CNorqString& resolvedName, bool wantText, CNorqString& text);
    // Drops the BOM, every carriage return and appends one line feed.
    static void NormalizeText(CNorqString& text);
    // Fills the source's units (includes first, the main script last).
    bool CollectIncludes(QVB::ScriptSource& source, const CNorqString& name,
                         const CNorqString* text);
    void ClearScriptCache(bool all);
    void CheckScriptCache();
    // The parsed tree of a unit (null when it is not cached).
    TreeNode* GetParsedTree(const CNorqString& resolvedName);
    // The resolved name behind a script atom (the text of the atom when the
    // engine never loaded that script).
    CNorqString ScriptNameOfAtom(int32_t atom);
    // The resolved name without the program folder, for log lines.
    CNorqString DisplayName(const CNorqString& resolvedName) const;

    // ---- built-ins -----------------------------------------------------------
    void RegisterUserFunctions();
    void RegisterValueFunctions();
    QVB::CorvelUserFn* FindUserFunction(const CNorqString& name, int32_t argumentCount) override;
    static bool IsRestrictedName(const CNorqString& name);
    const std::map<int32_t, QVB::CorvelUserFn*>& UserFunctions() const { return userFunctions; }

    // ---- configuration and reports ----------------------------------------
    void ReadConfiguration();
    void SetLanguageMode(uint32_t modeWord) override;
    int32_t GetSourceLine(const CNorqString& scriptName, int32_t position, int32_t& column,
                          CNorqString& lineText, int32_t lineOffset);
    // The same with the location text given (the executer's part done).
    void ReportRuntimeErrorText(const CNorqString& message, TreeNode* node,
                                const CNorqString& location);
    void ShowScriptError(const CNorqString& report, const CNorqString& openFileLine);

    // ---- debugger --------------------------------------------------------------
    // Deletes an existing debugger client and creates one for the executer.
    void CreateDebugger(CCorvelExecuter* executer);
    IScriptDebugger* GetDebugger() const { return debugger.get(); }
    // Makes the debugger client (set by the debugger's code; null: none).
    static std::function<IScriptDebugger*(CCorvelEngine&, CCorvelExecuter*)> debuggerFactory;

    // ---- ParserHost --------------------------------------------------------------
    QVB::CorvelUserFn* FindMemberFunction(int32_t firstKey, int32_t secondKey,
                                          int32_t argumentCount) override;
    QVB::CorvelUserFn* ScriptObjectFunction() override;
    void ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                           const CNorqString& text, int32_t position) override;
    uint32_t DefaultLanguageMode() override { return g_corvelSwitches.defaultMode; }
    int32_t InternUnitName(const CNorqString& name) override;
    TreeNode* CachedTree(const CNorqString& name) override;
    void StoreTree(const CNorqString& name, TreeNode* tree) override;
    void IncludeClosure(const CNorqString& unit, std::vector<CNorqString>& names) override;
    void RegisterBreakpoint(int32_t key, const CNorqString& scriptName) override;
    // The labels of the `breakpoint` statements parsed so far: label key ->
    // script name.
    const std::map<int32_t, CNorqString>& BreakpointLabels() const { return breakpoints; }

    // ---- ExecuterHost ------------------------------------------------------------
    // The runtime error report: message + "\t" + the node's script name +
    // "\n" + the executer's error location (null executer: the thread's
    // current one).
    void ReportRuntimeError(const CNorqString& message, TreeNode* node,
                            CCorvelExecuter* executer) override;
    QVB::SharedTree UnitTree(const CNorqString& unitName) override;
    const CNorqString* UnitText(int32_t scriptKey) override;
    CNorqString UnitName(int32_t scriptKey) override { return ScriptNameOfAtom(scriptKey); }
    QVB::CorvelUserFn* FindUserFunction(int32_t atom, int32_t argumentCount) override;
    QVB::CorvelValueFn* FindValueMethod(int32_t atom, int32_t argumentCount) override;
    const std::vector<QVB::CorvelValueFn*>& ValueMethods() override { return m_valueList; }
    // scriptexec and coscriptexec: the called script gets the global object
    // (coscriptexec) as its this value.
    bool ExecScript(QVB::CVVal& result, QVB::DialogVariables* dialogVariables,
                    const CNorqString& sessionPath, const CNorqString& scriptName, Symt* arguments,
                    QVB::CVVal* globalObject, CNorqString* sessionPathOut) override;
    // alert outside script-exec mode: a message box "Script Message".
    void ShowAlert(const CNorqString& text) override;

    // ---- state -------------------------------------------------------------------
    void SetScriptTable(IScriptTable* table) { m_scriptTable = table; }
    void SetScriptExecMode(bool on);
    bool GetScriptExecMode() const { return scriptExecMode; }
    // corvelversion(list): "\nCorvel-Version: <version>\n" and, with list,
    // the sorted listing of the built-in functions and value methods.
    CNorqString CorvelVersion(bool list, CCorvelExecuter* executer) override;
    // One line of the listing: prefix, name, parameters, padding to column
    // 57, the kind comment, suffix.
    static CNorqString ListingLine(const CNorqString& prefix, const CNorqString& name,
                                   int32_t argCount, const char* kind, const char* suffix);
    int32_t GetLastStatus() const { return lastStatus; }
    // The process-wide cancellation flag (script iscancelationrequested):
    // set by RequestCancellation, reset at the end of a script run that was
    // the only one running.
    static bool IsCancellationRequested();
    static void RequestCancellation();
    // Asks every running script to stop at its next statement (the stop
    // byte, cleared at the end of a run that was the only one running).
    // Safe in a signal handler.
    static void StopRunningScripts();
    bool GetShowErrorMessages() const { return reporter.showErrorMessages; }
    void SetShowErrorMessages(bool on) { reporter.showErrorMessages = on; }
    int32_t GetErrorCount() const { return reporter.errorCount; }
    bool GetParseOk() const { return reporter.parseOk; }
    const CNorqString& GetCurrentName() const { return currentName; }
    int32_t RunningScripts() const { return runningScripts.load(); }
    std::recursive_mutex& EngineLock() { return m_engineLock; }

    // The folders and settings (public for the function listing, the
    // debugger and tests).
    CNorqString versionText;
    CNorqString programFolder;
    CNorqString scriptsFolder;
    CNorqString cfgScriptsFolder;
    CNorqString moduleFolderName;
    CNorqString modulesFolder;
    CNorqString scriptExtension;
    // The catalogue's 256-bit script key (32 bytes), read from the file that
    // CATALOG.CORVEL.SCRIPT_KEY_FILE names; empty when there is none.
    CNorqString scriptKeyText;
    int64_t cacheCheckSeconds = 30;
    int64_t gcIntervalSeconds = 5;
    // The clock of the cache check and the collector (seconds since 1970);
    // tests replace it. Both timers start again from the new clock.
    void SetClock(std::function<int64_t()> clock);

private:
    struct Caches;

    bool ResolveScriptFileUnlocked(const CNorqString& name, CNorqString& resolved);
    // What a name's lookup depends on besides the files: the script
    // folders and the extension.
    std::vector<CNorqString> LookupSettings() const;
    bool ReadScriptFile(const CNorqString& path, CNorqString& text, bool& enciphered);
    bool LoadScriptTextLocked(const CNorqString& resolvedName, bool wantText, CNorqString& text);
    // The same for a name already resolved (isFile: what the resolution
    // answered), so that a missing name's folders are not checked twice.
    bool LoadResolvedTextLocked(const CNorqString& resolved, bool isFile, bool wantText,
                                CNorqString& text);
    bool CollectUnit(QVB::ScriptSource& source, const CNorqString& name, const CNorqString* text,
                     int depth);
    // Builds the source of a script and parses it; a tree with a counted
    // syntax error is dropped from the cache (its units parse again next
    // time). Null when nothing was parsed.
    QVB::SharedTree ParseMainScript(const CNorqString& resolvedName, const CNorqString& text);
    bool IsEnciphered(const CNorqString& resolvedName);
    void ReadScriptKey(const CNorqString& fileName);
    int64_t Now() const;
    // The interpreter's side of a run (engine_exec.cpp): runs the tree in
    // a new executer and leaves the return value in result.
    void RunTree(const QVB::SharedTree& tree, QVB::CVVal& result, CorvelDialogVars* dialogVariables,
                 const CNorqString& sessionPath, Symt* arguments, QVB::ScriptCallback* handler,
                 QVB::CVVal* thisValue, CNorqString* sessionPathOut);
    // Live executers on all threads.
    static int32_t ActiveExecuters();
    // After a run: the timed collection and the collector's request flags.
    void AfterRun();
    void ResetCollectorRequest();
    void RunCollector();
    bool OpenFileLine(const CNorqString& scriptName, int32_t row, int32_t column,
                      CNorqString& line);

    std::unique_ptr<Caches> m_caches;
    std::recursive_mutex m_engineLock;
    std::recursive_mutex m_cacheLock;

    std::map<int32_t, QVB::CorvelUserFn*> userFunctions;
    std::map<int32_t, QVB::CorvelValueFn*> valueMethods;
    std::vector<QVB::CorvelValueFn*> m_valueList;
    std::map<std::pair<int32_t, int32_t>, QVB::CorvelUserFn*> memberFunctions;
    QVB::CorvelUserFn* m_scriptObj = nullptr;
    std::unique_ptr<IScriptDebugger> debugger;
    IScriptTable* m_scriptTable = nullptr;
    int32_t databaseScripts = 0;
    std::atomic<int32_t> runningScripts{0};

    // Parser state.
    QVB::CorvelParser m_parser{this};
    QVB::SyntaxErrorReporter reporter;
    QVB::ScriptSource* m_evalSource = nullptr; // the temporary script being parsed
    CNorqString currentName;
    std::map<int32_t, CNorqString> breakpoints;

    std::function<int64_t()> clock;
    int64_t lastCacheCheck = 0;
    int64_t lastGarbageCollection = 0;
    bool clearCacheRequested = false;
    int32_t lastStatus = 0;
    // Scripts whose absence was logged: each is logged once while the
    // engine lives (optional scripts are asked for at every request).
    std::set<CNorqString> m_missingScriptsLogged;
};
