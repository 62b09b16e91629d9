#pragma once
// INI files read and written with the rules of the Windows profile functions,
// so catalogue INI files written on Windows read the same here:
//   - a section begins at a line "[name]"; sections and keys are found without
//     regard to ASCII case, and the first matching section and key win;
//   - a key line is "key=value"; key and value are trimmed of blanks and tabs,
//     and a value in matching double or single quotes loses them;
//   - lines whose first non-blank character is ';' are comments;
//   - the file is UTF-8 (a UTF-8 byte-order mark is allowed), UTF-16LE with
//     its byte-order mark, or, when it is not valid UTF-8, Latin-1;
//   - writing changes only the one line (or adds it, and its section, at the
//     end of the section or the file); every other line, the line ends and
//     the encoding stay as they were. The file is replaced in one rename, so
//     a reader never sees half a file.
// All texts on this interface are UTF-8. Calls are serialised in the process.

#include <string>
#include <string_view>

namespace platform {

// The value of key in section of the file; false when the file, the section
// or the key is missing.
bool ReadProfileString(std::string_view file, std::string_view section, std::string_view key,
                       std::string& value);

// Sets key in section to value, creating the file when it is missing (its
// folder must exist). False when the file cannot be written, and for texts
// that would change the file's structure: an empty section or key, a line
// break anywhere, '=' in the key or ']' in the section.
bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value);

// The application's own profile: "profile.ini" in the folder "Varnel" of the
// user's configuration folder. EnsureApplicationProfileFolder creates that
// folder (mode 0700) when it is missing.
std::string ApplicationProfilePath();
bool EnsureApplicationProfileFolder();

} // namespace platform
