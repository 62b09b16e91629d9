/*
 * Tests or extracts an archive with libarchive, working in the current folder and reporting
 * through the host. A test command decodes every entry, collects names and links, then checks each
 * target name and its writability before any entry is unpacked. An extract command opens the
 * archive afresh and streams it to disk, taking nothing over from a test. Both share the block
 * loop that reads data, moves the progress and looks for a stop request. Results are kArchive
 * codes, and a stop request takes precedence over a failure.
 */
#include "updater/archive.h"

#include "foundation/file_utils.h"
#include "platform/paths.h"
#include "updater/temp_folders.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace upfetch {

namespace {

constexpr size_t kReadBlock = 1 << 16;

// Owns the reader and its descriptor. archive_read_open_fd leaves the descriptor open when the
// reader is freed, so it is closed here, after the reader that uses it.
struct ArchiveReader {
    archive* a = nullptr;
    int fd = -1;
    ~ArchiveReader() {
        if (a)
            archive_read_free(a);
        if (fd >= 0)
            close(fd);
    }
};

// Freeing the writer also closes it, so early returns need no clean-up of their own. The pointer
// can be null when memory is short, and the user of this type has to check it.
struct DiskWriter {
    archive* a = archive_write_disk_new();
    ~DiskWriter() {
        if (a)
            archive_write_free(a);
    }
};

// One entry as the test pass saw it.
struct EntryInfo {
    std::string path;
    bool folder = false;
    bool symlink = false;
    // Empty unless the entry is a hard link; then it names the link's target, which must pass the
    // same name check as the path.
    std::string hardlink;
};

// Must be called before another libarchive call on the same handle can change its error number.
int CodeOfArchiveError(archive* a) {
    const int err = archive_errno(a);
    if (err == ENOMEM)
        return kArchiveOutOfMemory;
    return kArchiveFailed;
}

// Splits at both kinds of slash and drops empty parts: "a\\b//c/" gives a, b, c. The parts "." and
// ".." are kept for the caller to judge.
std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Reports progress about ten times a second at most, and only when the
// percentage changed.
class ProgressThrottle {
public:
    // Keeps a reference and a bare pointer, so host and archive must outlive this object. The
    // total is the archive file's size in bytes.
    ProgressThrottle(IArchiveHost& host, archive* a, int64_t total)
        : m_host(host), m_archive(a), m_total(total) {}
    void Update(const std::string& item) {
        if (m_total <= 0)
            return;
        // Filter -1 is the one nearest the file, so this counts archive bytes read, not unpacked
        // bytes, and compares with the file size: 5,000,000 of 20,000,000 gives 25.
        const int64_t done = archive_filter_bytes(m_archive, -1);
        const int percent = static_cast<int>(done * 100 / m_total);
        const auto now = std::chrono::steady_clock::now();
        // m_last starts at 101, so even 0 percent counts as a change, and m_shown lets the first
        // report through without the 100 ms wait.
        if (percent == m_last || (m_shown && now - m_when < std::chrono::milliseconds(100)))
            return;
        m_last = percent;
        m_when = now;
        m_shown = true;
        m_host.SetProgressText(item);
        m_host.SetProgress(percent > 100 ? 100 : percent);
    }

private:
    IArchiveHost& m_host;
    archive* m_archive;
    int64_t m_total;
    int m_last = 101;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_when{};
};

// Reads the current entry's data block by block into sink; a result code:
// kArchiveFileInUse when the sink refused a block.
template <typename Sink>
int ReadEntryData(archive* a, IArchiveHost& host, ProgressThrottle& progress,
                  const std::string& name, Sink sink) {
    // The block belongs to libarchive and is valid only until the next read, so a sink must use it
    // at once.
    const void* block;
    size_t n;
    la_int64_t offset;
    for (;;) {
        const int d = archive_read_data_block(a, &block, &n, &offset);
        if (d == ARCHIVE_EOF)
            return kArchiveOk;
        // A warning here is damaged data (a bad CRC, a wrong size): it fails
        // the archive like an error does, the block that came with it unused.
        if (d < ARCHIVE_OK)
            return host.StopRequested() ? kArchiveStopped : CodeOfArchiveError(a);
        // The sink decides what a refusal means; this code only tells the caller that the sink,
        // and not the archive, ended the loop.
        if (!sink(block, n, offset))
            return kArchiveFileInUse;
        progress.Update(name);
        if (host.StopRequested())
            return kArchiveStopped;
    }
}

// Shows its own message on failure, so callers just return a code. Whatever was opened by then is
// released by the reader's destructor.
bool OpenArchive(const std::string& path, ArchiveReader& reader, int64_t& size,
                 IArchiveHost& host) {
    reader.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Only a regular file passes: its size is what the percentage is measured against.
    if (reader.fd < 0 || fstat(reader.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        host.ShowMessage("ERROR: Can't open archive file\n" + path);
        return false;
    }
    size = st.st_size;
    reader.a = archive_read_new();
    archive_read_support_format_7zip(reader.a);
    archive_read_support_format_zip(reader.a);
    archive_read_support_format_tar(reader.a);
    // Filters undo compression around the whole file, which is how a compressed tar gets read.
    archive_read_support_filter_all(reader.a);
    if (archive_read_open_fd(reader.a, reader.fd, kReadBlock) != ARCHIVE_OK) {
        host.ShowMessage("ERROR: Archive file is invalid\n" + path);
        return false;
    }
    return true;
}

// Falls back to the raw name when it cannot be converted to UTF-8. A nameless entry becomes
// "[Content]", a name that IsSafeName refuses.
std::string EntryName(archive_entry* e) {
    const char* name = archive_entry_pathname_utf8(e);
    if (!name)
        name = archive_entry_pathname(e);
    return name && *name ? name : "[Content]";
}

// Pass one: reads every entry's data. Fills entries; returns a result code.
int TestArchive(const std::string& path, IArchiveHost& host, std::vector<EntryInfo>& entries) {
    ArchiveReader reader;
    int64_t size = 0;
    if (!OpenArchive(path, reader, size, host))
        return kArchiveFailed;
    ProgressThrottle progress(host, reader.a, size);
    archive_entry* e = nullptr;
    bool first = true;
    for (;;) {
        const int r = archive_read_next_header(reader.a, &e);
        if (r == ARCHIVE_EOF)
            break;
        // libarchive's codes fall with severity, so a mere warning passes and its entry is still
        // used. Only a failure at the first header gets the "invalid" message; later damage is
        // reported by the code alone.
        if (r < ARCHIVE_WARN) {
            if (first)
                host.ShowMessage("ERROR: Archive file is invalid\n" + path);
            return host.StopRequested() ? kArchiveStopped : CodeOfArchiveError(reader.a);
        }
        first = false;
        EntryInfo info;
        info.path = EntryName(e);
        info.folder = archive_entry_filetype(e) == AE_IFDIR;
        info.symlink = archive_entry_filetype(e) == AE_IFLNK;
        if (const char* link = archive_entry_hardlink(e))
            info.hardlink = link;
        // An encrypted entry cannot be read without a password, and we have
        // none.
        if (archive_entry_is_encrypted(e))
            return kArchiveFailed;
        // The sink throws the data away. Reading it is the point, since libarchive checks sizes
        // and checksums while it decodes.
        const int d = ReadEntryData(reader.a, host, progress, info.path,
                                    [](const void*, size_t, la_int64_t) { return true; });
        if (d != kArchiveOk)
            return d;
        entries.push_back(std::move(info));
        if (host.StopRequested())
            return kArchiveStopped;
    }
    return kArchiveOk;
}

bool IsLinkOnDisk(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// lstat makes a dangling link count as existing, where stat would report nothing there.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// True when a name may be written below the current folder: relative,
// without ".." parts, not below a symbolic link of the archive (links holds
// the archive's link entries so far) or on disk.
bool IsSafeName(const std::string& name, const std::set<std::string>& links) {
    if (name.empty() || name == "[Content]" || name[0] == '/' || name[0] == '\\' ||
        platform::HasDriveLetter(name))
        return false;
    const std::vector<std::string> parts = SplitName(name);
    if (parts.empty())
        return false;
    std::string prefix;
    // For "a/b/c" the prefixes "a" and "a/b" are looked up, but not the full name: the last part
    // may itself be a link. The ".." test stands before the break so that it covers the last part
    // too.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == "..")
            return false;
        if (i + 1 == parts.size())
            break;
        prefix += (prefix.empty() ? "" : "/") + parts[i];
        if (links.count(prefix) || IsLinkOnDisk(prefix))
            return false;
    }
    return true;
}

// Gives the same slash form as the prefixes built in IsSafeName; links must hold names in this
// form or the lookup there would miss them.
std::string Joined(const std::string& name) {
    std::string out;
    for (const std::string& p : SplitName(name))
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// Pass two: names and write tests, nothing written.
int PreCheck(const std::vector<EntryInfo>& entries, IArchiveHost& host) {
    const std::string folder = platform::CurrentDirectory();
    // Grows as the entries are walked in archive order, so a link bars the names below it that
    // come after it.
    std::set<std::string> links;
    dev_t ownDevice = 0;
    ino_t ownInode = 0;
    const bool knowOwn = FileIdentity("/proc/self/exe", ownDevice, ownInode);
    bool copied = false;
    for (const EntryInfo& entry : entries) {
        const std::string full = folder + "/" + entry.path;
        if (!IsSafeName(entry.path, links) ||
            (!entry.hardlink.empty() && !IsSafeName(entry.hardlink, links))) {
            host.ShowMessage("ERROR: Can't open output file\n" + full);
            return kArchiveFailed;
        }
        const std::string rel = Joined(entry.path);
        if (entry.symlink)
            links.insert(rel);
        // Folder entries get the name check only; a file's parent is tested with the file.
        if (!entry.folder) {
            const size_t slash = rel.rfind('/');
            const std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash);
            bool writable;
            // An existing file is probed itself. For a missing name or a link the parent decides,
            // because extraction makes a new entry there instead of writing through the link.
            if (Exists(rel) && !IsLinkOnDisk(rel)) {
                writable = CanWriteFile(rel, false);
                if (!writable && host.MakeWritableEnabled()) {
                    MakeWritable(rel);
                    writable = CanWriteFile(rel, false);
                }
            } else {
                // The parent may be a folder that the archive itself will create, so then the
                // question is whether it can be created.
                writable = Exists(parent) ? CanWriteFolder(parent, false)
                                          : CanCreateOrWriteFolder(parent);
            }
            if (!writable) {
                dev_t device;
                ino_t inode;
                // Linux refuses to open a running program for writing. Device and inode recognise
                // this program's own file whatever path leads to it, and that one case is not a
                // failure.
                const bool own = knowOwn && FileIdentity(rel, device, inode) &&
                                 device == ownDevice && inode == ownInode;
                if (!own) {
                    host.ShowMessage("ERROR: Can't open output file\n" + full);
                    return kArchiveFileInUse;
                }
                const TempFolders& temp = GetTempFolders();
                mkdir(temp.baseFolder.c_str(), 0700);
                // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string
                // is the name.
                const std::string own_name = temp.ownExecutable.substr(temp.ownExecutable.rfind('/') + 1);
                if (temp.basePrefix.empty() ||
                    !CopyFileOverwrite(temp.ownExecutable, temp.basePrefix + own_name)) {
                    host.ShowMessage("ERROR: Can't open output file\n" + full);
                    return kArchiveFileInUse;
                }
                // The loop goes on, since a later entry can still fail; the special result is
                // returned only when all have passed.
                copied = true;
            }
        }
        if (host.StopRequested())
            return kArchiveStopped;
    }
    return copied ? kArchiveSelfCopied : kArchiveOk;
}

// Entries are written as they are read, so a failure or a stop midway leaves the earlier ones on
// disk.
int ExtractArchive(const std::string& path, IArchiveHost& host) {
    ArchiveReader reader;
    int64_t size = 0;
    if (!OpenArchive(path, reader, size, host))
        return kArchiveFailed;
    DiskWriter writer;
    if (!writer.a)
        return kArchiveOutOfMemory;
    // UNLINK removes an existing file first, so a new file is made instead of the old one being
    // overwritten in place. The SECURE flags make libarchive refuse "..", absolute names and paths
    // through symbolic links during the writing itself.
    archive_write_disk_set_options(
        writer.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK |
                      ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                      ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    const std::string folder = platform::CurrentDirectory();
    ProgressThrottle progress(host, reader.a, size);
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(reader.a, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return host.StopRequested() ? kArchiveStopped : CodeOfArchiveError(reader.a);
        const std::string name = EntryName(e);
        // Modes come along, but never set-id or sticky bits.
        archive_entry_set_perm(e, archive_entry_perm(e) & 0777);
        if (archive_write_header(writer.a, e) < ARCHIVE_WARN) {
            host.ShowMessage("ERROR: Can't open output file\n" + folder + "/" + name);
            return kArchiveFailed;
        }
        const int d = ReadEntryData(reader.a, host, progress, name,
                                    [&](const void* block, size_t n, la_int64_t offset) {
                                        // The offset is passed on so that the gaps of a sparse
                                        // file stay in place.
                                        return archive_write_data_block(writer.a, block, n, offset) >=
                                               ARCHIVE_WARN;
                                    });
        // Here a refused block means that the disk write failed, so it becomes a plain failure;
        // kArchiveFileInUse comes from the test command alone.
        if (d == kArchiveFileInUse) {
            host.ShowMessage("ERROR: Can't open output file\n" + folder + "/" + name);
            return kArchiveFailed;
        }
        if (d != kArchiveOk)
            return d;
        // Completes this file now, so that an error in its last data or attributes is reported
        // with its name.
        if (archive_write_finish_entry(writer.a) < ARCHIVE_WARN) {
            host.ShowMessage("ERROR: Can't open output file\n" + folder + "/" + name);
            return kArchiveFailed;
        }
        if (host.StopRequested())
            return kArchiveStopped;
    }
    // Closing applies the folder times and modes that libarchive holds back until their contents
    // are written, so this step can fail too.
    if (archive_write_close(writer.a) < ARCHIVE_WARN)
        return kArchiveFailed;
    return kArchiveOk;
}

} // namespace

// Looks for the letters anywhere in the command. With both present, as in "xt", only the test
// runs, and extraction needs a call of its own.
int RunArchiveCommand(const std::string& command, const std::string& archivePath,
                      IArchiveHost& host) {
    const bool test = command.find('t') != std::string::npos;
    const bool extract = command.find('x') != std::string::npos;
    if (!test && !extract) {
        host.ShowMessage("Incorrect command");
        return kArchiveBadCommand;
    }
    if (test) {
        host.SetStatus("Testing archive...");
        host.SetProgressText("");
        host.SetProgress(0);
        host.EnableStop(true);
        std::vector<EntryInfo> entries;
        const int r = TestArchive(archivePath, host, entries);
        if (r != kArchiveOk)
            return host.StopRequested() ? kArchiveStopped : r;
        return PreCheck(entries, host);
    }
    host.SetStatus("Extracting files...");
    const int r = ExtractArchive(archivePath, host);
    // A stop that arrives after everything was extracted does not turn success into
    // kArchiveStopped.
    return r != kArchiveOk && host.StopRequested() ? kArchiveStopped : r;
}

} // namespace upfetch
