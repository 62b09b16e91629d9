#pragma once
// Path texts at the file-system boundary.
//
// Catalogue data is written for Windows: backslashes, drive roots such as
// "C:\", relative names such as ".\logfile.txt" and names whose case differs
// from the files on disk. The program keeps those texts as they were given
// and turns them into Linux paths only when a file is touched:
//   - every backslash becomes a slash and a drive part ("C:") is dropped, so a
//     drive root is the file-system root;
//   - a component that does not exist as written is looked up in its folder
//     without regard to ASCII case.
// A name that contains a real backslash cannot be reached through this layer.

#include <string>
#include <string_view>

namespace platform {

inline bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// True for "X:" at the start (a drive letter and a colon).
bool HasDriveLetter(std::string_view path);

// True for "X:\" or "X:/" at the start.
bool HasDriveRoot(std::string_view path);

// True for a path that does not depend on the current folder: one that begins
// with a separator or with a drive root.
bool IsAbsolutePath(std::string_view path);

// The Linux form of a path, by text alone: backslashes become slashes and a
// leading drive part is dropped ("C:\a" is "/a", "C:a" is "a").
std::string ToNativePath(std::string_view path);

// The Linux path that names the file: ToNativePath, then, when the path does
// not exist as written, each component that is missing is replaced by the
// entry of its folder that has the same name without regard to case (the
// first in byte order when several do). Components after the first one that
// cannot be found stay as written, so a file about to be created keeps its
// name while its folders are found.
std::string ResolvePath(std::string_view path);

// The path in the form it was given, with each existing component replaced by
// the name the file system stores for it (its case on disk). Separators and a
// drive part are kept as they were.
std::string StoredCasePath(std::string_view path);

// The full form of a path by text alone, in the manner of the Windows
// full-path service: a path with a drive root stays in the Windows form
// ("C:\a\b", backslashes); every other path becomes an absolute Linux path
// (slashes) relative to the current folder. "." and ".." components are
// folded, never above the root, and a trailing separator is kept. Empty when
// the current folder cannot be read.
std::string FullPath(std::string_view path);

// The physical form of a path: ResolvePath, made absolute against the
// current folder, then walked component by component with "." dropped, ".."
// going to the parent of what was reached so far, and each symbolic link
// replaced by its target (at most 40 links). Components that do not exist
// are kept as written. Slashes, no trailing one (except "/"); empty when the
// path is empty or the current folder cannot be read.
std::string CanonicalPath(std::string_view path);

// The process's current folder (empty when it cannot be read).
std::string CurrentDirectory();

// Windows wildcard match of one file name, without regard to ASCII case:
// '*' stands for any run of characters, '?' for one character; "*.*" matches
// every name, a pattern ending in ".*" also matches the name without that
// extension ("a.*" matches "a"), and a pattern ending in a bare "." matches
// only names without a dot ("*." matches "readme").
bool MatchWildcard(std::string_view pattern, std::string_view name);

// True when the text holds '*' or '?'.
bool HasWildcards(std::string_view text);

// ASCII-only case-insensitive comparison: negative, 0 or positive.
int CompareNoCaseAscii(std::string_view a, std::string_view b);

} // namespace platform
