/*
 * Finds folders from the environment, /proc and the password database, with fixed paths for the
 * machine-wide ones. Only the private temporary folder is remembered between calls: its path lives
 * under a mutex, is made on first request, and is checked again on later ones. An exit handler,
 * registered when the folder is first made, removes it if empty.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Guards gPrivateTemp. It is not recursive, so the two functions that lock it must not call each
// other while holding it.
std::mutex gTempMutex;
std::string gPrivateTemp;

} // namespace

std::string ExecutableFolder() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
    // counts as failure.
    if (n <= 0 || size_t(n) >= buf.size())
        return {};
    std::string exe(buf.data(), size_t(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string TempBaseFolder() {
    std::string tmp = GetEnvironment("TMPDIR");
    if (!tmp.empty() && tmp[0] == '/' && IsFolder(tmp))
        return WithoutTrailingSlash(tmp);
    return "/tmp";
}

std::string PrivateTempFolder() {
    std::lock_guard<std::mutex> lock(gTempMutex);
    if (IsFolder(gPrivateTemp))
        return gPrivateTemp;
    std::string templ = TempBaseFolder() + "/varnel-XXXXXX";
    // mkdtemp replaces the X letters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        gPrivateTemp.clear();
        return {};
    }
    gPrivateTemp = buf.data();
    // Whoever used the folder, an empty one does not outlive the process.
    static const bool atExit = std::atexit([] { RemovePrivateTempFolderIfEmpty(); }) == 0;
    (void)atExit;
    return gPrivateTemp;
}

bool RemovePrivateTempFolderIfEmpty() {
    std::lock_guard<std::mutex> lock(gTempMutex);
    if (gPrivateTemp.empty() || !IsFolder(gPrivateTemp))
        return true;
    // rmdir refuses a folder with content, so no file is lost; the path stays remembered for a
    // later try.
    if (rmdir(gPrivateTemp.c_str()) != 0)
        return false;
    gPrivateTemp.clear();
    return true;
}

std::string UserConfigFolder() {
    std::string xdg = GetEnvironment("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/')
        return WithoutTrailingSlash(xdg);
    std::string home = GetEnvironment("HOME");
    if (home.empty() || home[0] != '/') {
        struct passwd pw, *res = nullptr;
        std::vector<char> buf(16384);
        // A user without an entry gives 0 with res null, so both are checked.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) != 0 || !res || !pw.pw_dir)
            return {};
        // pw_dir points into buf, so it is copied before buf goes away.
        home = pw.pw_dir;
    }
    home = WithoutTrailingSlash(home);
    // A home of "/" gives "/.config", not "//.config".
    return (home == "/" ? "" : home) + "/.config";
}

std::string CommonDataFolder() {
    return "/var/lib";
}

std::string WindowsFolder() {
    return "/etc";
}

std::string SystemFolder() {
    return "/usr/lib";
}

std::string GetEnvironment(std::string_view name) {
    std::string n(name);
    if (n.empty() || n.find('=') != std::string::npos)
        return {};
    const char* v = std::getenv(n.c_str());
    return v ? std::string(v) : std::string();
}

std::string ExpandEnvironmentReferences(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string_view::npos)
            break;
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        std::string_view name = text.substr(open + 1, close - open - 1);
        std::string n(name);
        // getenv is asked directly because a set but empty variable is replaced by nothing, while
        // an unset one keeps its text. With X unset and HOME=/u, "%X%HOME%" becomes "%X/u".
        const char* value =
            n.empty() || n.find('=') != std::string::npos ? nullptr : std::getenv(n.c_str());
        out.append(text.substr(i, open - i));
        if (value) {
            out.append(value);
            i = close + 1;
        } else {
            // Keep the first percent sign; the second may open a reference.
            out += '%';
            i = open + 1;
        }
    }
    out.append(text.substr(i));
    return out;
}

} // namespace platform
