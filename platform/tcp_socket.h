#pragma once
// A small TCP client layer over POSIX sockets: connect with a time-out,
// send everything, wait for data and receive. Descriptors are plain ints;
// kInvalidSocket marks "no socket".

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr int kInvalidSocket = -1;

// Result of the connect step: which stage failed.
enum class ConnectError { kNone, kSocket, kConnect };

// Connects a TCP socket to host (a numeric IPv4 address) and port, waiting
// at most timeoutMs for the connection. Result the descriptor, or
// kInvalidSocket with the failed stage in error (errno is kept).
int TcpConnect(const std::string& host, uint16_t port, int timeoutMs, ConnectError* error);

// Sends all bytes, repeating partial sends. False when a send returns 0 or
// less (the caller closes the socket).
bool SendAll(int fd, const char* data, size_t size);

// Waits at most timeoutMs until the socket is readable: 1 readable (data or
// end of stream), 0 time-out, -1 error.
int WaitReadable(int fd, int timeoutMs);

// One read of at most size bytes: the byte count, 0 at the end of the
// stream, -1 on error.
long ReceiveSome(int fd, char* buffer, size_t size);

// Closes the socket when it is open and marks it invalid.
void CloseSocket(int& fd);

// Whether the text is a loopback address (127.0.0.0/8, ::1 or
// ::ffff:127.x.y.z), optionally followed by ":port".
bool IsLoopbackAddress(const std::string& address);

} // namespace platform
