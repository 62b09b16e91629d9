// Running parsed scripts: the step that the engine's ExecScript and the
// command-line test driver share, and a small host for tools and tests.
#pragma once

#include "script/executer.h"
#include "script/parser.h"
#include "script/syntax_report.h"

#include <map>
#include <memory>
#include <utility>

namespace QVB {

// What one run gets and gives back (the arguments of ExecScript).
struct RunRequest {
    DialogVariables* dialogVariables = nullptr;
    CNorqString sessionPath;
    Symt* arguments = nullptr;
    ScriptCallback* handler = nullptr;
    CVVal* thisValue = nullptr;
    CNorqString* sessionPathOut = nullptr;
};

// Creates an executer for the tree, runs it and gives back its return
// value (the integer 0 when the script returned none). Result whether the
// run ended normally.
bool RunScriptTree(const SharedTree& tree, const CNorqString& scriptName, const RunRequest& request,
                   CVVal& result);

// Built-in lookups keyed as the engine keys them: name atom + 16 x the
// declared argument count, a count of -1 being "any".
class BuiltinTable {
public:
    // Enters the registrations of the process-wide lists.
    void Register();
    CorvelUserFn* FindUserFunction(int32_t atom, int32_t count) const;
    CorvelUserFn* FindMemberFunction(int32_t first, int32_t second) const;
    CorvelValueFn* FindValueMethod(int32_t atom, int32_t count) const;
    const std::vector<CorvelValueFn*>& ValueMethods() const { return m_valueList; }

private:
    std::map<int32_t, CorvelUserFn*> m_functions;
    std::map<std::pair<int32_t, int32_t>, CorvelUserFn*> m_members;
    std::map<int32_t, CorvelValueFn*> m_values;
    std::vector<CorvelValueFn*> m_valueList;
};

// A host for tools and tests: parses and runs script texts as the engine
// does, with the registered built-ins, reports in the engine's format and
// a parse cache of its own.
class ScriptRunHost : public ParserHost, public ExecuterHost {
public:
    ScriptRunHost();
    ~ScriptRunHost() override;

    // Parses and runs a script text; result the run status (0 success, 2
    // syntax error, 3 run-time error).
    int ParseAndRun(const CNorqString& name, const CNorqString& text, CVVal& result,
                    const RunRequest& request = RunRequest());
    // Parses a text into the cache; result the tree, or null.
    SharedTree Parse(const CNorqString& name, const CNorqString& text);

    // ParserHost
    CorvelUserFn* FindUserFunction(const CNorqString& name, int32_t argumentCount) override;
    CorvelUserFn* FindMemberFunction(int32_t firstKey, int32_t secondKey,
                                     int32_t argumentCount) override;
    CorvelUserFn* ScriptObjectFunction() override;
    void ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                           const CNorqString& text, int32_t position) override;
    uint32_t DefaultLanguageMode() override { return defaultMode; }
    TreeNode* CachedTree(const CNorqString& name) override;
    void StoreTree(const CNorqString& name, TreeNode* tree) override;

    // ExecuterHost
    void ReportRuntimeError(const CNorqString& message, TreeNode* node,
                            CCorvelExecuter* executer) override;
    SharedTree UnitTree(const CNorqString& unitName) override;
    const CNorqString* UnitText(int32_t scriptKey) override;
    CorvelUserFn* FindUserFunction(int32_t atom, int32_t argumentCount) override;
    CorvelValueFn* FindValueMethod(int32_t atom, int32_t argumentCount) override;
    const std::vector<CorvelValueFn*>& ValueMethods() override { return m_builtins.ValueMethods(); }

    // Drops the cached trees (functions made from them keep theirs).
    void ClearCache();

    SyntaxErrorReporter reporter;
    uint32_t defaultMode = kModeLegacy;
    int lastStatus = kStatusOk;
    int runtimeErrorCount = 0;
    CNorqString lastRuntimeReport;

private:
    BuiltinTable m_builtins;
    std::map<CNorqString, SharedTree> m_trees;
    std::map<int32_t, CNorqString> m_texts;
};

} // namespace QVB
