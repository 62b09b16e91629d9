// The debugger client: the per-statement hook, the stop report, the
// command loop, the HTTP server's run-mode requests and the connection.
#include "script/debugger.h"

#include "foundation/log_file.h"
#include "foundation/store.h"
#include "script/executer.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

using QVB::CVVal;

namespace {

// Runs the script's side of a debugging session over one TCP socket. OnStatement decides at a
// statement whether to stop, send a short runtime update or run on; SendBreak builds and sends the
// report; WaitForCommands then passes answers to Dispatch until one yields the next run mode, and
// the script's thread stands still meanwhile. The interpreter reaches the object through the
// installed hooks and g_current. Requests from the HTTP server change the same run mode and
// breakpoints under m_lock, while m_busy keeps the statement hook out.
constexpr const char* kCrLf = "\r\n";
// Longest wait for one read in ReceiveMessage, in milliseconds. It is short so that
// WaitForCommands comes back often enough to notice ApplicationExiting and its own timeout.
constexpr int kPollMs = 10;
constexpr size_t kChunk = 65536;
// Caps the frames listed in one report: at call depth 30, AppendCallStack visits frames 0 to 19,
// the outermost ones.
constexpr int32_t kCallStackLimit = 20;

std::atomic<Debugger*> g_current{nullptr};
std::function<Debugger*(CCorvelExecuter*)> g_create;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

CNorqString Number(int64_t n) {
    return CNorqString(std::to_string(n));
}

CNorqString ProgramFile() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminating zero, so the text is built from the returned length; a
    // failing call gives the empty string.
    return n > 0 ? CNorqString(std::string(buffer, static_cast<size_t>(n))) : CNorqString();
}

// The interpreter's hooks.
bool HookOnStatement(TreeNode* node, CCorvelExecuter* executer) {
    Debugger* d = g_current.load();
    return d && d->OnStatement(node, executer);
}

void HookPushCallFrame(CCorvelExecuter* executer, Symt* scope) {
    if (Debugger* d = g_current.load())
        d->PushCallFrame(executer, scope);
}

bool HookStart(CCorvelExecuter* executer, bool toBreakpoint) {
    // A debugger that already exists is kept, and its run mode stays as it is even when
    // toBreakpoint is set.
    if (g_current.load())
        return true;
    Debugger* d = g_create ? g_create(executer) : nullptr;
    if (!d)
        return false;
    // Reset left the mode at kWait; this replaces it before the hook sees the next statement.
    if (toBreakpoint)
        d->SetRunMode(Debugger::kRunToBreakpoint);
    return true;
}

} // namespace

// ---------------------------------------------------------------------
// Life

Debugger::Debugger(DebuggerHost* host, CCorvelExecuter* executer)
    : m_host(host), m_frames(10), m_context(executer) {
    m_programPath.SetString(ProgramFile());
    m_programFolder.SetString(host ? host->ProgramFolder() : CNorqString());
    Reset();
    // Published last, so a hook on another thread cannot find the object through g_current before
    // its fields are set.
    g_current.store(this);
}

Debugger::~Debugger() {
    Debugger* self = this;
    // Clears the pointer only while it still names this object; a debugger created later stays
    // registered.
    g_current.compare_exchange_strong(self, nullptr);
    CloseSocket();
}

Debugger* Debugger::Current() {
    return g_current.load();
}

void Debugger::InstallHooks(std::function<Debugger*(CCorvelExecuter*)> create) {
    g_create = std::move(create);
    QVB::g_debuggerOnStatement = HookOnStatement;
    QVB::g_debuggerPushCallFrame = HookPushCallFrame;
    QVB::g_debuggerStart = HookStart;
}

void Debugger::RemoveHooks() {
    QVB::g_debuggerOnStatement = nullptr;
    QVB::g_debuggerPushCallFrame = nullptr;
    QVB::g_debuggerStart = nullptr;
    QVB::g_debuggerActive = 0;
    g_create = nullptr;
}

void Debugger::Reset() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_entries.clear();
    m_entry = nullptr;
    m_currentScript = 0;
    m_lastStop = {0, 0};
    m_runMode = kWait;
    // Sixty seconds back, so the five-second test in OnStatement already holds at the first
    // statement that reaches it.
    m_lastRuntimeUpdate = Now() - 60;
    m_step = {};
    m_textLimit = 4000;
    m_hostName = kHost;
    m_port = kPort;
    m_catalogPort = 0;
}

int64_t Debugger::Now() const {
    return static_cast<int64_t>(std::time(nullptr));
}

// ---------------------------------------------------------------------
// The per-statement hook

bool Debugger::OnStatement(TreeNode* node, CCorvelExecuter* executer) {
    if (!node)
        return false;
    // Non-zero while a statement is being handled or an HTTP request is at work. Statements run by
    // a breakpoint condition or an EVAL come back into this hook and must pass straight through,
    // or they would start a report inside a report.
    if (m_busy.load() != 0)
        return true;
    ++m_busy;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Lowers m_busy on every way out, the early returns and exceptions included; otherwise the
    // hook would skip all later statements.
    struct Leave {
        std::atomic<int32_t>& busy;
        ~Leave() { --busy; }
    } leave{m_busy};

    int32_t mode = m_runMode;
    bool runOn = mode >= kExiting;
    m_context = executer;
    const int32_t atom = node->GetScriptKey();
    const CNorqString& atomName = QVB::AtomToKey(atom);
    // The engine's temporary scripts are skipped before SetCurrentScript, so m_entry, m_row and
    // the last stop keep describing the real script.
    if (atomName == CCorvelEngine::kTmpScript || atomName == CCorvelEngine::kTmpScriptSafe)
        return true;

    SetCurrentScript(atom);
    m_row = RowFromPosition(node->GetPosition());
    m_position = {m_row, atom};
    // Forgets the last stop once the script has moved on. After a stop at row 7 further statements
    // on row 7 do not stop again, but one on row 8 resets m_lastStop, so a loop that returns to
    // row 7 stops there anew.
    if (mode == kRunToBreakpoint && m_lastStop != m_position)
        m_lastStop = {0, 0};

    if (m_position != m_lastStop) {
        // A breakpoint set by the front end clears runOn and so wins over every run mode, also
        // over a step that would have passed this statement.
        if (m_breakpoints.count(m_position)) {
            m_breakpointHit = true;
            runOn = false;
        } else if (mode == kRunToBreakpoint && node->GetOp() == QVB::NodeOp::Breakpoint) {
            if (TreeNode* condition = node->FirstChild()) {
                executer->Evaluate(condition);
                runOn = condition->GetResult().ToBool();
            } else {
                runOn = false;
            }
            m_labelStop = !runOn;
        }
    }
    m_attached = true;

    bool stop = !runOn && m_position != m_lastStop && m_row >= 0;
    if (stop && !m_breakpointHit && !m_labelStop && mode == kStepOver) {
        // A step over stops in the scope where it began, at a smaller call depth, or when fewer
        // executers are active. Begun at depth 2, it passes a called function's statements at
        // depth 3 in another scope and stops at depth 1 if the function returns first.
        stop = m_host->ActiveExecuters() < m_step.executers ||
               executer->CurrentScope() == m_step.scope || executer->CallDepth() < m_step.callDepth;
    }
    if (stop) {
        // Must come before SendBreak: a STEP OVER received in there fills m_step for the next
        // step, and clearing it afterwards would lose that.
        m_step.scope = nullptr;
        m_step.executers = 0;
        SendBreak(node);
        m_lastStop = m_position;
        return m_attached;
    }

    // Runtime updates while the script runs freely.
    const int64_t now = Now();
    // Polls the front end about once a second, as m_lastRuntimeUpdate holds whole seconds. With
    // protocol 5 or higher and a catalogue port this is left out; the slower update further down
    // remains.
    if (!(m_protocolLevel >= 5 && m_catalogPort != 0) && m_runMode == kRunToBreakpoint &&
        (m_firstContact || (IsConnected() && now > m_lastRuntimeUpdate))) {
        m_runMode = kRuntimeUpdate;
        SendBreak(node);
        // SendBreak has stored the mode that ended the command loop. Only a BREAK ALL survives, to
        // act on the following statement; any other result gives way to free running.
        if (m_runMode != kBreakAll)
            m_runMode = kRunToBreakpoint;
    }
    if (m_attached && now - m_lastRuntimeUpdate > 5) {
        const int32_t previous = m_runMode;
        // Set before sending, so that an update without an answer is not repeated at the next
        // statement but only after more than five seconds.
        m_lastRuntimeUpdate = now;
        m_runMode = kRuntimeUpdate;
        SendBreak(node);
        if (m_runMode != kBreakAll)
            m_runMode = previous;
    }
    return m_attached;
}

void Debugger::SetCurrentScript(int32_t atom) {
    // The port and the entry are looked up only when the script changes, since this runs for each
    // statement; the two hit flags below belong to one statement and are cleared every time.
    if (atom != m_currentScript || !m_entry) {
        m_currentScript = atom;
        int port = 0;
        m_catalogPort = GetGlobalStore().GetInt("CATALOG.PORT", port) ? port : 0;
        m_entry = EntryFor(atom, true);
    }
    m_breakpointHit = false;
    m_labelStop = false;
}

Debugger::ScriptEntry* Debugger::EntryFor(int32_t atom, bool current) {
    auto it = m_entries.find(atom);
    if (it != m_entries.end())
        return &it->second;
    ScriptEntry& entry = m_entries[atom];
    entry.name = m_host->ScriptName(atom);
    if (current) {
        // The session's DEBUGGER sub-tree names the script being debugged.
        m_entry = &entry;
        LoadSource(entry.name);
    } else {
        FillEntry(entry, entry.name);
    }
    return &entry;
}

void Debugger::PushCallFrame(CCorvelExecuter* executer, Symt* scope) {
    const int32_t d = executer ? executer->CallDepth() : 0;
    if (d <= 0)
        return;
    // Depth 1 uses index 0. The list grows with ten spare places, so at depth 10 a list of 10
    // becomes 20 and the next calls need no resize.
    if (static_cast<size_t>(d) >= m_frames.size())
        m_frames.resize(static_cast<size_t>(d) + 10);
    CallFrame& f = m_frames[static_cast<size_t>(d - 1)];
    // Script and row are those of the last statement OnStatement recorded, which makes the frame
    // describe the place of the call and not the function being entered.
    f.script = m_currentScript;
    f.row = m_row;
    f.scopeId = scope ? scope->ObjectId() : 0;
}

// ---------------------------------------------------------------------
// Reports

void Debugger::AppendProgramLines(CNorqString& body) {
    if (m_protocolLevel < 5)
        return;
    body += "APP PATH\r\n" + m_programPath.GetString() + kCrLf;
    body += "SERVER PORT\r\n" + Number(m_catalogPort) + kCrLf;
}

void Debugger::AppendCallStack(CNorqString& body) {
    // The script run itself counts as the first call.
    const int32_t depth = m_context ? m_context->CallDepth() + 1 : 1;
    // Each level takes four lines: scope id, source line, script name and row. At call depth 2 the
    // count is 3: the global level, written with fixed texts, then frames 0 and 1.
    body += "CALLSTACK\r\n" + Number(depth) + kCrLf;
    Symt* global = m_context ? m_context->GlobalObject().GetObject() : nullptr;
    body += Number(global ? global->ObjectId() : 0) + kCrLf;
    body += "Global context\r\n_\r\n-1\r\n";
    for (int32_t i = 0; i < depth - 1 && i < kCallStackLimit; ++i) {
        if (static_cast<size_t>(i) >= m_frames.size())
            break;
        const CallFrame& f = m_frames[static_cast<size_t>(i)];
        auto it = m_entries.find(f.script);
        if (it == m_entries.end())
            continue;
        auto line = it->second.lineText.find(f.row + 1);
        body += Number(f.scopeId) + kCrLf;
        body += (line != it->second.lineText.end() ? line->second : CNorqString()) + kCrLf;
        body += it->second.name + kCrLf;
        body += Number(f.row) + kCrLf;
    }
}

void Debugger::SendBreak(TreeNode* node) {
    // Tested before the connection is opened, so the first full report on a new connection carries
    // the label list. Later it is sent again only at a label stop whose label count differs from
    // the one last sent.
    bool sendLabels = !IsConnected();
    std::vector<CNorqString> labels;
    m_host->BreakpointLabels(labels);
    const CNorqString scriptName = m_entry ? m_entry->name : CNorqString();
    CNorqString body;
    // A runtime update leaves out the position, the variables and the labels, because the script
    // is not stopping; only the process, the program lines and the call stack go out.
    if (m_runMode == kRuntimeUpdate) {
        body = "RUNTIME UPDATE\r\n" + Number(getpid()) + kCrLf;
        AppendProgramLines(body);
    } else {
        body = "DEBUG\r\n" + scriptName + kCrLf + Number(getpid()) + kCrLf;
        body += "PROTOCOL\r\n8\r\n";
        body += "APP DIR\r\n" + m_programFolder.GetString() + kCrLf;
        AppendProgramLines(body);
        CNorqString path;
        if (m_protocolLevel < 3 && m_host->ResolveScriptFile(scriptName, path))
            body += "SOURCE PATH\r\n" + path + kCrLf;
        body += "ROW\r\n" + Number(m_row + 1) + kCrLf;
        body += "DATA\r\n";
        if (m_breakpointHit || m_firstContact) {
            body += "BREAKPOINT\r\nDYN\r\n";
        } else if (m_labelStop) {
            body += "BREAKPOINT\r\n";
            if (const CVVal* label = node ? node->ResultPtr() : nullptr)
                body += label->GetString();
            body += kCrLf;
            if (m_entry && m_entry->labelCount != labels.size())
                sendLabels = true;
        }
        body += "VARS\r\n";
        body += ListVariables(m_context ? m_context->CurrentScope() : nullptr);
        if (sendLabels) {
            body += "BREAKPOINTS\r\n";
            for (const CNorqString& label : labels)
                body += label + kCrLf;
            if (m_entry)
                m_entry->labelCount = labels.size();
        }
    }
    AppendCallStack(body);

    bool sent;
    if (!IsConnected()) {
        sent = initSocketConnection(body);
        // OnStatement returns this flag, so the interpreter learns from the hook's result that no
        // front end answered.
        if (!sent)
            m_attached = false;
    } else {
        sent = SendMessage(body);
    }
    if (sent)
        m_runMode = WaitForCommands();
    else
        CloseSocket();
    if (m_firstContact) {
        if (m_attached)
            m_host->SetShowErrorMessages(true);
        m_firstContact = false;
    }
}

bool Debugger::ShowMessage(const CNorqString& text, const CNorqString& command) {
    CNorqString body = "SHOW MESSAGE\r\nCOMMAND\r\n" + EscapeDebugText(command, 0) + kCrLf;
    body += "TEXT\r\n" + EscapeDebugText(text, 0) + kCrLf;
    return IsConnected() ? SendMessage(body) : initSocketConnection(body);
}

// ---------------------------------------------------------------------
// The command loop

int32_t Debugger::WaitForCommands() {
    const int64_t timeout = m_host->debugTimeoutSeconds.load();
    int64_t t0 = Now();
    int32_t counter = 0;
    for (;;) {
        m_command.clear();
        const bool received = ReceiveMessage(m_command);
        const int64_t now = Now();
        // Checked before the result of the read, so an exiting application ends the wait with
        // kExiting even if the connection has just failed.
        if (m_host->ApplicationExiting()) {
            CloseSocket();
            m_attached = false;
            return kExiting;
        }
        // A lost connection lets the script run on instead of holding it at the stop.
        if (!received)
            return kRunToBreakpoint;
        if (m_command.empty()) {
            // Only silence counts toward the timeout, because every command that arrives restarts
            // t0.
            if (now - t0 > timeout)
                return kRunToBreakpoint;
        } else {
            t0 = now;
        }
        // Counts consecutive rounds in kWait; Dispatch uses it to poll quickly at first and more
        // slowly later.
        counter = m_runMode == kWait ? counter + 1 : 0;
        int32_t result = 0;
        if (Dispatch(m_command, counter, result))
            return result;
    }
}

// Returns true when the wait is over and result holds the new run mode, false to read the next
// command. The heads are compared with their line end, so "SYMTABLE GET" does not catch "SYMTABLE
// GET TYPE". An unknown command is ignored.
bool Debugger::Dispatch(const CNorqString& command, int32_t& counter, int32_t& result) {
    auto argumentsOf = [&](const char* head) {
        return CNorqString(command.substr(std::strlen(head)));
    };
    auto reply = [&](const CNorqString& body) {
        // A reply that cannot be sent ends the wait and lets the script run freely.
        if (SendMessage(body))
            return false;
        result = kRunToBreakpoint;
        return true;
    };
    // Inspecting commands: a reply when one could be built, then mode 1.
    auto inspect = [&](bool built, const CNorqString& body) {
        const bool ends = built && reply(body);
        if (!ends)
            m_runMode = kWait;
        return ends;
    };
    CNorqString out;
    if (command.empty() || StartsWith(command, "WAIT\r\n")) {
        // Sleeps 5 ms while the counter is below 4 and 50 ms from then on, so a long stop costs
        // little processor time.
        std::this_thread::sleep_for(std::chrono::milliseconds(counter >= 4 ? 50 : 5));
        m_runMode = kWait;
        // An empty poll is answered too, which keeps the exchange going: with a runtime update if
        // the last one lies in an earlier second, else with WAIT.
        return reply(m_lastRuntimeUpdate < Now() ? "RUNTIME UPDATE\r\n" : "WAIT\r\n");
    }
    if (StartsWith(command, "SYMTABLE GET\r\n"))
        return inspect(SymtableGet(argumentsOf("SYMTABLE GET\r\n"), out), out);
    if (StartsWith(command, "SYMTABLE GET TYPE\r\n"))
        return inspect(SymtableGetType(argumentsOf("SYMTABLE GET TYPE\r\n"), out), out);
    if (StartsWith(command, "STORAGE GET\r\n"))
        return inspect(StorageGet(argumentsOf("STORAGE GET\r\n"), out), out);
    if (StartsWith(command, "STORAGE GET TYPE\r\n"))
        return inspect(StorageGetType(argumentsOf("STORAGE GET TYPE\r\n"), out), out);
    if (StartsWith(command, "RUN TO CURSOR\r\n")) {
        SetBreakpoints(argumentsOf("RUN TO CURSOR\r\n"));
        result = kRunToBreakpoint;
        return true;
    }
    if (StartsWith(command, "BREAK ALL\r\n")) {
        result = kBreakAll;
        return true;
    }
    if (StartsWith(command, "RUNTIME UPDATE\r\n")) {
        SetBreakpoints(argumentsOf("RUNTIME UPDATE\r\n"));
        m_lastRuntimeUpdate = Now();
        // The answer ends the wait only if a runtime update was what the script paused for. At a
        // real stop it just replaces the breakpoints and the script stays where it is.
        if (m_runMode == kRuntimeUpdate) {
            result = kRuntimeUpdate;
            return true;
        }
        return false;
    }
    if (StartsWith(command, "STEP OVER\r\n")) {
        // Records where the step begins; OnStatement compares later statements with these values.
        // Without a context the depth is 0 and the scope null.
        m_step.scope = m_context ? m_context->CurrentScope() : nullptr;
        m_step.callDepth = m_context ? m_context->CallDepth() : 0;
        m_step.executers = m_host->ActiveExecuters();
        m_step.script = m_currentScript;
        result = kStepOver;
        return true;
    }
    if (StartsWith(command, "STEP INTO\r\n")) {
        result = kStepInto;
        return true;
    }
    if (StartsWith(command, "RUN TO BREAKPOINT\r\n")) {
        // Below protocol 6 the command carries no list, and parsing its empty rest would delete
        // the breakpoints already set.
        if (m_protocolLevel >= 6)
            SetBreakpoints(argumentsOf("RUN TO BREAKPOINT\r\n"));
        result = kRunToBreakpoint;
        return true;
    }
    if (StartsWith(command, "GET SOURCE\r\n")) {
        m_runMode = kWait;
        CNorqString body = "SOURCE\r\n";
        if (m_entry)
            body += m_entry->name + kCrLf + m_entry->source;
        if (SendMessage(body))
            return false;
        m_attached = false;
        result = kRunToBreakpoint;
        return true;
    }
    if (StartsWith(command, "SYMTABLE SET\r\n")) {
        SymtableSet(argumentsOf("SYMTABLE SET\r\n"));
        return inspect(true, "WAIT\r\n");
    }
    if (StartsWith(command, "STORAGE SET\r\n")) {
        StorageSet(argumentsOf("STORAGE SET\r\n"));
        return inspect(true, "WAIT\r\n");
    }
    if (StartsWith(command, "EVAL\r\n"))
        return inspect(Evaluate(argumentsOf("EVAL\r\n"), out), out);
    if (StartsWith(command, "PROTOCOL\r\n")) {
        SetProtocolLevel(std::atoi(argumentsOf("PROTOCOL\r\n").c_str()));
        return false;
    }
    if (StartsWith(command, "SET FLAGS\r\n")) {
        m_listFlags = std::atoi(argumentsOf("SET FLAGS\r\n").c_str());
        return false;
    }
    if (StartsWith(command, "OPTIONS\r\n")) {
        ApplyOptions(argumentsOf("OPTIONS\r\n"));
        return false;
    }
    return false;
}

void Debugger::SetProtocolLevel(int32_t level) {
    // atoi gives 0 for text that is no number, so such a level is ignored and the old one stays.
    if (level <= 0)
        return;
    m_protocolLevel = level;
    m_textLimit = level == 1 ? 4000 : 128;
}

void Debugger::SetBreakpoints(const CNorqString& text) {
    // The text holds the complete set, so an empty one removes all breakpoints.
    m_breakpoints.clear();
    size_t pos = 0;
    bool nameLine = true;
    int32_t atom = 0;
    for (;;) {
        // Lines alternate between a script name and its rows, so a script without rows still needs
        // an empty second line. A last line without a line end is not read.
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (nameLine) {
            atom = m_host->InternScriptName(line);
        } else {
            // Every number followed by a blank.
            size_t i = 0;
            while (i < line.size()) {
                const size_t blank = line.find(' ', i);
                // The blank ends a number: "3 17 " gives the rows 3 and 17, while "3 17" gives
                // only 3.
                if (blank == std::string::npos)
                    break;
                const std::string digits = line.substr(i, blank - i);
                if (!digits.empty()) {
                    char* stop = nullptr;
                    const long row = std::strtol(digits.c_str(), &stop, 10);
                    // The whole piece must be a number, so "12a" is dropped, and one beyond 32
                    // bits is dropped rather than cut down to a different row.
                    if (stop && *stop == '\0' && row >= INT32_MIN && row <= INT32_MAX)
                        m_breakpoints.insert({static_cast<int32_t>(row), atom});
                }
                i = blank + 1;
            }
        }
        nameLine = !nameLine;
    }
}

// ---------------------------------------------------------------------
// Run-mode requests of the HTTP server

void Debugger::SetRunMode(const CNorqString& word, const CNorqString& request, CNorqString& reply) {
    // Raised before the lock is taken, so that new statements pass through the hook and do not
    // compete for m_lock. A statement already being handled keeps the lock until its report and
    // command loop are done.
    ++m_busy;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_attached) {
            const size_t crlf = request.find("\r\n");
            if (word == "BREAK_ALL") {
                m_runMode = kBreakAll;
            } else if (word == "WAIT") {
                m_runMode = kWait;
            } else if (word == "RUNTIME_UPDATE" || word == "RUN_TO_BREAKPOINT" ||
                       word == "RUN_TO_CURSOR") {
                // With text after the first line end only the breakpoints and the update time
                // change; without it the request sets the run mode.
                if (crlf != std::string::npos) {
                    SetBreakpoints(request.substr(crlf + 2));
                    m_lastRuntimeUpdate = Now();
                } else {
                    m_runMode = word == "RUNTIME_UPDATE" ? kRuntimeUpdate : kRunToBreakpoint;
                }
            } else if (word == "EVAL") {
                // Only in the executer that runs on this thread: another
                // thread's executer may be running or already gone.
                bool own = false;
                for (CCorvelExecuter* e = CCorvelExecuter::Current(); e; e = e->Previous())
                    own = own || e == m_context;
                // The line end is tested first because substr needs a valid position, and Evaluate
                // runs only when the executer belongs to this thread.
                if (crlf == std::string::npos || !own || !Evaluate(request.substr(crlf + 2), reply))
                    reply = "FAILED";
            } else {
                reply = "FAILED";
            }
            // A request that produced no text of its own is confirmed with its own word.
            if (reply.empty())
                reply = word;
        }
    }
    --m_busy;
}

bool DebuggerAcceptsRunModeRequest(const std::string& peerAddress) {
    Debugger* d = Debugger::Current();
    // Needs a registered debugger with an attached front end and a peer on the loopback interface;
    // a request from another machine is refused.
    return d && d->IsAttached() && platform::IsLoopbackAddress(peerAddress);
}

bool DebuggerRunModeRequest(const std::string& peerAddress, const CNorqString& word,
                            const CNorqString& request, CNorqString& reply) {
    if (!DebuggerAcceptsRunModeRequest(peerAddress)) {
        Log() << "[CORVEL: debugger request refused from " << peerAddress << "]\n";
        return false;
    }
    Debugger::Current()->SetRunMode(word, request, reply);
    return true;
}

// ---------------------------------------------------------------------
// Connection and framing

bool Debugger::initSocketConnection(const CNorqString& message) {
    platform::ConnectError error = platform::ConnectError::kNone;
    // A timeout of zero or less still gives the connection one second.
    const int timeoutMs = std::max<int32_t>(1, m_host->debugTimeoutSeconds.load()) * 1000;
    m_socket = platform::TcpConnect(m_hostName, m_port, timeoutMs, &error);
    if (m_socket == platform::kInvalidSocket) {
        Log() << (error == platform::ConnectError::kSocket
                      ? "Debugger::initSocketConnection INVALID_SOCKET\n"
                      : "Debugger::initSocketConnection SOCKET_ERROR\n");
        return false;
    }
    // Bytes left from an earlier connection would make SendMessage believe that an answer had
    // already arrived.
    m_receiveBuffer.clear();
    return SendMessage(message);
}

bool Debugger::SendMessage(const CNorqString& body) {
    if (!IsConnected())
        return false;
    char length[64];
    // The length counts the bytes of the body alone, not the header lines or the blank line.
    std::snprintf(length, sizeof length, "Content-Length: %zu\r\n\r\n", body.size());
    std::string message = "Connection: Keep-Alive\r\nContent-Type: text/plain\r\n";
    message += length;
    message += body;
    if (!platform::SendAll(m_socket, message.data(), message.size())) {
        CloseSocket();
        return false;
    }
    // Data already buffered counts as an answer.
    if (!m_receiveBuffer.empty())
        return true;
    const int64_t timeout = m_host->debugTimeoutSeconds.load();
    // Limits the seconds before multiplying, so the milliseconds fit in an int: 30 gives 30000,
    // and a huge timeout stops at 2147483000.
    const int wait = static_cast<int>(std::min<int64_t>(timeout, INT_MAX / 1000) * 1000);
    // Success means that an answer has begun to arrive, not just that the bytes were sent. Silence
    // for the whole timeout closes the connection.
    if (platform::WaitReadable(m_socket, wait) != 1) {
        CloseSocket();
        return false;
    }
    return true;
}

// False means that the connection is gone or the header unusable; true with an empty text means
// that no complete message came, which WaitForCommands treats as a poll.
bool Debugger::ReceiveMessage(CNorqString& out) {
    out.clear();
    if (!IsConnected())
        return false;
    // Bytes beyond the previous message (a front end that sends two
    // commands at once) stay in the buffer.
    char chunk[kChunk];
    auto readMore = [&]() -> int {
        const int ready = platform::WaitReadable(m_socket, kPollMs);
        if (ready == 0)
            return 0;
        const long n = ready < 0 ? -1 : platform::ReceiveSome(m_socket, chunk, sizeof chunk);
        // Zero bytes after a readable socket means that the other side has closed; this and an
        // error both close the socket here.
        if (n <= 0) {
            CloseSocket();
            return -1;
        }
        m_receiveBuffer.append(chunk, static_cast<size_t>(n));
        return 1;
    };
    size_t headerEnd;
    while ((headerEnd = m_receiveBuffer.find("\r\n\r\n")) == std::string::npos) {
        const int r = readMore();
        if (r < 0)
            return false;
        if (r == 0) {
            if (m_receiveBuffer.empty())
                return true; // a poll
            // A header that stops half-way: dropped.
            m_receiveBuffer.clear();
            return true;
        }
    }
    std::string header = m_receiveBuffer.substr(0, headerEnd);
    // Lower-cased so that the length is found however the sender writes the name. The cast matters
    // because tolower is undefined for negative char values.
    for (char& c : header)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = header.find("content-length:");
    long length = -1;
    if (at == std::string::npos ||
        std::sscanf(header.c_str() + at, "content-length:%ld", &length) != 1) {
        m_receiveBuffer.clear();
        return false;
    }
    // Checked before the casts to size_t below, where a negative length would become a huge one,
    // and before the buffer grows to hold the body.
    if (length < 0 || length > kMaxBodyBytes) {
        Log() << "[CORVEL: debugger message length " << length << " refused]\n";
        CloseSocket();
        return false;
    }
    m_receiveBuffer.erase(0, headerEnd + 4);
    while (m_receiveBuffer.size() < static_cast<size_t>(length)) {
        const int r = readMore();
        if (r < 0)
            return false;
        if (r == 0) {
            m_receiveBuffer.clear();
            return true;
        }
    }
    out.assign(m_receiveBuffer, 0, static_cast<size_t>(length));
    // Removes just this message. If 30 bytes are buffered and the length is 12, the other 18 stay
    // for the next call, and SendMessage takes them as an answer.
    m_receiveBuffer.erase(0, static_cast<size_t>(length));
    return true;
}

void Debugger::CloseSocket() {
    platform::CloseSocket(m_socket);
    // What was received belongs to the closed connection and must not be read as part of the next
    // one.
    m_receiveBuffer.clear();
}
