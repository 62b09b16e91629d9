// The conventions of the cfg built-in functions (see cfg_conventions.h).
#include "configurator/ui/cfg_conventions.h"

#include "configurator/data/configuration.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/data_server.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/function_args.h"

namespace cfgui {

namespace {

// These helpers turn script paths into store paths, resolve them to configurator objects, and
// convert values between scripts and configurator variants. A lookup usually runs from
// NormalizeCFGPath through SessionItemPath to StoreObject, and the typed accessors then cast what
// was found. Results travel the other way, through the setters that write into the call's tree
// node. Nothing is remembered between calls, so a pointer obtained here reflects the session's
// items at that moment.
void ReplaceAll(CNorqString& text, const char* what, const char* with) {
    const size_t length = std::char_traits<char>::length(what);
    const size_t withLength = std::char_traits<char>::length(with);
    // With an empty replacement the position stays where it is, on the character that moved up, so
    // "]]" loses both brackets.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += withLength)
        text.replace(at, length, with);
}

template <typename T> T* SessionItem(const CNorqString& session, const char* item) {
    return dynamic_cast<T*>(StoreObject(SessionItemPath(session, item)));
}

} // namespace

CNorqString NormalizeCFGPath(const CNorqString& path) {
    CNorqString text = path;
    ReplaceAll(text, "PARENT.", "OWNER.");
    ReplaceAll(text, "[", ".RANGE.");
    // The closing bracket can vanish because a dot already follows it when the path goes on:
    // Size[2].Name becomes Size.RANGE.2.Name.
    ReplaceAll(text, "]", "");
    return text;
}

// For the session S, the item CFGDATA_THIS, the path Size and the tail RANGE the result is
// S.CFGDATA_THIS.Size.RANGE. The path is taken as it is, so script paths must be normalised
// beforehand.
CNorqString SessionItemPath(const CNorqString& session, const char* item, const CNorqString& path,
                            const char* tail) {
    CNorqString full = JoinStoragePath(session, item);
    AppendStoragePath(full, path);
    if (tail)
        AppendStoragePath(full, tail);
    return full;
}

IQVObject* StoreObject(const CNorqString& path) {
    CQVSStore& store = GetGlobalStore();
    IQVSObject* node = nullptr;
    // A node found directly settles the matter: if it is not an IQVObject, the answer is null and
    // the longer way below is not tried.
    if (store.GetNode(path, node))
        return dynamic_cast<IQVObject*>(node);
    // The path ends inside an object, or in an alias that points there (the session items
    // point into the configuration): the store finds the object on the way when one more key
    // follows, and that object is asked for the rest.
    IQVSObject* holder = nullptr;
    CNorqString rest;
    // The added key X is only a probe that makes the store stop at the last object on the way. If
    // that object is the data node and the path goes on with Size, rest comes back as Size.X; if
    // the path ends at the object itself, rest is just X.
    if (!store.FindObjectOnPath(QVSKeyList((path + ".X").c_str()), holder, rest))
        return nullptr;
    // Removes the probe again, first its letter and then the dot before it: Size.X becomes Size,
    // and X becomes empty. This relies on rest ending with the added key.
    rest.erase(rest.size() - 1);
    if (!rest.empty() && rest.back() == '.')
        rest.pop_back();
    // Nothing is left to ask for, so the object on the way is itself the one wanted.
    if (rest.empty())
        return dynamic_cast<IQVObject*>(holder);
    CVariant value;
    // A plain value at the rest of the path, such as a number or text, is no object and gives
    // null.
    if (holder->GetValue(rest.c_str(), value) && value.GetType() == CVariant::TYPE_OBJECT)
        return value.GetObject();
    return nullptr;
}

CQVConfiguration* SessionConfiguration(const CNorqString& session) {
    return SessionItem<CQVConfiguration>(session, kConfigurationItem);
}

CCFGObject* SessionObject(const CNorqString& session) {
    return SessionItem<CCFGObject>(session, kObjectItem);
}

CCFGData* SessionData(const CNorqString& session) {
    return SessionItem<CCFGData>(session, kDataItem);
}

CQVRange* SessionDataRange(const CNorqString& session, const CNorqString& path) {
    return dynamic_cast<CQVRange*>(StoreObject(SessionItemPath(session, kDataItem, path, "RANGE")));
}

CQVConfiguration* OpenConfiguration(const CNorqString& session, const CNorqString& ident) {
    // The cast also fails for a data server of another class, so that case starts the catalogue's
    // server just as a missing one does. This has to come before GetOrCreate, which needs the
    // catalogue to build a configuration.
    if (!dynamic_cast<CDataServer*>(GetQVDataServer()))
        GetApp()->StartDataServerOnDemand();
    return CQVConfiguration::GetOrCreate(session, ident);
}

CNorqString Session(CCorvelExecuter* executer) {
    return executer->GetSessionPath();
}

CNorqString PathArg(CCorvelExecuter* executer, TreeNode* call, size_t n) {
    return NormalizeCFGPath(QVB::fnargs::Text(executer, call, n));
}

CVariant ValueArgument(CCorvelExecuter* executer, const QVB::CVVal& value) {
    if (value.IsString())
        return CVariant(value.GetString(executer), CVariant::TYPE_STRING);
    return CVariant(NumberArgument(value));
}

// A double is taken directly, without going through ToNumber; every other kind of value is
// converted.
double NumberArgument(const QVB::CVVal& value) {
    return value.IsDouble() ? value.RawDouble() : value.ToNumber(false);
}

void SetBooleanResult(TreeNode* call, bool value) {
    call->GetResult().SetBool(value);
}

void SetFlagResult(TreeNode* call, bool value) {
    call->GetResult().SetDouble(value ? 1.0 : 0.0);
}

void SetIntegerResult(TreeNode* call, int32_t value) {
    call->GetResult().SetInt(value);
}

void SetNumberResult(TreeNode* call, double value) {
    call->GetResult().SetDouble(value);
}

void SetTextResult(TreeNode* call, const CNorqString& text) {
    call->GetResult().SetString(text);
}

void SetUndefinedResult(TreeNode* call) {
    call->GetResult().SetUndefined();
}

void SetVariantResult(TreeNode* call, const CVariant& value, bool undefinedWhenUnset) {
    if (value.HasFlags(CVariant::FLAG_NUMERIC)) {
        if (undefinedWhenUnset && !value.HasFlags(CVariant::FLAG_HAS_VALUE))
            SetUndefinedResult(call);
        else
            SetNumberResult(call, value.ToDouble());
        return;
    }
    SetTextResult(call, value.GetType() == CVariant::TYPE_NONE ? CNorqString() : value.ToString());
}

void CfgScriptTrace(const char* format, const char* argument) {
    // The switch is tested on every call, so turning it on or off takes effect at the next
    // message.
    if (GetApp()->GetDebugFlag())
        DebugTrace(GetTraceChannels(), 1, "CFG_SCRIPT", format, argument);
}

} // namespace cfgui
