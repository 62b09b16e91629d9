#pragma once
// The real program serving a catalogue on a loopback port, for end-to-end
// tests: started with its standard output on a pipe, ready once it prints
// "Varnel: serving http://localhost:PORT/", stopped with SIGTERM.
// Raw-socket helpers send exact bytes and read what comes back.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class VarnelServer {
public:
    // Starts program --catalog=dir and waits (at most timeoutSeconds) for
    // its URL line; port() is 0 when none came.
    VarnelServer(const std::string& program, const std::string& dir, int timeoutSeconds = 20) {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::string catalog = "--catalog=" + dir;
        std::vector<char*> argv{const_cast<char*>(program.c_str()), catalog.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        outFd_ = out[0];
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{outFd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = read(outFd_, buf, sizeof buf);
                if (n <= 0)
                    break;
                output_.append(buf, static_cast<size_t>(n));
                const size_t at = output_.find("http://localhost:");
                if (at != std::string::npos && output_.find("/\n", at) != std::string::npos) {
                    port_ = std::atoi(output_.c_str() + at + 17);
                    break;
                }
            }
        }
    }
    ~VarnelServer() { Stop(); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // SIGTERM, then the exit code (128 + signal when a signal ended it, -2
    // when it had to be killed after timeoutSeconds).
    int Stop(int sig = SIGTERM, int timeoutSeconds = 20) {
        if (pid_ > 0)
            kill(pid_, sig);
        return Wait(timeoutSeconds);
    }
    // Waits for the program to end by itself, then its exit code as Stop
    // gives it (killed after timeoutSeconds).
    int Wait(int timeoutSeconds = 20) {
        if (pid_ <= 0)
            return exitCode_;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        for (;;) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                exitCode_ = -2;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        if (outFd_ >= 0)
            close(outFd_);
        outFd_ = -1;
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int port_ = 0;
    int exitCode_ = -1;
    std::string output_;
};

// A TCP connection to 127.0.0.1:port (-1 when it fails).
inline int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAllBytes(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes or nothing came for idleMs; closed tells
// which.
inline std::string ReadUntilClosed(int fd, int idleMs, bool* closed = nullptr) {
    std::string got;
    if (closed)
        *closed = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, idleMs) <= 0)
            return got;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            return got;
        }
        got.append(buf, static_cast<size_t>(n));
    }
}

// Reads one whole reply (head and Content-Length bytes of body), waiting
// at most timeoutMs for each piece; what came when the time ran out. got:
// the reply's bytes read before.
inline std::string ReadOneReply(int fd, int timeoutMs, std::string got = {}) {
    for (;;) {
        const size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            const size_t at = got.find("Content-Length: ");
            const size_t length = at == std::string::npos || at > end
                                      ? 0
                                      : std::strtoul(got.c_str() + at + 16, nullptr, 10);
            if (got.size() >= end + 4 + length)
                return got;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return got;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

// One exchange on a fresh connection: send, read until the server closes
// (or idleMs pass without data).
inline std::string RawExchange(int port, const std::string& request, int idleMs = 10000,
                               bool* closed = nullptr) {
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return std::string();
    SendAllBytes(fd, request);
    std::string reply = ReadUntilClosed(fd, idleMs, closed);
    close(fd);
    return reply;
}
