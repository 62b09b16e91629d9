/*
 * Works out the update's address and local name, fetches the file with libcurl, and words sizes
 * and failures for display. DownloadFile does the whole transfer on the calling thread and returns
 * when it is over; meanwhile libcurl calls back into OnData with the bytes and OnProgress with the
 * counts, where the stop flag is read. The data passes through a side file, an optional digest
 * check and a rename, in that order, so an earlier target survives a failed attempt.
 */
#include "updater/download.h"

#include "foundation/file_utils.h"
#include "foundation/hashes.h"
#include "updater/temp_folders.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upfetch {

namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::string PercentEncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" counts only with two hexadecimal digits after it, so "50%" stays as it is and
        // std::stoi can't throw. The decoded byte isn't looked at again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// HRESULT-style codes for the failure message, in the ranges the Windows
// download functions report.
constexpr uint32_t kEAbort = 0x80004004;
constexpr uint32_t kEFail = 0x80004005;
constexpr uint32_t kEAccessDenied = 0x80070005;
constexpr uint32_t kInetCannotConnect = 0x800C0004;
constexpr uint32_t kInetResourceNotFound = 0x800C0005;
constexpr uint32_t kInetDownloadFailure = 0x800C0008;
constexpr uint32_t kInetConnectionTimeout = 0x800C000B;
constexpr uint32_t kInetInvalidUrl = 0x800C0002;
constexpr uint32_t kInetRedirectFailed = 0x800C0014;
constexpr uint32_t kInetInvalidCertificate = 0x800C0019;
constexpr uint32_t kTrustBadDigest = 0x80096010;

uint32_t CodeOfCurlError(CURLcode rc) {
    switch (rc) {
    case CURLE_ABORTED_BY_CALLBACK:
        return kEAbort;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return kInetInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return kInetResourceNotFound;
    case CURLE_COULDNT_CONNECT:
        return kInetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return kInetConnectionTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return kInetRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return kInetInvalidCertificate;
    case CURLE_WRITE_ERROR:
        return kEFail;
    // An HTTP error status lands here too, since CURLE_HTTP_RETURNED_ERROR has no case of its own;
    // the status itself shows in the error text.
    default:
        return kInetDownloadFailure;
    }
}

struct Transfer {
    const DownloadRequest* request;
    std::chrono::steady_clock::time_point lastShown{};
    bool shownOnce = false;
    curl_off_t now = 0;
    curl_off_t total = 0;
};

// libcurl calls this as data arrives and also while nothing does, so a stop gets through on a
// stalled connection. A result other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK,
// which CodeOfCurlError turns into kEAbort.
int OnProgress(void* data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    Transfer& t = *static_cast<Transfer*>(data);
    if (t.request->stopFlag && t.request->stopFlag->load())
        return 1; // cancels the transfer
    t.now = dlnow;
    t.total = dltotal;
    // The dialog is told about ten times a second at most.
    const auto clock = std::chrono::steady_clock::now();
    // shownOnce lets the first report through whatever the clock says: lastShown starts at the
    // epoch of steady_clock, and where that lies isn't defined.
    if (t.request->progress &&
        (!t.shownOnce || clock - t.lastShown >= std::chrono::milliseconds(100))) {
        t.shownOnce = true;
        t.lastShown = clock;
        t.request->progress(static_cast<uint64_t>(dlnow), static_cast<uint64_t>(dltotal));
    }
    return 0;
}

// fwrite returns items, and libcurl passes a size of 1, so that equals the bytes taken. A smaller
// number, as on a full disk, makes libcurl stop with CURLE_WRITE_ERROR.
size_t OnData(char* bytes, size_t size, size_t n, void* file) {
    return fwrite(bytes, size, n, static_cast<FILE*>(file));
}

} // namespace

std::string NormaliseUrl(const std::string& url) {
    if (StartsWithNoCase(url, "file:///")) {
        std::string out = url;
        for (char& c : out)
            if (c == '\\')
                c = '/';
        return out;
    }
    const size_t scheme = url.find("://");
    if (url.empty() || (scheme != std::string::npos && scheme > 1))
        return url;
    const std::string path = NormalisePath(url, false);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return url;
    return "file://" + PercentEncodePath(path);
}

std::string AddCacheBuster(const std::string& url) {
    if ((!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) ||
        url.find('?') != std::string::npos)
        return url;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const double a = std::rand(), b = std::rand(), c = std::rand();
    char text[512];
    std::snprintf(text, sizeof text, "?%.0f", a * b * c);
    return url + text;
}

std::string UrlFileName(const std::string& url) {
    std::string path = url;
    const size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos)
        path.resize(cut);
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    const size_t last = path.rfind('/');
    // Decoding comes after the split and before the clean-up, so an escaped slash ends up as
    // neither a separator nor part of the name: "a%2Fb" becomes "a/b" here and "a_b" below. In the
    // same way "%2E%2E" is caught as "..".
    std::string name = PercentDecode(last == std::string::npos ? path : path.substr(last + 1));
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "download";
    return name;
}

std::string FormatByteSize(uint64_t bytes) {
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
        return text;
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Moves on at 1000, not 1024, to keep the number to three digits: 1,024,000 bytes are 1000 KB
    // and come out as "0.97 MB". The largest 64-bit count ends at "16.0 EB", in the last unit.
    while (value >= 1000.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant digits, cut rather than rounded up.
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    const double scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    // 10,239 bytes are 9.999 KB: times 100 and cut gives 999, so "9.99 KB", where printf alone
    // would round to "10.00 KB".
    value = static_cast<double>(static_cast<uint64_t>(value * scale)) / scale;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units[unit]);
    return text;
}

bool IsSha256Text(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (unsigned char c : text)
        if (!std::isxdigit(c))
            return false;
    return true;
}

std::string Sha256OfFile(const std::string& path) {
    CNorqString hex;
    FILE* f = OpenFileUtf8(path, "rb");
    if (!f || !Sha256HexOfFile(f, hex))
        return {};
    return hex;
}

std::string DownloadFailedText(const DownloadResult& result) {
    char head[128];
    std::snprintf(head, sizeof head, "Download failed.  Error = 0x%08lX\n\n",
                  static_cast<unsigned long>(result.errorCode));
    return head + (result.errorText.empty() ? std::string("No message available.") : result.errorText);
}

DownloadResult DownloadFile(const DownloadRequest& request) {
    DownloadResult result;
    auto fail = [&](uint32_t code, std::string text) {
        result.ok = false;
        result.errorCode = code;
        result.errorText = std::move(text);
        return result;
    };
    const bool https = StartsWithNoCase(request.url, "https://");
    result.localFile = StartsWithNoCase(request.url, "file://");
    if (request.target.empty())
        return fail(kEFail, "No target file.");
    // A read-only or running target is not replaced behind its back.
    if (!IsFileWritable(request.target))
        return fail(kEAccessDenied, "Access is denied: " + request.target);

    // A static local is initialised once, even when several threads arrive together, so
    // curl_global_init runs a single time here and a failure is remembered for later calls.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (!curl)
        return fail(kEFail, "The download could not be prepared.");

    // The side file lies in the target's folder because rename can't cross file systems. Whatever
    // an earlier run left under that name is removed before the new one is opened.
    const std::string part = request.target + ".part";
    unlink(part.c_str());
    FILE* out = OpenFileUtf8(part, "wb");
    if (!out) {
        curl_easy_cleanup(curl);
        return fail(kEAccessDenied, "Can't open file: " + part);
    }
    Transfer transfer{&request};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Upfetch/2.0");
    // A server that stops sending ends the transfer instead of holding it.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // Fewer than 1 byte a second for 60 seconds ends in CURLE_OPERATION_TIMEDOUT. The whole
    // transfer has no time limit, so a slow but moving download can finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    // Progress callbacks are off by default; without this line the stop flag would go unread.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Buffered data may reach the disk only now, so a write error can first show in fclose, after
    // a transfer that libcurl called good.
    const bool closed = fclose(out) == 0;

    if (rc != CURLE_OK || !closed) {
        unlink(part.c_str());
        std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        if (!closed && rc == CURLE_OK)
            text = "Can't write file: " + part;
        return fail(rc == CURLE_OK ? kEFail : CodeOfCurlError(rc), text);
    }
    if (request.progress)
        request.progress(static_cast<uint64_t>(transfer.now), static_cast<uint64_t>(transfer.total));
    if (!request.sha256.empty()) {
        const std::string digest = Sha256OfFile(part);
        std::string want = request.sha256;
        for (char& c : want)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Sha256OfFile gives lower-case digits, hence the lowering of want. An unreadable file
        // gives an empty digest, which differs from the non-empty want and fails as well.
        if (digest != want) {
            unlink(part.c_str());
            return fail(kTrustBadDigest, "The file's SHA-256 digest " + digest +
                                             " is not the expected " + want + ".");
        }
        // Set before the rename, which may still fail, so it has to be read together with ok.
        result.digestMatched = true;
    }
    // On POSIX systems rename replaces an existing target in one step: others see the old file or
    // the whole new one.
    if (rename(part.c_str(), request.target.c_str()) != 0) {
        unlink(part.c_str());
        return fail(kEAccessDenied, "Can't write file: " + request.target);
    }
    result.ok = true;
    // The redirect option above makes this hold for the whole chain, as a redirect from https to
    // http is refused.
    result.verifiedHttps = https;
    return result;
}

} // namespace upfetch
