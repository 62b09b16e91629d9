// The script class FindFiles: a walk over the entries of a folder that
// match a wildcard pattern (CUtf8FindFiles), with the current entry's name,
// path, attributes, size and times. Without a current entry (no search, or
// the search closed) the tests answer false, the texts "" and the numbers 0.
#include "foundation/find_files.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"

namespace QVB {

namespace {

class Bind_Utf8FindFiles final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

private:
    void Close() { m_find.CloseSearch(); }
    // Sizes and times reach the script as numbers.
    long long GetLength() const { return static_cast<long long>(m_find.GetFileSize()); }
    long long GetLastWriteTime() const { return Time(&CUtf8FindFiles::GetLastWriteTime); }
    long long GetLastAccessTime() const { return Time(&CUtf8FindFiles::GetLastAccessTime); }
    long long GetCreationTime() const { return Time(&CUtf8FindFiles::GetCreationTime); }
    long long Time(bool (CUtf8FindFiles::*getter)(int64_t&) const) const {
        int64_t seconds = 0;
        return (m_find.*getter)(seconds) ? seconds : 0;
    }

    CUtf8FindFiles m_find;
    Bind_Utf8FindFiles* m_self = this;
};

bool Bind_Utf8FindFiles::CreateInstance(bool refill) {
    if (refill)
        return true;
    SetValue(new QVBValue<Bind_Utf8FindFiles*>(&m_self, false), false);
    using B = Bind_Utf8FindFiles;
    using F = CUtf8FindFiles;
    F* f = &m_find;
    AddMethod("close", 0, MakeFunctor(this, &B::Close));
    AddMethod("findFile", 1, MakeFunctor(f, &F::FindFirst));
    AddMethod("findNextFile", 0, MakeFunctor(f, &F::FindNext));
    AddMethod("isDots", 0, MakeFunctor(f, &F::IsDots));
    AddMethod("isDirectory", 0, MakeFunctor(f, &F::IsDirectory));
    AddMethod("isSystem", 0, MakeFunctor(f, &F::IsSystem));
    AddMethod("isHidden", 0, MakeFunctor(f, &F::IsHidden));
    AddMethod("isNormal", 0, MakeFunctor(f, &F::IsNormal));
    AddMethod("isArchived", 0, MakeFunctor(f, &F::IsArchived));
    AddMethod("isReadOnly", 0, MakeFunctor(f, &F::IsReadOnly));
    AddMethod("isCompressed", 0, MakeFunctor(f, &F::IsCompressed));
    AddMethod("isEncrypted", 0, MakeFunctor(f, &F::IsEncrypted));
    AddMethod("getLength", 0, MakeFunctor(this, &B::GetLength));
    AddMethod("getFileName", 0, MakeFunctor(f, &F::GetFileName));
    AddMethod("getFilePath", 0, MakeFunctor(f, &F::GetFullPath));
    AddMethod("getLastWriteTime", 0, MakeFunctor(this, &B::GetLastWriteTime));
    AddMethod("getLastAccessTime", 0, MakeFunctor(this, &B::GetLastAccessTime));
    AddMethod("getCreationTime", 0, MakeFunctor(this, &B::GetCreationTime));
    return true;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_Utf8FindFiles());
}

} // namespace

void RegisterFindFilesClass(ClassRegistry& registry) {
    registry.RegisterClass("FindFiles", Factory);
}

} // namespace QVB
