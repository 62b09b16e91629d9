// What the plug-in interfaces share: the text-out rule, the session path of
// the calling thread, the pending script error and the call of a plug-in
// function.
#include "script/bindings/plugin_host/host_guard.h"
#include "script/bindings/plugin_host/host_interfaces.h"

#include "script/language_mode.h"

#include <cstring>
#include <optional>

namespace QVB {

namespace {

thread_local std::optional<ErrorInfo> t_pendingError;

} // namespace

int32_t CopyTextOut(const std::string& text, char* buffer, int32_t size) {
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return length;
}

CNorqString PluginSessionPath() {
    CCorvelExecuter* executer = CCorvelExecuter::Current();
    if (executer && !executer->GetSessionPath().empty())
        return executer->GetSessionPath();
    return "SN1";
}

void SetPendingPluginError(const ErrorInfo& error) {
    if (!t_pendingError)
        t_pendingError = error;
}

CCorvelExecuter* PluginExecuter() {
    return t_pendingError ? nullptr : CCorvelExecuter::Current();
}

bool HasPendingPluginError() {
    return t_pendingError.has_value();
}

void RaisePendingPluginError() {
    if (!t_pendingError)
        return;
    ErrorInfo error = std::move(*t_pendingError);
    t_pendingError.reset();
    throw error;
}

bool CallPluginFunction(dynamic_interface* plugin, int32_t nameId, const CVVal& arguments,
                        CVVal& out) {
    out.Assign(UndefinedValue(), true);
    if (!plugin || !arguments.IsObject())
        return false;
    auto result = std::make_unique<iCVValImpl>(UndefinedValue());
    auto argumentValue = std::make_unique<iCVValImpl>(arguments);
    bool ok = false;
    try {
        ok = plugin->Invoke(nameId, result.get(), argumentValue.get());
    } catch (...) {
        // A plug-in that lets an exception escape has failed its call.
        ok = false;
    }
    if (ok)
        out.Assign(result->Value(), true);
    result.reset();
    argumentValue.reset();
    RaisePendingPluginError();
    return ok;
}

} // namespace QVB
