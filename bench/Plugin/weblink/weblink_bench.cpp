// The HTTP client plug-in's transfers and gzip streams against their peers.
// A loopback server in this process serves WEBLINK_BENCH_MB megabytes
// (default 50) with a Content-Length or in chunks of 1 KiB; both modes of
// the plug-in fetch them (the socket client and the libcurl request class),
// and so does the curl command line with its output discarded. Twice the
// size shows how the time grows. The gzip streams compress and decompress
// twice that size in memory against `gzip -6` and `gzip -d` on a file.
// Prints a table: seconds, MB/s, and the peer's time divided by ours where
// there is a peer. An argument "transfer" or "gzip" runs only that half. Goals: at least half of curl's throughput, twice the
// size in at most 2.2 times the time.

#include "gzip_stream.h"
#include "socket_http.h"
#include "win_http_request.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace QVB_PLUGIN;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a command line made here (no outside input); seconds, -1 on failure.
double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    return std::system(command.c_str()) == 0 ? Seconds(start) : -1;
}

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Data(size_t n) {
    std::string data(n, '\0');
    std::mt19937 random(7);
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t x = random();
        // Text with some noise: compressible like a real answer.
        data[i] = static_cast<char>('a' + x % 26);
        if (i + 1 < n) data[i + 1] = static_cast<char>(' ' + (x >> 8) % 64);
        if (i + 2 < n) data[i + 2] = 'e';
        if (i + 3 < n) data[i + 3] = ' ';
    }
    return data;
}

bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Serves GET /length/<MB> and /chunked/<MB>, one answer per connection.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::string& block) : m_block(block) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 16);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // 1 KiB chunks, a thousand of them in one piece of the stream.
        for (size_t i = 0; i < 1000; ++i)
            m_chunks += "400\r\n" + m_block.substr(i * 1024 % (m_block.size() - 1024), 1024) + "\r\n";
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    void Run() {
        while (!m_stop) {
            const int client = accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            std::thread([this, client] { Serve(client); }).detach();
        }
    }
    void Serve(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                close(client);
                return;
            }
            head.append(buffer, static_cast<size_t>(got));
        }
        const bool chunked = head.find("GET /chunked/") == 0;
        const size_t slash = head.find('/', 5);
        const size_t bytes = std::strtoul(head.c_str() + slash + 1, nullptr, 10) << 20;
        std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (chunked) {
            answer += "Transfer-Encoding: chunked\r\n\r\n";
            SendAll(client, answer.data(), answer.size());
            const size_t perPiece = 1000 * 1024;
            size_t sent = 0;
            while (sent + perPiece <= bytes) {
                if (!SendAll(client, m_chunks.data(), m_chunks.size()))
                    break;
                sent += perPiece;
            }
            std::string rest;
            for (; sent < bytes; sent += 1024)
                rest += "400\r\n" + m_block.substr(0, 1024) + "\r\n";
            rest += "0\r\n\r\n";
            SendAll(client, rest.data(), rest.size());
        } else {
            answer += "Content-Length: " + std::to_string(bytes) + "\r\n\r\n";
            SendAll(client, answer.data(), answer.size());
            for (size_t sent = 0; sent < bytes; sent += m_block.size())
                if (!SendAll(client, m_block.data(), std::min(m_block.size(), bytes - sent)))
                    break;
        }
        shutdown(client, SHUT_WR);
        while (recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        close(client);
    }

    std::string m_block;
    std::string m_chunks;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Best of five runs (the machine may be busy).
template <class F> double Best(F run) {
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        const double t = run();
        if (t >= 0 && (best < 0 || t < best))
            best = t;
    }
    return best;
}

double SocketFetch(const std::string& url, size_t expected) {
    SocketStream socket;
    SocketHttpClient client(socket);
    client.Open("GET", url);
    const auto start = std::chrono::steady_clock::now();
    client.Send("", 15);
    const double t = Seconds(start);
    return client.ReadyState() == 4 && client.ResponseText().size() == expected ? t : -1;
}

double CurlModeFetch(const std::string& url, size_t expected) {
    win_http_request request;
    request.SetUseIEProxy(false);
    request.Open("GET", url, "", "");
    const auto start = std::chrono::steady_clock::now();
    const bool ok = request.Send("", 0);
    const double t = Seconds(start);
    return ok && request.GetResponseText().size() == expected ? t : -1;
}

void Row(const char* what, double mb, double ours, double peer) {
    if (ours < 0) {
        std::printf("%-44s %8s\n", what, "failed");
        return;
    }
    std::printf("%-44s %8.3f %9.1f", what, ours, mb / ours);
    if (peer > 0)
        std::printf(" %9.3f %7.2f", peer, peer / ours);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // "transfer" or "gzip" runs only that half.
    const std::string only = argc > 1 ? argv[1] : "";
    const char* env = std::getenv("WEBLINK_BENCH_MB");
    const size_t mb = env && std::atoi(env) > 0 ? static_cast<size_t>(std::atoi(env)) : 50;
    const std::string block = Data(1 << 20);
    LoopbackServer server(block);
    const bool curl = Have("curl");
    std::printf("%-44s %8s %9s %9s %7s\n", "", "seconds", "MB/s", "peer s", "peer/us");

    for (const char* kind : {"length", "chunked"}) {
        if (only == "gzip")
            break;
        for (size_t size : {mb, 2 * mb}) {
            const std::string url = server.Url("/" + std::string(kind) + "/" + std::to_string(size));
            const size_t bytes = size << 20;
            const double peer = curl ? Best([&] {
                return TimeCommand("curl -s -o /dev/null '" + url + "'");
            }) : -1;
            char label[80];
            std::snprintf(label, sizeof label, "socket mode, %zu MB, %s", size, kind);
            Row(label, static_cast<double>(size), Best([&] { return SocketFetch(url, bytes); }), peer);
            std::snprintf(label, sizeof label, "libcurl mode, %zu MB, %s", size, kind);
            Row(label, static_cast<double>(size), Best([&] { return CurlModeFetch(url, bytes); }),
                peer);
        }
    }

    if (only == "transfer")
        return 0;
    // gzip of twice the size, both ways, against the command line on a file.
    const size_t gzipMb = 2 * mb;
    std::string text;
    text.reserve(gzipMb << 20);
    for (size_t i = 0; i < gzipMb; ++i)
        text += block;
    char folder[] = "/tmp/weblink-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string plain = std::string(folder) + "/data", packedFile = plain + ".gz";
    std::ofstream(plain, std::ios::binary) << text;
    QVMemBuffer packed;
    const double compress = Best([&] {
        QVMemReader source(text);
        QVMemWriter target(packed);
        const auto start = std::chrono::steady_clock::now();
        return QVCompress(6).Compress(&source, &target) ? Seconds(start) : -1;
    });
    const bool gzip = Have("gzip");
    const double gzip6 =
        gzip ? Best([&] { return TimeCommand("gzip -6 -c '" + plain + "' > '" + packedFile + "'"); })
             : -1;
    char label[80];
    std::snprintf(label, sizeof label, "gzip compress, %zu MB (peer gzip -6)", gzipMb);
    Row(label, static_cast<double>(gzipMb), compress, gzip6);
    const double decompress = Best([&] {
        QVMemReader source(packed);
        QVMemBuffer back;
        QVMemWriter target(back);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = QVCompress().Decompress(&source, &target) && back.size() == text.size();
        return ok ? Seconds(start) : -1;
    });
    const double gunzip =
        gzip ? Best([&] { return TimeCommand("gzip -d -c '" + packedFile + "' > /dev/null"); }) : -1;
    std::snprintf(label, sizeof label, "gzip decompress, %zu MB (peer gzip -d)", gzipMb);
    Row(label, static_cast<double>(gzipMb), decompress, gunzip);
    std::remove(plain.c_str());
    std::remove(packedFile.c_str());
    rmdir(folder);
    if (!curl)
        std::printf("(curl is missing: no transfer peer)\n");
    if (!gzip)
        std::printf("(gzip is missing: no compression peer)\n");
    return 0;
}
