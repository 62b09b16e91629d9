/*
 * Answers Windows-style questions about files and drives from Linux system calls. A path is first
 * mapped to a native one; StatEntry then turns a statx result into Windows attributes, times and
 * size. ListDirectory splits its pattern and sends matching names through the same function, so a
 * listing and a single lookup agree. The drive questions ask the file system instead. No state is
 * kept between calls.
 */
#include "platform/file_info.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

// File-system magic numbers (statfs f_type) that decide the drive type.
constexpr unsigned long kIso9660Magic = 0x9660;
constexpr unsigned long kUdfMagic = 0x15013346;
constexpr unsigned long kNfsMagic = 0x6969;
constexpr unsigned long kSmbMagic = 0x517B;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kCodaMagic = 0x73757245;
constexpr unsigned long kAfsMagic = 0x5346414F;
constexpr unsigned long kNcpMagic = 0x564C;
constexpr unsigned long kCephMagic = 0x00C36400;
constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kRamfsMagic = 0x858458F6;

// Writes to out only once statx has succeeded, so a failure leaves the caller's value as it was.
// The name decides the hidden bit: a regular file ".profile" with mode 0444 gets 0x1 | 0x2 = 0x3.
bool StatEntry(const std::string& native, std::string name, FileInfo& out) {
    struct statx sx;
    if (statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &sx) != 0)
        return false;
    uint32_t attrs = 0;
    // The first statx does not follow links, so the link bit must be noted before sx is replaced
    // by the target's data. When the target cannot be read, sx keeps describing the link itself.
    if (S_ISLNK(sx.stx_mode)) {
        attrs |= kAttrReparsePoint;
        struct statx target;
        if (statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &target) == 0)
            sx = target;
    }
    if (S_ISDIR(sx.stx_mode))
        attrs |= kAttrDirectory;
    else if (!S_ISREG(sx.stx_mode) && !S_ISLNK(sx.stx_mode))
        attrs |= kAttrSystem;
    if (!(sx.stx_mode & S_IWUSR))
        attrs |= kAttrReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attrs |= kAttrHidden;
    if (attrs == 0)
        attrs = kAttrNormal;
    out.attributes = attrs;
    out.lastWriteTime = sx.stx_mtime.tv_sec;
    out.lastAccessTime = sx.stx_atime.tv_sec;
    // The kernel may leave the birth time out even though it was asked for; stx_mask tells.
    out.creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    // A time before 1970 has negative seconds but a positive nanosecond part: -1 s and 500000000
    // ns give -10000000 + 5000000 = -5000000.
    auto ticks = [](const statx_timestamp& t) {
        return static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
    };
    out.lastWriteTicks = ticks(sx.stx_mtime);
    out.lastAccessTicks = ticks(sx.stx_atime);
    out.creationTicks = (sx.stx_mask & STATX_BTIME) ? ticks(sx.stx_btime) : -1;
    out.size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    out.name = std::move(name);
    return true;
}

// Whether a folder can be read, which decides whether a listing succeeded.
bool CanOpenFolder(const std::string& dir) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

// "/a/b/" gives "b", and a name without a slash is returned whole; "/" gives an empty name.
std::string LastComponent(const std::string& native) {
    std::string s = native;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

} // namespace

bool GetFileInfo(std::string_view path, FileInfo& out) {
    out = FileInfo();
    std::string native = ResolvePath(path);
    if (native.empty())
        return false;
    return StatEntry(native, LastComponent(native), out);
}

uint32_t GetFileAttributes(std::string_view path) {
    FileInfo info;
    return GetFileInfo(path, info) ? info.attributes : kInvalidAttributes;
}

bool SetReadOnly(std::string_view path, bool readOnly) {
    std::string native = ResolvePath(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0)
        return false;
    // lstat shows a link as a link, whereas chmod would follow it and change the target.
    if (S_ISLNK(st.st_mode))
        return false;
    mode_t mode = st.st_mode & 07777;
    // Setting and then clearing does not restore the write bits of group and others: 0664 becomes
    // 0444, then 0644.
    mode_t wanted = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return wanted == mode || chmod(native.c_str(), wanted) == 0;
}

bool ListDirectory(std::string_view pattern, std::vector<FileInfo>& out) {
    out.clear();
    // "C:\docs\*.txt" splits into "C:\docs\" and "*.txt"; the separator stays with the folder.
    size_t cut = pattern.find_last_of("\\/");
    std::string_view dirPart =
        cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
    std::string_view namePart = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (namePart.empty())
        return false;
    // Without a separator the drive must still be split off: "C:*.txt" becomes "C:" and "*.txt".
    if (dirPart.empty() && HasDriveLetter(namePart)) {
        dirPart = namePart.substr(0, 2);
        namePart.remove_prefix(2);
    }
    std::string dir = dirPart.empty() ? std::string() : ResolvePath(dirPart);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    if (!HasWildcards(namePart)) {
        // One name: look it up (in any case) instead of reading the folder.
        std::string found = ResolvePath(std::string(dirPart) + std::string(namePart));
        FileInfo info;
        // The prefix test ensures that cutting off dir leaves the entry's name. A missing entry
        // leaves out empty, yet the call succeeds when the folder can be read.
        if (found.rfind(dir, 0) == 0 && StatEntry(found, found.substr(dir.size()), info))
            out.push_back(std::move(info));
        return CanOpenFolder(dir);
    }
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return false;
    std::vector<FileInfo> dots;
    while (dirent* e = readdir(d)) {
        std::string name(e->d_name);
        // A name with a backslash would name another file once the path is
        // mapped ("..\x" is one Linux name), so such entries stay unseen.
        if (name.find('\\') != std::string::npos || !MatchWildcard(namePart, name))
            continue;
        FileInfo info;
        if (!StatEntry(dir + name, name, info))
            continue;
        (name == "." || name == ".." ? dots : out).push_back(std::move(info));
    }
    closedir(d);
    std::sort(dots.begin(), dots.end(),
              [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) {
        // Names equal but for case fall back to byte order, so "A" precedes "a" and the result
        // does not depend on readdir's order.
        int c = CompareNoCaseAscii(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    out.insert(out.begin(), dots.begin(), dots.end());
    return true;
}

// Whether the block device of a device number is removable: its own
// "removable" flag, or, for a partition, its whole disk's.
bool IsRemovableDevice(dev_t device) {
    if (major(device) == 0)
        return false; // no block device behind it (tmpfs, overlay, ...)
    std::string dir = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                      std::to_string(minor(device));
    // The /sys entry is a link into the device tree, so ".." is the parent of the real device
    // folder. A partition such as 8:1 has no flag of its own: the first open fails and the second
    // reads the disk's.
    for (const char* rel : {"/removable", "/../removable"}) {
        const int fd = open((dir + rel).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char flag = 0;
        const ssize_t n = read(fd, &flag, 1);
        close(fd);
        if (n == 1)
            return flag == '1';
    }
    return false;
}

bool GetDiskFreeSpace(std::string_view path, DiskSpace& out) {
    out = DiskSpace();
    const std::string native = ResolvePath(FullPath(path));
    struct statvfs fs;
    if (native.empty() || statvfs(native.c_str(), &fs) != 0)
        return false;
    const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    out.availableToCaller = static_cast<uint64_t>(fs.f_bavail) * unit;
    out.total = static_cast<uint64_t>(fs.f_blocks) * unit;
    out.totalFree = static_cast<uint64_t>(fs.f_bfree) * unit;
    return true;
}

int GetDriveType(std::string_view path) {
    std::string native = ResolvePath(FullPath(path));
    if (native.empty())
        return kDriveNoRootDir;
    struct statfs fs;
    // Climbs until statfs succeeds: "/mnt/x/y" is followed by "/mnt/x", "/mnt" and at last "/". A
    // failure at "/" ends the search.
    while (statfs(native.c_str(), &fs) != 0) {
        if (native == "/")
            return kDriveNoRootDir;
        while (native.size() > 1 && native.back() == '/')
            native.pop_back();
        size_t slash = native.rfind('/');
        native = slash == 0 || slash == std::string::npos ? "/" : native.substr(0, slash);
    }
    switch ((unsigned long)fs.f_type) {
    case kIso9660Magic:
    case kUdfMagic:
        return kDriveCdrom;
    case kNfsMagic:
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kCodaMagic:
    case kAfsMagic:
    case kNcpMagic:
    case kCephMagic:
        return kDriveRemote;
    case kTmpfsMagic:
    case kRamfsMagic:
        return kDriveRamdisk;
    default: {
        struct stat st;
        if (stat(native.c_str(), &st) == 0 && IsRemovableDevice(st.st_dev))
            return kDriveRemovable;
        return kDriveFixed;
    }
    }
}

std::string ErrorText(int error) {
    char buf[256];
    // The GNU strerror_r may return a fixed text and leave buf untouched, so its result is used,
    // not buf.
    const char* msg = strerror_r(error, buf, sizeof buf);
    return std::to_string(error) + " " + msg;
}

} // namespace platform
