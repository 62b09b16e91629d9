// The registry file: a storage-XML document whose top items are the roots.
//
// Below a root, a key is the item "K" of its parent holding one item per
// sub-key, and "V" holding one item per value:
//
//   HKEY_CURRENT_USER.K._SOFTWARE.K._MAKER.V._COLOUR = "red"
//
// Key and value names are upper-cased (names compare without regard to
// case) and written as "_" followed by the name with every byte that a
// store path would read specially ('.', '[', ']', '%', control bytes) as
// "%XX": so "1033" stays a name, not an array index, and "a.b" one name.
#include "foundation/registry.h"

#include "foundation/key_path.h"
#include "foundation/storage_xml.h"
#include "foundation/store.h"
#include "platform/profile_file.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace registry {

namespace {

const char* RootName(Root root) {
    switch (root) {
    case Root::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Root::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case Root::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case Root::Users:
        return "HKEY_USERS";
    }
    return "";
}

// The path part of one key or value name.
CNorqString EncodeName(const CNorqString& name) {
    static const char kHex[] = "0123456789ABCDEF";
    CNorqString out = "_";
    for (unsigned char c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c < 0x20 || c == 0x7F || c == '.' || c == '[' || c == ']' || c == '%' || c == '"') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The store path of a key below the document's top ("REG").
CNorqString KeyPath(Root root, const CNorqString& key) {
    CNorqString path = "REG.";
    path += RootName(root);
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == CNorqString::npos)
            end = key.size();
        if (end > start) {
            path += ".K.";
            path += EncodeName(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return path;
}

CNorqString ValuePath(Root root, const CNorqString& key, const CNorqString& name) {
    return KeyPath(root, key) + ".V." + EncodeName(name);
}

// The lock of the file, held for one read or one read-change-write.
class FileLock {
public:
    FileLock(const CNorqString& file, bool exclusive) {
        m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The document, read into a store of its own below "REG".
class Document {
public:
    Document() {
        // The program-wide store is made first: the first store made is the
        // one absolute aliases resolve from.
        GetGlobalStore();
        m_store = std::make_unique<CQVSStore>();
    }
    bool Read(const CNorqString& file) {
        if (::access(file.c_str(), F_OK) != 0)
            return true;
        CQVSirrXMLParser parser(*m_store, "REG");
        parser.SetOutsideFile(true);
        return parser.ParseFile(file);
    }
    // Written to a new file renamed over the old one, so a reader never
    // sees half a file.
    bool Write(const CNorqString& file) {
        const CNorqString temporary = file + ".new";
        if (!m_store->Exists("REG"))
            m_store->SetNodeType("REG", QVS_MAP);
        if (!m_store->ExportXMLFile("REG", temporary)) {
            std::remove(temporary.c_str());
            return false;
        }
        if (std::rename(temporary.c_str(), file.c_str()) != 0) {
            std::remove(temporary.c_str());
            return false;
        }
        return true;
    }
    CQVSStore& Store() { return *m_store; }

private:
    std::unique_ptr<CQVSStore> m_store;
};

// Reads the file under the lock, lets change() alter it and, when change()
// answers true, writes it back under the same lock.
template <class Change> bool Modify(Change change) {
    if (!platform::EnsureApplicationProfileFolder())
        return false;
    const CNorqString file = FilePath();
    FileLock lock(file, true);
    Document document;
    if (!lock.Held() || !document.Read(file))
        return false;
    return change(document.Store()) && document.Write(file);
}

} // namespace

CNorqString FilePath() {
    const std::string profile = platform::ApplicationProfilePath();
    if (profile.empty())
        return CNorqString();
    return profile.substr(0, profile.rfind('/') + 1) + "registry.xml";
}

bool ParseRoot(const CNorqString& name, Root& root) {
    for (Root r : {Root::CurrentUser, Root::LocalMachine, Root::ClassesRoot, Root::Users})
        if (name == RootName(r)) {
            root = r;
            return true;
        }
    return false;
}

bool GetValue(Root root, const CNorqString& key, const CNorqString& name, Value& out) {
    const CNorqString file = FilePath();
    if (file.empty())
        return false;
    FileLock lock(file, false);
    Document document;
    if (!lock.Held() || !document.Read(file))
        return false;
    const CNorqString path = ValuePath(root, key, name);
    CQVSStore& store = document.Store();
    switch (store.GetType(path)) {
    case QVS_STRING:
        out.type = Value::Type::String;
        return store.GetString(path, out.text);
    case QVS_INT: {
        int number = 0;
        if (!store.GetInt(path, number))
            return false;
        out.type = Value::Type::Dword;
        out.number = static_cast<uint32_t>(number);
        return true;
    }
    default:
        return false;
    }
}

bool SetValue(Root root, const CNorqString& key, const CNorqString& name, const Value& value) {
    return Modify([&](CQVSStore& store) {
        const CNorqString path = ValuePath(root, key, name);
        store.Delete(path);
        if (value.type == Value::Type::Dword)
            return store.SetInt(path, static_cast<int>(value.number));
        return store.SetString(path, value.text);
    });
}

bool DeleteValue(Root root, const CNorqString& key, const CNorqString& name) {
    return Modify([&](CQVSStore& store) {
        const CNorqString path = ValuePath(root, key, name);
        return store.Exists(path) && store.Delete(path);
    });
}

bool DeleteKey(Root root, const CNorqString& key) {
    return Modify([&](CQVSStore& store) {
        const CNorqString path = KeyPath(root, key);
        if (path == KeyPath(root, CNorqString()) || !store.Exists(path) ||
            store.GetCount(path + ".K") > 0)
            return false;
        return store.Delete(path);
    });
}

} // namespace registry
