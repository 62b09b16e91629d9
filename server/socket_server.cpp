// Server start-up, listening, accepting and the clean-up loop.
#include "server/socket_server.h"

#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/script_pools.h"
#include "server/access_log.h"
#include "server/background_items.h"
#include "server/catalog_system.h"
#include "server/http_head.h"
#include "server/reply_files.h"
#include "server/server_loop.h"
#include "server/server_settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <netinet/tcp.h>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

std::atomic<QVSocketServer*> g_server{nullptr};

// A loop that accepted a connection keeps it unless it holds more than
// this many beyond the least busy loop, which then takes it.
constexpr size_t kLoopBalanceSlack = 2;
// Event loops without CATALOG.SOCKETSERVER.EVENT_LOOPS: one per processor,
// at most this many.
constexpr unsigned kMaxDefaultLoops = 8;
// The least send-buffer size the default block size is made from.
constexpr int kMinSendBuffer = 65536;
// Threads of the internal queue: two, so that a deletion need not wait for
// an internal request's reply.
constexpr uint32_t kInternalThreads = 2;
// Out of descriptors, accepting rests this long before it tries again.
constexpr int64_t kAcceptPauseMs = 100;
// A connection that has sent nothing yet is accepted after this long.
constexpr int kDeferAcceptSeconds = 1;
// Rate-limited log lines come at most once in this many milliseconds.
constexpr int64_t kLogIntervalMs = 1000;

// The default connection cap: the descriptor limit less what the program
// keeps for itself (logs, databases, files being sent, pipes), an eighth
// of the limit and at least 32, and less the listening sockets of the
// event loops beyond the first ones (listeners).
size_t DefaultConnectionCap(size_t listeners) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
        rl.rlim_cur > 1048576)
        return 1048576 - 131072;
    const size_t limit = static_cast<size_t>(rl.rlim_cur);
    const size_t reserve = std::max<size_t>(limit / 8, 32) + listeners;
    return limit > reserve + 1 ? limit - reserve : 1;
}

void ReadBool(CQVSStore& store, const char* key, bool& value) {
    bool b;
    if (store.GetBool(key, b))
        value = b;
}

void ReadInt(CQVSStore& store, const char* key, int32_t& value, int32_t low, int32_t high) {
    int n;
    if (store.GetInt(key, n) && n >= low && n <= high)
        value = n;
}

// A byte count (a double, so that it may pass 2 GiB), taken when not negative.
void ReadBytes(CQVSStore& store, const char* key, uint64_t& value) {
    double n = 0;
    if (store.GetDouble(key, n) && n >= 0 && n < 1.8e19)
        value = static_cast<uint64_t>(n);
}

void ReadText(CQVSStore& store, const char* key, CNorqString& value) {
    CNorqString t;
    if (store.GetString(key, t))
        value = t;
}


void LogSocketError(int code) {
    Log() << "[SOCKETSERVER: socket error, code " << code << "]\n";
}

// A listening TCP socket on port (0: one the system picks) of the
// loopback or every address; -1 with errno set when it cannot listen.
//
// Every event loop has a listening socket of its own on the port
// (SO_REUSEPORT), so that the system spreads new connections over the
// loops and no two loops take turns at one accept queue. The first socket
// binds without SO_REUSEPORT: a port that any other socket holds, another
// Varnel's or one of a program that shares ports itself, makes it fail
// as before. Only once it holds the port alone does it allow sharing, and
// then the loops' own sockets (sibling) join it. Between that bind and its
// listen a program of the same user that binds with SO_REUSEADDR and
// SO_REUSEPORT could still join; any later one of the same user that
// binds with SO_REUSEPORT could too, as the system lets a user share its
// own ports.
int OpenListener(int family, bool loopback, int port, bool sibling) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    bool ok = true;
    // The IPv4 socket serves IPv4 clients; both share the port.
    if (family == AF_INET6)
        ok = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) == 0;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        LogSocketError(errno);
    if (ok && sibling)
        ok = setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) == 0;
    sockaddr_storage storage{};
    socklen_t length;
    if (family == AF_INET6) {
        auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        addr->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *addr;
    } else {
        auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
        addr->sin_family = AF_INET;
        addr->sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        addr->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *addr;
    }
    ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    // Holding the port alone now, the first socket lets the loops' own
    // sockets join it.
    if (ok && !sibling)
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // A connection is taken once its first bytes have arrived: the loop
    // that accepts it reads its request at once, with no wait in the epoll
    // set for it and no second wake-up. One that sends nothing is taken
    // when the second is over, and its idle time counts from then.
    const int deferSeconds = kDeferAcceptSeconds;
    if (ok)
        setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    if (!ok || listen(fd, SOMAXCONN) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

} // namespace

QVServerSettings& ServerSettings() {
    static QVServerSettings settings;
    return settings;
}

QVSocketServer::QVSocketServer() {
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    g_server.store(this);
}

QVSocketServer::~QVSocketServer() {
    if (m_running.load())
        Shutdown();
    StopQueues();
    StopLoops();
    m_loops.clear();
    m_loopListeners.clear();
    m_listeners.clear();
    StopQueues();
    m_fileQueue.reset();
    m_mainQueue.reset();
    m_backgroundQueue.reset();
    m_internalQueue.reset();
    QVSocketServer* self = this;
    g_server.compare_exchange_strong(self, nullptr);
    // No reply is sent any more: the compressed copies of files go.
    GetCompressedFiles().Clear();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_spareFd >= 0)
        ::close(m_spareFd);
}

QVSocketServer* QVSocketServer::Get() {
    return g_server.load();
}

CWorkQueue* QVSocketServer::GetFileQueue(bool create) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_fileQueue && create)
        m_fileQueue = std::make_unique<CWorkQueue>();
    return m_fileQueue.get();
}

CWorkQueue* QVSocketServer::GetMainQueue(bool create) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_mainQueue && create)
        m_mainQueue = std::make_unique<CWorkQueue>();
    return m_mainQueue.get();
}

CWorkQueue* QVSocketServer::GetBackgroundQueue(bool create) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_backgroundQueue && create)
        m_backgroundQueue = std::make_unique<CWorkQueue>();
    return m_backgroundQueue.get();
}

CWorkQueue* QVSocketServer::GetInternalQueue(bool create) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_internalQueue && create)
        m_internalQueue = std::make_unique<CWorkQueue>();
    return m_internalQueue.get();
}

int QVSocketServer::Start() {
    const int decided = ReadSettings();
    if (decided == 1)
        return 0;
    if (decided < 0)
        return -1;
    const int result = Listen();
    if (result == -1)
        LogSocketError(errno);
    return result;
}

int QVSocketServer::ReadSettings() {
    CQVSStore& store = GetGlobalStore();
    QVServerSettings& s = ServerSettings();
    bool browserMode = false;
    ReadBool(store, "CATALOG.INTERNETSERVERINCDMODE", browserMode);
    ReadBool(store, "CATALOG.AUTOSTARTINTERNETSERVER", s.serverMode);
    ReadBool(store, "CATALOG.CDSOCKETMODE", s.cdSocketMode);
    if (store.Exists("CATALOG.SOCKETSERVER.VERBOSE"))
        ReadBool(store, "CATALOG.SOCKETSERVER.VERBOSE", s.verbose);
    else
        ReadBool(store, "CATALOG.VERBOSE", s.verbose);
    ReadBool(store, "CATALOG.SOCKETSERVER.IPV6", m_ipv6);
    ReadInt(store, "CATALOG.SOCKETSERVER.COMPRESSION_LEVEL", s.compressionLevel, -1, 9);
    if (store.Exists("CATALOG.SOCKETSERVER.GZIP_ENCODING")) {
        ReadBool(store, "CATALOG.SOCKETSERVER.GZIP_ENCODING", s.gzip);
        s.deflate = s.gzip;
    }
    ReadBool(store, "CATALOG.SOCKETSERVER.DEFLATE_ENCODING", s.deflate);
    ReadBool(store, "CATALOG.SOCKETSERVER.BASE64URL_ENCODING", s.base64url);
    ReadBool(store, "CATALOG.SOCKETSERVER.LOG_FILE_REQUESTS", s.logFileRequests);
    ReadBool(store, "CATALOG.LOGGING.ENABLE_DEF", s.accessLogOn);
    ReadText(store, "CATALOG.LOGGING.FILE_DEF", s.accessLogFile);
    ReadBool(store, "CATALOG.SOCKETSERVER.LOG_RECV_DATA", s.logRecvData);
    ReadBool(store, "CATALOG.SOCKETSERVER.DIRECT_CLEANUP", s.directCleanup);
    ReadBool(store, "CATALOG.SOCKETSERVER.DIRECT_SEND", s.directSend);
    ReadBool(store, "CATALOG.SOCKETSERVER.IGNORE_SOCKET_ERROR", s.ignoreSocketError);
    ReadBool(store, "CATALOG.SOCKETSERVER.ALIAS_PATH_REQUEST", s.aliasPathRequest);
    ReadBool(store, "CATALOG.SOCKETSERVER.XSS_SECURITY_HEADER", s.xssHeaders);
    ReadText(store, "CATALOG.SOCKETSERVER.CORS_HEADER", s.corsHeader);
    ReadInt(store, "CATALOG.SOCKETSERVER.PARENT_PROCESS_ID", s.parentProcessId, 1, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.CLEANUP_TIMER", s.cleanupSeconds, 0, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.TCP_BLOCKSIZE", s.blockSize, 1, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.MAX_SEND_BUFFER_SIZE", s.maxSendBufferSize, 1, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.MAX_INTERNAL_UPLOAD_SIZE", s.maxInternalUploadSize, 1,
            INT32_MAX);
    ReadBool(store, "CATALOG.SOCKETSERVER.PIPELINING", s.pipelining);
    ReadInt(store, "CATALOG.SOCKETSERVER.EVENT_LOOPS", s.eventLoops, 0, 256);
    ReadBool(store, "CATALOG.SOCKETSERVER.NON_BLOCKING", s.nonBlocking);
    ReadInt(store, "CATALOG.SOCKETSERVER.SOCKET_TIMEOUT", s.socketTimeout, 0, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.HEAD_TIMEOUT", s.headTimeout, 0, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.MAX_CONNECTIONS", s.maxConnections, 0, INT32_MAX);
    ReadInt(store, "CATALOG.SOCKETSERVER.MAX_REQUEST_NAMES", s.maxRequestNames, 1, INT32_MAX);
    ReadBytes(store, "CATALOG.SOCKETSERVER.MAX_REQUEST_BODY_SIZE", s.maxRequestBodySize);
    ReadBytes(store, "CATALOG.SOCKETSERVER.MAX_BUFFERED_BYTES", s.maxBufferedBytes);
    ReadBytes(store, "CATALOG.SOCKETSERVER.FILE_REPLY_THRESHOLD", s.fileReplyThreshold);
    ReadBytes(store, "CATALOG.SOCKETSERVER.COMPRESSED_CACHE_SIZE", s.compressedCacheSize);
    CNorqString proxies;
    if (store.GetString("CATALOG.SOCKETSERVER.TRUSTED_PROXIES", proxies)) {
        s.trustedProxies.clear();
        std::istringstream words(proxies);
        for (std::string w; words >> w;)
            s.trustedProxies.emplace_back(w);
    }
    CNorqString hosts;
    if (store.GetString("CATALOG.SOCKETSERVER.ALLOWED_HOSTS", hosts)) {
        s.allowedHosts.clear();
        std::replace(hosts.begin(), hosts.end(), ',', ' ');
        std::istringstream words(hosts);
        for (std::string w; words >> w;)
            s.allowedHosts.emplace_back(w);
    }
    ConfigureAccessLog(s.accessLogOn, s.accessLogFile);
    // The document root and the index names are read again for this start.
    GetDocumentRoot();

    m_fileThreads = 0;
    m_mainThreads = 1;
    m_backgroundThreads = 1;
    ReadInt(store, "CATALOG.SOCKETSERVER.THREADS", m_fileThreads, 1, INT32_MAX);
    CNorqString handler;
    if (store.GetString("CATALOG.SOCKETSERVER.REQUEST_HANDLER", handler))
        s.requestHandler = handler;
    if (s.requestHandler.empty())
        s.requestHandler = "HANDLE_REQUEST";
    const CNorqString programDir = GetProgramDir();
    for (size_t at = 0; (at = s.requestHandler.find("$PROGDIR$", at)) != std::string::npos;
         at += programDir.size())
        s.requestHandler.replace(at, 9, programDir);
    if (m_fileThreads <= 0)
        m_fileThreads = s.serverMode ? 10 : 4;
    Log() << "[SOCKETSERVER: " << m_fileThreads << " file thread(s)]\n";
    Log() << "[SOCKETSERVER: " << m_mainThreads << " active thread(s)]\n";
    Log() << "[SOCKETSERVER: " << m_backgroundThreads << " background thread(s)]\n";

    if (m_port > 0 || s.serverMode)
        return 0;
    if (m_port == 0 && !s.cdSocketMode)
        return -1;
    if (browserMode)
        return 0;
    // No listening socket: the background loop alone (and the parent
    // watcher when a parent was named).
    if (s.parentProcessId > 0)
        m_backgroundThreads += 1;
    GetFileQueue(true)->Start(1);
    GetMainQueue(true)->Start(static_cast<uint32_t>(m_mainThreads));
    m_backgroundThreads += 1;
    GetBackgroundQueue(true)->Start(static_cast<uint32_t>(m_backgroundThreads));
    GetInternalQueue(true)->Start(kInternalThreads);
    GetBackgroundQueue()->Push(new QVSocketServerWorkItem(this));
    if (s.parentProcessId > 0)
        GetBackgroundQueue()->Push(new QVProcessWatcherWorkItem(s.parentProcessId));
    return 1;
}

int QVSocketServer::ListenIPv4(bool loopback) {
    m_fd4 = OpenListener(AF_INET, loopback, m_port, false);
    if (m_fd4 < 0)
        return -1;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(m_fd4, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
    return m_port;
}

int QVSocketServer::ListenIPv6(bool loopback) {
    m_fd6 = OpenListener(AF_INET6, loopback, m_port, false);
    if (m_fd6 < 0) {
        m_ipv6 = false;
        return -1;
    }
    return m_port;
}

int QVSocketServer::SearchPort(bool loopback) {
    while (m_port < 65535) {
        if (ListenIPv4(loopback) >= 0)
            return m_port;
        ++m_port;
    }
    return -1;
}

std::unique_ptr<QVSocket> QVSocketServer::MakeListener(int fd) {
    auto socket = std::make_unique<QVSocket>(fd);
    socket->SetNonBlocking(true);
    // Replies go out in several sends (head and file blocks): without
    // TCP_NODELAY the last small segment waits for the client's delayed
    // ACK. Accepted connections inherit it from the listening socket.
    const int one = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        LogSocketError(errno);
    return socket;
}

void QVSocketServer::AddListener(int fd) {
    auto socket = MakeListener(fd);
    QVServerSettings& s = ServerSettings();
    // Linux reports the starting size of a send buffer that it grows by
    // itself (up to net.ipv4.tcp_wmem's maximum), usually 16 KiB: blocks
    // of that size would send every reply above 160 KiB through the event
    // loops in small pieces, so the buffer counts as at least 64 KiB here.
    if (s.blockSize <= 0)
        s.blockSize = std::max(socket->GetSendBufferSize(), kMinSendBuffer) - 16;
    m_listeners.push_back(std::move(socket));
}

int QVSocketServer::Listen() {
    CQVSStore& store = GetGlobalStore();
    const QVServerSettings& s = ServerSettings();
    bool forcePort = false;
    ReadBool(store, "CATALOG.FORCEPORT", forcePort);
    ReadBool(store, "CATALOG.SOCKETSERVER.FORCEPORT", forcePort);
    CNorqString listenTo;
    store.GetString("CATALOG.SOCKETSERVER.LISTEN_TO", listenTo);
    bool loopback = !s.serverMode;
    if (EqualsNoCase(listenTo, "localhost") || listenTo == "127.0.0.1" || listenTo == "::1")
        loopback = true;
    else if (EqualsNoCase(listenTo, "all"))
        loopback = false;

    ServerSettings().loopbackOnly = loopback;
    m_loopback = loopback;
    if (m_port < 0)
        m_port = ((m_port % 65536) + 65536) % 65536;
    if (m_port != 0) {
        if (forcePort) {
            for (int i = 0; i < 60; ++i) {
                if (ListenIPv4(loopback) >= 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            }
        } else {
            SearchPort(loopback);
        }
    }
    if (m_fd4 < 0 && ListenIPv4(loopback) < 0)
        return -1;
    AddListener(m_fd4);
    if (m_ipv6) {
        if (ListenIPv6(loopback) >= 0) {
            AddListener(m_fd6);
        } else {
            LogSocketError(errno);
        }
    }
    store.SetInt("CATALOG.PORT", m_port);
    Log() << "[SOCKETSERVER: listening on port: " << m_port << "]\n";
    m_connectionCap = s.maxConnections > 0 ? static_cast<size_t>(s.maxConnections)
                                           : DefaultConnectionCap((LoopCount() - 1) *
                                                                  m_listeners.size());
    Log() << "[SOCKETSERVER: at most " << m_connectionCap << " connections]\n";
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_running.store(true);
    m_stop.store(false);
    m_startTime = NowSeconds();
    m_timer.Reset();
    m_timer.Start();

    if (m_fileThreads != 0)
        GetFileQueue(true)->Start(static_cast<uint32_t>(m_fileThreads));
    GetMainQueue(true)->Start(static_cast<uint32_t>(m_mainThreads));
    m_backgroundThreads += 1;
    GetBackgroundQueue(true)->Start(static_cast<uint32_t>(m_backgroundThreads));
    GetInternalQueue(true)->Start(kInternalThreads);
    StartLoops();
    GetBackgroundQueue()->Push(new QVSocketServerWorkItem(this));
    Log() << "[SOCKETSERVER: server ready]\n";
    return 0;
}

size_t QVSocketServer::LoopCount() const {
    const size_t count = static_cast<size_t>(ServerSettings().eventLoops);
    return count > 0 ? count
                     : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDefaultLoops);
}

void QVSocketServer::StartLoops() {
    const size_t count = LoopCount();
    StopLoops();
    m_loops.clear();
    for (size_t i = 0; i < count; ++i) {
        auto loop = std::make_shared<QVServerLoop>(*this);
        if (!loop->Start()) {
            Log() << "[SOCKETSERVER: event loop not started: code " << errno << "]\n";
            break;
        }
        m_loops.push_back(std::move(loop));
    }
    Log() << "[SOCKETSERVER: " << m_loops.size() << " event loop(s)]\n";
    // Only now that the list of loops stands do they accept: a loop that
    // ends a connection at the cap wakes the others through it. The first
    // loop accepts from the first listening sockets, every other one from
    // sockets of its own that join them on the port; a loop whose socket
    // cannot be made shares the first ones.
    m_loopListeners.clear();
    for (size_t i = 0; i < m_loops.size(); ++i) {
        std::vector<int> listeners;
        for (const auto& listener : m_listeners) {
            const int first = listener->Handle();
            const int own = i == 0 ? -1
                                   : OpenListener(first == m_fd6 ? AF_INET6 : AF_INET,
                                                  m_loopback, m_port, true);
            if (own < 0) {
                const int code = errno; // before the log line's own calls
                if (i > 0)
                    Log() << "[SOCKETSERVER: no listening socket of its own for event loop "
                          << i + 1 << ": code " << code << "]\n";
                listeners.push_back(first);
                continue;
            }
            m_loopListeners.push_back(MakeListener(own));
            listeners.push_back(own);
        }
        m_loops[i]->StartAccepting(std::move(listeners));
    }
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker verifies each dynamic type once,
    // reading it through a new pipe: a crowd of clients that has taken every
    // descriptor would leave it none and make it report a bad type. The
    // connection's shared pointer and its link to its loop are verified
    // here, before any client comes.
    if (!m_loops.empty()) {
        auto probe = std::make_shared<QVSocket>(-1);
        probe->loop = m_loops.front()->weak_from_this();
        const std::shared_ptr<QVSocket> copy = probe;
        [[maybe_unused]] const bool linked = copy->loop.lock() != nullptr;
    }
#endif
}

void QVSocketServer::StopLoops() {
    for (const auto& loop : m_loops)
        loop->Stop();
}

void QVSocketServer::ConnectionEnded() {
    // At the cap the loops do not wait on the listening sockets: they
    // learn here that there is room again.
    if (m_connections.fetch_sub(1) >= m_connectionCap)
        for (const auto& loop : m_loops)
            loop->Wake();
}

void QVSocketServer::Shutdown() {
    Log() << "[SOCKETSERVER: shutdown...]\n";
    while (m_running.load()) {
        m_stop.store(true);
        WakeCleanUpLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    StopLoops();
    Log() << "[SOCKETSERVER: stopped!]\n";
}

void QVSocketServer::StopQueues() {
    // The background loops wait for their interval; wake them to see the end.
    WakeBackgroundLoops();
    // The internal queue goes last: deletions it has not run yet then run
    // on this thread, when no request runs any more.
    for (CWorkQueue* q :
         {GetFileQueue(), GetMainQueue(), GetBackgroundQueue(), GetInternalQueue()})
        if (q)
            q->Stop();
}

void QVSocketServer::WakeCleanUpLoop() {
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing to do then.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void QVSocketServer::CleanUpLoop() {
    while (!m_stop.load())
        CleanUpRound();
    m_running.store(false);
}

bool QVSocketServer::MayAccept() {
    if (NowMilliseconds() < m_acceptPauseUntilMs.load(std::memory_order_relaxed))
        return false;
    if (ConnectionCountNow() < m_connectionCap)
        return true;
    const int64_t now = NowMilliseconds();
    std::lock_guard<std::mutex> lock(m_acceptLogLock);
    if (now - m_lastCapLogMs >= kLogIntervalMs) {
        m_lastCapLogMs = now;
        Log() << "[SOCKETSERVER: " << ConnectionCountNow()
              << " connections, the limit: new connections wait]\n";
    }
    return false;
}

void QVSocketServer::LogAcceptFailure(int code) {
    const int64_t now = NowMilliseconds();
    std::lock_guard<std::mutex> lock(m_acceptLogLock);
    ++m_acceptFailures;
    if (m_lastAcceptLogMs != 0 && now - m_lastAcceptLogMs < kLogIntervalMs)
        return;
    Log() << "[SOCKETSERVER: accept failed: code " << code << " (" << std::strerror(code) << "), "
          << m_acceptFailures << " time(s) since the last report]\n";
    m_acceptFailures = 0;
    m_lastAcceptLogMs = now;
}

std::shared_ptr<QVSocket> QVSocketServer::AcceptOne(int listener) {
    // The place under the cap is taken before accepting, so that loops
    // accepting side by side cannot pass the cap together.
    const size_t count = m_connections.fetch_add(1) + 1;
    if (count > m_connectionCap) {
        ConnectionEnded();
        return nullptr;
    }
    sockaddr_storage peer;
    socklen_t peerLength = sizeof peer;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        ConnectionEnded();
        if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR)
            return nullptr;
        if (code == EMFILE || code == ENFILE) {
            // The waiting connection keeps the listener readable: take it
            // with the spare descriptor and close it, so that its client
            // learns at once, then rest before accepting again.
            std::lock_guard<std::mutex> lock(m_spareLock);
            if (m_spareFd >= 0) {
                ::close(m_spareFd);
                const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (taken >= 0)
                    ::close(taken);
                m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            m_acceptPauseUntilMs.store(NowMilliseconds() + kAcceptPauseMs);
        } else if (code == ENOBUFS || code == ENOMEM) {
            m_acceptPauseUntilMs.store(NowMilliseconds() + kAcceptPauseMs);
        }
        LogAcceptFailure(code);
        return nullptr;
    }
    // Non-blocking from accept4 on: a client that stops reading must not
    // hold a thread in send.
    auto socket = std::make_shared<QVSocket>(fd, true);
    socket->SetPeerAddress(reinterpret_cast<const sockaddr*>(&peer), peerLength);
    if (ServerSettings().logFileRequests)
        Log() << "[SOCKETSERVER: new socket: " << socket->GetPeerAddress() << ", " << count
              << " sockets]\n";
    return socket;
}

QVServerLoop& QVSocketServer::LoopFor(QVServerLoop& accepting) {
    QVServerLoop* least = &accepting;
    for (const auto& loop : m_loops)
        if (loop->Load() < least->Load())
            least = loop.get();
    return accepting.Load() > least->Load() + kLoopBalanceSlack ? *least : accepting;
}

void QVSocketServer::CleanUpRound() {
    const QVServerSettings& s = ServerSettings();
    if (m_wakeFd >= 0) {
        pollfd wake{m_wakeFd, POLLIN, 0};
        if (::poll(&wake, 1, 250) > 0) {
            uint64_t counter;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &counter, sizeof counter);
        }
    }
    // The idle-session clean-up: postponed while session requests arrive
    // (unless DIRECT_CLEANUP), in server mode only; without it the session
    // code cleans up after each request.
    const double now = m_timer.GetElapsed();
    if (m_sessionSeen.exchange(false, std::memory_order_relaxed) && !s.directCleanup)
        m_lastCleanUp = now;
    if (m_stop.load())
        return;
    if (now - m_lastCleanUp > s.cleanupSeconds) {
        m_lastCleanUp = now;
        if (s.serverMode)
            CQVCatalogSystem::QueueCleanUp(this);
    }
}

QVSocketWorkItem::~QVSocketWorkItem() {
    // A reply handed over to be sent that its queue dropped unsent (the
    // program is ending): it was complete before the end began, so it
    // still goes out.
    if (m_sendOnly && m_socket) {
        FinishReply(m_keep);
        m_sendOnly = false;
    }
    if (m_socket) {
        m_socket->busy.store(false);
        // A loop that has stopped let go of its connections: this one
        // ends with the item.
        if (std::shared_ptr<QVServerLoop> loop = m_socket->loop.lock())
            loop->Hand(std::move(m_socket), false);
    }
}

void QVSocketWorkItem::Run() {
    if (m_sendOnly) {
        FinishReply(m_keep);
        m_sendOnly = false;
        delete this;
        return;
    }
    const QVServerSettings& s = ServerSettings();
    QVSocket& sock = *m_socket;
    QVSocketRequest& request = sock.Request();
    const RequestKind kind = request.GetKind();
    bool dead = !sock.IsOpen();
    if (!dead) {
        pollfd p{sock.Handle(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            sock.Receive(false, s.pipelining ? 4096 : 1);
            dead = !sock.IsOpen();
        }
    }
    bool keep = false;
    if (dead && s.logFileRequests)
        Log() << "[SOCKETSERVER: connection closed: request stopped, " << sock.GetPeerAddress()
              << ", url " << MaskSessionIds(request.GetUrl()) << ", thread " << ThreadIdText()
              << "]\n";
    if (!dead || (s.ignoreSocketError && kind == RequestKind::Session)) {
        try {
            if (kind == RequestKind::Session)
                QVB::CreateThreadCache();
            keep = request.ExecReq();
        } catch (const std::exception& e) {
            Log() << "[SOCKETSERVER: Exception: ExecReq(), cause: " << e.what() << "]\n";
            keep = false;
        } catch (const char* text) {
            Log() << "[SOCKETSERVER: Exception: ExecReq(), cause: " << text << "]\n";
            keep = false;
        } catch (...) {
            Log() << "[SOCKETSERVER: Exception: ExecReq()]\n";
            keep = false;
        }
    }
    if (kind == RequestKind::Session && keep && request.GetKind() == RequestKind::Sending &&
        s.directSend && !s.pipelining && request.GetReplyTotal() < 10 * sock.GetBlockSize() &&
        !GetApp()->IsExiting()) {
        QVSocketServer* server = QVSocketServer::Get();
        CWorkQueue* files = server ? server->GetFileQueue() : nullptr;
        // A refused item is destroyed, which frees the connection: the
        // connection's event loop then sends the reply.
        if (files && files->IsStarted()) {
            files->Push(new QVSocketWorkItem(std::move(m_socket), keep));
            delete this;
            return;
        }
    }
    FinishReply(keep);
    delete this;
}

void QVSocketWorkItem::FinishReply(bool keep) {
    const QVServerSettings& s = ServerSettings();
    QVSocket& sock = *m_socket;
    QVSocketRequest& request = sock.Request();
    CAppServices* app = GetApp();
    if (request.GetKind() == RequestKind::Sending) {
        if (!keep) {
            sock.Close();
        } else if (s.directSend && !s.pipelining &&
                   request.GetReplyTotal() < 10 * sock.GetBlockSize()) {
            // A client that takes nothing for 50 ms gets the rest from its
            // event loop: a reader that stopped must not hold this worker.
            // A reply handed over to be sent goes out also when the
            // program began to end after it was made.
            while (request.GetKind() == RequestKind::Sending && sock.IsOpen() &&
                   (m_sendOnly || !app->IsExiting())) {
                pollfd p{sock.Handle(), POLLOUT, 0};
                if (::poll(&p, 1, 50) <= 0)
                    break;
                sock.SendMore();
            }
        }
    }
    if (!keep || app->IsExiting())
        sock.Close();
}

void QVSocketServerWorkItem::Run() {
    if (m_server && m_server->IsListening()) {
        m_server->CleanUpLoop();
        delete this;
        return;
    }
    // No listening socket: run the background handler at its interval
    // until the program ends.
    CAppServices* app = GetApp();
    bool caches = false;
    CPerfTimer cleanupTimer;
    cleanupTimer.Start();
    while (!app->IsExiting()) {
        CQVSStore& store = GetGlobalStore();
        int interval = 50;
        if (!store.GetInt("CATALOG.SOCKETSERVER.BACKGROUND_TIMER_MS", interval) || interval < 10)
            interval = 50;
        if (WaitBackgroundInterval(std::chrono::milliseconds(interval)))
            break;
        CNorqString handler;
        store.GetString("CATALOG.SOCKETSERVER.BACKGROUND_HANDLER", handler);
        CCorvelEngine* engine = CCorvelEngine::Get();
        if (!handler.empty() && engine && !app->IsExiting()) {
            if (!caches) {
                QVB::CreateThreadCache();
                caches = true;
            }
            QVB::CVVal result;
            engine->ExecScript(result, nullptr, "SN0", handler);
        }
        if (cleanupTimer.GetElapsed() > ServerSettings().cleanupSeconds && !app->IsExiting()) {
            CQVCatalogSystem::QueueCleanUp(m_server);
            cleanupTimer.Reset();
            cleanupTimer.Start();
        }
    }
    delete this;
}
