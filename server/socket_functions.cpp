// The socket and network built-ins: raw TCP client sockets that a script
// keeps as integers (connect and send, wait, receive, close), a free-port
// test, name and address lookups, and URL decoding.
//
// The numbers a script holds are checked against the sockets these
// functions opened and have not closed: any other number (the program's
// own files and sockets, a closed socket) is refused with -1, the empty
// text or nothing done, so a script cannot touch what it did not open.
// Sockets are close-on-exec and sends never raise SIGPIPE.
#include "foundation/log_file.h"
#include "foundation/system_utils.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "server/http_head.h"
#include "server/script_function_groups.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace QVB {

namespace {

using namespace fnargs;

// The sockets opened by these functions and not closed yet.
class ScriptSockets {
public:
    void Add(int fd) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open.insert(fd);
    }
    bool Owns(int fd) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_open.count(fd) != 0;
    }
    // Closes the socket when it is one of ours.
    bool Close(int fd) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_open.erase(fd) == 0)
                return false;
        }
        ::close(fd);
        return true;
    }

private:
    std::mutex m_lock;
    std::set<int> m_open;
};

ScriptSockets& Sockets() {
    static ScriptSockets sockets;
    return sockets;
}

void LogSocketError(const char* text) {
    Log() << "[CORVEL: " << text << "]\n" << LogFlushIfEnabled;
}

// True for a socket these functions hold; any other number (but -1, "no
// socket") is logged as refused.
bool OwnedSocket(const char* function, int fd) {
    if (Sockets().Owns(fd))
        return true;
    if (fd != -1)
        Log() << "[CORVEL: " << function << ": " << fd << " is no socket of the script]\n"
              << LogFlushIfEnabled;
    return false;
}

// 1 when the socket can be read (data or the peer's close), 0 at the time-out, -1 on error,
// for a socket these functions do not hold, or for a negative or unreadable time-out (which
// would otherwise wait without end).
int WaitSocketReadable(int fd, double seconds) {
    if (fd == 0 || fd == -1 || !Sockets().Owns(fd))
        return -1;
    if (!(seconds >= 0))
        return -1;
    const double whole = std::floor(seconds);
    struct timespec wait {};
    wait.tv_sec = whole >= double(INT32_MAX) ? INT32_MAX : static_cast<time_t>(whole);
    wait.tv_nsec = whole >= double(INT32_MAX)
                       ? 0
                       : static_cast<long>(static_cast<long>((seconds - whole) * 1000000) * 1000);
    struct pollfd p {fd, POLLIN, 0};
    const int n = ppoll(&p, 1, &wait, nullptr);
    if (n < 0)
        return -1;
    return n > 0 ? 1 : 0;
}

// Sends the whole text in one call; false when fewer bytes went out.
bool SendAll(int fd, const CNorqString& data) {
    if (data.empty())
        return true;
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    return sent >= 0 && static_cast<size_t>(sent) == data.size();
}

// Sends the data, then waits for the answer up to the time-out: the socket, also when the
// time-out passed without data; -1 after a short send or a failed wait, with the socket
// closed.
int SendAndWait(int fd, const CNorqString& data, double timeout, const char* sendError) {
    if (!SendAll(fd, data)) {
        LogSocketError(sendError);
        Sockets().Close(fd);
        return -1;
    }
    if (WaitSocketReadable(fd, timeout) < 0) {
        LogSocketError("socketrequest: select error!");
        Sockets().Close(fd);
        return -1;
    }
    return fd;
}

// socketrequest(address, port, data, timeout)
QVB_USER_FN(socketrequest) {
    const CNorqString address = Text(executer, callNode, 1);
    const uint32_t port = executer->EvalArg(callNode, 2).ToUInt32();
    const CNorqString data = Text(executer, callNode, 3);
    const double timeout = Number(executer->EvalArg(callNode, 4));
    callNode->GetResult().SetInt(-1);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        LogSocketError("socketrequest: create socket error!");
        return;
    }
    // A dotted address only (the forms inet_addr reads): no name lookup.
    struct sockaddr_in peer {};
    peer.sin_family = AF_INET;
    // A port outside 1 to 65535 fails here rather than being cut to 16 bits.
    bool connected = port >= 1 && port <= 65535 && inet_aton(address.c_str(), &peer.sin_addr) != 0;
    if (connected) {
        peer.sin_port = htons(static_cast<uint16_t>(port));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    if (!connected) {
        LogSocketError("socketrequest connect error!");
        ::close(fd);
        return;
    }
    Sockets().Add(fd);
    callNode->GetResult().SetInt(SendAndWait(fd, data, timeout, "socketrequest: send error!"));
}

// socketsend(socket, data, timeout)
QVB_USER_FN(socketsend) {
    const int fd = Integer(executer->EvalArg(callNode, 1));
    const CNorqString data = Text(executer, callNode, 2);
    const double timeout = Number(executer->EvalArg(callNode, 3));
    callNode->GetResult().SetInt(-1);
    if (OwnedSocket("socketsend", fd))
        callNode->GetResult().SetInt(SendAndWait(fd, data, timeout, "socketsend: send error!"));
}

QVB_USER_FN(socketselect) {
    const int fd = Integer(executer->EvalArg(callNode, 1));
    const double timeout = Number(executer->EvalArg(callNode, 2));
    callNode->GetResult().SetInt(OwnedSocket("socketselect", fd) ? WaitSocketReadable(fd, timeout)
                                                                  : -1);
}

// socketreceive(socket [, wait in ms]): what is waiting, up to the first zero byte.
QVB_USER_FN(socketreceive) {
    if (ArgCount(callNode) == 0)
        return;
    const int fd = Integer(executer->EvalArg(callNode, 1));
    const uint32_t waitMs =
        ArgCount(callNode) >= 2 ? executer->EvalArg(callNode, 2).ToUInt32() : 10;
    CNorqString text;
    if (OwnedSocket("socketreceive", fd)) {
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            std::vector<char> buffer(static_cast<size_t>(waiting));
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0) {
                const auto end = buffer.begin() + got;
                text.assign(buffer.begin(), std::find(buffer.begin(), end, '\0'));
            }
        }
    }
    SetStringResult(callNode, text);
}

QVB_USER_FN(socketclose) {
    const int fd = Integer(executer->EvalArg(callNode, 1));
    if (OwnedSocket("socketclose", fd))
        Sockets().Close(fd);
}

QVB_USER_FN(checksocketport) {
    const uint32_t port = executer->EvalArg(callNode, 1).ToUInt32();
    callNode->GetResult().SetBool(port <= 65535 &&
                                  FindFreeTcpPort(static_cast<int>(port)) == int(port));
}

bool OnlyDigitsAndDots(const CNorqString& text) {
    return text.find_first_not_of("0123456789.") == CNorqString::npos;
}

CNorqString DottedText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text) ? CNorqString(text) : CNorqString();
}

// The host's first IPv4 address; a dotted address answers itself when its
// reverse lookup finds a name.
QVB_USER_FN(getipfromname) {
    const CNorqString name = Text(executer, callNode, 1);
    CNorqString result;
    if (!name.empty() && OnlyDigitsAndDots(name)) {
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        char host[NI_MAXHOST];
        if (inet_aton(name.c_str(), &address.sin_addr) != 0 &&
            getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host,
                        nullptr, 0, NI_NAMEREQD) == 0)
            result = DottedText(address.sin_addr);
    } else if (!name.empty()) {
        struct addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* found = nullptr;
        const int error = getaddrinfo(name.c_str(), nullptr, &hints, &found);
        if (error == EAI_NONAME)
            Log() << "[CORVEL: getipfromname: host not found ('" << name << "')]\n"
                  << LogFlushIfEnabled;
        if (error == 0 && found && found->ai_addr)
            result = DottedText(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
        if (found)
            freeaddrinfo(found);
    }
    SetStringResult(callNode, result);
}

QVB_USER_FN(getnamefromip) {
    const CNorqString text = Text(executer, callNode, 1);
    CNorqString result;
    if (!text.empty()) {
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        char host[1025] = {};
        char service[32] = {};
        const int error =
            inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1
                ? EAI_NONAME
                : getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host,
                              sizeof host, service, sizeof service, NI_NUMERICSERV);
        if (error == 0)
            result = host;
        else
            LogPrintf(GetLogFile(), "getnamefromip: error#: %ld\n", static_cast<long>(error));
    }
    SetStringResult(callNode, result);
}

QVB_USER_FN(urldecode) {
    SetStringResult(callNode, UrlDecode(Text(executer, callNode, 1), true));
}

} // namespace

void RegisterSocketFunctions() {
    AddBuiltin<QVBUserFn_socketrequest>("socketrequest", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_socketsend>("socketsend", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_socketselect>("socketselect", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_socketreceive>("socketreceive", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_socketclose>("socketclose", kVoid, 1);
    AddBuiltin<QVBUserFn_checksocketport>("checksocketport", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getipfromname>("getipfromname", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getnamefromip>("getnamefromip", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_urldecode>("urldecode", kReturnsValue, 1);
}

} // namespace QVB
