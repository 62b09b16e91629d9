// The request and reply state of one client connection. The connection
// (QVSocket) holds exactly one and reuses it for every request it carries.
//
// Request side: the head cut by QVSocket::ParseRequest, the header map, the
// body, the URL parts and the kind that classification gives the request.
// Reply side: the status line, the header block (sorted by name, without
// regard to case) and the body, built in memory, or a head followed by a
// file that is sent from while sending (a file the server serves, its
// compressed copy, or a temporary file for a body above
// CATALOG.SOCKETSERVER.FILE_REPLY_THRESHOLD); sent block by block, each
// non-blocking send taking what the connection takes. Request bodies and
// replies held in memory count against the server's held-bytes limit.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"
#include "server/held_bytes.h"
#include "server/http_head.h"
#include "server/resolved_files.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

class QVInternetSession;
class QVSocket;

// The kinds of request (and the two states between requests).
enum class RequestKind : uint32_t {
    None = 0,           // no complete request (or its reply is done)
    Sending = 2,        // a reply is prepared and not fully sent
    Plain = 0x10000,    // no handler takes it (403 or 404, or a refusal)
    File = 0x20000,     // an existing file (or a directory's index file)
    Session = 0x40000,  // for the session code
    Status = 0x80000,   // the status report
    Debugger = 0x100000,
    Redirect = 0x200000, // a directory path without its trailing slash
};

// The extra header lines a script set, line by line at "\r\n": lines
// without a colon, with a name that is no HTTP token, or with a lone CR or
// LF are dropped (and logged).
CNorqString CleanScriptHeaders(const CNorqString& text);

class CCorvelEngine;
// Whether two script names lead to the same script as the engine finds it
// (case, extension and search folders aside).
bool SameScript(CCorvelEngine& engine, const CNorqString& a, const CNorqString& b);
// Whether a script name is one the program runs itself: the start-up,
// session, page, event and application scripts and the ones the settings
// name (request handler, exit-session, run and background scripts).
bool IsSystemScript(CCorvelEngine& engine, const CNorqString& name);

// "Thu, 01 Jan 1970 00:00:00 GMT", with English names under any locale.
CNorqString HttpDate(time_t when);

// The calling thread's identifier as text, for log lines.
CNorqString ThreadIdText();

class QVSocketRequest {
public:
    // Kind bits set by classification.
    static constexpr uint32_t kGet = 0x10, kPost = 0x20, kHead = 0x40, kPut = 0x80;
    static constexpr uint32_t kAliased = 0x100;
    static constexpr uint32_t kMethodBits = kGet | kPost | kHead | kPut;
    // Reply flags.
    static constexpr uint32_t kKeepAlive = 0x10, kDecodeBase64 = 0x100, kDecodeBase64Url = 0x200,
                              kGzip = 0x400, kDeflate = 0x800, kAttachment = 0x2000,
                              kInline = 0x4000, kTimeoutSent = 0x8000;

    QVSocketRequest() = default;
    virtual ~QVSocketRequest();
    QVSocketRequest(const QVSocketRequest&) = delete;
    QVSocketRequest& operator=(const QVSocketRequest&) = delete;

    // ---- request side ----------------------------------------------------
    // Stores the head and fills the header map from it.
    void SetHeaderText(const CNorqString& head);
    void SetBody(CNorqString body);
    const CNorqString& GetHead() const { return m_head; }
    const CNorqString& GetBody() const { return m_body; }
    bool HasHead() const { return !m_head.empty(); }
    // The value of a header, or the empty text.
    CNorqString GetHeader(const char* name) const;
    void SetHeader(const char* name, const CNorqString& value) { m_headers[name] = value; }
    // {"name","value","name2","value2"} (quotes inside written \").
    CNorqString GetHeadersJson();
    // The head up to its first line end.
    CNorqString GetRequestLine() const;
    // The mapped path, with "?" and the query when there is one.
    CNorqString GetUrlWithQuery() const;
    // A parameter of the query ("&name=" or "name=" at its start), decoded.
    CNorqString GetQueryParameter(const char* name) const;

    // Sets the URL parts, the flags and the kind for the request just cut.
    // A refusal status (400, 411, 413) makes it a Plain request that gets
    // that error reply and closes its connection.
    void Classify(const CNorqString& peer, const CNorqString& target, const CNorqString& protocol,
                  int refusal = 0);
    // The kind, from the request's state.
    RequestKind GetKind() const;
    bool IsValid() const { return m_valid; }
    uint32_t GetKindBits() const { return m_kindBits; }
    uint32_t GetReplyFlags() const { return m_replyFlags; }
    void SetReplyFlag(uint32_t flag, bool on);
    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status == 1 ? 200 : status; }
    const CNorqString& GetPeerAddress() const { return m_peer; }
    const CNorqString& GetClientAddress() const { return m_client; }
    const CNorqString& GetUrl() const { return m_url; }
    const CNorqString& GetPath() const { return m_path; }
    const CNorqString& GetMappedPath() const { return m_mappedPath; }
    const CNorqString& GetQuery() const { return m_query; }
    const CNorqString& GetResolvedFile() const { return m_resolvedFile; }
    int GetRefusal() const { return m_refusal; }

    // Runs the request by its kind once (a second call returns true at
    // once); true keeps the connection, false closes it.
    bool ExecReq();
    // Runs the request as ExecReq does when that needs no script, no
    // session and no slow work (files, redirects, error replies): true
    // with keep set then; false when it is left for a worker, unchanged.
    bool ExecHere(bool& keep);
    // The id after "sessionid" and "%3DSN", "=SN" or a multipart field end
    // (the letters and digits from "SN" on); empty when there is none.
    static CNorqString ExtractSessionId(const CNorqString& text);
    // A reply given as its complete bytes (head and body); bodySize counts
    // the body.
    void SendRawReply(const CNorqString& bytes, uint64_t bodySize);
    // The send state of a new reply whose head (and body) is m_reply.
    void StartReply(uint64_t headSize, uint64_t total);

    // ---- reply side ----------------------------------------------------------
    // Prepares a reply with the body made in memory. statusLine, when not
    // empty, is the first line (with its "\r\n"). A body above the file
    // threshold, or one that would pass the held-bytes limit, is written to
    // a temporary file and sent from there. Returns the body size.
    size_t SendReply(CNorqString body, const CNorqString& contentType,
                     const CNorqString& extraHeaders, const CNorqString& statusLine = {});
    // A reply whose body is sent from the open file descriptor (the request
    // owns it from here on), or with fd -1 from the kept bytes of the file;
    // encoding is the Content-Encoding of its bytes ("gzip", "deflate" or
    // empty).
    void PrepareFileReply(int fd, uint64_t size, const CNorqString& contentType,
                          const CNorqString& encoding, const CNorqString& extraHeaders,
                          const CNorqString* kept = nullptr);
    // The error reply of a status code: text/plain, cacheable for an hour.
    void SendError(int code);
    // "HTTP/1.1 404 Not Found\r\n"; codes outside the table "... NNN Other".
    static CNorqString StatusLine(int code);
    // Sends the next piece of the reply: 0 more to send (or nothing to do),
    // 1 finished and the connection is to be closed, -1 send error.
    int SendBlock(QVSocket& socket, size_t blockSize);
    bool IsReplyPending() const { return m_bytesSent < m_replyTotal; }
    uint64_t GetBytesSent() const { return m_bytesSent; }
    uint64_t GetReplyTotal() const { return m_replyTotal; }
    // The body bytes of the prepared reply (0 for HEAD).
    uint64_t GetReplySize() const { return m_replyTotal - m_headSize; }
    // Ends the reply state, so the connection can take the next request.
    void ResetReply();
    // Compresses the body with gzip or the zlib format at the configured
    // level; false when zlib failed or gave nothing.
    static bool Compress(const CNorqString& body, bool gzip, int level, CNorqString& out);

private:
    bool ResolveFile();
    // The rest of a resolved file request: the reply flags its query asks for.
    bool FileResolved();
    CNorqString BuildReplyHead(uint64_t bodySize, const CNorqString& contentType,
                               const CNorqString& encoding, const CNorqString& extraHeaders,
                               const CNorqString& statusLine);
    void AccessLogLine(int status, uint64_t size) const;

    // The handlers of the request kinds.
    bool HandlePlain();
    bool HandleRedirect();
    bool HandleFile();
    // The file reply; with here, false (nothing changed) when it needs a
    // worker: a script page, an "?exec=" query, or a compressed copy that
    // is still to be made.
    bool AnswerFile(bool here);
    bool HandleStatus();
    bool HandleDebugger();
    bool HandleSessionRequest();
    // The page a session request answers with, read under the server lock
    // and sent once it is released.
    struct SessionPage {
        CNorqString file;
        CNorqString body;
        CNorqString contentType;
        bool ready = false;
    };
    // Steps after a request handler that left the request: the parameters,
    // then the file-request reply (/qvia without query) or the page, which
    // is read into page for the caller to send. 1 answered, else the error
    // status (0 for 404).
    int AnswerSessionRequest(const CNorqString& sessionPath, SessionPage& page);
    // The session named by the request's query, body or head; null when none.
    QVInternetSession* FindRequestSession() const;
    // The request object handed to scripts (PATH, CONTENT, RESULT, ...).
    QVB::CVVal FillHandlerObject() const;
    // Runs CATALOG.SOCKETSERVER.REQUEST_HANDLER: 0 not handled, 1 reply
    // prepared, 201 or more an error status to send.
    int RunRequestHandler(const CNorqString& sessionPath, CNorqString& sessionOut);
    // Script pages and "?exec=" templates: true when a script made the reply.
    bool RunScriptPage(CNorqString& body, CNorqString& contentType, CNorqString& extraHeaders);
    // The script that "?exec=" names when it may run (logged when refused);
    // empty otherwise. The file is read for the script only then.
    CNorqString AllowedExecScript() const;
    bool RunExecTemplate(const CNorqString& script, const CNorqString& fileText, CNorqString& body,
                         CNorqString& contentType, CNorqString& extraHeaders);
    // "base64"/"base64url" (any case) ask for decoding, with status 200 only.
    void ApplyResultEncoding(const CNorqString& encoding);
    void SendScriptReply(CNorqString body, const CNorqString& contentType,
                         const CNorqString& extraHeaders);
    void GetFileOptions(CNorqString& contentType, int& expires, CNorqString& cacheControl,
                        bool& gzip) const;
    // The file reply of an open file (fd, st its fstat): compressed from its
    // cached copy when the request's flags ask for it, else as it is.
    // With onlyReady, false (fd still open, nothing changed) when a
    // compressed copy would have to be made first.
    bool SendFileFromDescriptor(int fd, const struct stat& st, const CNorqString& contentType,
                                const CNorqString& extraHeaders, bool onlyReady = false);
    // The request's head text, header map and body are not needed once a
    // reply is prepared: their memory goes.
    void ReleaseRequestText();
    // Ends a reply's file, if there is one.
    void CloseReplyFile();
    // 503 with Retry-After: the client may come back in that many seconds.
    void SendUnavailable(const CNorqString& url, int retrySeconds);

    CNorqString m_protocol;
    CNorqString m_head;
    CNorqString m_body;
    HeldBytes m_bodyHeld;
    CNorqString m_url;
    CNorqString m_query;
    CNorqString m_path;
    CNorqString m_mappedPath;
    CNorqString m_resolvedFile;
    // The resolved file came from the kept request paths: it is its own
    // real path, as this version of the file.
    bool m_keptFile = false;
    struct stat m_keptStat {};
    // The folder the resolved file is kept under (empty when not kept), and
    // its kept bytes of that version, if any.
    CNorqString m_keptFolder;
    KeptBytes m_keptBytes;
    CNorqString m_peer;
    CNorqString m_client;
    HttpHeaderMap m_headers;
    CNorqString m_headersJson;
    bool m_valid = false;
    bool m_executed = false;
    uint32_t m_kindBits = 0;
    uint32_t m_replyFlags = 0;
    RequestKind m_kind = RequestKind::None;
    int m_status = 200;
    int m_refusal = 0;

    // The reply: head (and body) in memory, then the file's bytes from
    // its start.
    CNorqString m_reply;
    HeldBytes m_replyHeld;
    int m_replyFd = -1;
    uint64_t m_headSize = 0;
    uint64_t m_replyTotal = 0;
    uint64_t m_bytesSent = 0;
};
