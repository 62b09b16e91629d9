// The default-mode request on libcurl.
//
// One easy handle lives as long as the object (its connection cache is the
// "session"); each send resets its options and sets them anew. Only http
// and https are spoken, also after a redirect, and an https request is
// redirected only to https. Certificates and host names are always checked.
// Credentials go only by Negotiate or NTLM (never Basic) and only to the
// host they were given for.
#include "win_http_request.h"

#include "socket_http.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <strings.h>

namespace QVB_PLUGIN {

namespace {

// One switch for the whole process: Perform reads it when it sets its options, so a change takes
// effect at the next send and not in a running one. Atomic, as objects on several threads may
// share it.
std::atomic<bool> g_tracing{false};

// The reasons the error texts give, by the error numbers scripts know.
const char* const kTimedOut = "The operation timed out";                               // 12002
const char* const kInvalidUrl = "The URL is invalid";                                  // 12005
const char* const kBadScheme = "The URL does not use a recognized protocol";           // 12006
const char* const kNotResolved = "The server name or address could not be resolved";   // 12007
const char* const kCannotConnect = "A connection with the server could not be established"; // 12029
const char* const kConnectionError = "The connection with the server was terminated abnormally"; // 12030
const char* const kHeaderNotFound = "The requested header could not be located";       // 12150
const char* const kInvalidResponse = "The server returned an invalid or unrecognized response"; // 12152
const char* const kRedirectFailed = "The redirection failed because either the scheme changed or "
                                    "all attempts made to redirect failed";             // 12156
const char* const kSecureFailure = "A security error occurred";                        // 12175
const char* const kInvalidHandle = "The handle is invalid.";
const char* const kInvalidParameter = "The parameter is incorrect.";

// SetError joins one of these prefixes and a reason into one text, for example "WinHttpSendRequest
// failed:\n\nThe operation timed out".
const char* const kSendPrefix = "WinHttpSendRequest failed:\n\n";
const char* const kReceivePrefix = "WinHttpReceiveResponse failed:\n\n";
const char* const kQueryPrefix = "WinHttpQueryHeaders failed:\n\n";

// Turns libcurl's result into a reason text. The idle limit is asked about first: when OnProgress
// stops a transfer, libcurl reports only an abort by callback, which the switch would turn into a
// connection error.
const char* ReasonFor(CURLcode code, bool timedOut, long redirects) {
    if (timedOut)
        return kTimedOut;
    // The first URL's scheme was checked at open: a refused scheme after a
    // redirect is the redirect's failure, before any it is an answer that
    // is not HTTP at all.
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return redirects > 0 ? kRedirectFailed : kInvalidResponse;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kNotResolved;
    case CURLE_COULDNT_CONNECT: return kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return kSecureFailure;
    case CURLE_TOO_MANY_REDIRECTS: return kRedirectFailed;
    case CURLE_URL_MALFORMAT: return kInvalidUrl;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_BAD_CONTENT_ENCODING: return kInvalidResponse;
    default: return kConnectionError;
    }
}

// Strict UTF-8 check with which GetResponseText chooses between the two decodings. Empty input is
// valid. Example: E2 82 AC has a lead byte with extra 2 and cp 0x02, then cp becomes 0x82 and at
// last 0x20AC, which passes the range tests below.
bool IsValidUtf8(const char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte tells how many continuation bytes follow and gives the top bits of the
            // code point.
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte in lead position, or a lead byte of F8 and above.
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // The text ends inside a sequence. The test comes before the read, so p[n] is not
            // touched.
            if (i + k >= n)
                return false;
            const unsigned char d = static_cast<unsigned char>(p[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Steps over the lead byte and its continuation bytes to the next lead byte.
        i += extra + 1;
    }
    return true;
}

// Windows-1252 bytes 0x80 to 0x9F; the undefined five are kept as the C1
// controls of the same number, as the system's conversion does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Every byte has a result here, so this conversion cannot fail. Example: byte 0xE9 keeps its
// number as code point, 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9, so the output is C3 A9.
std::string Cp1252ToUtf8(const char* p, size_t n) {
    std::string out;
    // A guess that suits two-byte results; bytes that need three let the string grow by itself.
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const uint32_t cp = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The value of the first header line of that name (any case) in raw
// header lines; false when there is none.
bool FindHeader(const std::string& raw, const std::string& name, std::string& value) {
    // Walks line by line. The colon must lie inside the line and exactly name.size() bytes from
    // its start, so "Content" does not match "Content-Length: 5", where the distance is 14. A
    // status line without a colon finds the colon of a later line, past end, and is skipped.
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find("\r\n", start);
        if (end == std::string::npos)
            end = raw.size();
        const size_t colon = raw.find(':', start);
        if (colon != std::string::npos && colon < end && colon - start == name.size() &&
            strncasecmp(raw.c_str() + start, name.c_str(), name.size()) == 0) {
            // Blanks and tabs around the value are cut; a value of blanks alone becomes an empty
            // string and still counts as found.
            size_t from = colon + 1, to = end;
            while (from < to && (raw[from] == ' ' || raw[from] == '\t'))
                ++from;
            while (to > from && (raw[to - 1] == ' ' || raw[to - 1] == '\t'))
                --to;
            value = raw.substr(from, to - from);
            return true;
        }
        start = end + 2;
    }
    return false;
}

// curl_global_init must run before other libcurl calls and not in two threads at once; the
// once_flag gives both, however many objects are opened.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// The state of one running transfer, reached from libcurl's callbacks.
struct win_http_request::Transfer {
    win_http_request* owner;
    CURL* curl;
    std::string headers; // the current answer's header lines
    std::string statusLine;
    // True once the blank line after a header block has come. Perform takes it as the sign that a
    // server answered at all.
    bool headersDone = false;
    // Set by StartBody. If it is still false after the transfer, Perform calls StartBody itself,
    // for an answer without body bytes.
    bool bodyStarted = false;
    bool gzip = false;
    // Holds the packed body until the transfer has ended; Perform unpacks it from here.
    QVMemBuffer gzipBuffer;
    // The download file while a body that is not gzip is being written; Perform closes it.
    std::FILE* file = nullptr;
    bool writeFailed = false;
    std::string writeError; // the download file's failure
    // Set by OnProgress when it stops the transfer, so that ReasonFor can tell a time-out from
    // another abort.
    bool timedOut = false;
    // The idle clock runs from the moment OnProgress first sees the connection ready.
    bool started = false;
    // Byte counts at the last progress call. The -1 differs from any real count, so the first
    // comparison counts as progress.
    int64_t lastDl = -1, lastUl = -1;
    std::chrono::steady_clock::time_point lastProgress;
    // Milliseconds without traffic; 0 means no limit.
    int64_t sendLimitMs = 0, receiveLimitMs = 0;
};

win_http_request::~win_http_request() {
    // Also closes the connections the handle kept open for reuse.
    if (m_session)
        curl_easy_cleanup(m_session);
}

bool win_http_request::EnableTracing(bool on) {
    g_tracing = on;
    return true;
}

void win_http_request::SetError(const char* prefix, const std::string& reason) {
    m_errorText = std::string(prefix) + reason;
}

bool win_http_request::Open(const std::string& method, const std::string& url,
                            const std::string& user, const std::string& password) {
    // Close leaves these four alone, so they can be stored before it. What it does reset
    // (time-outs, download path, request headers) has to be set after Open and before the send.
    m_method = method;
    m_url = url;
    m_user = user;
    m_password = password;
    Close();
    m_errorText.clear();
    // A failed request must not show the status of an earlier one.
    m_status = -1;
    m_statusText.clear();
    InitCurlOnce();
    // Made at the first Open and kept by Close, so later requests of this object can reuse open
    // connections.
    if (!m_session && !(m_session = curl_easy_init())) {
        SetError("WinHttpOpen failed:\n\n", "Not enough memory.");
        return false;
    }
    CURLU* parts = curl_url();
    if (!parts) {
        SetError("WinHttpCrackUrl failed:\n\n", "Not enough memory.");
        return false;
    }
    bool ok = false;
    char* scheme = nullptr;
    char* host = nullptr;
    // With no flags libcurl does not guess a scheme: "example.com/x" is refused here as an invalid
    // URL.
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        SetError("WinHttpCrackUrl failed:\n\n", kInvalidUrl);
    } else if (curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
               (Lower(scheme) != "http" && Lower(scheme) != "https")) {
        SetError("WinHttpCrackUrl failed:\n\n", kBadScheme);
    } else if (curl_url_get(parts, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        SetError("WinHttpCrackUrl failed:\n\n", kInvalidUrl);
    } else {
        // Perform needs both later: m_https decides which schemes a redirect may use, m_host is
        // what UsedProxyFor tests.
        m_https = Lower(scheme) == "https";
        m_host = host;
        // Credentials written in the URL count when none were given; the
        // URL handed on carries none, so they go only where Negotiate or
        // NTLM asks for them.
        char* urlUser = nullptr;
        char* urlPassword = nullptr;
        // Absent parts leave the pointers null. CURLU_URLDECODE turns a written "%40" back into
        // "@", as the credentials are handed to libcurl as plain text.
        curl_url_get(parts, CURLUPART_USER, &urlUser, CURLU_URLDECODE);
        curl_url_get(parts, CURLUPART_PASSWORD, &urlPassword, CURLU_URLDECODE);
        // The pair is taken as a whole: if the caller gave just a user name, the password in the
        // URL is not added to it.
        if (m_user.empty() && m_password.empty()) {
            m_user = urlUser ? urlUser : "";
            m_password = urlPassword ? urlPassword : "";
        }
        curl_free(urlUser);
        curl_free(urlPassword);
        curl_url_set(parts, CURLUPART_USER, nullptr, 0);
        curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
        char* clean = nullptr;
        if (curl_url_get(parts, CURLUPART_URL, &clean, 0) == CURLUE_OK)
            m_url = clean;
        curl_free(clean);
        // A method that is not a token would rewrite the request line.
        if (!IsHttpToken(m_method))
            SetError("WinHttpOpenRequest failed:\n\n", kInvalidParameter);
        else
            ok = true;
    }
    // The strings from curl_url_get belong to the caller and are freed on the failing paths too;
    // those not fetched are still null.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parts);
    if (!ok)
        return false;
    // Reached only when everything above succeeded. After a failed Open the state stays at the 0
    // set by Close, and SetRequestHeader and Perform refuse to work.
    m_readyState = 1;
    return true;
}

void win_http_request::Close() {
    // The states: 0 closed, 1 open, 2 request under way, 3 headers received, 4 body complete.
    // Perform and SetRequestHeader need at least 1.
    m_readyState = 0;
    m_gzip = false;
    m_downloadPath.clear();
    m_redirectUrl.clear();
    // Defaults in milliseconds. Perform adds the first two into one connect limit and uses the
    // other two as idle limits.
    m_resolveTimeout = 30000;
    m_connectTimeout = 60000;
    m_sendTimeout = 30000;
    m_receiveTimeout = 30000;
    m_requestHeaders.clear();
}

bool win_http_request::SetRequestHeader(const std::string& name, const std::string& value) {
    if (m_readyState < 1) {
        SetError("WinHttpAddRequestHeaders failed:\n\n", kInvalidHandle);
        return false;
    }
    // A line break in either would add headers of the caller's making.
    if (!IsHttpToken(name) || value.find_first_of("\r\n") != std::string::npos ||
        value.find('\0') != std::string::npos) {
        SetError("WinHttpAddRequestHeaders failed:\n\n", kInvalidParameter);
        return false;
    }
    // A name given again, in any case, replaces the value in its old place, so a request does not
    // carry the same header twice.
    for (auto& header : m_requestHeaders)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            header.second = value;
            return true;
        }
    m_requestHeaders.emplace_back(name, value);
    return true;
}

bool win_http_request::Send(const std::string& body, double seconds) {
    return Perform(body, seconds);
}

bool win_http_request::SendFile(const std::string& path, double seconds) {
    // The file is read whole into memory before anything is sent, so a read error leaves no
    // half-sent request and the body length is known.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        m_errorText = "Read file error: '" + path + "'";
        return false;
    }
    std::string body;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        body.append(chunk, got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        m_errorText = "Read file error: '" + path + "'";
        return false;
    }
    return Perform(body, seconds);
}

bool win_http_request::SendGZipFile(const std::string& path, double seconds) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        m_errorText = "Read file error: '" + path + "'";
        return false;
    }
    QVFileReader reader(file, true);
    QVMemBuffer packed;
    QVMemWriter writer(packed);
    QVCompress compressor;
    // Packing is finished in memory before the request starts, so a failure here sends nothing.
    if (!compressor.Compress(&reader, &writer)) {
        m_errorText = "GZip compress error: '" + path + "'";
        return false;
    }
    // Has to come before Perform, which builds its header list from the stored headers. Without an
    // open request it is skipped, and Perform reports the handle error.
    if (m_readyState >= 1)
        SetRequestHeader("Content-Encoding", "gzip");
    return Perform(packed, seconds);
}

// Gives the proxy for this host, or an empty string for a direct connection. Only the "<local>"
// entry is judged here; Perform passes the other bypass entries to libcurl.
std::string win_http_request::UsedProxyFor(const std::string& host) const {
    // "<local>": names without a dot and the loopback addresses go direct.
    size_t start = 0;
    // The loop ends because start moves past the end by one. Example "<local>;*.lan", 13
    // characters: the entries start at 0 and 8, then start is 14. An empty list gives one empty
    // entry, which matches nothing.
    while (start <= m_proxyBypass.size()) {
        size_t end = m_proxyBypass.find_first_of("; ,\t", start);
        if (end == std::string::npos)
            end = m_proxyBypass.size();
        const std::string entry = m_proxyBypass.substr(start, end - start);
        if (entry == "<local>" &&
            (host.find('.') == std::string::npos || host == "localhost" ||
             host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1"))
            return std::string();
        start = end + 1;
    }
    return m_proxy;
}

// libcurl calls this with one complete header line at a time, without a closing zero, hence the
// explicit length. Any return value other than n would end the transfer.
size_t win_http_request::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // Each answer (a redirect, a 100 Continue, an authentication round)
        // starts its own header block; the last one stays.
        t->headers.clear();
        t->statusLine = line;
        t->headersDone = false;
    }
    t->headers += line;
    // The blank line closes the block. It is kept in headers, where FindHeader passes over it.
    if (line == "\r\n" || line == "\n")
        t->headersDone = true;
    return n;
}

// Chooses where the body goes, once per transfer: gzip to the memory buffer, even for a download;
// otherwise to the download file if a path is set, or else to m_body. The choice needs the final
// headers, so it waits for the first body bytes; libcurl does not deliver the bodies of redirects
// it follows.
bool win_http_request::StartBody(Transfer* t) {
    t->bodyStarted = true;
    std::string encoding;
    // libcurl is not asked to decode, so the bytes arrive as sent and gzip is unpacked in Perform.
    // Bodies with another encoding are stored as they come.
    t->gzip = FindHeader(t->headers, "Content-Encoding", encoding) && encoding == "gzip";
    if (t->gzip)
        return true;
    if (!m_downloadPath.empty()) {
        t->file = std::fopen(m_downloadPath.c_str(), "wb");
        if (!t->file) {
            t->writeError = "Create file error: '" + m_downloadPath + "'";
            t->writeFailed = true;
            return false;
        }
        return true;
    }
    m_body.clear();
    std::string length;
    if (FindHeader(t->headers, "Content-Length", length)) {
        // Just a hint for the reservation: text that is not a number gives 0 and reserves nothing,
        // and a large announced length is capped at kMaxAnnouncedReserve. The real size comes from
        // the bytes received.
        const unsigned long long n = std::strtoull(length.c_str(), nullptr, 10);
        if (n > 0)
            ReserveBytes(m_body, static_cast<size_t>(std::min<unsigned long long>(
                                     n, kMaxAnnouncedReserve)));
    }
    return true;
}

size_t win_http_request::OnBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    win_http_request* r = t->owner;
    const size_t n = size * count;
    // Returning 0 for a block that has bytes makes libcurl stop with a write error; Perform then
    // shows writeError in place of libcurl's reason.
    if (!t->bodyStarted && !r->StartBody(t))
        return 0;
    if (t->gzip) {
        ReserveBytes(t->gzipBuffer, t->gzipBuffer.size() + n);
        t->gzipBuffer.append(data, n);
    } else if (t->file) {
        if (std::fwrite(data, 1, n, t->file) != n) {
            t->writeError = "Create file error: '" + r->m_downloadPath + "'";
            t->writeFailed = true;
            return 0;
        }
    } else {
        ReserveBytes(r->m_body, r->m_body.size() + n);
        r->m_body.append(data, n);
    }
    return n;
}

// The idle limits: no byte up or down for the send time-out while the body
// goes out, for the receive time-out afterwards, ends the transfer. The
// connect phase has libcurl's own limit.
int win_http_request::OnProgress(void* self, int64_t, int64_t dlNow, int64_t ulTotal,
                                 int64_t ulNow) {
    // libcurl calls this about once a second even when nothing moves, which is what makes an idle
    // check possible here; a limit can therefore be passed by about a second.
    auto* t = static_cast<Transfer*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (!t->started) {
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        // Zero until name lookup, connection and TLS are done; until then the idle limits do not
        // count.
        if (pretransfer <= 0)
            return 0;
        t->started = true;
        t->lastProgress = now;
    }
    if (dlNow != t->lastDl || ulNow != t->lastUl) {
        t->lastDl = dlNow;
        t->lastUl = ulNow;
        t->lastProgress = now;
        return 0;
    }
    // With 400 of 1000 body bytes sent the send limit holds; at 1000 of 1000, or with no body (0
    // of 0), the receive limit.
    const int64_t limit = ulNow < ulTotal ? t->sendLimitMs : t->receiveLimitMs;
    const int64_t idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastProgress).count();
    if (limit > 0 && idle >= limit) {
        t->timedOut = true;
        // A nonzero return makes libcurl abort the transfer.
        return 1;
    }
    return 0;
}

int win_http_request::OnTrace(CURL*, int type, char* data, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->owner->m_log)
        return 0;
    const char* tag = nullptr;
    switch (type) {
    case CURLINFO_TEXT: tag = "* "; break;
    case CURLINFO_HEADER_IN: tag = "< "; break;
    case CURLINFO_HEADER_OUT: tag = "> "; break;
    default: return 0; // bodies and TLS records stay out of the log
    }
    std::string text(data, size);
    // One log line per trace line; credentials are never logged.
    size_t start = 0;
    // One call can bring several lines, as libcurl passes the request headers as one block.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The name is what stands before the first colon, compared in lower case: "Cookie: a=1" is
        // logged as "> Cookie: ***".
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = Lower(line.substr(0, colon));
            if (name == "authorization" || name == "proxy-authorization" || name == "cookie")
                line = line.substr(0, colon + 1) + " ***";
        }
        if (!line.empty())
            t->owner->m_log(std::string("[weblink] ") + tag + line);
        start = end + 1;
    }
    return 0;
}

bool win_http_request::Perform(const std::string& body, double seconds) {
    // The one place where all the send methods meet, so the check for an open request is made here
    // for each of them.
    if (m_readyState < 1 || !m_session) {
        SetError(kSendPrefix, kInvalidHandle);
        return false;
    }
    CURL* curl = m_session;
    // Options of the previous send may still point to its Transfer, header list and body, which no
    // longer exist. The reset drops them but keeps the open connections.
    curl_easy_reset(curl);
    Transfer t;
    t.owner = this;
    t.curl = curl;
    m_gzip = false;
    // Cleared at once, so a send that gets no answer leaves no headers of an earlier one to query.
    m_responseHeaders.clear();

    int64_t resolve = m_resolveTimeout, connect = m_connectTimeout, send = m_sendTimeout,
            receive = m_receiveTimeout;
    // A positive value replaces all four limits, and each phase has it for itself: 2.5 gives 2500
    // ms per limit and so 5000 ms for lookup plus connection. It does not bound the whole
    // transfer, which may last longer while bytes move. From 2147483647 ms on the limits become 0.
    if (seconds > 0) {
        const double ms = seconds * 1000.0;
        resolve = connect = send = receive = ms < 2147483647.0 ? static_cast<int64_t>(ms) : 0;
    }
    t.sendLimitMs = send;
    t.receiveLimitMs = receive;

    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, m_https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // HTTP/1.1 status lines carry the reason phrase that m_statusText is taken from; HTTP/2 has
    // none.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvia");
    // Keeps libcurl from using signals for its time-outs, which would disturb a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Larger reads than the default 16 KiB: fewer calls for large bodies.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // As OpenSSL programs do, a CA file named by SSL_CERT_FILE is the trust
    // store in place of the system's.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    // libcurl has one limit for lookup and connection together, hence the sum: 30000 + 60000 =
    // 90000 ms by default. With a sum of 0 the option is not set and libcurl's own default holds.
    const int64_t connectLimit = resolve + connect;
    if (connectLimit > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimit));

    if (!m_useIEProxy) {
        const std::string proxy = UsedProxyFor(m_host);
        // An empty string is set on purpose: it turns the proxy off, while an option left unset
        // would let libcurl read the proxy environment variables.
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        if (!proxy.empty()) {
            std::string noProxy;
            size_t start = 0;
            while (start <= m_proxyBypass.size()) {
                size_t end = m_proxyBypass.find_first_of("; ,\t", start);
                if (end == std::string::npos)
                    end = m_proxyBypass.size();
                std::string entry = m_proxyBypass.substr(start, end - start);
                // libcurl matches a plain domain with its subdomains too, so "*.example.com" is
                // passed on as "example.com".
                if (entry.rfind("*.", 0) == 0)
                    entry.erase(0, 2);
                if (!entry.empty() && entry != "<local>")
                    noProxy += (noProxy.empty() ? "" : ",") + entry;
                start = end + 1;
            }
            // Set even when the list is empty, so that the no_proxy environment variable does not
            // take part.
            curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
        }
    }
    // With the flag on, libcurl takes the proxy from the environment.

    if (!m_user.empty() || !m_password.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
    }

    curl_slist* headers = nullptr;
    bool hasType = false;
    for (const auto& [name, value] : m_requestHeaders) {
        // libcurl reads "Name:" with nothing after it as an order to leave the header out; "Name;"
        // sends it with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
        hasType = hasType || strcasecmp(name.c_str(), "Content-Type") == 0;
    }
    // Only the headers the caller gave: no form type of libcurl's own, no
    // 100-continue round trip.
    if (!hasType)
        headers = curl_slist_append(headers, "Content-Type:");
    headers = curl_slist_append(headers, "Expect:");
    // libcurl does not copy the list, so it is freed only after curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    // A GET with a body falls to the last branch, where the body is set as for a POST and the
    // method name is then put back by CURLOPT_CUSTOMREQUEST.
    if (m_method == "GET" && body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (m_method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (!body.empty() || m_method == "POST") {
            // The size is given because the body may contain zero bytes, at which libcurl would
            // otherwise stop. The data is not copied, so body must live until the transfer ends.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        }
        if (m_method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m_method.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &win_http_request::OnHeader);
    // The callbacks get the address of a local variable, which holds because curl_easy_perform
    // returns only when the transfer is over.
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &win_http_request::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &win_http_request::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    if (g_tracing) {
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &win_http_request::OnTrace);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    }

    m_readyState = 2;
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // Closed before any return below. A failing fclose means buffered data did not reach the disk,
    // so it counts as a write error, unless an earlier one is already noted.
    if (t.file && std::fclose(t.file) != 0 && !t.writeFailed) {
        t.writeError = "Create file error: '" + m_downloadPath + "'";
        t.writeFailed = true;
    }
    t.file = nullptr;

    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    if (!t.headersDone) {
        // Nothing answered: before the request went out (name, connection,
        // TLS) it is the send that failed, afterwards the receive.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        // These TLS errors count as a failed send whatever the time value says.
        const bool sent = pretransfer > 0 && rc != CURLE_SSL_CONNECT_ERROR &&
                          rc != CURLE_PEER_FAILED_VERIFICATION;
        SetError(sent ? kReceivePrefix : kSendPrefix, ReasonFor(rc, t.timedOut, redirects));
        m_readyState = sent ? 2 : 1;
        return false;
    }
    m_readyState = 3;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // An answer such as 404 or 500 is no error here: the send goes on and the caller reads the
    // status.
    m_status = static_cast<int32_t>(code);
    // "HTTP/1.1 200 OK\r\n": the reason phrase after the code.
    {
        std::string line = t.statusLine;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // For "HTTP/1.1 200 OK" the spaces are at 8 and 12, so the text from 13 on is "OK".
        // Without a second space the phrase is empty.
        const size_t space = line.find(' ');
        const size_t second = space == std::string::npos ? space : line.find(' ', space + 1);
        m_statusText = second == std::string::npos ? std::string() : line.substr(second + 1);
    }
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    // The URL of the last request, equal to the first one when there was no redirect. The pointer
    // belongs to the handle, so the text is copied.
    m_redirectUrl = effective ? effective : "";
    m_responseHeaders = t.headers;

    // The header queries of the body read: a missing header leaves its
    // message, as after any failed query.
    GetResponseHeader("Content-Encoding");
    GetResponseHeader("Content-Length");
    // The download file is opened after those queries: its failure is the
    // last message.
    if (t.writeFailed) {
        m_errorText = t.writeError;
        return false;
    }
    // Tested after writeFailed, since a failed write also gives an error code here, which
    // ReasonFor would call a broken connection. A failure after a redirect answer comes here too,
    // because that answer's headers were complete.
    if (rc != CURLE_OK) {
        SetError(kReceivePrefix, ReasonFor(rc, t.timedOut, redirects));
        return false;
    }
    // No body bytes came: the download file is still made (empty), or the
    // body emptied.
    if (!t.bodyStarted) {
        if (!StartBody(&t)) {
            m_errorText = t.writeError;
            return false;
        }
        if (t.file && std::fclose(t.file) != 0) {
            m_errorText = "Create file error: '" + m_downloadPath + "'";
            t.file = nullptr;
            return false;
        }
        t.file = nullptr;
    }
    m_gzip = t.gzip;
    if (t.gzip) {
        QVMemReader reader(t.gzipBuffer);
        bool ok;
        QVCompress decompressor;
        // For gzip the download file is opened only now, so a broken transfer does not touch a
        // file already at that path.
        if (!m_downloadPath.empty()) {
            std::FILE* file = std::fopen(m_downloadPath.c_str(), "wb");
            if (!file) {
                m_errorText = "Create file error: '" + m_downloadPath + "'";
                return false;
            }
            QVFileWriter writer(file, true);
            ok = decompressor.Decompress(&reader, &writer);
            writer.Close();
            ok = ok && !writer.HasError();
        } else {
            QVMemWriter writer(m_body);
            ok = decompressor.Decompress(&reader, &writer);
        }
        if (!ok) {
            m_errorText = "GZip decompress error";
            return false;
        }
    }
    // State 4 is reached only with the whole body stored; the failures above leave a lower state.
    m_readyState = 4;
    return true;
}

// An empty result can also be a header that is present with an empty value; the error text is set
// only for a missing one. Without any headers, before an answer has come, the reason is the
// invalid handle.
std::string win_http_request::GetResponseHeader(const std::string& name) {
    std::string value;
    if (!FindHeader(m_responseHeaders, name, value)) {
        SetError(kQueryPrefix, m_responseHeaders.empty() ? kInvalidHandle : kHeaderNotFound);
        return std::string();
    }
    return value;
}

std::string win_http_request::GetResponseText() const {
    // The text ends at the first zero byte, and only the part before it is checked and converted.
    // m_body itself keeps all the bytes for SaveResponseBody.
    const void* zero = std::memchr(m_body.data(), 0, m_body.size());
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - m_body.data())
                          : m_body.size();
    // The choice is made for the whole text: a single invalid sequence makes all of it be read as
    // Windows-1252.
    if (IsValidUtf8(m_body.data(), n))
        return m_body.substr(0, n);
    return Cp1252ToUtf8(m_body.data(), n);
}

bool win_http_request::SaveResponseBody(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        m_errorText = "Create file error: '" + path + "'";
        return false;
    }
    const bool written = std::fwrite(m_body.data(), 1, m_body.size(), file) == m_body.size();
    // fclose stands first so that the file is closed even after a short write; its result counts,
    // as it writes out the last buffered bytes.
    return std::fclose(file) == 0 && written;
}

} // namespace QVB_PLUGIN
