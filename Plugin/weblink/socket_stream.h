// The one TCP socket of the HTTP client plug-in, over POSIX sockets: create,
// connect, waits through poll, sends without SIGPIPE, reads what is waiting,
// and the last error as a Windows Sockets code (the codes scripts were
// written against), with its text.
#ifndef VARNEL_WEBLINK_SOCKET_STREAM_H
#define VARNEL_WEBLINK_SOCKET_STREAM_H

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace QVB_PLUGIN {

// Windows Sockets codes the plug-in sets itself.
enum : int32_t {
    kWsaNotSock = 10038,
    kWsaProtoNoSupport = 10043,
    kWsaTimedOut = 10060,
    kWsaHostNotFound = 11001,
};

// The Windows Sockets code for an errno value; an errno without one is
// answered as it is.
int32_t WsaCodeFromErrno(int error);
// "" for 0, the table's text, else "socket error #<code>".
std::string SocketErrorText(int32_t code);

// An IPv4 address for a host: a text of digits and dots is read as a dotted
// address, any other name is resolved (first IPv4 address). Answers 0 or
// the Windows Sockets code of the failure (11001 when the name is unknown).
int32_t ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& address);

class SocketStream {
public:
    SocketStream() = default;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;
    ~SocketStream();

    int Handle() const { return m_handle; }
    int32_t LastError() const { return m_error; }
    void SetLastError(int32_t code) { m_error = code; }

    // Connects to the address, creating the socket when none is held or the
    // held one's last connect failed; gives up after limitSeconds (10060).
    bool Connect(const sockaddr_in& address, double limitSeconds);
    bool IsConnected();
    bool WaitReadable(double seconds) { return Wait(seconds, false); }
    bool WaitWritable(double seconds) { return Wait(seconds, true); }
    // Sends all bytes; a peer that takes nothing for limitSeconds ends it.
    bool Send(const char* data, size_t n, double limitSeconds);
    // Reads what is waiting, at most max bytes, without blocking. closed
    // becomes true when the peer has ended the connection.
    size_t ReadAvailable(char* buffer, size_t max, bool& closed);
    // Closes the held socket; closing none records 10038.
    bool Close();
    // Holds the handle when it is a stream socket; otherwise holds none and
    // records 10038. -1 holds none.
    void Adopt(int handle);
    // Forgets the handle without closing it.
    int Detach();

private:
    bool Wait(double seconds, bool write);
    bool Fail(int error);

    int m_handle = -1;
    int32_t m_error = 0;
    bool m_connectFailed = false; // the held socket's last connect failed
};

} // namespace QVB_PLUGIN

#endif // VARNEL_WEBLINK_SOCKET_STREAM_H
