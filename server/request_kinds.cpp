// What each kind of request sends back: error replies for requests that no
// handler takes, directory redirects and files from the document root and
// the alias directories.
#include "foundation/document_root.h"
#include "foundation/file_utils.h"
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "server/access_log.h"
#include "server/http_request.h"
#include "server/server_settings.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {


QVSKeyList MimeKey(const CNorqString& extension, const char* field) {
    QVSKeyList keys("MIMETYPE");
    keys.PushBack(HashStringKey(extension));
    keys.PushBack(HashStringKey(field));
    return keys;
}

} // namespace

void QVSocketRequest::AccessLogLine(int status, uint64_t size) const {
    if (IsAccessLogOn())
        AccessLog(m_client, GetRequestLine(), status, size);
}

CNorqString ThreadIdText() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

bool QVSocketRequest::ExecReq() {
    if (m_executed)
        return true;
    m_executed = true;
    bool keep = false;
    switch (GetKind()) {
    case RequestKind::Plain:
        keep = HandlePlain();
        break;
    case RequestKind::File:
        keep = HandleFile();
        break;
    case RequestKind::Redirect:
        keep = HandleRedirect();
        break;
    case RequestKind::Session:
        keep = HandleSessionRequest();
        break;
    case RequestKind::Status:
        keep = HandleStatus();
        break;
    case RequestKind::Debugger:
        keep = HandleDebugger();
        break;
    default:
        return false;
    }
    // The request's log lines are in the file before its reply goes out.
    if (CLogFile* log = FindLogFile())
        log->Flush();
    return keep;
}

bool QVSocketRequest::HandlePlain() {
    if (m_refusal > 0) {
        // Refused requests close their connection once the reply is out.
        m_replyFlags &= ~kKeepAlive;
        SendError(m_refusal);
        AccessLogLine(m_refusal, 0);
        return true;
    }
    const int code = (m_kindBits & kMethodBits) ? 404 : 403;
    SendError(code);
    AccessLogLine(code, 0);
    return true;
}

bool QVSocketRequest::HandleRedirect() {
    SetStatus(301);
    CNorqString location = m_path;
    if (!m_query.empty())
        location += "?" + m_query;
    location.erase(std::remove_if(location.begin(), location.end(),
                                  [](char c) { return c == '\r' || c == '\n'; }),
                   location.end());
    SendReply("Redirect to " + m_path, "text/plain", "Location: " + location + "\r\n");
    return true;
}

void QVSocketRequest::GetFileOptions(CNorqString& contentType, int& expires,
                                     CNorqString& cacheControl, bool& gzip) const {
    const size_t dot = m_resolvedFile.rfind('.');
    const size_t slash = m_resolvedFile.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return;
    CNorqString ext = m_resolvedFile.substr(dot + 1);
    if (ext.empty())
        return;
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::isdigit(static_cast<unsigned char>(ext[0])))
        ext.insert(0, "_");
    CQVSStore& store = GetGlobalStore();
    CNorqString text;
    if (store.GetString(MimeKey(ext, "TYPE"), text) && !text.empty())
        contentType = text;
    int seconds = 0;
    if (store.GetInt(MimeKey(ext, "EXPIRES"), seconds))
        expires = seconds;
    if (store.GetString(MimeKey(ext, "CACHECONTROL"), text) && !text.empty())
        cacheControl = text;
    if (store.GetString(MimeKey(ext, "GZIP_ENCODING"), text))
        gzip = EqualsNoCase(text, "true");
}

bool QVSocketRequest::HandleFile() {
    const QVServerSettings& settings = ServerSettings();
    if (settings.serverMode && !IsAllowedDirectory(m_resolvedFile)) {
        AccessLogLine(403, 0);
        SendError(403);
        return true;
    }
    FILE* file = OpenFileUtf8(m_resolvedFile, "rb");
    struct stat st;
    if (!file || fstat(fileno(file), &st) != 0) {
        if (file)
            std::fclose(file);
        SendError(404);
        AccessLogLine(404, 0);
        return true;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    CNorqString contentType = "text/plain";
    int expires = 600;
    CNorqString cacheControl = "public, max-age=600";
    bool gzip = false;
    GetFileOptions(contentType, expires, cacheControl, gzip);
    // Script pages and "?exec=" templates: a script makes the reply.
    bool handled = false;
    CNorqString body;
    CNorqString scriptType = contentType;
    CNorqString scriptHeaders;
    if (EqualsNoCase(contentType, "application/x-httpd-corvel")) {
        std::fclose(file);
        file = nullptr;
        handled = RunScriptPage(body, scriptType, scriptHeaders);
        if (!handled) {
            SendError(404);
            AccessLogLine(404, 0);
            return true;
        }
    } else if (size <= static_cast<uint64_t>(settings.maxSendBufferSize) && !m_query.empty()) {
        CNorqString bytes;
        bytes.resize(size);
        const size_t got = size ? std::fread(bytes.data(), 1, size, file) : 0;
        if (got == size) {
            std::fclose(file);
            file = nullptr;
            handled = RunExecTemplate(bytes, body, scriptType, scriptHeaders);
            if (!handled)
                body = std::move(bytes);
        } else {
            std::rewind(file);
        }
    }
    if (handled)
        contentType = scriptType;
    if (!gzip || size < 2048)
        m_replyFlags &= ~(kGzip | kDeflate);
    const time_t now = time(nullptr);
    const CNorqString extra =
        handled ? scriptHeaders + "Cache-Control: private, max-age=0\r\nExpires: -1\r\n"
                : "Last-Modified: " + HttpDate(st.st_mtime) + "\r\nExpires: " +
                      HttpDate(now + expires) + "\r\nCache-Control: " + cacheControl + "\r\n";
    if (m_status >= 400 && body.empty() && !file) {
        SendError(m_status);
        AccessLogLine(m_status, 0);
        return true;
    }
    if (file && !(m_replyFlags & (kGzip | kDeflate))) {
        PrepareFileReply(file, size, contentType, extra);
    } else {
        if (file) {
            body.resize(size);
            const size_t got = size ? std::fread(body.data(), 1, size, file) : 0;
            std::fclose(file);
            body.resize(got);
        }
        SendScriptReply(body, contentType, extra);
    }
    if (settings.logFileRequests)
        Log() << "[SOCKETSERVER: file req.: " << m_peer << ", size " << GetReplySize()
              << ", thread " << ThreadIdText() << ", " << m_resolvedFile << "]\n";
    AccessLogLine(m_status, GetReplySize());
    return true;
}
