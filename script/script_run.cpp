// Running parsed scripts, the built-in tables and the tool host.
#include "script/script_run.h"
#include "script/language_mode.h"

#include "foundation/key_hash.h"
#include "script/garbage_collector.h"
#include "script/object_runtime.h"

#include <cstdio>

namespace QVB {

// Runs parsed script trees and provides the host that the parser and the interpreter call back
// into. ScriptRunHost registers the built-ins in a BuiltinTable when constructed; ParseAndRun then
// parses a text, stops if syntax errors were reported, and otherwise installs the host for the
// length of the run and restores the previous one. Trees are cached by unit name and texts by name
// atom. The outcome travels through lastStatus, which the report methods set, while RunScriptTree
// hands back the script's return value.
bool RunScriptTree(const SharedTree& tree, const CNorqString& scriptName, const RunRequest& request,
                   CVVal& result) {
    CCorvelExecuter executer(request.dialogVariables, request.sessionPath, tree, scriptName);
    bool ok = executer.Run(request.arguments, request.handler, request.thisValue);
    if (request.sessionPathOut)
        *request.sessionPathOut = executer.GetSessionPath();
    // A script without a return value yields the integer 0, so result never keeps what the caller
    // had in it before.
    if (CVVal* r = executer.ReturnValue())
        result.Assign(*r, true);
    else
        result.SetInt(0);
    return ok;
}

// ---------------------------------------------------------------------
// BuiltinTable

void BuiltinTable::Register() {
    // Starting from empty maps lets Register run again and pick up functions added to the lists
    // since the last call.
    m_functions.clear();
    m_members.clear();
    m_values.clear();
    m_valueList.clear();
    for (CorvelUserFn* fn : CorvelUserFn::List()) {
        const int32_t atom = KeyToAtom(fn->m_name);
        fn->m_nameKey = atom;
        m_functions.emplace(ArityKey(atom, fn->m_argCount), fn);
        // A dotted name is also entered as a pair, split at its first dot: "a.b.c" becomes "a" and
        // "b.c". The pair holds no argument count.
        size_t dot = fn->m_name.find('.');
        if (dot != std::string::npos)
            m_members.emplace(std::make_pair(KeyToAtom(fn->m_name.substr(0, dot)),
                                             KeyToAtom(fn->m_name.substr(dot + 1))),
                              fn);
    }
    for (CorvelValueFn* fn : CorvelValueFn::List()) {
        const int32_t atom = KeyToAtom(fn->m_name);
        fn->m_nameKey = atom;
        // The list takes a function only if its name and count were still free, so it matches the
        // map's entries.
        if (m_values.emplace(ArityKey(atom, fn->m_argCount), fn).second)
            m_valueList.push_back(fn);
    }
}

CorvelUserFn* BuiltinTable::FindUserFunction(int32_t atom, int32_t count) const {
    // An exact count wins over -1, which accepts any count. With a name registered for 2 and for
    // -1, a call with 2 arguments gets the first and a call with 3 the second.
    auto it = m_functions.find(ArityKey(atom, count));
    if (it == m_functions.end())
        it = m_functions.find(ArityKey(atom, -1));
    return it == m_functions.end() ? nullptr : it->second;
}

CorvelUserFn* BuiltinTable::FindMemberFunction(int32_t first, int32_t second) const {
    auto it = m_members.find({first, second});
    return it == m_members.end() ? nullptr : it->second;
}

CorvelValueFn* BuiltinTable::FindValueMethod(int32_t atom, int32_t count) const {
    auto it = m_values.find(ArityKey(atom, count));
    if (it == m_values.end())
        it = m_values.find(ArityKey(atom, -1));
    return it == m_values.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------
// ScriptRunHost

ScriptRunHost::ScriptRunHost() {
    (void)ScriptObjectBuiltin();
    // Linking comes before Register, which copies the function lists as they stand; a function
    // added later is not found until Register runs again.
    LinkSessionDataBuiltins();
    LinkFromDatabaseBuiltin();
    m_builtins.Register();
    reporter.showScriptError = [](const CNorqString& report, const CNorqString&) {
        LogScriptError(report);
    };
}

ScriptRunHost::~ScriptRunHost() {
    if (GetExecuterHost() == this)
        SetExecuterHost(nullptr);
}

SharedTree ScriptRunHost::Parse(const CNorqString& name, const CNorqString& text) {
    // Dropped first so that CachedTree cannot hand the parser the tree of an older text. Trees of
    // other units stay cached.
    m_trees.erase(name);
    m_texts[KeyToAtom(name)] = text;
    reporter.Reset();
    reporter.scriptExecMode = scriptExecMode;
    ScriptSource source(name, text);
    CorvelParser parser(this);
    TreeNode* tree = parser.ParseScript(source);
    if (!tree)
        return nullptr;
    // The parser may already have passed this tree to StoreTree, which took ownership. The stored
    // holder is then returned instead of wrapping the raw pointer a second time.
    auto it = m_trees.find(name);
    if (it != m_trees.end() && it->second.get() == tree)
        return it->second;
    SharedTree shared(tree);
    m_trees[name] = shared;
    return shared;
}

int ScriptRunHost::ParseAndRun(const CNorqString& name, const CNorqString& text, CVVal& result,
                               const RunRequest& request) {
    lastStatus = kStatusOk;
    runtimeErrorCount = 0;
    SharedTree tree = Parse(name, text);
    // A tree can exist despite syntax errors, since the parser puts error nodes in it, so parseOk
    // is checked too.
    if (!tree || !reporter.parseOk) {
        lastStatus = kStatusSyntaxError;
        result.SetUndefined();
        return lastStatus;
    }
    ExecuterHost* previous = GetExecuterHost();
    SetExecuterHost(this);
    RunScriptTree(tree, name, request, result);
    // The executer of this run is already destroyed here. If others are still active, this run was
    // nested and collection is left out.
    if (CCorvelExecuter::ActiveCount() == 0) {
        GcRootGuard keep(&result); // the caller reads what the run returned
        RunGarbageCollector();
    }
    SetExecuterHost(previous);
    return lastStatus;
}

CorvelUserFn* ScriptRunHost::FindUserFunction(const CNorqString& name, int32_t argumentCount) {
    return m_builtins.FindUserFunction(HashStringKey(name), argumentCount);
}

CorvelUserFn* ScriptRunHost::FindMemberFunction(int32_t firstKey, int32_t secondKey, int32_t) {
    return m_builtins.FindMemberFunction(firstKey, secondKey);
}

CorvelUserFn* ScriptRunHost::ScriptObjectFunction() {
    return ScriptObjectBuiltin();
}

void ScriptRunHost::ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                                      const CNorqString& text, int32_t position) {
    reporter.Report(scriptName, text, position, message);
    if (reporter.scriptExecMode && reporter.errorCount == 1)
        lastStatus = kStatusSyntaxError;
}

TreeNode* ScriptRunHost::CachedTree(const CNorqString& name) {
    auto it = m_trees.find(name);
    return it == m_trees.end() ? nullptr : it->second.get();
}

// Replacing an entry drops the cache's hold on the old tree, so a raw pointer from CachedTree
// lasts only while some SharedTree still holds that tree.
void ScriptRunHost::StoreTree(const CNorqString& name, TreeNode* tree) {
    m_trees[name] = SharedTree(tree);
}

void ScriptRunHost::ReportRuntimeError(const CNorqString& message, TreeNode* node,
                                       CCorvelExecuter* executer) {
    // Only the first error after ParseAndRun reset the counter is reported; three errors leave a
    // count of 3 and one report.
    if (runtimeErrorCount++ > 0)
        return;
    if (!executer)
        executer = CCorvelExecuter::Current();
    CNorqString report =
        message + "\t" + (node ? UnitName(node->GetScriptKey()) : CNorqString()) + "\n";
    if (executer)
        executer->FormatErrorLocation(report, node);
    lastRuntimeReport = report;
    if (scriptExecMode) {
        lastStatus = kStatusRuntimeError;
        std::fputs("RuntimeError\n", stdout);
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
    }
    LogScriptError(report);
}

SharedTree ScriptRunHost::UnitTree(const CNorqString& unitName) {
    auto it = m_trees.find(unitName);
    return it == m_trees.end() ? nullptr : it->second;
}

// Points at the host's own copy, so parsing the unit again changes the text seen through it.
const CNorqString* ScriptRunHost::UnitText(int32_t scriptKey) {
    auto it = m_texts.find(scriptKey);
    return it == m_texts.end() ? nullptr : &it->second;
}

CorvelUserFn* ScriptRunHost::FindUserFunction(int32_t atom, int32_t argumentCount) {
    return m_builtins.FindUserFunction(atom, argumentCount);
}

CorvelValueFn* ScriptRunHost::FindValueMethod(int32_t atom, int32_t argumentCount) {
    return m_builtins.FindValueMethod(atom, argumentCount);
}

// The texts stay, so UnitText still answers for trees that are held elsewhere.
void ScriptRunHost::ClearCache() {
    m_trees.clear();
}

} // namespace QVB
