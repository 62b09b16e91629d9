/*
 * Posts a body with libcurl and stores the answer in a file. Run loads address, proxy data and
 * body from the options into members, then picks the proxied or the direct request; both end in
 * Send, which does the work and differs only in message prefix and proxy setup. The answer is
 * collected in memory by two callbacks and reaches the disk only after the status is known to be
 * 200. Failures after the handle exists are reported once through the message callback and end the
 * run.
 */
#include "updater/post_request.h"

#include "foundation/file_utils.h"
#include "foundation/norq_string.h"
#include "platform/folders.h"

#include <cctype>
#include <cstdio>
#include <curl/curl.h>

namespace upfetch {

namespace {

constexpr char kDirectPrefix[] = "CXMLHttpRequest::DoXMLHTTPRequest Error:\r\n";
constexpr char kProxyPrefix[] = "CXMLHttpRequest::DoServerXMLHTTPRequest2 Error:\r\n";

// Filled by both callbacks during curl_easy_perform, which get its address as their data pointer.
struct Answer {
    std::string body;
    std::string statusText;
};

size_t OnBody(char* bytes, size_t size, size_t n, void* data) {
    // The return value must equal the bytes received; libcurl takes any other count as a write
    // error and aborts the transfer.
    static_cast<Answer*>(data)->body.append(bytes, size * n);
    return size * n;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found").
size_t OnHeader(char* bytes, size_t size, size_t n, void* data) {
    std::string line(bytes, size * n);
    if (line.compare(0, 5, "HTTP/") == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so the phrase starts at 13; a
        // line without a second blank gives an empty phrase.
        const size_t a = line.find(' ');
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        static_cast<Answer*>(data)->statusText = b == std::string::npos ? "" : line.substr(b + 1);
    }
    return size * n;
}

// The body as text: kept when it is UTF-8, else read as Windows-1252's
// Latin-1 part and sent as UTF-8.
std::string BodyAsUtf8(const std::string& bytes) {
    if (IsValidUtf8(bytes.c_str()) && bytes.find('\0') == std::string::npos)
        return bytes;
    CNorqString out;
    // Each byte is taken as the code point of the same number: a lone 0xE9 becomes U+00E9 and goes
    // out as C3 A9.
    for (unsigned char c : bytes) {
        if (c == 0)
            break;
        AppendCodePointUtf8(out, c);
    }
    return out;
}

} // namespace

// The options are held by reference and read again in Run and Send, so they must outlive this
// object.
CXMLHttpRequest::CXMLHttpRequest(const CUpfetchOptions& options,
                                 std::function<void(const std::string&)> message)
    : m_options(options), m_message(std::move(message)) {}

bool CXMLHttpRequest::Run(const std::string& targetPath) {
    m_url = m_options.Get("--url");
    m_proxy = m_options.Get("--proxy");
    m_proxyUser = m_options.Get("--proxy-user");
    // Has is asked first so that a given but empty "--proxy-pass" still wins over the environment.
    m_proxyPass = m_options.Has("--proxy-pass") ? m_options.Get("--proxy-pass")
                                                : platform::GetEnvironment("UPFETCH_PROXY_PASS");
    m_body = m_options.Get("--post-data");
    if (m_options.Has("--post-file")) {
        m_body.clear();
        if (FILE* f = OpenFileUtf8(m_options.Get("--post-file"), "rb")) {
            char buf[65536];
            for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
                m_body.append(buf, n);
            fclose(f);
        }
    }
    if (!m_proxy.empty()) {
        if (DoServerXMLHTTPRequest2(targetPath))
            return true;
        // The direct request is tried only when no curl handle could be made. Once a proxied
        // request was attempted, its failure is final, so the body is not sent again around the
        // proxy.
        if (!m_createFailed)
            return false;
    }
    return DoXMLHTTPRequest(targetPath);
}

bool CXMLHttpRequest::DoXMLHTTPRequest(const std::string& targetPath) {
    return Send(kDirectPrefix, targetPath, false);
}

bool CXMLHttpRequest::DoServerXMLHTTPRequest2(const std::string& targetPath) {
    return Send(kProxyPrefix, targetPath, true);
}

bool CXMLHttpRequest::Send(const std::string& prefix, const std::string& targetPath,
                           bool withProxy) {
    // Stays true until a handle exists; Run reads it to tell "never started" from "failed".
    m_createFailed = true;
    // A static initialiser runs once per process, even with several threads, and its result is
    // remembered for later calls.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (!curl) {
        m_message(prefix + "CreateInstance failed");
        return false;
    }
    m_createFailed = false;
    // Frees the header list and the handle on every return below; the list has to live until the
    // transfer is over.
    struct Cleanup {
        CURL* curl;
        curl_slist* headers = nullptr;
        ~Cleanup() {
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
    } cleanup{curl};

    const std::string text = BodyAsUtf8(m_body);
    Answer answer;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string step;
    // Captures step by reference, so step must be set before the call it describes. libcurl's
    // detailed text is preferred, with the general text for the code when the buffer is empty.
    auto failed = [&](CURLcode rc) {
        m_message(prefix + "Exception type: _com_error\r\n" + step + "\r\n" +
                  (errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)));
        return false;
    };
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (withProxy) {
        step = "setProxy(SXH_PROXY_SET_PROXY, " + m_proxy + ") failed";
        if (CURLcode rc = curl_easy_setopt(curl, CURLOPT_PROXY, m_proxy.c_str()); rc != CURLE_OK)
            return failed(rc);
        if (!m_proxyUser.empty() || !m_proxyPass.empty()) {
            step = "setProxyCredentials failed";
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, m_proxyUser.c_str());
            if (CURLcode rc = curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, m_proxyPass.c_str());
                rc != CURLE_OK)
                return failed(rc);
        }
    }
    step = "open  failed";
    if (CURLcode rc = curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str()); rc != CURLE_OK)
        return failed(rc);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    const bool https = m_url.size() >= 8 && std::tolower(static_cast<unsigned char>(m_url[4])) == 's';
    m_https = https;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer and does not copy the data, so text must stay alive and
    // unchanged until the request ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    cleanup.headers = curl_slist_append(nullptr, "Content-Type: text/plain;charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cleanup.headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Upfetch/2.0");
    long timeout = 0;
    // A missing or unreadable value leaves 0, which selects the 60-second limits below.
    ParseLong(m_options.Get("--req-timeout"), timeout);
    step = "setTimeouts  failed";
    if (timeout >= 1) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
        // With "--req-timeout=30" the transfer ends after 30 seconds below 1 byte per second.
        // There is no limit on total time, so a slow but moving answer can finish.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    } else {
        // The direct request's own limits: a server that stops answering
        // ends the request instead of holding the updater.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    step = "send  failed";
    // CURLE_OK means only that an answer arrived; a 404 gets past this point too, hence the status
    // test that follows.
    if (CURLcode rc = curl_easy_perform(curl); rc != CURLE_OK)
        return failed(rc);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        m_message(prefix + answer.statusText);
        return false;
    }
    // Opening with "wb" empties an existing file, so this waits until the whole answer is in
    // memory.
    FILE* out = OpenFileUtf8(targetPath, "wb");
    if (!out) {
        m_message(prefix + "Can't open file: " + targetPath);
        return false;
    }
    const bool written = fwrite(answer.body.data(), 1, answer.body.size(), out) == answer.body.size();
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first.
    const bool closed = fclose(out) == 0;
    if (!written || !closed) {
        m_message(prefix + "Can't write file: " + targetPath);
        return false;
    }
    return true;
}

} // namespace upfetch
