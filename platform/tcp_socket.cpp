/*
 * Connects to a numeric IPv4 address and moves bytes over the plain descriptor that results. The
 * connect runs non-blocking so that poll can bound it; afterwards the descriptor blocks again, and
 * a caller bounds a read by polling first. Interrupted poll, send and recv calls are repeated. A
 * separate helper classifies address text without touching the network.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

int TcpConnect(const std::string& host, uint16_t port, int timeoutMs, ConnectError* error) {
    auto fail = [&](ConnectError e) {
        if (error)
            *error = e;
        return kInvalidSocket;
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
        return fail(ConnectError::kSocket);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0)
        return fail(ConnectError::kSocket);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int soError = 0;
        socklen_t len = sizeof soError;
        do
            rc = poll(&p, 1, timeoutMs);
        while (rc < 0 && errno == EINTR);
        // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0)
            rc = 0;
        else {
            if (soError)
                errno = soError;
            else if (rc == 0)
                errno = ETIMEDOUT;
            rc = -1;
        }
    }
    if (rc != 0) {
        // close may overwrite errno, which still has to tell the caller the cause.
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail(ConnectError::kConnect);
    }
    // Back to blocking mode: the callers wait with WaitReadable.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (error)
        *error = ConnectError::kNone;
    return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL a peer that closed the connection would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int WaitReadable(int fd, int timeoutMs) {
    if (fd < 0)
        return -1;
    pollfd p{fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    if (rc == 0)
        return 0;
    // A hang-up or socket error counts as readable too, because the next recv then reports it
    // without waiting.
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : -1;
}

long ReceiveSome(int fd, char* buffer, size_t size) {
    ssize_t n;
    do
        n = recv(fd, buffer, size, 0);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void CloseSocket(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = kInvalidSocket;
}

bool IsLoopbackAddress(const std::string& address) {
    std::string host = address;
    // "[::1]:8080" and "127.0.0.1:8080" carry a port.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        host = host.substr(1, close - 1);
    } else if (host.find(':') == host.rfind(':')) {
        const size_t colon = host.find(':');
        if (colon != std::string::npos)
            host.resize(colon);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    // Bytes 12 to 15 hold the mapped IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

} // namespace platform
