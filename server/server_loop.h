// One event loop of the HTTP server: an epoll set over the listening
// sockets and the client connections it owns, on a thread of its own.
//
// Every loop waits on listening sockets of its own on the server's port
// (the system spreads new connections over them; a loop whose own could
// not be made shares the first ones, exclusively: a new connection wakes
// one waiting loop, not all), accepts what waits and keeps it, so a new
// connection costs one thread wake-up; a loop that holds clearly more
// connections than the least busy one hands the new one over to that
// loop instead. The owning loop reads it, cuts its requests and answers
// the plain ones itself
// (files, redirects, error replies): no hand-over to another thread and no
// lock between the request's bytes and its reply. Requests that run
// scripts, touch sessions or need slow work (the first compressed copy of
// a file) go to the work queues as before; the worker gives the connection
// back when it is done, and the loop carries on with it.
//
// A connection belongs to its loop or, while a request of it runs there,
// to one worker: the loop leaves its request alone until the worker has
// given it back (with pipelining on it may still read into the receive
// buffer, which the socket's lock guards). A reply the client does not
// take at once waits in the loop for the socket to become writable, so a
// client that stops reading holds no thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class QVSocket;
class QVSocketServer;

class QVServerLoop : public std::enable_shared_from_this<QVServerLoop> {
public:
    explicit QVServerLoop(QVSocketServer& server);
    ~QVServerLoop();
    QVServerLoop(const QVServerLoop&) = delete;
    QVServerLoop& operator=(const QVServerLoop&) = delete;

    // Makes the epoll set and the wake-up event and starts the thread;
    // false when one of them cannot be made.
    bool Start();
    // From now on the loop accepts from these listening sockets (its own,
    // or the first ones; set once, after every loop of the server has
    // started). Safe from any thread.
    void StartAccepting(std::vector<int> listeners);
    // Ends the thread and lets go of the connections (a worker that still
    // runs a request of one keeps it until it is done). Not from the loop's
    // own thread.
    void Stop();
    // Ends the current wait: there may be room under the connection cap
    // again. Safe from any thread.
    void Wake();
    // A new connection (adopt) or one whose request a worker has finished
    // (adopt false). Safe from any thread.
    void Hand(std::shared_ptr<QVSocket> socket, bool adopt);
    // The connections this loop owns or has been handed, read by the
    // accepting loops to keep the loops' shares even.
    size_t Load() const { return m_load.load(std::memory_order_relaxed); }

private:
    struct Connection {
        std::shared_ptr<QVSocket> socket;
        // The events the epoll set waits for on it (0: not in the set).
        uint32_t events = 0;
        // A request of it runs on a worker.
        bool atWorker = false;
    };
    using Connections = std::unordered_map<QVSocket*, Connection>;

    void Run();
    // Takes what other threads handed over.
    void TakeHanded();
    // Accepts a few connections from the listening socket and keeps or
    // hands over each.
    void AcceptFrom(int listener);
    // A connection this loop accepted, or one handed to it, joins its set
    // and is read at once: a client sends its request with the connection.
    void Adopt(std::shared_ptr<QVSocket> socket);
    // Puts the listening sockets into the epoll set, or takes them out
    // (at the cap, or while accepting rests).
    void Listen(bool on);
    // The listening socket an event's tag stands for, or null.
    const int* ListenerOf(const void* tag) const;
    // Reads, cuts, answers and sends what the connection allows now; false
    // when it was dropped.
    bool Step(Connections::iterator it, bool readable, bool writable);
    // Sends the pending reply while the socket takes it; true when the
    // reply is out.
    bool SendPending(QVSocket& socket);
    // Runs a request on this thread when it needs no script and no slow
    // work; false leaves it for a worker.
    bool AnswerHere(QVSocket& socket);
    void ToWorker(Connection& c);
    // Makes the epoll set wait for what the connection needs now.
    void Watch(Connection& c);
    // The idle, keep-alive and head time-outs.
    void Sweep();
    void Drop(Connections::iterator it, const char* why);

    QVSocketServer& m_server;
    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    Connections m_connections;
    std::atomic<size_t> m_load{0};
    std::mutex m_handLock;
    // Set once the thread has ended: what is handed then ends at once.
    bool m_stopped = false;
    std::vector<std::pair<std::shared_ptr<QVSocket>, bool>> m_handed;
    int64_t m_nextSweepMs = 0;
    // The listening sockets, written once before m_accepting is set.
    std::vector<int> m_listeners;
    std::atomic<bool> m_accepting{false};
    // Whether the listening sockets are in the epoll set now (loop thread).
    bool m_listening = false;
};
