// The internal request (libcurl, on the file queue) and the parent watcher.
#include "server/background_items.h"

#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "platform/lazy_library.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <curl/curl.h>
#include <mutex>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// libcurl is opened by the first internal request: a run that sends none
// never maps it and the libraries it brings.
namespace {

platform::CLazyLibrary& CurlLibrary() {
    static platform::CLazyLibrary library("libcurl.so.4");
    return library;
}

} // namespace

#undef curl_easy_setopt // the header's type-checking wrapper calls the linked name
#define VARNEL_CURL(name) VARNEL_LAZY_FUNCTION(CurlLibrary(), name)
#define curl_easy_cleanup VARNEL_CURL(curl_easy_cleanup)
#define curl_easy_init VARNEL_CURL(curl_easy_init)
#define curl_easy_perform VARNEL_CURL(curl_easy_perform)
#define curl_easy_setopt VARNEL_CURL(curl_easy_setopt)
#define curl_easy_strerror VARNEL_CURL(curl_easy_strerror)

namespace {

std::mutex g_wakeLock;
std::condition_variable g_wake;
uint64_t g_wakeCount = 0;

bool Exiting() {
    CAppServices* app = GetApp();
    return app && app->IsExiting();
}

size_t DropReply(char*, size_t size, size_t count, void*) { return size * count; }

// A transfer in progress ends when the program does: the server it talks
// to has stopped answering.
int AbortWhenExiting(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return Exiting() ? 1 : 0;
}

// A pid file descriptor for the process, or -1 where the system has none.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

bool WaitBackgroundInterval(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> hold(g_wakeLock);
    const uint64_t seen = g_wakeCount;
    g_wake.wait_for(hold, interval, [seen] { return g_wakeCount != seen || Exiting(); });
    return Exiting();
}

void WakeBackgroundLoops() {
    {
        std::lock_guard<std::mutex> hold(g_wakeLock);
        ++g_wakeCount;
    }
    g_wake.notify_all();
}

CNorqString QVInternalWorkItem::MakeUrl(const CNorqString& port, const CNorqString& query) {
    return "http://localhost:" + port + "/qvia?" + query;
}

void QVInternalWorkItem::Run() {
    if (Exiting()) {
        delete this;
        return;
    }
    CNorqString port;
    GetGlobalStore().GetString("CATALOG.PORT", port);
    const CNorqString url = MakeUrl(port, m_query);
    if (!CurlLibrary().Load()) {
        Log() << "[QVInternalWorkItem: libcurl cannot be loaded: " << CurlLibrary().LastError()
              << "]\n";
        delete this;
        return;
    }
    CURL* curl = curl_easy_init();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DropReply);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenExiting);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        if (!m_body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(m_body.size()));
        }
        const CURLcode rc = curl_easy_perform(curl);
        if (rc != CURLE_OK)
            Log() << "[QVInternalWorkItem: curl error " << static_cast<int>(rc) << ", "
                  << curl_easy_strerror(rc) << "]\n";
        curl_easy_cleanup(curl);
    } else {
        Log() << "[QVInternalWorkItem: generic exception]\n";
    }
    delete this;
}

void QVProcessWatcherWorkItem::Run() {
    if (m_parent > 0) {
        const int fd = OpenPidFd(m_parent);
        const bool noPidFd = fd < 0 && errno != ESRCH;
        bool gone = false;
        while (!gone && !WaitBackgroundInterval(std::chrono::milliseconds(1000))) {
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                gone = poll(&p, 1, 0) > 0;
            } else if (noPidFd) {
                // EPERM: the process exists but belongs to someone else.
                gone = kill(m_parent, 0) != 0 && errno == ESRCH;
            } else {
                gone = true; // it had already ended when the watch began
            }
        }
        if (fd >= 0)
            close(fd);
        if (gone && !Exiting()) {
            Log() << "[SOCKETSERVER: parent process " << m_parent << " has ended]\n"
                  << LogFlushIfEnabled;
            _exit(0);
        }
    }
    delete this;
}
