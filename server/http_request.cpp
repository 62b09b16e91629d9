// Request classification and reply building.
#include "server/http_request.h"

#include "foundation/document_root.h"
#include "foundation/log_file.h"
#include "foundation/text_encodings.h"
#include "server/access_log.h"
#include "server/reply_files.h"
#include "server/resolved_files.h"
#include "server/server_settings.h"
#include "server/socket.h"
#include "platform/paths.h"
#include "platform/tcp_socket.h"

#include <algorithm>

#include <cctype>
#include <cstring>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries a request from its head to the last byte of its reply. SetHeaderText fills the header
// map and must run before Classify, which derives client, refusal, method and kind from it and
// tries ResolveFile first. SendReply, PrepareFileReply and SendRawReply drop the request text, set
// up the reply and end in StartReply; SendBlock then sends it in pieces until ResetReply clears
// it. The reply flags link both halves: Classify records what the client accepts, BuildReplyHead
// rewrites them to match the final head, and SendBlock reads keep-alive from them.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct StatusText {
    int code;
    const char* text;
};
const StatusText kStatusTexts[] = {
    {200, "200 OK"},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {203, "203 Non-Authoritative Information"},
    {204, "204 No Content"},
    {205, "205 Reset Content"},
    {206, "206 Partial Content"},
    {207, "207 Multi-Status"},
    {208, "208 Already Reported"},
    {226, "226 IM Used"},
    {301, "301 Moved Permanently"},
    {302, "302 Moved Temporarily"},
    {303, "303 See Other"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {402, "402 Payment Required"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {406, "406 Not Acceptable"},
    {407, "407 Proxy Authentication Required"},
    {408, "408 Request Timeout"},
    {409, "409 Conflict"},
    {410, "410 Gone"},
    {411, "411 Length Required"},
    {412, "412 Precondition Failed"},
    {413, "413 Request Entity Too Large"},
    {414, "414 Request-URI Too Long"},
    {415, "415 Unsupported Media Type"},
    {416, "416 Requested Range Not Satisfiable"},
    {417, "417 Expectation Failed"},
    {421, "421 Misdirected Request"},
    {500, "500 Internal Server Error"},
    {501, "501 Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Unavailable"},
    {504, "504 Gateway Timeout"},
    {505, "505 HTTP Version Not Supported"},
};

// A file reply body up to this size is read and sent with its head.
constexpr uint64_t kInlineFileBytes = 16384;

// Whether the host of the peer may speak for a client (X-Forwarded-For).
bool IsTrustedProxy(const CNorqString& peerHost) {
    // The comparison is by exact text, so a proxy has to be listed the way HostOfAddress returns
    // it, without port or brackets.
    for (const CNorqString& p : ServerSettings().trustedProxies)
        if (p == peerHost)
            return true;
    return false;
}

bool IsIpAddress(const CNorqString& host) {
    // in6_addr is the larger of the two address forms, so one buffer serves both calls. The bytes
    // are thrown away; what counts is that the text parses.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The client a trusted proxy speaks for. Each proxy appends the address it
// got the request from, so only the entries on the right were written by
// proxies we trust; anything left of them came from the client and may be
// forged. The rightmost entry that is no trusted proxy is the client, when
// it is an IP address; otherwise the peer stays the client.
CNorqString ForwardedClient(const CNorqString& list, const CNorqString& peerHost) {
    std::vector<CNorqString> entries;
    size_t at = 0;
    for (;;) {
        const size_t comma = list.find(',', at);
        CNorqString entry = list.substr(at, comma == std::string::npos ? std::string::npos
                                                                        : comma - at);
        entry.Trim();
        entries.push_back(HostOfAddress(entry));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!IsTrustedProxy(*it))
            return IsIpAddress(*it) ? *it : peerHost;
    // Reached when every entry is a listed proxy, so the list names no client.
    return peerHost;
}

// Whether a Host header names this server while it listens on loopback
// only: no Host at all, a loopback name or address, or one of the names of
// CATALOG.SOCKETSERVER.ALLOWED_HOSTS.
bool IsServedHost(const CNorqString& header) {
    if (header.empty())
        return true;
    CNorqString host = HostOfAddress(header);
    // The suffix test below compares exact bytes, so the host is lowered first.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost" ||
        (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0))
        return true;
    if (platform::IsLoopbackAddress(host))
        return true;
    for (const CNorqString& allowed : ServerSettings().allowedHosts)
        if (EqualsNoCase(allowed, host))
            return true;
    return false;
}

// A path that would climb above its start through ".." segments ("/" and
// "\" both separate, as the file-system layer reads both).
bool ClimbsAbove(std::string_view path) {
    // The depth counts named segments: "a/../b" goes 1, 0, 1 and passes, "a/../../b" reaches -1
    // and is reported. Empty and "." segments leave it unchanged, so doubled separators cannot buy
    // an extra "..".
    int depth = 0;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(at, end - at);
        if (segment == "..") {
            if (--depth < 0)
                return true;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return false;
}

// Whether a reply header value holds CR, LF or NUL. Several Set-Cookie
// values are kept as one entry joined by "\r\nSet-Cookie: " (see
// ParseHeaderLines); only those joins may break that entry's line.
bool BreaksHeaderLine(std::string_view name, std::string_view value) {
    constexpr std::string_view kCookieJoin = "\r\nSet-Cookie: ";
    const bool cookie = EqualsNoCase(name, "Set-Cookie");
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\0' || c == '\n')
            return true;
        if (c == '\r') {
            // A CR is accepted just where the complete join text begins, and in no header but
            // Set-Cookie.
            if (!cookie || value.substr(i, kCookieJoin.size()) != kCookieJoin)
                return true;
            // Moves to the last character of the join, and the loop's own step moves past it. The
            // join's LF is thus not seen by the test above.
            i += kCookieJoin.size() - 1;
        }
    }
    return false;
}

} // namespace

CNorqString HttpDate(time_t when) {
    // A reply head names now, now plus the expiry and the file's time: each
    // thread keeps the last few texts, so each is made about once a second.
    struct Made {
        time_t when = -1;
        char text[48];
    };
    // Being per thread, the texts need no lock.
    thread_local Made made[4];
    thread_local unsigned next = 0;
    for (const Made& m : made)
        if (m.when == when)
            return m.text;
    // The slots are reused in turn, so the text made longest ago is the one replaced. The counter
    // may wrap, since 4 divides its range.
    Made& m = made[next++ % 4];
    struct tm t;
    gmtime_r(&when, &t);
    std::snprintf(m.text, sizeof m.text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                  t.tm_mday, kMonthNames[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min,
                  t.tm_sec);
    m.when = when;
    return m.text;
}

QVSocketRequest::~QVSocketRequest() {
    CloseReplyFile();
}

// The held count is set without asking the limit, so a caller that wants the body bounded has to
// check beforehand.
void QVSocketRequest::SetBody(CNorqString body) {
    m_body = std::move(body);
    m_bodyHeld.Set(m_body.size());
}

// Called as a reply is being set up. Swapping with an empty string gives up the buffer, which
// clear() need not do, so the held count of 0 matches the memory. GetHeader finds nothing
// afterwards, while m_head stays until ResetReply.
void QVSocketRequest::ReleaseRequestText() {
    m_headers.clear();
    CNorqString().swap(m_body);
    m_bodyHeld.Set(0);
    CNorqString().swap(m_headersJson);
}

void QVSocketRequest::CloseReplyFile() {
    if (m_replyFd >= 0)
        ::close(m_replyFd);
    // Resetting to -1 makes a second call harmless; otherwise it could close a descriptor number
    // that has since been given to another file.
    m_replyFd = -1;
}

void QVSocketRequest::SetHeaderText(const CNorqString& head) {
    m_head = head;
    // The cached text belongs to the previous head; emptying it makes GetHeadersJson build a new
    // one.
    m_headersJson.clear();
    ParseHeaderLines(head, m_headers, true);
}

CNorqString QVSocketRequest::GetHeader(const char* name) const {
    auto it = m_headers.find(name);
    return it == m_headers.end() ? CNorqString() : it->second;
}

CNorqString QVSocketRequest::GetHeadersJson() {
    // The text is built once per head. Even without headers it is "{}", so an empty string
    // reliably means not built yet.
    if (!m_headersJson.empty())
        return m_headersJson;
    auto quoted = [](const CNorqString& text) {
        CNorqString out;
        for (char c : text) {
            if (c == '"')
                out += "\\\"";
            else
                out += c;
        }
        return out;
    };
    CNorqString json = "{";
    for (const auto& [name, value] : m_headers)
        json += "\"" + quoted(name) + "\",\"" + quoted(value) + "\",";
    while (json.size() > 1 && json.back() == ',')
        json.pop_back();
    json += "}";
    m_headersJson = json;
    return json;
}

CNorqString QVSocketRequest::GetRequestLine() const {
    const size_t end = m_head.find("\r\n");
    return end == std::string::npos ? CNorqString() : m_head.substr(0, end);
}

CNorqString QVSocketRequest::GetUrlWithQuery() const {
    return m_query.empty() ? m_mappedPath : m_mappedPath + "?" + m_query;
}

CNorqString QVSocketRequest::GetQueryParameter(const char* name) const {
    // The name is matched together with its "=" and, past the start, the "&" before it, so asking
    // for "id" does not find "uid=5". From "a=1&name=x+y", "name" gives "x y". The name itself is
    // compared undecoded and with regard to case.
    const CNorqString key = CNorqString(name) + "=";
    size_t at;
    if (m_query.compare(0, key.size(), key) == 0) {
        at = key.size();
    } else {
        at = m_query.find("&" + key);
        if (at == std::string::npos)
            return CNorqString();
        // The match began at the "&", so one more character than the key is skipped to reach the
        // value.
        at += key.size() + 1;
    }
    const size_t end = m_query.find('&', at);
    return UrlDecode(std::string_view(m_query).substr(at, end == std::string::npos ? std::string::npos
                                                                                   : end - at),
                     true);
}

void QVSocketRequest::SetReplyFlag(uint32_t flag, bool on) {
    m_replyFlags = on ? (m_replyFlags | flag) : (m_replyFlags & ~flag);
}

// Works in a fixed order: client, reset, reply preferences, refusal, path, method, kind.
// m_kindBits gathers all the kinds the request could be, and the end of the method picks one for
// m_kind. A nonzero refusal from the caller is kept, and the checks here do not replace it.
void QVSocketRequest::Classify(const CNorqString& peer, const CNorqString& target,
                               const CNorqString& protocol, int refusal) {
    const QVServerSettings& settings = ServerSettings();
    CNorqString forwarded = GetHeader("X-Forwarded-For");
    const CNorqString peerHost = HostOfAddress(peer);
    m_client = peerHost;
    // The header is believed when the direct peer is a listed proxy; from another peer it is
    // ignored and the peer stays the client.
    if (!forwarded.empty() && IsTrustedProxy(peerHost))
        m_client = ForwardedClient(forwarded, peerHost);
    // The object serves one request after another on a connection, so what the last one left
    // behind is reset before anything is derived.
    m_kindBits = 0;
    m_replyFlags = 0;
    m_status = 200;
    m_executed = false;
    m_refusal = refusal;
    m_peer = peer;
    m_url = target;
    m_path = target;
    m_protocol = protocol;
    m_resolvedFile.clear();
    m_keptFile = false;
    m_keptFolder.clear();
    m_keptBytes.reset();
    m_kind = RequestKind::Plain;

    // Keep-alive has to be asked for by name. Without this header the reply will say "close",
    // whatever the protocol version.
    if (EqualsNoCase(GetHeader("Connection"), "keep-alive"))
        m_replyFlags |= kKeepAlive;
    const CNorqString accept = GetHeader("Accept-Encoding");
    // Deflate wins when both are enabled and accepted, so at most one of the two flags is set.
    if (settings.deflate && ContainsNoCase(accept, "deflate"))
        m_replyFlags |= kDeflate;
    else if (settings.gzip && ContainsNoCase(accept, "gzip"))
        m_replyFlags |= kGzip;

    m_valid = !m_head.empty() && !target.empty();
    // A target that is no absolute path names nothing the server has; it
    // must not reach the path functions, which would read it as a drive
    // or network path.
    // The debugger's target is compared without its query, which carries
    // the command.
    const std::string_view bareTarget = std::string_view(target).substr(0, target.find('?'));
    if (m_refusal == 0 && bareTarget != "CORVEL_DEBUGGER" && (target.empty() || target[0] != '/'))
        m_refusal = 400;
    // A server that only loopback can reach answers only requests meant for
    // it: a web page whose name was made to resolve to 127.0.0.1 sends its
    // own name as Host and gets nothing (requests without Host are served).
    if (m_refusal == 0 && settings.loopbackOnly && !IsServedHost(GetHeader("Host"))) {
        Log() << "[SOCKETSERVER: request for another host refused: "
              << EscapeLogControls(GetHeader("Host")) << "]\n";
        m_refusal = 421;
    }
    if (m_refusal != 0) {
        // A refused request counts as valid so that GetKind does not report None and it can still
        // be answered. Its kind stays Plain, no path is resolved for it, and the connection ends
        // with the reply.
        m_valid = true;
        m_replyFlags &= ~kKeepAlive;
        return;
    }
    if (!m_valid)
        return;

    if (ResolveAliasPath(m_path, m_mappedPath))
        m_kindBits |= kAliased;
    // The alias lookup ran on the path with its query, so the query is cut from both texts. The
    // first "?" decides: "/a?x=1?y" gives the path "/a" and the query "x=1?y".
    const size_t q = m_path.find('?');
    if (q != std::string::npos) {
        m_query = m_path.substr(q + 1);
        m_path.erase(q);
        const size_t mq = m_mappedPath.find('?');
        if (mq != std::string::npos)
            m_mappedPath.erase(mq);
    } else {
        m_query.clear();
    }

    const struct {
        const char* name;
        uint32_t bit;
    } methods[] = {{"GET", kGet}, {"POST", kPost}, {"PUT", kPut}, {"HEAD", kHead}};
    for (const auto& m : methods) {
        const size_t n = std::strlen(m.name);
        // The blank after the name is required, so "GETX" is not taken for GET. A method outside
        // the table leaves no method bit, and such a request can become neither a file nor a
        // session.
        if (StartsWithNoCase(m_head, m.name) && m_head.size() > n &&
            (m_head[n] == ' ' || m_head[n] == '\t')) {
            m_kindBits |= m.bit;
            break;
        }
    }

    const bool aliased = (m_kindBits & kAliased) != 0;
    // Both built-in targets are passed over for an aliased path, so an alias of the same name
    // takes precedence.
    if (!aliased && m_path == "CORVEL_DEBUGGER") {
        m_kindBits |= static_cast<uint32_t>(RequestKind::Debugger);
    } else if (!aliased && EqualsNoCase(m_path, "/server_state_info")) {
        m_kindBits |= static_cast<uint32_t>(RequestKind::Status);
    } else {
        const size_t lastDot = m_mappedPath.rfind('.');
        const size_t lastSlash = m_mappedPath.rfind('/');
        // A last segment without an extension may be a page: "/app/start" and "/app.v2/start"
        // qualify, "/app/logo.png" does not. The exceptions below admit some paths that do have a
        // dot.
        bool candidate = lastDot == std::string::npos || lastSlash == std::string::npos ||
                         lastDot < lastSlash;
        if (!candidate) {
            const std::string_view mp = m_mappedPath;
            candidate = mp.substr(0, 5) == "/qvia" ||
                        (mp.size() >= 5 && mp.substr(mp.size() - 5) == ".zuvo") ||
                        (mp.size() >= 4 && mp.substr(mp.size() - 4) == ".php");
        }
        const CNorqString acceptHeader = GetHeader("Accept");
        auto acceptsPage = [&acceptHeader] {
            if (acceptHeader.empty())
                return true;
            const std::string_view head =
                std::string_view(acceptHeader).substr(0, acceptHeader.find("q="));
            for (const char* t :
                 {"*/", "text/", "/xhtml", "/xml", "/html", "/json", "/javascript"})
                if (head.find(t) != std::string_view::npos)
                    return true;
            return false;
        };
        // HEAD is left out, so a HEAD request cannot become a session. The icon browsers ask for
        // by themselves is excluded too, even when an alias leads to it.
        if (candidate && (!aliased || settings.aliasPathRequest) &&
            (m_kindBits & (kGet | kPost | kPut)) && acceptsPage() &&
            !EqualsNoCase(m_mappedPath, "/favicon.ico"))
            m_kindBits |= static_cast<uint32_t>(RequestKind::Session);
    }

    // ResolveFile has to run before the tests below because it may set the Redirect bit and clear
    // the Session bit. A file wins over every other kind, and a request that matches nothing stays
    // Plain.
    if ((m_kindBits & kMethodBits) && ResolveFile())
        m_kind = RequestKind::File;
    else if (m_kindBits & static_cast<uint32_t>(RequestKind::Redirect))
        m_kind = RequestKind::Redirect;
    else if (m_kindBits & static_cast<uint32_t>(RequestKind::Status))
        m_kind = RequestKind::Status;
    else if (m_kindBits & static_cast<uint32_t>(RequestKind::Debugger))
        m_kind = RequestKind::Debugger;
    else if (m_kindBits & static_cast<uint32_t>(RequestKind::Session))
        m_kind = RequestKind::Session;
}

// Returns true with m_resolvedFile set when a regular file answers the request. False means no
// file, or a folder named without its final separator, which is reported through the Redirect bit.
bool QVSocketRequest::ResolveFile() {
    const bool aliased = (m_kindBits & kAliased) != 0;
    // The folder the request may reach: the alias directory of an aliased
    // path, else the document root. Only the part below it is decoded.
    const CNorqString root = aliased ? AliasDirectoryOf(m_mappedPath) : GetDocumentRoot();
    // The min keeps substr within the text when the directory is longer than the mapped path. A
    // "+" stays a plus, since it stands for a blank in queries and not in paths.
    const CNorqString rest =
        UrlDecode(aliased ? std::string_view(m_mappedPath).substr(std::min(root.size(),
                                                                           m_mappedPath.size()))
                          : std::string_view(m_mappedPath),
                  false);
    // The tests run on the decoded text, so "%2e%2e" counts as ".." and "%00" as NUL. Decoding
    // after them would let such paths through.
    if (rest.find('\0') != std::string::npos || ClimbsAbove(rest) ||
        (m_path.size() >= 2 && platform::IsPathSeparator(m_path[0]) &&
         platform::IsPathSeparator(m_path[1])))
        return false;
    CNorqString file = root + CNorqString(rest.empty() || rest[0] != '/' ? "/" : "") + rest;
    struct stat st;
    ResolvedFiles& kept = GetResolvedFiles();
    // A hit takes the file's status and bytes from the kept entry and skips the folder check and
    // the stat below. The Keep call at the end of this method is made after both have succeeded.
    if (kept.Find(root, file, m_keptStat, &m_keptBytes)) {
        m_resolvedFile = file;
        m_keptFile = true;
        m_keptFolder = root;
        return FileResolved();
    }
    if (!IsPathInside(file, root))
        return false;
    const bool found = stat(platform::ResolvePath(file).c_str(), &st) == 0;
    const bool direct = found && S_ISREG(st.st_mode);
    if (found && S_ISDIR(st.st_mode)) {
        if (!rest.empty() && platform::IsPathSeparator(rest.back())) {
            // The folder check is repeated after the index lookup, so the index file has to lie
            // inside the root as well.
            if (!FindDirectoryIndex(file) || !IsPathInside(file, root))
                return false;
        } else {
            // "/docs" naming a folder is redirected to "/docs/". Without the slash a browser would
            // resolve the index page's relative links against the parent folder.
            m_path += "/";
            m_kindBits |= static_cast<uint32_t>(RequestKind::Redirect);
            m_kindBits &= ~static_cast<uint32_t>(RequestKind::Session);
            return false;
        }
    } else if (!found || !S_ISREG(st.st_mode)) {
        return false;
    }
    m_resolvedFile = platform::FullPath(platform::ResolvePath(file));
    // Kept are regular files named directly whose full path equals the one built here. An index
    // file, or a path that FullPath changes, is resolved again on each request.
    if (direct && m_resolvedFile == file && kept.Keep(root, file))
        m_keptFolder = root;
    return FileResolved();
}

bool QVSocketRequest::FileResolved() {
    // An existing file takes the request away from the session. A query such as
    // "download&filename=b.pdf" then makes BuildReplyHead write an attachment with that name.
    m_kindBits &= ~static_cast<uint32_t>(RequestKind::Session);
    if (StartsWithNoCase(m_query, "download"))
        m_replyFlags |= kAttachment;
    else if (StartsWithNoCase(m_query, "open"))
        m_replyFlags |= kInline;
    return true;
}

RequestKind QVSocketRequest::GetKind() const {
    // A reply under way comes first, so the request reports Sending until ResetReply has run,
    // whatever its kind.
    if (IsReplyPending())
        return RequestKind::Sending;
    if (!m_valid)
        return RequestKind::None;
    return m_kind;
}

CNorqString QVSocketRequest::StatusLine(int code) {
    // A status of 1 counts as plain success.
    if (code == 1)
        code = 200;
    for (const StatusText& s : kStatusTexts)
        if (s.code == code)
            return CNorqString("HTTP/1.1 ") + s.text + "\r\n";
    CNorqString line;
    // A code missing from the table still gets a well-formed line: 418 gives "HTTP/1.1 418 Other".
    line.Format("%s %d Other\r\n", "HTTP/1.1", code);
    return line;
}

bool QVSocketRequest::Compress(const CNorqString& body, bool gzip, int level, CNorqString& out) {
    out.clear();
    constexpr size_t kPiece = 32768;
    size_t at = 0;
    return DeflatePieces(
        gzip, level,
        [&](std::string_view& piece) {
            // A body of 40000 bytes is handed over as 32768, 7232 and then empty pieces. The
            // position stops at the body's size, where substr is still valid.
            piece = std::string_view(body).substr(at, kPiece);
            at += piece.size();
            return true;
        },
        [&](const char* bytes, size_t n) {
            out.append(bytes, n);
            return true;
        });
}

// Layers the headers: defaults first, then extraHeaders over them, then the values that must agree
// with the actual body. It also rewrites the reply flags, so it has to run before SendBlock reads
// them. An empty statusLine means the line is made from m_status.
CNorqString QVSocketRequest::BuildReplyHead(uint64_t bodySize, const CNorqString& contentType,
                                            const CNorqString& encoding,
                                            const CNorqString& extraHeaders,
                                            const CNorqString& statusLine) {
    const QVServerSettings& settings = ServerSettings();
    HttpHeaderMap map;
    map["Date"] = HttpDate(time(nullptr));
    if (!contentType.empty())
        map["Content-Type"] = contentType;
    map["Connection"] = (m_replyFlags & kKeepAlive) ? "keep-alive" : "close";
    if (settings.xssHeaders) {
        map["X-Content-Type-Options"] = "nosniff";
        map["X-XSS-Protection"] = "1; mode=block";
        map["X-Frame-Options"] = "SAMEORIGIN";
    }
    if (!settings.corsHeader.empty())
        map["Access-Control-Allow-Origin"] = settings.corsHeader;
    // The map is not cleared, so the extra headers replace defaults of the same name, such as
    // Connection or Content-Type. Each line needs its "\r\n" or it is ignored.
    ParseHeaderLines(extraHeaders, map, false);
    // The encoding argument alone decides, so the header cannot claim a compression that the bytes
    // do not have.
    if (!encoding.empty())
        map["Content-Encoding"] = encoding;
    else
        map.erase("Content-Encoding");
    if (m_replyFlags & (kAttachment | kInline)) {
        CNorqString name = GetQueryParameter("filename");
        // The name comes from the request's query. A quote would end the quoted text early, and a
        // line break would end the header line.
        name.erase(std::remove_if(name.begin(), name.end(),
                                  [](char c) { return c == '\r' || c == '\n' || c == '"'; }),
                   name.end());
        const char* kind = (m_replyFlags & kAttachment) ? "attachment" : "inline";
        map["Content-Disposition"] =
            name.empty() ? CNorqString(kind) : CNorqString(kind) + "; filename=\"" + name + "\"";
    }
    // No-content and not-modified replies carry no body and no length.
    if (statusLine.empty() && (m_status == 204 || m_status == 304))
        map.erase("Content-Length");
    else
        map["Content-Length"] = std::to_string(bodySize);
    // The body goes out as plain bytes measured by Content-Length; announcing chunks as well would
    // make the client misread it.
    map.erase("Transfer-Encoding");

    // The flags are taken back from the finished map, so a "Connection: close" among the extra
    // headers also makes SendBlock end the connection. Lookups that add empty entries do no harm,
    // as the loop below skips empty values.
    m_replyFlags &= ~(kKeepAlive | kGzip | kDeflate);
    const CNorqString& enc = map["Content-Encoding"];
    if (EqualsNoCase(enc, "deflate"))
        m_replyFlags |= kDeflate;
    else if (EqualsNoCase(enc, "gzip"))
        m_replyFlags |= kGzip;
    if (EqualsNoCase(map["Connection"], "keep-alive"))
        m_replyFlags |= kKeepAlive;

    CNorqString head = statusLine.empty() ? StatusLine(m_status) : statusLine;
    for (const auto& [name, value] : map) {
        if (value.empty())
            continue;
        // A line break or NUL in a value (a script's MIMETYPE, say) would end
        // the line and let the value write headers or a body of its own.
        if (BreaksHeaderLine(name, value)) {
            Log() << "[SOCKETSERVER: reply header " << name
                  << " dropped: its value holds a line break or NUL]\n";
            continue;
        }
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    return head;
}

// Decodes, compresses, builds the head and then chooses memory or a temporary file for the body.
// The order matters because Content-Length has to name the final size. That size is returned for a
// HEAD request too, although its body is not sent.
size_t QVSocketRequest::SendReply(CNorqString body, const CNorqString& contentType,
                                  const CNorqString& extraHeaders, const CNorqString& statusLine) {
    const QVServerSettings& settings = ServerSettings();
    if (m_replyFlags & (kDecodeBase64 | kDecodeBase64Url)) {
        QVMemBuffer<char> decoded;
        Base64Decode(body, decoded, (m_replyFlags & kDecodeBase64Url) != 0);
        body.assign(decoded.Data() ? decoded.Data() : "", decoded.GetLength());
    }
    // Done before the Fits test below, so the bytes of the request no longer count against the
    // reply.
    ReleaseRequestText();
    // Small bodies are sent as they are: 2047 bytes go out uncompressed, 2048 may be compressed.
    if (body.size() < 2048)
        m_replyFlags &= ~(kGzip | kDeflate);
    CNorqString encoding;
    if (m_replyFlags & (kGzip | kDeflate)) {
        const bool gzip = (m_replyFlags & kGzip) != 0;
        CNorqString packed;
        // When compression fails, body is still the original and encoding stays empty, so the
        // reply goes out uncompressed.
        if (Compress(body, gzip, settings.compressionLevel, packed)) {
            body = std::move(packed);
            encoding = gzip ? "gzip" : "deflate";
        }
    }
    const CNorqString head = BuildReplyHead(body.size(), contentType, encoding, extraHeaders,
                                            statusLine);
    // The descriptor must be -1 from here on: the test for a negative one below decides whether
    // the body goes into memory, and an older file would be sent in its place.
    CloseReplyFile();
    const size_t size = body.size();
    const bool headOnly = (m_kindBits & kMethodBits) == kHead;
    m_reply = head;
    if (!headOnly && size > 0) {
        // A large body, or one the held-bytes limit has no room for, waits
        // for a slow reader on disk instead of in memory.
        const bool fits = HeldBytes::Fits(head.size() + size);
        if (size > settings.fileReplyThreshold || !fits)
            m_replyFd = WriteUnnamedTempFile(body);
        // Also taken when the temporary file could not be written: the reply is then held in
        // memory even beyond the limit.
        if (m_replyFd < 0)
            m_reply += body;
        else if (!fits)
            LogHeldBytesLimit("replies go out from temporary files");
    }
    // A head of 200 bytes and a body of 5000 give a total of 5200, or 200 for HEAD, whose
    // Content-Length still says 5000.
    StartReply(head.size(), head.size() + (headOnly ? 0 : size));
    return size;
}

void QVSocketRequest::SendRawReply(const CNorqString& bytes, uint64_t bodySize) {
    ReleaseRequestText();
    CloseReplyFile();
    // An HTTP/1.0 reply: the connection ends with it.
    m_replyFlags &= ~kKeepAlive;
    m_reply = bytes;
    // bytes holds head and body together, so 300 bytes with a body of 100 have a head of 200. The
    // min keeps a body size larger than the text from wrapping the subtraction.
    StartReply(bytes.size() - std::min<uint64_t>(bodySize, bytes.size()), m_reply.size());
}

void QVSocketRequest::StartReply(uint64_t headSize, uint64_t total) {
    m_headSize = headSize;
    m_replyTotal = total;
    m_bytesSent = 0;
    // Just the part in memory is counted; a body waiting in a file adds nothing to the held total.
    m_replyHeld.Set(m_reply.size());
}

// Without kept bytes, fd belongs to this object from here on: it is closed at once for HEAD or
// after a small body was read, and otherwise stays in m_replyFd until CloseReplyFile. Kept bytes
// go to memory when they fit or when the temporary file fails.
void QVSocketRequest::PrepareFileReply(int fd, uint64_t size, const CNorqString& contentType,
                                       const CNorqString& encoding,
                                       const CNorqString& extraHeaders, const CNorqString* kept) {
    ReleaseRequestText();
    const CNorqString head = BuildReplyHead(size, contentType, encoding, extraHeaders, {});
    CloseReplyFile();
    const bool headOnly = (m_kindBits & kMethodBits) == kHead;
    m_reply = head;
    if (headOnly) {
        if (fd >= 0)
            ::close(fd);
    } else if (kept) {
        // Kept bytes go out with the head in one send, or from a temporary
        // file when the held-bytes limit has no room for them.
        if (HeldBytes::Fits(head.size() + size) || (m_replyFd = WriteUnnamedTempFile(*kept)) < 0)
            m_reply += *kept;
        else
            LogHeldBytesLimit("replies go out from temporary files");
    } else if (size <= kInlineFileBytes && HeldBytes::Fits(head.size() + size) &&
               AppendFileBytes(fd, size, m_reply)) {
        // A small body goes out with its head in one send (one segment),
        // while the held-bytes limit has room for it.
        ::close(fd);
    } else {
        // A failed read may have added part of the body; cutting back to the head keeps those
        // bytes from being sent twice.
        m_reply.resize(head.size());
        m_replyFd = fd;
    }
    StartReply(head.size(), head.size() + (headOnly ? 0 : size));
}

void QVSocketRequest::SendError(int code) {
    SetStatus(code);
    const CNorqString line = StatusLine(m_status);
    // Cuts the 9 characters of "HTTP/1.1 " and the 2 of the line end, leaving "404 Not Found" for
    // the log.
    Log() << "[SOCKETSERVER: request error: " << line.substr(9, line.size() - 11) << ", url "
          << EscapeLogControls(MaskSessionIds(m_url)) << "]\n";
    SendReply(line + "URL: " + m_url, "text/plain", "Cache-Control: public, max-age=3600\r\n",
              line);
}

// Unlike SendError, the reply is marked no-cache, so a retry after the given seconds reaches the
// server instead of a stored error.
void QVSocketRequest::SendUnavailable(const CNorqString& url, int retrySeconds) {
    SetStatus(503);
    const CNorqString line = StatusLine(503);
    SendReply(line + "URL: " + url, "text/plain",
              "Retry-After: " + std::to_string(retrySeconds) + "\r\nCache-Control: no-cache\r\n",
              line);
}

// Sends at most one block per call. It returns 1 when the reply is complete and the connection
// should close, and -1 after an error. 0 covers the rest: more to send, nothing to send, or
// complete with keep-alive.
int QVSocketRequest::SendBlock(QVSocket& socket, size_t blockSize) {
    if (m_bytesSent >= m_replyTotal)
        return 0;
    if (blockSize == 0)
        blockSize = 8192;
    const uint64_t want = std::min<uint64_t>(blockSize, m_replyTotal - m_bytesSent);
    long n;
    // m_bytesSent runs through the reply text and on into the file. With 200 bytes in m_reply, a
    // count of 200 reads the file at offset 0 and 1200 at offset 1000.
    if (m_bytesSent < m_reply.size()) {
        // The head, and a body kept in memory, go out from the reply text.
        n = socket.SendData(m_reply.data() + m_bytesSent,
                            std::min<uint64_t>(want, m_reply.size() - m_bytesSent));
    } else {
        // -2 stands for a failure of the file rather than of the socket. A reply that still owes
        // bytes but has no file is treated the same way.
        n = m_replyFd < 0 ? -2
                          : socket.SendFile(m_replyFd, m_bytesSent - m_reply.size(),
                                            static_cast<size_t>(want));
        if (n == -2) {
            Log() << "[SOCKETSERVER: send error: file read error, socket "
                  << socket.GetPeerAddress() << "]\n";
            ResetReply();
            return -1;
        }
    }
    if (n < 0) {
        Log() << "[SOCKETSERVER: send error: code " << errno << ", socket "
              << socket.GetPeerAddress() << "]\n";
        ResetReply();
        return -1;
    }
    // A send that took nothing adds 0 and leaves the reply as it was, so the next call tries the
    // same bytes again.
    m_bytesSent += static_cast<uint64_t>(n);
    if (m_bytesSent >= m_replyTotal) {
        const bool keep = (m_replyFlags & kKeepAlive) != 0;
        ResetReply();
        return keep ? 0 : 1;
    }
    return 0;
}

// Ends a reply, whether sent or failed. The swap gives up the text's buffer so that the held count
// of 0 is true, and clearing m_head keeps the old head from validating a later Classify. GetKind
// reports None until then.
void QVSocketRequest::ResetReply() {
    CloseReplyFile();
    CNorqString().swap(m_reply);
    m_replyHeld.Set(0);
    m_headSize = 0;
    m_replyTotal = 0;
    m_bytesSent = 0;
    m_status = 200;
    m_head.clear();
    // The request is answered: the connection waits for the next one.
    m_valid = false;
}
