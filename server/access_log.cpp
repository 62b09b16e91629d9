// The access log. Month and day names come from our own tables, so a
// script's setlocale cannot change them.
#include "server/access_log.h"

#include "foundation/file_utils.h"
#include "foundation/log_file.h"

#include <cstdio>
#include <string>
#include <mutex>
#include <sys/stat.h>

namespace {

// Appends request records to a file that is opened and closed again for each one. One mutex guards
// the switch and the file name, and AccessLog holds it from the check through rotation to the
// write, so threads can neither mix their lines nor rotate the same file twice. ConfigureAccessLog
// must have switched the log on before anything is written.
std::mutex g_accessLock;
bool g_accessOn = false;
CNorqString g_accessFile;

constexpr uint64_t kRotateBytes = 4194304;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void RotateIfLarge(const CNorqString& name) {
    struct stat st;
    // A file that does not exist yet fails stat and is left for the append open to create.
    if (stat(name.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) <= kRotateBytes)
        return;
    // The dot must come after the first character of the file's own name.
    const size_t slash = name.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // Without this, a dot in a directory name would count: in "/logs.d/access" the dot at 5 lies
    // before the name's start at 8, so the file is not renamed.
    if (dot == std::string::npos || dot <= start)
        return;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // "access.log" becomes "access-", the stamp, then ".log", keeping the extension.
    const CNorqString target = name.substr(0, dot) + stamp + name.substr(dot);
    std::rename(name.c_str(), target.c_str());
}

} // namespace

CNorqString EscapeLogControls(std::string_view text) {
    CNorqString out;
    out.reserve(text.size());
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and get escaped as control
    // characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void ConfigureAccessLog(bool on, const CNorqString& fileName) {
    std::lock_guard<std::mutex> lock(g_accessLock);
    g_accessFile = fileName;
    g_accessOn = on && !fileName.empty();
}

bool IsAccessLogOn() {
    std::lock_guard<std::mutex> lock(g_accessLock);
    return g_accessOn;
}

CNorqString CommonLogTime(time_t when) {
    struct tm local;
    localtime_r(&when, &local);
    const long offset = local.tm_gmtoff;
    // The sign is removed before dividing: an offset of -12600 seconds gives 210 minutes, printed
    // as "-0330".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld", local.tm_mday,
                  kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

bool AccessLog(const CNorqString& client, const CNorqString& requestLine, int status,
               uint64_t size) {
    std::lock_guard<std::mutex> lock(g_accessLock);
    if (!g_accessOn)
        return false;
    RotateIfLarge(g_accessFile);
    FILE* f = OpenFileUtf8(g_accessFile, "ab");
    if (!f) {
        // Later calls then return at once instead of retrying, until ConfigureAccessLog switches
        // the log on again.
        g_accessOn = false;
        return false;
    }
    std::string line = client + " - - [" + CommonLogTime(time(nullptr)) + "] \"" +
                       EscapeLogControls(MaskSessionIds(requestLine)) + "\" ";
    line += std::to_string(status) + " " + (size == 0 ? std::string("-") : std::to_string(size)) +
            "\n";
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    std::fclose(f);
    return ok;
}
