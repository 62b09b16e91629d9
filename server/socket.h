// One stream socket of the HTTP server: a listening socket or a client
// connection with its receive buffer and its request (QVSocketRequest).
//
// Client connections are non-blocking, and sends never raise SIGPIPE, so a
// client that stops reading cannot stall the thread that sends to it. The
// socket's lock guards the handle and the receive buffer, which the event
// loop and a worker may both touch.
//
// The receive buffer holds at most the request being received and a small
// allowance beyond it. A request whose body is larger than that allowance
// is admitted only when its whole body fits into the server's held-bytes
// limit (reserved until the request is cut); otherwise it gets 503 before
// its body is read, so clients that stop sending in the middle of bodies
// hold no more than the limit together.
#pragma once

#include "foundation/norq_string.h"
#include "server/held_bytes.h"
#include "server/http_request.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/types.h>

class QVServerLoop;

// Milliseconds on the steady clock (never 0).
int64_t NowMilliseconds();
// The calling thread keeps SIGPIPE blocked for good (an event loop): its
// sendfile calls need not block and unblock it around each call.
void MarkSigpipeBlocked();

class QVSocket {
public:
    // Takes over the descriptor; nonBlocking: it was made so already (by
    // accept4).
    explicit QVSocket(int fd, bool nonBlocking = false);
    virtual ~QVSocket();
    QVSocket(const QVSocket&) = delete;
    QVSocket& operator=(const QVSocket&) = delete;

    // Linger 1 s, close; safe on a closed socket (only the activity time
    // changes).
    void Close();
    bool SetNonBlocking(bool on);
    bool SetLinger();
    // send() with MSG_DONTWAIT | MSG_NOSIGNAL: the bytes taken, 0 when the
    // socket cannot take any now, -1 on error or when closed or empty.
    long SendData(const char* bytes, size_t length);
    // sendfile() of length bytes of the file from offset, without SIGPIPE:
    // the bytes taken, 0 when the socket cannot take any now, -1 on a send
    // error, -2 when the file ended before.
    long SendFile(int fd, uint64_t offset, size_t length);
    // Sends the next block of a pending reply; a result other than 0 of
    // SendBlock closes the connection. True when there was something to
    // send.
    bool SendMore();
    // Reads what has arrived (at most 16384 bytes, fewer with a limit).
    // Closes on a receive error, an orderly close, or more than 16384
    // bytes without the end of a head. With parse, returns ParseRequest.
    bool Receive(bool parse, size_t limit = 0);
    // Cuts one complete request from the receive buffer and classifies it.
    bool ParseRequest();
    // The idle check of the event loop (socketCount: the size of the
    // server's socket list): the first time an idle connection is over its
    // limit it gets a 408 reply; five seconds later it counts as timed out.
    // One whose reply the client stopped reading counts as timed out at once.
    bool IsTimedOut(size_t socketCount);
    // True while a request head has been arriving for longer than
    // limitMs: from its first byte, not its last, so that a head that
    // trickles in byte by byte cannot hold the connection.
    bool IsHeadOverdue(int64_t limitMs) const {
        const int64_t start = m_headStartMs.load();
        return start != 0 && NowMilliseconds() - start > limitMs;
    }
    int GetSendBufferSize();
    // "a.b.c.d:port" or "[v6]:port"; empty for a listening socket.
    CNorqString GetPeerAddress();
    // The peer address as accept reported it, so that none is asked for.
    void SetPeerAddress(const sockaddr* addr, socklen_t length);

    // Whether the event loop may read more now: not while the buffer holds
    // the request being received and the allowance beyond it.
    bool MayRead() const;
    // The bytes in the receive buffer.
    size_t BufferedSize() const { return m_buffered.load(); }
    // Bytes received and not yet cut into a request.
    bool HasBufferedBytes() {
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_buffer.empty();
    }
    int Handle() const { return m_fd.load(); }
    bool IsOpen() const { return m_fd.load() >= 0; }
    QVSocketRequest& Request() { return m_request; }
    size_t GetBlockSize() const { return m_blockSize; }
    void SetBlockSize(size_t n) { m_blockSize = n; }
    std::atomic<bool> busy{false};
    // The event loop that owns the connection (set once, before it is
    // handed to the loop).
    std::weak_ptr<QVServerLoop> loop;
    // Seconds of the last activity (tests move it back).
    std::atomic<int64_t> lastActivity{0};

private:
    std::mutex m_lock;
    std::atomic<int> m_fd;
    size_t m_blockSize;
    int64_t m_idleLimit;
    bool m_nonBlocking = false;
    CNorqString m_peer;
    CNorqString m_buffer;
    // The buffer's bytes, or the whole request being received once its
    // body is admitted, counted against the held-bytes limit.
    HeldBytes m_bufferHeld;
    std::atomic<size_t> m_buffered{0};
    // Where the admitted request ends in the buffer (head and body); 0
    // while no body is being received.
    std::atomic<uint64_t> m_requestEnd{0};
    // Steady-clock milliseconds of the first byte of the head that is
    // arriving; 0 while none is.
    std::atomic<int64_t> m_headStartMs{0};
    QVSocketRequest m_request;

    // Counts the buffer anew; the lock is held.
    void NoteBuffer();
};

// Seconds since 1970.
int64_t NowSeconds();
