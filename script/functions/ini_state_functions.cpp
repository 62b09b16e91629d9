// The ini-file, date and state built-ins: keys of any ini file or of the
// application's own, safe file names, the current date and time written
// into the session data, and snapshots ("states") of session sub-trees that
// a script restores to undo what a dialog changed.
//
// States live in the session: STATE.<name> holds the copy, STATE_PATH.<name>
// the path it was taken of, so a state can be restored any number of times
// until killstate drops it.
#include "foundation/app_services.h"
#include "foundation/ini_file.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/text_helpers.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cstring>
#include <ctime>
#include <locale.h>
#include <string_view>

namespace QVB {

namespace {

using namespace fnargs;

constexpr char kDefaultTimeFormat[] = "%Y%m%d.%H%M%S";

CNorqString ReadIni(const CNorqString& file, const CNorqString& section, const CNorqString& key) {
    CIniFile ini(file, section);
    return ini.ReadString(key, CNorqString());
}

// A refused or failed write names the key and the file, never the value.
void WriteIni(const CNorqString& file, const CNorqString& section, const CNorqString& key,
              const CNorqString& value) {
    CIniFile ini(file, section);
    if (!ini.WriteString(key, value))
        Log() << "[writeinistring: key '" << key << "' of section '" << section
              << "' not written to '" << (file.empty() ? CNorqString("profile") : file) << "']\n"
              << LogFlushIfEnabled;
}

// The locale that the script chose for this thread with setlocale, else the
// "C" locale: never the environment's.
locale_t TimeLocale() {
    const locale_t current = uselocale(static_cast<locale_t>(0));
    if (current != LC_GLOBAL_LOCALE)
        return current;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// True for the conversion characters of the C library's time formatting.
bool IsTimeConversion(char c) {
    return c != '\0' && std::strchr("aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ+%", c) != nullptr;
}

// The time formatted one directive at a time, so that a format of any
// length comes out whole. A directive may carry the flags "#" (the Windows
// form of dropping leading zeros), "-", "_", "0", "^" and the modifiers E
// and O; a directive that is none of these stays as written.
CNorqString FormatTime(std::string_view format, const struct tm& fields) {
    const locale_t locale = TimeLocale();
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        size_t j = i + 1;
        std::string directive = "%";
        while (j < format.size() && std::strchr("#-_0^", format[j])) {
            directive += format[j] == '#' ? '-' : format[j];
            ++j;
        }
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O'))
            directive += format[j++];
        if (j >= format.size() || !IsTimeConversion(format[j])) {
            // Not a directive: its characters as written.
            out.append(format.substr(i, j - i));
            i = j;
            continue;
        }
        directive += format[j];
        char piece[512];
        const size_t n = strftime_l(piece, sizeof piece, directive.c_str(), &fields, locale);
        out.append(piece, n);
        i = j + 1;
    }
    return CNorqString(std::move(out));
}

// Writes YEAR ... SECOND and TIME below the key-and-path address, all from
// one reading of the clock; answers TIME.
CNorqString StoreDate(CCorvelExecuter* executer, const CNorqString& key, const CNorqString& path,
                      std::string_view format) {
    CNorqString base;
    BuildStoragePath(executer->GetSessionPath(), path, key, base);
    // The zone as TZ names it now (a script may have changed it with setenv).
    tzset();
    const time_t now = time(nullptr);
    struct tm fields {};
    localtime_r(&now, &fields);
    const auto below = [&base](const char* name) {
        CNorqString address = base;
        AppendStoragePath(address, name);
        return address;
    };
    Store().SetInt(below("YEAR"), fields.tm_year + 1900);
    Store().SetInt(below("MONTH"), fields.tm_mon + 1);
    Store().SetInt(below("DAY"), fields.tm_mday);
    Store().SetInt(below("HOUR"), fields.tm_hour);
    Store().SetInt(below("MINUTE"), fields.tm_min);
    Store().SetInt(below("SECOND"), fields.tm_sec);
    const CNorqString text = FormatTime(format.empty() ? kDefaultTimeFormat : format, fields);
    Store().SetString(below("TIME"), text);
    return text;
}

CNorqString StatePath(CCorvelExecuter* executer, const char* table, const CNorqString& name) {
    CNorqString path = table;
    AppendStoragePath(path, name);
    return SessionPath(executer, path);
}

} // namespace

QVB_USER_FN(getinipath) {
    callNode->GetResult().SetString(GetApp()->GetIniFilePath());
}

QVB_USER_FN(readinistring) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString section = Text(executer, callNode, 2);
    const CNorqString key = Text(executer, callNode, 3);
    callNode->GetResult().SetString(ReadIni(file, section, key));
}

QVB_USER_FN(writeinistring) {
    const CNorqString file = Text(executer, callNode, 1);
    const CNorqString section = Text(executer, callNode, 2);
    const CNorqString key = Text(executer, callNode, 3);
    const CNorqString value = Text(executer, callNode, 4);
    WriteIni(file, section, key, value);
}

// The application's ini file; nothing is read or written while the
// application names none (an empty name would mean the profile).
QVB_USER_FN(readstdinistring) {
    const CNorqString section = Text(executer, callNode, 1);
    const CNorqString key = Text(executer, callNode, 2);
    const CNorqString file = GetApp()->GetIniFilePath();
    callNode->GetResult().SetString(file.empty() ? CNorqString() : ReadIni(file, section, key));
}

QVB_USER_FN(writestdinistring) {
    const CNorqString section = Text(executer, callNode, 1);
    const CNorqString key = Text(executer, callNode, 2);
    const CNorqString value = Text(executer, callNode, 3);
    const CNorqString file = GetApp()->GetIniFilePath();
    if (file.empty())
        Log() << "[writestdinistring: the application has no ini file]\n" << LogFlushIfEnabled;
    else
        WriteIni(file, section, key, value);
}

QVB_USER_FN(preparefilename) {
    callNode->GetResult().SetString(MakeSafeFileName(Text(executer, callNode, 1)));
}

QVB_USER_FN(getdate) {
    const CNorqString key = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    StoreDate(executer, key, path, kDefaultTimeFormat);
}

QVB_USER_FN(getdatestring) {
    const CNorqString key = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    const CNorqString format = Text(executer, callNode, 3);
    callNode->GetResult().SetString(StoreDate(executer, key, path, format));
}

QVB_USER_FN(savestate) {
    const CNorqString name = Text(executer, callNode, 1);
    const CNorqString path = Text(executer, callNode, 2);
    const CNorqString copy = StatePath(executer, "STATE", name);
    Store().Delete(copy);
    Store().Copy(SessionPath(executer, path), copy);
    Store().SetString(StatePath(executer, "STATE_PATH", name), path);
}

QVB_USER_FN(rollback) {
    const CNorqString name = Text(executer, callNode, 1);
    CNorqString path;
    if (!Store().GetString(StatePath(executer, "STATE_PATH", name), path) || path.empty())
        return;
    const CNorqString target = SessionPath(executer, path);
    Store().Delete(target);
    Store().Copy(StatePath(executer, "STATE", name), target);
}

QVB_USER_FN(killstate) {
    const CNorqString name = Text(executer, callNode, 1);
    Store().Delete(StatePath(executer, "STATE", name));
    Store().Delete(StatePath(executer, "STATE_PATH", name));
}

void RegisterIniStateFunctions() {
    AddBuiltin<QVBUserFn_getinipath>("getinipath", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_readinistring>("readinistring", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_writeinistring>("writeinistring", kVoid, 4);
    AddBuiltin<QVBUserFn_readstdinistring>("readstdinistring", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_writestdinistring>("writestdinistring", kVoid, 3);
    AddBuiltin<QVBUserFn_preparefilename>("preparefilename", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getdate>("getdate", kVoid, 2);
    AddBuiltin<QVBUserFn_getdatestring>("getdatestring", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_savestate>("savestate", kVoid, 2);
    AddBuiltin<QVBUserFn_rollback>("rollback", kVoid, 1);
    AddBuiltin<QVBUserFn_killstate>("killstate", kVoid, 1);
}

} // namespace QVB
