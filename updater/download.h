#pragma once
// Fetching the update: URL normalisation, the cache-buster and the
// download itself, on libcurl.
//
// http and https (certificates checked) and local files are accepted; at
// most 10 redirects are followed, and only to http or https (to https alone
// from an https origin). An HTTP error status fails the download. The data
// goes to "<target>.part", which is renamed to the target when the transfer
// is complete (and its digest matched, when one was named) and removed when
// it is not, so the target never holds a partial file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace upfetch {

// A local path that exists becomes a "file://" URL of its absolute path
// (percent-encoded); a "file:///" text gets slashes for backslashes; URLs
// with a scheme, empty texts and paths that do not exist stay as they are.
std::string NormaliseUrl(const std::string& url);

// Appends "?<number>" (the product of three pseudo-random values) to an
// http or https URL that holds no "?" yet; other URLs stay as they are.
std::string AddCacheBuster(const std::string& url);

// The last segment of a URL's path, percent-decoded, for naming the local
// copy; "download" when the path has none.
std::string UrlFileName(const std::string& url);

// A byte count the way the Windows shell writes it: "512 bytes",
// "1.50 KB", "15.0 MB", "150 GB".
std::string FormatByteSize(uint64_t bytes);

struct DownloadResult {
    bool ok = false;
    uint32_t errorCode = 0;   // an HRESULT-style code when it failed
    std::string errorText;    // what went wrong, for the failure message
    bool digestMatched = false;  // --sha256 was given and matched
    bool verifiedHttps = false;  // every step of the transfer was https
    bool localFile = false;      // a file:// source
};

struct DownloadRequest {
    std::string url;
    std::string target;
    std::string sha256;  // 64 hexadecimal digits, or empty
    const std::atomic<int>* stopFlag = nullptr;
    // Called with the bytes so far and the total (0 when unknown), at most
    // about ten times a second and once at the end.
    std::function<void(uint64_t now, uint64_t total)> progress;
};

DownloadResult DownloadFile(const DownloadRequest& request);

// The failure message of a download.
std::string DownloadFailedText(const DownloadResult& result);

// True for 64 hexadecimal digits.
bool IsSha256Text(const std::string& text);

// The SHA-256 of a file in lower-case hexadecimal; empty when it cannot be
// read.
std::string Sha256OfFile(const std::string& path);

} // namespace upfetch
