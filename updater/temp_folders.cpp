/*
 * Sets up a private folder for temporary files, remembers the files named in it so that a later
 * run can delete old ones, and tests whether paths can be written. InitTempFolders has to run
 * first: it fills the shared gFolders, from which MakeTempName and the cleanup list functions take
 * their paths. Empty paths there mean that no folder could be had. The path tests keep no state;
 * they probe by really creating or opening something and undo what they created.
 */
#include "updater/temp_folders.h"

#include "foundation/file_utils.h"
#include "foundation/norq_string.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace upfetch {

namespace {

TempFolders gFolders;

constexpr char kCleanupListName[] = "_upf_cleanup.txt";

bool StatPath(const std::string& path, struct stat& st) {
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Tested besides access(), because the superuser passes access() even on a file whose mode has no
// write bit.
bool HasWriteBit(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool AddOwnerWrite(const std::string& path) {
    struct stat st;
    // The mask drops the file type from st_mode and keeps the permission bits, so a regular file
    // with 0444 gets 0644.
    return StatPath(path, st) && chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// A folder that only the effective user can reach, and not a link.
bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    // lstat reports a link as a link, so S_ISDIR fails for it even when it points to a folder. A
    // single group or other bit, as in 0750, also fails.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A new folder "<folder>/<12 random characters><suffix>" with mode 0700;
// mkdir fails on any existing name, so nobody else's folder is taken over.
std::string MakeUniqueFolder(const std::string& folder, const std::string& suffix) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[12];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            return {};
        std::string name;
        for (unsigned char b : bytes)
            name += chars[b % (sizeof chars - 1)];
        const std::string path = folder + "/" + name + suffix;
        if (mkdir(path.c_str(), 0700) == 0)
            return path;
        // Only a name already in use is worth another try; other errors would just repeat.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// The list's lines (UTF-8), each one that was ended by CR LF; false when
// the list cannot be read.
bool ReadCleanupList(std::string& text) {
    text.clear();
    CNorqString bytes;
    FILE* f = gFolders.cleanupList.empty() ? nullptr : OpenFileUtf8(gFolders.cleanupList, "rb");
    if (!f)
        return false;
    std::string raw;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        raw.append(buf, n);
    fclose(f);
    // The list is stored as UTF-16, low byte first; the mark FF FE is skipped if present.
    size_t start = raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
                           static_cast<unsigned char>(raw[1]) == 0xFE
                       ? 2
                       : 0;
    std::u16string wide;
    // Joins two bytes to one unit, 41 00 to 0x0041; an odd last byte is ignored.
    for (size_t i = start; i + 1 < raw.size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                      static_cast<unsigned char>(raw[i + 1]) << 8);
    CNorqString utf8;
    WideToUtf8(wide, utf8);
    text = utf8;
    return true;
}

bool WriteCleanupList(const std::string& text) {
    std::u16string wide;
    Utf8ToWide(CNorqString(text), wide);
    std::string raw = "\xFF\xFE";
    for (char16_t c : wide) {
        raw += static_cast<char>(c & 0xFF);
        raw += static_cast<char>(c >> 8);
    }
    return WriteBufferToFile(gFolders.cleanupList, raw.data(), raw.size());
}

// CleanUp appends these names to the base folder and unlinks the result, so a separator or ".."
// could lead out of that folder. Even "a..b" is refused.
bool IsSafeListName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

} // namespace

const TempFolders& GetTempFolders() {
    return gFolders;
}

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds are computed in 64 bits and then cut to 32, so the count wraps to 0 after about
    // 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

bool InitTempFolders(const std::string& prefix, double hours) {
    gFolders.startFolder = platform::CurrentDirectory();
    gFolders.tempFolder = platform::TempBaseFolder();
    std::string base = gFolders.tempFolder + "/" + prefix;
    // The result is not needed: the folder usually exists already, and the next test decides
    // whether it can be used.
    mkdir(base.c_str(), 0700);
    // A folder that is shared, a link, owned by someone else or not writable is left alone, and a
    // new one with a random name takes its place.
    if (!IsPrivateFolder(base) || !CanWriteFolder(base, false))
        base = MakeUniqueFolder(gFolders.tempFolder, prefix);
    gFolders.baseFolder = base;
    gFolders.basePrefix = base.empty() ? std::string() : base + "/";
    gFolders.cleanupList = base.empty() ? std::string() : gFolders.basePrefix + kCleanupListName;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminating zero, so the length has to come from n.
    gFolders.ownExecutable = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    tzset();
    // Huge or infinite hours keep everything; NaN and negatives do nothing.
    const double seconds = hours * 3600.0;
    // Has to follow the folder setup, whose paths it uses. The negated test also catches NaN, and
    // the bound keeps the cast in range; 2 hours become 7200.
    CleanUp(!(seconds > 0) ? 0 : seconds >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(seconds));
    return !base.empty();
}

void CleanUp(int64_t limitSeconds) {
    std::string text;
    if (limitSeconds <= 0 || !ReadCleanupList(text))
        return;
    const time_t now = std::time(nullptr);
    std::string kept;
    // Rebuilds the list while walking it: only names of files still too young stay. Refused,
    // vanished and expired names drop out, as does a last line without CR LF.
    for (size_t pos = 0;;) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            break;
        const std::string name = text.substr(pos, end - pos);
        pos = end + 2;
        if (!IsSafeListName(name))
            continue;
        const std::string file = gFolders.basePrefix + name;
        struct stat st;
        if (lstat(file.c_str(), &st) != 0)
            continue;
        // With a limit of 7200 a file changed 3600 seconds ago stays; a time in the future gives a
        // negative age and stays too.
        if (now - st.st_mtime < limitSeconds) {
            kept += name + "\r\n";
            continue;
        }
        unlink(file.c_str());
    }
    WriteCleanupList(kept);
}

void AddToCleanupList(const std::string& name) {
    if (gFolders.cleanupList.empty() || name.empty())
        return;
    std::string text;
    // A list that cannot be read leaves text empty, and a new list is started.
    ReadCleanupList(text);
    if (text.find(name) != std::string::npos)
        return;
    // The minimum keeps the start from wrapping below 0 when text is a single character.
    if (!text.empty() && text.compare(text.size() - std::min<size_t>(2, text.size()), 2, "\r\n") != 0)
        text += "\r\n";
    WriteCleanupList(text + name + "\r\n");
}

std::string MakeTempName(const std::string& fileName) {
    if (gFolders.basePrefix.empty())
        return {}; // no private folder: nowhere safe to put it
    char number[16];
    // The masked sum has at most two hex digits, so 0xA7 gives "0a7_" and "a.zip" becomes
    // "0a7_a.zip".
    std::snprintf(number, sizeof number, "%03x_",
                  (TickCount() + static_cast<uint32_t>(std::rand())) & 0xFF);
    const std::string name = number + fileName;
    // Listed before the caller creates the file, so a file left behind by a crash is still found
    // later.
    AddToCleanupList(name);
    return gFolders.basePrefix + name;
}

std::string NormalisePath(std::string_view path, bool strip) {
    std::string text;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i] == '\\' ? '/' : path[i];
        // Runs of either slash shrink to one: "a\\\\b//c" becomes "a/b/c".
        if (c == '/' && i > 0 && !text.empty() && text.back() == '/')
            continue;
        text += c;
    }
    std::string full = platform::FullPath(platform::ToNativePath(text));
    // The length test keeps the root "/" from being stripped to nothing.
    if (strip && full.size() > 2 && full.back() == '/')
        full.pop_back();
    return full;
}

bool IsFileWritable(const std::string& path) {
    struct stat st;
    // A missing file counts as writable, since nothing stands in the way.
    if (!StatPath(path, st))
        return true;
    if (!HasWriteBit(st) || access(path.c_str(), W_OK) != 0)
        return false;
    // Really opening it finds what access() does not report, such as a program that is running.
    // Without O_TRUNC the content stays, and O_NONBLOCK avoids waiting on a pipe.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool MakeWritable(const std::string& path) {
    AddOwnerWrite(path);
    return IsFileWritable(path);
}

bool CanWriteFile(const std::string& path, bool makeWritable) {
    // The second round only serves to test again after the owner's write bit was added.
    for (int round = 0; round < 2; ++round) {
        struct stat st;
        if (!StatPath(path, st)) {
            // O_EXCL makes sure that the file unlinked below is the one created here.
            const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            close(fd);
            return unlink(path.c_str()) == 0;
        }
        if (!S_ISREG(st.st_mode))
            return false;
        if (HasWriteBit(st) && access(path.c_str(), R_OK | W_OK) == 0)
            return IsFileWritable(path);
        // If a write bit is set and access still failed, adding the owner's bit is not tried.
        if (HasWriteBit(st) || !makeWritable || round > 0 || !AddOwnerWrite(path))
            return false;
    }
    return false;
}

bool CanWriteFolder(const std::string& path, bool makeWritable) {
    for (int round = 0; round < 2; ++round) {
        struct stat st;
        if (!StatPath(path, st)) {
            // For a missing folder true means that it could be made; it is gone again afterwards.
            if (mkdir(path.c_str(), 0700) != 0)
                return false;
            return rmdir(path.c_str()) == 0;
        }
        if (!S_ISDIR(st.st_mode))
            return false;
        if (HasWriteBit(st) && access(path.c_str(), R_OK | W_OK | X_OK) == 0)
            return CanWriteFile(path + "/_upf", false);
        if (HasWriteBit(st) || !makeWritable || round > 0 || !AddOwnerWrite(path))
            return false;
    }
    return false;
}

bool RemoveFile(const std::string& path, bool makeWritable) {
    struct stat st;
    // A file that is already gone counts as removed; other lstat errors do not.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // Linux lets a read-only file be unlinked if its folder is writable, so this refusal is a rule
    // of this function.
    if (S_ISREG(st.st_mode) && !HasWriteBit(st)) {
        if (!makeWritable || !MakeWritable(path))
            return false;
    }
    return unlink(path.c_str()) == 0;
}

bool CreateFolderForWriting(const std::string& pathIn) {
    const std::string path = NormalisePath(pathIn, true);
    std::error_code ec;
    // The error code form does not throw, and the test below decides the result.
    std::filesystem::create_directories(path, ec);
    return CanWriteFolder(path, true);
}

bool CanCreateOrWriteFolder(const std::string& pathIn) {
    std::string path = NormalisePath(pathIn, true);
    struct stat st;
    if (StatPath(path, st))
        return S_ISDIR(st.st_mode) && CanWriteFolder(path, false);
    // Climbs to the nearest existing parent, which decides: for "/a/b/c" with only "/a" present,
    // "/a" is tested.
    while (!path.empty() && path != "/") {
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
        if (StatPath(path, st))
            return S_ISDIR(st.st_mode) && CanWriteFolder(path, false);
    }
    return false;
}

bool FileIdentity(const std::string& path, dev_t& device, ino_t& inode) {
    struct stat st;
    if (!StatPath(path, st))
        return false;
    // Device and inode together name one file, so two paths to it through links compare equal; on
    // failure both outputs stay untouched.
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace upfetch
