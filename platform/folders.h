#pragma once
// The folders that Windows names by function, as this program places them on
// Linux, and the environment. Every result is a Linux path without a trailing
// slash (except "/" itself); empty when it cannot be found.

#include <string>
#include <string_view>

namespace platform {

// The folder that holds the running executable (from /proc/self/exe).
std::string ExecutableFolder();

// Where temporary folders are made: $TMPDIR when it names an existing folder
// by an absolute path, else /tmp.
std::string TempBaseFolder();

// The program's private temporary folder: made once with mkdtemp under
// TempBaseFolder() ("varnel-XXXXXX", mode 0700) and made again when it has
// been removed since. Other programs' files never lie in it. When the
// process ends the folder is removed if it is empty.
std::string PrivateTempFolder();

// Removes the private temporary folder when it exists and is empty; true when
// it is gone afterwards.
bool RemovePrivateTempFolderIfEmpty();

// The user's configuration folder: $XDG_CONFIG_HOME when it is absolute, else
// $HOME/.config (the home folder from the password database without HOME).
std::string UserConfigFolder();

// The machine-wide application-data folder (/var/lib).
std::string CommonDataFolder();

// What stand for the Windows folder and the system folder: the machine's
// configuration folder (/etc) and its library folder (/usr/lib).
std::string WindowsFolder();
std::string SystemFolder();

// The value of an environment variable; empty when it is not set.
std::string GetEnvironment(std::string_view name);

// Replaces every %NAME% reference of a set variable by its value; references
// to unset variables and lone percent signs stay as they are.
std::string ExpandEnvironmentReferences(std::string_view text);

} // namespace platform
