// The rtf* built-ins: a script keeps RTF templates under names for the
// length of its run, fills them from the session's data and writes them,
// reads them back or joins them; utf8tortf converts one text, and the two
// clean-up functions empty the temporary-file manager.
#include "foundation/app_services.h"
#include "foundation/tmp_files.h"
#include "projects/rtf_template.h"
#include "projects/script_interface.h"
#include "script/bindings/class_registry.h"
#include "script/executer_add_on.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cmath>
#include <map>
#include <memory>

namespace QVB {

namespace {

using namespace fnargs;

// The templates of one executer by name (compared byte for byte).
class NamedTemplates final : public QVBAddOnPart {
public:
    // The map owns the templates. A pointer to one stays valid while other names are added, and
    // ends when its own name is given a new template.
    std::map<std::string, std::unique_ptr<RTFTemplate>> templates;
};

// The store is created on the first use by an executer and found again under the key "rtf"
// afterwards. The cast is unchecked, so that key must hold no other type of part.
NamedTemplates& Templates(CCorvelExecuter* executer) {
    std::unique_ptr<QVBAddOnPart>& part = executer->AddOn().Part("rtf");
    if (!part)
        part = std::make_unique<NamedTemplates>();
    return static_cast<NamedTemplates&>(*part);
}

// Looks the name up without adding an entry, so asking for an unknown name leaves the map
// unchanged. The result is null then, and callers test it, which makes their operation a silent
// no-op. The map keeps ownership of what is returned.
RTFTemplate* Find(CCorvelExecuter* executer, const CNorqString& name) {
    NamedTemplates& all = Templates(executer);
    const auto at = all.templates.find(name);
    return at == all.templates.end() ? nullptr : at->second.get();
}

// A new template under the name (replacing one there), bound to the
// session and the run's posted values.
RTFTemplate& MakeTemplate(CCorvelExecuter* executer, const CNorqString& name) {
    std::unique_ptr<RTFTemplate>& slot = Templates(executer).templates[name];
    // The old template is destroyed before the new one is built, so a pointer obtained earlier
    // from Find for this name must not be used after this.
    slot.reset();
    slot = std::make_unique<RTFTemplate>(executer->GetSessionPath(), &DialogVars(executer));
    return *slot;
}

QVB_USER_FN(rtfread) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString file = Text(executer, callNode, 2);
    MakeTemplate(executer, name).read(file);
}

QVB_USER_FN(rtfreadtemplate) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString file = Text(executer, callNode, 2);
    MakeTemplate(executer, name).readTemplate(file);
}

// Both arguments are read before the template is replaced, so a text taken from the old template
// of the same name is fetched while that template still exists.
QVB_USER_FN(rtfsetdoc) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString text = Text(executer, callNode, 2);
    MakeTemplate(executer, name).setDoc(text);
}

QVB_USER_FN(rtfwrite) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString file = Text(executer, callNode, 2);
    if (RTFTemplate* t = Find(executer, name))
        t->WriteToFile(file);
}

QVB_USER_FN(rtfparseandreplace) {
    // Registered with kAnyCount, so the function has to check the number of arguments itself
    // before reading them.
    if (ArgCount(callNode) < 1)
        return;
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString text = ArgCount(callNode) >= 2 ? Text(executer, callNode, 2) : "";
    if (RTFTemplate* t = Find(executer, name))
        t->parseAndReplace(text);
}

QVB_USER_FN(rtfgetdoc) {
    if (ArgCount(callNode) < 1)
        return;
    const CNorqString name = Text(executer, callNode, 1);
    const bool complete = EvalBoolArg(executer, callNode, 2, true);
    RTFTemplate* t = Find(executer, name);
    // An unknown name yields an empty text. A call without arguments has already returned above
    // without setting a result here.
    SetStringResult(callNode, t ? t->getDoc(complete) : CNorqString());
}

QVB_USER_FN(rtfreplace) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString search = Text(executer, callNode, 2);
    const CNorqString replacement = Text(executer, callNode, 3);
    if (RTFTemplate* t = Find(executer, name))
        t->replace(search, replacement);
}

QVB_USER_FN(rtfsetformat) {
    const CNorqString name = Text(executer, callNode, 1);
    const int32_t mode = Integer(executer->EvalArg(callNode, 2));
    // Only the number 1 passes true; 0, 2 or a negative number all pass false.
    if (RTFTemplate* t = Find(executer, name))
        t->setFormat(mode == 1);
}

QVB_USER_FN(rtfkilltabrowiterators) {
    const CNorqString name = Text(executer, callNode, 1);
    if (RTFTemplate* t = Find(executer, name))
        t->killTabRowIterators();
}

QVB_USER_FN(rtfappend) {
    const CNorqString target = Text(executer, callNode, 1);
    const CNorqString source = Text(executer, callNode, 2);
    const int32_t mode = Integer(executer->EvalArg(callNode, 3));
    RTFTemplate* to = Find(executer, target);
    RTFTemplate* from = Find(executer, source);
    // Mode 1 passes true and no separator, mode 2 passes false and an RTF section break with
    // default section settings, and other modes pass false and no separator. Nothing is appended
    // unless both names exist.
    if (to && from)
        to->append(*from, mode == 1, mode == 2 ? CNorqString("\\sect\\sectd") : CNorqString());
}

QVB_USER_FN(rtfsetpricereplace) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString text = Text(executer, callNode, 2);
    if (RTFTemplate* t = Find(executer, name))
        t->setPriceReplace(text);
}

QVB_USER_FN(rtfcharcodetounicode) {
    if (ArgCount(callNode) < 1)
        return;
    const CNorqString name = Text(executer, callNode, 1);
    // The optional second argument is evaluated, but its value has no influence on the conversion.
    if (ArgCount(callNode) >= 2)
        (void)Text(executer, callNode, 2);
    if (RTFTemplate* t = Find(executer, name))
        t->CharCodesToUnicode();
}

// Needs no named template. The repair comes first so that the conversion works on repaired UTF-8,
// the same order as in RTFTemplate::ConvertValue.
QVB_USER_FN(utf8tortf) {
    CNorqString text = Text(executer, callNode, 1);
    RepairUtf8(text);
    Utf8ToRtf(text);
    SetStringResult(callNode, text);
}

// Deletes every registered temporary file and empties the registered
// temporary folders, which stay.
QVB_USER_FN(clearalltempfiles) {
    (void)executer;
    (void)callNode;
    GetApp()->GetTmpFiles()->ClearKeepingFolders();
}

QVB_USER_FN(cleartempfiles) {
    const double age = Number(executer->EvalArg(callNode, 1));
    CTmpFiles* tmp = GetApp()->GetTmpFiles();
    // The age is cut to whole seconds and NaN counts as 0. So 90.7 calls CleanUpAll(90), while 0.9
    // and negative ages end in Clear(false).
    const double seconds = std::isnan(age) ? 0 : std::trunc(age);
    // Converting a double beyond the int64_t range is undefined in C++, so ages above 9.2e18,
    // infinity included, become INT64_MAX. The limit lies just below the largest int64_t, about
    // 9.223e18.
    if (seconds <= 0)
        tmp->Clear(false);
    else
        tmp->CleanUpAll(seconds > 9.2e18 ? INT64_MAX : static_cast<int64_t>(seconds));
}

} // namespace

// A fixed count here equals the highest argument position its function reads, so change both
// together. The kAnyCount functions test ArgCount themselves.
void RegisterReportFunctions() {
    AddBuiltin<QVBUserFn_rtfread>("rtfread", kVoid, 2);
    AddBuiltin<QVBUserFn_rtfreadtemplate>("rtfreadtemplate", kVoid, 2);
    AddBuiltin<QVBUserFn_rtfwrite>("rtfwrite", kVoid, 2);
    AddBuiltin<QVBUserFn_rtfparseandreplace>("rtfparseandreplace", kVoid, kAnyCount);
    AddBuiltin<QVBUserFn_rtfgetdoc>("rtfgetdoc", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_rtfsetdoc>("rtfsetdoc", kVoid, 2);
    AddBuiltin<QVBUserFn_rtfreplace>("rtfreplace", kVoid, 3);
    AddBuiltin<QVBUserFn_rtfsetformat>("rtfsetformat", kVoid, 2);
    AddBuiltin<QVBUserFn_rtfkilltabrowiterators>("rtfkilltabrowiterators", kVoid, 1);
    AddBuiltin<QVBUserFn_rtfappend>("rtfappend", kVoid, 3);
    AddBuiltin<QVBUserFn_rtfsetpricereplace>("rtfsetpricereplace", kVoid, 2);
    AddBuiltin<QVBUserFn_rtfcharcodetounicode>("rtfcharcodetounicode", kVoid, kAnyCount);
    AddBuiltin<QVBUserFn_utf8tortf>("utf8tortf", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_clearalltempfiles>("ClearAllTempFiles", kVoid, 0);
    AddBuiltin<QVBUserFn_cleartempfiles>("ClearTempFiles", kVoid, 1);
}

} // namespace QVB

// Passes on the addresses of the registration functions for the Reports group and the template
// class; neither is called directly here.
void ProvideReportScriptInterface() {
    QVB::ProvideGroup(QVB::ProvidedGroup::Reports, &QVB::RegisterReportFunctions);
    QVB::ProvideClasses(&QVB::RegisterRTFTemplateClass);
}
