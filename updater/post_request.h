#pragma once
// POST mode: one synchronous HTTP POST of "--post-data" (sent as UTF-8) or
// of the bytes of "--post-file", on libcurl. An answer with status 200 is
// written to the target file byte for byte; any other status, or a failed
// request, writes nothing and gives one message. With "--proxy" the request
// goes through that proxy, with "--proxy-user" and "--proxy-pass" (or the
// environment variable UPFETCH_PROXY_PASS, which keeps the password out of
// the process list) as its credentials.

#include "updater/options.h"

#include <functional>
#include <string>

namespace upfetch {

class CXMLHttpRequest {
public:
    // message receives each failure text (shown as a message box when
    // visible).
    CXMLHttpRequest(const CUpfetchOptions& options, std::function<void(const std::string&)> message);

    // Sends the request and writes the answer to the target; true when the
    // whole answer was written.
    bool Run(const std::string& targetPath);

    bool DoXMLHTTPRequest(const std::string& targetPath);
    bool DoServerXMLHTTPRequest2(const std::string& targetPath);

    // The scheme of the last request was https (with the server's
    // certificate checked).
    bool WasHttps() const { return m_https; }

private:
    bool Send(const std::string& prefix, const std::string& targetPath, bool withProxy);

    bool m_createFailed = false;
    const CUpfetchOptions& m_options;
    std::function<void(const std::string&)> m_message;
    std::string m_url, m_proxy, m_proxyUser, m_proxyPass;
    std::string m_body;
    bool m_https = false;
};

} // namespace upfetch
