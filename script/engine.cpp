// The script engine: set-up, script lookup, loading, includes, the parse
// cache and the registration of built-ins. Runs are in engine_run.cpp,
// configuration and error reports in engine_config.cpp.
#include "script/engine.h"
#include "script/language_mode.h"

#include "foundation/app_services.h"
#include "foundation/file_path.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "platform/file_info.h"
#include "platform/paths.h"
#include "script/engine_caches.h"
#include "script/json.h"
#include "script/object_runtime.h"
#include "script/script_pools.h"
#include "script/script_store.h"
#include "script/tree_node.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

// Turns script names into files, files into normalized text, and text with its includes into parse
// trees that are cached by resolved name. A run of ParseMainScript() gathers the units through
// CollectUnit(), hands them to the parser and keeps the stored trees unless the parse failed.
// CheckScriptCache() notices changed files and sets a flag, and ClearScriptCache() drops the
// affected trees and parses them again. The caches are guarded by m_cacheLock, loading and
// clearing by m_engineLock; where both are needed, m_engineLock is taken first. The engine also
// registers itself as the program's current one and builds the look-up tables for built-in
// functions.
CorvelSwitches g_corvelSwitches;
// Empty until something assigns a factory, and calling an empty std::function throws, so test it
// before use.
std::function<IScriptDebugger*(CCorvelEngine&, CCorvelExecuter*)> CCorvelEngine::debuggerFactory;

namespace {

// The engine that Get() returns: the one constructed last. Its destructor sets this back to null
// unless another engine has taken the place.
std::atomic<CCorvelEngine*> g_engine{nullptr};

void LogCorvel(const CNorqString& text) {
    Log() << "[CORVEL: " << text << "]\n";
}

// Changes ASCII letters alone and ignores the locale. The bytes of UTF-8 characters lie above "z"
// and stay as they are, so such text is not damaged.
void UpperAscii(CNorqString& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The folder part of a resolved name, without its final separator.
CNorqString FolderOf(const CNorqString& path) {
    // "a\b.b" gives "a", a name without a separator gives ".", and "\x.b" gives "\", since cutting
    // that separator off would leave an empty folder.
    size_t sep = path.find_last_of("\\/");
    if (sep == std::string::npos)
        return CNorqString(".");
    return sep == 0 ? CNorqString(path.substr(0, 1)) : CNorqString(path.substr(0, sep));
}

CNorqString JoinPath(const CNorqString& folder, const CNorqString& name) {
    // No folder means the name is used as it is; this also keeps out.back() below from being
    // called on an empty text.
    if (folder.empty())
        return name;
    CNorqString out = folder;
    if (!IsSeparator(out.back()))
        out += '\\';
    out += name;
    return out;
}

// At most this many names that named no file are remembered.
constexpr size_t kMaxMissingScripts = 256;

// The stamp of the nearest existing folder above the file path; false when
// none can be examined or its time is too recent to be trusted.
bool StampNearestFolder(const CNorqString& path, QVB::ScriptFolderStamp& stamp) {
    std::string native = platform::ResolvePath(path);
    timespec now{};
    // Taken before the folders are examined, so a folder changed during the walk has a time at or
    // after this one and is not taken for settled.
    clock_gettime(CLOCK_REALTIME, &now);
    for (;;) {
        // Goes up one level per round. If "/srv/cat/sub" does not exist, the stamp is that of
        // "/srv/cat": creating "sub" later changes that folder's time and so reveals that the miss
        // has to be checked again.
        const size_t slash = native.find_last_of('/');
        if (slash == std::string::npos)
            native.assign(1, '.');
        else
            native.resize(slash == 0 ? 1 : slash);
        struct stat st;
        if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // A miss below a folder changed in this clock tick is not
            // remembered: a file made in the same tick would not change
            // the folder's time again.
            if (!IsFileTimeSettled(st.st_mtim, now))
                return false;
            stamp.path = native;
            stamp.device = st.st_dev;
            stamp.inode = st.st_ino;
            stamp.modified = st.st_mtim;
            return true;
        }
        // These two have nothing above them. Without this exit the loop would arrive at the same
        // folder again and never end.
        if (native == "." || native == "/")
            return false;
    }
}

// Adding or removing a file changes the folder's modification time. Device and inode are compared
// as well, so that another folder put in its place is noticed even when the times agree. A folder
// that can no longer be examined counts as changed.
bool FolderUnchanged(const QVB::ScriptFolderStamp& stamp) {
    struct stat st;
    return ::stat(stamp.path.c_str(), &st) == 0 && st.st_dev == stamp.device &&
           st.st_ino == stamp.inode && st.st_mtim.tv_sec == stamp.modified.tv_sec &&
           st.st_mtim.tv_nsec == stamp.modified.tv_nsec;
}

} // namespace

// ---------------------------------------------------------------------
// Files

namespace QVB {

// False for a path that does not exist and for folders and entries with the system attribute, so a
// folder named like a script is not taken for one.
bool IsScriptFile(const CNorqString& path) {
    platform::FileInfo info;
    if (!platform::GetFileInfo(path, info))
        return false;
    return (info.attributes & (platform::kAttrDirectory | platform::kAttrSystem)) == 0;
}

int64_t ScriptFileTime(const CNorqString& path) {
    struct stat st;
    if (::stat(platform::ResolvePath(path).c_str(), &st) != 0)
        return 0;
    // Nanoseconds, so that a file rewritten within one second still counts
    // as changed.
    int64_t t = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // 0 is reserved: here it means that the file cannot be examined, and in the cached file times
    // it marks a script as changed. A real time of 0 is therefore reported as 1.
    return t == 0 ? 1 : t;
}

// Falls back to the path as given when it cannot be converted, so the result may still be in its
// short or relative form.
CNorqString LongPathOf(const CNorqString& path) {
    CFilePath p(path, 0);
    if (!p.MakeLongPath())
        return path;
    return p.GetPath();
}

} // namespace QVB

// ---------------------------------------------------------------------
// Set-up

CCorvelEngine::CCorvelEngine() : m_caches(std::make_unique<Caches>()) {
    g_engine.store(this);
    QVB::SetExecuterHost(this);
    SetScriptEvaluation(this);
    QVB::g_scriptEngineAlive = true;
    // Counts whole seconds, the unit in which CheckScriptCache() compares against
    // cacheCheckSeconds.
    clock = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    };
    programFolder = QVB::LongPathOf(GetApp()->GetProgramFolder());
    // Paths are built as programFolder + "\\..." and DisplayName() expects the separator directly
    // after the folder, so the folder itself must not end in one. A root of a single separator is
    // kept.
    while (programFolder.size() > 1 && IsSeparator(programFolder.back()))
        programFolder.pop_back();
    scriptsFolder = ".\\scripts";
    cfgScriptsFolder = ".\\catalog\\System\\SCRIPTS_CFG\\";
    moduleFolderName = "node_modules\\";
    modulesFolder = ".\\node_modules";
    scriptExtension = ".b";
    versionText = kVersion;
    // Both callbacks hold a plain pointer to this engine and are valid for its lifetime; an engine
    // must not be moved to another address once they are set.
    reporter.resolveFile = [this](const CNorqString& name, CNorqString& path) {
        return ResolveScriptFile(name, path);
    };
    reporter.showScriptError = [this](const CNorqString& report, const CNorqString& line) {
        ShowScriptError(report, line);
    };
    // The intervals start now, so the first check falls due after a full interval and not at the
    // first opportunity.
    lastCacheCheck = lastGarbageCollection = Now();
    ReadConfiguration();
    if (QVB::g_nativeClasses.engineStarted)
        QVB::g_nativeClasses.engineStarted();
}

// Clears the scripts first, while the debugger and the function tables that clearing may touch
// still exist. The shared hooks are given up just where they still point to this engine, because
// an engine created later may have replaced them and must stay registered.
CCorvelEngine::~CCorvelEngine() {
    ClearScriptCache(true);
    if (QVB::g_nativeClasses.engineStopped)
        QVB::g_nativeClasses.engineStopped();
    debugger.reset();
    userFunctions.clear();
    valueMethods.clear();
    memberFunctions.clear();
    if (QVB::GetExecuterHost() == this)
        QVB::SetExecuterHost(nullptr);
    if (GetScriptEvaluation() == this)
        SetScriptEvaluation(nullptr);
    // compare_exchange_strong() needs a variable for the expected value and writes to it when the
    // comparison fails, so this cannot be passed directly.
    CCorvelEngine* self = this;
    g_engine.compare_exchange_strong(self, nullptr);
    // Read back from g_engine instead of being set to false, because another engine may be
    // registered by now.
    QVB::g_scriptEngineAlive = g_engine.load() != nullptr;
}

CCorvelEngine* CCorvelEngine::Get() {
    return g_engine.load();
}

// Both times are set again with the new clock. Times from two clocks cannot be compared: the
// difference could be huge, so that a check runs at once, or negative, so that none runs for a
// long while.
void CCorvelEngine::SetClock(std::function<int64_t()> newClock) {
    clock = std::move(newClock);
    lastCacheCheck = lastGarbageCollection = Now();
}

int64_t CCorvelEngine::Now() const {
    return clock();
}

void CCorvelEngine::SetScriptExecMode(bool on) {
    // The reporter keeps its own copy of the flag, so change the mode through this function to
    // hold the two equal. RegisterUserFunctions() reads the flag to choose the language mode, so
    // it has to be set before that call.
    scriptExecMode = on;
    reporter.scriptExecMode = on;
}

// ---------------------------------------------------------------------
// Name resolution

bool CCorvelEngine::ScriptExists(const CNorqString& name) {
    CNorqString resolved;
    return ResolveScriptFile(name, resolved);
}

// The settings that decide where a name is looked for. A remembered miss stores this list and
// counts just as long as the current one is equal; a new setting that affects the search belongs
// in here too.
std::vector<CNorqString> CCorvelEngine::LookupSettings() const {
    return {scriptsFolder, programFolder, cfgScriptsFolder, modulesFolder, scriptExtension};
}

// Returns true with the long path of the file, or false with a name that can still serve as a key,
// for instance for a script in the database. A hit is answered from the cache without touching the
// disk until ClearScriptCache() empties it; a miss is checked against its folder stamps first. The
// cache lock is released before the folders are searched.
bool CCorvelEngine::ResolveScriptFile(const CNorqString& name, CNorqString& resolved) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
        auto it = m_caches->resolution.find(name);
        if (it != m_caches->resolution.end()) {
            resolved = it->second;
            return true;
        }
        // A name that named no file is looked for again only when one of
        // the folders it was looked for in has changed.
        auto miss = m_caches->missing.find(name);
        if (miss != m_caches->missing.end()) {
            // The settings are compared first, since each folder check costs a call to the file
            // system. If either test fails, the entry is dropped and the search below runs again.
            if (miss->second.settings == LookupSettings() &&
                std::all_of(miss->second.folders.begin(), miss->second.folders.end(),
                            FolderUnchanged)) {
                resolved = miss->second.resolved;
                return false;
            }
            m_caches->missing.erase(miss);
        }
    }
    // These two names stand for text that does not come from a file, so no folder is searched for
    // them and they keep their exact spelling.
    if (name == kTmpScript || name == kDummyScript) {
        resolved = name;
        return false;
    }
    return ResolveScriptFileUnlocked(name, resolved);
}

bool CCorvelEngine::ResolveScriptFileUnlocked(const CNorqString& name, CNorqString& resolved) {
    const size_t lastSep = name.find_last_of("\\/");
    const size_t lastDot = name.rfind('.');
    // A dot counts just when it stands behind the last separator: "lib.v2\start" has no extension
    // and becomes "lib.v2\start.b" with the default one.
    const bool hasExtension =
        lastDot != std::string::npos && (lastSep == std::string::npos || lastDot > lastSep);
    // Rooted means that the one separator is the first character, as in "\start.b". Such a name
    // belongs to the program folder: with "C:\app" it becomes "C:\app\start.b".
    const bool rooted = lastSep == 0;
    // Windows forms: "\\server\..." and "X:..."; on Linux also a path that
    // starts at the file-system root ("/srv/cat/x.b"; "/x.b" stays rooted).
    const bool absolute = name.compare(0, 2, "\\\\") == 0 || (name.size() > 1 && name[1] == ':') ||
                          (!name.empty() && name[0] == '/' && !rooted);
    CNorqString candidate = (absolute || !rooted) ? name : programFolder + name;
    if (!hasExtension)
        candidate += scriptExtension;

    CNorqString found;
    // The order is the priority: the first folder that holds the file wins, so a script in the
    // scripts folder hides one of the same name in the program folder.
    const CNorqString tries[] = {
        JoinPath(scriptsFolder, candidate),
        JoinPath(programFolder, candidate),
        JoinPath(programFolder + "\\catalog\\System\\SCRIPTS_SERVER", candidate),
        JoinPath(cfgScriptsFolder, candidate),
        JoinPath(modulesFolder, candidate),
        JoinPath(programFolder + "\\scripts", candidate),
    };
    // An absolute or rooted name is tried as it stands; if that names no file, the folders are
    // searched with it like any other name.
    if ((absolute || rooted) && QVB::IsScriptFile(candidate)) {
        found = candidate;
    } else {
        for (const CNorqString& t : tries) {
            if (QVB::IsScriptFile(t)) {
                found = t;
                break;
            }
        }
    }
    if (found.empty()) {
        // The name of a miss is made uniform, with backslashes and upper-case ASCII, because it
        // goes on as a key for the caches and for the database's script table. "lib/start" becomes
        // "LIB\START.B".
        resolved = candidate;
        resolved.Replace('/', '\\');
        UpperAscii(resolved);
        // Remembered with the folders it was looked for in, so that a
        // script that is asked for on every request (a handler the
        // catalogue does not have) costs no walk through them each time.
        Caches::MissingScript miss;
        miss.resolved = resolved;
        miss.settings = LookupSettings();
        // One folder that cannot be stamped makes the whole miss unusable, as a file appearing
        // there would go unnoticed. It is then not remembered and the next request searches again.
        bool stamped = true;
        auto stampFolder = [&](const CNorqString& path) {
            QVB::ScriptFolderStamp stamp;
            if (!StampNearestFolder(path, stamp)) {
                stamped = false;
                return;
            }
            // Several of the places can share their nearest existing folder, for example when
            // subfolders are missing. One stamp is enough, and every stamp costs a file-system
            // call each time the miss is checked.
            const bool known = std::any_of(
                miss.folders.begin(), miss.folders.end(),
                [&](const QVB::ScriptFolderStamp& f) { return f.path == stamp.path; });
            if (!known)
                miss.folders.push_back(std::move(stamp));
        };
        // Matches the search above, which examined the name itself just for absolute and rooted
        // names.
        if (absolute || rooted)
            stampFolder(candidate);
        for (const CNorqString& t : tries)
            if (stamped)
                stampFolder(t);
        if (stamped) {
            std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
            // Names can come from outside (a request's exec template): the
            // list stays small and starts afresh when full.
            if (m_caches->missing.size() >= kMaxMissingScripts)
                m_caches->missing.clear();
            m_caches->missing[name] = std::move(miss);
        }
        return false;
    }
    // The long path is what gets cached, so that different spellings that lead to one file also
    // lead to one key in the other caches.
    resolved = QVB::LongPathOf(found);
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    m_caches->resolution[name] = resolved;
    return true;
}

// Shortens a path below the program folder: with "C:\app", "C:\app\scripts\x.b" is shown as
// "scripts\x.b". The test for a separator keeps "C:\apple\x.b" whole, and the size test makes sure
// there is a character to look at. The comparison respects case.
CNorqString CCorvelEngine::DisplayName(const CNorqString& resolvedName) const {
    if (!programFolder.empty() && resolvedName.size() > programFolder.size() &&
        resolvedName.compare(0, programFolder.size(), programFolder) == 0 &&
        IsSeparator(resolvedName[programFolder.size()]))
        return CNorqString(resolvedName.substr(programFolder.size() + 1));
    return resolvedName;
}

// Keeps the full name next to its atom, so that ScriptNameOfAtom() can give it back; that function
// asks the general key table just for atoms not entered here.
int32_t CCorvelEngine::InternUnitName(const CNorqString& name) {
    const int32_t atom = QVB::KeyToAtom(name);
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    m_caches->nameAtoms[atom] = name;
    return atom;
}

CNorqString CCorvelEngine::ScriptNameOfAtom(int32_t atom) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
        auto it = m_caches->nameAtoms.find(atom);
        if (it != m_caches->nameAtoms.end())
            return it->second;
    }
    return QVB::AtomToKey(atom);
}

// ---------------------------------------------------------------------
// Loading

void CCorvelEngine::NormalizeText(CNorqString& text) {
    // Removes a UTF-8 byte order mark and all carriage returns, and ends the text with a line
    // feed, so "a\r\nb" becomes "a\nb\n". CollectUnit() relies on "\n" as the sole line end when
    // it looks for directives at the start of a line. An empty script becomes "\n" and is thus not
    // mistaken for text that could not be loaded.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    text += '\n';
}

// Known from the last time the file was read: a script that has not been loaded yet gives false.
bool CCorvelEngine::IsEnciphered(const CNorqString& resolvedName) {
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    return m_caches->enciphered.count(QVB::KeyToAtom(resolvedName)) != 0;
}

// The entry for callers that do not hold m_engineLock. The functions ending in Locked expect the
// caller to hold it and do not take it themselves.
bool CCorvelEngine::LoadScriptText(const CNorqString& resolvedName, bool wantText,
                                   CNorqString& text) {
    std::lock_guard<std::recursive_mutex> lock(m_engineLock);
    return LoadScriptTextLocked(resolvedName, wantText, text);
}

bool CCorvelEngine::LoadScriptTextLocked(const CNorqString& name, bool wantText,
                                         CNorqString& text) {
    CNorqString resolved;
    const bool isFile = ResolveScriptFile(name, resolved);
    return LoadResolvedTextLocked(resolved, isFile, wantText, text);
}

// Tries three sources in turn: the caches, the file, and the database table when the name led to
// no file. True means that the script is available, not that text was filled in; with a cached
// tree, text stays empty unless it was asked for and is still cached.
bool CCorvelEngine::LoadResolvedTextLocked(const CNorqString& resolved, bool isFile,
                                           bool wantText, CNorqString& text) {
    const int32_t atom = InternUnitName(resolved);
    {
        // A unit that already has a tree is not read again, even if its file has changed since.
        // New text gets in after ClearScriptCache() has removed the tree.
        std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
        auto tree = m_caches->parseCache.find(resolved);
        if (tree != m_caches->parseCache.end() && tree->second) {
            text.clear();
            if (wantText) {
                auto cached = m_caches->texts.find(atom);
                if (cached != m_caches->texts.end())
                    text = cached->second;
            }
            return true;
        }
    }
    if (isFile) {
        bool enciphered = false;
        // A file that exists but cannot be read ends the search; the database is not asked in its
        // place.
        if (!ReadScriptFile(resolved, text, enciphered))
            return false;
        NormalizeText(text);
        std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
        m_caches->fileTimes[resolved] = QVB::ScriptFileTime(resolved);
        m_caches->texts[atom] = text;
        if (enciphered)
            m_caches->enciphered.insert(atom);
        else
            m_caches->enciphered.erase(atom);
        // The line table belongs to the text that was just replaced and would point to wrong
        // places in the new one.
        m_caches->lineTables.erase(resolved);
        return true;
    }
    // The catalogue database's table SCRIPTS, probed once.
    if (databaseScripts != -1 && m_scriptTable && m_scriptTable->HasDefaultDatabase()) {
        // databaseScripts holds the state of the probe: 0 is not probed yet, a positive number is
        // the rows found, and -1 means none, which stops further questions. Without a default
        // database the probe is left out and the state stays 0, so a database that becomes
        // available later is still found.
        if (databaseScripts == 0) {
            int32_t rows = m_scriptTable->ProbeScripts();
            databaseScripts = rows > 0 ? rows : -1;
        }
        if (databaseScripts > 0 && m_scriptTable->ReadScript(resolved, text)) {
            NormalizeText(text);
            // No file time is recorded for a database script, so CheckScriptCache() does not watch
            // it. A partial clear treats it as outdated for the same reason and reads it again.
            std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
            m_caches->texts[atom] = text;
            m_caches->lineTables.erase(resolved);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------
// Includes

bool CCorvelEngine::CollectIncludes(QVB::ScriptSource& source, const CNorqString& name,
                                    const CNorqString* text) {
    return CollectUnit(source, name, text, 0);
}

// Adds one unit and, through recursion, the units it includes. A name is appended after its
// includes: if a includes b and b includes c, the order is c, b, a, and the main script comes
// last. Given text is used as it is and spares the loading. The caller must hold m_engineLock when
// text has to be loaded.
bool CCorvelEngine::CollectUnit(QVB::ScriptSource& source, const CNorqString& name,
                                const CNorqString* givenText, int depth) {
    CNorqString resolved;
    ResolveScriptFile(name, resolved);
    CNorqString text;
    if (givenText)
        text = *givenText;
    else if (!LoadScriptTextLocked(resolved, true, text) || text.empty())
        return false;
    // Entered before the includes are followed. The loop at the end skips units found here, so
    // scripts that include each other do not recurse without end.
    source.units[resolved] = text;
    const CNorqString folder = FolderOf(resolved);

    std::vector<CNorqString> includes;
    for (size_t at = text.find("#include "); at != std::string::npos;
         at = text.find("#include ", at + 1)) {
        // The directive counts just at the very start of the text or of a line; one that is
        // indented or stands inside a comment line is passed over.
        if (at != 0 && text[at - 1] != '\n')
            continue;
        // "#include " has nine characters, the blank among them; further blanks and tabs are
        // skipped below.
        size_t p = at + 9;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '<'))
            continue;
        const char close = text[p] == '"' ? '"' : '>';
        // The line feed is among the characters searched for, so a missing closing mark stops at
        // the end of the line and does not run on into the script. An empty name, where the mark
        // follows at once, is ignored too.
        size_t end = text.find_first_of(CNorqString(1, close) + "\n", p + 1);
        if (end == std::string::npos || text[end] != close || end == p + 1)
            continue;
        const CNorqString incName(text.substr(p + 1, end - p - 1));

        if (incName.find('*') == std::string::npos) {
            // A name without "*" is looked for beside the including script first, then in the
            // module folder below that, and last through the general search. A local file
            // therefore wins over one of the same name in the shared folders.
            CNorqString lookup = incName;
            CNorqString beside = JoinPath(folder, incName);
            if (QVB::IsScriptFile(beside))
                lookup = QVB::LongPathOf(beside);
            else if (CNorqString module = JoinPath(folder, moduleFolderName + incName);
                     QVB::IsScriptFile(module))
                lookup = QVB::LongPathOf(module);
            CNorqString incResolved;
            if (!ResolveScriptFile(lookup, incResolved))
                Log() << "[CORVEL: Corvel warning: Include script not found: '" << incName
                      << "', source file: '" << resolved << "'\n]\n";
            // Added after the warning as well, since the name may still be found in the database's
            // script table when the unit is loaded.
            includes.push_back(incResolved);
        } else {
            // A pattern is matched just in the place it names relative to the including script;
            // the module and script folders take no part. A pattern that matches nothing adds
            // nothing and gives no warning.
            CNorqString pattern = JoinPath(folder, incName);
            pattern.Replace('/', '\\');
            std::vector<platform::FileInfo> entries;
            platform::ListDirectory(pattern, entries);
            const CNorqString patternFolder = FolderOf(pattern);
            for (const platform::FileInfo& e : entries) {
                if (e.name == "." || e.name == ".." ||
                    (e.attributes & (platform::kAttrDirectory | platform::kAttrSystem)))
                    continue;
                CNorqString incResolved;
                ResolveScriptFile(QVB::LongPathOf(JoinPath(patternFolder, e.name)), incResolved);
                includes.push_back(incResolved);
            }
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
        // Recorded for units without includes too, which replaces an older list after a directive
        // was removed. IncludeClosure() works from these lists.
        m_caches->includes[resolved] = includes;
    }
    for (const CNorqString& inc : includes) {
        // The result is ignored: an include that cannot be loaded is left out of the source, and
        // the including unit is still collected.
        if (inc != resolved && source.units.count(inc) == 0)
            CollectUnit(source, inc, nullptr, depth + 1);
    }
    source.unitNames.push_back(resolved);
    return true;
}

// Replaces the contents of names. The unit itself is listed last, with or without a tree; an
// include without a tree is left out, though its own includes are still visited.
void CCorvelEngine::IncludeClosure(const CNorqString& unit, std::vector<CNorqString>& names) {
    names.clear();
    std::set<CNorqString> seen;
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    // Depth first, each unit after the units it includes, as CollectUnit
    // orders them; only units that have a tree take part.
    std::function<void(const CNorqString&)> visit = [&](const CNorqString& name) {
        // Marks the name on the way down, so a circle of includes ends here and a unit reached by
        // two ways is listed once.
        if (!seen.insert(name).second)
            return;
        auto it = m_caches->includes.find(name);
        if (it != m_caches->includes.end())
            for (const CNorqString& inc : it->second)
                visit(inc);
        if (name == unit || m_caches->parseCache.count(name))
            names.push_back(name);
    };
    visit(unit);
}

// ---------------------------------------------------------------------
// Parse cache

TreeNode* CCorvelEngine::CachedTree(const CNorqString& name) {
    // The raw pointer does not keep the tree alive. It holds good while the cache or another owner
    // has the tree; to use a tree beyond a possible clear, take UnitTree() and keep the
    // SharedTree.
    return UnitTree(name).get();
}

QVB::SharedTree CCorvelEngine::UnitTree(const CNorqString& name) {
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    auto it = m_caches->parseCache.find(name);
    return it == m_caches->parseCache.end() ? nullptr : it->second;
}

TreeNode* CCorvelEngine::GetParsedTree(const CNorqString& resolvedName) {
    return CachedTree(resolvedName);
}

// A tree that is already in its slot is not wrapped a second time, so the same raw pointer does
// not get a second, separate SharedTree. The name is noted in either case, which lets
// ParseMainScript() undo everything stored during a parse that fails.
void CCorvelEngine::StoreTree(const CNorqString& name, TreeNode* tree) {
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    QVB::SharedTree& slot = m_caches->parseCache[name];
    if (slot.get() != tree)
        slot = QVB::SharedTree(tree);
    m_caches->storedThisParse.push_back(name);
}

// Parses a script together with its includes and returns the main unit's tree. The tree is
// returned after a syntax error too, so a caller has to look at reporter.parseOk before running
// it.
QVB::SharedTree CCorvelEngine::ParseMainScript(const CNorqString& resolvedName,
                                               const CNorqString& text) {
    QVB::ScriptSource source;
    source.currentName = resolvedName;
    CollectIncludes(source, resolvedName, &text);
    // The list and the flag are reset right before the parse, so that names or errors left from an
    // earlier one do not decide about this one.
    m_caches->storedThisParse.clear();
    reporter.parseOk = true;
    TreeNode* raw = m_parser.ParseScript(source);
    QVB::SharedTree tree = UnitTree(resolvedName);
    // Wraps the parser's tree just when the cache does not already own that same tree, for the
    // reason given by the test in StoreTree().
    if (raw && tree.get() != raw)
        tree = QVB::SharedTree(raw);
    if (!reporter.parseOk || !m_parser.ParseOk()) {
        // A tree with a syntax error never runs and is not kept: the
        // units of this parse are read and parsed again next time.
        reporter.parseOk = false;
        std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
        for (const CNorqString& name : m_caches->storedThisParse)
            m_caches->parseCache.erase(name);
    }
    m_caches->storedThisParse.clear();
    return tree;
}

// Just detects changes; the clearing is left to whoever acts on clearCacheRequested. Calls that
// come before cacheCheckSeconds have passed return at once, so it can be called often without
// reading file times.
void CCorvelEngine::CheckScriptCache() {
    const int64_t now = Now();
    if (now - lastCacheCheck < cacheCheckSeconds)
        return;
    lastCacheCheck = now;
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    for (auto& [name, time] : m_caches->fileTimes) {
        if (time == 0)
            continue;
        const int64_t current = QVB::ScriptFileTime(name);
        if (current != time) {
            // 0 marks the script for ClearScriptCache(), and the test at the top of the loop then
            // skips it, so a change is logged once. A deleted file reports a time of 0, differs
            // from its stored time and is marked in the same way.
            time = 0;
            clearCacheRequested = true;
            LogCorvel("script '" + name + "' has changed, clear cache flag set.");
        }
    }
}

// With all set, everything is dropped. Otherwise just the units without a valid file time are
// dropped and then parsed again at once. Locks are taken in the order engine, cache, which other
// code that needs both has to follow.
void CCorvelEngine::ClearScriptCache(bool all) {
    std::lock_guard<std::recursive_mutex> lock(m_engineLock);
    // Holds the removed trees until the end, so their nodes are destroyed after the cache lock is
    // released and not in the middle of the loop over the cache.
    std::vector<QVB::SharedTree> detached;
    const int64_t liveBefore = TreeNode::LiveCount();
    std::vector<CNorqString> reload;
    {
        std::lock_guard<std::recursive_mutex> cacheLock(m_cacheLock);
        for (auto& [name, tree] : m_caches->parseCache) {
            if (!tree)
                continue;
            if (all) {
                detached.push_back(tree);
                tree = nullptr;
                continue;
            }
            auto time = m_caches->fileTimes.find(name);
            // A file that is unchanged keeps its tree. The others are those marked by
            // CheckScriptCache() and those that have no file time, such as scripts from the
            // database.
            if (time != m_caches->fileTimes.end() && time->second != 0)
                continue;
            detached.push_back(tree);
            tree = nullptr;
            m_caches->texts.erase(QVB::KeyToAtom(name));
            m_caches->fileTimes.erase(name);
            m_caches->lineTables.erase(name);
            reload.push_back(name);
        }
        // The emptied slots are erased in a pass of their own, because erasing inside the range
        // loop above would invalidate its iterator. They have to be gone before the reload, which
        // decides by the cache what to read.
        for (auto it = m_caches->parseCache.begin(); it != m_caches->parseCache.end();)
            it = it->second ? std::next(it) : m_caches->parseCache.erase(it);
        if (all) {
            m_caches->texts.clear();
            m_caches->fileTimes.clear();
            m_caches->lineTables.clear();
            m_caches->includes.clear();
        }
    }
    for (const CNorqString& name : reload) {
        if (CachedTree(name))
            continue; // parsed again as an include of an earlier one
        CNorqString text;
        // A script that can no longer be loaded is just left out of the cache; the others are
        // still reloaded.
        if (LoadScriptTextLocked(name, true, text) && !text.empty())
            ParseMainScript(name, text);
    }
    if (all) {
        QVB::DeleteThreadCache();
        QVB::DeleteGlobalObjectTable();
    } else {
        RunCollector();
    }
    if (debugger)
        debugger->Reset();
    {
        std::lock_guard<std::recursive_mutex> cacheLock(m_cacheLock);
        // Hits are dropped along with misses. Otherwise a script newly placed in a folder that
        // comes earlier in the search would stay hidden behind the remembered path.
        m_caches->resolution.clear();
        m_caches->missing.clear();
    }
    lastCacheCheck = lastGarbageCollection = Now();
    detached.clear(); // trees that function values still hold stay alive
    // The number reported as killed is the net change: with 1000 nodes before, 300 freed and 100
    // created by the reload, 800 are left and the line says 200.
    const int64_t liveAfter = TreeNode::LiveCount();
    CNorqString line;
    line.Format("clear cache...  %lld nodes killed, %lld nodes left",
                static_cast<long long>(liveBefore - liveAfter), static_cast<long long>(liveAfter));
    LogCorvel(line);
    // Reset at the very end, so errors met during the reload do not carry over into later runs.
    reporter.errorCount = 0;
    clearCacheRequested = false;
    reporter.parseOk = true;
}

// ---------------------------------------------------------------------
// Built-ins

bool CCorvelEngine::IsRestrictedName(const CNorqString& name) {
    // New names may be added at any place and in any case, as the copy below is sorted before use.
    // The whole name has to match: "write" does not cover "writefile".
    static const char* const kRestricted[] = {"Crypt",
                                              "DBRecSet",
                                              "FileName",
                                              "FileStream",
                                              "Object.fromDatabase",
                                              "RTFTemplate",
                                              "clearalltempfiles",
                                              "cleartempfiles",
                                              "copyfile",
                                              "coscriptexec",
                                              "createsession",
                                              "dbbuildsql",
                                              "dbbuildtable",
                                              "dbconnect",
                                              "dbcopy",
                                              "dbdisconnect",
                                              "dbexecute",
                                              "dbexecutestatement",
                                              "dbselect",
                                              "deletefiles",
                                              "dirdialog",
                                              "dlgvarstostorage",
                                              "draloxmlparser",
                                              "qvstoragesubmit",
                                              "eval",
                                              "execute",
                                              "exportplainxmlfile",
                                              "exportxmlfile",
                                              "filecommand",
                                              "filedialog",
                                              "getregvalue",
                                              "importplainxmlfile",
                                              "importxmlfile",
                                              "importxmlstring",
                                              "initdlgvars",
                                              "inittranslationtable",
                                              "injectjs",
                                              "killTimer",
                                              "killstate",
                                              "loadxml",
                                              "loadzxml",
                                              "logtraceautoflush",
                                              "logtracefile",
                                              "messagebox",
                                              "movefile",
                                              "readfile",
                                              "readinistring",
                                              "readstdinistring",
                                              "rtfread",
                                              "rtfreadtemplate",
                                              "rtfwrite",
                                              "savestate",
                                              "savexml",
                                              "savezxml",
                                              "scripteval",
                                              "scriptexec",
                                              "setdefaultdata",
                                              "setlocale",
                                              "setregvalue",
                                              "shellexecute",
                                              "shellexecuteex",
                                              "shellexecuteexblocking",
                                              "sleep",
                                              "socketclose",
                                              "socketreceive",
                                              "socketrequest",
                                              "socketsend",
                                              "usePlugin",
                                              "write",
                                              "writefile",
                                              "writeinistring",
                                              "writestdinistring"};
    // Built-ins register in lower case, so the list is compared without
    // regard to case ("killTimer", "usePlugin"). Every built-in is checked
    // at start-up: the list is sorted in that order once and searched.
    static const std::vector<CNorqString> sorted = [] {
        // Sorting is required for the search: as written the list is not in order, since
        // "qvstoragesubmit" stands before "eval". A static local is initialized once, even when
        // several threads arrive together.
        std::vector<CNorqString> names(std::begin(kRestricted), std::end(kRestricted));
        // The order must be the one the search below uses, so both go through CompareNoCase(); a
        // different comparison here would make the search miss names that are listed.
        std::sort(names.begin(), names.end(), [](const CNorqString& a, const CNorqString& b) {
            return a.CompareNoCase(b.c_str()) < 0;
        });
        return names;
    }();
    // Binary search over the half-open range from low to high. With 72 names, seven comparisons at
    // most decide whether a name is listed.
    size_t low = 0;
    size_t high = sorted.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const int order = name.CompareNoCase(sorted[middle].c_str());
        if (order == 0)
            return true;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

// Builds the look-up tables from the functions that have registered themselves. When two
// registrations share name and argument count, the first one stays and the later one is logged and
// skipped, including its entry as a member function.
void CCorvelEngine::RegisterUserFunctions() {
    // The interpreter's own built-ins ("script_obj", the session-data
    // operators) join the list first.
    QVB::ScriptObjectBuiltin();
    QVB::LinkSessionDataBuiltins();
    for (QVB::CorvelUserFn* fn : QVB::CorvelUserFn::List()) {
        if (IsRestrictedName(fn->m_name))
            fn->m_restricted = 1;
        const int32_t atom = QVB::KeyToAtom(fn->m_name);
        fn->m_nameKey = atom;
        // Keys always carry the argument count (atom + 16 n), whatever the
        // mode is: FindUserFunction's look-ups in every mode rely on it.
        const int32_t key = QVB::ArityKey(atom, fn->m_argCount);
        if (!userFunctions.emplace(key, fn).second) {
            LogCorvel("User function '" + fn->m_name + "' already known.");
            continue;
        }
        if (fn->m_name == "script_obj")
            m_scriptObj = fn;
        // Split at the first dot: "String.fromCharCode" is entered under the keys of "String" and
        // "fromCharCode". It stays in userFunctions under its full name as well.
        size_t dot = fn->m_name.find('.');
        // The argument count is not part of this key, so of several functions with the same two
        // names the first one entered is the one that is found.
        if (dot != std::string::npos)
            memberFunctions.emplace(std::make_pair(QVB::KeyToAtom(fn->m_name.substr(0, dot)),
                                                   QVB::KeyToAtom(fn->m_name.substr(dot + 1))),
                                    fn);
    }
    RegisterValueFunctions();
    // Both the current mode and the default are changed; setting one alone would let the other
    // bring the earlier mode back.
    if (scriptExecMode) {
        SetLanguageMode(QVB::kModeFullEcma);
        g_corvelSwitches.defaultMode = QVB::kModeFullEcma;
    }
}

QVB::CorvelUserFn* CCorvelEngine::FindUserFunction(const CNorqString& name, int32_t argumentCount) {
    return FindUserFunction(QVB::HashKey(name.data(), name.GetLength()), argumentCount);
}

// The argument count is accepted but plays no part in the search; the function's own check of its
// declared count decides later whether the call runs.
QVB::CorvelUserFn* CCorvelEngine::FindMemberFunction(int32_t firstKey, int32_t secondKey, int32_t) {
    auto it = memberFunctions.find({firstKey, secondKey});
    return it == memberFunctions.end() ? nullptr : it->second;
}

QVB::CorvelUserFn* CCorvelEngine::ScriptObjectFunction() {
    // Normally filled in during registration. The look-up covers calls where that has not found
    // the function, and a null result is not remembered as final, so the next call tries again.
    if (!m_scriptObj)
        m_scriptObj = FindUserFunction("script_obj", -1);
    return m_scriptObj;
}

void CCorvelEngine::RegisterBreakpoint(int32_t key, const CNorqString& scriptName) {
    // One script name is kept per key; registering a key again replaces the earlier name.
    breakpoints[key] = scriptName;
}

// ---------------------------------------------------------------------
// JSON test

// The text is read as a literal (never run as script) and, when it gives
// an object, written at the path with class names and inherited members.
bool CCorvelEngine::ParseJsonIntoStore(const CNorqString& text, const QVSKeyList& keyPath) {
    // Reading and storing need a running script's executer, so the function refuses outside a run.
    // Nothing is written to the store until the text has been read completely and has given an
    // object.
    CCorvelExecuter* executer = CCorvelExecuter::Current();
    if (text.empty() || keyPath.empty() || !executer || !LooksLikeJson(text))
        return false;
    QVB::CVVal value;
    if (!QVB::ReadJsonLiteral(text, value, executer) || !value.IsObject())
        return false;
    return QVB::StoreScriptValue(keyPath, value, true, true, true);
}

// A quick test by the outer characters before the real reader is used. The text has to begin with
// the bracket itself, while white space after the closing one is allowed: "[1] " passes, " [1]"
// and "{1]" do not. The size test also turns away "{}" and "[]".
bool CCorvelEngine::LooksLikeJson(const CNorqString& text) {
    if (text.size() <= 2 || (text[0] != '{' && text[0] != '['))
        return false;
    size_t last = text.find_last_not_of(" \t\r\n\f\v");
    if (last == std::string::npos)
        return false;
    return text[last] == (text[0] == '{' ? '}' : ']');
}
