// The request kinds that reach the catalogue's scripts and state: the
// status report, debugger commands, session requests with their
// request-handler script, script pages and "?exec=" templates.
//
// Scripts run under the server lock, which serialises them against each
// other; the store is read and written only under it.
#include "foundation/constants.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "foundation/system_utils.h"
#include "script/cvval.h"
#include "script/garbage_collector.h"
#include "script/debugger.h"
#include "script/engine.h"
#include "script/symt.h"
#include "server/access_log.h"
#include "server/catalog_system.h"
#include "server/internet_session.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "server/http_request.h"
#include "server/request_params.h"
#include "server/server_settings.h"
#include "server/socket_server.h"
#include "server/work_queue.h"
#include "platform/paths.h"
#include "platform/tcp_socket.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDefaultSessionPath[] = "SN1";

// The bytes of a built page file, read in one go at the size the file
// names (a page is read on every session request: no stream, no buffer
// and no read beyond the end). False when it cannot be opened or read.
bool ReadPageFile(const CNorqString& name, CNorqString& body) {
    CNorqString path = name;
    RepairUtf8(path);
    if (path.empty())
        return false;
    const int fd = ::open(platform::ResolvePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t want = regular && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    bool ok = true;
    for (size_t length = 0;;) {
        body.resize(length + want);
        const ssize_t got = ::read(fd, body.data() + length, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        length += got > 0 ? static_cast<size_t>(got) : 0;
        // A regular file reads short only at its end; anything else
        // (a file that grew) is read on to the end.
        if (got <= 0 || (regular && static_cast<size_t>(got) < want)) {
            body.resize(length);
            break;
        }
        want = 65536;
    }
    ::close(fd);
    if (!ok)
        body.clear();
    return ok;
}
// The content type of the reply that names the page file instead of
// sending it.
const char kFileRequestType[] = "application/vnd.norquel.filerequest";

// The process-wide request timer: restarted by every script run of a
// request, stopped at its end; -1 before the first run.
class RequestTimer {
public:
    void Start() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_start = std::chrono::steady_clock::now();
        m_running = true;
        m_ever = true;
    }
    void Stop() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_running)
            m_last = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start)
                         .count();
        m_running = false;
    }
    double Seconds() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_ever)
            return -1;
        if (m_running)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start)
                .count();
        return m_last;
    }

private:
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_start;
    double m_last = 0;
    bool m_running = false;
    bool m_ever = false;
};

RequestTimer g_requestTimer;

// Holds the server lock (when there is a server) and runs the request
// timer for one script run.
class ScriptRunScope {
public:
    ScriptRunScope() {
        if (QVSocketServer* server = QVSocketServer::Get())
            m_lock = std::unique_lock<std::recursive_mutex>(server->ServerLock());
        g_requestTimer.Start();
    }
    ~ScriptRunScope() { g_requestTimer.Stop(); }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};


// %g in the C conventions, whatever the locale.
std::string FormatG(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A JSON string body: quote, backslash and every control character escaped.
std::string JsonStringBody(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

QVB::CVVal TextValue(const CNorqString& text) {
    QVB::CVVal value;
    value.SetString(text);
    return value;
}

CNorqString PropertyText(Symt* object, const char* name) {
    if (!object)
        return {};
    QVB::CVVal* value = object->GetPropertyByName(name);
    if (!value || value->IsUndefined() || value->IsNull())
        return {};
    return value->GetString();
}

// A script name without the engine's script extension.
CNorqString ScriptStem(const CCorvelEngine& engine, const CNorqString& name) {
    const CNorqString& ext = engine.scriptExtension;
    if (!ext.empty() && name.size() > ext.size() &&
        CNorqString(name.substr(name.size() - ext.size())).CompareNoCase(ext.c_str()) == 0)
        return CNorqString(name.substr(0, name.size() - ext.size()));
    return name;
}

} // namespace

bool SameScript(CCorvelEngine& engine, const CNorqString& a, const CNorqString& b) {
    if (a.empty() || b.empty())
        return false;
    // Script files are found without regard to case, with or without their
    // extension, and in several folders: the names match when their stems
    // do or when both lead to the same file.
    if (ScriptStem(engine, a).CompareNoCase(ScriptStem(engine, b).c_str()) == 0)
        return true;
    CNorqString fileA, fileB;
    return engine.ResolveScriptFile(a, fileA) && engine.ResolveScriptFile(b, fileB) &&
           fileA.CompareNoCase(fileB.c_str()) == 0;
}

bool IsSystemScript(CCorvelEngine& engine, const CNorqString& name) {
    static const char* const kFixed[] = {
        "INIT_CATALOG",      "init.cv",          "init.js",           "RUN_CATALOG",
        "INIT_SESSION",      "PROCESS",          "DRALOTRANSFORM",    "BuildDlgVars",
        "APP",               "ONCLOSE_BROWSER",  "ONBEFORE_NAVIGATE", "ONFINISHED_LOADING",
        "QVIA_AUTO_UPDATE",  "HANDLE_REQUEST",   "BUILD_CFG_RTF",     "BUILD_FP_RTF"};
    for (const char* fixed : kFixed)
        if (SameScript(engine, name, fixed))
            return true;
    std::vector<CNorqString> configured{ServerSettings().requestHandler};
    CQVSStore& store = GetGlobalStore();
    for (const char* key : {"CATALOG.SOCKETSERVER.REQUEST_HANDLER",
                            "CATALOG.SESSION.EXIT_SESSION_SCRIPT", "CATALOG.INIT.RUN_SCRIPT",
                            "CATALOG.SOCKETSERVER.BACKGROUND_HANDLER"}) {
        CNorqString text;
        if (store.GetString(key, text))
            configured.push_back(text);
    }
    for (const CNorqString& c : configured)
        if (SameScript(engine, name, c))
            return true;
    return false;
}

CNorqString CleanScriptHeaders(const CNorqString& text) {
    CNorqString out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 ||
            line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
            if (!line.empty())
                Log() << "[SOCKETSERVER: script header line dropped]\n";
            continue;
        }
        bool token = true;
        for (size_t i = 0; i < colon; ++i)
            token = token && IsTokenChar(static_cast<unsigned char>(line[i]));
        if (!token) {
            Log() << "[SOCKETSERVER: script header line dropped]\n";
            continue;
        }
        out.append(line.data(), line.size());
        out += "\r\n";
    }
    return out;
}

QVB::CVVal QVSocketRequest::FillHandlerObject() const {
    QVB::CVVal object;
    object.NewObject(QVB::GetAtoms().object);
    Symt* table = object.GetObject();
    auto set = [table](const char* name, const CNorqString& text) {
        QVB::CVVal value = TextValue(text);
        table->SetOwnProperty(QVB::KeyToAtom(name), value, 0);
    };
    set("SOCKET_IP", m_peer);
    set("PATH", m_url);
    set("URL_PATH", m_path);
    set("URL_PARAM", m_query);
    set("HEADER", m_head);
    set("CONTENT", m_body);
    set("CONTENT_ENCODING", GetHeader("Internal-Encoding"));
    set("MIMETYPE", "text/plain");
    set("RESULT", "");
    set("ADDITIONAL_HEADER", "");
    set("RESULT_ENCODING", "");
    return object;
}

void QVSocketRequest::ApplyResultEncoding(const CNorqString& encoding) {
    m_replyFlags &= ~(kDecodeBase64 | kDecodeBase64Url);
    if (m_status != 200)
        return;
    if (EqualsNoCase(encoding, "base64"))
        m_replyFlags |= kDecodeBase64;
    else if (EqualsNoCase(encoding, "base64url"))
        m_replyFlags |= kDecodeBase64Url;
}

void QVSocketRequest::SendScriptReply(CNorqString body, const CNorqString& contentType,
                                      const CNorqString& extraHeaders) {
    // No-content and not-modified replies go out with their head alone.
    if (m_status == 204 || m_status == 304)
        body.clear();
    SendReply(std::move(body), contentType, extraHeaders);
}

bool QVSocketRequest::HandleStatus() {
    QVSocketServer* server = QVSocketServer::Get();
    std::string json = "{\"sessionData\":[";
    unsigned listed = 0;
    double lastAccess = -1;
    {
        // The session values are read under the lock that session requests hold.
        std::unique_lock<std::recursive_mutex> hold;
        if (server)
            hold = std::unique_lock<std::recursive_mutex>(server->ServerLock());
        CQVSStore& store = GetGlobalStore();
        const CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
        const int32_t count = catalog ? catalog->GetSessionCount() : 0;
        const double now = static_cast<double>(time(nullptr));
        for (int32_t i = 0; i < count; ++i) {
            CNorqString path;
            path.Format("SN%u", static_cast<unsigned>(i));
            double created = 0, accessed = 0;
            if (!store.GetDouble(path + ".crtime", created) || created <= 0)
                continue;
            store.GetDouble(path + ".actime", accessed);
            const double sinceAccess = now - accessed;
            if (listed)
                json += ",";
            json += "{\"crtime\": " + FormatG(now - created) + ", \"actime\": " +
                    FormatG(sinceAccess) + "}";
            if (lastAccess < 0 || sinceAccess < lastAccess)
                lastAccess = sinceAccess;
            ++listed;
        }
    }
    json += "],\n\"nSessions\":" + std::to_string(listed) + ",\n\"lastAccess\":" +
            FormatG(lastAccess) + ",\n";
    json += "\"nSessionsTotal\":" + std::to_string(CQVCatalogSystem::GetSessionsCreated()) +
            ",\n";
    json += "\"requestRuntime\":" + FormatG(g_requestTimer.Seconds()) + ",\n";
    json += "\"serverRuntime\":" + FormatG(server ? server->GetServerSeconds() : 0) + ",\n";
    auto waiting = [](CWorkQueue* queue) {
        return std::to_string(queue ? std::max<int32_t>(queue->GetWaitingCount(), 0) : 0);
    };
    json += "\"mainQueueSize\":" + waiting(server ? server->GetMainQueue() : nullptr) + ",\n";
    json += "\"fileQueueSize\":" + waiting(server ? server->GetFileQueue() : nullptr) + ",\n";
    json += "\"bkgrQueueSize\":" + waiting(server ? server->GetBackgroundQueue() : nullptr) +
            ",\n";
    json += "\"processMemory\":" + std::to_string(GetProcessMemorySize() / 1024) + ",\n";
    json += std::string("\"revision\":\"") + QV_BUILD + "\",\n";
    CNorqString name;
    {
        std::unique_lock<std::recursive_mutex> hold;
        if (server)
            hold = std::unique_lock<std::recursive_mutex>(server->ServerLock());
        GetGlobalStore().GetString("CATALOG.NAME", name);
    }
    json += "\"processId\":" + std::to_string(static_cast<unsigned long>(getpid())) +
            ",\n\"catalogName\":\"" + JsonStringBody(name) + "\"}";
    SendReply(CNorqString(std::move(json)), "application/json", CNorqString());
    AccessLogLine(m_status, GetReplySize());
    return true;
}

bool QVSocketRequest::HandleDebugger() {
    CNorqString reply;
    QVSocketServer* server = QVSocketServer::Get();
    std::unique_lock<std::recursive_mutex> hold;
    if (server)
        hold = std::unique_lock<std::recursive_mutex>(server->ServerLock());
    CCorvelEngine* engine = CCorvelEngine::Get();
    auto* debugger = engine ? dynamic_cast<Debugger*>(engine->GetDebugger()) : nullptr;
    // Commands steer a script run: only while a front end is attached, and
    // only from the machine itself (the peer, and the client a trusted
    // proxy names).
    const bool attached = debugger && debugger->IsAttached();
    if (!attached || !platform::IsLoopbackAddress(m_peer) ||
        !platform::IsLoopbackAddress(m_client)) {
        hold.unlock();
        Log() << "[SOCKETSERVER: debugger command from " << m_peer << " refused"
              << (attached ? "" : ", no debugger attached") << "]\n";
        SendError(403);
        AccessLogLine(403, 0);
        return true;
    }
    debugger->SetRunMode(m_query, m_body, reply);
    hold.unlock();
    SendReply(reply, "text/plain", CNorqString());
    AccessLogLine(m_status, GetReplySize());
    return true;
}

int QVSocketRequest::RunRequestHandler(const CNorqString& sessionPath, CNorqString& sessionOut) {
    const CNorqString handler = ServerSettings().requestHandler;
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (handler.empty() || !engine)
        return 0;
    QVB::CVVal object = FillHandlerObject();
    QVB::GcRootGuard keepObject(&object); // native code holds it across script runs
    QVB::CVVal result;
    QVB::DialogVariables parameters;
    engine->ExecScript(result, &parameters, sessionPath, handler, object.GetObject(), nullptr,
                       nullptr, &sessionOut);
    const int code = result.ToInt();
    if (code < 1)
        return 0;
    Symt* table = object.GetObject();
    CNorqString body = PropertyText(table, "RESULT");
    // An error status without a text gets the error reply; no-content and
    // not-modified need no text and go out with the handler's head.
    if (code >= 201 && body.empty() && code != 204 && code != 304)
        return code;
    SetStatus(code >= 201 ? code : 200);
    ApplyResultEncoding(PropertyText(table, "RESULT_ENCODING"));
    SendScriptReply(std::move(body), PropertyText(table, "MIMETYPE"),
                    CleanScriptHeaders(PropertyText(table, "ADDITIONAL_HEADER")));
    if (ServerSettings().logFileRequests)
        Log() << "[SOCKETSERVER: free req.: " << m_peer << ", size " << GetReplySize()
              << ", thread " << ThreadIdText() << "]\n";
    AccessLogLine(m_status, GetReplySize());
    return 1;
}

CNorqString QVSocketRequest::ExtractSessionId(const CNorqString& text) {
    static const char* const kMarks[] = {"%3DSN", "=SN", "\"\r\n\r\nSN"};
    for (size_t at = text.find("sessionid"); at != std::string::npos;
         at = text.find("sessionid", at + 1)) {
        const size_t after = at + 9;
        for (const char* mark : kMarks) {
            const size_t n = std::strlen(mark);
            if (text.compare(after, n, mark) != 0)
                continue;
            size_t start = after + n - 2; // at "SN"
            size_t end = start;
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                ++end;
            return text.substr(start, end - start);
        }
    }
    return CNorqString();
}

QVInternetSession* QVSocketRequest::FindRequestSession() const {
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    if (!catalog)
        return nullptr;
    for (const CNorqString* text : {&m_query, &m_body, &m_head}) {
        const CNorqString id = ExtractSessionId(*text);
        if (id.empty())
            continue;
        if (QVInternetSession* session = catalog->FindSession(id))
            return session;
    }
    return nullptr;
}

bool QVSocketRequest::HandleSessionRequest() {
    if (CLogFile* log = FindLogFile())
        log->RestartTimer();
    if (ServerSettings().logFileRequests)
        Log() << "[SOCKETSERVER: request url: " << MaskSessionIds(m_url) << "]\n";
    QVSocketServer* server = QVSocketServer::Get();
    std::unique_lock<std::recursive_mutex> hold;
    if (server)
        hold = std::unique_lock<std::recursive_mutex>(server->ServerLock());
    // The request's scripts and page build look at the database files once.
    std::optional<ChangeCheckScope> checks(std::in_place);
    g_requestTimer.Start();
    // The session is looked up under the lock that guards the session table.
    const QVInternetSession* found = FindRequestSession();
    const CNorqString sessionPath = found ? found->GetStoragePath() : CNorqString(kDefaultSessionPath);
    CQVSStore& store = GetGlobalStore();
    store.SetString(JoinStoragePath(sessionPath, "REQUEST_IP"), m_client);
    store.SetString(JoinStoragePath(sessionPath, "REQUEST_HEADER"), GetHeadersJson());
    CNorqString sessionOut = sessionPath;
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    const uint64_t refusedBefore = catalog ? catalog->GetRefusedSessionCount() : 0;
    SessionPage page;
    int result = RunRequestHandler(sessionPath, sessionOut);
    if (result == 0 && !(m_kindBits & kAliased) && !(m_path.size() > 1 && m_path.back() == '/'))
        result = AnswerSessionRequest(sessionOut, page);
    const bool refused =
        result != 1 && catalog && catalog->GetRefusedSessionCount() != refusedBefore;
    g_requestTimer.Stop();
    checks.reset();
    // The session code is done and the page is read: the reply is built,
    // logged and sent without the lock, beside the next session request.
    if (hold.owns_lock())
        hold.unlock();
    if (page.ready) {
        SetStatus(200);
        SendReply(std::move(page.body), page.contentType,
                  "Cache-Control: no-cache\r\nPragma: no-cache\r\n");
        if (ServerSettings().logFileRequests)
            Log() << "[SOCKETSERVER: qvia req.: " << m_peer << ", size " << GetReplySize()
                  << ", thread " << ThreadIdText() << ", " << page.file << "]\n";
        AccessLogLine(200, GetReplySize());
    }
    if (refused) {
        // No room for the request's new session: the sessions that exist go
        // on, this client may come back after the next clean-up.
        Log() << "[SOCKETSERVER: request error: 503, no room for a new session]\n";
        SendUnavailable(MaskSessionIds(m_url), std::max(ServerSettings().cleanupSeconds, 10));
        AccessLogLine(503, 0);
        result = 1;
    }
    if (result != 1) {
        const int code = result == 0 ? 404 : result;
        SendError(code);
        AccessLogLine(code, 0);
    }
    return true;
}

int QVSocketRequest::AnswerSessionRequest(const CNorqString& sessionOut, SessionPage& page) {
    CQVSStore& store = GetGlobalStore();
    RequestParameterMap parameters;
    if (!ParseRequestParameters(m_body.empty() ? m_query : m_body, parameters))
        return 413; // more names than any mask posts
    // The session the request names (or its handler chose) goes with it.
    CNorqString id;
    if (sessionOut != kDefaultSessionPath && !parameters.count("sessionid") &&
        store.GetString(JoinStoragePath(sessionOut, "sessionid"), id) && !id.empty())
        parameters["sessionid"] = id;
    parameters["REQUEST_URL"] = GetUrlWithQuery();
    parameters["REQUEST_CONTENT_TYPE"] = GetHeader("Content-Type");
    CNorqString second;
    page.contentType = "text/html";
    QVB::CVVal object = FillHandlerObject();
    QVB::GcRootGuard keepObject(&object); // native code holds it across script runs
    // The file-request reply (the page's file name, not the page) only for
    // a client that asks for it; a browser's form post gets the page.
    if (m_query.empty() && m_path.compare(0, 5, "/qvia") == 0 &&
        ContainsNoCase(GetHeader("Accept"), kFileRequestType)) {
        if (!QVInternetSession::DispatchWebRequest(parameters, page.file, page.contentType,
                                                   second, false, false, object.GetObject()))
            return 0;
        CNorqString reply = "HTTP/1.0 200 OK\r\nServer: Quorvia Server\r\nContent-length: ";
        reply += std::to_string(page.file.size());
        reply += CNorqString("\r\nContent-type: ") + kFileRequestType + "\r\n\r\n";
        reply += page.file;
        SendRawReply(reply, page.file.size());
        AccessLogLine(200, page.file.size());
        return 1;
    }
    if (!QVInternetSession::DispatchWebRequest(parameters, page.file, page.contentType, second,
                                               ServerSettings().cdSocketMode, true,
                                               object.GetObject()))
        return 0;
    // Read under the lock: the next request's page build may write the
    // same file again.
    if (!ReadPageFile(page.file, page.body)) {
        Log() << "[SOCKETSERVER: page file missing: " << page.file << "]\n";
        return 404;
    }
    if (page.file.size() >= 3 && page.file.compare(page.file.size() - 3, 3, "xml") == 0)
        page.contentType = "text/xml";
    page.ready = true;
    return 1;
}

bool QVSocketRequest::RunScriptPage(CNorqString& body, CNorqString& contentType,
                                    CNorqString& extraHeaders) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine)
        return false;
    QVB::CVVal object = FillHandlerObject();
    QVB::GcRootGuard keepObject(&object); // native code holds it across script runs
    {
        ScriptRunScope scope;
        QVB::CVVal result;
        QVB::DialogVariables parameters;
        engine->ExecScript(result, &parameters, kDefaultSessionPath, m_resolvedFile,
                           object.GetObject());
        const int code = result.ToInt();
        if (code >= 400)
            SetStatus(code);
    }
    Symt* table = object.GetObject();
    body = PropertyText(table, "RESULT");
    contentType = PropertyText(table, "MIMETYPE");
    extraHeaders = CleanScriptHeaders(PropertyText(table, "ADDITIONAL_HEADER"));
    ApplyResultEncoding(PropertyText(table, "RESULT_ENCODING"));
    return true;
}

CNorqString QVSocketRequest::AllowedExecScript() const {
    RequestParameterMap parameters;
    ParseRequestParameters(m_query, parameters);
    auto it = parameters.find("exec");
    if (it == parameters.end() || it->second.empty())
        return CNorqString();
    const CNorqString script = it->second;
    if (script.find_first_of("/\\") != std::string::npos ||
        script.find("..") != std::string::npos) {
        Log() << "[SOCKETSERVER: exec script '" << script << "' refused]\n";
        return CNorqString();
    }
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine)
        return CNorqString();
    CNorqString allowed;
    GetGlobalStore().GetString("CATALOG.SOCKETSERVER.EXEC_SCRIPTS", allowed);
    std::vector<CNorqString> listedNames;
    {
        std::istringstream names(allowed);
        for (std::string name; names >> name;)
            listedNames.emplace_back(name);
    }
    if (!listedNames.empty() &&
        std::find(listedNames.begin(), listedNames.end(), script) == listedNames.end()) {
        Log() << "[SOCKETSERVER: exec script '" << script << "' not listed]\n";
        return CNorqString();
    }
    // The scripts the program runs itself (start-up, sessions, events, the
    // request handler) run from a GET only when the list names them: their
    // side effects are the catalogue's, not a client's.
    if (IsSystemScript(*engine, script)) {
        const bool named = std::any_of(listedNames.begin(), listedNames.end(),
                                       [&](const CNorqString& n) {
                                           return SameScript(*engine, n, script);
                                       });
        if (!named) {
            Log() << "[SOCKETSERVER: exec script '" << script
                  << "' refused: the program runs it itself]\n";
            return CNorqString();
        }
    }
    return script;
}

bool QVSocketRequest::RunExecTemplate(const CNorqString& script, const CNorqString& fileText,
                                      CNorqString& body, CNorqString& contentType,
                                      CNorqString& extraHeaders) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine)
        return false;
    RequestParameterMap parameters;
    ParseRequestParameters(m_query, parameters);
    QVB::CVVal arguments;
    arguments.NewObject(QVB::GetAtoms().array);
    QVB::GcRootGuard keepArguments(&arguments);
    const CNorqString elements[] = {fileText, m_resolvedFile, m_query, m_head};
    for (int32_t i = 0; i < 4; ++i) {
        QVB::CVVal value = TextValue(elements[i]);
        arguments.GetObject()->Insert(i, value, Symt::kTake);
    }
    QVB::CVVal result;
    bool ran = false;
    {
        ScriptRunScope scope;
        engine->ExecScript(result, &parameters, kDefaultSessionPath, script,
                           arguments.GetObject());
        ran = engine->GetLastStatus() == 0;
    }
    if (!ran)
        return false;
    body = result.IsUndefined() ? CNorqString() : result.GetString();
    Symt* table = arguments.GetObject();
    if (table->GetPropertyByName("MIMETYPE"))
        contentType = PropertyText(table, "MIMETYPE");
    extraHeaders = CleanScriptHeaders(PropertyText(table, "ADDITIONAL_HEADER"));
    return true;
}
