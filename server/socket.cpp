// The socket layer over POSIX sockets.
#include "server/socket.h"

#include "foundation/log_file.h"
#include "server/request_body.h"
#include "server/server_settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A body up to this size is read without asking the held-bytes limit, and
// a connection may buffer this much beyond the request it is receiving
// (the start of the next one).
constexpr size_t kFreeBodyBytes = 65536;
// A buffer that grew past this for a large body is made small again once
// the body is cut from it.
constexpr size_t kKeptBufferCapacity = 262144;

thread_local bool t_sigpipeBlocked = false;

} // namespace

void MarkSigpipeBlocked() {
    t_sigpipeBlocked = true;
}

int64_t NowSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

QVSocket::QVSocket(int fd, bool nonBlocking) : m_fd(fd), m_nonBlocking(nonBlocking) {
    const QVServerSettings& s = ServerSettings();
    m_blockSize = s.blockSize > 0 ? static_cast<size_t>(s.blockSize) : 8192;
    m_idleLimit = s.socketTimeout;
    lastActivity.store(NowSeconds());
    // The receive buffer grows with what arrives and reserves nothing: most
    // requests are a few hundred bytes, and a large block per connection
    // was allocated and handed back to the system for each short one.
}

QVSocket::~QVSocket() {
    Close();
}

void QVSocket::Close() {
    // What was received goes, but only once its room in the held-bytes
    // limit is given back: freeing a large buffer takes a while, and other
    // connections may be waiting for that room meanwhile.
    CNorqString received;
    std::lock_guard<std::mutex> lock(m_lock);
    const int fd = m_fd.load();
    if (fd >= 0) {
        // A lingering close blocks the closing thread until the client has
        // taken the rest of the reply; non-blocking connections close at
        // once and the system still sends what is queued.
        if (!m_nonBlocking)
            SetLinger();
        if (::close(fd) != 0 && ServerSettings().logFileRequests)
            Log() << "[SOCKETSERVER: error " << errno << " on closing socket " << m_peer << "\n";
        m_fd.store(-1);
    }
    // Nothing more is read.
    received.swap(m_buffer);
    m_requestEnd.store(0);
    NoteBuffer();
    lastActivity.store(NowSeconds());
}

bool QVSocket::SetNonBlocking(bool on) {
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    if (on == m_nonBlocking)
        return true;
    if (ServerSettings().verbose)
        Log() << "[SOCKETSERVER: ioctlsocket, set non-blocking = " << (on ? 1 : 0) << ", socket "
              << fd << "]\n";
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
        Log() << "[SOCKETSERVER: ioctlsocket error: code " << errno << ", socket " << fd << "]\n";
    m_nonBlocking = on;
    return true;
}

bool QVSocket::SetLinger() {
    const int fd = m_fd.load();
    struct linger l;
    l.l_onoff = 1;
    l.l_linger = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
        Log() << "[SOCKETSERVER: setsockopt error: code " << errno << ", socket " << fd << "]\n";
        return false;
    }
    return true;
}

long QVSocket::SendData(const char* bytes, size_t length) {
    const int fd = m_fd.load();
    if (fd < 0 || !bytes || length == 0)
        return -1;
    for (;;) {
        const ssize_t n = ::send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

long QVSocket::SendFile(int fd, uint64_t offset, size_t length) {
    const int sock = m_fd.load();
    if (sock < 0 || fd < 0 || length == 0)
        return -1;
    // sendfile has no MSG_NOSIGNAL: SIGPIPE is blocked on this thread for
    // the call (an event loop keeps it blocked), and one that the call
    // raised is taken before unblocking.
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    bool wasPending = false;
    if (!t_sigpipeBlocked) {
        sigpending(&pending);
        wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    off_t at = static_cast<off_t>(offset);
    ssize_t n;
    do
        n = ::sendfile(sock, fd, &at, length);
    while (n < 0 && errno == EINTR);
    const int code = errno;
    if (n < 0 && code == EPIPE &&
        (t_sigpipeBlocked || (!wasPending && !sigismember(&old, SIGPIPE)))) {
        const timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);
    }
    if (!t_sigpipeBlocked)
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = code;
    if (n > 0)
        return static_cast<long>(n);
    if (n == 0)
        return -2;
    if (code == EAGAIN || code == EWOULDBLOCK)
        return 0;
    return -1;
}

bool QVSocket::MayRead() const {
    return m_buffered.load() < m_requestEnd.load() + kFreeBodyBytes;
}

void QVSocket::NoteBuffer() {
    m_buffered.store(m_buffer.size());
    m_bufferHeld.Set(std::max<uint64_t>(m_buffer.size(), m_requestEnd.load()));
}

bool QVSocket::SendMore() {
    if (!m_request.IsReplyPending())
        return false;
    if (m_request.SendBlock(*this, m_blockSize) != 0)
        Close();
    lastActivity.store(NowSeconds());
    return true;
}

bool QVSocket::Receive(bool parse, size_t limit) {
    char scratch[kMaxHeadBytes];
    size_t want = sizeof scratch;
    if (limit > 0 && limit < want)
        want = limit;
    ssize_t n;
    bool nothing = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int fd = m_fd.load();
        if (fd < 0)
            return false;
        do
            n = ::recv(fd, scratch, want, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        nothing = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    // Nothing has arrived: what is buffered may still hold a request
    // (ParseRequest takes the lock itself).
    if (nothing)
        return parse ? ParseRequest() : false;
    if (n > 0 && ServerSettings().logRecvData) {
        std::string shown =
            MaskRequestText(std::string(scratch, std::min<size_t>(static_cast<size_t>(n), 4096)));
        for (char& c : shown)
            if (c == '\r')
                c = ' ';
        Log() << "[SOCKETSERVER: RecvData: " << GetPeerAddress() << "\n[" << shown << "]]\n";
    }
    if (n <= 0) {
        Close();
        return false;
    }
    bool tooLarge;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_buffer.empty() && m_headStartMs.load() == 0)
            m_headStartMs.store(NowMilliseconds());
        m_buffer.append(scratch, static_cast<size_t>(n));
        NoteBuffer();
        // The head must end within the first 16384 bytes (tested after each
        // read, so a slow client cannot grow the buffer without bound).
        tooLarge = m_buffer.size() > kMaxHeadBytes &&
                   m_buffer.find("\r\n\r\n") == std::string::npos;
    }
    if (tooLarge) {
        if (ServerSettings().logFileRequests)
            Log() << "[SOCKETSERVER: request head too large, " << GetPeerAddress() << "]\n";
        Close();
        return false;
    }
    return parse ? ParseRequest() : false;
}

bool QVSocket::ParseRequest() {
    const QVServerSettings& settings = ServerSettings();
    CNorqString body;
    HttpRequestHead head;
    int refusal = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_buffer.empty())
            return false;
        lastActivity.store(NowSeconds());
        const HeadScan scan = ParseHttpRequestHead(m_buffer.data(), m_buffer.size(), head);
        if (scan == HeadScan::kNeedMore)
            return false;
        // The head is complete: its deadline ends (a body may take longer).
        m_headStartMs.store(0);
        const uint64_t end = head.bodyOffset + head.contentLength;
        if (scan == HeadScan::kTooLarge) {
            refusal = -1;
        } else if (head.bareLineBreak) {
            refusal = 400;
        } else if (head.hasTransferEncoding) {
            refusal = 411;
        } else if (head.contentLength > settings.maxRequestBodySize) {
            refusal = 413;
        } else if (m_buffer.size() < end) {
            // The body is still coming. A large one is read only when all of
            // it fits into the held-bytes limit, which keeps it reserved.
            if (m_requestEnd.load() != end) {
                if (head.contentLength > kFreeBodyBytes && !m_bufferHeld.TrySet(end)) {
                    refusal = 503;
                    LogHeldBytesLimit("requests with large bodies get 503");
                } else {
                    m_requestEnd.store(end);
                    NoteBuffer();
                }
            }
            if (refusal == 0)
                return false;
        } else if (m_buffer.size() == end && head.contentLength > kFreeBodyBytes) {
            // The buffer holds just this large request: its bytes become the
            // body, instead of a copy of them.
            body = std::move(m_buffer);
            m_buffer = CNorqString();
            body.erase(0, head.bodyOffset);
        } else {
            body = m_buffer.substr(head.bodyOffset, head.contentLength);
            m_buffer.erase(0, end);
        }
        if (refusal != 0)
            m_buffer.clear(); // the connection closes after the error reply
        if (m_buffer.capacity() > kKeptBufferCapacity)
            m_buffer = CNorqString(m_buffer);
        m_requestEnd.store(0);
        NoteBuffer();
        // Bytes of the next request that came with this one start its head.
        if (!m_buffer.empty())
            m_headStartMs.store(NowMilliseconds());
    }
    if (refusal < 0) {
        Close();
        return false;
    }
    m_request.SetHeaderText(head.head);
    if (!body.empty()) {
        RequestBodyOptions options;
        options.base64url = settings.base64url;
        options.maxInlinePart = static_cast<uint64_t>(settings.maxInternalUploadSize);
        auto type = head.headers.find("Content-Type");
        const CNorqString encoding = TransformRequestBody(
            body, type == head.headers.end() ? std::string_view() : std::string_view(type->second),
            options);
        if (!encoding.empty())
            m_request.SetHeader("Internal-Encoding", encoding);
    }
    m_request.SetBody(std::move(body));
    m_request.Classify(GetPeerAddress(), head.target, head.protocol, refusal);
    return true;
}

bool QVSocket::IsTimedOut(size_t socketCount) {
    if (m_idleLimit <= 0)
        return false;
    const int64_t limit = m_idleLimit / static_cast<int64_t>(socketCount / 64 + 1);
    const int64_t now = NowSeconds();
    if (now - lastActivity.load() <= limit)
        return false;
    // A reply that the client stopped reading is not cut into by a 408:
    // the connection just ends.
    if (IsOpen() && !m_request.IsReplyPending() &&
        !(m_request.GetReplyFlags() & QVSocketRequest::kTimeoutSent)) {
        m_request.SetReplyFlag(QVSocketRequest::kTimeoutSent, true);
        m_request.SetReplyFlag(QVSocketRequest::kKeepAlive, false);
        m_request.SendError(408);
        lastActivity.store(now - limit + 5);
        return false;
    }
    return true;
}

int QVSocket::GetSendBufferSize() {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(m_fd.load(), SOL_SOCKET, SO_SNDBUF, &size, &len) != 0 || size <= 0)
        return 8192;
    return size;
}

namespace {

CNorqString PeerText(const sockaddr* addr, socklen_t length) {
    char text[INET6_ADDRSTRLEN + 16];
    if (addr->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(addr);
        char host[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        std::snprintf(text, sizeof text, "[%s]:%d", host, ntohs(a->sin6_port));
    } else if (addr->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(addr);
        const auto* b = reinterpret_cast<const unsigned char*>(&a->sin_addr);
        std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3],
                      ntohs(a->sin_port));
    } else {
        return CNorqString();
    }
    return text;
}

} // namespace

CNorqString QVSocket::GetPeerAddress() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_peer.empty() || m_fd.load() < 0)
        return m_peer;
    sockaddr_storage addr;
    socklen_t len = sizeof addr;
    if (getpeername(m_fd.load(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return m_peer;
    m_peer = PeerText(reinterpret_cast<const sockaddr*>(&addr), len);
    return m_peer;
}

void QVSocket::SetPeerAddress(const sockaddr* addr, socklen_t length) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_peer = PeerText(addr, length);
}
