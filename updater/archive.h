#pragma once
// Testing and extracting the update archive (7z, zip and tar, told apart by
// their content) on libarchive.
//
// The test reads every entry's data, so CRC errors and encrypted entries
// fail it. A pre-check then walks the entries: it refuses the whole archive
// when a name is absolute, has a ".." part or leads through a symbolic link,
// and finds files that cannot be written (read-only ones are made writable
// first unless that is switched off). Only after both passed is anything
// written; the extraction itself also runs with libarchive's secure flags.
// When the only file that cannot be written is the updater's own running
// executable, the updater copies itself to its temporary folder and reports
// code 4, so that the copy can finish the installation.

#include <string>

namespace upfetch {

enum ArchiveResult : int {
    kArchiveOk = 0,
    kArchiveBadCommand = 1,      // neither test nor extract, or an internal error
    kArchiveFailed = 2,          // cannot open, invalid, or test/extraction failed
    kArchiveFileInUse = 3,       // a file to be written cannot be written
    kArchiveSelfCopied = 4,      // test passed; the updater itself must be replaced
    kArchiveStopped = 5,         // stopped by the user
    kArchiveLibraryError = 8,
    kArchiveOutOfMemory = 9,
    kArchiveSystemError = 10,
};

// What the archive command reports to and asks of the dialog.
class IArchiveHost {
public:
    virtual ~IArchiveHost() = default;
    virtual bool StopRequested() const = 0;
    virtual bool MakeWritableEnabled() const = 0;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void EnableStop(bool enable) = 0;
    // A message box (when visible).
    virtual void ShowMessage(const std::string& text) = 0;
};

// Runs the command on the archive: a command holding "t" tests (and
// pre-checks), one holding "x" extracts into the current folder; test wins
// when both are present. Returns an ArchiveResult.
int RunArchiveCommand(const std::string& command, const std::string& archivePath,
                      IArchiveHost& host);

} // namespace upfetch
