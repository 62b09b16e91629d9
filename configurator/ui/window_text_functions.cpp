// Timer, window, dialog and text built-ins: script timers, the main window's
// handle, a pause, the folder chooser and message box of the machine that
// runs the program, translations of texts, attribute names and values, and
// two HTML text helpers.

#include "configurator/ui/presentation_functions.h"
#include "configurator/ui/script_timers.h"

#include "foundation/app_services.h"
#include "foundation/desktop.h"
#include "gui/common/meta_vars.h"
#include "script/functions/function_args.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace QVB {

namespace {

using fnargs::Integer;
using fnargs::Text;

// An id as the script's integer: ids past the integer range stay exact as
// doubles.
void SetIdResult(TreeNode* callNode, uint32_t id) {
    // 2147483647 is the last id sent as an integer; cast to int32_t, 2147483648 would turn
    // negative. A double holds every 32-bit id exactly, so the script can hand it back to
    // killTimer.
    if (id <= static_cast<uint32_t>(INT32_MAX))
        callNode->GetResult().SetInt(static_cast<int32_t>(id));
    else
        callNode->GetResult().SetDouble(id);
}

QVB_USER_FN(setTimer) {
    // The third argument is optional, so the count is checked here; with fewer than two arguments
    // no timer starts and no result is set.
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const uint32_t delay = executer->EvalArg(callNode, 1).ToUInt32();
    const CNorqString script = Text(executer, callNode, 2);
    // Without a third argument the timer is periodic.
    const bool oneShot = count > 2 && executer->EvalArg(callNode, 3).ToBool();
    // The session path is captured now, because the script runs later, when this executer may be
    // gone. Delays under kMinTimerDelayMs are raised, so 50 becomes 100. The id is 0 when the
    // service is stopped.
    SetIdResult(callNode, SetScriptTimer(delay, oneShot, executer->GetSessionPath(), script));
}

// Answers 0 for a timer that was still running and kTimerNoSuchId otherwise, for instance for a
// one-shot timer that has fired. A firing that has already begun is not interrupted.
QVB_USER_FN(killTimer) {
    callNode->GetResult().SetInt(KillScriptTimer(executer->EvalArg(callNode, 1).ToUInt32()));
}

QVB_USER_FN(getMainWnd) {
    // Going through uintptr_t and a 64-bit result keeps the whole pointer; a plain script integer
    // would cut it.
    const auto handle = reinterpret_cast<uintptr_t>(GetDesktop()->GetMainWindow());
    callNode->GetResult().SetInt64(static_cast<int64_t>(handle));
}

// Sleeps in slices, so that a program asked to end does not wait for a long
// pause of a script.
QVB_USER_FN(sleep) {
    const int32_t ms = Integer(executer->EvalArg(callNode, 1));
    using Clock = std::chrono::steady_clock;
    // The end is fixed once, so oversleeping in one slice does not add up over the pause. Negative
    // times count as 0 and return at once.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (!GetApp()->IsExiting()) {
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        // A pause of 120 ms takes slices of about 50, 50 and 20 ms. No lock is released meanwhile:
        // a timer script that sleeps keeps the engine lock taken in RunTimerScript.
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

QVB_USER_FN(dirdialog) {
    const CNorqString title = Text(executer, callNode, 1);
    const CNorqString initial = Text(executer, callNode, 2);
    CNorqString folder;
    // Outside CD mode the dialog is not opened at all. Each answer but 1 clears the folder, so the
    // script sees an empty text whenever nothing was chosen.
    if (!executer->IsCdMode() || GetDesktop()->FolderDialog(title, initial, folder) != 1)
        folder.clear();
    fnargs::SetStringResult(callNode, folder);
}

QVB_USER_FN(ServerMessageBox) {
    const CNorqString text = Text(executer, callNode, 1);
    const uint32_t style = executer->EvalArg(callNode, 2).ToUInt32();
    callNode->GetResult().SetInt(QVMessageBox(text, GetApp()->GetCatalogName(), style));
}

// The optional escape flag at argument n: true unless given and false.
bool EscapeFlag(CCorvelExecuter* executer, TreeNode* callNode, size_t n) {
    return EvalBoolArg(executer, callNode, n, true);
}

QVB_USER_FN(translateEx) {
    if (ArgCount(callNode) < 1)
        return;
    CNorqString out;
    GetApp()->Translate(out, Text(executer, callNode, 1), EscapeFlag(executer, callNode, 2));
    fnargs::SetStringResult(callNode, out);
}

QVB_USER_FN(translateAttribute) {
    if (ArgCount(callNode) < 1)
        return;
    CNorqString out;
    GetApp()->TranslateAttribute(out, Text(executer, callNode, 1),
                                 EscapeFlag(executer, callNode, 2));
    fnargs::SetStringResult(callNode, out);
}

// The lookup key joins both arguments with three underscores: "Color" and "Red" are translated as
// "Color___Red". Both parts are therefore required, and the escape flag moves to argument 3.
QVB_USER_FN(translateValue) {
    if (ArgCount(callNode) < 2)
        return;
    const CNorqString key = Text(executer, callNode, 1) + "___" + Text(executer, callNode, 2);
    CNorqString out;
    GetApp()->Translate(out, key, EscapeFlag(executer, callNode, 3));
    fnargs::SetStringResult(callNode, out);
}

QVB_USER_FN(replaceGuiMetaVars) {
    CNorqString text = Text(executer, callNode, 1);
    QVGui::ReplaceGuiMetaVars(text, false);
    fnargs::SetStringResult(callNode, text);
}

QVB_USER_FN(cleanupHTML) {
    CNorqString text = Text(executer, callNode, 1);
    QVGui::ExtractHtmlBody(text);
    fnargs::SetStringResult(callNode, text);
}

// Entries with kAnyCount have optional arguments and check ArgCount themselves; the others rely on
// the count given here.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_setTimer>("setTimer", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_killTimer>("killTimer", kReturnsValue, 1),
    Builtin<QVBUserFn_getMainWnd>("getMainWnd", kReturnsValue, 0),
    Builtin<QVBUserFn_sleep>("sleep", kVoid, 1),
    Builtin<QVBUserFn_dirdialog>("dirdialog", kReturnsValue, 2),
    Builtin<QVBUserFn_ServerMessageBox>("ServerMessageBox", kReturnsValue, 2),
    Builtin<QVBUserFn_translateEx>("translateEx", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_translateAttribute>("translateAttribute", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_translateValue>("translateValue", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_replaceGuiMetaVars>("replaceGuiMetaVars", kReturnsValue, 1),
    Builtin<QVBUserFn_cleanupHTML>("cleanupHTML", kReturnsValue, 1),
};

} // namespace

std::span<const PresentationBuiltin> WindowTextBuiltins() {
    return kBuiltins;
}

} // namespace QVB
