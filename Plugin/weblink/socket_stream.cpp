// The plug-in's socket over POSIX: poll in place of select (no limit on the
// descriptor's number), getaddrinfo in place of the old resolver, sends with
// MSG_NOSIGNAL so that a peer that went away cannot end the program.
#include "socket_stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace QVB_PLUGIN {

namespace {

// Holds one TCP descriptor and turns blocking socket work into calls with a time limit, each
// leaving its outcome as a Windows Sockets code in m_error. A host goes through ResolveIPv4 to an
// address, Connect takes that address, and Send, Wait and ReadAvailable then work on m_handle.
// Waits run through PollOne, and a failed system call's errno passes through WsaCodeFromErrno,
// whose codes SocketErrorText turns into text. A negative m_handle means that no socket is held,
// and the calls that need one then record kWsaNotSock. The descriptor belongs to the object until
// Close, Detach or the destructor.
struct ErrorEntry {
    int32_t code;
    const char* text;
};

// The Windows Sockets codes with their names and descriptions.
constexpr ErrorEntry kErrors[] = {
    {10004, "WSAEINTR: A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "WSAEBADF: The file handle supplied is not valid."},
    {10013, "WSAEACCES: An attempt was made to access a socket in a way forbidden by its access "
            "permissions."},
    {10014, "WSAEFAULT: The system detected an invalid pointer address in attempting to use a "
            "pointer argument in a call."},
    {10022, "WSAEINVAL: An invalid argument was supplied."},
    {10024, "WSAEMFILE: Too many open sockets."},
    {10035, "WSAEWOULDBLOCK: A non-blocking socket operation could not be completed immediately."},
    {10036, "WSAEINPROGRESS: A blocking operation is currently executing."},
    {10037, "WSAEALREADY: An operation was attempted on a non-blocking socket that already had an "
            "operation in progress."},
    {10038, "WSAENOTSOCK: An operation was attempted on something that is not a socket."},
    {10039, "WSAEDESTADDRREQ: A required address was omitted from an operation on a socket."},
    {10040, "WSAEMSGSIZE: A message sent on a datagram socket was larger than the internal message "
            "buffer or some other network limit, or the buffer used to receive a datagram into "
            "was smaller than the datagram itself."},
    {10041, "WSAEPROTOTYPE: A protocol was specified in the socket function call that does not "
            "support the semantics of the socket type requested."},
    {10042, "WSAENOPROTOOPT: An unknown, invalid, or unsupported option or level was specified in "
            "a getsockopt or setsockopt call."},
    {10043, "WSAEPROTONOSUPPORT: The requested protocol has not been configured into the system, "
            "or no implementation for it exists."},
    {10044, "WSAESOCKTNOSUPPORT: The support for the requested socket type does not exist in this "
            "address family."},
    {10045, "WSAEOPNOTSUPP: The attempted operation is not supported for the type of object "
            "referenced."},
    {10046, "WSAEPFNOSUPPORT: The protocol family has not been configured into the system or no "
            "implementation for it exists."},
    {10047, "WSAEAFNOSUPPORT: An address incompatible with the requested protocol was used."},
    {10048, "WSAEADDRINUSE: Only one usage of each socket address (protocol/network "
            "address/port) is normally permitted."},
    {10049, "WSAEADDRNOTAVAIL: The requested address is not valid in its context."},
    {10050, "WSAENETDOWN: A socket operation encountered a dead network."},
    {10051, "WSAENETUNREACH: A socket operation was attempted to an unreachable network."},
    {10052, "WSAENETRESET: The connection has been broken due to keep-alive activity detecting a "
            "failure while the operation was in progress."},
    {10053, "WSAECONNABORTED: An established connection was aborted by the software in your host "
            "machine."},
    {10054, "WSAECONNRESET: An existing connection was forcibly closed by the remote host."},
    {10055, "WSAENOBUFS: An operation on a socket could not be performed because the system "
            "lacked sufficient buffer space or because a queue was full."},
    {10056, "WSAEISCONN: A connect request was made on an already connected socket."},
    {10057, "WSAENOTCONN: A request to send or receive data was disallowed because the socket is "
            "not connected and (when sending on a datagram socket using a sendto call) no address "
            "was supplied."},
    {10058, "WSAESHUTDOWN: A request to send or receive data was disallowed because the socket "
            "had already been shut down in that direction with a previous shutdown call."},
    {10059, "WSAETOOMANYREFS: Too many references to some kernel object."},
    {10060, "WSAETIMEDOUT: A connection attempt failed because the connected party did not "
            "properly respond after a period of time, or established connection failed because "
            "connected host has failed to respond."},
    {10061, "WSAECONNREFUSED: No connection could be made because the target machine actively "
            "refused it."},
    {10062, "WSAELOOP: Cannot translate name."},
    {10063, "WSAENAMETOOLONG: Name component or name was too long."},
    {10064, "WSAEHOSTDOWN: A socket operation failed because the destination host was down."},
    {10065, "WSAEHOSTUNREACH: A socket operation was attempted to an unreachable host."},
    {10066, "WSAENOTEMPTY: Cannot remove a directory that is not empty."},
    {10067, "WSAEPROCLIM: A Windows Sockets implementation may have a limit on the number of "
            "applications that may use it simultaneously."},
    {10068, "WSAEUSERS: Ran out of quota."},
    {10069, "WSAEDQUOT: Ran out of disk quota."},
    {10070, "WSAESTALE: File handle reference is no longer available."},
    {10071, "WSAEREMOTE: Item is not available locally."},
    {10091, "WSASYSNOTREADY: WSAStartup cannot function at this time because the underlying "
            "system it uses to provide network services is currently unavailable."},
    {10092, "WSAVERNOTSUPPORTED: The Windows Sockets version requested is not supported."},
    {10093, "WSANOTINITIALISED: Either the application has not called WSAStartup, or WSAStartup "
            "failed."},
    {10101, "WSAEDISCON: Returned by WSARecv or WSARecvFrom to indicate the remote party has "
            "initiated a graceful shutdown sequence."},
    {10102, "WSAENOMORE: No more results can be returned by WSALookupServiceNext."},
    {10103, "WSAECANCELLED: A call to WSALookupServiceEnd was made while this call was still "
            "processing. The call has been canceled."},
    {10104, "WSAEINVALIDPROCTABLE: The procedure call table is invalid."},
    {10105, "WSAEINVALIDPROVIDER: The requested service provider is invalid."},
    {10106, "WSAEPROVIDERFAILEDINIT: The requested service provider could not be loaded or "
            "initialized."},
    {10107, "WSASYSCALLFAILURE: A system call that should never fail has failed."},
    {10108, "WSASERVICE_NOT_FOUND: No such service is known. The service cannot be found in the "
            "specified name space."},
    {10109, "WSATYPE_NOT_FOUND: The class asked for was not found."},
    {10110, "WSA_E_NO_MORE: No more results can be returned by WSALookupServiceNext."},
    {10111, "WSA_E_CANCELLED: A call to WSALookupServiceEnd was made while this call was still "
            "processing. The call has been canceled."},
    {10112, "WSAEREFUSED: A database query failed because it was actively refused."},
    {11001, "WSAHOST_NOT_FOUND: No such host is known."},
    {11002, "WSATRY_AGAIN: This is usually a temporary error during hostname resolution and means "
            "that the local server did not receive a response from an authoritative server."},
    {11003, "WSANO_RECOVERY: A non-recoverable error occurred during a database lookup."},
    {11004, "WSANO_DATA: The requested name is valid, but no data of the requested type was "
            "found."},
    {11005, "WSA_QOS_RECEIVERS: At least one reserve has arrived."},
    {11006, "WSA_QOS_SENDERS: At least one path has arrived."},
    {11007, "WSA_QOS_NO_SENDERS: There are no senders."},
    {11008, "WSA_QOS_NO_RECEIVERS: There are no receivers."},
    {11009, "WSA_QOS_REQUEST_CONFIRMED: Reserve has been confirmed."},
    {11010, "WSA_QOS_ADMISSION_FAILURE: Error due to lack of resources."},
    {11011, "WSA_QOS_POLICY_FAILURE: Rejected for administrative reasons - bad credentials."},
    {11012, "WSA_QOS_BAD_STYLE: Unknown or conflicting style."},
    {11013, "WSA_QOS_BAD_OBJECT: Problem with some part of the filterspec or providerspecific "
            "buffer in general."},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR: Problem with some part of the flowspec."},
    {11015, "WSA_QOS_GENERIC_ERROR: General QOS error."},
    {11016, "WSA_QOS_ESERVICETYPE: An invalid or unrecognized service type was found in the "
            "flowspec."},
    {11017, "WSA_QOS_EFLOWSPEC: An invalid or inconsistent flowspec was found in the QOS "
            "structure."},
    {11018, "WSA_QOS_EPROVSPECBUF: Invalid QOS provider-specific buffer."},
    {11019, "WSA_QOS_EFILTERSTYLE: An invalid QOS filter style was used."},
    {11020, "WSA_QOS_EFILTERTYPE: An invalid QOS filter type was used."},
    {11021, "WSA_QOS_EFILTERCOUNT: An incorrect number of QOS FILTERSPECs were specified in the "
            "FLOWDESCRIPTOR."},
    {11022, "WSA_QOS_EOBJLENGTH: An object with an invalid ObjectLength field was specified in "
            "the QOS provider-specific buffer."},
    {11023, "WSA_QOS_EFLOWCOUNT: An incorrect number of flow descriptors was specified in the QOS "
            "structure."},
    {11024, "WSA_QOS_EUNKOWNPSOBJ: An unrecognized object was found in the QOS provider-specific "
            "buffer."},
    {11025, "WSA_QOS_EPOLICYOBJ: An invalid policy object was found in the QOS provider-specific "
            "buffer."},
    {11026, "WSA_QOS_EFLOWDESC: An invalid QOS flow descriptor was found in the flow descriptor "
            "list."},
    {11027, "WSA_QOS_EPSFLOWSPEC: An invalid or inconsistent flowspec was found in the QOS "
            "provider specific buffer."},
    {11028, "WSA_QOS_EPSFILTERSPEC: An invalid FILTERSPEC was found in the QOS provider-specific "
            "buffer."},
    {11029, "WSA_QOS_ESDMODEOBJ: An invalid shape discard mode object was found in the QOS "
            "provider specific buffer."},
    {11030, "WSA_QOS_ESHAPERATEOBJ: An invalid shaping rate object was found in the QOS provider "
            "specific buffer."},
    {11031, "WSA_QOS_RESERVED_PETYPE: A reserved policy element was found in the QOS "
            "provider-specific buffer."},
};
// Stops the build when a row is lost or added by accident, so a deliberate change to the table has
// to change this number too.
static_assert(sizeof kErrors / sizeof kErrors[0] == 89);

// A wait's seconds as a time span; a negative or unreadable value is 0.
timespec Span(double seconds) {
    // Written as a negated test because a NaN compares false with everything: it lands here
    // together with 0 and the negative values.
    if (!(seconds > 0))
        seconds = 0;
    // The cap keeps the casts below in range, since converting a double that does not fit time_t,
    // infinity for one, is undefined.
    if (seconds > 1e9)
        seconds = 1e9;
    timespec span;
    span.tv_sec = static_cast<time_t>(seconds);
    // The fraction is cut to whole microseconds and then scaled to nanoseconds. 2.5 seconds gives
    // tv_sec 2 and 500000 * 1000 = 500000000 here. The result stays below one second, which ppoll
    // demands of tv_nsec.
    span.tv_nsec = static_cast<long>((seconds - static_cast<double>(span.tv_sec)) * 1e6) * 1000;
    return span;
}

// poll on one descriptor; answers 1 ready, 0 not ready, -1 error (errno).
int PollOne(int handle, short events, double seconds) {
    pollfd entry{handle, events, 0};
    timespec span = Span(seconds);
    int n;
    // A signal that arrives during the wait is no failure of the socket, so EINTR starts the poll
    // again and does not reach the callers.
    do
        n = ppoll(&entry, 1, &span, nullptr);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    // poll reports POLLERR and POLLHUP even when they were not asked for. They count as ready,
    // because the call that follows (recv, send or the SO_ERROR query) then returns at once and
    // tells what happened.
    return (entry.revents & (events | POLLERR | POLLHUP)) ? 1 : 0;
}

} // namespace

// A switch over the platform's errno names, since their numbers differ between systems. Labels
// must have distinct values: on Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so
// adding either name as a case would not compile.
int32_t WsaCodeFromErrno(int error) {
    switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    // EPERM shares the access code. Linux can answer it to a connect that a local packet filter
    // forbids.
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    // The limit of the process (EMFILE) and that of the whole system (ENFILE) become the same
    // code.
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    // EPIPE is what a send gets, with the signal suppressed, once the connection is gone. Windows
    // Sockets has no such code, so it is reported like a reset by the peer.
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    case ECANCELED: return 10103;
    // A Linux errno is far below 10000 and cannot be mistaken for one of the table's codes.
    // ENOENT, which is 2, stays 2 and reads "socket error #2".
    default: return error;
    }
}

// A linear search by equality, so the order of the rows in kErrors does not matter. With two rows
// of the same code the first would win.
std::string SocketErrorText(int32_t code) {
    if (code == 0)
        return std::string();
    for (const ErrorEntry& e : kErrors)
        if (e.code == code)
            return e.text;
    // The longest case is -2147483648: 14 characters of text, 11 of number and the terminator make
    // 26, which fits the 40.
    char text[40];
    std::snprintf(text, sizeof text, "socket error #%d", code);
    return text;
}

// Family and port are filled in before the first return. On failure the address part stays
// INADDR_NONE, so address may be used only when the answer is 0.
int32_t ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& address) {
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = INADDR_NONE;
    const bool dotted =
        !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    if (dotted) {
        // inet_addr's reading: an invalid text gives INADDR_NONE.
        address.sin_addr.s_addr = inet_addr(host.c_str());
        return address.sin_addr.s_addr == INADDR_NONE ? kWsaHostNotFound : 0;
    }
    // The characters are taken as unsigned, because with a signed char a byte from 0x80 up would
    // be negative and pass the test. A zero byte is refused since c_str() ends there: "a", zero,
    // "b" would be looked up as "a".
    for (unsigned char c : host)
        if (c >= 0x80 || c == 0)
            return kWsaHostNotFound; // only ASCII names are looked up
    if (host.empty())
        return kWsaHostNotFound;
    // AF_INET keeps IPv6 results out, which the cast of ai_addr below relies on. SOCK_STREAM
    // avoids getting the same address once for every socket type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (found)
            freeaddrinfo(found);
        // The resolver has its own error numbers, not errno values, so they are mapped here. The
        // default also takes the case of rc 0 with an empty list.
        switch (rc) {
        case EAI_AGAIN: return 11002;
        case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
        case EAI_NODATA: return 11004;
#endif
        // With EAI_SYSTEM the real cause is in errno.
        case EAI_SYSTEM: return WsaCodeFromErrno(errno);
        default: return kWsaHostNotFound;
        }
    }
    // Copies the address alone: getaddrinfo was given no service, so its own port is 0 and would
    // overwrite the one set above. The copy has to come before the list is freed.
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

// Closes whatever is still held. A handle that was given away by Detach is no longer in m_handle
// and stays open.
SocketStream::~SocketStream() {
    if (m_handle >= 0)
        ::close(m_handle);
}

// Takes the errno value as an argument, so the caller reads it before another call can change it.
// The constant false lets a caller record the error and leave in one statement.
bool SocketStream::Fail(int error) {
    m_error = WsaCodeFromErrno(error);
    return false;
}

// A held handle without a failed connect, an adopted one for example, is used as it is. When the
// attempt fails the handle stays held with m_connectFailed set, and the next call replaces it.
bool SocketStream::Connect(const sockaddr_in& address, double limitSeconds) {
    // A TCP socket whose connect failed cannot connect again (the system
    // answers ECONNABORTED): the next attempt starts on a fresh one.
    if (m_handle >= 0 && m_connectFailed) {
        ::close(m_handle);
        m_handle = -1;
    }
    m_connectFailed = false;
    if (m_handle < 0) {
        // SOCK_CLOEXEC keeps the descriptor from being inherited by programs that the process
        // starts with exec.
        m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_handle < 0)
            return Fail(errno);
    }
    // A non-blocking connect bounded by the limit, so that an address that
    // never answers cannot hold the script for minutes.
    const int flags = fcntl(m_handle, F_GETFL);
    // The flags as they were are kept in flags and put back after the attempt, so a socket set up
    // elsewhere gets its own blocking mode back.
    fcntl(m_handle, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(m_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved at once because the calls below may overwrite it. A connect that succeeds
    // immediately leaves error at 0 and skips the wait.
    int error = rc == 0 ? 0 : errno;
    // EINPROGRESS is the normal start of a connect that does not block. Any other errno is already
    // the final result.
    if (rc != 0 && error == EINPROGRESS) {
        const int ready = PollOne(m_handle, POLLOUT, limitSeconds);
        if (ready < 0) {
            error = errno;
        } else if (ready == 0) {
            // Becomes 10060. The attempt may still be under way in the system, which is another
            // reason why the next Connect starts on a fresh socket.
            error = ETIMEDOUT;
        } else {
            // A writable socket means just that the attempt is over, not that it succeeded.
            // SO_ERROR holds the outcome, and getsockopt writes it straight into error: 0 for a
            // connection, ECONNREFUSED for a refusal.
            socklen_t length = sizeof error;
            if (getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    fcntl(m_handle, F_SETFL, flags);
    m_error = WsaCodeFromErrno(error);
    m_connectFailed = error != 0;
    return error == 0;
}

// Asks the local system for the peer's address and sends nothing. A peer that has closed its side
// in an orderly way still counts as connected here. That end shows in ReadAvailable's closed.
bool SocketStream::IsConnected() {
    if (m_handle < 0) {
        m_error = kWsaNotSock;
        return false;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(m_handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return Fail(errno);
    m_error = 0;
    return true;
}

// False has two meanings that LastError tells apart: 0 when the time ran out, a code when the wait
// failed. With 0 seconds it looks once and returns. An ended connection counts as readable, so the
// read after it can find the end.
bool SocketStream::Wait(double seconds, bool write) {
    if (m_handle < 0) {
        m_error = kWsaNotSock;
        return false;
    }
    const int ready = PollOne(m_handle, write ? POLLOUT : POLLIN, seconds);
    if (ready < 0)
        return Fail(errno);
    m_error = 0;
    return ready == 1;
}

bool SocketStream::Send(const char* data, size_t n, double limitSeconds) {
    if (m_handle < 0) {
        m_error = kWsaNotSock;
        return false;
    }
    // Set before the loop so that sending 0 bytes succeeds with no old error left behind.
    m_error = 0;
    while (n > 0) {
        // MSG_DONTWAIT applies to this call alone: the socket may be in blocking mode, yet waiting
        // happens in PollOne, where the limit holds.
        const ssize_t sent = ::send(m_handle, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            // The system may take part of the data. If 60000 of 100000 bytes are accepted, the
            // next round starts 60000 bytes further with 40000 left.
            data += sent;
            n -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN)
            return Fail(errno);
        // The peer's window is full: wait for room, at most the limit.
        const int ready = PollOne(m_handle, POLLOUT, limitSeconds);
        if (ready < 0)
            return Fail(errno);
        // The limit starts anew at every wait, so a slow peer that keeps taking bytes can make the
        // whole call last longer. Bytes accepted before the timeout stay sent, and the caller is
        // not told how many.
        if (ready == 0) {
            m_error = kWsaTimedOut;
            return false;
        }
    }
    return true;
}

// An answer of 0 alone does not mean the end of the connection: closed has to be looked at as
// well. max must be above 0, since a read of no bytes also answers 0 and would be taken for the
// end.
size_t SocketStream::ReadAvailable(char* buffer, size_t max, bool& closed) {
    closed = false;
    if (m_handle < 0) {
        m_error = kWsaNotSock;
        return 0;
    }
    int waiting = 0;
    if (ioctl(m_handle, FIONREAD, &waiting) != 0) {
        Fail(errno);
        return 0;
    }
    // The smaller of what is counted and max. With max 65535, a count of 1000 reads 1000 and a
    // count of 0 asks for the full 65535.
    const size_t want = waiting > 0 && static_cast<size_t>(waiting) < max
                            ? static_cast<size_t>(waiting)
                            : max;
    // Nothing counted: a read that does not block tells an ended
    // connection (0) from nothing waiting (EAGAIN).
    ssize_t got;
    do
        got = ::recv(m_handle, buffer, want, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Nothing has arrived yet, which is a normal answer: 0 bytes, no error, closed false.
        if (errno == EAGAIN)
            m_error = 0;
        else
            Fail(errno);
        // A reset ends the connection just as an orderly close does, but leaves 10054 as the
        // error. errno is still recv's here, because Fail merely translates the number it is
        // given.
        if (errno == ECONNRESET)
            closed = true;
        return 0;
    }
    m_error = 0;
    closed = got == 0;
    return static_cast<size_t>(got);
}

// The handle is forgotten whatever close answers. Linux frees the descriptor even when close
// reports an error, and closing the number again could hit a descriptor opened in between.
bool SocketStream::Close() {
    if (m_handle < 0) {
        m_error = kWsaNotSock;
        return false;
    }
    const int rc = ::close(m_handle);
    m_handle = -1;
    m_connectFailed = false;
    m_error = rc == 0 ? 0 : WsaCodeFromErrno(errno);
    return rc == 0;
}

// Overwrites m_handle without closing it, so a caller that holds a socket closes that first, as
// SetSocket does. Afterwards the object owns the handle and will close it.
void SocketStream::Adopt(int handle) {
    m_handle = -1;
    m_connectFailed = false;
    m_error = 0;
    if (handle < 0)
        return;
    int type = 0;
    socklen_t length = sizeof type;
    // SO_TYPE fails on a descriptor that is no socket and gives another type for a datagram
    // socket. A refused handle is not closed and stays with the caller.
    if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
        m_error = kWsaNotSock;
        return;
    }
    m_handle = handle;
}

// From here on the caller has to close the handle. Answers -1 when none was held.
int SocketStream::Detach() {
    const int handle = m_handle;
    m_handle = -1;
    m_connectFailed = false;
    m_error = 0;
    return handle;
}

} // namespace QVB_PLUGIN
