// The registry that scripts read and write: keys under four fixed roots,
// each key holding sub-keys and named values (texts or 32-bit numbers).
//
// It is kept in one storage-XML file of our own, registry.xml in the
// user's configuration folder ($XDG_CONFIG_HOME/Varnel/). Root names are
// compared exactly; key and value names without regard to ASCII case. Every
// change reads the file, changes it and writes it whole to a new file that
// is renamed over the old one, under an exclusive lock, so that two
// programs changing it at once lose neither change.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>

namespace registry {

enum class Root { CurrentUser, LocalMachine, ClassesRoot, Users };

// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT" or "HKEY_USERS", exactly.
bool ParseRoot(const CNorqString& name, Root& root);

struct Value {
    enum class Type { String, Dword } type = Type::String;
    CNorqString text;
    uint32_t number = 0;
};

// Key paths separate their keys with backslashes ("Software\\Maker\\App"); empty parts are
// left out. The empty value name is the key's default value.
bool GetValue(Root root, const CNorqString& key, const CNorqString& name, Value& out);
// The key is created when missing. False when the file cannot be written.
bool SetValue(Root root, const CNorqString& key, const CNorqString& name, const Value& value);
// False when the value (or its key) does not exist.
bool DeleteValue(Root root, const CNorqString& key, const CNorqString& name);
// Deletes a key without sub-keys (its values go with it); false for a missing key, a key
// with sub-keys or the root itself.
bool DeleteKey(Root root, const CNorqString& key);

// The file: <configuration folder>/Varnel/registry.xml.
CNorqString FilePath();

} // namespace registry
