// POST mode of the real `Upfetch --hide` against the loopback server.

#include "tests/updater/upfetch_fixture.h"

namespace fs = std::filesystem;

TEST_F(UpfetchTest, PostsTextOrAFileAndStoresTheAnswerByteForByte) {
    LoopbackServer server(dir / "srv");
    // The length is given because the leading zero byte would otherwise end the string at once: 3
    // bytes, 7 for " binary", 2 for the line end and 1 last byte make 13.
    const std::string answer("\x00\xFF\xFE binary\r\n\x80", 13);
    dir.Write("srv/answer.bin", answer);
    // The literal is split before "e" because e is a hex digit and would be read as part of \x9F.
    // The "/" binds tighter than "+", so each path is complete before the option name is put in
    // front of it.
    ProgramResult r = Upfetch({"--hide", "--url=" + server.Url("/post"), "--post-data=gr\xC3\xBC\xC3\x9F" "e",
                               "and more", "--target-path=" + dir / "dl/answer.bin"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("srv/posted.bin"), "gr\xC3\xBC\xC3\x9F" "eand more");
    EXPECT_NE(dir.Read("srv/posted.headers").find("charset=UTF-8"), std::string::npos);
    EXPECT_EQ(dir.Read("dl/answer.bin"), answer);

    // The file wins over the text; bytes that are not UTF-8 are read as
    // Latin-1 and sent as UTF-8.
    dir.Write("body.txt", "caf\xE9");
    // Byte E9 alone is not valid UTF-8; as Latin-1 it is U+00E9, which the server must receive as
    // C3 A9.
    r = Upfetch({"--hide", "--url=" + server.Url("/post"), "--post-data=ignored",
                 "--post-file=" + dir / "body.txt", "--target-path=" + dir / "dl/answer2.bin"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("srv/posted.bin"), "caf\xC3\xA9");
    EXPECT_EQ(dir.Read("dl/answer2.bin"), answer);
}

TEST_F(UpfetchTest, AFailedPostWritesNothingAndSaysWhy) {
    LoopbackServer server(dir / "srv");
    // Like a failed download, it runs and extracts nothing, but the chain
    // goes on to the shell command.
    ProgramResult r = Upfetch({"--hide", "--url=" + server.Url("/status/404"), "--post-data=x",
                               "--target-path=" + dir / "dl/answer.bin", "--exec=",
                               "--extract-to=" + dir / "inst",
                               "--shell-exec=/usr/bin/touch " + dir / "ended"});
    // The exit code is 0 even though the request failed, so the failure shows only in the error
    // text and in the files that are absent.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "CXMLHttpRequest::DoXMLHTTPRequest Error: Not Found\n");
    EXPECT_FALSE(fs::exists(dir / "dl/answer.bin"));
    EXPECT_FALSE(fs::exists(dir / "inst"));
    EXPECT_TRUE(fs::exists(dir / "ended"));

    // Here no HTTP status comes back, so the message takes the exception form instead of quoting a
    // status text as the 404 case does.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/post";
    r = Upfetch({"--hide", "--url=" + closed, "--post-data=x", "--target-path=" + dir / "dl/answer.bin"});
    // Position 0 means the output starts with this text; what follows it is left open.
    EXPECT_EQ(r.err.find("CXMLHttpRequest::DoXMLHTTPRequest Error: Exception type: _com_error "
                         "send  failed "),
              0u)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "dl/answer.bin"));
}

TEST_F(UpfetchTest, APostThroughAProxyTakesThePasswordFromTheEnvironment) {
    // The loopback server stands in for the proxy: it sees the request in
    // absolute form with the proxy credentials.
    LoopbackServer proxy(dir / "srv");
    dir.Write("srv/answer.bin", "ok");
    // The .invalid domain is reserved and never resolves, so the answer can only arrive through
    // the proxy. The command line carries just the user name; the password is passed in the
    // environment of this one run.
    const ProgramResult r =
        Upfetch({"--hide", "--url=http://updates.invalid/post", "--post-data=x",
                 "--proxy=127.0.0.1:" + std::to_string(proxy.port()), "--proxy-user=anna",
                 "--req-timeout=5", "--target-path=" + dir / "dl/answer.bin"},
                {{"UPFETCH_PROXY_PASS", "s3cret"}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("dl/answer.bin"), "ok");
    EXPECT_NE(proxy.Requests().find("POST http://updates.invalid/post"), std::string::npos)
        << proxy.Requests();
    // "anna:s3cret" in base64.
    EXPECT_NE(dir.Read("srv/posted.headers").find("Proxy-Authorization: Basic YW5uYTpzM2NyZXQ="),
              std::string::npos)
        << dir.Read("srv/posted.headers");
}

TEST_F(UpfetchTest, AServerThatNeverAnswersEndsThePostAfterTheRequestTimeout) {
    LoopbackServer server(dir / "srv");
    const auto start = std::chrono::steady_clock::now();
    // The timeout is in seconds. The run must end with the same send error as a refused connection
    // and leave no target file.
    const ProgramResult r = Upfetch({"--hide", "--url=" + server.Url("/hang"), "--post-data=x",
                                     "--req-timeout=1", "--target-path=" + dir / "dl/answer.bin"});
    EXPECT_EQ(r.err.find("CXMLHttpRequest::DoXMLHTTPRequest Error: Exception type: _com_error "
                         "send  failed "),
              0u)
        << r.err;
    // The bound is far above the one second timeout to allow for a slow machine, yet still fails a
    // run that goes on waiting for the server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(fs::exists(dir / "dl/answer.bin"));
}
