// The engine's settings (CATALOG.CORVEL.*), the language mode, the script
// key and the error reports.
#include "foundation/app_services.h"
#include "foundation/desktop.h"
#include "foundation/file_key.h"
#include "foundation/file_path.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/engine_caches.h"
#include "script/language_mode.h"
#include "script/script_pools.h"
#include "script/tree_node.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

// Replaces from left to right and resumes the search after the inserted text, so a replacement
// that contains the searched text is not expanded again. The searched text must not be empty: it
// would match at every position and the loop would not end.
void ReplaceAll(CNorqString& text, const CNorqString& from, const CNorqString& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// ---------------------------------------------------------------------
// Settings

void CCorvelEngine::ReadConfiguration() {
    CQVSStore& store = GetGlobalStore();
    CNorqString text;
    int number = 0;
    bool flag = false;

    // Starts again from the constant, so reading the settings twice does not append the extra
    // version twice.
    versionText = kVersion;
    if (store.GetString("CATALOG.CORVEL.EXTRA_VERSION", text) && !text.empty())
        versionText += text;
    // Zero or a negative number is ignored and the present interval stays; the next setting
    // follows the same rule.
    if (store.GetInt("CATALOG.CORVEL.CACHECHECKSEC", number) && number >= 1)
        cacheCheckSeconds = number;
    if (store.GetInt("CATALOG.CORVEL.GCTIMERSEC", number) && number >= 1)
        gcIntervalSeconds = number;
    if (store.GetBool("CATALOG.CORVEL.DUMP_UNDEFINED_VALUES", flag))
        dumpUndefinedValues = flag;
    // Error messages can be switched on here, never off.
    if (!reporter.showErrorMessages && store.GetBool("CATALOG.CORVEL.SHOW_ERROR_MESSAGES", flag))
        reporter.showErrorMessages = flag;
    // The general switch is looked up only when the engine's own lookup fails, so an explicit
    // false for the engine wins over a general true.
    if (store.GetBool("CATALOG.CORVEL.VERBOSE", flag) || store.GetBool("CATALOG.VERBOSE", flag))
        g_corvelSwitches.verbose = flag;

    // Legacy stays in force when the setting is absent or names neither known mode.
    uint32_t mode = QVB::kModeLegacy;
    if (store.GetString("CATALOG.CORVEL.MODE", text)) {
        if (text.CompareNoCase("ecma") == 0)
            mode = QVB::kModeEcma;
        else if (text.CompareNoCase("full-ecma") == 0)
            mode = QVB::kModeFullEcma;
    }
    SetLanguageMode(mode);
    g_corvelSwitches.defaultMode = mode;

    auto folderSetting = [this](CNorqString value) {
        // The placeholder must be expanded before the path is made absolute, or it would be taken
        // for part of a relative path.
        ReplaceAll(value, "$PROGDIR$", programFolder);
        CFilePath path(value, 0);
        path.MakeAbsolute();
        value = path.GetPath();
        // Trailing separators are cut, but the last remaining character is kept so that a lone
        // root "/" survives: "/srv/scripts//" ends as "/srv/scripts".
        while (value.size() > 1 && (value.back() == '\\' || value.back() == '/'))
            value.pop_back();
        return value;
    };
    if ((store.GetString("CATALOG.CORVEL.PATH", text) && !text.empty()) ||
        (store.GetString("CATALOG.SERVERSCRIPTS.PATH", text) && !text.empty()))
        scriptsFolder = folderSetting(text);
    if (store.GetString("CATALOG.CORVEL.CFG_SCRIPTS_PATH", text) && !text.empty())
        cfgScriptsFolder = folderSetting(text);
    if (store.GetString("CATALOG.CORVEL.MODULES_SCRIPT_PATH", text) && !text.empty())
        modulesFolder = folderSetting(text);
    // The dot is added here, so the setting is written without one: "abc" becomes ".abc".
    if (store.GetString("CATALOG.CORVEL.FILE_EXT", text) && !text.empty())
        scriptExtension = "." + text;
    if (store.GetBool("CATALOG.CORVEL.JSON_OBJECT_ORDERED", flag))
        g_corvelSwitches.jsonObjectOrdered = flag;
    if (store.GetString("CATALOG.CORVEL.SCRIPT_KEY_FILE", text) && !text.empty())
        ReadScriptKey(text);

    QVB::PoolLimits& limits = QVB::g_poolLimits;
    // The setting is the share on top of 100 percent, capped at 500 in total: 20 gives 120, and
    // 450 gives 500.
    if (store.GetInt("CATALOG.CORVEL.STRING_RESERVE_PCT", number) && number > 0)
        limits.reservePercent = static_cast<uint32_t>(std::min(100 + number, 500));
    // Values from 1 to 15 are raised to 16. This limit must be settled before the string pool size
    // below, which divides by it.
    if (store.GetInt("CATALOG.CORVEL.STRING_LENGTH_CACHE", number) && number >= 1)
        limits.stringLengthLimit = static_cast<uint32_t>(std::max(number, 16));
    QVB::ThreadScriptState& thread = QVB::GetThreadScriptState();
    // The size changes only while this thread has no string pool yet. Megabytes become a number of
    // entries: 64 with a length limit of 1024 gives 67108864 / 1024 = 65536. The product is taken
    // in 64 bits because 4096 megabytes already exceed 32.
    if (store.GetInt("CATALOG.CORVEL.STRING_CACHE_MB", number) && number >= 0 && !thread.stringPool)
        limits.stringPoolSize =
            static_cast<uint32_t>(static_cast<uint64_t>(number) * 1048576u /
                                  std::max<uint32_t>(limits.stringLengthLimit, 1));
    // Same rule for the object pool, rounded down: 64 gives 67108864 / 72 = 932067 entries.
    if (store.GetInt("CATALOG.CORVEL.OBJECT_CACHE_MB", number) && number >= 0 && !thread.objectPool)
        limits.objectPoolSize =
            static_cast<uint32_t>(static_cast<uint64_t>(number) * 1048576u / 72u);

    QVB::ApplyLanguageMode(QVB::LanguageMode());
}

// Applies the mode only; the default mode in the global switches is left for the caller to set.
void CCorvelEngine::SetLanguageMode(uint32_t modeWord) {
    QVB::ApplyLanguageMode(modeWord);
}

// The catalogue's script key: the file named by the setting holds the
// 256-bit key as 64 hexadecimal digits (white space around them is
// ignored). The key itself never reaches the log.
void CCorvelEngine::ReadScriptKey(const CNorqString& fileName) {
    CNorqString path = fileName;
    ReplaceAll(path, "$PROGDIR$", programFolder);
    std::string key;
    // Only a successful read replaces the key; after either failure the previous one stays in use.
    switch (ReadKeyFile(path, key)) {
    case EKeyFile::Ok:
        scriptKeyText = key;
        break;
    case EKeyFile::Unreadable:
        Log() << "[CORVEL: script key file '" << path << "' cannot be read]\n";
        break;
    case EKeyFile::NotAKey:
        Log() << "[CORVEL: script key file '" << path << "' holds no 256-bit key]\n";
        break;
    }
}

// ---------------------------------------------------------------------
// Error reports

int32_t CCorvelEngine::GetSourceLine(const CNorqString& scriptName, int32_t position,
                                     int32_t& column, CNorqString& lineText, int32_t lineOffset) {
    const bool temporary = scriptName == kTmpScript || scriptName == kTmpScriptSafe;
    if (temporary) {
        // Evaluated text has a source only while EvalText runs, which points this member at its
        // own local object and restores it afterwards. A result of 0 means that no line is known.
        if (!m_evalSource)
            return 0;
        // Built anew for each report, since different evaluated texts share the same name.
        std::vector<uint32_t> lines;
        QVB::BuildLineTable(m_evalSource->text, lines);
        return QVB::GetSourceLine(m_evalSource->text, lines, position, column, lineText,
                                  lineOffset);
    }
    CNorqString resolved;
    ResolveScriptFile(scriptName, resolved);
    const int32_t atom = QVB::KeyToAtom(resolved);
    // Held until the return, because the text and the line table are used as references into the
    // caches.
    std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
    if (m_caches->enciphered.count(atom))
        return 0;
    auto text = m_caches->texts.find(atom);
    if (text == m_caches->texts.end())
        return 0;
    // The first report creates an empty entry and fills it; later ones reuse it. A table fits only
    // the text it was built from, so whoever replaces a text must drop its table too.
    std::vector<uint32_t>& lines = m_caches->lineTables[resolved];
    if (lines.empty())
        QVB::BuildLineTable(text->second, lines);
    return QVB::GetSourceLine(text->second, lines, position, column, lineText, lineOffset);
}

void CCorvelEngine::ReportSyntaxError(const CNorqString& message, const CNorqString& scriptName,
                                      const CNorqString& text, int32_t position) {
    // An enciphered script shows no source lines.
    static const CNorqString kNoText;
    // Names of evaluated texts are tested first, as they stand for no file that could be
    // enciphered.
    const bool hidden =
        scriptName != kTmpScript && scriptName != kTmpScriptSafe && IsEnciphered(scriptName);
    // Position -1 goes with the empty text, so the reporter gets no offset into a text it was not
    // given; name and message still appear.
    reporter.Report(scriptName, hidden ? kNoText : text, hidden ? -1 : position, message);
}

// Builds the tab-separated line that leads to the error's place, with forward slashes in the path.
// When the script resolves to no file, the line is left empty and the result is false.
bool CCorvelEngine::OpenFileLine(const CNorqString& scriptName, int32_t row, int32_t column,
                                 CNorqString& line) {
    CNorqString path;
    line.clear();
    if (!ResolveScriptFile(scriptName, path))
        return false;
    path.Replace('\\', '/');
    return line.Format("OPEN FILE\t%s\tROW\t%d\tCOL\t%d\t", path.c_str(), row, column);
}

// Counts every runtime error but reports only the first since the count was last zeroed, so
// follow-up errors do not bury the cause. EvalText zeroes the count for its own run and restores
// it, so an evaluation can report its own first error.
void CCorvelEngine::ReportRuntimeErrorText(const CNorqString& message, TreeNode* node,
                                           const CNorqString& location) {
    ++reporter.errorCount;
    // Set before the early return below, so later errors mark the run as failed too.
    if (scriptExecMode)
        lastStatus = kRuntimeError;
    if (reporter.errorCount != 1)
        return;
    const CNorqString scriptName = node ? ScriptNameOfAtom(node->GetScriptKey()) : currentName;
    CNorqString report = message + "\t" + scriptName + "\n" + location;
    CNorqString openFile;
    if (node) {
        int32_t column = 0;
        CNorqString lineText;
        // Row and column stay 0 when the source is not available, as for an enciphered script.
        int32_t row = GetSourceLine(scriptName, node->GetPosition(), column, lineText, 0);
        OpenFileLine(scriptName, row, column, openFile);
    }
    if (scriptExecMode) {
        std::fputs("RuntimeError\n", stdout);
        std::fwrite(report.data(), 1, report.size(), stdout);
        // Flushed before the error is shown, since a message box may hold up the run.
        std::fflush(stdout);
    }
    ShowScriptError(report, openFile);
}

void CCorvelEngine::ShowScriptError(const CNorqString& report, const CNorqString& openFileLine) {
    // Logged first, so the report is kept even when the debugger takes it over and ends the call.
    QVB::LogScriptError(report);
    if (debugger && debugger->ShowError(report, openFileLine))
        return;
    // Only a box the user sees adds to the log line above; a desktop
    // without windows would log the report a second time.
    if (!reporter.showErrorMessages || GetApp()->IsExiting() || !GetDesktop()->ShowsWindows())
        return;
    QVMessageBox(report, "Script Error", QV_MB_OK);
}

// ---------------------------------------------------------------------
// Script files

// A plain file as it is. A container is deciphered with the catalogue's
// script key, then with its file key (CATALOG.STORAGE.KEY_FILE), then with
// the default key of scripts enciphered before (with the warning of
// file_key.h when the catalogue has a key). A script under a key of the
// catalogue counts as enciphered: reports show none of its lines. Under
// the default key it is only hidden, and they do.
bool CCorvelEngine::ReadScriptFile(const CNorqString& path, CNorqString& text, bool& enciphered) {
    enciphered = false;
    text.clear();
    // A plain script needs no cipher: the container (which loads it) is
    // made only for a file with the container magic.
    if (!QVCryptCompress::HasContainerMagic(path))
        return ReadFileToString(path, text);
    QVCryptCompress container;
    const bool scriptKey = scriptKeyText.size() == 32;
    // A key that fails is no error yet: control falls through to the other keys. The mark is set
    // only after the read has succeeded.
    if (scriptKey && container.SetKeyBytes(scriptKeyText) && container.ReadFileToString(path, text)) {
        enciphered = true;
        return true;
    }
    // Removes the script key that the failed attempt may have left in the container.
    container.UseDefaultKey();
    // The read is passed as a callback so that it can be repeated under another key; it fills the
    // caller's text by reference.
    return ReadWithFileKeys(
        container, [&] { return container.ReadFileToString(path, text); }, scriptKey, &enciphered);
}

// ---------------------------------------------------------------------
// Debugger

void CCorvelEngine::CreateDebugger(CCorvelExecuter* executer) {
    // The old debugger is destroyed before the factory makes the next one. Without a factory the
    // pointer stays null, which ShowScriptError checks for.
    debugger.reset();
    if (debuggerFactory)
        debugger.reset(debuggerFactory(*this, executer));
}
