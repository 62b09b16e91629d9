// The one HTTP server of the process: its settings, listening sockets,
// event loops (server/server_loop.h, which accept the client connections,
// own them and answer plain file requests themselves), server lock and the
// work queues (file queue for script pages and other non-session work,
// main queue for session requests, the background queue whose first
// thread runs the clean-up loop).
//
// The catalogue system creates it with a port, calls Start, and at the end
// Shutdown and deletes it. One instance at a time, reachable through
// QVSocketServer::Get().
#pragma once

#include "foundation/log_file.h"
#include "foundation/norq_string.h"
#include "server/socket.h"
#include "server/work_queue.h"

class QVServerLoop;

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class QVSocketServer {
public:
    QVSocketServer();
    ~QVSocketServer();
    QVSocketServer(const QVSocketServer&) = delete;
    QVSocketServer& operator=(const QVSocketServer&) = delete;

    // The process-wide server, or null.
    static QVSocketServer* Get();

    void SetPort(int32_t port) { m_port = port; }
    int32_t GetPort() const { return m_port; }

    // ReadSettings, then Listen: 0 the server runs (listening, or without a
    // listening socket); -1 no server wanted or listening failed.
    int Start();
    // 0 go on and listen, 1 started without listening socket, -1 no server.
    int ReadSettings();
    // 0 listening and the queues run, -1 no IPv4 socket could listen.
    int Listen();
    // Ends the clean-up loop and the event loops and waits for them.
    void Shutdown();
    // Stops the file, main and background queue, in this order.
    void StopQueues();

    // The queues; a missing one is made (not started) with create.
    CWorkQueue* GetFileQueue(bool create = false);
    CWorkQueue* GetMainQueue(bool create = false);
    CWorkQueue* GetBackgroundQueue(bool create = false);
    // The queue of the program's own work beside the replies: internal
    // requests to this server and session deletions. Its threads never
    // serve a client, so such work cannot hold up a reply.
    CWorkQueue* GetInternalQueue(bool create = false);
    int32_t GetFileThreads() const { return m_fileThreads; }
    int32_t GetMainThreads() const { return m_mainThreads; }
    int32_t GetBackgroundThreads() const { return m_backgroundThreads; }

    bool IsRunning() const { return m_running.load(); }
    // True once an IPv4 socket listens.
    bool IsListening() const { return m_fd4 >= 0; }
    bool IsStopRequested() const { return m_stop.load(); }
    bool IsIPv6On() const { return m_ipv6; }
    // Serialises session work (session requests, script pages, debugger
    // commands).
    std::recursive_mutex& ServerLock() { return m_serverLock; }
    // Seconds since 1970 when listening began.
    int64_t GetStartTime() const { return m_startTime; }
    // Seconds on the server timer (since listening began).
    double GetServerSeconds() { return m_timer.GetElapsed(); }

    // Ends the clean-up loop's current wait (stop). Safe from any thread.
    void WakeCleanUpLoop();

    // The clean-up loop: the idle-session clean-up at its interval until
    // stop is requested.
    void CleanUpLoop();
    // One pass: a wait of at most a quarter second, then the idle-session
    // clean-up when it is due.
    void CleanUpRound();

    // Whether an event loop may accept now: not at the connection cap,
    // nor while accepting rests after running out of descriptors. At the
    // cap it logs so, at most once a second. Any thread.
    bool MayAccept();
    // Steady-clock milliseconds until which accepting rests (0: none).
    int64_t AcceptPauseEnd() const { return m_acceptPauseUntilMs.load(std::memory_order_relaxed); }
    // Accepts one connection from a listening socket for an event loop,
    // counted against the cap; null when none waits, the cap is reached or
    // accept failed (which it handles and logs). Any event loop's thread.
    std::shared_ptr<QVSocket> AcceptOne(int listener);
    // The loop a connection that loop accepted goes to: that loop itself,
    // unless it holds clearly more than the least busy one.
    QVServerLoop& LoopFor(QVServerLoop& accepting);

    // Client connections held now.
    size_t ConnectionCountNow() const { return m_connections.load(); }
    // Listening sockets and client connections: the count the idle limit
    // is shortened by.
    size_t SocketCount() const { return m_connections.load() + m_listeners.size(); }
    // An event loop let go of a connection, or of a place under the cap
    // it had taken for one (any thread).
    void ConnectionEnded();
    // A session request was handed to a worker: the idle-session clean-up
    // waits (unless DIRECT_CLEANUP).
    void NoteSessionRequest() { m_sessionSeen.store(true, std::memory_order_relaxed); }
    // The event loops of this start.
    size_t GetLoopCount() const { return m_loops.size(); }

private:
    int ListenIPv4(bool loopback);
    int ListenIPv6(bool loopback);
    int SearchPort(bool loopback);
    // A listening socket made non-blocking, with TCP_NODELAY for its
    // connections.
    std::unique_ptr<QVSocket> MakeListener(int fd);
    void AddListener(int fd);
    // The event loops a start makes: EVENT_LOOPS, or one per processor.
    size_t LoopCount() const;
    void StartLoops();
    void StopLoops();
    void LogAcceptFailure(int code);

    int32_t m_port = 80;
    bool m_ipv6 = true;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    int m_fd4 = -1;
    int m_fd6 = -1;
    std::vector<std::unique_ptr<QVSocket>> m_listeners;
    // The event loops' own listening sockets beside the first ones, on the
    // same port (not counted in SocketCount).
    std::vector<std::unique_ptr<QVSocket>> m_loopListeners;
    bool m_loopback = true;
    // The event loops; a connection keeps a weak link to its own, so a
    // worker can give it back after a stop without finding it gone.
    std::vector<std::shared_ptr<QVServerLoop>> m_loops;
    std::atomic<size_t> m_connections{0};
    std::atomic<bool> m_sessionSeen{false};
    std::recursive_mutex m_serverLock;
    int32_t m_fileThreads = 0;
    int32_t m_mainThreads = 0;
    int32_t m_backgroundThreads = 0;
    std::unique_ptr<CWorkQueue> m_fileQueue;
    std::unique_ptr<CWorkQueue> m_mainQueue;
    std::unique_ptr<CWorkQueue> m_backgroundQueue;
    std::unique_ptr<CWorkQueue> m_internalQueue;
    std::mutex m_queueLock;
    int64_t m_startTime = 0;
    CPerfTimer m_timer;
    double m_lastCleanUp = 0; // server-timer seconds of the last clean-up
    // An eventfd that wakes the clean-up loop's wait (stop).
    int m_wakeFd = -1;
    // The connection cap of this start (CATALOG.SOCKETSERVER.MAX_CONNECTIONS,
    // or the descriptor limit less a reserve).
    size_t m_connectionCap = 0;
    // A descriptor held in reserve: out of descriptors, accept gives it up
    // for a moment to take the waiting connection and close it, instead of
    // finding the listener readable again on every pass. The lock keeps
    // two loops from giving it up at once.
    int m_spareFd = -1;
    std::mutex m_spareLock;
    // Steady-clock milliseconds until which no loop accepts.
    std::atomic<int64_t> m_acceptPauseUntilMs{0};
    // Accept failures are logged at most once a second, with a count, and
    // so is reaching the cap; the lock guards these.
    std::mutex m_acceptLogLock;
    int64_t m_lastAcceptLogMs = 0;
    uint64_t m_acceptFailures = 0;
    int64_t m_lastCapLogMs = 0;
};

// Runs one received request on a worker and sends or hands back its reply.
class QVSocketWorkItem : public WorkItemBase {
public:
    explicit QVSocketWorkItem(std::shared_ptr<QVSocket> socket) : m_socket(std::move(socket)) {}
    // Clears the connection's busy flag and gives the connection back to
    // its event loop, also when the item never ran.
    ~QVSocketWorkItem() override;
    void Run() override;

private:
    // The item that sends the prepared reply of a session request on a
    // file-queue thread, so that the main queue's one thread goes on with
    // the next session request meanwhile.
    QVSocketWorkItem(std::shared_ptr<QVSocket> socket, bool keep)
        : m_socket(std::move(socket)), m_sendOnly(true), m_keep(keep) {}
    // Sends what the worker may send of the reply and closes the
    // connection when it is not kept.
    void FinishReply(bool keep);

    std::shared_ptr<QVSocket> m_socket;
    bool m_sendOnly = false;
    bool m_keep = false;
};

// The clean-up loop of a listening server, or for a server without a
// listening socket the background loop (the handler script
// CATALOG.SOCKETSERVER.BACKGROUND_HANDLER every
// CATALOG.SOCKETSERVER.BACKGROUND_TIMER_MS) until the program ends.
class QVSocketServerWorkItem : public WorkItemBase {
public:
    explicit QVSocketServerWorkItem(QVSocketServer* server) : m_server(server) {}
    void Run() override;

private:
    QVSocketServer* m_server;
};
