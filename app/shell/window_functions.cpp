// The browser-window built-ins: saveframesource and injectjs reach the
// browser plug-in (false without one), getwindowparam answers the size of
// the view that showed a frame in the built-in browser (0 otherwise).
// They run on the calling script's thread.
#include "Plugin/abi/plugin_abi.h"
#include "app/shell/browser_plugin.h"
#include "app/shell/browser_window.h"
#include "app/shell/shell.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <strings.h>

namespace QVB {

namespace {

using namespace fnargs;

// The plug-in's window of a frame of the first view, or null.
void* PluginFrameWindow(browser_interface* plugin, const CNorqString& frame) {
    CNQBrowserView* view = shell::GetFirstView();
    if (!plugin || !shell::IsLiveView(view))
        return nullptr;
    std::u16string name;
    Utf8ToWide(frame, name);
    return plugin->FindFrameWindow(view->GetWidget(), name.c_str());
}

// Runs fn(plugin, frame window, wide second argument) when a plug-in and
// the first view exist; the result is its answer, else false.
template <typename Call>
void PluginFrameCall(CCorvelExecuter* executer, TreeNode* callNode, Call call) {
    const CNorqString frame = Text(executer, callNode, 1);
    const CNorqString text = Text(executer, callNode, 2);
    browser_interface* plugin = shell::GetBrowserPlugin();
    bool answer = false;
    if (plugin && shell::IsLiveView(shell::GetFirstView())) {
        std::u16string wide;
        Utf8ToWide(text, wide);
        answer = call(plugin, PluginFrameWindow(plugin, frame), wide.c_str());
    }
    callNode->GetResult().SetBool(answer);
}

QVB_USER_FN(saveframesource) {
    PluginFrameCall(executer, callNode, [](browser_interface* p, void* w, const char16_t* file) {
        return p->SaveFrameSource(w, file);
    });
}

QVB_USER_FN(injectjs) {
    PluginFrameCall(executer, callNode, [](browser_interface* p, void* w, const char16_t* code) {
        return p->ExecuteScript(w, code);
    });
}

QVB_USER_FN(getwindowparam) {
    const CNorqString frame = Text(executer, callNode, 1);
    const CNorqString what = Text(executer, callNode, 2);
    int32_t answer = 0;
    if (strcasecmp(what.c_str(), "width") == 0)
        answer = shell::FrameWindowSize(frame, true);
    else if (strcasecmp(what.c_str(), "height") == 0)
        answer = shell::FrameWindowSize(frame, false);
    callNode->GetResult().SetInt(answer);
}

void RegisterBrowserWindowFunctions() {
    AddBuiltin<QVBUserFn_saveframesource>("saveframesource", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_injectjs>("injectjs", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_getwindowparam>("getwindowparam", kReturnsValue, 2);
}

} // namespace

} // namespace QVB

namespace shell {

void ProvideBrowserWindowFunctions() {
    QVB::ProvideGroup(QVB::ProvidedGroup::BrowserWindow, &QVB::RegisterBrowserWindowFunctions);
}

} // namespace shell
