#pragma once
// Symbolic folder names and file searches along named lists of folders.
//
// Folder names: "LokalerPfad" and "CDPfad" (keys of section "ALLGEMEIN" of
// the installation INI file "Varnel.ini"), "WINDOWS" (/etc), "SYSTEM"
// (/usr/lib), "PROG" and "PROGDIR" (the program folder), "TEMP" (the
// program's private temporary folder), "CURRENT" (the current folder); any
// other text is taken as a path. Search sets: "INSTALLINI" (WINDOWS, PROG)
// and "DEFAULT" (LokalerPfad, PROG, CDPfad, WINDOWS, TEMP). One object may be
// used from several threads: its operations hold the object's lock.

#include "foundation/norq_string.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// The installation INI file that LokalerPfad and CDPfad come from.
inline constexpr char QV_INSTALL_INI_NAME[] = "Varnel.ini";

class CPathFinder {
public:
    // Bits of the checks argument.
    static constexpr int kCheckReadable = 1;
    static constexpr int kCheckWritable = 2;

    CPathFinder();
    virtual ~CPathFinder();

    // The folder of a symbolic name; with backslash it ends with exactly one
    // separator, else with none (a root stays as it is).
    virtual bool GetDirectory(const CNorqString& name, CNorqString& out, bool withBackslash);
    virtual uint32_t FindFileAttributes(const CNorqString& fileName, CNorqString& out,
                                        const std::vector<CNorqString>& extensions = {});
    // Along the current search set, the first folder holding the file (or the
    // file with one of the alternative extensions) that passes the checks.
    virtual bool FindFile(const CNorqString& fileName, CNorqString& out, int checks = 0,
                          const std::vector<CNorqString>& extensions = {});
    // True when the path exists; its file name is then replaced by the name
    // as stored on disk (the folder part is kept).
    virtual bool FileExists(CNorqString& path);
    virtual uint32_t FindWithExtensions(const CNorqString& path, CNorqString& out,
                                        const std::vector<CNorqString>& extensions = {});
    virtual bool FindCheckedFile(const CNorqString& path, CNorqString& out, int checks,
                                 const std::vector<CNorqString>& extensions = {});
    virtual bool LocateInstallIni(CNorqString& out);
    // The first folder of the current set that passes the folder checks
    // (bit 0 a readable folder, bit 1 files can be created in it).
    virtual bool FindFirstDirectory(CNorqString& out, int checks, bool withBackslash);
    virtual bool FindDirectory(const CNorqString& name, CNorqString& out, int checks);
    virtual bool GetLocalPath(CNorqString& out);
    virtual bool GetCDPath(CNorqString& out);
    virtual bool GetProgPath(CNorqString& out);
    virtual bool ReadIniPath(const CNorqString& name);
    // Takes the program folder from the application.
    virtual void SetProgPath();

    bool AddSet(const CNorqString& name);
    bool AddToSet(const CNorqString& set, const CNorqString& folderName);
    // Makes a set current; false when there is none of that name.
    bool SetCurrentSet(const CNorqString& name);
    CNorqString GetCurrentSet();

    // Turns a leading "$NAME$" into its folder: "$PROGDIR$\x" becomes the
    // program folder + "\x". False, and the path unchanged, without a
    // leading '$'; false when there is no closing '$' (the leading '$'
    // characters are gone then) or the folder cannot be found.
    bool ExpandPath(CNorqString& path);

    // The folders of the symbolic names other than the two INI folders
    // (which it takes as literal texts); false when the folder cannot be
    // found.
    static bool GetSpecialDir(CNorqString& out, const CNorqString& name, bool withBackslash);

private:
    const std::vector<CNorqString>* CurrentFolders() const;
    // Calls visit with each folder of the current set that can be found, in
    // order, until it answers true; false without a current set or a hit.
    bool ForEachFolder(bool withBackslash, const std::function<bool(const CNorqString&)>& visit);
    bool CachedIniPath(const char* name, CNorqString& out);

    std::recursive_mutex m_lock;
    CNorqString m_currentSet;
    // Search sets in the order they were added.
    std::vector<std::pair<CNorqString, std::vector<CNorqString>>> m_sets;
    // "LokalerPfad", "CDPfad" and "PROG", empty until first asked.
    std::map<CNorqString, CNorqString> m_folderCache;
};
