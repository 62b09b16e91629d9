// Session, unit, language and system built-ins: commands of object-model
// objects in the store, the session's unit system and language, trace
// channels and display switches, file times, drives, bits, ping and the main
// window's title.

#include "configurator/ui/presentation_functions.h"

#include "database/tech_value.h"
#include "foundation/app_services.h"
#include "foundation/debug_trace.h"
#include "foundation/desktop.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/qv_context.h"
#include "foundation/qv_object.h"
#include "foundation/variant_value.h"
#include "platform/file_info.h"
#include "platform/icmp_echo.h"
#include "script/functions/function_args.h"

#include <cstdlib>
#include <vector>

namespace QVB {

namespace {

using fnargs::Integer;
using fnargs::SessionPath;
using fnargs::Store;
using fnargs::Text;

// execute(path, command, ...): the command runs on the object at the path,
// or on the first object along the path with the rest of the path in front
// of the command.
QVB_USER_FN(execute) {
    // The count is checked here because execute is registered with kAnyCount. Fewer than two
    // arguments leave the result unset, whereas a missing object answers false.
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    CNorqString objectPath;
    BuildStoragePath(executer->GetSessionPath(), Text(executer, callNode, 1), "", objectPath);
    CNorqString command = Text(executer, callNode, 2);
    IQVSObject* stored = nullptr;
    IQVObject* target = nullptr;
    if (Store().GetNode(objectPath, stored))
        target = dynamic_cast<IQVObject*>(stored);
    // The fallback runs when nothing lies at the exact path and also when the node there is not an
    // IQVObject. If the search stops at an object and leaves the rest "B.C", the command "Run"
    // becomes "B.C.Run".
    if (!target) {
        CNorqString rest;
        stored = nullptr;
        if (Store().FindObjectOnPath(QVSKeyList(objectPath), stored, rest) &&
            (target = dynamic_cast<IQVObject*>(stored)))
            command = rest.empty() ? command : rest + "." + command;
    }
    if (!target) {
        callNode->GetResult().SetBool(false);
        return;
    }
    // Without extra arguments Execute gets a null context, not an empty one, so a command has to
    // cope with having no parameters object.
    if (count == 2) {
        callNode->GetResult().SetBool(target->Execute(command.c_str(), nullptr));
        return;
    }
    // The context lives on this stack frame, so a target must not keep its address after Execute
    // returns. Both of its paths are the session path, not the path of the target object.
    CContextInfo context;
    context.SetPath(executer->GetSessionPath());
    context.SetSessionPath(executer->GetSessionPath());
    // Script arguments count from 1, so argument 3 is the first parameter appended. Strings go
    // over as text, values of any other type as numbers.
    for (size_t n = 3; n <= count; ++n) {
        const CVVal value = executer->EvalArg(callNode, n);
        if (value.IsString())
            context.GetParameters()->emplace_back(CVariant(value.GetString(executer)));
        else
            context.GetParameters()->emplace_back(CVariant(fnargs::Number(value)));
    }
    callNode->GetResult().SetBool(target->Execute(command.c_str(), &context));
}

// Linux drives no speaker at a pitch: with a display its bell rings (its own
// pitch and length) and the call answers 1; without one it answers 0, what
// the system call answers when it cannot beep. Either way it is logged.
QVB_USER_FN(beep) {
    const int32_t frequency = Integer(executer->EvalArg(callNode, 1));
    const int32_t duration = Integer(executer->EvalArg(callNode, 2));
    Log() << "[beep: " << frequency << " Hz, " << duration << " ms]\n";
    callNode->GetResult().SetInt(GetDesktop()->Beep() ? 1 : 0);
}

QVB_USER_FN(EnableServerMessage) {
    const CNorqString channel = Text(executer, callNode, 1);
    const uint32_t flags = executer->EvalArg(callNode, 2).ToUInt32();
    ::EnableServerMessage(channel, flags);
}

QVB_USER_FN(EnableFocusMarker) {
    SetFocusMarkerShown(Integer(executer->EvalArg(callNode, 1)) != 0);
}

QVB_USER_FN(enableUnitOpPreference) {
    EnableUnitOpPreference(executer->EvalArg(callNode, 1).ToBool());
}

QVB_USER_FN(resetglobkoordmap) {
    InitGlobalCoordMap();
}

QVB_USER_FN(changeunitsystem) {
    const CNorqString system = Text(executer, callNode, 1);
    if (system.empty()) {
        callNode->GetResult().SetBool(false);
        return;
    }
    const CNorqString session = executer->GetSessionPath();
    const CNorqString currentPath = JoinStoragePath(session, "QVCURRENTMEASUREMENTSYSTEM");
    CNorqString current;
    bool ok = true;
    // The store converts only when no system, or a different one, is recorded for the session:
    // asking for "SI" while "SI" is recorded skips the change and answers true. The application's
    // flag is still set below, since another session may have switched it meanwhile.
    if (!Store().GetString(currentPath, current) || current != system)
        ok = Store().ChangeUnitSystem(session, system.c_str());
    // The metric flag is process-wide: the last session that switches sets
    // it for all.
    GetApp()->SetUnitSystemSI(system == "SI");
    Store().SetString(currentPath, system);
    callNode->GetResult().SetBool(ok);
}

QVB_USER_FN(ChangeUnitProfileUnit) {
    const CNorqString path = SessionPath(executer, Text(executer, callNode, 1));
    const CNorqString profile = Text(executer, callNode, 2);
    const CNorqString unit = Text(executer, callNode, 3);
    callNode->GetResult().SetInt(
        Store().ChangeUnitProfileUnit(path, profile.c_str(), unit.c_str()) ? 1 : 0);
}

// The language goes to two places: the session's QVCURRENTLANGUAGE node and the application
// object, which is given no session. An empty name changes neither and answers false; true means
// only that a name was given.
QVB_USER_FN(changelanguage) {
    const CNorqString language = Text(executer, callNode, 1);
    if (language.empty()) {
        callNode->GetResult().SetBool(false);
        return;
    }
    Store().SetString(SessionPath(executer, "QVCURRENTLANGUAGE"), language);
    GetApp()->SetLanguage(language);
    callNode->GetResult().SetBool(true);
}

// Not to be confused with translateEx in the window and text functions: names are registered
// without lower-casing, so the two are separate built-ins. This one translates an attribute name
// with a fixed flag, the other a text with an optional one.
QVB_USER_FN(TranslateEx) {
    CNorqString out;
    GetApp()->TranslateAttribute(out, Text(executer, callNode, 1), 1);
    fnargs::SetStringResult(callNode, out);
}

// The time of the first file that matches the name (wildcards allowed), in
// 100 ns units; false when there is none or the kind is not one of the three.
bool FileTimeOf(CNorqString name, const CNorqString& kind, int64_t& ticks) {
    // The name is a by-value copy, so expanding it leaves the caller's text alone. Without a path
    // finder it is used as given.
    if (CPathFinder* finder = GetApp()->GetPathFinder())
        finder->ExpandPath(name);
    std::vector<platform::FileInfo> found;
    if (name.empty() || !platform::ListDirectory(name, found) || found.empty())
        return false;
    // When a pattern matches several files, the first entry that ListDirectory delivers decides.
    const platform::FileInfo& file = found.front();
    if (kind == "CREATION_TIME")
        ticks = file.creationTicks;
    else if (kind == "LAST_WRITE_TIME")
        ticks = file.lastWriteTicks;
    else if (kind == "LAST_ACCESS_TIME")
        ticks = file.lastAccessTicks;
    else
        return false;
    // A negative time counts as not available. ticks has been written even then, so callers must
    // go by the return value.
    return ticks >= 0;
}

QVB_USER_FN(CompareFileTime) {
    const CNorqString file1 = Text(executer, callNode, 1);
    const CNorqString kind1 = Text(executer, callNode, 2);
    const CNorqString file2 = Text(executer, callNode, 3);
    const CNorqString kind2 = Text(executer, callNode, 4);
    int64_t first = 0, second = 0;
    // -2 means that one of the times could not be read, which keeps it apart from the comparison's
    // -1, 0 and 1. Times of 100 and 200 give -1: the first file is the older one.
    double answer = -2;
    if (FileTimeOf(file1, kind1, first) && FileTimeOf(file2, kind2, second))
        answer = first < second ? -1 : first > second ? 1 : 0;
    callNode->GetResult().SetDouble(answer);
}

QVB_USER_FN(IsDriveRemovable) {
    const CNorqString path = Text(executer, callNode, 1);
    // Network paths ("\\server\share", "//server/share") are never removable.
    const bool network =
        path.size() >= 2 && ((path[0] == '\\' && path[1] == '\\') || (path[0] == '/' && path[1] == '/'));
    int answer = 0;
    // Empty and network paths answer 0 without a drive type lookup. CD-ROM drives count as
    // removable too.
    if (!path.empty() && !network) {
        const int type = platform::GetDriveType(path);
        answer = type == platform::kDriveRemovable || type == platform::kDriveCdrom ? 1 : 0;
    }
    callNode->GetResult().SetInt(answer);
}

// Bits are numbered from 1; bit 32 is the sign, bits 1 to 31 are read from
// the magnitude (INT_MIN's magnitude is 0x80000000), any other number is true.
QVB_USER_FN(isbitset) {
    const int32_t value = Integer(executer->EvalArg(callNode, 1));
    const int32_t bit = Integer(executer->EvalArg(callNode, 2));
    // Bit numbers outside 1 to 32 keep this default, 0 and negative ones included.
    bool answer = true;
    if (bit == 32) {
        answer = value < 0;
    } else if (bit >= 1 && bit <= 31) {
        // Negating in unsigned arithmetic avoids the signed overflow of -INT_MIN. For -5 the
        // magnitude is 5 (binary 101), so bit 3 is set and bit 2 is clear, the reverse of the
        // two's complement pattern.
        const uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        answer = (magnitude >> (bit - 1)) & 1u;
    }
    callNode->GetResult().SetBool(answer);
}

// Every bit of the mask must be set: value 6 passes mask 2 but fails mask 3, since 6 & 3 is 2. A
// mask of 0 always passes. Negative numbers keep their two's complement bits here, unlike in
// isbitset.
QVB_USER_FN(isbitmask) {
    const uint32_t value = static_cast<uint32_t>(Integer(executer->EvalArg(callNode, 1)));
    const uint32_t mask = static_cast<uint32_t>(Integer(executer->EvalArg(callNode, 2)));
    callNode->GetResult().SetBool((mask & value) == mask);
}

QVB_USER_FN(closeSplash) {
    GetDesktop()->CloseSplash();
}

class QVB_Ping final : public CorvelUserFn {
public:
    using CorvelUserFn::CorvelUserFn;
    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        const CNorqString host = Text(executer, callNode, 1);
        int32_t timeout = Integer(executer->EvalArg(callNode, 2));
        // Zero and negative timeouts are replaced by this default, so a script can pass 0 when it
        // has no preference.
        if (timeout <= 0)
            timeout = 4000;
        std::string error;
        const platform::EchoResult result = platform::IcmpEcho(host, timeout, &error);
        // Only a missing socket is logged, as it concerns this machine and not the host. The
        // script gets false for each outcome but a reply and cannot tell them apart.
        if (result == platform::EchoResult::NoSocket)
            Log() << "[ping: " << error << "]\n";
        callNode->GetResult().SetBool(result == platform::EchoResult::Replied);
    }
};

class QVB_SetApplicationTitle final : public CorvelUserFn {
public:
    using CorvelUserFn::CorvelUserFn;
    void Run(CCorvelExecuter* executer, TreeNode* callNode) override {
        GetDesktop()->SetMainWindowTitle(Text(executer, callNode, 1));
    }
};


// The order here is free, because registration looks names up in the order of its own list.
// Functions with a fixed count read their arguments without consulting ArgCount, so the count
// given here must cover the highest argument index they use.
const PresentationBuiltin kBuiltins[] = {
    Builtin<QVBUserFn_TranslateEx>("TranslateEx", kReturnsValue, 1),
    Builtin<QVBUserFn_CompareFileTime>("CompareFileTime", kReturnsValue, 4),
    Builtin<QVBUserFn_enableUnitOpPreference>("enableUnitOpPreference", kVoid, 1),
    Builtin<QVBUserFn_execute>("execute", kReturnsValue, kAnyCount),
    Builtin<QVBUserFn_beep>("beep", kReturnsValue, 2),
    Builtin<QVBUserFn_EnableServerMessage>("EnableServerMessage", kVoid, 2),
    Builtin<QVBUserFn_EnableFocusMarker>("EnableFocusMarker", kReturnsValue, 1),
    Builtin<QVBUserFn_changeunitsystem>("changeunitsystem", kReturnsValue, 1),
    Builtin<QVBUserFn_ChangeUnitProfileUnit>("ChangeUnitProfileUnit", kReturnsValue, 3),
    Builtin<QVBUserFn_changelanguage>("changelanguage", kReturnsValue, 1),
    Builtin<QVBUserFn_IsDriveRemovable>("IsDriveRemovable", kReturnsValue, 1),
    Builtin<QVBUserFn_resetglobkoordmap>("resetglobkoordmap", kVoid, 0),
    Builtin<QVBUserFn_isbitset>("isbitset", kReturnsValue, 2),
    Builtin<QVBUserFn_isbitmask>("isbitmask", kReturnsValue, 2),
    Builtin<QVBUserFn_closeSplash>("closeSplash", kVoid, 0),
    Builtin<QVB_Ping>("ping", kReturnsValue, 2),
    Builtin<QVB_SetApplicationTitle>("setApplicationTitle", kReturnsValue, 1),
};

} // namespace

// The span refers to an array of static storage, so it stays valid after the call.
std::span<const PresentationBuiltin> SessionSystemBuiltins() {
    return kBuiltins;
}

} // namespace QVB
