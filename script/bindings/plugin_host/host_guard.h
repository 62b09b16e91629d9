// The guard around every host operation that a plug-in calls: nothing may
// unwind into the plug-in. A script error is kept pending for the thread
// (see host_interfaces.h); anything else is dropped, and the operation
// answers its failure value.
#pragma once

#include "script/executer.h"

namespace QVB {

// Keeps the error for the thread; the first one pending stays.
void SetPendingPluginError(const ErrorInfo& error);

// The executer of the calling thread, for the operations that run script
// code. While a script error is pending the run is half unwound (its call
// depth and scopes are those of the frame that failed), so no script code
// may run in it until the host has finished the unwinding: null then, as
// on a thread without script.
CCorvelExecuter* PluginExecuter();

template <class R, class F> R HostGuard(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const ErrorInfo& error) {
        SetPendingPluginError(error);
    } catch (...) {
    }
    return failure;
}

template <class F> void HostGuardVoid(F&& body) noexcept {
    try {
        body();
    } catch (const ErrorInfo& error) {
        SetPendingPluginError(error);
    } catch (...) {
    }
}

} // namespace QVB
