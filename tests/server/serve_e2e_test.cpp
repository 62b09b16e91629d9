// The real program serving a scratch copy of tests/catalogs/server on a
// loopback port the system assigns, driven by curl and by raw sockets for
// exact bytes.
#include "tests/support/golden_scripts.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/settled_file.h"
#include "tests/support/varnel_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sys/resource.h>
#include <zlib.h>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kCatalogSource = VARNEL_SOURCE_DIR "/tests/catalogs/server";

// A scratch copy of the test catalogue with extra init-script lines.
class ServerCatalog {
public:
    explicit ServerCatalog(const std::string& settings = "") {
        fs::copy(kCatalogSource, dir_.path(), fs::copy_options::recursive);
        const std::string init = dir_.Read("scripts/INIT_CATALOG.b");
        std::string text = init;
        text.replace(text.find("// @SETTINGS@"), 13, settings);
        dir_.Write("scripts/INIT_CATALOG.b", text);
    }
    const std::string& path() const { return dir_.path(); }
    std::string Write(const std::string& rel, const std::string& bytes) const {
        return dir_.Write(rel, bytes);
    }
    std::string Read(const std::string& rel) const { return dir_.Read(rel); }

private:
    ScratchDir dir_;
};

struct Reply {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name)
                return v;
        return "<none>";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& h : headers)
            out.push_back(h.first);
        return out;
    }
};

Reply ParseReply(const std::string& bytes) {
    Reply r;
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos)
        return r;
    std::string head = bytes.substr(0, end + 2);
    r.body = bytes.substr(end + 4);
    size_t at = head.find("\r\n");
    r.statusLine = head.substr(0, at);
    at += 2;
    while (at < head.size()) {
        const size_t e = head.find("\r\n", at);
        const std::string line = head.substr(at, e - at);
        const size_t colon = line.find(':');
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        at = e + 2;
    }
    return r;
}

std::string Inflate(const std::string& data, int windowBits) {
    z_stream z{};
    inflateInit2(&z, windowBits);
    std::string out;
    char buf[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<inflate failed>";
}

std::string PageOf(size_t n) {
    std::string page = "<html><body>";
    while (page.size() < n - 15)
        page += "catalogue page text ";
    page.resize(n - 15);
    return page + "</body></html>\n";
}

const std::vector<std::string> kErrorHeaderOrder{
    "Cache-Control", "Connection",      "Content-Length",  "Content-Type",
    "Date",          "X-Content-Type-Options", "X-Frame-Options", "X-XSS-Protection"};

} // namespace

TEST(ServeE2E, MissingFileGetsTheExactErrorReply) {
    ServerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const Reply r = ParseReply(Curl({}, server.url("/no/such/file.html?x=1")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.names(), kErrorHeaderOrder);
    EXPECT_EQ(r.body, "HTTP/1.1 404 Not Found\r\nURL: /no/such/file.html?x=1");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.header("Cache-Control"), "public, max-age=3600");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(std::regex_match(r.header("Date"),
                                 std::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} "
                                            "\\d\\d:\\d\\d:\\d\\d GMT")))
        << r.header("Date");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, FoldersRedirectAndServeTheirIndex) {
    ServerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Reply r = ParseReply(Curl({}, server.url("/sub")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(r.header("Location"), "/sub/");
    EXPECT_EQ(r.body, "Redirect to /sub/");
    r = ParseReply(Curl({}, server.url("/sub?a=1&b=2")));
    EXPECT_EQ(r.header("Location"), "/sub/?a=1&b=2");
    r = ParseReply(Curl({}, server.url("/sub/")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "<html><body>sub index</body></html>\n");
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    // A folder without index file is not listed.
    r = ParseReply(Curl({}, server.url("/folder/")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
}

TEST(ServeE2E, FilesCarryTheirMimeTypeOptions) {
    ServerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Reply css = ParseReply(Curl({}, server.url("/style.css")));
    EXPECT_EQ(css.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(css.header("Content-Type"), "text/css");
    EXPECT_EQ(css.header("Cache-Control"), "public, max-age=60");
    EXPECT_EQ(css.body, "body { color: black; }\n");
    EXPECT_NE(css.header("Last-Modified"), "<none>");
    EXPECT_EQ(css.names(),
              (std::vector<std::string>{"Cache-Control", "Connection", "Content-Length",
                                        "Content-Type", "Date", "Expires", "Last-Modified",
                                        "X-Content-Type-Options", "X-Frame-Options",
                                        "X-XSS-Protection"}));
    // Without an entry under MIMETYPE: text/plain for ten minutes.
    Reply txt = ParseReply(Curl({}, server.url("/hello.txt")));
    EXPECT_EQ(txt.header("Content-Type"), "text/plain");
    EXPECT_EQ(txt.header("Cache-Control"), "public, max-age=600");
    EXPECT_EQ(txt.body, "hello from the document root\n");
}

TEST(ServeE2E, CompressesOnlyAllowedFilesOfTwoKilobytesOrMore) {
    ServerCatalog catalog;
    const std::string page = PageOf(5000);
    catalog.Write("html/big.html", page);
    catalog.Write("html/small.html", PageOf(2047));
    catalog.Write("html/big.txt", page);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    // gzip when the client names only gzip; curl decodes it.
    Reply gz = ParseReply(Curl({"-H", "Accept-Encoding: gzip"}, server.url("/big.html")));
    EXPECT_EQ(gz.header("Content-Encoding"), "gzip");
    EXPECT_EQ(Inflate(gz.body, 31), page);
    EXPECT_EQ(gz.header("Content-Length"), std::to_string(gz.body.size()));
    // Deflate (the zlib format) is preferred when both are accepted.
    Reply df = ParseReply(RawExchange(server.port(),
                                      "GET /big.html HTTP/1.1\r\nHost: localhost\r\n"
                                      "Accept-Encoding: gzip, deflate\r\n\r\n"));
    EXPECT_EQ(df.header("Content-Encoding"), "deflate");
    EXPECT_EQ(Inflate(df.body, 15), page);
    // Below 2048 bytes, or without the GZIP_ENCODING option: plain.
    Reply small = ParseReply(Curl({"-H", "Accept-Encoding: gzip"}, server.url("/small.html")));
    EXPECT_EQ(small.header("Content-Encoding"), "<none>");
    EXPECT_EQ(small.body.size(), 2047u);
    Reply txt = ParseReply(Curl({"-H", "Accept-Encoding: gzip"}, server.url("/big.txt")));
    EXPECT_EQ(txt.header("Content-Encoding"), "<none>");
    EXPECT_EQ(txt.body, page);
}

TEST(ServeE2E, HeadAndKeepAliveOnlyOnRequest) {
    ServerCatalog catalog;
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    bool closed = false;
    Reply head = ParseReply(RawExchange(server.port(), "HEAD /hello.txt HTTP/1.1\r\nHost: localhost\r\n\r\n",
                                        10000, &closed));
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.header("Content-Length"), "29");
    EXPECT_EQ(head.body, "");
    EXPECT_TRUE(closed);
    // HTTP/1.0 requests get HTTP/1.1 replies too.
    Reply old = ParseReply(RawExchange(server.port(), "GET /hello.txt HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(old.statusLine, "HTTP/1.1 200 OK");

    const int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n");
    Reply first = ParseReply(ReadOneReply(fd, 10000));
    // The connection stays open: nothing more, and no end of stream.
    EXPECT_EQ(ReadUntilClosed(fd, 300, &closed), "");
    EXPECT_FALSE(closed);
    EXPECT_EQ(first.header("Connection"), "keep-alive");
    EXPECT_EQ(first.body, "hello from the document root\n");
    SendAllBytes(fd, "GET /style.css HTTP/1.1\r\nHost: localhost\r\n\r\n");
    Reply second = ParseReply(ReadUntilClosed(fd, 10000, &closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(second.header("Connection"), "close");
    EXPECT_EQ(second.body, "body { color: black; }\n");
    close(fd);
}

TEST(ServeE2E, RequestsSentTogetherAreAnsweredInOrder) {
    for (const char* pipelining : {"false", "true"}) {
        ServerCatalog catalog(std::string("setbool(\"PIPELINING\", \"CATALOG.SOCKETSERVER\", ") +
                              pipelining + ");");
        VarnelServer server(kVarnelProgram, catalog.path());
        ASSERT_GT(server.port(), 0) << server.output();
        bool closed = false;
        const std::string both = RawExchange(
            server.port(),
            "GET /hello.txt HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"
            "GET /style.css HTTP/1.1\r\n\r\n",
            10000, &closed);
        EXPECT_TRUE(closed) << pipelining;
        const size_t second = both.find("HTTP/1.1 200 OK", 10);
        ASSERT_NE(second, std::string::npos) << pipelining << both;
        EXPECT_EQ(ParseReply(both.substr(0, second)).body, "hello from the document root\n");
        EXPECT_EQ(ParseReply(both.substr(second)).body, "body { color: black; }\n");
    }
}

TEST(ServeE2E, IdleConnectionsGetTheTimeoutReply) {
    ServerCatalog catalog("setint(\"SOCKET_TIMEOUT\", \"CATALOG.SOCKETSERVER\", 1);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    bool closed = false;
    const Reply r = ParseReply(ReadUntilClosed(fd, 8000, &closed));
    close(fd);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(r.body, "HTTP/1.1 408 Request Timeout\r\nURL: ");
    EXPECT_TRUE(closed);
}

TEST(ServeE2E, ATakenPortMakesTheServerSearchTheNextOne) {
    // Hold a port on the loopback address.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    const int taken = ntohs(addr.sin_port);
    if (taken >= 65000)
        GTEST_SKIP() << "the system gave a port at the end of the range";
    ServerCatalog catalog("setint(\"PORT\", \"CATALOG\", " + std::to_string(taken) + ");");
    VarnelServer server(kVarnelProgram, catalog.path());
    close(holder);
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_GT(server.port(), taken);
    EXPECT_EQ(ParseReply(Curl({}, server.url("/hello.txt"))).statusLine, "HTTP/1.1 200 OK");
}

// The event loops share the port among their own listening sockets, yet
// a port that another program shares out itself (a socket of the same
// user with SO_REUSEPORT) or that another Varnel serves is taken: the
// server searches on and leaves the holder every connection.
TEST(ServeE2E, APortThatSharesOrServesAlreadyIsNotJoined) {
    ServerCatalog firstCatalog;
    firstCatalog.Write("html/hello.txt", "the first server\n");
    VarnelServer first(kVarnelProgram, firstCatalog.path());
    ASSERT_GT(first.port(), 0) << first.output();
    const int shared = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(shared, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(shared, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(shared, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(shared, 64), 0);
    socklen_t len = sizeof addr;
    getsockname(shared, reinterpret_cast<sockaddr*>(&addr), &len);
    const struct {
        const char* holder;
        int port;
    } cases[] = {{"a socket with SO_REUSEPORT", ntohs(addr.sin_port)},
                 {"another Varnel", first.port()}};
    for (const auto& c : cases) {
        if (c.port >= 65000)
            continue; // no room above it to search
        ServerCatalog catalog("setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 3);\n"
                              "setint(\"PORT\", \"CATALOG\", " +
                              std::to_string(c.port) + ");");
        VarnelServer server(kVarnelProgram, catalog.path());
        ASSERT_GT(server.port(), 0) << server.output();
        EXPECT_GT(server.port(), c.port) << c.holder;
        EXPECT_EQ(ParseReply(Curl({}, server.url("/hello.txt"))).body,
                  "hello from the document root\n");
        EXPECT_EQ(server.Stop(), 0);
    }
    // Every connection to the first server's port still reaches it.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ParseReply(RawExchange(first.port(),
                                         "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\n\r\n",
                                         20000))
                      .body,
                  "the first server\n")
            << i;
    close(shared);
    EXPECT_EQ(first.Stop(), 0);
}

TEST(ServeE2E, AccessLogLinesMaskSessionIds) {
    ServerCatalog catalog(
        "setbool(\"ENABLE_DEF\", \"CATALOG.LOGGING\", true);\n"
        "setstring(\"FILE_DEF\", \"CATALOG.LOGGING\", \"access.log\");\n"
        "setstring(\"TRUSTED_PROXIES\", \"CATALOG.SOCKETSERVER\", \"127.0.0.1\");");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Curl({}, server.url("/gone.html?sessionid=SN0123abcdef&x=1"));
    Curl({}, server.url("/hello.txt"));
    Curl({"-H", "X-Forwarded-For: 10.1.2.3, 127.0.0.1"}, server.url("/hello.txt"));
    server.Stop();
    const std::string log = catalog.Read("access.log");
    const std::regex line(
        "127\\.0\\.0\\.1 - - \\[\\d\\d/[A-Z][a-z]{2}/\\d{4}:\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\] "
        "\"GET /gone\\.html\\?sessionid=\\*\\*\\*&x=1 HTTP/1\\.1\" 404 -\n"
        "127\\.0\\.0\\.1 - - \\[[^\\]]*\\] \"GET /hello\\.txt HTTP/1\\.1\" 200 29\n"
        "10\\.1\\.2\\.3 - - \\[[^\\]]*\\] \"GET /hello\\.txt HTTP/1\\.1\" 200 29\n");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
    EXPECT_EQ(log.find("SN0123abcdef"), std::string::npos);
}

// A trusted proxy appends the address it got the request from, so only the
// rightmost entry that no trusted proxy wrote names the client, and only an
// IP address counts. A request line with a bare line end writes no line of
// its own into either log.
TEST(ServeE2E, ForwardedForAndBareLineEndsCannotForgeLogLines) {
    ServerCatalog catalog(
        "setbool(\"ENABLE_DEF\", \"CATALOG.LOGGING\", true);\n"
        "setstring(\"FILE_DEF\", \"CATALOG.LOGGING\", \"access.log\");\n"
        "logtracestate(true);\nlogtraceautoflush(true);\n"
        "setstring(\"TRUSTED_PROXIES\", \"CATALOG.SOCKETSERVER\", \"127.0.0.1 192.0.2.9\");");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    for (const char* list : {"6.6.6.6, 10.1.2.3", "10.1.2.3, 192.0.2.9", "6.6.6.6, forged-name",
                             "192.0.2.9", "6.6.6.6, [2001:db8::1]:4711"})
        Curl({"-H", std::string("X-Forwarded-For: ") + list}, server.url("/hello.txt"));
    const Reply r = ParseReply(RawExchange(
        server.port(), "GET /hello.txt\n6.6.6.6 - - [forged] \"GET / HTTP/1.1\" 200 1 HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request");
    server.Stop();
    const std::string access = catalog.Read("access.log");
    const std::regex line("(\\S+) - - \\[[^\\]\n]*\\] \"[^\n]*\" \\d+ [-0-9]+\n");
    std::vector<std::string> clients;
    for (std::sregex_iterator it(access.begin(), access.end(), line), end; it != end; ++it)
        clients.push_back((*it)[1]);
    EXPECT_THAT(clients, ElementsAre("10.1.2.3", "10.1.2.3", "127.0.0.1", "127.0.0.1",
                                     "2001:db8::1", "127.0.0.1"))
        << access;
    EXPECT_EQ(std::count(access.begin(), access.end(), '\n'), 6) << access;
    EXPECT_EQ(access.find("\n6.6.6.6"), std::string::npos) << access;
    const std::string log = catalog.Read("logfile.txt");
    EXPECT_EQ(log.find("\n6.6.6.6 - - [forged]"), std::string::npos) << log;
}

// A server that listens on loopback only answers requests for loopback
// names and the allowed hosts; a page that made its own name resolve to
// 127.0.0.1 gets nothing. Requests without Host are served as before.
TEST(ServeE2E, ALoopbackServerAnswersOnlyItsOwnHostNames) {
    ServerCatalog catalog(
        "setstring(\"ALLOWED_HOSTS\", \"CATALOG.SOCKETSERVER\", \"shop.example, Kiosk\");");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string hostLine;
        const char* statusLine;
    } cases[] = {
        {"Host: localhost:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: 127.9.8.7\r\n", "HTTP/1.1 200 OK"},
        {"Host: [::1]:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: app.localhost\r\n", "HTTP/1.1 200 OK"},
        {"Host: SHOP.example:" + port + "\r\n", "HTTP/1.1 200 OK"},
        {"Host: kiosk\r\n", "HTTP/1.1 200 OK"},
        {"", "HTTP/1.1 200 OK"},
        {"Host: attacker.example:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: 10.0.0.1\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"Host: localhost.attacker.example\r\n", "HTTP/1.1 421 Misdirected Request"},
    };
    for (const Case& c : cases) {
        for (const char* target : {"/hello.txt", "/server_state_info"}) {
            const Reply r = ParseReply(RawExchange(
                server.port(), std::string("GET ") + target + " HTTP/1.1\r\n" + c.hostLine + "\r\n"));
            EXPECT_EQ(r.statusLine, c.statusLine) << c.hostLine << target;
            if (std::string(c.statusLine).find("421") != std::string::npos) {
                EXPECT_EQ(r.body.find("from the document root"), std::string::npos) << r.body;
                EXPECT_EQ(r.body.find("sessionData"), std::string::npos) << r.body;
            }
        }
    }
    EXPECT_EQ(server.Stop(), 0);
}

// Session ids hidden by percent escapes or the hexadecimal form of posted
// values, and the credentials of received requests, reach neither log.
TEST(ServeE2E, LogsMaskEncodedIdsAndReceivedSecrets) {
    ServerCatalog catalog(
        "setbool(\"ENABLE_DEF\", \"CATALOG.LOGGING\", true);\n"
        "setstring(\"FILE_DEF\", \"CATALOG.LOGGING\", \"access.log\");\n"
        "logtracestate(true);\nlogtraceautoflush(true);\n"
        "setbool(\"LOG_RECV_DATA\", \"CATALOG.SOCKETSERVER\", true);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string digits = "00112233445566778899aabbccddeeff";
    auto hex = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", c);
            out += pair;
        }
        return out;
    };
    Curl({}, server.url("/gone.html?x=%53N" + digits));
    const std::string form = "__qvsubmit_values_utf8__=" + hex("sessionid") + "=" +
                             hex("SN" + digits) + "%26" + hex("password") + "%3D" +
                             hex("hunter2");
    Curl({"-H", "Cookie: token=cookie-value", "-H", "Authorization: Basic YWxhZGRpbjpzZXNhbWU=",
          "--data-binary", form + "&pwd=plainsecret"},
         server.url("/qvia"));
    server.Stop();
    const std::string access = catalog.Read("access.log");
    const std::string log = catalog.Read("logfile.txt");
    EXPECT_THAT(log, HasSubstr("RecvData")) << log;
    for (const std::string& secret :
         {digits, hex(digits), hex("hunter2"), std::string("plainsecret"),
          std::string("cookie-value"), std::string("YWxhZGRpbjpzZXNhbWU=")}) {
        EXPECT_EQ(access.find(secret), std::string::npos) << secret << "\n" << access;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
}

TEST(ServeE2E, ForwardedForFromAnUntrustedPeerIsIgnored) {
    ServerCatalog catalog(
        "setbool(\"ENABLE_DEF\", \"CATALOG.LOGGING\", true);\n"
        "setstring(\"FILE_DEF\", \"CATALOG.LOGGING\", \"access.log\");\n"
        "setstring(\"TRUSTED_PROXIES\", \"CATALOG.SOCKETSERVER\", \"192.0.2.7\");");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Curl({"-H", "X-Forwarded-For: 10.1.2.3"}, server.url("/hello.txt"));
    server.Stop();
    EXPECT_THAT(catalog.Read("access.log"), StartsWith("127.0.0.1 - - ["));
}

TEST(ServeE2E, BadRequestsGetTheirRefusal) {
    ServerCatalog catalog("setint(\"MAX_REQUEST_BODY_SIZE\", \"CATALOG.SOCKETSERVER\", 1000);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    struct Case {
        const char* request;
        const char* statusLine;
    } cases[] = {
        {"GET hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET C:/windows HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        // bare line ends in the request line or a header line
        {"GET /hello.txt\nX-Forged: 1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /hello.txt\rX HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /hello.txt HTTP/1.1\r\nX-A: 1\nX-B: 2\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required"},
        {"POST /x HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large"},
        {"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         "HTTP/1.1 413 Request Entity Too Large"},
        {"DELETE /hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"POST /hello.txt HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        bool closed = false;
        const Reply r = ParseReply(RawExchange(server.port(), c.request, 10000, &closed));
        EXPECT_EQ(r.statusLine, c.statusLine) << c.request;
        EXPECT_EQ(r.header("Connection"), "close") << c.request;
        EXPECT_TRUE(closed) << c.request;
    }
    // A head that does not end within 16 KiB: the connection closes
    // without a reply.
    std::string endless = "GET /hello.txt HTTP/1.1\r\n";
    while (endless.size() < 17 * 1024)
        endless += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    bool closed = false;
    EXPECT_EQ(RawExchange(server.port(), endless, 10000, &closed), "");
    EXPECT_TRUE(closed);
    // Clients that vanish in the middle of a head or of a body.
    for (const char* part : {"GET /hel", "POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc"}) {
        const int fd = ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        SendAllBytes(fd, part);
        close(fd);
    }
    // The server still answers.
    EXPECT_EQ(ParseReply(Curl({}, server.url("/hello.txt"))).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, NothingOutsideTheDocumentRootIsServed) {
    ServerCatalog catalog;
    catalog.Write("secret.txt", "outside\n");
    fs::create_symlink(catalog.path() + "/secret.txt", catalog.path() + "/html/link.txt");
    fs::create_directory_symlink(catalog.path() + "/scripts", catalog.path() + "/html/scripts");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    for (const char* path : {"/link.txt", "/scripts/INIT_CATALOG.b", "/../secret.txt",
                             "/%2e%2e/secret.txt", "/sub/..%2f..%2fsecret.txt",
                             "/sub/..%5c..%5csecret.txt", "//etc/passwd", "/%00hello.txt"}) {
        const Reply r = ParseReply(RawExchange(server.port(), std::string("GET ") + path +
                                                                  " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found") << path;
        EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
    }
    // Inside the root, ".." that stays below it is fine.
    EXPECT_EQ(ParseReply(RawExchange(server.port(), "GET /sub/../hello.txt HTTP/1.1\r\n\r\n")).body,
              "hello from the document root\n");
}

// A file served once is looked up again when what its path names changes:
// the file or a folder on its way replaced by a link out of the root, or
// the file gone.
TEST(ServeE2E, AServedPathIsCheckedAgainWhenItChanges) {
    ServerCatalog catalog;
    catalog.Write("outside/kept.txt", "outside\n");
    catalog.Write("outside/deep/kept.txt", "outside\n");
    const std::string html = catalog.path() + "/html";
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    auto get = [&](const char* path) {
        return ParseReply(RawExchange(server.port(), std::string("GET ") + path +
                                                         " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    };
    const struct {
        const char* path;
        std::function<void()> change;
    } cases[] = {
        {"/kept.txt",
         [&] {
             fs::remove(html + "/kept.txt");
             fs::create_symlink(catalog.path() + "/outside/kept.txt", html + "/kept.txt");
         }},
        {"/deep/kept.txt",
         [&] {
             fs::remove_all(html + "/deep");
             fs::create_directory_symlink(catalog.path() + "/outside/deep", html + "/deep");
         }},
        {"/gone.txt", [&] { fs::remove(html + "/gone.txt"); }},
    };
    catalog.Write("html/kept.txt", "inside\n");
    catalog.Write("html/deep/kept.txt", "inside\n");
    catalog.Write("html/gone.txt", "inside\n");
    for (const auto& c : cases) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(get(c.path).body, "inside\n") << c.path;
        c.change();
        const Reply r = get(c.path);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found") << c.path;
        EXPECT_EQ(r.body.find("outside"), std::string::npos) << c.path;
    }
    // A file written anew is served with its new bytes.
    catalog.Write("html/again.txt", "first\n");
    EXPECT_EQ(get("/again.txt").body, "first\n");
    catalog.Write("html/again.txt", "second, longer\n");
    EXPECT_EQ(get("/again.txt").body, "second, longer\n");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, SmallFilesKeptInMemoryFollowEveryChange) {
    ServerCatalog catalog;
    const std::string html = catalog.path() + "/html";
    catalog.Write("outside/swap.txt", "outside\n");
    // Written before the start and settled: the server keeps their bytes.
    for (const char* name : {"same.txt", "grow.txt", "swap.txt"})
        ASSERT_TRUE(WaitUntilSettled(catalog.Write(std::string("html/") + name, "inside\n")));
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    auto get = [&](const std::string& path) {
        return ParseReply(RawExchange(server.port(),
                                      "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    };
    const struct {
        const char* path;
        std::function<void()> change;
        const char* status;
        const char* body;
    } cases[] = {
        {"/same.txt", [&] { catalog.Write("html/same.txt", "change\n"); }, "200 OK", "change\n"},
        {"/grow.txt", [&] { catalog.Write("html/grow.txt", "a longer text\n"); }, "200 OK",
         "a longer text\n"},
        {"/swap.txt",
         [&] {
             fs::remove(html + "/swap.txt");
             fs::create_symlink(catalog.path() + "/outside/swap.txt", html + "/swap.txt");
         },
         "404 Not Found", nullptr},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            const Reply r = get(c.path);
            EXPECT_EQ(r.body, "inside\n") << c.path;
            EXPECT_EQ(r.header("Content-Length"), "7") << c.path;
        }
        c.change();
        for (int i = 0; i < 2; ++i) {
            const Reply r = get(c.path);
            EXPECT_EQ(r.statusLine, std::string("HTTP/1.1 ") + c.status) << c.path;
            if (c.body) {
                EXPECT_EQ(r.body, c.body) << c.path;
            }
            EXPECT_EQ(r.body.find("outside"), std::string::npos) << c.path;
        }
    }
    // A head of a kept file: its length and Last-Modified, no body.
    const std::string head =
        RawExchange(server.port(), "HEAD /same.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const Reply r = ParseReply(head);
    EXPECT_EQ(r.header("Content-Length"), "7");
    EXPECT_NE(r.header("Last-Modified"), "<none>");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, AliasFoldersAreServedUnderTheirPrefix) {
    ServerCatalog catalog(
        "setstring(\"NAME\", \"CATALOG.ALIAS[0]\", \"pics\");\n"
        "setstring(\"PATH\", \"CATALOG.ALIAS[0]\", \"$PROGDIR$/pictures\");");
    catalog.Write("pictures/a b.txt", "aliased\n");
    catalog.Write("pictures/deep/c.txt", "deep\n");
    catalog.Write("secret.txt", "outside\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_EQ(ParseReply(Curl({}, server.url("/pics/a%20b.txt"))).body, "aliased\n");
    EXPECT_EQ(ParseReply(Curl({}, server.url("/pics/deep/c.txt"))).body, "deep\n");
    const Reply folder = ParseReply(Curl({}, server.url("/pics/deep")));
    EXPECT_EQ(folder.header("Location"), "/pics/deep/");
    for (const char* path : {"/pics/../secret.txt", "/pics/%2e%2e/secret.txt", "/pics"}) {
        const Reply r = ParseReply(
            RawExchange(server.port(), std::string("GET ") + path + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found") << path;
    }
}

TEST(ServeE2E, AClientThatStopsReadingDoesNotStallOthers) {
    ServerCatalog catalog;
    catalog.Write("html/huge.bin", std::string(32 * 1024 * 1024, 'x'));
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const int stalled = ConnectLoopback(server.port());
    ASSERT_GE(stalled, 0);
    int small = 4096;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    SendAllBytes(stalled, "GET /huge.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ParseReply(RawExchange(server.port(), "GET /hello.txt HTTP/1.1\r\n\r\n")).body,
                  "hello from the document root\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    close(stalled);
    EXPECT_EQ(server.Stop(), 0);
}

// A reply small enough for the worker to send itself (below ten blocks),
// to a client that stops reading: the worker gives the connection back,
// so the only file thread serves others, and the stalled client still
// gets every byte once it reads again.
TEST(ServeE2E, AStalledDirectSendFreesItsWorker) {
    ServerCatalog catalog("setint(\"THREADS\", \"CATALOG.SOCKETSERVER\", 1);\n"
                          "setint(\"TCP_BLOCKSIZE\", \"CATALOG.SOCKETSERVER\", 1048576);");
    std::string big(8 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    catalog.Write("html/big.bin", big);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const int stalled = ConnectLoopback(server.port());
    ASSERT_GE(stalled, 0);
    // Far less than the file, yet a window the file can later flow through.
    int window = 262144;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    SendAllBytes(stalled, "GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ParseReply(RawExchange(server.port(), "GET /hello.txt HTTP/1.1\r\n\r\n", 5000))
                      .body,
                  "hello from the document root\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const Reply r = ParseReply(ReadOneReply(stalled, 20000));
    EXPECT_EQ(r.header("Content-Length"), std::to_string(big.size()));
    EXPECT_TRUE(r.body == big) << r.body.size();
    close(stalled);
    EXPECT_EQ(server.Stop(), 0);
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// More trickling clients than the server has descriptors for: with the
// default cap the server stops accepting below its descriptor limit; with
// a cap above the limit it runs out and backs off. Either way accept
// failures are logged at most once a second, and once the crowd leaves a
// normal client is served again.
TEST(ServeE2E, MoreClientsThanDescriptorsNeitherSpinNorLockOut) {
    const struct {
        const char* settings;
        const char* firstSign; // the log line that shows the crowd arrived
        size_t failuresAllowed; // accept-failure lines in the 3 s watched
    } cases[] = {
        {"", "connections, the limit: new connections wait]", 0},
        {"setint(\"MAX_CONNECTIONS\", \"CATALOG.SOCKETSERVER\", 100000);", "accept failed", 4},
    };
    for (const auto& c : cases) {
        ServerCatalog catalog(std::string("logtracestate(true);\nlogtraceautoflush(true);\n") +
                              c.settings);
        rlimit own{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
        rlimit low = own;
        low.rlim_cur = 128;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        VarnelServer server(kVarnelProgram, catalog.path());
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
        ASSERT_GT(server.port(), 0) << server.output();
        std::vector<int> crowd;
        for (int i = 0; i < 200; ++i)
            if (const int fd = ConnectLoopback(server.port()); fd >= 0) {
                SendAllBytes(fd, "GET /hello.txt HTTP/1.1\r\n");
                crowd.push_back(fd);
            }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (catalog.Read("logfile.txt").find(c.firstSign) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string before = catalog.Read("logfile.txt");
        ASSERT_NE(before.find(c.firstSign), std::string::npos) << c.settings;
        // The rate is what is watched here, so the wait is a fixed window.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::string after = catalog.Read("logfile.txt");
        EXPECT_LE(CountOf(after, "accept failed") - CountOf(before, "accept failed"),
                  c.failuresAllowed)
            << c.settings;
        for (const int fd : crowd)
            close(fd);
        const Reply r = ParseReply(
            RawExchange(server.port(), "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\n\r\n", 20000));
        EXPECT_EQ(r.body, "hello from the document root\n") << c.settings;
        EXPECT_EQ(server.Stop(), 0);
    }
}

// A head has HEAD_TIMEOUT seconds from its first byte: one trickled in a
// byte at a time is cut off, however short the gaps, while a client that
// is slow to begin its request, or its next one, is served.
TEST(ServeE2E, AHeadMustBeCompleteWithinItsDeadline) {
    ServerCatalog catalog("setint(\"HEAD_TIMEOUT\", \"CATALOG.SOCKETSERVER\", 1);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string request =
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";
    const int patient = ConnectLoopback(server.port());
    ASSERT_GE(patient, 0);
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(SendAllBytes(patient, request));
        EXPECT_EQ(ParseReply(ReadOneReply(patient, 10000)).body, "hello from the document root\n")
            << i;
    }
    close(patient);

    const int slow = ConnectLoopback(server.port());
    ASSERT_GE(slow, 0);
    const std::string head = "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nX-Padding: " +
                             std::string(120, 'p') + "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string got;
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        if (send(slow, head.data() + i, 1, MSG_NOSIGNAL) != 1)
            closed = true;
        pollfd p{slow, POLLIN, 0};
        if (!closed && poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = recv(slow, buf, sizeof buf, 0);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else
                closed = true;
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    close(slow);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "");
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, StopSignalsEndTheProgramCleanly) {
    ServerCatalog catalog;
    {
        VarnelServer server(kVarnelProgram, catalog.path());
        ASSERT_GT(server.port(), 0) << server.output();
        EXPECT_EQ(server.Stop(SIGINT), 0);
    }
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServeE2E, FileRequestLogLinesShowRequestsWithMaskedSessionIds) {
    ServerCatalog catalog(
        "logtracestate(true);\nlogtraceautoflush(true);\n"
        "setbool(\"LOG_FILE_REQUESTS\", \"CATALOG.SOCKETSERVER\", true);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Curl({}, server.url("/hello.txt"));
    Curl({}, server.url("/none?sessionid=SNfeedbeef"));
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = catalog.Read("logfile.txt");
    EXPECT_THAT(log, HasSubstr("[SOCKETSERVER: listening on port: " +
                               std::to_string(server.port()) + "]"));
    EXPECT_THAT(log, HasSubstr("[SOCKETSERVER: server ready]"));
    EXPECT_THAT(log, HasSubstr("[SOCKETSERVER: new socket: 127.0.0.1:"));
    EXPECT_THAT(log, HasSubstr(", size 29, thread "));
    EXPECT_THAT(log, HasSubstr("/html/hello.txt]"));
    EXPECT_THAT(log, HasSubstr("[SOCKETSERVER: request error: 404 Not Found, url "
                               "/none?sessionid=***]"));
    EXPECT_EQ(log.find("feedbeef"), std::string::npos);
    EXPECT_THAT(log, HasSubstr("[SOCKETSERVER: shutdown...]"));
    EXPECT_THAT(log, HasSubstr("[CWorkQueue: worker thread(s) destroyed.]"));
}

TEST(ServeE2E, BatchModeEndsAfterTheStart) {
    ServerCatalog catalog("setbool(\"BATCHMODE\", \"CATALOG\", true);");
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ServeE2E, AMissingInitScriptEndsTheStart) {
    ServerCatalog catalog;
    fs::remove(catalog.path() + "/scripts/INIT_CATALOG.b");
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("init script"));
    EXPECT_THAT(catalog.Read("logfile.txt"),
                HasSubstr("[Error: init script missing or unreadable (encrypted)]"));
}

TEST(ServeE2E, TheDemoCatalogueServesItsConfigurator) {
    // The demo runs from its own folder, writing only into the user's folders
    // (here the scratch folder's), on a port the system assigns.
    ScratchDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The chart's fontconfig cache lives until the process ends.
    setenv("LSAN_OPTIONS",
           "suppressions=" VARNEL_SOURCE_DIR "/tests/Plugin/qvplot/data/lsan-fontconfig.supp", 1);
    VarnelServer server(kVarnelProgram, VARNEL_SOURCE_DIR "/examples/demo");
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_EQ(server.output().rfind(
                  "Varnel: serving http://localhost:" + std::to_string(server.port()) + "/\n", 0),
              0u)
        << server.output();
    const Reply page = ParseReply(Curl({"--compressed"}, server.url("/")));
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
    EXPECT_THAT(page.body, HasSubstr("href=\"/qvia?start=1\""));
    EXPECT_TRUE(fs::exists(dir.path() + "/VarnelDemo/demo.sqlite"));
    // Its link starts a session on the fan's configurator: price and type code
    // of the default choices at once.
    const Reply fan = ParseReply(Curl({"--compressed"}, server.url("/qvia?start=1")));
    EXPECT_TRUE(std::regex_search(fan.body, std::regex("id=\"price\"[^>]*>160.00 EUR<"))) << fan.body;
    EXPECT_TRUE(std::regex_search(fan.body, std::regex("id=\"typecode\"[^>]*>AX250-A-1400<")));
    EXPECT_THAT(fan.body, HasSubstr("src=\"data:image/png;base64,"));
    EXPECT_EQ(server.Stop(SIGINT), 0);
}

// ---- scripts and the status report ------------------------------------

namespace {

const char kHandler[] = R"(#mode(ecma)
var p = this.URL_PATH;
if (p == "/h/plain") {
    this.RESULT = "hello " + this.URL_PARAM;
    this.MIMETYPE = "text/x-test";
    this.ADDITIONAL_HEADER = "X-One: 1\r\nbad line\r\nX Two: 2\r\nX-Three: 3\r\n";
    return 1;
}
if (p == "/h/split") { this.RESULT = "x"; this.MIMETYPE = "text/html\r\nX-Injected: 1\r\n\r\nforged"; return 1; }
if (p == "/h/splitlf") { this.RESULT = "y"; this.MIMETYPE = "text/html\nX-Injected: 2"; return 1; }
if (p == "/h/b64") { this.RESULT = "aGkAdGhlcmU="; this.RESULT_ENCODING = "BASE64"; return 1; }
if (p == "/h/redirect") return 302;
if (p == "/h/nocontent") { this.RESULT = "dropped"; return 204; }
if (p == "/h/empty204") return 204;
if (p == "/h/empty304") { this.ADDITIONAL_HEADER = "ETag: \"v1\"\r\n"; return 304; }
if (p == "/h/body") { this.RESULT = this.CONTENT_ENCODING + ":" + this.CONTENT; return 1; }
if (p == "/h/fail") { this.RESULT = "partial"; undefined_function_call(); }
return 0;
)";

} // namespace

TEST(ServeE2E, StatusReportIsJsonInItsKeyOrder) {
    ServerCatalog catalog("setstring(\"NAME\", \"CATALOG\", \"Cat \\\"A\\\" \\\\ x\\tz\");");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const Reply r = ParseReply(Curl({}, server.url("/server_state_info")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    const std::regex shape(
        "\\{\"sessionData\":\\[\\],\n\"nSessions\":0,\n\"lastAccess\":-1,\n"
        "\"nSessionsTotal\":0,\n\"requestRuntime\":-1,\n\"serverRuntime\":[0-9.e+-]+,\n"
        "\"mainQueueSize\":\\d+,\n\"fileQueueSize\":\\d+,\n\"bkgrQueueSize\":\\d+,\n"
        "\"processMemory\":[1-9]\\d*,\n\"revision\":\"[^\"]+\",\n\"processId\":(\\d+),\n"
        "\"catalogName\":\"Cat \\\\\"A\\\\\" \\\\\\\\ x\\\\u0009z\"\\}");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.body, m, shape)) << r.body;
    EXPECT_EQ(m[1].str(), std::to_string(server.pid()));
    // Without a debugger, debugger commands are refused, with or without
    // their command word.
    for (const char* target : {"CORVEL_DEBUGGER", "CORVEL_DEBUGGER?BREAK_ALL"}) {
        const Reply d = ParseReply(RawExchange(
            server.port(), std::string("GET ") + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        EXPECT_EQ(d.statusLine, "HTTP/1.1 403 Forbidden") << target;
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, RequestHandlerRepliesWithItsResult) {
    ServerCatalog catalog(
        "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"HANDLE_REQUEST\");");
    catalog.Write("scripts/HANDLE_REQUEST.b", kHandler);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Reply r = ParseReply(Curl({}, server.url("/h/plain?q=1")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "hello q=1");
    EXPECT_EQ(r.header("Content-Type"), "text/x-test");
    EXPECT_EQ(r.header("X-One"), "1");
    EXPECT_EQ(r.header("X-Three"), "3");
    EXPECT_EQ(r.header("X Two"), "<none>");
    EXPECT_EQ(r.header("bad line"), "<none>");
    // A line break in a script's MIMETYPE cannot write headers or a body:
    // the value is dropped.
    for (const auto& [path, body] : {std::pair{"/h/split", "x"}, std::pair{"/h/splitlf", "y"}}) {
        r = ParseReply(Curl({}, server.url(path)));
        EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << path;
        EXPECT_EQ(r.header("X-Injected"), "<none>") << path;
        EXPECT_EQ(r.header("Content-Type"), "<none>") << path;
        EXPECT_EQ(r.body, body) << path;
    }
    // Base64 results are decoded before sending.
    r = ParseReply(Curl({}, server.url("/h/b64")));
    EXPECT_EQ(r.body, std::string("hi\0there", 8));
    // An error status with an empty RESULT is sent as the error reply.
    r = ParseReply(Curl({}, server.url("/h/redirect")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 302 Moved Temporarily");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    // 204 and 304 go out with their head alone, with or without a RESULT,
    // and the next reply on the connection comes clean after them.
    const std::pair<std::string, std::string> headOnly[] = {
        {"/h/nocontent", "HTTP/1.1 204 "},
        {"/h/empty204", "HTTP/1.1 204 "},
        {"/h/empty304", "HTTP/1.1 304 "}};
    for (const auto& [path, statusLine] : headOnly) {
        const std::string both = RawExchange(
            server.port(), "GET " + path +
                               " HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n"
                               "GET /h/plain?next HTTP/1.1\r\nHost: localhost\r\n\r\n");
        const size_t second = both.find("\r\n\r\n");
        ASSERT_NE(second, std::string::npos) << path;
        r = ParseReply(both.substr(0, second + 4));
        EXPECT_THAT(r.statusLine, StartsWith(statusLine));
        EXPECT_EQ(r.header("Content-Length"), "<none>") << path;
        EXPECT_THAT(both.substr(second + 4), StartsWith("HTTP/1.1 200 OK\r\n")) << path;
        EXPECT_EQ(ParseReply(both.substr(second + 4)).body, "hello next") << path;
    }
    EXPECT_EQ(r.header("ETag"), "\"v1\"");
    // Binary bodies reach the handler base64-encoded.
    r = ParseReply(Curl({"--data-binary", "plain text"}, server.url("/h/body")));
    EXPECT_EQ(r.body, ":plain text") << "a text body stays as it is";
    const std::string binary = catalog.Write("bin.dat", std::string("a\0b", 3));
    r = ParseReply(Curl({"--data-binary", "@" + binary}, server.url("/h/body")));
    EXPECT_EQ(r.body, "base64:YQBi");
    // Multipart file parts are marked and encoded.
    r = ParseReply(Curl({"-F", "up=@" + binary + ";type=application/octet-stream", "-F", "t=x"},
                        server.url("/h/body")));
    EXPECT_THAT(r.body, HasSubstr("Content-Encoding: base64\r\n\r\nYQBi\r\n")) << r.body;
    EXPECT_THAT(r.body, HasSubstr("name=\"t\"\r\n\r\nx\r\n")) << r.body;
    // A failing handler script hands the request on.
    r = ParseReply(Curl({}, server.url("/h/fail")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    // Requests the handler leaves get 404 (no session code yet).
    r = ParseReply(Curl({}, server.url("/h/other")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, AnUploadedFileIsReadAsFromOutside) {
    // The temporary folder inside the catalogue folder (its "tmp" alias);
    // parts above 16 bytes are kept there as files.
    ServerCatalog catalog(
        "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"HANDLE_REQUEST\");\n"
        "setstring(\"NAME\", \"CATALOG.ALIAS[0]\", \"tmp\");\n"
        "setstring(\"PATH\", \"CATALOG.ALIAS[0]\", \"$PROGDIR$/tmp\");\n"
        "setint(\"MAX_INTERNAL_UPLOAD_SIZE\", \"CATALOG.SOCKETSERVER\", 16);\n"
        "setstring(\"SECRET\", \"CATALOG\", \"kept\");\n"
        "logtracestate(true);\nlogtraceautoflush(true);");
    // The handler loads the uploaded storage XML and writes through its alias.
    catalog.Write("scripts/HANDLE_REQUEST.b", R"(#mode(ecma)
initdlgvars(this.CONTENT);
var file = getdlgvar("up");
var loaded = loadxml("UP", file);
setstring("", "UP.LINK.SECRET", "changed");
this.RESULT = getdlgvar("up__encoding") + " " + loaded + " " + getstring("", "UP.PLAIN") + " " +
              getstring("", "ROOT.CATALOG.SECRET");
return 1;
)");
    const std::string upload =
        catalog.Write("upload.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<data path=\"X\" version=\"2.4\" build=\"2291\">\n"
                                    "<item name=\"PLAIN\">\n<value type=\"7\">read</value>\n"
                                    "</item>\n<item name=\"LINK\">\n"
                                    "<value type=\"30\" absolute=\"true\">CATALOG</value></item>\n"
                                    "</data>\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const Reply r = ParseReply(
        Curl({"-F", "up=@" + upload + ";type=application/xml"}, server.url("/upload")));
    EXPECT_EQ(r.body, "file 1 read kept");
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_THAT(catalog.Read("logfile.txt"),
                HasSubstr("UP.LINK' -> 'CATALOG' refused: it leads out of '"));
}

TEST(ServeE2E, ScriptPagesAndExecTemplatesAreNotCached) {
    ServerCatalog catalog(
        "setstring(\"TYPE\", \"MIMETYPE.ZUVO\", \"application/x-httpd-corvel\");"
        "setstring(\"TYPE\", \"MIMETYPE.TPL\", \"text/html\");");
    catalog.Write("html/page.zuvo", "#mode(ecma)\nthis.RESULT = \"page \" + this.URL_PARAM;\n"
                                    "this.MIMETYPE = \"text/html\";\n");
    catalog.Write("html/denied.zuvo", "#mode(ecma)\nreturn 403;\n");
    catalog.Write("html/fails.zuvo", "#mode(ecma)\nthis.RESULT = \"partial\";\nno_such_call();\n");
    catalog.Write("html/t.tpl", "<p>@NAME@</p>");
    catalog.Write("scripts/FILL.b", "main(text, file, query, head) {\n"
                                    "  MIMETYPE = \"text/x-filled\";\n"
                                    "  return text + \"|\" + query;\n}\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    Reply r = ParseReply(Curl({}, server.url("/page.zuvo?x=2")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "page x=2");
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.header("Cache-Control"), "private, max-age=0");
    EXPECT_EQ(r.header("Expires"), "-1");
    EXPECT_EQ(r.header("Last-Modified"), "<none>");
    r = ParseReply(Curl({}, server.url("/denied.zuvo")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 403 Forbidden");
    // A failing page still sends what RESULT holds.
    r = ParseReply(Curl({}, server.url("/fails.zuvo")));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "partial");
    // The template runs the named script over the file text.
    r = ParseReply(Curl({}, server.url("/t.tpl?exec=FILL")));
    EXPECT_EQ(r.body, "<p>@NAME@</p>|exec=FILL");
    EXPECT_EQ(r.header("Content-Type"), "text/x-filled");
    EXPECT_EQ(r.header("Cache-Control"), "private, max-age=0");
    // Names with folders are refused: the file goes out as it is.
    r = ParseReply(Curl({}, server.url("/t.tpl?exec=..%2Fscripts%2FFILL")));
    EXPECT_EQ(r.body, "<p>@NAME@</p>");
    EXPECT_EQ(r.header("Cache-Control"), "public, max-age=600");
    // An unknown script leaves the file as it is.
    r = ParseReply(Curl({}, server.url("/t.tpl?exec=NO_SUCH")));
    EXPECT_EQ(r.body, "<p>@NAME@</p>");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, BackgroundLoopRunsWithoutSocketAndEndsWithTheParent) {
    // A parent that has already ended: the program must end by itself.
    const ProgramResult child = RunProgram({"/bin/true"});
    ASSERT_EQ(child.exitCode, 0);
    pid_t dead = 0;
    {
        // The pid of a process that is gone (reaped by RunProgram).
        const ProgramResult sh = RunProgram({"/bin/sh", "-c", "echo $$"});
        dead = static_cast<pid_t>(std::stoi(sh.out));
    }
    ServerCatalog catalog(
        "setbool(\"CDSOCKETMODE\", \"CATALOG\", false);"
        "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", false);"
        "setint(\"BACKGROUND_TIMER_MS\", \"CATALOG.SOCKETSERVER\", 100);"
        "setstring(\"BACKGROUND_HANDLER\", \"CATALOG.SOCKETSERVER\", \"TICK\");"
        "setint(\"PARENT_PROCESS_ID\", \"CATALOG.SOCKETSERVER\", " +
        std::to_string(dead) + ");");
    catalog.Write("scripts/TICK.b", "#mode(ecma)\nwritefile(\"" + catalog.path() + "/ticks.txt\", \"t\", \"a\");\n");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()}, {}, 30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("serving"), std::string::npos) << "no socket: " << r.out;
    EXPECT_LT(seconds, 10.0);
    // About ten turns in the second before the watcher's first test.
    const std::string ticks = catalog.Read("ticks.txt");
    EXPECT_GE(ticks.size(), 3u) << ticks;
}

TEST(ServeE2E, EndsAboutASecondAfterItsParentHasGone) {
    // A parent that lives for two seconds.
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        execl("/bin/sleep", "sleep", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::thread reaper([parent] { waitpid(parent, nullptr, 0); });
    ServerCatalog catalog("setbool(\"CDSOCKETMODE\", \"CATALOG\", false);"
                          "setbool(\"INTERNETSERVERINCDMODE\", \"CATALOG\", false);"
                          "setint(\"PARENT_PROCESS_ID\", \"CATALOG.SOCKETSERVER\", " +
                          std::to_string(parent) + ");");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram({kVarnelProgram, "--catalog=" + catalog.path()}, {}, 30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reaper.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_GE(seconds, 1.5) << "it waits while the parent lives";
    EXPECT_LT(seconds, 8.0);
}

TEST(ServeE2E, ExecScriptsListLimitsTheTemplateScripts) {
    ServerCatalog catalog("setstring(\"EXEC_SCRIPTS\", \"CATALOG.SOCKETSERVER\", \"A  FILL\");");
    catalog.Write("html/t.txt", "text");
    catalog.Write("scripts/FILL.b", "main(text) {\n  return \"filled \" + text;\n}\n");
    catalog.Write("scripts/OTHER.b", "main(text) {\n  return \"other\";\n}\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_EQ(ParseReply(Curl({}, server.url("/t.txt?exec=FILL"))).body, "filled text");
    EXPECT_EQ(ParseReply(Curl({}, server.url("/t.txt?exec=OTHER"))).body, "text");
    EXPECT_EQ(server.Stop(), 0);
}

TEST(ServeE2E, ExecRefusesTheScriptsTheProgramRunsItself) {
    const std::string settings =
        "setstring(\"EXIT_SESSION_SCRIPT\", \"CATALOG.SESSION\", \"BYE\");"
        "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"MY_HANDLER\");"
        "setstring(\"RUN_SCRIPT\", \"CATALOG.INIT\", \"MY_RUN\");";
    auto prepare = [](const ServerCatalog& catalog) {
        catalog.Write("html/t.txt", "text");
        for (const char* name : {"PROCESS", "DRALOTRANSFORM", "INIT_SESSION", "BuildDlgVars",
                                 "BYE", "MY_HANDLER", "MY_RUN", "FILL"})
            catalog.Write(std::string("scripts/") + name + ".b",
                          std::string("main(text) {\n  if (!text)\n    return 0;\n  return \"ran ") + name +
                              "\";\n}\n");
    };
    {
        ServerCatalog catalog(settings);
        prepare(catalog);
        VarnelServer server(kVarnelProgram, catalog.path());
        ASSERT_GT(server.port(), 0) << server.output();
        // Names compare as script lookup finds them: any case, with or
        // without the extension.
        for (const char* name : {"INIT_CATALOG", "init_catalog", "PROCESS", "process.b",
                                 "DraloTransform", "INIT_SESSION", "buildDlgVars", "BYE",
                                 "my_handler", "MY_RUN"})
            EXPECT_EQ(ParseReply(Curl({}, server.url(std::string("/t.txt?exec=") + name))).body,
                      "text")
                << name;
        EXPECT_EQ(ParseReply(Curl({}, server.url("/t.txt?exec=FILL"))).body, "ran FILL");
        EXPECT_EQ(server.Stop(), 0);
    }
    // Listed by name, such a script runs.
    ServerCatalog catalog(settings +
                          "setstring(\"EXEC_SCRIPTS\", \"CATALOG.SOCKETSERVER\", \"process FILL\");");
    prepare(catalog);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    EXPECT_EQ(ParseReply(Curl({}, server.url("/t.txt?exec=process"))).body, "ran PROCESS");
    EXPECT_EQ(ParseReply(Curl({}, server.url("/t.txt?exec=DRALOTRANSFORM"))).body, "text");
    EXPECT_EQ(server.Stop(), 0);
}

namespace {

// The program's resident memory in KiB (VmRSS), -1 when unknown.
long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Letters that compress to about three quarters of their size, as the
// same text every run.
std::string MixedText(size_t n, uint32_t seed) {
    static const char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
    std::string text(n, ' ');
    for (char& c : text) {
        seed = seed * 1664525u + 1013904223u;
        c = kLetters[(seed >> 24) % 64];
    }
    return text;
}

// A client that sends a request and reads only the first bytes of the
// reply, so that the rest waits in the server; -1 when no reply began
// within 60 s.
// A request whose reply the client stops reading after its first bytes
// (kept in first), with a receive buffer of window bytes.
int StalledRequest(int port, const std::string& request, int window = 4096,
                   std::string* first = nullptr) {
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return -1;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    pollfd p{fd, POLLIN, 0};
    char head[256];
    ssize_t n = 0;
    if (!SendAllBytes(fd, request) || poll(&p, 1, 60000) <= 0 ||
        (n = recv(fd, head, sizeof head, 0)) <= 0) {
        close(fd);
        return -1;
    }
    if (first)
        first->assign(head, static_cast<size_t>(n));
    return fd;
}

// The compressed copies in a temporary folder.
size_t CompressedCopies(const std::string& folder) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        n += e.path().filename().string().compare(0, 3, "zc-") == 0;
    return n;
}

} // namespace

// Clients that ask for large replies and stop reading: a query on a large
// file (without exec it is not read), a large page with gzip, a large
// template result. None of them keeps its reply in memory, and a normal
// client is served meanwhile.
TEST(ServeE2E, StalledReadersHoldNoReplyInMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory back: the resident size tells "
                    "nothing";
#endif
    ServerCatalog catalog;
    catalog.Write("html/big.bin", MixedText(16 << 20, 1));
    catalog.Write("html/page.html", MixedText(8 << 20, 2));
    catalog.Write("html/big.tpl", MixedText(8 << 20, 3));
    catalog.Write("scripts/FILL.b", "main(text) {\n  return text;\n}\n");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const struct {
        std::string request;
        int clients;
    } groups[] = {
        {"GET /big.bin?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 12},
        {"GET /page.html HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip\r\n\r\n", 12},
        {"GET /big.tpl?exec=FILL HTTP/1.1\r\nHost: localhost\r\n\r\n", 8},
    };
    // Each request a few times in full first, so that what such requests
    // leave behind in any case (the compressed copy, the allocator's and
    // the script engine's free memory on each file thread) is there before
    // measuring.
    for (const auto& g : groups)
        for (int i = 0; i < 8; ++i)
            ASSERT_THAT(RawExchange(server.port(), g.request, 20000),
                        StartsWith("HTTP/1.1 200 OK"));
    const long before = ResidentKb(server.pid());
    ASSERT_GT(before, 0);
    std::vector<int> stalled;
    for (const auto& g : groups)
        for (int i = 0; i < g.clients; ++i) {
            const int fd = StalledRequest(server.port(), g.request);
            ASSERT_GE(fd, 0) << g.request;
            stalled.push_back(fd);
        }
    const long grown = ResidentKb(server.pid()) - before;
    EXPECT_EQ(ParseReply(RawExchange(server.port(), "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\n\r\n"))
                  .body,
              "hello from the document root\n");
    for (const int fd : stalled)
        close(fd);
    // Kept in memory, the replies would take about 330 MiB.
    EXPECT_LT(grown, 64 * 1024) << "30 stalled replies hold " << grown << " KiB";
    EXPECT_EQ(server.Stop(), 0);
}

// A compressed file goes out from its compressed copy, with the copy's
// length in the head; the copy is made once per version of the file and
// per encoding, a changed file (in place or replaced) gets a new one, and
// the copies go when the program ends.
TEST(ServeE2E, CompressedFilesGoOutFromACopyOfTheirVersion) {
    ServerCatalog catalog("setstring(\"NAME\", \"CATALOG.ALIAS[0]\", \"tmp\");\n"
                          "setstring(\"PATH\", \"CATALOG.ALIAS[0]\", \"$PROGDIR$/tmp\");");
    const std::string tmp = catalog.path() + "/tmp";
    std::string page = MixedText(3 << 20, 4);
    catalog.Write("html/page.html", page);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string gzipRequest =
        "GET /page.html HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip\r\n\r\n";
    auto check = [&](const std::string& request, const std::string& encoding, int windowBits) {
        const Reply r = ParseReply(RawExchange(server.port(), request, 20000));
        EXPECT_EQ(r.header("Content-Encoding"), encoding);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_LT(r.body.size(), page.size());
        EXPECT_TRUE(Inflate(r.body, windowBits) == page) << encoding << " " << r.body.size();
    };
    check(gzipRequest, "gzip", 31);
    check(gzipRequest, "gzip", 31);
    EXPECT_EQ(CompressedCopies(tmp), 1u);
    check("GET /page.html HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip, deflate\r\n\r\n",
          "deflate", 15);
    EXPECT_EQ(CompressedCopies(tmp), 2u);
    // HEAD states the compressed length and sends nothing.
    const Reply head = ParseReply(
        RawExchange(server.port(), "HEAD /page.html HTTP/1.1\r\nHost: localhost\r\n"
                                   "Accept-Encoding: gzip\r\n\r\n"));
    EXPECT_EQ(head.header("Content-Encoding"), "gzip");
    EXPECT_GT(std::atol(head.header("Content-Length").c_str()), 0);
    EXPECT_EQ(head.body, "");
    // Rewritten in place with another length, then replaced by a file of
    // the same length: each time the new text comes, from a new copy.
    page = MixedText(2 << 20, 5);
    catalog.Write("html/page.html", page);
    check(gzipRequest, "gzip", 31);
    page = MixedText(2 << 20, 6);
    catalog.Write("html/page.new", page);
    fs::rename(catalog.path() + "/html/page.new", catalog.path() + "/html/page.html");
    check(gzipRequest, "gzip", 31);
    EXPECT_EQ(CompressedCopies(tmp), 2u) << "one copy per encoding";
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(CompressedCopies(tmp), 0u);
}

// A request whose large body does not fit into MAX_BUFFERED_BYTES beside
// the bodies being received gets 503 before its body is read; clients
// that stop in the middle of their bodies hold no more than the limit,
// small requests go on, and once such a client has gone its room is free.
TEST(ServeE2E, LargeBodiesNeedRoomInTheHeldBytesLimit) {
    ServerCatalog catalog("setint(\"MAX_BUFFERED_BYTES\", \"CATALOG.SOCKETSERVER\", 67108864);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    constexpr size_t kLength = 48000000;
    const std::string head = "POST /hello.txt HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                             std::to_string(kLength) + "\r\n\r\n";
    const std::string chunk(1 << 20, 'b');
    // Sends up to bytes of body; what went out before the server stopped
    // taking any for 10 s.
    auto push = [&](int fd, size_t bytes) {
        size_t sent = 0;
        while (sent < bytes) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t n = send(fd, chunk.data(), std::min(chunk.size(), bytes - sent),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                break;
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        }
        return sent;
    };
    const long before = ResidentKb(server.pid());
    ASSERT_GT(before, 0);
    // The first client has room and stops 8 MB before the end of its body.
    const int first = ConnectLoopback(server.port());
    ASSERT_TRUE(SendAllBytes(first, head));
    ASSERT_EQ(push(first, 40000000), 40000000u);
    // The others find no room: 503 at once. Those still waiting for their
    // body would each take 40 MB more.
    std::vector<int> others;
    for (int i = 0; i < 7; ++i) {
        others.push_back(ConnectLoopback(server.port()));
        ASSERT_TRUE(SendAllBytes(others.back(), head));
    }
    int refused = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const int fd : others) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const Reply r = ParseReply(ReadOneReply(fd, std::max<int>(100, left.count())));
        if (r.statusLine.empty()) {
            push(fd, 40000000);
            continue;
        }
        EXPECT_EQ(r.statusLine, "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(r.header("Retry-After"), "5");
        ++refused;
    }
    EXPECT_EQ(refused, 7);
    [[maybe_unused]] const long grown = ResidentKb(server.pid()) - before;
    // Small bodies need no room.
    const Reply small = ParseReply(RawExchange(
        server.port(), "POST /hello.txt HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n" +
                           std::string(1000, 's')));
    EXPECT_EQ(small.body, "hello from the document root\n");
    for (const int fd : others)
        close(fd);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(grown, 112 * 1024) << "unfinished bodies hold " << grown << " KiB";
#endif
    // The first client goes: a whole large body is taken again.
    close(first);
    bool admitted = false;
    for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
        const int fd = ConnectLoopback(server.port());
        SendAllBytes(fd, head);
        pollfd p{fd, POLLIN, 0};
        // No 503 at once: the body is sent; a late 503 ends the send.
        if (poll(&p, 1, 200) == 0 && push(fd, kLength) == kLength) {
            admitted = true;
            EXPECT_EQ(ParseReply(ReadOneReply(fd, 20000)).body, "hello from the document root\n");
        }
        close(fd);
    }
    EXPECT_TRUE(admitted);
    EXPECT_EQ(server.Stop(), 0);
}

// ---- event loops ------------------------------------------------------

// Keep-alive connections spread over several event loops are each served
// request after request, and one whose session request ran on a worker
// comes back to its loop for the next request.
TEST(ServeE2E, KeepAliveConnectionsOnSeveralLoopsAreAllAnswered) {
    ServerCatalog catalog(
        "setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 3);\n"
        "setstring(\"REQUEST_HANDLER\", \"CATALOG.SOCKETSERVER\", \"HANDLE_REQUEST\");");
    catalog.Write("scripts/HANDLE_REQUEST.b", kHandler);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    std::vector<int> clients;
    for (int i = 0; i < 12; ++i) {
        const int fd = ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    const std::string keep = " HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";
    for (int round = 0; round < 2; ++round) {
        // All requests go out before any reply is read, so every loop has
        // several connections with work at once.
        for (size_t i = 0; i < clients.size(); ++i)
            ASSERT_TRUE(SendAllBytes(clients[i], "GET /hello.txt" + keep));
        for (size_t i = 0; i < clients.size(); ++i)
            EXPECT_EQ(ParseReply(ReadOneReply(clients[i], 20000)).body,
                      "hello from the document root\n")
                << "round " << round << ", client " << i;
        for (size_t i = 0; i < clients.size(); ++i)
            ASSERT_TRUE(SendAllBytes(clients[i], "GET /h/plain?q=" + std::to_string(i) + keep));
        for (size_t i = 0; i < clients.size(); ++i) {
            const Reply r = ParseReply(ReadOneReply(clients[i], 20000));
            EXPECT_EQ(r.body, "hello q=" + std::to_string(i)) << "round " << round;
            EXPECT_EQ(r.header("Connection"), "keep-alive");
        }
    }
    for (const int fd : clients)
        close(fd);
    EXPECT_EQ(server.Stop(), 0);
}

// n connections to the server, each sending request; with awaitReply each
// reads its reply (the hello file) before the next one connects.
std::vector<int> ConnectClients(int port, int n, const std::string& request, bool awaitReply) {
    std::vector<int> clients;
    for (int i = 0; i < n; ++i) {
        const int fd = ConnectLoopback(port);
        if (fd < 0 || !SendAllBytes(fd, request)) {
            ADD_FAILURE() << "client " << i << " could not send";
            break;
        }
        clients.push_back(fd);
        if (awaitReply) {
            EXPECT_EQ(ParseReply(ReadOneReply(fd, 20000)).body, "hello from the document root\n")
                << "client " << i;
        }
    }
    return clients;
}

// Connections that each carry one request with Connection: close, all
// made at once, are accepted by whichever loop is free, and every one is
// answered and then closed by the server.
TEST(ServeE2E, ClosingConnectionsOnSeveralLoopsAreAllAnswered) {
    ServerCatalog catalog("setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 3);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::vector<int> clients = ConnectClients(
        server.port(), 40,
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", false);
    ASSERT_EQ(clients.size(), 40u);
    for (size_t i = 0; i < clients.size(); ++i) {
        bool closed = false;
        const Reply r = ParseReply(ReadUntilClosed(clients[i], 20000, &closed));
        EXPECT_EQ(r.body, "hello from the document root\n") << "client " << i;
        EXPECT_EQ(r.header("Connection"), "close") << "client " << i;
        EXPECT_TRUE(closed) << "client " << i;
        close(clients[i]);
    }
    EXPECT_EQ(server.Stop(), 0);
}

// Whichever loop accepts a connection, one that holds clearly more than
// another hands it over: twelve connections held open are served by each
// of three loops.
TEST(ServeE2E, HeldConnectionsSpreadOverTheLoops) {
    ServerCatalog catalog("logtracestate(true);\nlogtraceautoflush(true);\n"
                          "setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 3);\n"
                          "setbool(\"LOG_FILE_REQUESTS\", \"CATALOG.SOCKETSERVER\", true);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::vector<int> clients = ConnectClients(
        server.port(), 12,
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n", true);
    ASSERT_EQ(clients.size(), 12u);
    for (const int fd : clients)
        close(fd);
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = catalog.Read("logfile.txt");
    const std::regex served(", size 29, thread ([^,\\]]+),");
    std::map<std::string, int> perThread;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), served);
         it != std::sregex_iterator(); ++it)
        ++perThread[(*it)[1]];
    // A loop takes a new connection while it holds at most two more than
    // the least busy one, so the shares differ by three at most.
    ASSERT_EQ(perThread.size(), 3u) << log;
    int least = 12, most = 0;
    for (const auto& [thread, n] : perThread) {
        least = std::min(least, n);
        most = std::max(most, n);
    }
    EXPECT_LE(most - least, 3) << log;
}

// With the cap at four connections and three loops accepting, a fifth
// client waits in the backlog until one of the four leaves, and is served
// then: the count never passes the cap.
TEST(ServeE2E, TheConnectionCapHoldsWhileSeveralLoopsAccept) {
    ServerCatalog catalog("logtracestate(true);\nlogtraceautoflush(true);\n"
                          "setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 3);\n"
                          "setint(\"MAX_CONNECTIONS\", \"CATALOG.SOCKETSERVER\", 4);\n"
                          "setbool(\"LOG_FILE_REQUESTS\", \"CATALOG.SOCKETSERVER\", true);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string request =
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";
    const std::vector<int> held = ConnectClients(server.port(), 4, request, true);
    ASSERT_EQ(held.size(), 4u);
    const int fifth = ConnectLoopback(server.port());
    ASSERT_GE(fifth, 0);
    ASSERT_TRUE(SendAllBytes(fifth, request));
    const std::string limit = "[SOCKETSERVER: 4 connections, the limit: new connections wait]";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (catalog.Read("logfile.txt").find(limit) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(catalog.Read("logfile.txt").find(limit), std::string::npos);
    pollfd p{fifth, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "served above the cap";
    close(held[0]);
    EXPECT_EQ(ParseReply(ReadOneReply(fifth, 20000)).body, "hello from the document root\n");
    close(fifth);
    for (size_t i = 1; i < held.size(); ++i)
        close(held[i]);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(catalog.Read("logfile.txt").find(" 5 sockets]"), std::string::npos);
}

// Each loop waits on a listening socket of its own, and at the cap every
// one stops accepting: once held connections end, every loop accepts again,
// so no client waits for good in the backlog of one loop's socket.
TEST(ServeE2E, AtTheCapEveryLoopAcceptsAgainWhenConnectionsEnd) {
    ServerCatalog catalog("logtracestate(true);\nlogtraceautoflush(true);\n"
                          "setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 3);\n"
                          "setint(\"MAX_CONNECTIONS\", \"CATALOG.SOCKETSERVER\", 2);");
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    const std::vector<int> held = ConnectClients(
        server.port(), 2,
        "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n", true);
    ASSERT_EQ(held.size(), 2u);
    // Spread over the loops' sockets by the system.
    const std::vector<int> waiting = ConnectClients(
        server.port(), 24, "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
        false);
    ASSERT_EQ(waiting.size(), 24u);
    const std::string limit = "[SOCKETSERVER: 2 connections, the limit: new connections wait]";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (catalog.Read("logfile.txt").find(limit) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(catalog.Read("logfile.txt").find(limit), std::string::npos);
    for (const int fd : held)
        close(fd);
    for (size_t i = 0; i < waiting.size(); ++i) {
        bool closed = false;
        EXPECT_EQ(ParseReply(ReadUntilClosed(waiting[i], 20000, &closed)).body,
                  "hello from the document root\n")
            << "client " << i;
        EXPECT_TRUE(closed) << "client " << i;
        close(waiting[i]);
    }
    EXPECT_EQ(server.Stop(), 0);
}

// With one event loop, a client that stops reading a large reply leaves
// that reply waiting on the loop: another connection of the same loop is
// served meanwhile, and the stalled client gets every byte once it reads.
TEST(ServeE2E, AStalledReaderLeavesItsLoopServingOthers) {
    ServerCatalog catalog("setint(\"EVENT_LOOPS\", \"CATALOG.SOCKETSERVER\", 1);");
    const std::string big = MixedText(24 << 20, 7);
    catalog.Write("html/big.bin", big);
    VarnelServer server(kVarnelProgram, catalog.path());
    ASSERT_GT(server.port(), 0) << server.output();
    // Its window is far less than the file, yet one the file can later
    // flow through.
    std::string got;
    const int stalled = StalledRequest(
        server.port(), "GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n",
        262144, &got);
    ASSERT_GE(stalled, 0);
    const int other = ConnectLoopback(server.port());
    ASSERT_GE(other, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SendAllBytes(
            other, "GET /style.css HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n"));
        EXPECT_EQ(ParseReply(ReadOneReply(other, 20000)).body, "body { color: black; }\n");
    }
    close(other);
    got = ReadOneReply(stalled, 20000, got);
    close(stalled);
    const Reply r = ParseReply(got);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(big.size()));
    EXPECT_TRUE(r.body == big) << r.body.size();
    EXPECT_EQ(server.Stop(), 0);
}
