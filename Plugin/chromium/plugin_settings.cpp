#include "plugin_settings.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace chromium {
namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "[name]" → name; false for any other line.
bool SectionOf(const std::string& line, std::string& name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    name = Trim(t.substr(1, t.size() - 2));
    return true;
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void MakeFolder(const std::string& path) {
    if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        std::fprintf(stderr, "chromium_plugin: cannot make %s: %s\n", path.c_str(),
                     std::strerror(errno));
}

std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ProgramPath() {
    char buffer[1024];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

} // namespace

std::string IniFile::Get(const std::string& section, const std::string& key) const {
    std::string current;
    bool inSection = false;
    for (const std::string& line : ReadLines(m_path)) {
        if (SectionOf(line, current)) {
            inSection = SameText(current, section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos)
            continue;
        if (SameText(Trim(line.substr(0, eq)), key))
            return Trim(line.substr(eq + 1)).substr(0, 4095);
    }
    return "";
}

bool IniFile::Set(const std::string& section, const std::string& key,
                  const std::string& value) const {
    std::vector<std::string> lines = ReadLines(m_path);
    std::string current;
    bool inSection = false, done = false;
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (SectionOf(lines[i], current)) {
            if (inSection)
                break;
            inSection = SameText(current, section);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = lines[i].find('=');
        if (eq != std::string::npos && SameText(Trim(lines[i].substr(0, eq)), key)) {
            lines[i] = key + "=" + value;
            done = true;
        }
        if (!Trim(lines[i]).empty())
            sectionEnd = i + 1;
    }
    if (!done) {
        if (sectionEnd == std::string::npos) {
            lines.push_back("[" + section + "]");
            sectionEnd = lines.size();
        }
        lines.insert(lines.begin() + static_cast<long>(sectionEnd), key + "=" + value);
    }
    // Written beside and renamed over, so that a failed write loses nothing.
    const std::string temp = m_path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), m_path.c_str()) == 0;
}

std::string UserSectionFor(const std::string& programPath) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = programPath.substr(0, 1023);
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                           (i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0) |
                           (i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (i + 1 < in.size())
            out += alphabet[(n >> 6) & 63];
        if (i + 2 < in.size())
            out += alphabet[n & 63];
    }
    // The fill characters and line feeds would be removed with "+" and "/".
    std::string kept;
    for (char c : out)
        if (c != '+' && c != '/')
            kept += c;
    if (kept.size() > 100)
        kept = kept.substr(kept.size() - 100);
    return "APPID_" + kept;
}

bool ParseFlag(const std::string& value) {
    return value == "1" || SameText(value, "true");
}

bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    out = value;
    return true;
}

bool Settings::LibraryFlag(const char* key, bool fallback) const {
    const std::string value = IniFile(libraryFile).Get("CHROMIUM_PLUGIN", key);
    return value.empty() ? fallback : ParseFlag(value);
}

bool Settings::UserFlag(const char* key, bool fallback) const {
    const std::string value = UserFile().empty() ? "" : IniFile(UserFile()).Get(section, key);
    return value.empty() ? LibraryFlag(key, fallback) : ParseFlag(value);
}

std::string Settings::UserText(const char* key) const {
    std::string value = UserFile().empty() ? "" : IniFile(UserFile()).Get(section, key);
    return value.empty() ? IniFile(libraryFile).Get("CHROMIUM_PLUGIN", key) : value;
}

bool Settings::HasUserValue(const char* key) const {
    return !UserFile().empty() && !IniFile(UserFile()).Get(section, key).empty();
}

double Settings::UserNumber(const char* key, double fallback) const {
    double value = fallback;
    if (!UserFile().empty() && ParseNumber(IniFile(UserFile()).Get(section, key), value))
        return value;
    return fallback;
}

void Settings::WriteUserNumber(const char* key, double value) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    if (!UserFile().empty())
        IniFile(UserFile()).Set(section, key, text);
}

void Settings::WriteUserFlag(const char* key, bool value) const {
    if (!UserFile().empty())
        IniFile(UserFile()).Set(section, key, value ? "true" : "false");
}

const Settings& PluginSettings() {
    static const Settings settings = [] {
        Settings s;
        s.libraryFile = LibraryFolder() + "/chromium_plugin.ini";
        std::string data;
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            data = xdg;
        else if (const char* home = std::getenv("HOME"); home && *home)
            data = std::string(home) + "/.local/share";
        if (!data.empty()) {
            s.rootFolder = data + "/qvcef";
            MakeFolder(data);
            MakeFolder(s.rootFolder);
            MakeFolder(s.ProfileFolder());
            MakeFolder(s.CacheFolder());
        }
        const std::string program = ProgramPath();
        s.section = program.empty() ? "CHROMIUM_PLUGIN" : UserSectionFor(program);
        return s;
    }();
    return settings;
}

} // namespace chromium

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <ctime>
#include <ftw.h>

namespace chromium {
namespace {

std::string g_tempBase;
std::string g_tempFolder;
int g_lockFd = -1;

bool OwnDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveTree(const std::string& path) {
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

const std::string& TempBase() {
    if (!g_tempBase.empty())
        return g_tempBase;
    const char* tmp = std::getenv("TMPDIR");
    const std::string system = tmp && *tmp ? tmp : "/tmp";
    std::string base = system + "/_qvcef";
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        base.clear();
    if (!base.empty() && !OwnDirectory(base))
        base.clear(); // someone else's folder or a link: never used
    if (base.empty()) {
        std::string pattern = system + "/_qvcef_XXXXXX";
        if (mkdtemp(pattern.data()))
            base = pattern;
    }
    g_tempBase = base;
    return g_tempBase;
}

} // namespace

const std::string& PluginTempFolder() {
    if (!g_tempFolder.empty() || TempBase().empty())
        return g_tempFolder;
    const std::string folder = TempBase() + "/qvcef_" + std::to_string(getpid()) +
                               std::to_string(static_cast<long>(syscall(SYS_gettid)));
    if (mkdir(folder.c_str(), 0700) != 0 && !OwnDirectory(folder))
        return g_tempFolder;
    g_lockFd = open((folder + "/debug.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                    0600);
    if (g_lockFd >= 0)
        flock(g_lockFd, LOCK_EX | LOCK_NB);
    g_tempFolder = folder;
    return g_tempFolder;
}

void RemoveStaleTempFolders() {
    const std::string& base = TempBase();
    DIR* dir = base.empty() ? nullptr : opendir(base.c_str());
    if (!dir)
        return;
    const time_t now = std::time(nullptr);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = base + "/" + name;
        if (name.rfind("qvcef", 0) != 0 || path == g_tempFolder || !OwnDirectory(path))
            continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            continue;
        const double age = std::difftime(now, st.st_mtime);
        bool live = false;
        const int fd = open((path + "/debug.log").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            live = flock(fd, LOCK_EX | LOCK_NB) != 0;
            close(fd);
        }
        if ((age > 60 && !live) || age > 86400)
            RemoveTree(path);
    }
    closedir(dir);
}

void DeleteTempFiles() {
    if (g_tempFolder.empty())
        return;
    RemoveTree(g_tempFolder);
    if (g_lockFd >= 0)
        close(g_lockFd);
    g_lockFd = -1;
    g_tempFolder.clear();
}

} // namespace chromium
