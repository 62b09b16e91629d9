// The event loops of the HTTP server over epoll.
#include "server/server_loop.h"

#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "server/server_settings.h"
#include "server/socket.h"
#include "server/socket_server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Events taken from the epoll set per wait.
constexpr int kMaxEvents = 256;
// How often the time-outs are checked.
constexpr int64_t kSweepMs = 250;
// Blocks one step sends to a connection before the others get their turn.
constexpr int kBlocksPerStep = 16;
// Receive buffers one step reads into a connection (16 KiB each): what
// the socket holds, so that a client's close after a large body is seen at
// once and its room in the held-bytes limit is free again.
constexpr int kReadsPerStep = 1024;

} // namespace

QVServerLoop::QVServerLoop(QVSocketServer& server) : m_server(server) {}

QVServerLoop::~QVServerLoop() {
    Stop();
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool QVServerLoop::Start() {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0)
        return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr; // the wake-up event
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0)
        return false;
    m_stop.store(false);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void QVServerLoop::Stop() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_stop.store(true);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    std::vector<std::pair<std::shared_ptr<QVSocket>, bool>> handed;
    {
        std::lock_guard<std::mutex> lock(m_handLock);
        handed.swap(m_handed);
        m_stopped = true;
    }
    for (auto& [socket, adopt] : handed)
        if (adopt)
            m_server.ConnectionEnded();
    for (size_t i = 0; i < m_connections.size(); ++i)
        m_server.ConnectionEnded();
    m_connections.clear();
    m_load.store(0);
}

void QVServerLoop::Hand(std::shared_ptr<QVSocket> socket, bool adopt) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_handLock);
        if (!m_stopped) {
            if (adopt)
                m_load.fetch_add(1, std::memory_order_relaxed);
            wake = m_handed.empty();
            m_handed.emplace_back(std::move(socket), adopt);
        }
    }
    // A stopped loop takes nothing more: the connection ends here.
    if (socket) {
        if (adopt)
            m_server.ConnectionEnded();
        return;
    }
    // The loop reads the event before it takes the list, so one signal
    // per non-empty list is enough.
    if (wake)
        Wake();
}

void QVServerLoop::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void QVServerLoop::StartAccepting(std::vector<int> listeners) {
    m_listeners = std::move(listeners);
    m_accepting.store(true, std::memory_order_release);
    Wake();
}

void QVServerLoop::Listen(bool on) {
    if (on == m_listening)
        return;
    for (int& fd : m_listeners) {
        epoll_event ev{};
        // Level-triggered: while connections wait after an accept, the
        // next wait reports the socket again.
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.ptr = &fd;
        epoll_ctl(m_epoll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
    }
    m_listening = on;
}

void QVServerLoop::AcceptFrom(int listener) {
    // One connection per readiness: the socket stays readable while more
    // wait, so the next wait reports it again at once, beside the loop's
    // other connections. A batch would end with an accept that finds none,
    // on the listening socket's lock that every loop shares.
    std::shared_ptr<QVSocket> socket;
    if (m_server.MayAccept())
        socket = m_server.AcceptOne(listener);
    if (!socket) {
        // Nothing waits any more, or the cap or a rest after running out
        // of descriptors holds every loop off for now.
        if (!m_server.MayAccept())
            Listen(false);
        return;
    }
    QVServerLoop& target = m_server.LoopFor(*this);
    socket->loop = target.weak_from_this();
    if (&target != this) {
        target.Hand(std::move(socket), true);
        return;
    }
    m_load.fetch_add(1, std::memory_order_relaxed);
    Adopt(std::move(socket));
}

void QVServerLoop::Adopt(std::shared_ptr<QVSocket> socket) {
    QVSocket* key = socket.get();
    auto [it, added] = m_connections.emplace(key, Connection{std::move(socket)});
    if (!added) {
        m_load.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // A client that sent its request with the connection: read now.
    Step(it, true, false);
}

void QVServerLoop::Run() {
    // sendfile has no flag against SIGPIPE: on this thread it stays blocked.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    MarkSigpipeBlocked();

    epoll_event events[kMaxEvents];
    m_nextSweepMs = NowMilliseconds() + kSweepMs;
    while (!m_stop.load() && !m_server.IsStopRequested()) {
        const int64_t now = NowMilliseconds();
        int64_t until = m_nextSweepMs;
        // Resting after running out of descriptors: listen again on time.
        if (!m_listening && m_accepting.load(std::memory_order_relaxed)) {
            const int64_t rest = m_server.AcceptPauseEnd();
            if (rest > now)
                until = std::min(until, rest);
        }
        const int waitMs = static_cast<int>(std::max<int64_t>(0, until - now));
        const int n = epoll_wait(m_epoll, events, kMaxEvents, waitMs);
        if (n < 0 && errno != EINTR)
            break;
        bool handed = false;
        for (int i = 0; i < n; ++i) {
            if (m_stop.load() || m_server.IsStopRequested())
                break;
            void* const tag = events[i].data.ptr;
            if (!tag) {
                handed = true;
                continue;
            }
            if (const int* listener = ListenerOf(tag)) {
                AcceptFrom(*listener);
                continue;
            }
            auto it = m_connections.find(static_cast<QVSocket*>(tag));
            if (it == m_connections.end())
                continue;
            const uint32_t e = events[i].events;
            const bool readable = (e & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
            const bool writable = (e & (EPOLLOUT | EPOLLERR)) != 0;
            Connection& c = it->second;
            if (c.atWorker) {
                // With pipelining the next request may arrive meanwhile
                // (without, the set does not watch it then).
                if (readable && ServerSettings().pipelining)
                    c.socket->Receive(false);
                Watch(c);
                continue;
            }
            Step(it, readable, writable);
        }
        if (handed)
            TakeHanded();
        // Out of the set at the cap or while resting: back in once there
        // is room (a loop that ends a connection at the cap wakes this
        // wait) or the rest is over.
        if (!m_listening && m_accepting.load(std::memory_order_acquire) &&
            !m_server.IsStopRequested() && m_server.MayAccept())
            Listen(true);
        if (NowMilliseconds() >= m_nextSweepMs) {
            Sweep();
            m_nextSweepMs = NowMilliseconds() + kSweepMs;
        }
    }
}

const int* QVServerLoop::ListenerOf(const void* tag) const {
    for (const int& fd : m_listeners)
        if (&fd == tag)
            return &fd;
    return nullptr;
}

void QVServerLoop::TakeHanded() {
    uint64_t counter;
    [[maybe_unused]] const ssize_t n = ::read(m_wake, &counter, sizeof counter);
    std::vector<std::pair<std::shared_ptr<QVSocket>, bool>> handed;
    {
        std::lock_guard<std::mutex> lock(m_handLock);
        handed.swap(m_handed);
    }
    for (auto& [socket, adopt] : handed) {
        if (adopt) {
            Adopt(std::move(socket));
            continue;
        }
        auto it = m_connections.find(socket.get());
        if (it != m_connections.end()) {
            it->second.atWorker = false;
            // The worker may have left part of the reply, or the next
            // request may wait in the buffer.
            Step(it, false, true);
        }
    }
}

bool QVServerLoop::SendPending(QVSocket& socket) {
    QVSocketRequest& request = socket.Request();
    for (int i = 0; i < kBlocksPerStep; ++i) {
        if (request.GetKind() != RequestKind::Sending || !socket.IsOpen())
            return true;
        const uint64_t before = request.GetBytesSent();
        socket.SendMore();
        if (request.GetKind() == RequestKind::Sending && request.GetBytesSent() == before)
            return false; // the socket takes nothing now
    }
    return request.GetKind() != RequestKind::Sending;
}

bool QVServerLoop::AnswerHere(QVSocket& socket) {
    QVSocketRequest& request = socket.Request();
    bool keep = false;
    try {
        if (!request.ExecHere(keep))
            return false;
    } catch (const std::exception& e) {
        Log() << "[SOCKETSERVER: Exception: ExecReq(), cause: " << e.what() << "]\n";
        keep = false;
    } catch (...) {
        Log() << "[SOCKETSERVER: Exception: ExecReq()]\n";
        keep = false;
    }
    if (!keep || GetApp()->IsExiting())
        socket.Close();
    return true;
}

void QVServerLoop::ToWorker(Connection& c) {
    QVSocket& socket = *c.socket;
    const RequestKind kind = socket.Request().GetKind();
    c.atWorker = true;
    socket.busy.store(true);
    Watch(c);
    if (kind == RequestKind::Session)
        m_server.NoteSessionRequest();
    CWorkQueue* queue =
        kind == RequestKind::Session ? m_server.GetMainQueue() : m_server.GetFileQueue();
    // A refused item is destroyed, which hands the connection back.
    auto* item = new QVSocketWorkItem(c.socket);
    if (queue)
        queue->Push(item);
    else
        delete item;
}

bool QVServerLoop::Step(Connections::iterator it, bool readable, bool writable) {
    const QVServerSettings& s = ServerSettings();
    Connection& c = it->second;
    QVSocket& socket = *c.socket;
    QVSocketRequest& request = socket.Request();
    if (!socket.IsOpen()) {
        Drop(it, " closed, ");
        return false;
    }
    RequestKind kind = request.GetKind();
    if (s.pipelining) {
        if (readable)
            socket.Receive(false);
        if (kind == RequestKind::None && socket.ParseRequest())
            kind = request.GetKind();
    } else if (kind == RequestKind::None && readable) {
        // A body arriving is read on while it comes, a few pieces a step,
        // so that its end (or its client's close) is seen soon.
        for (int i = 0; i < kReadsPerStep; ++i) {
            const size_t before = socket.BufferedSize();
            socket.Receive(true);
            kind = request.GetKind();
            if (kind != RequestKind::None || !socket.IsOpen() || !socket.MayRead() ||
                socket.BufferedSize() == before)
                break;
        }
    } else if (kind == RequestKind::None && socket.HasBufferedBytes() && socket.ParseRequest()) {
        // A request that came with the previous one waits in the buffer
        // and must not wait for more bytes to arrive.
        kind = request.GetKind();
    }
    for (;;) {
        if (!socket.IsOpen()) {
            Drop(it, " closed, ");
            return false;
        }
        if (kind == RequestKind::Sending) {
            if (!writable || !SendPending(socket))
                break;
            writable = true;
        } else if (kind == RequestKind::None) {
            break;
        } else if (AnswerHere(socket)) {
            // Sent at once below: the socket is writable more often than not.
            writable = true;
        } else {
            ToWorker(c);
            return true;
        }
        kind = request.GetKind();
        if (kind == RequestKind::None && socket.IsOpen() && socket.HasBufferedBytes() &&
            socket.ParseRequest())
            kind = request.GetKind();
    }
    Watch(c);
    return true;
}

void QVServerLoop::Watch(Connection& c) {
    QVSocket& socket = *c.socket;
    const int fd = socket.Handle();
    if (fd < 0) {
        c.events = 0; // a closed descriptor leaves the set by itself
        return;
    }
    uint32_t want = 0;
    const bool pipelining = ServerSettings().pipelining;
    if (c.atWorker) {
        if (pipelining && socket.MayRead())
            want = EPOLLIN;
    } else {
        const RequestKind kind = socket.Request().GetKind();
        if (kind == RequestKind::Sending)
            want = pipelining && socket.MayRead() ? EPOLLOUT | EPOLLIN : EPOLLOUT;
        else if (socket.MayRead())
            want = EPOLLIN;
    }
    if (want == c.events)
        return;
    epoll_event ev{};
    ev.events = want;
    ev.data.ptr = &socket;
    // Out of the set while nothing is wanted: a hang-up is reported even
    // for no events and would wake every wait.
    const int op = want == 0 ? EPOLL_CTL_DEL : c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(m_epoll, op, fd, &ev) != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    c.events = want;
}

void QVServerLoop::Sweep() {
    const QVServerSettings& s = ServerSettings();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        auto next = std::next(it);
        Connection& c = it->second;
        QVSocket& socket = *c.socket;
        if (c.atWorker) {
            it = next;
            continue;
        }
        const bool closed = !socket.IsOpen();
        if (!closed && s.headTimeout > 0 &&
            socket.IsHeadOverdue(static_cast<int64_t>(s.headTimeout) * 1000)) {
            if (s.logFileRequests)
                Log() << "[SOCKETSERVER: " << socket.GetPeerAddress()
                      << " closed, head not complete in " << s.headTimeout << " s]\n";
            Drop(it, nullptr);
        } else if (closed) {
            Drop(it, " closed, ");
        } else if (socket.IsTimedOut(m_server.SocketCount())) {
            Drop(it, " closed (timeout), ");
        } else if (socket.Request().GetKind() == RequestKind::Sending) {
            // A 408 the time-out check has just prepared, or a reply
            // still waiting for the client.
            Step(it, false, true);
        }
        it = next;
    }
}

void QVServerLoop::Drop(Connections::iterator it, const char* why) {
    Connection& c = it->second;
    QVSocket& socket = *c.socket;
    if (why && ServerSettings().logFileRequests)
        Log() << "[SOCKETSERVER: " << socket.GetPeerAddress() << why
              << (m_server.ConnectionCountNow() - 1) << " sockets]\n";
    if (c.events != 0 && socket.Handle() >= 0) {
        epoll_event ev{};
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket.Handle(), &ev);
    }
    socket.Close();
    m_connections.erase(it);
    m_load.fetch_sub(1, std::memory_order_relaxed);
    m_server.ConnectionEnded();
}
