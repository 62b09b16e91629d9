// Replies built by the request object and sent through a socket pair: the
// status line table, the sorted header block, compression thresholds,
// cookies, HEAD and the headers' JSON text.
#include "server/http_request.h"
#include "server/server_settings.h"
#include "server/socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// A request object on one end of a socket pair; the test reads the other.
class ReplyPair {
public:
    explicit ReplyPair(const std::string& head) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        socket_ = std::make_unique<QVSocket>(fds[0]);
        // Sending and receiving happen on one thread. A blocking send into a full buffer would
        // never return, because nobody could empty the other end.
        socket_->SetNonBlocking(true);
        peer_ = fds[1];
        QVSocketRequest& r = socket_->Request();
        r.SetHeaderText(head);
        // Cuts the target out between the first two blanks: for "GET /x HTTP/1.1" a is 3 and b is
        // 6, which gives the two characters from position 4, "/x".
        const size_t a = head.find(' '), b = head.find(' ', a + 1);
        r.Classify("127.0.0.1:5000", head.substr(a + 1, b - a - 1), " HTTP/1.1");
    }
    ~ReplyPair() { close(peer_); }
    QVSocketRequest& request() { return socket_->Request(); }
    // Sends the prepared reply and returns its bytes and SendBlock's last
    // result.
    std::string Drain(int* last = nullptr) {
        std::string got;
        int rc = 0;
        // Sending and emptying the peer take turns, so each new block finds room in the buffer. A
        // negative result ends the loop and leaves got with what had arrived until then.
        while (request().IsReplyPending()) {
            rc = request().SendBlock(*socket_, 1000);
            char buf[65536];
            ssize_t n;
            // MSG_DONTWAIT ends the inner loop once the bytes sent so far are read, instead of
            // waiting for more that only this thread could send.
            while ((n = recv(peer_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.append(buf, static_cast<size_t>(n));
            if (rc < 0)
                break;
        }
        // The tests read 0 as a connection that stays open and 1 as one to be closed after the
        // reply.
        if (last)
            *last = rc;
        return got;
    }

private:
    std::unique_ptr<QVSocket> socket_;
    int peer_ = -1;
};

std::string HeadOf(const std::string& reply) {
    // Adding 2 keeps the line end of the last header and leaves out the blank line; BodyOf skips
    // all four bytes.
    return reply.substr(0, reply.find("\r\n\r\n") + 2);
}
std::string BodyOf(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

std::string DropDate(std::string head) {
    // The date changes from run to run, so its line is cut out before heads are compared. The head
    // must have one: otherwise at is npos and erase throws.
    const size_t at = head.find("Date: ");
    head.erase(at, head.find("\r\n", at) + 2 - at);
    return head;
}

} // namespace

TEST(Reply, StatusLinesComeFromTheTable) {
    EXPECT_EQ(QVSocketRequest::StatusLine(200), "HTTP/1.1 200 OK\r\n");
    // Code 1 is answered with the line for 200, whereas the unlisted 299 keeps its number and gets
    // the text "Other".
    EXPECT_EQ(QVSocketRequest::StatusLine(1), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(QVSocketRequest::StatusLine(302), "HTTP/1.1 302 Moved Temporarily\r\n");
    EXPECT_EQ(QVSocketRequest::StatusLine(413), "HTTP/1.1 413 Request Entity Too Large\r\n");
    EXPECT_EQ(QVSocketRequest::StatusLine(299), "HTTP/1.1 299 Other\r\n");
}

TEST(Reply, HeadersAreSortedAndExtraLinesReplaceTheirNames) {
    ReplyPair pair("GET /x HTTP/1.1\r\nConnection: Keep-Alive\r\n");
    // The extra lines show four outcomes: X-Extra is added, content-type replaces text/html
    // whatever its case, both cookies survive as lines of their own, and Transfer-Encoding is
    // dropped, as the body goes out with a Content-Length.
    pair.request().SendReply("hello", "text/html",
                             "X-Extra: 1\r\ncontent-type: text/xml\r\nSet-Cookie: a=1\r\n"
                             "Set-Cookie: b=2\r\nTransfer-Encoding: chunked\r\n");
    int last = 0;
    const std::string reply = pair.Drain(&last);
    EXPECT_EQ(DropDate(HeadOf(reply)),
              "HTTP/1.1 200 OK\r\n"
              "Connection: keep-alive\r\n"
              "Content-Length: 5\r\n"
              "Content-Type: text/xml\r\n"
              "Set-Cookie: a=1\r\n"
              "Set-Cookie: b=2\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Extra: 1\r\n"
              "X-Frame-Options: SAMEORIGIN\r\n"
              "X-XSS-Protection: 1; mode=block\r\n");
    EXPECT_EQ(BodyOf(reply), "hello");
    EXPECT_EQ(last, 0) << "keep-alive: the connection stays";
    // An extra line can end the connection after the reply.
    ReplyPair closing("GET /x HTTP/1.1\r\nConnection: keep-alive\r\n");
    // The request asks for keep-alive, but the extra line overrules it, so the last result becomes
    // 1.
    closing.request().SendReply("x", "text/plain", "Connection: close\r\n");
    closing.Drain(&last);
    EXPECT_EQ(last, 1);
}

TEST(Reply, BodiesOfTwoKilobytesOrMoreArePackedWithTheAcceptedEncoding) {
    // The two sizes sit on either side of the threshold: 2047 bytes go out as they are, 2048 are
    // packed. With both encodings accepted deflate is chosen, and an unsupported one such as br
    // leaves the body plain.
    const std::string small(2047, 'a'), big(2048, 'a');
    struct Case {
        const char* accept;
        const std::string& body;
        const char* encoding;
    } cases[] = {
        {"gzip, deflate", small, nullptr},
        {"gzip, deflate", big, "deflate"},
        {"gzip", big, "gzip"},
        {"br", big, nullptr},
    };
    for (const Case& c : cases) {
        ReplyPair pair(std::string("GET /p.zuvo HTTP/1.1\r\nAccept-Encoding: ") + c.accept + "\r\n");
        pair.request().SendReply(c.body, "text/html", "");
        const std::string reply = pair.Drain();
        const std::string head = HeadOf(reply);
        if (!c.encoding) {
            EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << c.accept;
            EXPECT_EQ(BodyOf(reply), c.body);
            continue;
        }
        EXPECT_NE(head.find(std::string("Content-Encoding: ") + c.encoding + "\r\n"),
                  std::string::npos)
            << head;
        const std::string packed = BodyOf(reply);
        // Content-Length has to count the packed bytes, as these are what the client reads from
        // the connection.
        EXPECT_NE(head.find("Content-Length: " + std::to_string(packed.size()) + "\r\n"),
                  std::string::npos);
        z_stream z{};
        // For zlib, 15 is the largest window with a zlib wrapper, and adding 16 asks for a gzip
        // wrapper, hence 31.
        inflateInit2(&z, std::string(c.encoding) == "gzip" ? 31 : 15); // zlib-wrapped deflate
        // The buffer holds more than the 2048 unpacked bytes, so a single inflate call with
        // Z_FINISH can reach the end of the stream.
        std::string out(4096, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(out.size() - z.avail_out);
        inflateEnd(&z);
        EXPECT_EQ(out, c.body);
    }
}

TEST(Reply, HeadGetsTheLengthOfTheBodyWithoutTheBody) {
    ReplyPair pair("HEAD /x HTTP/1.1\r\n");
    pair.request().SendReply("twelve bytes", "text/plain", "");
    int last = 0;
    const std::string reply = pair.Drain(&last);
    EXPECT_NE(reply.find("Content-Length: 12\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(reply), "");
    EXPECT_EQ(last, 1) << "no keep-alive asked: closed after the reply";
}

TEST(Reply, ABlockThatTheSocketDoesNotTakeWholeIsResumed) {
    ReplyPair pair("GET /x HTTP/1.1\r\n");
    // Three megabytes are far more than a socket pair buffers by default, so SendBlock has to
    // continue where the previous call stopped; a repeated or lost piece would show in the
    // comparison.
    const std::string body(3 * 1024 * 1024, 'z');
    pair.request().SendReply(body, "application/octet-stream", "");
    const std::string reply = pair.Drain();
    EXPECT_EQ(BodyOf(reply), body);
}

TEST(Reply, DownloadAndOpenQueriesSetTheDisposition) {
    // The file name decodes to a"b, a carriage return and .txt. The quote and the carriage return
    // are dropped, since they would end the quoted value or the header line early.
    ReplyPair download("GET /f.txt?download&filename=a%22b%0D.txt HTTP/1.1\r\n");
    download.request().SetReplyFlag(QVSocketRequest::kAttachment, true);
    download.request().SendReply("x", "text/plain", "");
    EXPECT_NE(download.Drain().find("Content-Disposition: attachment; filename=\"ab.txt\"\r\n"),
              std::string::npos);
    ReplyPair open("GET /f.txt?open HTTP/1.1\r\n");
    open.request().SetReplyFlag(QVSocketRequest::kInline, true);
    open.request().SendReply("x", "text/plain", "");
    EXPECT_NE(open.Drain().find("Content-Disposition: inline\r\n"), std::string::npos);
}

TEST(Reply, HeadersJsonIsAListOfNamesAndValues) {
    ReplyPair pair("GET /x HTTP/1.1\r\nB: say \"hi\"\r\na: 1\r\n");
    // Names and values alternate in one flat list, sorted without regard to case: a comes before B
    // although B was sent first and has the smaller byte value. Quotes inside a value are escaped.
    EXPECT_EQ(pair.request().GetHeadersJson(), "{\"a\",\"1\",\"B\",\"say \\\"hi\\\"\"}");
    ReplyPair none("GET /x HTTP/1.1\r\n");
    EXPECT_EQ(none.request().GetHeadersJson(), "{}");
}

TEST(Reply, ClassifyFindsMethodsQueriesAndSessionCandidates) {
    // The same .zuvo page is a session candidate or not depending on whether Accept names
    // text/html. A POST counts without any Accept header, the method may be in lower case, and an
    // unknown method is plain. The query is given without its question mark.
    struct Case {
        const char* head;
        RequestKind kind;
        const char* query;
    } cases[] = {
        {"GET /catalog/page.zuvo HTTP/1.1\r\nAccept: text/html\r\n", RequestKind::Session, ""},
        {"GET /catalog/page.zuvo HTTP/1.1\r\nAccept: image/png\r\n", RequestKind::Plain, ""},
        {"HEAD / HTTP/1.1\r\n", RequestKind::Plain, ""},
        {"GET /qvia?sessionid=SN1 HTTP/1.1\r\n", RequestKind::Session, "sessionid=SN1"},
        {"POST /form HTTP/1.1\r\n", RequestKind::Session, ""},
        {"GET /pic.png HTTP/1.1\r\n", RequestKind::Plain, ""},
        {"GET /favicon.ico HTTP/1.1\r\n", RequestKind::Plain, ""},
        {"GET /server_state_info?x=1 HTTP/1.1\r\n", RequestKind::Status, "x=1"},
        {"get /x.php HTTP/1.1\r\nAccept: text/html;q=0.9\r\n", RequestKind::Session, ""},
        {"BREW /x HTTP/1.1\r\n", RequestKind::Plain, ""},
    };
    // Nothing is sent here: the constructor has already called Classify, which sets the kind and
    // the query.
    for (const Case& c : cases) {
        ReplyPair pair(c.head);
        EXPECT_EQ(pair.request().GetKind(), c.kind) << c.head;
        EXPECT_EQ(pair.request().GetQuery(), c.query) << c.head;
    }
}
