// The browser plug-in's settings: the read-only library file beside the
// plug-in and the user file in the profile folder, with one section per
// host program, and the folders the engine uses.
#pragma once

#include <string>

namespace chromium {

// A tolerant INI file: lines that are neither "[section]" nor "key=value"
// are skipped (and reported once through the log function), so a broken line
// never loses the rest of the file.
class IniFile {
public:
    explicit IniFile(std::string path) : m_path(std::move(path)) {}
    // The value, "" when absent (an empty value counts as absent).
    std::string Get(const std::string& section, const std::string& key) const;
    // Rewrites the file with the key set; false when it cannot be written.
    bool Set(const std::string& section, const std::string& key, const std::string& value) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// "APPID_" + the base64 of the host program's path without "+", "/" and
// "=", its last 100 characters.
std::string UserSectionFor(const std::string& programPath);

struct Settings {
    std::string libraryFile; // "chromium_plugin.ini" beside the library
    std::string rootFolder;  // "qvcef" in $XDG_DATA_HOME; "" when unknown
    std::string section;     // the user section

    std::string ProfileFolder() const { return rootFolder.empty() ? "" : rootFolder + "/profile"; }
    std::string CacheFolder() const { return rootFolder.empty() ? "" : rootFolder + "/cache"; }
    std::string UserFile() const {
        return rootFolder.empty() ? "" : ProfileFolder() + "/chromium_plugin_user.ini";
    }

    // Flags and texts by the reading rules of their key.
    bool LibraryFlag(const char* key, bool fallback) const;
    bool UserFlag(const char* key, bool fallback) const;
    std::string UserText(const char* key) const;
    // A number of the user file, else the fallback.
    double UserNumber(const char* key, double fallback) const;
    bool HasUserValue(const char* key) const;
    void WriteUserNumber(const char* key, double value) const;
    void WriteUserFlag(const char* key, bool value) const;
    void WriteUserText(const char* key, const std::string& value) const;
};

// The settings of this process: folders made on first use.
const Settings& PluginSettings();
// Parses a flag value: "1", or "true" in any case.
bool ParseFlag(const std::string& value);
// "%lf" optionally followed by "g"; false when not a number.
bool ParseNumber(const std::string& text, double& out);

} // namespace chromium

namespace chromium {

// The process's temporary folder "qvcef_<pid><tid>" in "_qvcef" of $TMPDIR
// (made 0700 and used only when it is a directory of this user, else a
// private mkdtemp folder), locked by an flock on its "debug.log" while the
// process lives. Made on first use; "" when nothing could be made.
const std::string& PluginTempFolder();
// Removes folders "qvcef*" of earlier runs: older than a minute and not
// locked, or older than a day.
void RemoveStaleTempFolders();
// Removes the process's temporary folder with everything in it.
void DeleteTempFiles();
// Appends a line of the plug-in's own to the temporary folder's log file
// (nothing with logging "disable").
void WriteDebugLog(const std::string& text);

} // namespace chromium

namespace chromium {

// ---- path and file utilities ------------------------------------------------

// The path up to and including its last "/"; "" without one.
std::string GetFolderPart(const std::string& path);
// The file name with its extension.
std::string GetFileNamePart(const std::string& path);
// The extension without its dot; "" for none.
std::string GetExtension(const std::string& path);
// Every run of "/" becomes one; a trailing "/" when wanted, else none
// (the root stays "/"); "" stays "".
std::string NormalizePath(const std::string& path, bool trailingSeparator);
// True when the file is absent or was deleted (made writable first).
bool DeleteFileForce(const std::string& path);
// True when the file can be opened for reading and writing.
bool CanOpenReadWrite(const std::string& path);
// Every occurrence of search replaced; an empty search changes nothing.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement);

// ---- folders and names of downloads and temporary files ---------------------

// The download folder with a trailing "/": the chosen one, else
// default_download_dir, the XDG download folder, ~/Downloads, the documents
// folder, and the temporary folder as the last resort.
const std::string& DownloadFolder();
// A chosen folder becomes the download folder and is written to the user
// file; an empty one re-checks the current folder and falls back when it is
// no longer writable.
void SetDownloadFolder(const std::string& folder);
// A free path for name in folder (the download folder when folder does not
// exist): name itself, else "stem-N.ext" for N from 1 to 999, else a
// generated name in the temporary folder. name becomes the file name used.
std::string MakeFreeFileName(const std::string& folder, std::string& name);
// A free path for name in the temporary folder ("stem-N.ext" from 1 to 9999).
std::string MakeFreeTempName(const std::string& name);
// "<temporary folder>/<prefix>_<pid><tid><counter>[.ext]", deleted at the end.
std::string MakeGeneratedTempName(const std::string& extension, const std::string& prefix);
// Gives a handed-out download name free again.
void ReleaseDownloadName(const std::string& path);
// An existing folder where a probe file can be made; a missing folder that
// can be made (it is removed again).
bool IsFolderWritable(const std::string& folder);
// Whether the extension is in saveas_file_extensions (default "zip 7z rar").
bool IsSaveAsExtension(const std::string& extension);

// ---- dialog texts ------------------------------------------------------------

// The download dialog's button texts in the user's language (German when
// LC_ALL, LC_MESSAGES or LANG starts with "de", else English), by key:
// IDC_OK, IDC_CANCEL, IDC_SAVE, IDC_OPENWITH, IDC_OPEN_FOLDER. "" for an
// unknown key.
std::string DialogText(const std::string& key);

} // namespace chromium
