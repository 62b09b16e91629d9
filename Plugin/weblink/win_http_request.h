// The request class of the plug-in's default mode: a synchronous HTTP client
// on one libcurl easy handle, with XMLHttpRequest-like ready states, proxy
// choice, text, file and gzip bodies, gzip answers decoded here, downloads
// into a file, and error texts in the "<call> failed:\n\n<reason>" form
// that catalogue scripts show.
#ifndef VARNEL_WEBLINK_WIN_HTTP_REQUEST_H
#define VARNEL_WEBLINK_WIN_HTTP_REQUEST_H

#include "gzip_stream.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;

namespace QVB_PLUGIN {

class win_http_request {
public:
    win_http_request() = default;
    win_http_request(const win_http_request&) = delete;
    win_http_request& operator=(const win_http_request&) = delete;
    virtual ~win_http_request();

    bool Open(const std::string& method, const std::string& url, const std::string& user,
              const std::string& password);
    void Close();
    bool SetRequestHeader(const std::string& name, const std::string& value);
    // Each sends, then reads the whole answer; true when the body was read.
    // seconds above 0 set all four time-outs of this request.
    bool Send(const std::string& body, double seconds);
    bool SendFile(const std::string& path, double seconds);
    bool SendGZipFile(const std::string& path, double seconds);

    // The first header of that name (any case), "" when absent.
    std::string GetResponseHeader(const std::string& name);
    const std::string& GetAllResponseHeaders() const { return m_responseHeaders; }
    const std::string& GetStatusText() const { return m_statusText; }
    int32_t GetReadyState() const { return m_readyState; }
    int32_t GetStatus() const { return m_status; }
    // The body up to its first zero byte: UTF-8 when valid, else read as
    // Windows-1252.
    std::string GetResponseText() const;
    bool SaveResponseBody(const std::string& path);
    const std::string& GetRedirectUrl() const { return m_redirectUrl; }
    const std::string& GetLastErrorText() const { return m_errorText; }

    void SetUseIEProxy(bool on) { m_useIEProxy = on; }
    bool GetUseIEProxy() const { return m_useIEProxy; }
    void SetProxy(const std::string& proxy, const std::string& bypass) {
        m_proxy = proxy;
        m_proxyBypass = bypass;
    }
    void SetDownloadPath(const std::string& path) { m_downloadPath = path; }
    void SetResolveTimeout(int32_t ms) { m_resolveTimeout = ms; }
    void SetConnectTimeout(int32_t ms) { m_connectTimeout = ms; }
    void SetSendTimeout(int32_t ms) { m_sendTimeout = ms; }
    void SetReceiveTimeout(int32_t ms) { m_receiveTimeout = ms; }

    // Process-wide: the transfer's trace goes to each request's log sink.
    static bool EnableTracing(bool on);
    void SetLogSink(std::function<void(const std::string&)> sink) { m_log = std::move(sink); }

private:
    struct Transfer;
    bool Perform(const std::string& body, double seconds);
    void SetError(const char* prefix, const std::string& reason);
    std::string UsedProxyFor(const std::string& host) const;
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal,
                          int64_t ulNow);
    static int OnTrace(CURL*, int type, char* data, size_t size, void* self);
    bool StartBody(Transfer* t);

    int32_t m_readyState = 0;
    int32_t m_status = -1;
    std::string m_statusText;
    std::string m_errorText;
    std::string m_method, m_url, m_user, m_password;
    std::string m_host;
    bool m_https = false;
    bool m_useIEProxy = true;
    bool m_gzip = false;
    std::string m_proxy, m_proxyBypass;
    std::string m_downloadPath;
    std::string m_redirectUrl;
    std::string m_responseHeaders;
    QVMemBuffer m_body;
    int32_t m_resolveTimeout = 30000, m_connectTimeout = 60000, m_sendTimeout = 30000,
            m_receiveTimeout = 30000;
    CURL* m_session = nullptr;
    std::vector<std::pair<std::string, std::string>> m_requestHeaders;
    std::function<void(const std::string&)> m_log;
};

} // namespace QVB_PLUGIN

#endif // VARNEL_WEBLINK_WIN_HTTP_REQUEST_H
