// qvstorage_interface: typed access to one sub-tree of the data store.
//
// The object shares its root node (created when missing) for its whole
// life, so the node stays readable even after it left the tree. A path
// whose first keys hold "ROOT" is taken from the store's root instead,
// which is how a plug-in reads global settings through its session storage
// ("ROOT.CATALOG.CORVEL.SHOW_ERROR_MESSAGES").
#include "script/bindings/plugin_host/host_guard.h"
#include "script/bindings/plugin_host/host_interfaces.h"

#include "foundation/key_hash.h"
#include "foundation/key_path.h"

namespace QVB {

namespace {

const char kStorageName[] = "qvstorage_interface";

// A text value fitted into the buffer: true only when all of it did.
bool CopyFitting(const CNorqString& text, char* buffer, int32_t size) {
    return CopyTextOut(text, buffer, size) < size;
}

} // namespace

iqvstorage_impl::iqvstorage_impl(const CNorqString& rootPath) : m_rootPath(rootPath) {
    if (!QVSKeyList(m_rootPath.c_str()).empty())
        m_handler.Open(m_rootPath.c_str(), true);
}

iqvstorage_impl::~iqvstorage_impl() = default;

const char* iqvstorage_impl::GetClassName() {
    return kStorageName;
}

const char16_t* iqvstorage_impl::GetInterfaceVersion() {
    return u"1.01";
}

QVGeneralStorageMap* iqvstorage_impl::Resolve(const char* path, QVSKeyList& keys) {
    bool fromRoot = false;
    keys.Parse(path ? path : "", QVSKeyList::MODE_SCRIPT, false, true, &fromRoot);
    if (fromRoot || QVSKeyList(m_rootPath.c_str()).empty())
        return &GetGlobalStore();
    return m_handler.GetNode();
}

// Typed reads: a value of another type is read through its text; the out
// value is the type's zero when nothing is found.
template <class T> bool iqvstorage_impl::GetTyped(const char* path, T* out) {
    return HostGuard(false, [&] {
        if (!out)
            return false;
        *out = T();
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        T value = T();
        if (!node || !node->GetValue(keys, value))
            return false;
        *out = value;
        return true;
    });
}

// Typed writes: a value of the same type is changed in place, anything else
// replaced; missing nodes are made.
template <class T> bool iqvstorage_impl::SetTyped(const char* path, T value) {
    return HostGuard(false, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        return node && !keys.empty() && node->SetValue(keys, value);
    });
}

bool iqvstorage_impl::GetBool(const char* path, bool* out) {
    return GetTyped(path, out);
}

bool iqvstorage_impl::GetDouble(const char* path, double* out) {
    return GetTyped(path, out);
}

bool iqvstorage_impl::GetInt(const char* path, int32_t* out) {
    return GetTyped(path, out);
}

// The text reads: an empty buffer and false unless read finds a text, which
// is then copied by the text-out rule; true only when all of it fitted.
template <class F>
bool iqvstorage_impl::ReadText(const char* path, char* buffer, int32_t size, F&& read) {
    return HostGuard(false, [&] {
        if (!buffer || size <= 0)
            return false;
        buffer[0] = '\0';
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        if (!node || !read(*node, keys, m_text))
            return false;
        return CopyFitting(m_text, buffer, size);
    });
}

bool iqvstorage_impl::GetString(const char* path, char* buffer, int32_t size) {
    return ReadText(path, buffer, size,
                    [](QVGeneralStorageMap& node, const QVSKeyList& keys, CNorqString& text) {
                        return node.GetValueText(keys, text);
                    });
}

bool iqvstorage_impl::SetBool(const char* path, bool value) {
    return SetTyped(path, value);
}

bool iqvstorage_impl::SetDouble(const char* path, double value) {
    return SetTyped(path, value);
}

bool iqvstorage_impl::SetInt(const char* path, int32_t value) {
    return SetTyped(path, value);
}

bool iqvstorage_impl::SetString(const char* path, const char* text) {
    return HostGuard(false, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        m_text = text ? text : "";
        return node && !keys.empty() && node->SetValueText(keys, m_text);
    });
}

bool iqvstorage_impl::SetAlias(const char* path, const char* target) {
    return HostGuard(false, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        return node && target && !keys.empty() && SetStoreAlias(*node, keys, target, false, false);
    });
}

bool iqvstorage_impl::GetAlias(const char* path, char* buffer, int32_t size) {
    return ReadText(path, buffer, size,
                    [](QVGeneralStorageMap& node, const QVSKeyList& keys, CNorqString& text) {
                        return !keys.empty() && GetStoreAlias(node, keys, text);
                    });
}

bool iqvstorage_impl::Delete(const char* path) {
    return HostGuard(false, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        return node && !keys.empty() && node->Delete(keys);
    });
}

bool iqvstorage_impl::Exists(const char* path) {
    return HostGuard(false, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        return node && (keys.empty() || node->Exists(keys));
    });
}

// An empty path names the object's own entries.
bool iqvstorage_impl::GetChildName(const char* path, int32_t index, char* buffer, int32_t size) {
    return ReadText(path, buffer, size,
                    [&](QVGeneralStorageMap& node, const QVSKeyList& keys, CNorqString& text) {
                        if (index < 0)
                            return false;
                        if (!keys.empty())
                            return GetStoreKeyNameAt(node, keys, index, text);
                        int32_t key = 0;
                        if (!node.KeyAtPosition(index, key))
                            return false;
                        text = GetKeyRegistry()->GetName(key);
                        return true;
                    });
}

int32_t iqvstorage_impl::GetChildCount(const char* path) {
    return HostGuard<int32_t>(0, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        if (!node)
            return 0;
        return keys.empty() ? static_cast<int32_t>(node->size()) : node->GetCount(keys);
    });
}

bool iqvstorage_impl::Renumber(const char* path) {
    return HostGuard(false, [&] {
        QVSKeyList keys;
        QVGeneralStorageMap* node = Resolve(path, keys);
        return node && !keys.empty() && node->ReIndexArray(keys);
    });
}

// Copy and move work on whole paths from the store's root, so that one of
// the two may start at "ROOT" and the other below this object's root.
bool iqvstorage_impl::Copy(const char* path, const char* target) {
    return HostGuard(false, [&] {
        QVSKeyList from, to;
        if (!path || !target || !Absolute(path, from) || !Absolute(target, to))
            return false;
        return GetGlobalStore().Copy(from, to);
    });
}

bool iqvstorage_impl::Move(const char* path, const char* target) {
    return HostGuard(false, [&] {
        QVSKeyList from, to;
        if (!path || !target || !Absolute(path, from) || !Absolute(target, to))
            return false;
        return GetGlobalStore().Move(from, to);
    });
}

bool iqvstorage_impl::Absolute(const char* path, QVSKeyList& keys) {
    if (Resolve(path, keys) != &GetGlobalStore())
        keys.Prepend(QVSKeyList(m_rootPath.c_str()));
    return !keys.empty();
}

const char* iqvstorage_impl::GetRootPath() {
    return m_rootPath.c_str();
}

} // namespace QVB
