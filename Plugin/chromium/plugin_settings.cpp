/*
 * Looks up and stores the plug-in's settings, keeps a temporary folder with its log, and chooses
 * download folders and file names. PluginSettings fixes the paths and the section name once, while
 * values are read from the ini files at each lookup, so a written value is seen by the next one.
 * PluginTempFolder makes the folder on first use and opens the log there; WriteDebugLog drops its
 * text until that has happened. The naming functions share the sets of names already handed out
 * under one lock, and fall back to the temporary folder when no better place or name is found.
 */
#include "plugin_settings.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace chromium {
namespace {

// Strips "\r" as well as blanks, so a file with CRLF line ends yields the same names and values as
// one with LF.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A file that cannot be opened gives no lines: IniFile::Get then finds nothing and IniFile::Set
// starts a new file.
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

// The sizes are compared first, as strncasecmp limited to the length of a would otherwise take a
// mere prefix of b as equal.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Makes one level only, so a parent has to be made before its child. A folder that exists already
// is fine; other failures go to stderr and the caller carries on.
void MakeFolder(const std::string& path) {
    if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        std::fprintf(stderr, "chromium_plugin: cannot make %s: %s\n", path.c_str(),
                     std::strerror(errno));
}

// dladdr is given an address inside this code and so names the library that holds it, not the host
// program. The ini file is therefore looked for beside the plug-in.
std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || !info.dli_fname)
        return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// readlink writes no terminating zero, so the string is built from the returned length. "" means
// the path could not be read, and PluginSettings then takes a fixed section name.
std::string ProgramPath() {
    char buffer[1024];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

} // namespace

// Returns the first match, with section and key compared regardless of case and the value cut to
// 4095 bytes. A missing key and a key with an empty value both give "", which callers treat as not
// set.
std::string IniFile::Get(const std::string& section, const std::string& key) const {
    std::string current;
    bool inSection = false;
    for (const std::string& line : ReadLines(m_path)) {
        // Headers are tested before "=" is looked for, so "[a=b]" counts as a section and not as a
        // key.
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

// Replaces the key's line in the first section of that name, or adds the line, or adds the section
// too. Other lines are written back as they were read; false means that the file was not replaced.
bool IniFile::Set(const std::string& section, const std::string& key,
                  const std::string& value) const {
    std::vector<std::string> lines = ReadLines(m_path);
    std::string current;
    bool inSection = false, done = false;
    // Index at which a new key would be inserted: just after the section's last line that is not
    // blank. For "[A]", "x=1", "", "[B]" a new key of A goes to index 2, so the blank line still
    // separates the sections. npos means the section was not found.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (SectionOf(lines[i], current)) {
            // The next header ends the wanted section. Going on could let a later section of the
            // same name move sectionEnd away from the first.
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
        // The block closes the stream before the rename, so the finished file is what takes the
        // old one's place.
        std::ofstream out(temp, std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), m_path.c_str()) == 0;
}

// Turns a program path into a section name: base64 without "=" padding, then without "+" and "/",
// after the prefix. "/a" is 0x2F 0x61, giving the groups 11, 54 and 4, so the result is
// "APPID_L2E". Changing any step would orphan the values users have already stored.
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
        // A last group of one or two bytes yields two or three characters; these tests leave out
        // those that stand for no input.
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
    // Keeps the tail, since the end of the path holds the program's own name while long paths
    // often share their beginning.
    if (kept.size() > 100)
        kept = kept.substr(kept.size() - 100);
    return "APPID_" + kept;
}

// Anything else, such as "yes" or "on", is false. Callers test for an empty value first, since it
// means not set rather than false.
bool ParseFlag(const std::string& value) {
    return value == "1" || SameText(value, "true");
}

// Reads a leading number and ignores what follows, so "12px" gives 12. Without a number it returns
// false and leaves out unchanged.
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    out = value;
    return true;
}

// Reads the ini file beside the library, the layer below the user's own values; the fallback
// counts only when the key is missing or empty there.
bool Settings::LibraryFlag(const char* key, bool fallback) const {
    const std::string value = IniFile(libraryFile).Get("CHROMIUM_PLUGIN", key);
    return value.empty() ? fallback : ParseFlag(value);
}

// The user's value wins, then the library's, then the fallback. A user value that is set but not
// true is a real false and hides a true in the library file.
bool Settings::UserFlag(const char* key, bool fallback) const {
    const std::string value = UserFile().empty() ? "" : IniFile(UserFile()).Get(section, key);
    return value.empty() ? LibraryFlag(key, fallback) : ParseFlag(value);
}

// Same order as UserFlag, but with no fallback: "" when neither file has a value.
std::string Settings::UserText(const char* key) const {
    std::string value = UserFile().empty() ? "" : IniFile(UserFile()).Get(section, key);
    return value.empty() ? IniFile(libraryFile).Get("CHROMIUM_PLUGIN", key) : value;
}

// Looks at the user file alone, so a value that UserText would take from the library file does not
// count.
bool Settings::HasUserValue(const char* key) const {
    return !UserFile().empty() && !IniFile(UserFile()).Get(section, key).empty();
}

// Unlike UserFlag and UserText this does not consult the library file: a missing or unreadable
// number goes straight to the fallback.
double Settings::UserNumber(const char* key, double fallback) const {
    double value = fallback;
    if (!UserFile().empty() && ParseNumber(IniFile(UserFile()).Get(section, key), value))
        return value;
    return fallback;
}

void Settings::WriteUserNumber(const char* key, double value) const {
    char text[64];
    // 15 significant digits keep short decimals short: 0.1 is stored as "0.1", where 17 digits
    // would give 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.15g", value);
    if (!UserFile().empty())
        IniFile(UserFile()).Set(section, key, text);
}

void Settings::WriteUserFlag(const char* key, bool value) const {
    if (!UserFile().empty())
        IniFile(UserFile()).Set(section, key, value ? "true" : "false");
}

void Settings::WriteUserText(const char* key, const std::string& value) const {
    if (!UserFile().empty())
        IniFile(UserFile()).Set(section, key, value);
}

// Built on the first call, and C++ lets other threads wait until that is done. Later changes of
// the environment variables have no effect on the paths.
const Settings& PluginSettings() {
    static const Settings settings = [] {
        Settings s;
        s.libraryFile = LibraryFolder() + "/chromium_plugin.ini";
        std::string data;
        if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
            data = xdg;
        else if (const char* home = std::getenv("HOME"); home && *home)
            data = std::string(home) + "/.local/share";
        // With neither variable set there is no place for user data, so no folders are made.
        if (!data.empty()) {
            s.rootFolder = data + "/qvcef";
            // The data folder comes before the root folder, as MakeFolder does not create parents.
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

// Caches the result of TempBase; while it is empty, the next call tries again.
std::string g_tempBase;
std::string g_tempFolder;
// Descriptor of the log file and at the same time the holder of its lock, by which
// RemoveStaleTempFolders in other processes sees that this folder is in use. It has to stay open
// as long as the folder is needed.
int g_lockFd = -1;

// lstat does not follow links, so a link to a directory is refused, as is a directory of another
// user.
bool OwnDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// A result other than 0 stops nftw, so the walk ends at the first entry that cannot be removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

void RemoveTree(const std::string& path) {
    // FTW_DEPTH reports the contents before their directory, which must be empty to be removed.
    // FTW_PHYS keeps the walk from following links, so a link is deleted and its target stays.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Parent of the per-process folders, shared by the user's processes so that stale ones can be
// found. When the fixed name cannot be used, mkdtemp makes a private folder with a random ending;
// if that fails too the result is empty.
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

// Made on first use and empty on failure, in which case the next call tries again. The name joins
// process and thread number without a separator: process 812 and thread 815 give "qvcef_812815".
// An existing folder of that name is accepted if it belongs to this user.
const std::string& PluginTempFolder() {
    if (!g_tempFolder.empty() || TempBase().empty())
        return g_tempFolder;
    const std::string folder = TempBase() + "/qvcef_" + std::to_string(getpid()) +
                               std::to_string(static_cast<long>(syscall(SYS_gettid)));
    if (mkdir(folder.c_str(), 0700) != 0 && !OwnDirectory(folder))
        return g_tempFolder;
    // Has to be set before the log is opened: MakeFreeTempName calls this function again, which
    // would otherwise recurse without end.
    g_tempFolder = folder;
    // The log file; a second process of the same name would get a free one.
    g_lockFd = open(MakeFreeTempName("debug.log").c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // LOCK_NB keeps the start from waiting if another descriptor holds the lock. The lock ends
    // with the descriptor, so a crashed process leaves none behind.
    if (g_lockFd >= 0)
        flock(g_lockFd, LOCK_EX | LOCK_NB);
    return g_tempFolder;
}

// Clears what ended processes left behind: folders in the base whose names begin with "qvcef",
// that belong to this user and are not the current one.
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
            // Failure to take the lock means another descriptor still holds it. If the lock is
            // obtained, the close below gives it back.
            live = flock(fd, LOCK_EX | LOCK_NB) != 0;
            close(fd);
        }
        // The first minute protects a folder whose log is not yet open or locked. At 30 seconds an
        // unlocked folder stays, at 90 seconds it goes; after a day (86400 seconds) the lock no
        // longer counts.
        if ((age > 60 && !live) || age > 86400)
            RemoveTree(path);
    }
    closedir(dir);
}

void WriteDebugLog(const std::string& text) {
    static const bool disabled = strcasecmp(PluginSettings().UserText("logging").c_str(), "disable") == 0;
    // g_lockFd is tested first, so logging alone never creates the temporary folder. The "logging"
    // setting is read once, at the first line.
    if (!disabled && g_lockFd >= 0 && !PluginTempFolder().empty())
        if (write(g_lockFd, text.data(), text.size()) < 0)
            return; // a full disk loses the line, nothing else
}

// The lock is held until the tree is gone; Linux allows removing a file that is still open.
// Afterwards the state is reset, so a later PluginTempFolder call would make a new folder and log.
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

#include <glib.h>

#include <atomic>
#include <mutex>
#include <set>

namespace chromium {

// Keeps the trailing slash, so this part and GetFileNamePart together give the path again:
// "/a/b.txt" is "/a/" and "b.txt".
std::string GetFolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string GetFileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without the dot, and taken from the file name so that a dot in a folder does not count: "/a.b/c"
// has none. For ".profile" it is "profile", while NumberedName treats such a name as having no
// extension.
std::string GetExtension(const std::string& path) {
    const std::string name = GetFileNamePart(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// Joins runs of slashes and adds or removes the last one: "a//b/" becomes "a/b" or "a/b/". "/"
// stays "/" in both cases and "" stays empty, so an unset folder does not turn into the root. "."
// and ".." are not resolved.
std::string NormalizePath(const std::string& path, bool trailingSeparator) {
    if (path.empty())
        return path;
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    if (trailingSeparator && out.back() != '/')
        out += '/';
    else if (!trailingSeparator && out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// True means that nothing of that name is left, also when there was nothing to begin with.
// Directories are refused.
bool DeleteFileForce(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    // chmod follows links and would change the target's mode, so links are left out here; unlink
    // below removes the link itself.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        chmod(path.c_str(), st.st_mode | S_IWUSR);
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Opens without creating, so a missing file gives false, as does a link in the last part of the
// path.
bool CanOpenReadWrite(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// The search goes on behind the inserted text, so a replacement that contains the search text
// cannot loop: "a" to "aa" turns "aba" into "aabaa". An empty search text would match everywhere
// and is returned early.
std::string ReplaceAll(std::string text, const std::string& search,
                       const std::string& replacement) {
    if (text.empty() || search.empty())
        return text;
    for (size_t at = text.find(search); at != std::string::npos;
         at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
    return text;
}

namespace {

// Recursive because the functions call each other while holding it: MakeFreeFileName calls
// DownloadFolder, which calls SetDownloadFolder, which can reach MakeFreeTempName through
// PluginTempFolder.
std::recursive_mutex g_namesLock;
std::string g_downloadFolder;
// Needed beside the check on disk, since a name is handed out before its file exists and a second
// download could otherwise get the same one.
std::set<std::string> g_downloadNames; // handed out in the download folder
std::set<std::string> g_tempNames;     // handed out in the temporary folder
std::atomic<unsigned> g_generated{0};

// Follows links, so a link to a folder is accepted as a folder.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Does not follow links: a link whose target is missing still occupies its name.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// "stem-N.ext" of a name.
std::string NumberedName(const std::string& name, int number) {
    // The number goes before the last dot: "a.tar.gz" with 2 gives "a.tar-2.gz". A dot at the very
    // start belongs to the stem, so ".profile" with 1 gives ".profile-1".
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    return stem + "-" + std::to_string(number) + ext;
}

// Makes the folder and its missing parents; false when it is no folder then.
bool MakeFolderTree(const std::string& folder) {
    if (IsDirectory(folder))
        return true;
    // The recursion climbs until a parent exists, or is "/" or empty (a relative name of one
    // level), which the size test catches.
    const std::string parent = GetFolderPart(NormalizePath(folder, false));
    if (parent.size() > 1 && !MakeFolderTree(NormalizePath(parent, false)))
        return false;
    // The second check accepts a folder that another process made in the meantime.
    return mkdir(folder.c_str(), 0700) == 0 || IsDirectory(folder);
}

// A candidate folder, made when missing: "" when it cannot be written.
std::string UsableFolder(const std::string& folder) {
    // Parents are made before the writing test, because IsFolderWritable can try out a missing
    // folder only when its parent exists.
    const std::string path = NormalizePath(folder, false);
    if (path.empty() || !MakeFolderTree(path) || !IsFolderWritable(path))
        return "";
    return path;
}

std::string ExpandVariables(const std::string& text) {
    // "%NAME%" and "$NAME" / "${NAME}" from the environment; unknown names
    // are left as they stand.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t end = std::string::npos;
        std::string name;
        if (text[i] == '%' && (end = text.find('%', i + 1)) != std::string::npos) {
            name = text.substr(i + 1, end - i - 1);
        } else if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{' &&
                   (end = text.find('}', i + 2)) != std::string::npos) {
            name = text.substr(i + 2, end - i - 2);
        } else if (text[i] == '$') {
            end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                         text[end] == '_'))
                ++end;
            name = text.substr(i + 1, end - i - 1);
            // Steps back to the last character of the name, as the loop's own increment follows.
            // In "$HOME/dl" end stops at 5, goes back to 4, and the scan resumes at the "/".
            --end;
        }
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            i = end;
        } else {
            // Copies just this one character, so the rest of an unknown name is scanned as
            // ordinary text and "50%" stays as it is.
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Tests by doing: a missing folder is made and removed again, an existing one gets a probe file.
// True for a missing folder thus means that it could be created, not that it is there now.
bool IsFolderWritable(const std::string& folder) {
    const std::string path = NormalizePath(folder, false);
    struct stat st {};
    if (path.empty())
        return false;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(path.c_str(), 0700) != 0)
            return false;
        rmdir(path.c_str());
        return true;
    }
    if (!S_ISDIR(st.st_mode) || access(path.c_str(), R_OK | W_OK | X_OK) != 0)
        return false;
    const std::string probe = path + "/._fs_chk";
    // O_EXCL makes sure that the probe is a new file, so the unlink below cannot remove one that
    // was there before.
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return true;
    }
    if (errno != EEXIST)
        return false;
    // A probe file left behind: the folder counts as writable when it can be
    // opened for writing; a read-only one says the folder is not (also for
    // a user whom the mode bits do not stop).
    if (lstat(probe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
        return false;
    fd = open(probe.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A folder given here is stored as the user's setting and tried first. With "" the current folder
// is kept if still writable, else one is chosen: the setting, the desktop's download folder,
// ~/Downloads, the documents folders, and at last the temporary folder.
void SetDownloadFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> lock(g_namesLock);
    if (!folder.empty()) {
        g_downloadFolder = NormalizePath(folder, true);
        PluginSettings().WriteUserText("default_download_dir", g_downloadFolder);
        // The names belonged to the previous folder and would needlessly block the same names in
        // the new one.
        g_downloadNames.clear();
    }
    if (!g_downloadFolder.empty() && IsFolderWritable(g_downloadFolder))
        return;
    g_downloadFolder.clear();
    std::string chosen;
    // A folder just stored above comes back here when the first test refused it, and UsableFolder
    // then also creates missing parents, which that test does not.
    if (std::string setting = PluginSettings().UserText("default_download_dir"); !setting.empty()) {
        if (setting.find('%') != std::string::npos || setting.find('$') != std::string::npos)
            setting = ExpandVariables(setting);
        chosen = UsableFolder(setting);
    }
    const char* home = std::getenv("HOME");
    if (chosen.empty())
        if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
            chosen = UsableFolder(xdg);
    if (chosen.empty() && home && *home)
        chosen = UsableFolder(std::string(home) + "/Downloads");
    if (chosen.empty())
        if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))
            chosen = UsableFolder(documents);
    if (chosen.empty() && home && *home)
        chosen = UsableFolder(std::string(home) + "/Documents");
    if (chosen.empty())
        chosen = PluginTempFolder();
    g_downloadFolder = NormalizePath(chosen, true);
}

// Chosen on first need. The result ends in "/", so a file name can be appended directly; it is
// empty when even the temporary folder could not be made, and the next call then tries again.
const std::string& DownloadFolder() {
    std::lock_guard<std::recursive_mutex> lock(g_namesLock);
    if (g_downloadFolder.empty())
        SetDownloadFolder("");
    return g_downloadFolder;
}

// The counter makes names differ within the process, with no look at the disk. Prefix "tmp",
// process 812, thread 815, counter 0 and extension "zip" give "tmp_8128150.zip".
std::string MakeGeneratedTempName(const std::string& extension, const std::string& prefix) {
    std::string path = PluginTempFolder() + "/" + prefix + "_" + std::to_string(getpid()) +
                       std::to_string(static_cast<long>(syscall(SYS_gettid))) +
                       std::to_string(g_generated++);
    if (!extension.empty())
        path += "." + extension;
    return path; // in the temporary folder, which goes at the end
}

// Prefers the plain name: an old file of that name is deleted, even one from an earlier call, so
// two files needed at once must be asked for under different names. Numbers are tried only when
// the deletion fails.
std::string MakeFreeTempName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(g_namesLock);
    const std::string folder = PluginTempFolder() + "/";
    std::string used = name;
    if (Exists(folder + name) && !DeleteFileForce(folder + name)) {
        used.clear();
        for (int n = 1; n <= 9999 && used.empty(); ++n) {
            const std::string candidate = NumberedName(name, n);
            if (!g_tempNames.count(candidate) && !Exists(folder + candidate))
                used = candidate;
        }
        if (used.empty())
            return MakeGeneratedTempName(GetExtension(name), "tmp");
    }
    g_tempNames.insert(used);
    return folder + used;
}

// Unlike MakeFreeTempName this deletes nothing. On success name is changed to the one chosen;
// after 999 numbers the result lies in the temporary folder and name stays as it was, so callers
// should open the returned path. With "a.zip" on disk and "a-1.zip" handed out, the result is
// "a-2.zip".
std::string MakeFreeFileName(const std::string& folder, std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(g_namesLock);
    const std::string base =
        !folder.empty() && IsDirectory(folder) ? NormalizePath(folder, true) : DownloadFolder();
    std::string used;
    if (!g_downloadNames.count(name) && !Exists(base + name)) {
        used = name;
    } else {
        for (int n = 1; n <= 999 && used.empty(); ++n) {
            const std::string candidate = NumberedName(name, n);
            if (g_downloadNames.count(candidate))
                continue;
            // A name found on disk is remembered, which spares later calls the look at the disk.
            if (Exists(base + candidate))
                g_downloadNames.insert(candidate);
            else
                used = candidate;
        }
        if (used.empty())
            return MakeGeneratedTempName(GetExtension(name), "download");
    }
    g_downloadNames.insert(used);
    name = used;
    return base + used;
}

// Reads g_downloadFolder directly, as DownloadFolder could choose and create a folder just to
// release a name. Releasing an unknown name does nothing.
void ReleaseDownloadName(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(g_namesLock);
    const std::string& folder = g_downloadFolder;
    g_downloadNames.erase(!folder.empty() && path.rfind(folder, 0) == 0
                              ? path.substr(folder.size())
                              : GetFileNamePart(path));
}

// Expects the extension without its dot, in either case. The list comes from the library file
// alone and is read once.
bool IsSaveAsExtension(const std::string& extension) {
    static const std::string list = [] {
        std::string text = IniFile(PluginSettings().libraryFile).Get("CHROMIUM_PLUGIN",
                                                                     "saveas_file_extensions");
        if (text.empty())
            text = "zip 7z rar";
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The blanks at both ends let whole words be searched for: " zip " is found in " zip 7z
        // rar ", while " ip " is not.
        return " " + text + " ";
    }();
    std::string ext = extension;
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !ext.empty() && list.find(" " + ext + " ") != std::string::npos;
}

// Unknown keys give "", so a caller can tell that there is no built-in text.
std::string DialogText(const std::string& key) {
    static const bool german = [] {
        // The first of these that is set and not empty decides, in the usual order of locale
        // variables: LC_ALL "en_US" with LANG "de_DE" gives English.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value)
                return std::strncmp(value, "de", 2) == 0;
        return false;
    }();
    struct Text {
        const char* key;
        const char* english;
        const char* german;
    };
    // The literals are split after the UTF-8 bytes because a hex escape takes in following hex
    // digits: the "f" of "ffnen" would become part of it.
    static const Text texts[] = {
        {"IDC_OK", "OK", "OK"},
        {"IDC_CANCEL", "Cancel", "Abbrechen"},
        {"IDC_SAVE", "Save", "Speichern"},
        {"IDC_OPENWITH", "Open with", "\xC3\x96" "ffnen mit"},
        {"IDC_OPEN_FOLDER", "Open folder", "Ordner \xC3\xB6" "ffnen"},
    };
    for (const Text& t : texts)
        if (key == t.key)
            return german ? t.german : t.english;
    return "";
}

} // namespace chromium
