// The system built-ins: registry values, user and computer names, MAC
// addresses, memory figures, GUIDs, the exit code, the user's interface
// language and the clipboard.
//
// The registry is the program's own file (foundation/registry.h); failures
// answer undefined, false or the empty text and log nothing.
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/registry.h"
#include "foundation/system_utils.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "script/symt.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace QVB {

namespace {

using namespace fnargs;

// The root, key and value name of arguments 1 to 3; false (and a log line) for an unknown
// root, the other two still evaluated, left to right.
bool RegistryArgs(const char* function, CCorvelExecuter* ex, TreeNode* call, registry::Root& root,
                  CNorqString& key, CNorqString& name) {
    const CNorqString rootName = Text(ex, call, 1);
    key = Text(ex, call, 2);
    name = Text(ex, call, 3);
    // Callers pass root uninitialised, so they may read it only after a true result; each of them
    // tests the result before touching the registry.
    if (registry::ParseRoot(rootName, root))
        return true;
    Log() << "[CORVEL: " << function << ": unknown registry root '" << rootName << "']\n"
          << LogFlushIfEnabled;
    return false;
}

QVB_USER_FN(getregvalue) {
    // Set before anything can fail, so an unknown root and a missing value both leave the script
    // with undefined.
    callNode->GetResult().SetUndefined();
    registry::Root root;
    CNorqString key, name;
    registry::Value value;
    if (!RegistryArgs("getregvalue", executer, callNode, root, key, name) ||
        !registry::GetValue(root, key, name, value))
        return;
    // A text value comes back as text. Numbers are narrowed to a signed 32-bit integer, so a
    // stored 4294967295 reads as -1.
    if (value.type == registry::Value::Type::String)
        SetStringResult(callNode, value.text);
    else
        callNode->GetResult().SetInt(static_cast<int32_t>(value.number));
}

QVB_USER_FN(setregvalue) {
    registry::Root root;
    CNorqString key, name;
    // The outcome is kept rather than returned on, so that argument 4 is evaluated even when the
    // root is unknown.
    const bool known = RegistryArgs("setregvalue", executer, callNode, root, key, name);
    const CVVal& given = executer->EvalArg(callNode, 4);
    registry::Value value;
    bool writable = true;
    // Only the text is filled in here; the branch relies on the type that a new registry::Value
    // starts with.
    if (given.IsString()) {
        value.text = given.GetString(executer);
    } else if (given.IsInt() || given.IsDouble()) {
        value.type = registry::Value::Type::Dword;
        // A negative number is stored as its unsigned 32-bit pattern: -1 becomes 4294967295, which
        // getregvalue turns back into -1.
        value.number = static_cast<uint32_t>(given.ToInt());
    } else {
        writable = false;
    }
    // The order of the tests matters: SetValue runs only with a parsed root and a value that is a
    // text or a number. Anything else writes nothing and gives false.
    callNode->GetResult().SetBool(known && writable && registry::SetValue(root, key, name, value));
}

QVB_USER_FN(deleteregvalue) {
    registry::Root root;
    CNorqString key, name;
    bool ok = false;
    // An empty value name deletes the key itself instead of one value, so a script variable that
    // happens to be empty in argument 3 has the wider effect.
    if (RegistryArgs("deleteregvalue", executer, callNode, root, key, name))
        ok = name.empty() ? registry::DeleteKey(root, key)
                          : registry::DeleteValue(root, key, name);
    callNode->GetResult().SetBool(ok);
}

// The login name of the effective user.
QVB_USER_FN(getusername) {
    CNorqString name;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
    // tested. The name points into buffer and must be copied while that is alive. On failure the
    // result is the empty text.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name = found->pw_name;
    SetStringResult(callNode, name);
}

// The host name up to its first dot, upper case, at most 15 characters
// (the length of the names Windows gives computers).
QVB_USER_FN(getcomputername) {
    // Zero-filled and passed one byte short, so the name is terminated even if gethostname cuts
    // it.
    char host[256] = {};
    CNorqString name;
    if (gethostname(host, sizeof host - 1) == 0) {
        name = host;
        // Without a dot, find gives npos and the whole name is kept. For example,
        // "workstation-berlin.local" becomes "workstation-ber" here and "WORKSTATION-BER" after
        // the loop.
        name = name.substr(0, name.find('.')).substr(0, 15);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    SetStringResult(callNode, name);
}

QVB_USER_FN(getmacaddr) {
    const bool withDescription = EvalBoolArg(executer, callNode, 1, false);
    CVVal result;
    // The array is made before the addresses are queried, so a failed query returns an empty array
    // and scripts can loop over the result without a check.
    result.NewObjectWithPrototype(GetValueAtoms().arrayAtom, executer);
    std::vector<CNorqString> list;
    if (GetMacAddresses(list, withDescription)) {
        Symt* array = result.GetObject();
        for (size_t i = 0; i < list.size(); ++i) {
            CVVal text;
            text.SetString(list[i]);
            array->SetOwnProperty(static_cast<int32_t>(i), text, Symt::kTake);
        }
    }
    callNode->SetResult(result);
}

// A number of kB from /proc/meminfo; false when the line is missing.
bool MemInfoKiB(const char* field, uint64_t& kib) {
    std::ifstream in("/proc/meminfo");
    // Each line is taken as three tokens: name, number and unit. The name keeps its colon, so
    // field has to be passed with it, as in "MemAvailable:".
    for (std::string name, unit; in >> name;) {
        uint64_t value = 0;
        in >> value >> unit;
        if (name == field) {
            kib = value;
            return true;
        }
    }
    return false;
}

// The own process's mapped size in kB (VmSize).
uint64_t ProcessVirtualKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10);
    return 0;
}

// The memory figures in MiB: physical memory (available: MemAvailable), the
// commit space (memory and swap), and the process's address space (47 bits
// of user space on 64-bit Linux, less what the process has mapped).
QVB_USER_FN(globalmemorystatus) {
    // Zero-initialised because the result of sysinfo is not tested: if the call fails, the totals
    // are 0 and the divisor below is guarded.
    struct sysinfo info {};
    sysinfo(&info);
    // sysinfo counts memory in blocks of mem_unit bytes; the counts are widened to 64 bits before
    // they are multiplied.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const uint64_t totalPhys = uint64_t(info.totalram) * unit;
    uint64_t availKiB = 0;
    const uint64_t availPhys =
        MemInfoKiB("MemAvailable:", availKiB) ? availKiB * 1024 : uint64_t(info.freeram) * unit;
    const uint64_t totalPage = totalPhys + uint64_t(info.totalswap) * unit;
    const uint64_t availPage = availPhys + uint64_t(info.freeswap) * unit;
    const uint64_t totalVirtual = uint64_t(1) << 47;
    const uint64_t usedVirtual = ProcessVirtualKiB() * 1024;
    // The values are unsigned, so the comparison keeps the difference from wrapping to a huge
    // number.
    const uint64_t availVirtual = usedVirtual < totalVirtual ? totalVirtual - usedVirtual : 0;
    // Percentage in use. The available share is rounded down, so the load rounds up: 5 of 16 GiB
    // available is 31 percent, which gives a load of 69.
    const long load = totalPhys ? long(100 - availPhys * 100 / totalPhys) : 0;
    CNorqString text;
    // Shifting by 20 turns bytes into MiB, so TotalVirtual is 134217728. The closing line feed is
    // part of the text that scripts receive.
    text.Format("{ MemoryLoad: %ld, TotalPhys: %ld, AvailPhys: %ld, TotalPageFile: %ld, "
                "AvailPageFile: %ld, TotalVirtual: %ld, AvailVirtual: %ld }\n",
                load, long(totalPhys >> 20), long(availPhys >> 20), long(totalPage >> 20),
                long(availPage >> 20), long(totalVirtual >> 20), long(availVirtual >> 20));
    SetStringResult(callNode, text);
}

QVB_USER_FN(getprocessmemorysize) {
    // Divided by 1024 before the narrowing, so that the smaller figure is the one that has to fit
    // 32 bits.
    callNode->GetResult().SetInt(static_cast<int32_t>(GetProcessMemorySize() >> 10));
}

QVB_USER_FN(createguid) {
    SetStringResult(callNode, CreateGuidString());
}

QVB_USER_FN(setexitcode) {
    GetApp()->SetExitCode(Integer(executer->EvalArg(callNode, 1)));
}

QVB_USER_FN(getcurrentsystemlanguage) {
    const bool upper = EvalBoolArg(executer, callNode, 1, false);
    CNorqString code = GetUserUILanguageCode();
    if (upper)
        for (char& c : code)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SetStringResult(callNode, code);
}

QVB_USER_FN(copytoclipboard) {
    // Registered with kAnyCount, so the function has to check for a call without arguments itself.
    if (ArgCount(callNode) == 0) {
        callNode->GetResult().SetBool(false);
        return;
    }
    const CNorqString text = Text(executer, callNode, 1);
    const CNorqString format = ArgCount(callNode) >= 2 ? Text(executer, callNode, 2) : "";
    bool ok;
    // The format is compared without regard to case. A format other than these two, or none at
    // all, copies the text as UTF-16.
    if (format.CompareNoCase("html") == 0) {
        ok = CopyHtmlToClipboard(text);
    } else if (format.CompareNoCase("rtf") == 0) {
        ok = CopyRtfToClipboard(text);
    } else {
        std::u16string wide;
        Utf8ToWide(text, wide);
        ok = CopyUnicodeTextToClipboard(wide);
    }
    callNode->GetResult().SetBool(ok);
}

QVB_USER_FN(getclipboardtext) {
    CNorqString text;
    std::u16string wide;
    // Unicode text is preferred, and the other text form is asked for only when there is none. If
    // both fail, text is cleared so that nothing partly filled is returned.
    if (GetClipboardUnicodeText(wide))
        WideToUtf8(wide, text);
    else if (!GetClipboardText(text))
        text.clear();
    SetStringResult(callNode, text);
}

} // namespace

// The functions above are local to this file, so a new one becomes callable only through a line
// here. The last argument is the argument count; functions with kAnyCount deal with absent
// arguments themselves.
void RegisterSystemFunctions() {
    AddBuiltin<QVBUserFn_getregvalue>("getregvalue", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_setregvalue>("setregvalue", kVoid, 4);
    AddBuiltin<QVBUserFn_deleteregvalue>("deleteregvalue", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_getusername>("getusername", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_getcomputername>("getcomputername", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_getmacaddr>("getmacaddr", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_globalmemorystatus>("globalmemorystatus", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_getprocessmemorysize>("getprocessmemorysize", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_createguid>("createguid", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_setexitcode>("setexitcode", kVoid, 1);
    AddBuiltin<QVBUserFn_getcurrentsystemlanguage>("getcurrentsystemlanguage", kReturnsValue,
                                                   kAnyCount);
    AddBuiltin<QVBUserFn_copytoclipboard>("copytoclipboard", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_getclipboardtext>("getclipboardtext", kReturnsValue, 0);
}

} // namespace QVB
