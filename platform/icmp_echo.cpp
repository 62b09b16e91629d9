// One ICMP echo through a datagram or raw socket (see icmp_echo.h).

#include "platform/icmp_echo.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t kPayload = 32;
constexpr uint8_t kPayloadByte = 0x45;

// The Internet checksum: the complement of the one's-complement sum of big-endian 16-bit words.
// Bytes 08 00 00 01 sum to 0x0801 and give 0xF7FE, which htons puts in network order.
uint16_t Checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2)
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum & 0xFFFF));
}

// Closes the socket on every path.
struct SocketHandle {
    int fd = -1;
    ~SocketHandle() {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

// The timeout covers the wait for the reply, not the name lookup or the sending. With zero or less
// the echo is still sent, but no reply is read.
EchoResult IcmpEcho(const std::string& host, int timeoutMs, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), "0", &hints, &found) != 0 || !found) {
        if (error)
            *error = "no IPv4 address for " + host;
        return EchoResult::NoAddress;
    }
    sockaddr_in target{};
    // Only IPv4 was asked for, so the address fits sockaddr_in; it must be copied before the list
    // is freed.
    std::memcpy(&target, found->ai_addr, sizeof target);
    freeaddrinfo(found);

    // A datagram socket: the kernel sets the identifier (the socket's port)
    // and hands back only our replies, without the IP header.
    SocketHandle sock;
    bool raw = false;
    sock.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (sock.fd < 0) {
        sock.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (sock.fd < 0) {
        if (error)
            *error = std::string("no ICMP socket: ") + std::strerror(errno);
        return EchoResult::NoSocket;
    }

    // Shared by all calls in the process, so that parallel echoes on raw sockets, which carry the
    // same identifier, can be told apart. It wraps to 0 after 65535.
    static std::atomic<uint16_t> sequence{0};
    const uint16_t seq = ++sequence;
    uint16_t id = static_cast<uint16_t>(getpid());
    uint8_t packet[sizeof(icmphdr) + kPayload];
    std::memset(packet + sizeof(icmphdr), kPayloadByte, kPayload);
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(id);
    header.un.echo.sequence = htons(seq);
    std::memcpy(packet, &header, sizeof header);
    // The sum is taken while the checksum field is zero, then the header is copied again with the
    // result.
    header.checksum = Checksum(packet, sizeof packet);
    std::memcpy(packet, &header, sizeof header);
    if (sendto(sock.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target) < 0) {
        if (error)
            *error = std::string("echo not sent: ") + std::strerror(errno);
        return EchoResult::NoReply;
    }
    // The kernel has put its own identifier in place of the process id, so replies must be matched
    // against the socket's port. By now sending has bound the socket.
    if (!raw) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            id = ntohs(local.sin_port);
    }

    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps interrupted waits and unrelated packets from extending the timeout.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{sock.fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        uint8_t reply[1500];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(sock.fd, reply, sizeof reply, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0)
            continue;
        size_t offset = 0;
        if (raw) {
            // A raw socket sees every ICMP packet with its IP header.
            if (static_cast<size_t>(n) < sizeof(iphdr))
                continue;
            // The low four bits give the IP header length in 32-bit words: 0x45 means 5 * 4 = 20
            // bytes.
            offset = static_cast<size_t>(reply[0] & 0x0F) * 4;
        }
        if (static_cast<size_t>(n) < offset + sizeof(icmphdr))
            continue;
        icmphdr got;
        std::memcpy(&got, reply + offset, sizeof got);
        // All four tests are needed on a raw socket, which also receives other programs' replies
        // and, for a local host, the request itself. Other ICMP messages, such as unreachable
        // notices, are passed over and the wait goes on.
        if (got.type == ICMP_ECHOREPLY && ntohs(got.un.echo.id) == id &&
            ntohs(got.un.echo.sequence) == seq && from.sin_addr.s_addr == target.sin_addr.s_addr)
            return EchoResult::Replied;
    }
    if (error)
        *error = "no echo reply from " + host;
    return EchoResult::NoReply;
}

} // namespace platform
