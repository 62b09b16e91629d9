// The internal request reaches a loopback listener on CATALOG.PORT as a
// POST to /qvia with its body (a GET without one).
#include "server/background_items.h"

#include "foundation/store.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Accepts one connection, reads the request and answers 200.
std::string ServeOnce(int listener) {
    // Blocks until the work item connects, which is why this runs on a thread of its own.
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
        return "";
    std::string got;
    char buf[4096];
    // The request may arrive in pieces, so reading goes on until the blank line and as many body
    // bytes as Content-Length names are there. Without that header the length is 0 and the head
    // alone ends the loop.
    for (;;) {
        const size_t head = got.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t at = got.find("Content-Length: ");
            const size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
            if (got.size() >= head + 4 + length)
                break;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    (void)!write(fd, reply, sizeof reply - 1);
    close(fd);
    return got;
}

std::string Exchange(const char* query, const char* body) {
    // The port is left at 0, so the system picks a free one and getsockname reads it back into
    // addr.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
        return "<no listener>";
    // The port must be in the store before the item runs, as that is where the request takes it
    // from. The socket already listens by then, so a connection made before the thread reaches
    // accept waits in the queue.
    GetGlobalStore().SetString("CATALOG.PORT", std::to_string(ntohs(addr.sin_port)));
    std::string got;
    std::thread server([&] { got = ServeOnce(listener); });
    (new QVInternalWorkItem(query, body))->Run();
    // The thread writes got, so it may be read only after the join.
    server.join();
    close(listener);
    return got;
}

} // namespace

TEST(InternalRequest, PostsItsBodyToQviaOnTheOwnPort) {
    const std::string post = Exchange("sessionid=SN5&QVSUBMITEVENT=SESSION_TIMEOUT",
                                      "sessionid=SN5&QVSUBMITEVENT=SESSION_TIMEOUT");
    EXPECT_EQ(post.substr(0, post.find("\r\n")),
              "POST /qvia?sessionid=SN5&QVSUBMITEVENT=SESSION_TIMEOUT HTTP/1.1");
    EXPECT_EQ(post.substr(post.find("\r\n\r\n") + 4), "sessionid=SN5&QVSUBMITEVENT=SESSION_TIMEOUT");
    // An empty body turns the same call into a GET, with the query still in the request line.
    const std::string get = Exchange("a=1", "");
    EXPECT_EQ(get.substr(0, get.find("\r\n")), "GET /qvia?a=1 HTTP/1.1");
}
