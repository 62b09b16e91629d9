// Registration of the built-in groups and the helpers every built-in uses.
#include "script/functions/builtin_frame.h"

#include "foundation/store.h"
#include "script/functions/builtin_groups.h"

#include <vector>

CQVSStore* g_pStore = nullptr;

namespace QVB {

void KeepBuiltin(std::unique_ptr<CorvelUserFn> registration) {
    // Registrations live until the end of the program; their destructors
    // take them out of the list.
    static std::vector<std::unique_ptr<CorvelUserFn>> kept;
    if (!g_pStore)
        g_pStore = &GetGlobalStore();
    kept.push_back(std::move(registration));
}

bool EvalBoolArg(CCorvelExecuter* executer, TreeNode* callNode, size_t n, bool defaultValue) {
    if (!executer || !callNode || n == 0 || n > ArgCount(callNode))
        return defaultValue;
    return executer->EvalArg(callNode, n).ToBool();
}

namespace {

void (*g_providedGroups[static_cast<size_t>(ProvidedGroup::Count)])() = {};

void RegisterProvided(ProvidedGroup group) {
    if (void (*registration)() = g_providedGroups[static_cast<size_t>(group)])
        registration();
}

} // namespace

void ProvideGroup(ProvidedGroup group, void (*registration)()) {
    g_providedGroups[static_cast<size_t>(group)] = registration;
}

void LinkScriptFunctions() {
    // The groups in list order: the browser window's (provided), the page
    // run (provided), data store, XML, strings, encoding and
    // translation (their blocks interleaved as the list has them), then
    // databases, application and processes, ini files and states, files,
    // sessions and builders, runtime services, reports, dialog variables (provided
    // by the libraries above), math, log trace, store XML import and export,
    // sockets (provided), system functions and the presentation functions
    // (provided). A group
    // joins here when its functions are built.
    static const bool registered = [] {
        RegisterProvided(ProvidedGroup::BrowserWindow);
        RegisterProvided(ProvidedGroup::PageRun);
        RegisterStoreFunctions();
        RegisterXmlFunctions();
        RegisterStoreArrayFunctions();
        RegisterStringFunctions();
        RegisterTranslateFunctions();
        RegisterStringFormatFunctions();
        RegisterEncodingFunctions();
        RegisterStringCompareFunctions();
        RegisterTranslate2Function();
        RegisterDatabaseFunctions();
        RegisterApplicationFunctions();
        RegisterIniStateFunctions();
        RegisterFileFunctions();
        RegisterProvided(ProvidedGroup::Sessions);
        RegisterProvided(ProvidedGroup::RuntimeServices);
        RegisterProvided(ProvidedGroup::Reports);
        RegisterProvided(ProvidedGroup::DialogVariables);
        RegisterMathFunctions();
        RegisterLogTraceFunctions();
        RegisterXmlImportFunctions();
        RegisterProvided(ProvidedGroup::Sockets);
        RegisterSystemFunctions();
        RegisterProvided(ProvidedGroup::Presentation);
        return true;
    }();
    (void)registered;
}

namespace {

// Sets no result: a use as a value sees what the call node held before.
QVB_USER_FN(startnetlogtrace) {}

} // namespace

void RegisterStartNetLogTrace() {
    AddBuiltin<QVBUserFn_startnetlogtrace>("startnetlogtrace", kReturnsValue, kAnyCount);
}

} // namespace QVB
