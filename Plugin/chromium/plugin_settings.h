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

} // namespace chromium
