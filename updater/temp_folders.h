#pragma once
// The updater's temporary folder, its clean-up list and the small file
// tests that decide about elevation, chmod and locked files.
//
// Temporary copies (downloads, the copy of the updater itself for a
// self-replacement) live in one folder below $TMPDIR: "_upf" when that is
// a folder of the effective user closed to everybody else, else a fresh
// folder of our own ending in "_upf". The clean-up list
// "_upf_cleanup.txt" in it (UTF-16 little-endian with a byte-order mark,
// one name a line, CR LF) remembers the downloaded copies so that a later
// run deletes them once they are old enough.
//
// "Read-only" means a file mode without any write bit, for root as well;
// making a file writable adds the owner's write bit.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace upfetch {

// Process-wide values, set by InitTempFolders.
struct TempFolders {
    std::string startFolder;    // the current folder at start
    std::string tempFolder;     // $TMPDIR or /tmp
    std::string baseFolder;     // where the temporary copies go
    std::string basePrefix;     // baseFolder + "/"
    std::string cleanupList;    // basePrefix + "_upf_cleanup.txt"
    std::string ownExecutable;  // the running program
};

const TempFolders& GetTempFolders();

// Sets the values above (the base folder from prefix, normally "_upf") and
// runs the clean-up with hours x 3,600 seconds (a negative or zero number of
// hours leaves the list alone). False when no base folder could be made.
bool InitTempFolders(const std::string& prefix, double hours);

// Deletes the listed files that are at least limitSeconds old and drops
// their lines, and drops lines whose file is gone. A line holding "/", "\"
// or ".." is dropped without touching any file.
void CleanUp(int64_t limitSeconds);

// Enters a name in the clean-up list unless the list's text holds it
// already (anywhere, also inside another name).
void AddToCleanupList(const std::string& name);

// A new temporary path: basePrefix + "%03x_" + fileName; the name goes into
// the clean-up list. Empty when there is no base folder.
std::string MakeTempName(const std::string& fileName);

// Backslashes become slashes, repeated separators one, and the path is made
// absolute ("." and ".." folded); with strip a trailing separator goes.
std::string NormalisePath(std::string_view path, bool strip);

// Existing regular file: true when it has a write bit and opens for reading
// and writing (a running executable does not). Missing: true when it can be
// created and deleted again. A read-only file is made writable first when
// makeWritable is set.
bool CanWriteFile(const std::string& path, bool makeWritable);
// Existing folder: true when the test file "_upf" can be made and deleted
// in it (a folder without write bit is made writable first with
// makeWritable). Missing: true when the folder can be made and removed.
bool CanWriteFolder(const std::string& path, bool makeWritable);
// A missing file counts as writable; an existing one needs a write bit, the
// access right and must open for reading and writing.
bool IsFileWritable(const std::string& path);
// Adds the owner's write bit, then IsFileWritable.
bool MakeWritable(const std::string& path);
// Deletes a file. A read-only file stays unless makeWritable is set, in
// which case it is made writable first. True when it is gone.
bool RemoveFile(const std::string& path, bool makeWritable);
// Makes the folder with all missing parents, then CanWriteFolder with chmod.
bool CreateFolderForWriting(const std::string& path);
// True when the folder exists and can be written, or when its nearest
// existing parent folder can be written, so that it can be made.
bool CanCreateOrWriteFolder(const std::string& path);

// The device and inode of a path (following links); false when it does not
// exist.
bool FileIdentity(const std::string& path, dev_t& device, ino_t& inode);

// Milliseconds since the machine started, the counter of the temporary names.
uint32_t TickCount();

} // namespace upfetch
