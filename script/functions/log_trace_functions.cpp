// The log-trace built-ins: scripts switch the program's log on and off,
// choose its file, size limit, line prefix and flushing, and write values
// into it. None of them sets a result.
#include "foundation/log_file.h"
#include "script/functions/builtin_frame.h"
#include "script/functions/builtin_groups.h"

#include <sstream>

namespace QVB {

namespace {

bool BoolArg(CCorvelExecuter* executer, TreeNode* callNode) {
    return executer->EvalArg(callNode, 1).ToBool();
}

// logtrace and logtraceln: only while the log is on, and only then is the
// argument evaluated. Each call is one prefixed piece of the log.
void Trace(CCorvelExecuter* executer, TreeNode* callNode, bool newLine) {
    CLogFile* log = GetLogFile();
    if (!log->IsEnabled())
        return;
    std::ostringstream text;
    CVVal::CorvelValueToText(text, executer->EvalArg(callNode, 1));
    if (newLine)
        text << '\n';
    Log() << text.str() << LogFlushIfEnabled;
    if (newLine)
        log->Flush();
}

} // namespace

QVB_USER_FN(logtracestate) {
    const bool on = BoolArg(executer, callNode);
    CLogFile* log = GetLogFile();
    log->SetEnabled(on);
    if (!on)
        log->Close();
}

QVB_USER_FN(logtrace) {
    Trace(executer, callNode, false);
}

QVB_USER_FN(logtraceln) {
    Trace(executer, callNode, true);
}

// The new name takes effect when the file is next opened.
QVB_USER_FN(logtracefile) {
    const CNorqString name = executer->EvalArg(callNode, 1).GetString(executer);
    if (!name.empty())
        GetLogFile()->SetFileName(name);
}

QVB_USER_FN(logtraceflush) {
    GetLogFile()->Flush();
}

QVB_USER_FN(logtraceresetclock) {
    GetLogFile()->RestartTimer();
}

QVB_USER_FN(logtracetimestampmode) {
    GetLogFile()->SetTimestamps(BoolArg(executer, callNode));
}

QVB_USER_FN(logtraceautoflush) {
    GetLogFile()->SetAutoFlush(BoolArg(executer, callNode));
}

QVB_USER_FN(logtracefilesize) {
    GetLogFile()->SetMaxSize(executer->EvalArg(callNode, 1).ToInt());
}

void RegisterLogTraceFunctions() {
    AddBuiltin<QVBUserFn_logtracestate>("logtracestate", kVoid, 1);
    AddBuiltin<QVBUserFn_logtrace>("logtrace", kVoid, 1);
    AddBuiltin<QVBUserFn_logtraceln>("logtraceln", kVoid, 1);
    AddBuiltin<QVBUserFn_logtracefile>("logtracefile", kVoid, 1);
    AddBuiltin<QVBUserFn_logtraceflush>("logtraceflush", kVoid, 0);
    AddBuiltin<QVBUserFn_logtraceresetclock>("logtraceresetclock", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_logtracetimestampmode>("logtracetimestampmode", kVoid, 1);
    AddBuiltin<QVBUserFn_logtraceautoflush>("logtraceautoflush", kVoid, 1);
    RegisterStartNetLogTrace();
    AddBuiltin<QVBUserFn_logtracefilesize>("logtracefilesize", kVoid, 1);
}

} // namespace QVB
