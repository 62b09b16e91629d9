// FileName: the path logic and the script values in and out of it.
#include "script/bindings/bind_filename.h"

#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/file_path.h"
#include "foundation/file_utils.h"
#include "foundation/hashes.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/symt.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVB {

namespace {

// Both separators count on every path, so texts written for Windows split in the same way as Linux
// ones.
bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::u16string ToWide(const CNorqString& utf8) {
    // Bytes that are not UTF-8 are taken as Latin-1.
    return CUtf8Conv(utf8, true).GetWide();
}

// FileNamePath has a member of the same name that hides this function, which is why its methods
// write QVB::Utf8.
CNorqString Utf8(const std::u16string& wide) {
    CNorqString out;
    WideToUtf8(wide, out);
    return out;
}

// Stops at one character, so the root "/" survives; "/tmp//" becomes "/tmp".
CNorqString WithoutTrailingSeparators(CNorqString text) {
    while (text.size() > 1 && platform::IsPathSeparator(text.back()))
        text.pop_back();
    return text;
}

// Gives the form that the direct system calls in this code need. An empty result means the path
// cannot be used, and the callers test for it before they touch the disk.
std::string Native(const CNorqString& path) {
    CNorqString p = path;
    RepairUtf8(p);
    return platform::ResolvePath(p);
}

// The cast selects the constructor for plain std::string, as CNorqString is a type of its own.
CVVal TextValue(const CNorqString& text) {
    return CVVal(static_cast<const std::string&>(text));
}

// The fallback stands in for a missing argument alone; a value that is present is converted,
// whatever its type.
bool ArgBool(ArgSymt& args, int i, bool fallback) {
    const CVVal* v = args.FindEntry(i);
    return v ? v->ToBool() : fallback;
}

} // namespace

// ---------------------------------------------------------------------
// Folders

CNorqString FileNameSysTempDir() {
    // TMPDIR goes before TEMP, and an empty variable counts as unset. Whether the folder exists is
    // not tested here.
    for (const char* name : {"TMPDIR", "TEMP"}) {
        const CNorqString value = GetEnvironmentVariableUtf8(name);
        if (!value.empty())
            return WithoutTrailingSeparators(value);
    }
    return "/tmp";
}

CNorqString FileNameTempDir() {
    CNorqString text;
    // Read from the store at each call, so a changed setting takes effect at once. Its text is
    // returned as configured, without trimming trailing separators.
    GetGlobalStore().GetString("CATALOG.HTMLTEMP", text);
    return text.empty() ? FileNameSysTempDir() : text;
}

CNorqString FileNameHomeDir() {
    return FileNameSpecialDir(40);
}

CNorqString FileNameSpecialDir(int csidl) {
    // Just the low byte selects the folder, so flags in higher bits do no harm: 32794 is 0x8000 +
    // 26 and is treated as 26. Unknown numbers give the empty path.
    switch (csidl & 0xFF) {
    case 40:
        return WithoutTrailingSeparators(GetEnvironmentVariableUtf8("HOME"));
    case 26: {
        const CNorqString folder = GetAppDataFolder(false);
        // Created when missing, as the shell does for its folders.
        if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return CNorqString();
        return folder;
    }
    // Unlike the user's folder above, this one is returned without trying to create it.
    case 35:
        return GetAppDataFolder(true);
    default:
        return CNorqString();
    }
}

// ---------------------------------------------------------------------
// Critical paths

bool IsCriticalPath(const CNorqString& path) {
    // The test answers true, critical, whenever it cannot show that a path lies in a permitted
    // place; DeleteDirPath and RegisterTemp refuse folders on that answer. An empty path is
    // therefore critical.
    if (path.empty())
        return true;
    CNorqString repaired = path;
    RepairUtf8(repaired);
    // What the HTTP server may send (below the document root's allowed
    // folders or an alias folder) is the catalogue's own.
    CNorqString url;
    if (FilePathToUrl(repaired, url))
        return false;
    // Target and folders go through the same canonical form, since the comparison below works on
    // plain text. A path without such a form stays critical.
    const std::string target = platform::CanonicalPath(repaired);
    if (target.empty())
        return true;
    // Collected anew at each call because the temporary folder can be changed in the store and the
    // others come partly from the environment.
    const CNorqString folders[] = {GetApp()->GetProgramFolder(), FileNameTempDir(),
                                   FileNameSysTempDir(), FileNameHomeDir()};
    for (const CNorqString& folder : folders) {
        if (folder.empty())
            continue;
        const std::string base = platform::CanonicalPath(folder);
        // The root folder would open every path: it never counts.
        if (base.empty() || base == "/")
            continue;
        // The folder itself does not count as inside, and the character after the prefix must be a
        // slash. With base "/tmp", "/tmp/a" passes, while "/tmp" is too short and "/tmpx/a" has an
        // "x" at index 4.
        if (target.size() > base.size() + 1 && target.compare(0, base.size(), base) == 0 &&
            target[base.size()] == '/')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------
// The path

FileNamePath::Split FileNamePath::SplitPath() const {
    // The four parts joined again give the path unchanged: "c:\dir\a.tar.gz" splits into "c:",
    // "\dir\", "a.tar" and ".gz". Nothing is looked up on the disk.
    Split s;
    std::u16string rest = m_path;
    if (rest.size() >= 2 && rest[1] == u':') {
        s.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    // The cut falls after the last separator, so dir keeps it and can be put in front of a name
    // directly.
    size_t cut = rest.find_last_of(u"\\/");
    if (cut != std::u16string::npos) {
        s.dir = rest.substr(0, cut + 1);
        rest.erase(0, cut + 1);
    }
    // Searched after the folders are cut off, so a dot in a folder name is no extension. A name
    // such as ".profile" is all extension, with an empty name part.
    const size_t dot = rest.rfind(u'.');
    if (dot != std::u16string::npos) {
        s.ext = rest.substr(dot);
        rest.erase(dot);
    }
    s.name = rest;
    return s;
}

// Keeps the two rules of m_path: it is no longer than kMaxLength, an overlong path becoming empty
// and not a cut one that would name another file; and an existing folder ends in a separator, if
// there is room for it. The second rule needs a look at the disk.
void FileNamePath::Normalize() {
    if (m_path.size() > kMaxLength) {
        m_path.clear();
        return;
    }
    if (m_path.empty() || IsSeparator(m_path.back()))
        return;
    if (DirExists() && m_path.size() < kMaxLength)
        m_path += u'/';
}

void FileNamePath::Join(const std::u16string& dir, const std::u16string& name,
                        const std::u16string& ext) {
    std::u16string path = dir;
    // Without name and extension the dir text is the whole path and gets no separator here;
    // Normalize adds one if it is a folder.
    if (!name.empty() || !ext.empty()) {
        // An empty dir gets no separator, as that would turn the relative "b.txt" into "/b.txt".
        if (!path.empty() && !IsSeparator(path.back()))
            path += u'/';
        path += name;
        // The extension may come with or without its dot: "/a", "b" and "txt" or ".txt" both give
        // "/a/b.txt".
        if (!ext.empty() && ext[0] != u'.')
            path += u'.';
        path += ext;
    }
    m_path = path.size() > kMaxLength ? std::u16string() : path;
    Normalize();
}

void FileNamePath::SetParts(const CNorqString& dir, const CNorqString& name,
                            const CNorqString& ext) {
    Join(ToWide(dir), ToWide(name), ToWide(ext));
}

// No length check is needed before the assignment, because Normalize empties a path that is too
// long.
void FileNamePath::Assign(const CNorqString& utf8) {
    m_path = ToWide(utf8);
    Normalize();
}

// The old name and extension are read while the arguments are built, before Join overwrites
// m_path. If the path is a folder both are empty, and the new dir replaces all of it.
void FileNamePath::SetDir(const CNorqString& dir) {
    Join(ToWide(dir), ToWide(GetName()), ToWide(GetExt()));
}

// For a folder GetDir is the whole path, so the name is placed inside it: "/tmp/" with the name
// "a" becomes "/tmp/a".
void FileNamePath::SetName(const CNorqString& name) {
    Join(ToWide(GetDir()), ToWide(name), ToWide(GetExt()));
}

// The empty extension drops the old one; dots in the new name are kept as part of it, so "c.txt"
// needs no splitting.
void FileNamePath::SetFullName(const CNorqString& fullName) {
    Join(ToWide(GetDir()), ToWide(fullName), std::u16string());
}

// An empty text removes the extension, dot included: "/a/b.txt" becomes "/a/b".
void FileNamePath::SetExt(const CNorqString& ext) {
    Join(ToWide(GetDir()), ToWide(GetName()), ToWide(ext));
}

// The new folder goes between the present folder and the file name: "/a/b.txt" with "c" gives
// "/a/c/b.txt". The texts are joined directly, relying on the separator at the end of GetDir.
void FileNamePath::AppendDir(const CNorqString& dir) {
    Join(ToWide(GetDir()) + ToWide(dir), ToWide(GetName()), ToWide(GetExt()));
}

void FileNamePath::RemoveLastDir() {
    std::u16string dir = ToWide(GetDir());
    if (dir.empty())
        return;
    // Takes off the closing separator so that the split sees the last folder as a name:
    // "/a/b/f.txt" has the dir "/a/b/", cut to "/a/b", which splits into "/a/" and "b"; the result
    // is "/a/f.txt".
    dir.pop_back();
    FileNamePath parent;
    // Set directly and not through Assign: Normalize would put the separator back on an existing
    // folder, and the split would then remove nothing.
    parent.m_path = dir;
    const Split s = parent.SplitPath();
    const std::u16string name = ToWide(GetName()), ext = ToWide(GetExt());
    Join(s.drive + s.dir, name, ext);
}

CNorqString FileNamePath::Utf8() const {
    return QVB::Utf8(m_path);
}

// A closing separator is enough, even for a folder that does not exist yet; without one the disk
// decides. The getters for dir, name and extension depend on this answer.
bool FileNamePath::IsDir() const {
    return (!m_path.empty() && IsSeparator(m_path.back())) || DirExists();
}

// A folder is its own dir, whole and not its parent; for a file it is the part up to and including
// the last separator.
CNorqString FileNamePath::GetDir() const {
    if (IsDir())
        return Utf8();
    const Split s = SplitPath();
    return QVB::Utf8(s.drive + s.dir);
}

// Empty for a folder, so that GetDir, GetName and GetExt together never count a part twice.
CNorqString FileNamePath::GetName() const {
    return IsDir() ? CNorqString() : QVB::Utf8(SplitPath().name);
}

CNorqString FileNamePath::GetFullName() const {
    if (IsDir())
        return CNorqString();
    const Split s = SplitPath();
    return QVB::Utf8(s.name + s.ext);
}

CNorqString FileNamePath::GetExt() const {
    if (IsDir())
        return CNorqString();
    const std::u16string ext = SplitPath().ext;
    // The split keeps the dot, but scripts get the extension without it, "gz" for "a.tar.gz"; Join
    // adds the dot again.
    return QVB::Utf8(ext.empty() ? ext : ext.substr(1));
}

CNorqString FileNamePath::GetUrl() const {
    CNorqString path = Utf8();
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // A relative path has no place in a file URL and is returned with its slashes changed but
    // without a scheme.
    if (!IsAbsolute())
        return path;
    // A Linux path brings its own leading "/"; a drive path gets one.
    return CNorqString(path[0] == '/' ? "file://" : "file:///") + path;
}

bool FileNamePath::IsAbsolute() const {
    if (m_path.empty())
        return false;
    // A leading separator or a drive letter will do, so both the Linux and the Windows form are
    // accepted.
    return IsSeparator(m_path[0]) || (m_path.size() >= 2 && m_path[1] == u':');
}

// The flag chooses between the plain full path and the long form. If the long form cannot be made
// the path stays as it is, and the answer tells whether it was absolute already.
bool FileNamePath::MakeAbsolute(bool plainFullPath) {
    if (m_path.empty())
        return false;
    CFilePath file(Utf8(), 0);
    if (plainFullPath)
        file.MakeAbsolute();
    else if (!file.MakeLongPath())
        return IsAbsolute();
    // A result over the limit empties the path, and the check at the end then answers false.
    m_path = file.GetPathWide().size() > kMaxLength ? std::u16string() : file.GetPathWide();
    Normalize();
    return IsAbsolute();
}

bool FileNamePath::MakeRelativeTo(const CNorqString& base) {
    CNorqString relative;
    // On failure the path is left untouched. The result is built in a separate text for that
    // reason and assigned at the end.
    if (m_path.empty() || !MakeRelativePath(base, Utf8(), relative))
        return false;
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    Assign(relative);
    return true;
}

bool FileNamePath::MakeRelative() {
    // The base is the program folder in its form with a closing slash.
    return MakeRelativeTo(GetApp()->GetProgramFolderWithSlash());
}

bool FileNamePath::MakeShortPath() {
    CNorqString shortPath;
    // The length is tested before the assignment, in wide characters as kMaxLength counts them;
    // otherwise Normalize would empty the path while the method reported success.
    if (!GetShortPathUtf8(Utf8(), shortPath) || ToWide(shortPath).size() > kMaxLength)
        return false;
    Assign(shortPath);
    return true;
}

bool FileNamePath::MakeOSPath() {
    // An absolute path is made a plain full path; a relative one is expressed relative to the
    // current folder and so stays relative.
    return IsAbsolute() ? MakeAbsolute(true) : MakeRelativeTo(".");
}

uint16_t FileNamePath::Mode() const {
    // An empty path has no mode bits at all, so it passes no test for a file or folder kind.
    if (m_path.empty())
        return 0;
    return CFilePath(m_path, CFilePath::kFileReadable).GetMode();
}

bool FileNamePath::IsDirWritable() const {
    return !m_path.empty() && CFilePath(m_path, 0).CanWriteDirectory();
}

bool FileNamePath::IsFileReadable() const {
    return !m_path.empty() && CFilePath(m_path, CFilePath::kFileReadable).IsReadable();
}

bool FileNamePath::IsFileWritable() const {
    return !m_path.empty() && CFilePath(m_path, 0).IsWritable();
}

double FileNamePath::GetSize() const {
    platform::FileInfo info;
    // -1 tells an unreadable or missing file from an empty one, whose size is 0. The double holds
    // sizes exactly up to 2^53 bytes.
    if (!IsFileReadable() || !platform::GetFileInfo(Utf8(), info))
        return -1;
    return double(info.size);
}

double FileNamePath::GetAccessTime() const {
    platform::FileInfo info;
    // A failure gives 0 here and in the next two methods, not -1 as for the size. Readability is
    // not asked for, since the information call is enough.
    return !m_path.empty() && platform::GetFileInfo(Utf8(), info) ? double(info.lastAccessTime)
                                                                  : 0;
}

double FileNamePath::GetModTime() const {
    platform::FileInfo info;
    return !m_path.empty() && platform::GetFileInfo(Utf8(), info) ? double(info.lastWriteTime)
                                                                  : 0;
}

double FileNamePath::GetCreateTime() const {
    platform::FileInfo info;
    return !m_path.empty() && platform::GetFileInfo(Utf8(), info) ? double(info.creationTime) : 0;
}

bool FileNamePath::CreateDir() const {
    return !m_path.empty() && MakeDirectoryUtf8(CUtf8Conv(m_path)) == 0;
}

bool FileNamePath::ChMod(bool writable) const {
    // The flags are opposite: the script says writable, the platform call expects read-only.
    return !m_path.empty() && platform::SetReadOnly(Native(Utf8()), !writable);
}

bool RenamePath(const CNorqString& source, const CNorqString& target) {
    const std::string from = Native(source), to = Native(target);
    if (from.empty() || to.empty())
        return false;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link is recognised and left alone; otherwise
    // the protection of the file it points to could be changed.
    if (lstat(from.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        platform::SetReadOnly(from, false);
    return MoveFileNoReplace(CUtf8Conv(source, false), CUtf8Conv(target, false), false);
}

bool FileNamePath::RenameTo(const CNorqString& newName) {
    // The new name is appended to the folder of the path, so "/a/b.txt" renamed to "c.txt" becomes
    // "/a/c.txt". The object follows only when the rename has worked.
    const CNorqString target = GetDir() + newName;
    if (!RenamePath(Utf8(), target))
        return false;
    Assign(target);
    return true;
}

bool FileNamePath::CopyOrMoveTo(const CNorqString& targetText, bool overwrite, bool move) {
    CFilePath source(Utf8(), 0), target(targetText, 0);
    CNorqString targetPath = targetText;
    // A file aimed at an existing folder goes into it under its own name: "/a/f.txt" to "/b" means
    // "/b/f.txt". A source that is itself a folder does not get this completion.
    if ((target.GetMode() & CFilePath::kModeDirectory) &&
        (source.GetMode() & CFilePath::kModeRegular)) {
        if (!platform::IsPathSeparator(targetPath.back()))
            targetPath += "/";
        targetPath += source.GetFileName();
        // From here on target stands for the final file; without this step the overwrite test
        // below would look at the folder.
        target.SetPath(targetPath, true);
    }
    const std::string from = Native(Utf8()), to = Native(targetPath);
    if (from.empty() || to.empty())
        return false;
    bool ok;
    if (!move) {
        ok = CopyFileUtf8(CUtf8Conv(Utf8(), false), CUtf8Conv(targetPath, false), !overwrite);
        // The finished copy is made writable, so a copy of a write-protected file can be edited.
        if (ok)
            platform::SetReadOnly(to, false);
    } else {
        // The move refuses an existing target, so overwriting means deleting it first. Only a
        // regular file is deleted, and only if it is not the source itself; moving a file onto its
        // own path would otherwise destroy it.
        if (overwrite && (target.GetMode() & CFilePath::kModeRegular) &&
            CFilePath::CompareFilePaths(source.GetPathWide(), target.GetPathWide()) != 0) {
            platform::SetReadOnly(to, false);
            unlink(to.c_str());
        }
        // As on Windows an existing target is refused; across file systems
        // a file is copied and its source removed.
        ok = MoveFileNoReplace(CUtf8Conv(Utf8(), false), CUtf8Conv(targetPath, false));
    }
    // After a copy as well as a move the object stands for the target, in the text the caller
    // gave; after a failure it keeps the source.
    if (ok)
        Assign(targetText);
    return ok;
}

// ---------------------------------------------------------------------
// Static methods

namespace {

// The deletes and registrations behind the static and instance forms.
bool DeleteDirPath(const CNorqString& path, bool recursive) {
    // The refusal comes before any deletion, so a critical folder loses nothing, not even with the
    // recursive flag set.
    if (IsCriticalPath(path))
        return false;
    return DeleteDirectory(CUtf8Conv(path, true), true, recursive) == 0;
}

bool DeleteFilePath(const CNorqString& path, bool wipe) {
    // The empty path is refused before the call; wipe is passed on, and a result of 0 counts as
    // success.
    return !path.empty() && DeleteFileUtf8(CUtf8Conv(path, true), wipe) == 0;
}

bool RegisterTemp(const CNorqString& path, bool folder) {
    CTmpFiles* files = GetApp()->GetTmpFiles();
    if (!files || (folder && IsCriticalPath(path)))
        return false;
    CNorqString shortPath;
    // Registration prefers the short form, but does not depend on it: when none can be had, the
    // path is registered as given.
    if (!GetShortPathUtf8(path, shortPath))
        shortPath = path;
    return folder ? files->RegisterDirectory(shortPath)
                  : files->AddFile(shortPath, QV_TMP_DEFAULT_SET);
}

// The static methods build a passing path object from their first argument, so they follow the
// same rules as the instance methods.
FileNamePath PathArg(ArgSymt& args) {
    return FileNamePath(ArgText(args, 0));
}

CVVal BoolValue(bool b) {
    return CVVal::FromBool(b);
}

// The simple static methods are stamped out of three patterns, for texts, yes/no answers and
// numbers. The yes/no pattern answers false without an argument before any path is built. Each
// macro is undefined again after its last use.
#define PATH_TEXT_STATIC(Fn, Call)                                                                \
    CVVal Fn(ArgSymt& args) {                                                                     \
        const FileNamePath p = PathArg(args);                                                     \
        return TextValue(p.Call());                                                               \
    }
PATH_TEXT_STATIC(StaticGetUrl, GetUrl)
PATH_TEXT_STATIC(StaticGetDir, GetDir)
PATH_TEXT_STATIC(StaticGetName, GetName)
PATH_TEXT_STATIC(StaticGetFullName, GetFullName)
PATH_TEXT_STATIC(StaticGetExt, GetExt)
#undef PATH_TEXT_STATIC

#define PATH_VALUE_STATIC(Fn, Call)                                                               \
    CVVal Fn(ArgSymt& args) {                                                                     \
        if (!args.FindEntry(0))                                                                        \
            return BoolValue(false);                                                              \
        const FileNamePath p = PathArg(args);                                                     \
        return CVVal::FromBool(p.Call());                                                         \
    }
PATH_VALUE_STATIC(StaticFileExists, FileExists)
PATH_VALUE_STATIC(StaticDirExists, DirExists)
PATH_VALUE_STATIC(StaticIsDirReadable, IsDirReadable)
PATH_VALUE_STATIC(StaticIsDirWritable, IsDirWritable)
PATH_VALUE_STATIC(StaticIsFileReadable, IsFileReadable)
PATH_VALUE_STATIC(StaticIsFileWritable, IsFileWritable)
PATH_VALUE_STATIC(StaticCreateDir, CreateDir)
#undef PATH_VALUE_STATIC

#define PATH_NUMBER_STATIC(Fn, Call)                                                              \
    CVVal Fn(ArgSymt& args) {                                                                     \
        const FileNamePath p = PathArg(args);                                                     \
        return CVVal(p.Call());                                                                   \
    }
PATH_NUMBER_STATIC(StaticGetSize, GetSize)
PATH_NUMBER_STATIC(StaticGetAccessTime, GetAccessTime)
PATH_NUMBER_STATIC(StaticGetModTime, GetModTime)
PATH_NUMBER_STATIC(StaticGetCreateTime, GetCreateTime)
#undef PATH_NUMBER_STATIC

CVVal StaticGetSpecialDir(ArgSymt& args) {
    // The selection is by number, as in FileNameSpecialDir; without an argument the answer is the
    // empty text.
    const CVVal* v = args.FindEntry(0);
    return TextValue(v ? FileNameSpecialDir(v->ToInt()) : CNorqString());
}

CVVal StaticGetProgDir(ArgSymt& args) {
    // A true argument asks for the form that ends in a slash, ready to have a name appended.
    return TextValue(ArgBool(args, 0, false) ? GetApp()->GetProgramFolderWithSlash()
                                             : GetApp()->GetProgramFolder());
}

CVVal StaticGetHomeDir(ArgSymt&) {
    return TextValue(FileNameHomeDir());
}

CVVal StaticGetAppDataDir(ArgSymt&) {
    // Through this number the folder is also created if it is missing.
    return TextValue(FileNameSpecialDir(26));
}

CVVal StaticGetTempDir(ArgSymt&) {
    return TextValue(FileNameTempDir());
}

CVVal StaticGetSysTempDir(ArgSymt&) {
    return TextValue(FileNameSysTempDir());
}

CVVal StaticGetAbsolutePath(ArgSymt& args) {
    FileNamePath p = PathArg(args);
    // An empty answer means that no absolute path came out, so the script need not test the text
    // itself.
    return TextValue(p.MakeAbsolute(ArgBool(args, 1, false)) ? p.Utf8() : CNorqString());
}

CVVal StaticGetRelativePath(ArgSymt& args) {
    if (!args.FindEntry(0))
        return TextValue(CNorqString());
    FileNamePath p = PathArg(args);
    // The results are not looked at: a path that cannot be made relative is unchanged in p, and
    // the script gets it back as it was.
    if (args.FindEntry(1))
        p.MakeRelativeTo(ArgText(args, 1));
    else
        p.MakeRelative();
    return TextValue(p.Utf8());
}

CVVal StaticGetShortPath(ArgSymt& args) {
    FileNamePath p = PathArg(args);
    return TextValue(p.MakeShortPath() ? p.Utf8() : CNorqString());
}

CVVal StaticGetOSPath(ArgSymt& args) {
    FileNamePath p = PathArg(args);
    return TextValue(p.MakeOSPath() ? p.Utf8() : CNorqString());
}

// The file below the document root, or below an alias folder, that a URL
// path names.
CNorqString LocalPathOf(CNorqString urlPath) {
    RepairUtf8(urlPath);
    // Both steps below expect a URL path with a leading slash, so "img/a.png" is looked up as
    // "/img/a.png".
    if (urlPath.empty() || urlPath[0] != '/')
        urlPath = CNorqString("/") + urlPath;
    CNorqString mapped;
    // An alias folder is already a full path (Linux paths begin with "/",
    // which the document-root step would take for a URL path).
    if (ResolveAliasPath(urlPath, mapped))
        return mapped;
    // Changes the text in place from a URL path to a file path below the document root.
    MakeDocumentPath(urlPath);
    return urlPath;
}

CVVal StaticGetLocalPath(ArgSymt& args) {
    return TextValue(LocalPathOf(ArgText(args, 0)));
}

CVVal StaticGetDocumentRoot(ArgSymt&) {
    return TextValue(GetDocumentRoot());
}

CVVal StaticGetWebPath(ArgSymt& args) {
    CNorqString path = ArgText(args, 0), url;
    RepairUtf8(path);
    if (!args.FindEntry(0) || !FilePathToUrl(path, url))
        return TextValue(CNorqString());
    // On request all leading slashes go, not just one, so that "/img/a.png" becomes the relative
    // "img/a.png".
    if (ArgBool(args, 1, false))
        while (!url.empty() && url[0] == '/')
            url.erase(0, 1);
    return TextValue(url);
}

CVVal StaticIsCriticalPath(ArgSymt& args) {
    // A missing path is treated like an empty one, as critical.
    if (!args.FindEntry(0))
        return BoolValue(true);
    return BoolValue(IsCriticalPath(PathArg(args).Utf8()));
}

// The manager's folder for its names: the catalogue's temporary folder
// when it names one, else the manager's own private folder.
CNorqString TempFileFolder(CTmpFiles& files) {
    CNorqString folder;
    GetGlobalStore().GetString("CATALOG.HTMLTEMP", folder);
    if (folder.empty())
        files.GetSystemTempDir(folder);
    return folder;
}

CVVal StaticGetTempFile(ArgSymt& args) {
    const int32_t n = args.Length();
    CTmpFiles* files = GetApp()->GetTmpFiles();
    if ((n != 1 && n != 2) || !files)
        return TextValue(CNorqString());
    // The folder is a setting of the shared manager, not an argument of the name call. It is
    // therefore set, used and put back, and the value to put back is fetched first.
    const CNorqString home = TempFileFolder(*files);
    CNorqString name;
    // If the wanted folder is refused, the manager still gets its usual folder back before the
    // empty answer.
    if (n == 2 && !files->SetTempDir(ArgText(args, 1))) {
        files->SetTempDir(home);
        return TextValue(CNorqString());
    }
    // Set explicitly even in the simple case, because the store may have named another folder
    // since the last call.
    if (n == 1)
        files->SetTempDir(home);
    files->CreateTempFileName(name, ArgText(args, 0));
    // Without this step later temporary names would land in the folder that one script asked for.
    files->SetTempDir(home);
    // The manager joins with "\"; scripts here get "/" as every join gives.
    const size_t cut = name.rfind('\\');
    // Changes the last backslash, and only if no slash follows it: "/tmp\ab" becomes "/tmp/ab",
    // while a backslash earlier in a folder name stays.
    if (cut != std::string::npos && name.find('/', cut) == std::string::npos)
        name[cut] = '/';
    return TextValue(name);
}

CVVal StaticRegisterTempFile(ArgSymt& args) {
    return BoolValue(args.FindEntry(0) && RegisterTemp(ArgText(args, 0), false));
}

CVVal StaticRegisterTempDir(ArgSymt& args) {
    return BoolValue(args.FindEntry(0) && RegisterTemp(ArgText(args, 0), true));
}

CVVal StaticGetDriveType(ArgSymt& args) {
    return CVVal(int32_t(GetDriveTypeOfPath(ArgText(args, 0))));
}

CVVal StaticDeleteDir(ArgSymt& args) {
    // The second argument allows deleting with contents and is false unless given.
    return BoolValue(args.FindEntry(0) && DeleteDirPath(ArgText(args, 0), ArgBool(args, 1, false)));
}

CVVal StaticDeleteFile(ArgSymt& args) {
    return BoolValue(args.FindEntry(0) && DeleteFilePath(ArgText(args, 0), ArgBool(args, 1, false)));
}

CVVal StaticRenameFile(ArgSymt& args) {
    if (args.Length() < 2)
        return BoolValue(false);
    // With the source "/a/b.txt" a target "c.txt" means "/a/c.txt"; a target with a separator or a
    // drive letter is taken as it stands.
    const CNorqString source = ArgText(args, 0);
    CNorqString target = ArgText(args, 1);
    // A bare new name stays in the old name's folder.
    if (target.find_first_of("\\/") == std::string::npos && !platform::HasDriveLetter(target))
        target = FileNamePath(source).GetDir() + target;
    return BoolValue(RenamePath(source, target));
}

CVVal CopyOrMove(ArgSymt& args, bool move) {
    if (args.Length() < 2)
        return BoolValue(false);
    FileNamePath p = PathArg(args);
    // Overwriting has to be asked for by the third argument; its default is false.
    return BoolValue(p.CopyOrMoveTo(ArgText(args, 1), ArgBool(args, 2, false), move));
}

CVVal StaticCopyFile(ArgSymt& args) {
    return CopyOrMove(args, false);
}

CVVal StaticMoveFile(ArgSymt& args) {
    return CopyOrMove(args, true);
}

CVVal StaticChMod(ArgSymt& args) {
    const int32_t n = args.Length();
    if (n < 1)
        return BoolValue(false);
    // The flag is the last argument, whatever their number; with the path alone the file is made
    // writable.
    const bool writable = n >= 2 ? ArgBool(args, n - 1, true) : true;
    return BoolValue(PathArg(args).ChMod(writable));
}

CVVal StaticDeleteFiles(ArgSymt& args) {
    if (!args.FindEntry(0))
        return CVVal(int32_t(0));
    const CVVal* age = args.FindEntry(1);
    // The age is read as unsigned 32-bit seconds and then widened, so it is never negative;
    // without it the limit is 0.
    const int64_t seconds = age ? int64_t(age->ToUInt32()) : 0;
    return CVVal(int32_t(DeleteFilesOlderThan(CUtf8Conv(ArgText(args, 0), true), seconds)));
}

CVVal StaticExpandEnvVars(ArgSymt& args) {
    return CVVal(ExpandEnvironmentVariables(ToWide(ArgText(args, 0))));
}

CVVal FileHash(ArgSymt& args, bool (*hash)(FILE*, CNorqString&)) {
    CNorqString out;
    FILE* file = args.FindEntry(0) ? OpenFileUtf8(ArgText(args, 0), "rb") : nullptr;
    // A missing argument, a file that does not open and a failed hash all give the empty text;
    // clearing drops anything the hash function may have written before it failed.
    if (!file || !hash(file, out))
        out.clear();
    return TextValue(out);
}

CVVal StaticGetMD5Hash(ArgSymt& args) {
    return FileHash(args, Md5HexOfFile);
}

CVVal StaticGetSHA2Hash(ArgSymt& args) {
    return FileHash(args, Sha256HexOfFile);
}

// Network drive connections do not exist here.
CVVal NetConnection(ArgSymt& args, int32_t needed) {
    // Too few arguments give the number 0, enough of them the system's text for an unsupported
    // operation, so a script can show it as the reason.
    if (args.Length() < needed)
        return CVVal(int32_t(0));
    return TextValue(platform::ErrorText(EOPNOTSUPP));
}

CVVal StaticAddNetConnection(ArgSymt& args) {
    return NetConnection(args, 3);
}

CVVal StaticCancelNetConnection(ArgSymt& args) {
    return NetConnection(args, 1);
}

void AddStatics(CVVal* classObject) {
    // Names listed twice, such as getProgDir and getAbsolutePath, are registered once for each
    // argument count they accept; -1 leaves the count to the function. getAliasDir is a second
    // name for getLocalPath.
    static const struct {
        const char* name;
        int argCount;
        QVBStaticArgsFunctor::Function function;
    } kStatics[] = {
        {"getSpecialDir", 1, StaticGetSpecialDir},
        {"getProgDir", 0, StaticGetProgDir},
        {"getProgDir", 1, StaticGetProgDir},
        {"getHomeDir", 0, StaticGetHomeDir},
        {"getAppDataDir", 0, StaticGetAppDataDir},
        {"getTempDir", 0, StaticGetTempDir},
        {"getSysTempDir", 0, StaticGetSysTempDir},
        {"getUrl", 1, StaticGetUrl},
        {"getDir", 1, StaticGetDir},
        {"getName", 1, StaticGetName},
        {"getFullName", 1, StaticGetFullName},
        {"getExt", 1, StaticGetExt},
        {"getAbsolutePath", 1, StaticGetAbsolutePath},
        {"getAbsolutePath", 2, StaticGetAbsolutePath},
        {"getRelativePath", -1, StaticGetRelativePath},
        {"getShortPath", 1, StaticGetShortPath},
        {"getOSPath", 1, StaticGetOSPath},
        {"getLocalPath", 1, StaticGetLocalPath},
        {"getAliasDir", 1, StaticGetLocalPath},
        {"getDocumentRoot", 0, StaticGetDocumentRoot},
        {"getWebPath", -1, StaticGetWebPath},
        {"getTempFile", -1, StaticGetTempFile},
        {"isCriticalPath", 1, StaticIsCriticalPath},
        {"registerTempFile", 1, StaticRegisterTempFile},
        {"registerTempDir", 1, StaticRegisterTempDir},
        {"getDriveType", 1, StaticGetDriveType},
        {"fileExists", 1, StaticFileExists},
        {"dirExists", 1, StaticDirExists},
        {"getSize", 1, StaticGetSize},
        {"getAccessTime", 1, StaticGetAccessTime},
        {"getModTime", 1, StaticGetModTime},
        {"getCreateTime", 1, StaticGetCreateTime},
        {"isDirReadable", 1, StaticIsDirReadable},
        {"isDirWritable", 1, StaticIsDirWritable},
        {"isFileReadable", 1, StaticIsFileReadable},
        {"isFileWritable", 1, StaticIsFileWritable},
        {"createDir", 1, StaticCreateDir},
        {"deleteDir", -1, StaticDeleteDir},
        {"deleteFile", -1, StaticDeleteFile},
        {"renameFile", -1, StaticRenameFile},
        {"copyFile", -1, StaticCopyFile},
        {"moveFile", -1, StaticMoveFile},
        {"chMod", -1, StaticChMod},
        {"deleteFiles", -1, StaticDeleteFiles},
        {"expandEnvVars", 1, StaticExpandEnvVars},
        {"getMD5Hash", 1, StaticGetMD5Hash},
        {"getSHA2Hash", 1, StaticGetSHA2Hash},
        {"addNetConnection", -1, StaticAddNetConnection},
        {"cancelNetConnection", -1, StaticCancelNetConnection},
    };
    for (const auto& s : kStatics)
        AddStaticMethod(classObject, s.name, s.argCount, MakeStaticFunctor(s.function));
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_FileName());
}

} // namespace

// ---------------------------------------------------------------------
// Instance methods

bool Bind_FileName::CreateInstance(bool refill) {
    // A refill adds nothing, so methods and value holder are set up a single time for the object.
    if (refill)
        return true;
    // The holder points at the path's own wide text, so changes by any method show up in the
    // object's value without an update step.
    SetValue(new QVBValue<std::u16string>(&m_path.WideForHolder(), false), false);
    using B = Bind_FileName;
    // The constructor and set are the same method, so an object can be given a new path later
    // under the same rules.
    AddMethod("FileName", -1, MakeArgsFunctor(this, &B::Set));
    AddMethod("set", -1, MakeArgsFunctor(this, &B::Set));
    AddMethod("setDir", 1, MakeFunctor(this, &B::SetDir));
    AddMethod("setName", 1, MakeFunctor(this, &B::SetName));
    AddMethod("setFullName", 1, MakeFunctor(this, &B::SetFullName));
    AddMethod("setExt", 1, MakeFunctor(this, &B::SetExt));
    AddMethod("appendDir", 1, MakeFunctor(this, &B::AppendDir));
    AddMethod("removeLastDir", 0, MakeFunctor(this, &B::RemoveLastDir));
    AddMethod("get", 0, MakeFunctor(this, &B::Get));
    AddMethod("getDir", 0, MakeFunctor(this, &B::GetDir));
    AddMethod("getName", 0, MakeFunctor(this, &B::GetName));
    AddMethod("getFullName", 0, MakeFunctor(this, &B::GetFullName));
    AddMethod("getExt", 0, MakeFunctor(this, &B::GetExt));
    AddMethod("getUrl", 0, MakeFunctor(this, &B::GetUrl));
    AddMethod("getWebPath", -1, MakeArgsFunctor(this, &B::GetWebPath));
    AddMethod("getLocalPath", -1, MakeArgsFunctor(this, &B::GetLocalPath));
    AddMethod("isAbsolute", 0, MakeFunctor(this, &B::IsAbsolute));
    AddMethod("makeAbsolute", -1, MakeArgsFunctor(this, &B::MakeAbsolute));
    AddMethod("makeRelative", 0, MakeFunctor(this, &B::MakeRelative));
    AddMethod("makeRelativeTo", 1, MakeFunctor(this, &B::MakeRelativeTo));
    AddMethod("makeShortPath", 0, MakeFunctor(this, &B::MakeShortPath));
    AddMethod("makeOSPath", 0, MakeFunctor(this, &B::MakeOSPath));
    AddMethod("fileExists", 0, MakeFunctor(this, &B::FileExists));
    AddMethod("dirExists", 0, MakeFunctor(this, &B::DirExists));
    AddMethod("isDir", 0, MakeFunctor(this, &B::IsDir));
    AddMethod("isDirReadable", 0, MakeFunctor(this, &B::IsDirReadable));
    AddMethod("isDirWritable", 0, MakeFunctor(this, &B::IsDirWritable));
    AddMethod("isFileReadable", 0, MakeFunctor(this, &B::IsFileReadable));
    AddMethod("isFileWritable", 0, MakeFunctor(this, &B::IsFileWritable));
    AddMethod("getSize", 0, MakeFunctor(this, &B::GetSize));
    AddMethod("getAccessTime", 0, MakeFunctor(this, &B::GetAccessTime));
    AddMethod("getModTime", 0, MakeFunctor(this, &B::GetModTime));
    AddMethod("getCreateTime", 0, MakeFunctor(this, &B::GetCreateTime));
    AddMethod("isCriticalPath", -1, MakeArgsFunctor(this, &B::IsCriticalPath));
    AddMethod("createDir", 0, MakeFunctor(this, &B::CreateDir));
    AddMethod("deleteDir", -1, MakeArgsFunctor(this, &B::DeleteDir));
    AddMethod("deleteFile", -1, MakeArgsFunctor(this, &B::DeleteFile));
    AddMethod("renameTo", -1, MakeArgsFunctor(this, &B::RenameTo));
    AddMethod("copyTo", -1, MakeArgsFunctor(this, &B::CopyTo));
    AddMethod("moveTo", -1, MakeArgsFunctor(this, &B::MoveTo));
    AddMethod("chMod", -1, MakeArgsFunctor(this, &B::ChMod));
    AddMethod("getTempFile", -1, MakeArgsFunctor(this, &B::GetTempFile));
    AddMethod("registerTempFile", -1, MakeArgsFunctor(this, &B::RegisterTempFile));
    AddMethod("registerTempDir", -1, MakeArgsFunctor(this, &B::RegisterTempDir));
    return true;
}

void Bind_FileName::Set(ArgSymt& args) {
    const int32_t n = args.Length();
    // With no argument or more than three the path stays as it is. A single argument goes in as
    // the dir part, which Join accepts as a complete path.
    if (n < 1 || n > 3)
        return;
    m_path.SetParts(ArgText(args, 0), ArgText(args, 1), ArgText(args, 2));
}

CVVal Bind_FileName::GetWebPath(ArgSymt& args) {
    // With an argument the instance form acts like the static one and ignores its own path;
    // several methods below follow the same pattern.
    if (args.Length() > 0)
        return StaticGetWebPath(args);
    CNorqString url;
    return TextValue(FilePathToUrl(m_path.Utf8(), url) ? url : CNorqString());
}

CVVal Bind_FileName::GetLocalPath(ArgSymt& args) {
    return TextValue(LocalPathOf(args.Length() > 0 ? ArgText(args, 0) : m_path.Utf8()));
}

bool Bind_FileName::MakeAbsolute(ArgSymt& args) {
    return m_path.MakeAbsolute(ArgBool(args, 0, false));
}

CVVal Bind_FileName::IsCriticalPath(ArgSymt& args) {
    // The qualification is needed because this method hides the free function of the same name.
    if (args.Length() == 0)
        return CVVal::FromBool(QVB::IsCriticalPath(m_path.Utf8()));
    return StaticIsCriticalPath(args);
}

bool Bind_FileName::DeleteDir(ArgSymt& args) {
    // The path is kept after the deletion, so the object can still be asked whether the folder is
    // gone.
    return DeleteDirPath(m_path.Utf8(), ArgBool(args, 0, false));
}

bool Bind_FileName::DeleteFile(ArgSymt& args) {
    return DeleteFilePath(m_path.Utf8(), ArgBool(args, 0, false));
}

bool Bind_FileName::RenameTo(ArgSymt& args) {
    // Requires an existing file, so the folder part used for the new name is the one that contains
    // it.
    if (!args.FindEntry(0) || !m_path.FileExists())
        return false;
    return m_path.RenameTo(ArgText(args, 0));
}

bool Bind_FileName::CopyTo(ArgSymt& args) {
    // The path must name an existing file. After success the object stands for the copy, so a
    // second copyTo starts from there.
    if (!args.FindEntry(0) || !m_path.FileExists())
        return false;
    return m_path.CopyOrMoveTo(ArgText(args, 0), ArgBool(args, 1, false), false);
}

bool Bind_FileName::MoveTo(ArgSymt& args) {
    if (!args.FindEntry(0) || !m_path.FileExists())
        return false;
    return m_path.CopyOrMoveTo(ArgText(args, 0), ArgBool(args, 1, false), true);
}

bool Bind_FileName::ChMod(ArgSymt& args) {
    const int32_t n = args.Length();
    // Here too the last argument is the flag, and a call without arguments makes the file
    // writable.
    return m_path.ChMod(n > 0 ? ArgBool(args, n - 1, true) : true);
}

CVVal Bind_FileName::GetTempFile(ArgSymt& args) {
    CVVal name = StaticGetTempFile(args);
    // The object takes over the new name; when none could be made the text is empty, and so is the
    // path afterwards.
    m_path.Assign(name.GetString());
    return name;
}

CVVal Bind_FileName::RegisterTempFile(ArgSymt& args) {
    if (args.Length() > 0)
        return StaticRegisterTempFile(args);
    // Without an argument the object's own path is registered, which fits a getTempFile call on
    // the same object just before.
    return CVVal::FromBool(RegisterTemp(m_path.Utf8(), false));
}

CVVal Bind_FileName::RegisterTempDir(ArgSymt& args) {
    if (args.Length() > 0)
        return StaticRegisterTempDir(args);
    // The folder form runs the critical-path test inside RegisterTemp, for the object's own path
    // just as for a given one.
    return CVVal::FromBool(RegisterTemp(m_path.Utf8(), true));
}

void RegisterFileNameClass(ClassRegistry& registry) {
    registry.RegisterClass("FileName", Factory, AddStatics);
}

} // namespace QVB
