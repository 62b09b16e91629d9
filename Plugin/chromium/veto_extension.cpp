// The web-process side of the plug-in: every request of a page's
// sub-resources is put to the host's navigation veto before it is sent.
// The question goes over the plug-in's private socket (its path comes with
// the extension's start data) as "<page id>\t<url>\n"; the answer is "1"
// (cancel) or "0". No answer within 10 s loads the request, logged on
// standard error, as does a socket that cannot be reached.
#include <webkit2/webkit-web-extension.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_socketPath;
int g_socket = -1;
bool g_reported = false;

void Report(const char* what) {
    if (!g_reported)
        std::fprintf(stderr, "chromium_run extension: %s; requests load unchecked\n", what);
    g_reported = true;
}

bool Connect() {
    if (g_socket >= 0)
        return true;
    sockaddr_un address{};
    if (g_socketPath.empty() || g_socketPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, g_socketPath.c_str(), g_socketPath.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    g_socket = fd;
    return true;
}

void Drop() {
    if (g_socket >= 0)
        close(g_socket);
    g_socket = -1;
}

// The host's verdict: true cancels the request.
bool AskHost(guint64 page, const char* uri) {
    if (!Connect()) {
        Report("the plug-in's socket cannot be reached");
        return false;
    }
    std::string question = std::to_string(page) + "\t";
    for (const char* p = uri; *p; ++p)
        question += (*p == '\n' || *p == '\r' || *p == '\t') ? ' ' : *p;
    question += '\n';
    if (send(g_socket, question.data(), question.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(question.size())) {
        Drop();
        Report("the plug-in's socket closed");
        return false;
    }
    pollfd waiting{g_socket, POLLIN, 0};
    char answer[2] = {0, 0};
    if (poll(&waiting, 1, 10000) != 1 || recv(g_socket, answer, 2, 0) != 2) {
        // A late answer would be read as the next one: the connection goes.
        std::fprintf(stderr, "chromium_run extension: no veto answer for %s, loaded\n", uri);
        Drop();
        return false;
    }
    return answer[0] == '1';
}

gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);

    return uri && AskHost(webkit_web_page_get_id(page), uri);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* data) {
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
        g_socketPath = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);

}
