// The script class FileName: a path held as UTF-16 text (at most 259
// units), with its parts, conversions, tests and file operations, and 40-odd
// static methods that do the same on a path given as the first argument.
// Restricted evaluation cannot create it or call its statics. getWebPath and
// getLocalPath map between files and URL paths through the HTTP server's
// document root and aliases (foundation/document_root.h).
//
// Paths are Windows texts or Linux paths: "\" and "/" both separate, joins
// insert "/", and a name that does not exist as written is found without
// regard to case when the file system is reached. The path a script reads
// back keeps the form the script gave. A path that names an existing folder
// gains a trailing "/".
//
// isCriticalPath guards the deletes: only paths strictly inside the
// program's folder, the temporary folders or the home folder may be
// deleted, compared after "." and ".." are folded and symbolic links are
// resolved.
#pragma once

#include "foundation/norq_string.h"
#include "script/bindings/object_bind.h"

#include <string>

namespace QVB {

// The path and what the methods do with it; the statics work on a
// temporary one.
class FileNamePath {
public:
    static constexpr size_t kMaxLength = 259;

    FileNamePath() = default;
    explicit FileNamePath(const CNorqString& utf8) { SetParts(utf8, {}, {}); }

    // Algorithm of the setters: join, then normalise.
    void SetParts(const CNorqString& dir, const CNorqString& name, const CNorqString& ext);
    void SetDir(const CNorqString& dir);
    void SetName(const CNorqString& name);
    void SetFullName(const CNorqString& fullName);
    void SetExt(const CNorqString& ext);
    void AppendDir(const CNorqString& dir);
    void RemoveLastDir();
    // Replaces the path by a text (normalised); longer than the limit
    // empties it.
    void Assign(const CNorqString& utf8);

    const std::u16string& Wide() const { return m_path; }
    // The path itself, for the native value holder.
    std::u16string& WideForHolder() { return m_path; }
    CNorqString Utf8() const;
    CNorqString GetDir() const;
    CNorqString GetName() const;
    CNorqString GetFullName() const;
    CNorqString GetExt() const;
    CNorqString GetUrl() const;

    bool IsAbsolute() const;
    bool MakeAbsolute(bool plainFullPath);
    bool MakeRelativeTo(const CNorqString& base);
    bool MakeRelative();
    bool MakeShortPath();
    bool MakeOSPath();

    // The status bits of CFilePath (0 when the path does not exist).
    uint16_t Mode() const;
    bool FileExists() const { return Mode() & 0x8000; }
    bool DirExists() const { return Mode() & 0x4000; }
    bool IsDir() const;
    bool IsDirReadable() const { return (Mode() & 0x4100) == 0x4100; }
    bool IsDirWritable() const;
    bool IsFileReadable() const;
    bool IsFileWritable() const;
    double GetSize() const;
    double GetAccessTime() const;
    double GetModTime() const;
    double GetCreateTime() const;

    bool CreateDir() const;
    bool RenameTo(const CNorqString& newName);
    // copy (move false) or move; on success the path becomes the target.
    bool CopyOrMoveTo(const CNorqString& target, bool overwrite, bool move);
    bool ChMod(bool writable) const;

private:
    struct Split {
        std::u16string drive, dir, name, ext;
    };
    Split SplitPath() const;
    void Normalize();
    void Join(const std::u16string& dir, const std::u16string& name, const std::u16string& ext);

    std::u16string m_path;
};

// rename(2) of Windows-style paths that refuses an existing target, after
// giving the source write access.
bool RenamePath(const CNorqString& source, const CNorqString& target);

// True unless the path lies strictly inside one of the folders scripts may
// change (see above); true without a path.
bool IsCriticalPath(const CNorqString& path);

// The folders the statics name.
CNorqString FileNameSysTempDir();
CNorqString FileNameTempDir();
CNorqString FileNameHomeDir();
CNorqString FileNameSpecialDir(int csidl);

class Bind_FileName final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;
    const FileNamePath& Path() const { return m_path; }

private:
    void Set(ArgSymt& args);
    void SetDir(const CNorqString& dir) { m_path.SetDir(dir); }
    void SetName(const CNorqString& name) { m_path.SetName(name); }
    void SetFullName(const CNorqString& name) { m_path.SetFullName(name); }
    void SetExt(const CNorqString& ext) { m_path.SetExt(ext); }
    void AppendDir(const CNorqString& dir) { m_path.AppendDir(dir); }
    void RemoveLastDir() { m_path.RemoveLastDir(); }
    std::u16string Get() const { return m_path.Wide(); }
    CNorqString GetDir() const { return m_path.GetDir(); }
    CNorqString GetName() const { return m_path.GetName(); }
    CNorqString GetFullName() const { return m_path.GetFullName(); }
    CNorqString GetExt() const { return m_path.GetExt(); }
    CVVal GetUrl() { return CVVal(std::string(m_path.GetUrl())); }
    CVVal GetWebPath(ArgSymt& args);
    CVVal GetLocalPath(ArgSymt& args);
    bool IsAbsolute() const { return m_path.IsAbsolute(); }
    bool MakeAbsolute(ArgSymt& args);
    bool MakeRelative() { return m_path.MakeRelative(); }
    bool MakeRelativeTo(const CNorqString& base) { return m_path.MakeRelativeTo(base); }
    bool MakeShortPath() { return m_path.MakeShortPath(); }
    bool MakeOSPath() { return m_path.MakeOSPath(); }
    bool FileExists() const { return m_path.FileExists(); }
    bool DirExists() const { return m_path.DirExists(); }
    bool IsDir() const { return m_path.IsDir(); }
    bool IsDirReadable() const { return m_path.IsDirReadable(); }
    bool IsDirWritable() const { return m_path.IsDirWritable(); }
    bool IsFileReadable() const { return m_path.IsFileReadable(); }
    bool IsFileWritable() const { return m_path.IsFileWritable(); }
    double GetSize() const { return m_path.GetSize(); }
    double GetAccessTime() const { return m_path.GetAccessTime(); }
    double GetModTime() const { return m_path.GetModTime(); }
    double GetCreateTime() const { return m_path.GetCreateTime(); }
    CVVal IsCriticalPath(ArgSymt& args);
    bool CreateDir() const { return m_path.CreateDir(); }
    bool DeleteDir(ArgSymt& args);
    bool DeleteFile(ArgSymt& args);
    bool RenameTo(ArgSymt& args);
    bool CopyTo(ArgSymt& args);
    bool MoveTo(ArgSymt& args);
    bool ChMod(ArgSymt& args);
    CVVal GetTempFile(ArgSymt& args);
    CVVal RegisterTempFile(ArgSymt& args);
    CVVal RegisterTempDir(ArgSymt& args);

    FileNamePath m_path;
};

} // namespace QVB
