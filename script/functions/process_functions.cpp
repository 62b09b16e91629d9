// The application, process and shell built-ins: ending the program, the
// single-instance test, message boxes and file dialogs, the price format,
// the environment, starting programs and finding and ending processes.
//
// Programs start without a shell (ShellOpen splits the parameters by the
// Windows command-line rules and hands them to posix_spawn); the log names
// a program that cannot start, never its parameters. Processes are looked
// up in /proc by executable name without regard to case.
#include "foundation/app_services.h"
#include "foundation/desktop.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/system_utils.h"
#include "platform/process.h"
#include "script/engine.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace QVB {

namespace {

using namespace fnargs;

void SetBool(TreeNode* callNode, bool value) {
    callNode->SetResult(CVVal::FromBool(value));
}

// The waiting shell execute's time-out when the call names none.
constexpr int kDefaultWaitMs = 120000;

// The separator text of the current language for one of the two keys.
CNorqString Separator(const char* key) {
    CNorqString out;
    GetApp()->Translate(out, key, 1);
    return out;
}

// Every occurrence of c replaced by the text.
CNorqString ReplaceAll(const std::string& text, char c, const std::string& by) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        if (ch == c)
            out += by;
        else
            out += ch;
    }
    return CNorqString(std::move(out));
}

// The amount with two decimals, the integer part in groups of three.
CNorqString FormatPrice(double amount) {
    const bool negative = amount < 0;
    char digits[512];
    // "%.2f" under the C conventions whatever locale the thread uses: the
    // point is replaced by the language's separator below.
    snprintf(digits, sizeof digits, "%.2f", negative ? -amount : amount);
    const std::string text = digits;
    const size_t point = text.find('.');
    std::string result = point == std::string::npos ? std::string() : text.substr(point);
    const std::string integer = point == std::string::npos ? text : text.substr(0, point);
    int sinceBlank = 0;
    for (size_t i = integer.size(); i-- > 0;) {
        if (sinceBlank == 3) {
            result.insert(result.begin(), ' ');
            sinceBlank = 0;
        }
        result.insert(result.begin(), integer[i]);
        ++sinceBlank;
    }
    const size_t first = result.find_first_not_of(' ');
    result.erase(0, first == std::string::npos ? result.size() : first);
    CNorqString out = ReplaceAll(result, '.', Separator("DEZIMALTRENNER"));
    out = ReplaceAll(out, ' ', Separator("TAUSENDERTRENNER"));
    if (negative)
        out.insert(out.begin(), '-');
    return out;
}

} // namespace

QVB_USER_FN(exitapp) {
    LogPrintf(GetLogFile(), "ExitApp() called.\n");
    GetApp()->RequestExit();
}

QVB_USER_FN(singleinstance) {
    SetBool(callNode, GetApp()->CheckSingleInstance());
}

QVB_USER_FN(iscancelationrequested) {
    SetBool(callNode, CCorvelEngine::IsCancellationRequested());
}

QVB_USER_FN(formatprice) {
    callNode->GetResult().SetString(FormatPrice(Number(executer->EvalArg(callNode, 1))));
}

// The store's separator is read once per process; "/" when it names none.
QVB_USER_FN(dirsep) {
    static std::once_flag once;
    static CNorqString separator;
    std::call_once(once, [] {
        Store().GetString("CATALOG.OPERATINGSYSTEMINFO.DIRECTORYSEPARATOR", separator);
        if (separator.empty())
            separator = "/";
    });
    callNode->GetResult().SetString(separator);
}

QVB_USER_FN(messagebox) {
    const CNorqString text = Text(executer, callNode, 1);
    const uint32_t type = static_cast<uint32_t>(Integer(executer->EvalArg(callNode, 2)));
    int answer = 0;
    if (executer->IsCdMode())
        answer = QVMessageBox(text, GetApp()->GetCatalogName(), type);
    callNode->GetResult().SetInt(answer);
}

QVB_USER_FN(filedialog) {
    const bool open = executer->EvalArg(callNode, 1).ToBool();
    const CNorqString extension = Text(executer, callNode, 2);
    const CNorqString name = Text(executer, callNode, 3);
    const CNorqString filter = Text(executer, callNode, 4);
    const CNorqString folder = Text(executer, callNode, 5);
    CNorqString path;
    if (executer->IsCdMode() && ShowFileDialog(path, open, extension, name, filter, folder) != 1)
        path.clear();
    callNode->GetResult().SetString(path);
}

QVB_USER_FN(shellexecute) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString parameters = Text(executer, callNode, 2);
    const CNorqString folder = Text(executer, callNode, 3);
    ShellOpen(file, parameters, folder, 1);
}

QVB_USER_FN(shellexecuteex) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString parameters = Text(executer, callNode, 2);
    const CNorqString folder = Text(executer, callNode, 3);
    const int show = Integer(executer->EvalArg(callNode, 4));
    SetBool(callNode, ShellOpen(file, parameters, folder, show));
}

QVB_USER_FN(shellexecuteexblocking) {
    if (ArgCount(callNode) < 4) {
        SetBool(callNode, false);
        return;
    }
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString parameters = Text(executer, callNode, 2);
    const CNorqString folder = Text(executer, callNode, 3);
    const int show = Integer(executer->EvalArg(callNode, 4));
    const int timeout =
        ArgCount(callNode) > 4 ? Integer(executer->EvalArg(callNode, 5)) : kDefaultWaitMs;
    SetBool(callNode, ShellOpenAndWait(file, parameters, folder, show, timeout));
}

QVB_USER_FN(getlastprocessexitcode) {
    callNode->GetResult().SetInt(GetShellExitCode());
}

QVB_USER_FN(getenv) {
    callNode->GetResult().SetString(GetEnvironmentVariableUtf8(Text(executer, callNode, 1)));
}

// The value is evaluated before the name. The value is never logged.
QVB_USER_FN(setenv) {
    CNorqString value = Text(executer, callNode, 2);
    CNorqString name = Text(executer, callNode, 1);
    RepairUtf8(value);
    RepairUtf8(name);
    const bool valid = !name.empty() && name.find('=') == CNorqString::npos;
    const bool ok = valid && ::setenv(name.c_str(), value.c_str(), 1) == 0;
    if (!ok)
        Log() << "[setenv: cannot set '" << name << "']\n" << LogFlushIfEnabled;
    SetBool(callNode, ok);
}

// A process without a display to show windows on.
QVB_USER_FN(isserviceprocess) {
    SetBool(callNode, GetEnvironmentVariableUtf8("DISPLAY").empty() &&
                          GetEnvironmentVariableUtf8("WAYLAND_DISPLAY").empty());
}

QVB_USER_FN(getcurrentprocessid) {
    callNode->GetResult().SetInt(static_cast<int32_t>(getpid()));
}

QVB_USER_FN(getcurrentthreadid) {
    callNode->GetResult().SetInt(static_cast<int32_t>(gettid()));
}

// -1 nothing found, 0 a process this user may not end, 1 ended. A number
// (or a text of one) is a process id; any other text an executable name,
// whose processes are ended one after another.
QVB_USER_FN(terminateprocess) {
    const CVVal& arg = executer->EvalArg(callNode, 1);
    const uint32_t id = arg.ToUInt32();
    const CNorqString name = arg.GetString(executer);
    int result = -1;
    if (id != 0 || name.empty()) {
        if (id != 0 && id <= 0x7FFFFFFFu)
            result = platform::KillRunningProcess(static_cast<pid_t>(id));
    } else {
        pid_t previous = 0, pid = 0;
        while (platform::FindProcessByName(name, pid) && pid != previous) {
            const int r = platform::KillRunningProcess(pid);
            if (r >= 0)
                result = r;
            previous = pid;
        }
    }
    if (result < 0)
        Log() << "[terminateprocess: no process '" << name << "']\n" << LogFlushIfEnabled;
    callNode->GetResult().SetInt(result);
}

// The argument is read twice, as a number and as a text; only a name is
// looked up.
QVB_USER_FN(processexists) {
    const uint32_t id = executer->EvalArg(callNode, 1).ToUInt32();
    const CNorqString name = Text(executer, callNode, 1);
    bool found = false;
    pid_t pid = 0;
    if (id == 0 && !name.empty() && platform::FindProcessByName(name, pid) && pid > 0)
        found = platform::CanSignalProcess(pid);
    SetBool(callNode, found);
}

QVB_USER_FN(getlastsyserror) {
    CNorqString text;
    WideToUtf8(GetLastErrorText(), text);
    callNode->GetResult().SetString(text);
}

void RegisterApplicationFunctions() {
    AddBuiltin<QVBUserFn_exitapp>("exitapp", kVoid, 0);
    AddBuiltin<QVBUserFn_singleinstance>("singleinstance", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_iscancelationrequested>("iscancelationrequested", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_formatprice>("formatprice", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_dirsep>("dirsep", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_messagebox>("messagebox", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_filedialog>("filedialog", kReturnsValue, 5);
    AddBuiltin<QVBUserFn_shellexecute>("shellexecute", kVoid, 3);
    AddBuiltin<QVBUserFn_shellexecuteex>("shellexecuteex", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_shellexecuteexblocking>("shellexecuteexblocking", kReturnsValue,
                                                 kAnyCount);
    AddBuiltin<QVBUserFn_getlastprocessexitcode>("getlastprocessexitcode", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_getenv>("getenv", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_setenv>("setenv", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_isserviceprocess>("isserviceprocess", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_getcurrentprocessid>("getcurrentprocessid", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_terminateprocess>("terminateprocess", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_processexists>("processexists", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getcurrentthreadid>("getcurrentthreadid", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_getlastsyserror>("getlastsyserror", kReturnsValue, 0);
}

} // namespace QVB
