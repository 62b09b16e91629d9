// Debugger: the client side of the Corvel debugger.
//
// While debugging is on, the interpreter calls Debugger::OnStatement before
// every statement. When the hook decides to stop (a breakpoint, a step, a
// `breakpoint` statement), the program connects to the debugger front end
// at 127.0.0.1:9011, sends a stop report (script, row, variables, call
// stack) and serves the front end's commands until it lets the script run
// on. Every message is a small header with a Content-Length and a plain
// text body that starts with a head line.
//
// One lock guards the hook's decision, the report and the whole command
// loop, and the run-mode requests of the HTTP server. A busy count makes
// the hook return at once while any thread is inside the debugger, so
// statements of other threads and of "EVAL" are not debugged.
//
// What the debugger needs of the script engine comes through
// DebuggerHost; debugger_engine.cpp implements it over CCorvelEngine.
#pragma once

#include "foundation/norq_string.h"
#include "platform/tcp_socket.h"
#include "script/cvval.h"
#include "script/engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class CCorvelExecuter;
class Symt;
class TreeNode;

// The engine services the debugger uses.
class DebuggerHost {
public:
    virtual ~DebuggerHost() = default;
    // The script name behind a script atom.
    virtual CNorqString ScriptName(int32_t atom) = 0;
    // The atom of a script name as the front end sends it back.
    virtual int32_t InternScriptName(const CNorqString& name) = 0;
    // The script's text (empty when unknown).
    virtual bool LoadScriptText(const CNorqString& name, CNorqString& text) = 0;
    // The file of a script, when it has one.
    virtual bool ResolveScriptFile(const CNorqString& name, CNorqString& path) = 0;
    // Evaluates a text in the executer; false when it failed.
    virtual bool EvalText(CCorvelExecuter* executer, QVB::CVVal& result,
                          const CNorqString& text) = 0;
    // Executers alive on all threads.
    virtual int32_t ActiveExecuters() = 0;
    // The labels of the `breakpoint` statements the engine knows.
    virtual void BreakpointLabels(std::vector<CNorqString>& labels) = 0;
    // The switch for script-error message boxes.
    virtual void SetShowErrorMessages(bool on) = 0;
    // The program folder (sent as "APP DIR").
    virtual CNorqString ProgramFolder() = 0;
    // Whether the application shuts down.
    virtual bool ApplicationExiting() = 0;

    // Seconds the debugger waits for the front end ("DEBUG_TIMEOUT_SEC").
    std::atomic<int32_t> debugTimeoutSeconds{30};
};

class Debugger : public IScriptDebugger {
public:
    // Run modes.
    enum RunMode : int32_t {
        kBreakAll = 0,
        kWait = 1,
        kStepOver = 2,
        kStepInto = 3,
        kExiting = 4,
        kRunToBreakpoint = 5,
        kRuntimeUpdate = 6
    };
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr uint16_t kPort = 9011;
    // Announced body lengths above this end the connection.
    static constexpr long kMaxBodyBytes = 64L * 1024 * 1024;

    Debugger(DebuggerHost* host, CCorvelExecuter* executer);
    ~Debugger() override;
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    // The debugger of the process (the last one made), or null.
    static Debugger* Current();
    // Installs the interpreter's hooks. create makes the debugger when a
    // `debug` statement needs one and none exists (null result: none).
    static void InstallHooks(std::function<Debugger*(CCorvelExecuter*)> create);
    static void RemoveHooks();

    // IScriptDebugger
    bool ShowError(const CNorqString& report, const CNorqString& openFileLine) override {
        return ShowMessage(report, openFileLine);
    }
    void Reset() override;
    void SetRunMode(int32_t mode) override { m_runMode = mode; }

    // The per-statement hook; false switches debugging off.
    bool OnStatement(TreeNode* node, CCorvelExecuter* executer);
    // A function call at the executer's current depth (the scope is the
    // new activation).
    void PushCallFrame(CCorvelExecuter* executer, Symt* scope);
    // A run-mode request of the HTTP server: command word, request text
    // and the reply to send back.
    void SetRunMode(const CNorqString& word, const CNorqString& request, CNorqString& reply);
    // Sends "SHOW MESSAGE" (connecting first); true when it was sent.
    bool ShowMessage(const CNorqString& text, const CNorqString& command);

    // Connection and framing.
    bool initSocketConnection(const CNorqString& message);
    bool SendMessage(const CNorqString& body);
    bool ReceiveMessage(CNorqString& out);
    void CloseSocket();

    // Inspection (debugger_inspect.cpp).
    int32_t RowFromPosition(int32_t position);
    void LoadSource(const CNorqString& scriptName);
    CNorqString ListVariables(Symt* table);
    bool SymtableGet(const CNorqString& arguments, CNorqString& reply);
    bool SymtableGetType(const CNorqString& arguments, CNorqString& reply);
    bool SymtableSet(const CNorqString& arguments);
    bool StorageGet(const CNorqString& arguments, CNorqString& reply);
    bool StorageGetType(const CNorqString& arguments, CNorqString& reply);
    bool StorageSet(const CNorqString& arguments);
    bool Evaluate(const CNorqString& arguments, CNorqString& reply);
    void ApplyOptions(const CNorqString& text);
    void SetBreakpoints(const CNorqString& text);

    // State (tests and the server).
    int32_t GetRunMode() const { return m_runMode; }
    bool IsAttached() const { return m_attached; }
    bool IsConnected() const { return m_socket != platform::kInvalidSocket; }
    int32_t ProtocolLevel() const { return m_protocolLevel; }
    int32_t TextLimit() const { return m_textLimit; }
    const std::set<std::pair<int32_t, int32_t>>& Breakpoints() const { return m_breakpoints; }

private:
    struct ScriptEntry {
        CNorqString name;
        CNorqString source;
        bool loaded = false;
        std::map<int32_t, int32_t> lineOfOffset; // line-start offset -> 1-based line
        std::map<int32_t, CNorqString> lineText; // 1-based line -> text
        std::map<int32_t, int32_t> rowCache;     // source position -> row
        size_t labelCount = 0;
    };
    struct CallFrame {
        int32_t script = 0;
        int32_t row = -1;
        uint32_t scopeId = 0;
    };

    void SetCurrentScript(int32_t atom);
    void SendBreak(TreeNode* node);
    int32_t WaitForCommands();
    // Dispatches one command; true with the run mode that ends the loop.
    bool Dispatch(const CNorqString& command, int32_t& waitCounter, int32_t& result);
    void AppendCallStack(CNorqString& body);
    void AppendProgramLines(CNorqString& body);
    void SetProtocolLevel(int32_t level);
    int64_t Now() const;
    // The entry of a script atom, made and loaded on first use; current
    // marks the script of the statement being run (LoadSource).
    ScriptEntry* EntryFor(int32_t atom, bool current);
    void FillEntry(ScriptEntry& entry, const CNorqString& scriptName);
    // The symbol table numbered by a protocol text (0 or empty: the
    // current scope when useScope is set).
    Symt* TableByNumber(const CNorqString& number, bool useScope);
    // The value of a member named "[n]" or by name.
    QVB::CVVal* MemberOf(Symt* table, const CNorqString& name);
    CNorqString SessionPathFor(const CNorqString& path) const;
    CNorqString FunctionText(const QVB::CVVal& value);

    DebuggerHost* m_host;
    int m_socket = platform::kInvalidSocket;
    CNorqString m_hostName;
    uint16_t m_port = 0;
    std::atomic<int32_t> m_runMode{kWait};
    std::atomic<bool> m_attached{false}; // read by the HTTP server without the lock
    bool m_firstContact = true;
    int32_t m_currentScript = 0;
    ScriptEntry* m_entry = nullptr;
    int32_t m_row = -1;
    bool m_breakpointHit = false;
    bool m_labelStop = false;
    std::pair<int32_t, int32_t> m_position{0, 0};
    std::pair<int32_t, int32_t> m_lastStop{0, 0};
    std::set<std::pair<int32_t, int32_t>> m_breakpoints;
    std::map<int32_t, ScriptEntry> m_entries;
    struct {
        Symt* scope = nullptr;
        int32_t callDepth = 0;
        int32_t executers = 0;
        int32_t script = 0;
    } m_step;
    std::vector<CallFrame> m_frames;
    int32_t m_protocolLevel = 8;
    int32_t m_listFlags = 0;
    int32_t m_textLimit = 4000;
    int32_t m_catalogPort = 0;
    int64_t m_lastRuntimeUpdate = 0;
    QVB::CVVal m_programPath;
    QVB::CVVal m_programFolder;
    CCorvelExecuter* m_context = nullptr;
    std::recursive_mutex m_lock;
    std::atomic<int32_t> m_busy{0};
    std::string m_receiveBuffer;
    CNorqString m_command;
};

// The process-wide limit of listed variables (400; "OPTIONS" MAX_ITEMS).
extern std::atomic<uint32_t> g_debuggerMaxItems;

// Texts of the line-oriented protocol: a limit above 0 cuts the text to
// that many bytes, then backslash, CR and LF are escaped.
CNorqString EscapeDebugText(const CNorqString& text, int32_t limit);
CNorqString UnescapeDebugText(const CNorqString& text);

// The HTTP server's gate for run-mode requests: they are accepted only
// while a debugger is attached and only from a loopback peer ("127.0.0.1",
// "::1", optionally with ":port").
bool DebuggerAcceptsRunModeRequest(const std::string& peerAddress);
// The gate and the request together; false (reply untouched) when refused.
bool DebuggerRunModeRequest(const std::string& peerAddress, const CNorqString& word,
                            const CNorqString& request, CNorqString& reply);
