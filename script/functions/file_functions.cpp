// The file and folder built-ins: whole-file reads and writes, sizes,
// existence, copies and moves, deleting old files, a few C-library style
// file commands, the standard folders and the listing of a folder into the
// session data.
//
// Paths are UTF-8 texts that may be written the Windows way; the platform
// layer resolves them when a file is touched (every call here, also where a
// Windows program used an 8-bit path). A move never replaces its target.
#include "foundation/app_services.h"
#include "foundation/file_path.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "platform/file_info.h"
#include "platform/paths.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <limits>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVB {

namespace {

using namespace fnargs;

CUtf8Conv Utf8(const CNorqString& path) {
    return CUtf8Conv(path, true);
}

// A leading "$NAME$" placeholder turned into its folder.
CNorqString Expanded(CNorqString path) {
    GetApp()->GetPathFinder()->ExpandPath(path);
    return path;
}

std::string Native(const CNorqString& path) {
    CNorqString text = path;
    RepairUtf8(text);
    return platform::ResolvePath(text);
}

// A folder with one trailing "/" (the root stays "/").
CNorqString WithSlash(CNorqString folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// A time as local "%Y%m%d.%H%M%S".
CNorqString LocalTimeText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm fields {};
    localtime_r(&t, &fields);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d.%H%M%S", &fields);
    return CNorqString(text);
}

// A name not taken in its folder: the template with six random letters and
// digits appended. Empty when none was found.
CNorqString UniqueName(const CNorqString& prefix) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return CNorqString();
        CNorqString name = prefix;
        for (unsigned char r : random)
            name += alphabet[r % (sizeof alphabet - 1)];
        struct stat st;
        if (lstat(Native(name).c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    return CNorqString();
}

const char* Flag(bool ok) {
    return ok ? "1" : "0";
}

CNorqString FileCommand(CNorqString command, const CNorqString& argument) {
    command.MakeLower();
    if (command == "mkdir")
        return Flag(MakeDirectoryUtf8(Utf8(argument)) == 0);
    if (command == "unlink")
        return Flag(unlink(Native(argument).c_str()) == 0);
    if (command == "rmdir")
        return Flag(rmdir(Native(argument).c_str()) == 0);
    if (command == "chdir")
        return Flag(chdir(Native(argument).c_str()) == 0);
    if (command == "getcwd")
        return CNorqString(platform::CurrentDirectory());
    if (command == "mktemp")
        return UniqueName(argument);
    if (command == "rename") {
        const size_t feed = argument.find('\n');
        if (feed == CNorqString::npos)
            return CNorqString();
        const CNorqString from(argument.substr(0, feed)), to(argument.substr(feed + 1));
        return Flag(MoveFileNoReplace(Utf8(from), Utf8(to)));
    }
    return CNorqString();
}

// The folders of getstddirectory by name (compared without regard to case).
CNorqString StandardFolder(CCorvelExecuter* executer, TreeNode* callNode, CNorqString name) {
    for (char& c : name)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const auto special = [](const char* symbol) {
        CNorqString dir;
        if (!CPathFinder::GetSpecialDir(dir, symbol, false) || dir.empty())
            return CNorqString();
        return WithSlash(dir);
    };
    if (name == "WINDOWS")
        return special("WINDOWS");
    if (name == "SYSTEM")
        return special("SYSTEM");
    if (name == "TEMP")
        return special("TEMP");
    if (name == "CURRENT")
        return special("CURRENT");
    if (name == "PROGRAM") {
        CNorqString folder = GetApp()->GetProgramFolder();
        if (ArgCount(callNode) > 1 && EvalBoolArg(executer, callNode, 2, false)) {
            // The long form: every component in its case on disk.
            CFilePath path(folder, 0);
            if (path.MakeLongPath())
                folder = path.GetPath();
        }
        return WithSlash(folder);
    }
    // Linux paths have no short form: both program forms are the folder.
    if (name == "PROGRAM_SHORT" || name == "PROGRAM_UTF8")
        return GetApp()->GetProgramFolderWithSlash();
    if (name == "USER_APPDATA")
        return GetAppDataFolder(false);
    if (name == "COMMON_APPDATA")
        return GetAppDataFolder(true);
    return CNorqString();
}

// write's text of a value.
std::string ValueText(const CVVal& value, CCorvelExecuter* executer) {
    if (value.IsBool())
        return value.ToBool() ? "true" : "false";
    if (value.IsString() || value.IsInt() || value.IsDouble())
        return value.GetString(executer);
    std::ostringstream text;
    CVVal::CorvelValueToText(text, value);
    return text.str();
}

} // namespace

// read and readfile: the text up to the first zero byte.
QVB_USER_FN(readfile) {
    const CNorqString path = Text(executer, callNode, 1);
    CNorqString text;
    if (!ReadFileToString(path, text))
        Log() << "[readfile: cannot read '" << path << "']\n" << LogFlushIfEnabled;
    callNode->GetResult().SetString(text);
}

QVB_USER_FN(writefile) {
    const size_t count = ArgCount(callNode);
    if (count < 2)
        return;
    const CNorqString path = Text(executer, callNode, 1);
    const CNorqString data = Text(executer, callNode, 2);
    CNorqString mode = count > 2 ? Text(executer, callNode, 3) : CNorqString();
    mode.MakeLower();
    bool ok = false;
    if (FILE* file = OpenFileUtf8(path, mode == "a" ? "ab" : "wb")) {
        ok = fwrite(data.data(), 1, data.size(), file) == data.size();
        ok = fclose(file) == 0 && ok;
    }
    if (!ok)
        Log() << "[writefile: cannot write '" << path << "']\n" << LogFlushIfEnabled;
    callNode->SetResult(CVVal::FromBool(ok));
}

QVB_USER_FN(write) {
    const CNorqString path = Text(executer, callNode, 1);
    FILE* file = OpenFileUtf8(path, "wb");
    if (!file) {
        std::cerr << "could not open file :" << path << " for writing\n" << std::flush;
        return;
    }
    const std::string text = ValueText(executer->EvalArg(callNode, 2), executer);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// The size in bytes, also past 2 GiB (then as a number); 0 when the file
// cannot be opened.
QVB_USER_FN(GetFileSize) {
    const CNorqString path = Expanded(Text(executer, callNode, 1));
    int64_t size = 0;
    if (FILE* file = OpenFileUtf8(path, "rb")) {
        // A folder opens on Linux but has no size of its own.
        struct stat st;
        if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && fseeko(file, 0, SEEK_END) == 0)
            size = ftello(file);
        fclose(file);
    }
    if (size < 0)
        size = 0;
    if (size <= std::numeric_limits<int32_t>::max())
        callNode->GetResult().SetInt(static_cast<int32_t>(size));
    else
        callNode->GetResult().SetDouble(static_cast<double>(size));
}

QVB_USER_FN(getstddirectory) {
    const CNorqString name = Text(executer, callNode, 1);
    callNode->GetResult().SetString(StandardFolder(executer, callNode, name));
}

QVB_USER_FN(filecommand) {
    const CNorqString command = Text(executer, callNode, 1);
    const CNorqString argument = Text(executer, callNode, 2);
    callNode->GetResult().SetString(FileCommand(command, argument));
}

QVB_USER_FN(deletefiles) {
    const CNorqString pattern = Text(executer, callNode, 1);
    const double age = Number(executer->EvalArg(callNode, 2));
    int64_t seconds = -1;
    if (age >= 0 && age < 9.2e18)
        seconds = static_cast<int64_t>(age);
    else if (age >= 9.2e18)
        seconds = std::numeric_limits<int64_t>::max();
    const int deleted = DeleteFilesOlderThan(Utf8(pattern), seconds);
    if (deleted < 0)
        Log() << "[deletefiles: refused pattern '" << pattern << "']\n" << LogFlushIfEnabled;
    callNode->GetResult().SetInt(deleted);
}

// With fail-if-exists the target is created exclusively, so an existing one
// is never touched.
QVB_USER_FN(copyfile) {
    const CNorqString source = Expanded(Text(executer, callNode, 1));
    const CNorqString target = Expanded(Text(executer, callNode, 2));
    const bool failIfExists = executer->EvalArg(callNode, 3).ToBool();
    callNode->GetResult().SetInt(CopyFileUtf8(Utf8(source), Utf8(target), failIfExists) ? 1 : 0);
}

QVB_USER_FN(movefile) {
    const CNorqString source = Text(executer, callNode, 1);
    const CNorqString target = Text(executer, callNode, 2);
    callNode->GetResult().SetInt(MoveFileNoReplace(Utf8(source), Utf8(target)) ? 1 : 0);
}

QVB_USER_FN(fileexists) {
    callNode->SetResult(CVVal::FromBool(FileExists(Utf8(Text(executer, callNode, 1)))));
}

// The matches of the pattern as the array L[0], L[1] ... below the path,
// replacing what was there; "." and ".." are left out.
QVB_USER_FN(getdirectory) {
    const CNorqString pattern = Text(executer, callNode, 1);
    const CNorqString list = SessionPath(executer, Text(executer, callNode, 2));
    Store().Delete(list);
    CNorqString native = pattern;
    RepairUtf8(native);
    std::vector<platform::FileInfo> entries;
    if (native.empty() || !platform::ListDirectory(native, entries))
        return;
    int index = 0;
    for (const platform::FileInfo& e : entries) {
        if (e.name == "." || e.name == "..")
            continue;
        const CNorqString item = FormatIndexedPath(list, index++);
        const auto key = [&item](const char* name) {
            CNorqString address = item;
            AppendStoragePath(address, name);
            return address;
        };
        Store().SetString(key("FILENAME"), CNorqString(e.name));
        Store().SetInt(key("IS_DIRECTORY"), (e.attributes & platform::kAttrDirectory) ? 1 : 0);
        Store().SetString(key("CREATION_TIME"), LocalTimeText(e.creationTime));
        Store().SetString(key("LAST_WRITE_TIME"), LocalTimeText(e.lastWriteTime));
        Store().SetString(key("LAST_ACCESS_TIME"), LocalTimeText(e.lastAccessTime));
        Store().SetDouble(key("LENGTH"), static_cast<double>(e.size));
        Store().SetInt(key("IS_READ_ONLY"), (e.attributes & platform::kAttrReadOnly) ? 1 : 0);
    }
}

void RegisterFileFunctions() {
    AddBuiltin<QVBUserFn_readfile>("readfile", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_readfile>("read", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_writefile>("writefile", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_write>("write", kVoid, 2);
    AddBuiltin<QVBUserFn_GetFileSize>("GetFileSize", kReturnsValue, 1, false);
    AddBuiltin<QVBUserFn_getstddirectory>("getstddirectory", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_filecommand>("filecommand", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_deletefiles>("deletefiles", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_copyfile>("copyfile", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_movefile>("movefile", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_fileexists>("fileexists", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_getdirectory>("getdirectory", kVoid, 2);
}

} // namespace QVB
