#pragma once
// A small debugger front end for tests: listens on the debugger's fixed
// port (127.0.0.1:9011), takes one connection and runs the test's
// conversation on its own thread. Tests that use it share that port, so
// their suites run one at a time (RESOURCE_LOCK debugger_port_9011).

#include "platform/tcp_socket.h"
#include "script/debugger.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>

class FakeFrontEnd {
public:
    using Conversation = std::function<void(FakeFrontEnd&)>;

    explicit FakeFrontEnd(Conversation conversation) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Debugger::kPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      listen(m_listen, 4) == 0;
        m_thread = std::thread([this, conversation] {
            if (!m_listening || platform::WaitReadable(m_listen, 10000) != 1)
                return;
            m_conn = accept(m_listen, nullptr, nullptr);
            // One connection is served: a reconnect finds nobody.
            platform::CloseSocket(m_listen);
            if (m_conn >= 0)
                conversation(*this);
        });
    }
    ~FakeFrontEnd() {
        Join();
        platform::CloseSocket(m_conn);
        platform::CloseSocket(m_listen);
    }
    bool Listening() const { return m_listening; }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Stops listening and hangs up: the front end is gone.
    void Disappear() {
        platform::CloseSocket(m_conn);
        platform::CloseSocket(m_listen);
    }

    // The next whole message (raw keeps header and body); false when the
    // connection ended or nothing came within the time.
    bool ReceiveRaw(std::string& raw, std::string& body, int timeoutMs = 10000) {
        for (;;) {
            const size_t end = m_buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = m_buffer.find("Content-Length: ");
                const size_t length = std::stoul(m_buffer.substr(at + 16));
                if (m_buffer.size() >= end + 4 + length) {
                    raw = m_buffer.substr(0, end + 4 + length);
                    body = m_buffer.substr(end + 4, length);
                    m_buffer.erase(0, raw.size());
                    return true;
                }
            }
            if (platform::WaitReadable(m_conn, timeoutMs) != 1)
                return false;
            char chunk[65536];
            const long n = platform::ReceiveSome(m_conn, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // The next message that is not a poll ("WAIT", "RUNTIME UPDATE") nor a
    // runtime update report, which are answered as a front end does.
    std::string Receive() {
        std::string raw, body;
        while (ReceiveRaw(raw, body)) {
            if (body == "WAIT\r\n" || body == "RUNTIME UPDATE\r\n") {
                ++polls;
                continue;
            }
            if (body.rfind("RUNTIME UPDATE\r\n", 0) == 0) {
                ++runtimeUpdates;
                Send("RUNTIME UPDATE\r\n" + breakpoints);
                continue;
            }
            return body;
        }
        return std::string();
    }
    void Send(const std::string& body) {
        SendRaw("Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
    }
    void SendRaw(const std::string& bytes) {
        platform::SendAll(m_conn, bytes.data(), bytes.size());
    }
    // Waits until the program hangs up.
    bool HungUp(int timeoutMs = 10000) {
        std::string raw, body;
        while (ReceiveRaw(raw, body, timeoutMs)) {
        }
        char c;
        return platform::WaitReadable(m_conn, 0) == 1 && recv(m_conn, &c, 1, MSG_PEEK) == 0;
    }

    std::string breakpoints; // sent with every answer to a runtime update
    int polls = 0;
    int runtimeUpdates = 0;

private:
    int m_listen = platform::kInvalidSocket;
    int m_conn = platform::kInvalidSocket;
    bool m_listening = false;
    std::string m_buffer;
    std::thread m_thread;
};
