#pragma once
// The program's temporary files: one temporary folder (the program's private
// folder unless the catalogue sets another), unique names in it, named sets
// of the names handed out with their creation times, deletion one by one, by
// age or all at once, and clean-up of what is left when the object ends.
// An open lock file "_qv_lock" (with a shared flock) marks the folder as in
// use. All operations may be called from several threads.

#include "foundation/norq_string.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The set that CreateTempFileName and DeleteTempFile use.
inline constexpr char QV_TMP_DEFAULT_SET[] = "DEFFSET";
inline constexpr char QV_TMP_LOCK_NAME[] = "_qv_lock";

class CTmpFiles {
public:
    CTmpFiles();
    virtual ~CTmpFiles();
    CTmpFiles(const CTmpFiles&) = delete;
    CTmpFiles& operator=(const CTmpFiles&) = delete;

    // The temporary folder becomes the system one (GetSystemTempDir), which
    // is then locked; false when it cannot be found.
    virtual bool InitTempDir();
    // The program's temporary folder, without a final separator.
    virtual bool GetSystemTempDir(CNorqString& out);
    // Adds a folder to be emptied and removed at the end (and by Clear with
    // folders); false for an empty text.
    virtual bool RegisterDirectory(const CNorqString& folder);

    // Another temporary folder; it must allow creating files. The current
    // folder gives true without change.
    bool SetTempDir(const CNorqString& folder);
    // The temporary folder, initialised when still empty.
    CNorqString GetTempDir();

    // A new name "t<32 hex digits>.<extension>" in the temporary folder,
    // registered in "DEFFSET". Empty for an extension that holds a separator.
    CNorqString CreateTempFileName(CNorqString& out, const CNorqString& extension);
    // The same in another folder for this one name: the folder becomes the
    // temporary folder for the call (an empty folder, or one that does not
    // allow creating files, leaves the current one) and the current one is
    // put back afterwards.
    CNorqString CreateTempFileNameIn(CNorqString& out, const CNorqString& extension,
                                     const CNorqString& folder);
    // A new name prefix + "t<32 hex>.<extension>": outPath is it in the
    // temporary folder (or relative when the folder does not allow creating
    // files), outSecondPath the same through the folder's second copy; the
    // name is registered in the set. The prefix may name a sub-folder but is
    // refused (false) when it is absolute or holds a ".." component.
    bool CreateTempFileNameEx(CNorqString& outPath, CNorqString& outSecondPath,
                              const CNorqString& setName, const CNorqString& extension,
                              const CNorqString& prefix);
    bool AddFile(const CNorqString& fileName, const CNorqString& setName);

    // Deletes one file and drops its first entry from "DEFFSET"; a file that
    // cannot be deleted waits in a pending list that is retried when more
    // than 30 seconds have passed since the previous call. Only files below
    // a folder that has been the temporary folder are deleted; other names
    // give false. A missing file counts as deleted.
    bool DeleteTempFile(const CNorqString& fileName);
    // The folder that has been the temporary folder and holds the file
    // (links and ".." resolved), as a real path; empty when there is none.
    // Uploads and other data from outside are kept there.
    std::string GetTempRootOf(const CNorqString& fileName) const;
    // Deletes the set's files older than age seconds; entries whose file is
    // gone are dropped, files that cannot be deleted stay registered.
    void CleanUpSet(int64_t ageSeconds, const CNorqString& setName);
    void CleanUpAll(int64_t ageSeconds);
    // Deletes every registered file and forgets the sets; with folders also
    // empties and removes every registered folder.
    void Clear(bool withFolders);
    // Deletes every registered file, then every file below each registered
    // folder (lock files excepted); the folders themselves stay, and the
    // folder list is emptied.
    void ClearKeepingFolders();
    // Removes a folder, with recurse first its files and non-system
    // sub-folders; symbolic links are removed, never followed.
    bool DeleteDirectory(const CNorqString& folder, bool recurse);

    // Opens (and keeps open) the lock file in an existing folder, releasing
    // an earlier lock; true when the folder is locked.
    bool LockDirectory(const CNorqString& folder);
    void ReleaseLock();
    bool IsLocked() const;
    CNorqString GetLockPath() const;

    size_t GetSetSize(const CNorqString& setName) const;
    size_t GetPendingCount() const;

protected:
    // Seconds since 1970; tests override it to move time on.
    virtual int64_t CurrentTime() const;

private:
    struct Entry {
        CNorqString name;
        int64_t created;
    };

    bool SetFolderLocked(const CNorqString& folder);
    bool IsBelowTempFolders(const CNorqString& fileName) const {
        return !TempRootOf(fileName).empty();
    }
    std::string TempRootOf(const CNorqString& fileName) const;
    CNorqString NewBaseName(const CNorqString& extension) const;

    mutable std::recursive_mutex m_lock;
    CNorqString m_tempDir;
    CNorqString m_tempDir2;
    // Every folder that has been the temporary folder (real paths).
    std::vector<std::string> m_tempRoots;
    bool m_usesPrivateFolder = false;
    CNorqString m_lockPath;
    int m_lockFd = -1;
    std::map<CNorqString, std::vector<Entry>> m_sets;
    std::vector<CNorqString> m_folders;
    std::vector<CNorqString> m_pending;
    int64_t m_lastDelete;
};
