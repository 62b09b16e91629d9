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
#include "server/reply_files.h"
#include "server/request_params.h"
#include "server/server_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether a query names a script to run over the file ("exec").
bool NamesExecScript(const CNorqString& query) {
    RequestParameterMap parameters;
    ParseRequestParameters(query, parameters);
    auto it = parameters.find("exec");
    return it != parameters.end() && !it->second.empty();
}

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

bool QVSocketRequest::ExecHere(bool& keep) {
    const RequestKind kind = GetKind();
    if (m_executed || kind == RequestKind::Plain || kind == RequestKind::Redirect) {
        keep = ExecReq();
        return true;
    }
    if (kind != RequestKind::File)
        return false;
    m_executed = true;
    if (!AnswerFile(true)) {
        m_executed = false;
        return false;
    }
    if (CLogFile* log = FindLogFile())
        log->Flush();
    keep = true;
    return true;
}

bool QVSocketRequest::HandlePlain() {
    if (m_refusal == 503) {
        // A body the held-bytes limit had no room for: the client may try
        // again once others are done.
        Log() << "[SOCKETSERVER: request error: 503, no room for its body, url "
              << EscapeLogControls(MaskSessionIds(m_url)) << "]\n";
        // Its body follows the head unread: the connection closes.
        m_replyFlags &= ~kKeepAlive;
        SendUnavailable(MaskSessionIds(m_url), 5);
        AccessLogLine(503, 0);
        return true;
    }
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

bool QVSocketRequest::SendFileFromDescriptor(int fd, const struct stat& st,
                                             const CNorqString& contentType,
                                             const CNorqString& extraHeaders, bool onlyReady) {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    CNorqString encoding;
    if (m_replyFlags & (kGzip | kDeflate)) {
        // The compressed copy of this version of the file: its length is
        // known before the head goes out, and it is sent like the file.
        const bool gzip = (m_replyFlags & kGzip) != 0;
        uint64_t packedSize = 0;
        const int packed =
            GetCompressedFiles().Open(m_resolvedFile, fd, st, gzip,
                                      ServerSettings().compressionLevel, packedSize, onlyReady);
        if (packed == -2)
            return false;
        if (packed >= 0) {
            ::close(fd);
            fd = packed;
            size = packedSize;
            encoding = gzip ? "gzip" : "deflate";
        }
    }
    PrepareFileReply(fd, size, contentType, encoding, extraHeaders);
    return true;
}

bool QVSocketRequest::HandleFile() {
    return AnswerFile(false);
}

bool QVSocketRequest::AnswerFile(bool here) {
    const QVServerSettings& settings = ServerSettings();
    CNorqString contentType = "text/plain";
    int expires = 600;
    CNorqString cacheControl = "public, max-age=600";
    bool gzip = false;
    GetFileOptions(contentType, expires, cacheControl, gzip);
    // A file sent as it is, without a query, script or compression: its
    // bytes can come from (and go into) the kept bytes of its version.
    auto plain = [&](uint64_t size) {
        return m_query.empty() && !EqualsNoCase(contentType, "application/x-httpd-corvel") &&
               !(gzip && size >= 2048 && (m_replyFlags & (kGzip | kDeflate)));
    };
    int fd = -1;
    struct stat st;
    // A kept path is its own real path: when the open file is the version
    // that was found there, the allowed-directory check needs no walk.
    bool real = false;
    // The bytes of the version lstat just found: no file to open. The
    // request lets go of them at once when it does not use them.
    KeptBytes kept = std::move(m_keptBytes);
    if (kept && !plain(static_cast<uint64_t>(m_keptStat.st_size)))
        kept.reset();
    if (kept) {
        st = m_keptStat;
        real = true;
    } else if (m_keptFile) {
        fd = ::open(m_resolvedFile.c_str(), O_RDONLY | O_CLOEXEC);
        real = fd >= 0 && fstat(fd, &st) == 0 && FileVersion::Of(st) == FileVersion::Of(m_keptStat);
        if (!real && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (settings.serverMode &&
        !(real ? IsAllowedRealPath(m_resolvedFile) : IsAllowedDirectory(m_resolvedFile))) {
        if (fd >= 0)
            ::close(fd);
        AccessLogLine(403, 0);
        SendError(403);
        return true;
    }
    if (!real)
        fd = ::open(m_resolvedFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (!kept && (fd < 0 || (!real && fstat(fd, &st) != 0))) {
        if (fd >= 0)
            ::close(fd);
        SendError(404);
        AccessLogLine(404, 0);
        return true;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const bool scriptPage = EqualsNoCase(contentType, "application/x-httpd-corvel");
    const bool execQuery =
        !scriptPage && size <= static_cast<uint64_t>(settings.maxSendBufferSize) && !m_query.empty();
    if (here && (scriptPage || (execQuery && NamesExecScript(m_query)))) {
        ::close(fd);
        return false;
    }
    // Script pages and "?exec=" templates: a script makes the reply. The
    // file is read into memory only for a script that may run over it.
    bool handled = false;
    CNorqString body;
    CNorqString scriptType = contentType;
    CNorqString scriptHeaders;
    if (scriptPage) {
        ::close(fd);
        fd = -1;
        handled = RunScriptPage(body, scriptType, scriptHeaders);
        if (!handled) {
            SendError(404);
            AccessLogLine(404, 0);
            return true;
        }
    } else if (execQuery) {
        const CNorqString script = AllowedExecScript();
        CNorqString bytes;
        if (!script.empty() && AppendFileBytes(fd, size, bytes)) {
            handled = RunExecTemplate(script, bytes, body, scriptType, scriptHeaders);
            if (handled) {
                ::close(fd);
                fd = -1;
            }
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
    if (m_status >= 400 && body.empty() && fd < 0 && !kept) {
        SendError(m_status);
        AccessLogLine(m_status, 0);
        return true;
    }
    if (kept) {
        PrepareFileReply(-1, size, contentType, {}, extra, kept.get());
    } else if (fd >= 0) {
        if (!SendFileFromDescriptor(fd, st, contentType, extra, here)) {
            ::close(fd);
            return false;
        }
        // A small file read into the reply: its bytes are kept for the
        // next request of this version.
        if (!m_keptFolder.empty() && plain(size) && size <= ResolvedFiles::kMaxFileBytes &&
            m_replyFd < 0 && m_reply.size() == m_headSize + size)
            GetResolvedFiles().KeepBytes(m_keptFolder, m_resolvedFile, st,
                                         std::string_view(m_reply).substr(m_headSize));
    } else
        SendScriptReply(std::move(body), contentType, extra);
    if (settings.logFileRequests)
        Log() << "[SOCKETSERVER: file req.: " << m_peer << ", size " << GetReplySize()
              << ", thread " << ThreadIdText() << ", " << m_resolvedFile << "]\n";
    AccessLogLine(m_status, GetReplySize());
    return true;
}
