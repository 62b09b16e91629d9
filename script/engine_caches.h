// The engine's caches, shared by the engine's source files (not a public
// interface).
#pragma once

#include "script/engine.h"

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace QVB {
// A folder as it was when a script was not found in or below it.
struct ScriptFolderStamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
};
} // namespace QVB

struct CCorvelEngine::Caches {
    // Script name as asked -> resolved name (files only).
    std::map<CNorqString, CNorqString> resolution;
    // A script name that named no file: the name it resolved to and the
    // nearest existing folder of every place it was looked for. The
    // answer holds while none of those folders has changed (a file or
    // folder made, renamed or removed in one changes its time).
    struct MissingScript {
        CNorqString resolved;
        std::vector<QVB::ScriptFolderStamp> folders;
        // The folders and the extension it was looked for with; other
        // settings (a catalogue's configuration) look for it anew.
        std::vector<CNorqString> settings;
    };
    std::map<CNorqString, MissingScript> missing;
    // Key atom -> resolved name.
    std::map<int32_t, CNorqString> nameAtoms;
    // Key atom -> normalised text.
    std::map<int32_t, CNorqString> texts;
    // Atoms of scripts read from enciphered files.
    std::set<int32_t> enciphered;
    // Resolved name -> last-write time when loaded (0: no file, or changed).
    std::map<CNorqString, int64_t> fileTimes;
    // Resolved name -> offsets of its line starts (built for reports).
    std::map<CNorqString, std::vector<uint32_t>> lineTables;
    // Resolved name -> syntax tree.
    std::map<CNorqString, QVB::SharedTree> parseCache;
    // Resolved name -> the resolved names its #include lines name, in order.
    std::map<CNorqString, std::vector<CNorqString>> includes;
    // Units whose trees the running parse stored.
    std::vector<CNorqString> storedThisParse;
};

namespace QVB {
// A file that is neither a folder nor a special file.
bool IsScriptFile(const CNorqString& path);
// The file's last-write time in nanoseconds; 0 when it cannot be examined.
int64_t ScriptFileTime(const CNorqString& path);
// The full path with every existing component in its case on disk.
CNorqString LongPathOf(const CNorqString& path);
} // namespace QVB
