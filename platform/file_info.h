#pragma once
// File attributes, folder listings and drive types in the Windows manner,
// computed from what Linux reports. Every path goes through ResolvePath
// (paths.h), so Windows-style texts work here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Attribute bits with their Windows values.
constexpr uint32_t kAttrReadOnly = 0x1;       // no owner write bit
constexpr uint32_t kAttrHidden = 0x2;         // name begins with '.'
constexpr uint32_t kAttrSystem = 0x4;         // neither a folder nor a regular file
constexpr uint32_t kAttrDirectory = 0x10;     // a folder (also through a link)
constexpr uint32_t kAttrArchive = 0x20;       // never set here
constexpr uint32_t kAttrNormal = 0x80;        // none of the others
constexpr uint32_t kAttrReparsePoint = 0x400; // a symbolic link
constexpr uint32_t kAttrCompressed = 0x800;   // never set here
constexpr uint32_t kAttrEncrypted = 0x4000;   // never set here
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// Drive types with their Windows values.
enum DriveType : int {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdrom = 5,
    kDriveRamdisk = 6,
};

// One file-system entry. Times are seconds since 1970-01-01 UTC; the creation
// time is the birth time where the file system keeps one, else the last
// write time.
struct FileInfo {
    uint32_t attributes = kInvalidAttributes;
    int64_t creationTime = 0;
    int64_t lastAccessTime = 0;
    int64_t lastWriteTime = 0;
    uint64_t size = 0;
    std::string name; // the last component, as stored on disk
    // The same times in 100-nanosecond units since 1970-01-01 UTC, the
    // precision Windows file times have; the creation time is -1 where the
    // file system keeps no birth time.
    int64_t creationTicks = -1;
    int64_t lastAccessTicks = 0;
    int64_t lastWriteTicks = 0;
};

// The entry a path names; false (attributes invalid) when it does not exist.
// A symbolic link reports its target's attributes plus kAttrReparsePoint, or,
// when it dangles, its own.
bool GetFileInfo(std::string_view path, FileInfo& out);

// The attributes of a path, kInvalidAttributes when it does not exist.
uint32_t GetFileAttributes(std::string_view path);

// Sets or clears the read-only state (the write bits; clearing gives the
// owner write access). A symbolic link is left alone. False on failure.
bool SetReadOnly(std::string_view path, bool readOnly);

// The entries of a folder that match a pattern: the folder part of the pattern
// (up to the last separator, the current folder when there is none) and a
// last component matched by Windows wildcard rules (MatchWildcard). "." and
// ".." are listed when they match, first; the other entries follow without
// regard to case in name order. Names that hold a backslash are left out:
// once mapped they would name another file. False when the folder cannot be
// read or the last component is empty.
bool ListDirectory(std::string_view pattern, std::vector<FileInfo>& out);

// The type of the drive that holds the path (or its nearest existing folder),
// from the file system's type: CD and DVD file systems give kDriveCdrom,
// network file systems kDriveRemote, memory file systems kDriveRamdisk, a
// file system on a block device that the kernel marks removable
// (/sys/dev/block/<major>:<minor>, or its whole disk, "removable" = 1)
// kDriveRemovable, and everything else kDriveFixed; kDriveNoRootDir when
// nothing of the path exists.
int GetDriveType(std::string_view path);

// The space of the volume that holds the path (an existing file or folder),
// in bytes, as statvfs reports it: what the caller may still use
// (f_bavail), the volume's size (f_blocks) and all its free space
// (f_bfree), each times the fragment size. False when the path names
// nothing or statvfs fails.
struct DiskSpace {
    uint64_t availableToCaller = 0;
    uint64_t total = 0;
    uint64_t totalFree = 0;
};
bool GetDiskFreeSpace(std::string_view path, DiskSpace& out);

// The text "<number> <message>" for a system error number.
std::string ErrorText(int error);

} // namespace platform
