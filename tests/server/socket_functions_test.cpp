// The socket built-ins of a command-line script run against a loopback
// peer that this test serves on a free port: a peer that answers with a
// zero byte inside its answer, a silent one and one that closes at once.
#include "tests/support/script_catalog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One thread serves connections one after another, and the first line a client sends picks the
// behaviour: ZERO gets an answer, SILENT gets nothing, and other input gets an immediate close.
// The constructor binds, listens and starts the thread, so clients may connect as soon as port()
// is nonzero.
class LoopbackPeer {
public:
    LoopbackPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address leaves the port at 0, so bind lets the system choose one and getsockname
        // reads it back. On failure port_ stays 0 and no thread starts.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackPeer() {
        stop_ = true;
        // Shutdown wakes a blocked accept4, which then fails and ends Serve(). Joining before the
        // loop over kept_ means that the vector needs no lock.
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listener_);
        for (int fd : kept_)
            close(fd);
    }
    int port() const { return port_; }

private:
    void Serve() {
        while (!stop_) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string line;
            char c;
            while (line.size() < 64 && recv(fd, &c, 1, 0) == 1 && c != '\n')
                line += c;
            if (line == "ZERO") {
                static const char answer[] = "hello\0world";
                // The size is 11: five letters, the zero byte and five more, without the
                // terminator. A strlen would stop at 5.
                send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL);
                // Kept open until the destructor, so the client sees no end of stream after the
                // answer.
                kept_.push_back(fd);
            } else if (line == "SILENT") {
                kept_.push_back(fd);
            } else {
                close(fd);
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> kept_;
    std::thread thread_;
};

TEST(SocketFunctions, TalkToALoopbackPeerAndSurviveBadCalls) {
    LoopbackPeer peer;
    ASSERT_NE(peer.port(), 0);
    ScriptCatalog catalog(VARNEL_SOURCE_DIR "/tests/server/data/sockets");
    // The port differs between runs, so the script and its expected output both get it filled in.
    catalog.Replace("sockets.cv", "@PORT@", std::to_string(peer.port()));
    catalog.Replace("sockets.out", "@PORT@", std::to_string(peer.port()));
    catalog.Run("sockets");
}

} // namespace
