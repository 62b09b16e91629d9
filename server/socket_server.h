// The one HTTP server of the process: its settings, listening sockets,
// connection list, server lock and three work queues (file queue for files
// and other non-session requests, main queue for session requests, the
// background queue whose first thread runs the accept loop).
//
// The catalogue system creates it with a port, calls Start, and at the end
// Shutdown and deletes it. One instance at a time, reachable through
// QVSocketServer::Get().
#pragma once

#include "foundation/log_file.h"
#include "foundation/norq_string.h"
#include "server/socket.h"
#include "server/work_queue.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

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
    // Ends the accept loop and waits for it.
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

    // Ends the accept loop's current wait, so that a connection a worker
    // has just given back is read or written in the next pass at once
    // instead of after the pass's wait. Safe from any thread.
    void WakeAcceptLoop();

    // The accept loop: passes until stop is requested.
    void AcceptLoop();
    // One pass: wait for the sockets, accept, read, cut requests, hand
    // them to the queues, send reply blocks, drop dead and idle
    // connections.
    void AcceptRound();

private:
    struct Entry {
        std::shared_ptr<QVSocket> socket;
        bool listening = false;
        short events = 0; // poll result of this pass
    };

    int ListenIPv4(bool loopback);
    int ListenIPv6(bool loopback);
    int SearchPort(bool loopback);
    void AddListener(int fd);
    void LogSocketError(int code);
    void Accept(Entry& listener);
    // Client connections in the list (the listening sockets not counted).
    size_t ConnectionCount() const { return m_sockets.size() - m_listenerCount; }
    // Whether this pass polls the listening sockets: not at the connection
    // cap, nor while accepting pauses after running out of descriptors.
    bool MayAccept();
    void LogAcceptFailure(int code);

    int32_t m_port = 80;
    bool m_ipv6 = true;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    int m_fd4 = -1;
    int m_fd6 = -1;
    std::list<Entry> m_sockets;
    size_t m_listenerCount = 0;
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
    // An eventfd that workers signal when they give a connection back; the
    // accept loop waits on it beside the sockets.
    int m_wakeFd = -1;
    // Where the next pass begins to fill its poll set, so that with more
    // connections than one pass polls every one gets its turn.
    size_t m_pollStart = 0;
    // The connection cap of this start (CATALOG.SOCKETSERVER.MAX_CONNECTIONS,
    // or the descriptor limit less a reserve).
    size_t m_connectionCap = 0;
    // A descriptor held in reserve: out of descriptors, accept gives it up
    // for a moment to take the waiting connection and close it, instead of
    // finding the listener readable again on every pass.
    int m_spareFd = -1;
    // Steady-clock milliseconds until which the listeners are not polled.
    int64_t m_acceptPauseUntilMs = 0;
    // Accept failures are logged at most once a second, with a count.
    int64_t m_lastAcceptLogMs = 0;
    uint64_t m_acceptFailures = 0;
    int64_t m_lastCapLogMs = 0;
};

// Runs one received request on a worker and sends or hands back its reply.
class QVSocketWorkItem : public WorkItemBase {
public:
    explicit QVSocketWorkItem(std::shared_ptr<QVSocket> socket) : m_socket(std::move(socket)) {}
    // Clears the connection's busy flag, also when the item never ran.
    ~QVSocketWorkItem() override;
    void Run() override;

private:
    std::shared_ptr<QVSocket> m_socket;
};

// The accept loop of a listening server, or for a server without a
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
