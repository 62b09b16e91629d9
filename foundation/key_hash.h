// The string-key hash and the key registry.
//
// Every name used as a key (data-store path parts, script identifiers,
// method and property names) is reduced to a negative 32-bit number by
// HashStringKey; non-negative numbers are array indexes in the same key
// space. The hash is fixed bit for bit: code compares hashed names against
// numbers computed at build time (switches over keywords, name tables), so
// it is constexpr and usable in case labels.
//
// The one registry QVStringtable remembers the text of each hashed name so
// that keys can be printed back as names.
#pragma once

#include "foundation/norq_string.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Hashes at most maxLength bytes of text, stopping earlier at a NUL byte.
// Bytes above 0x7F are sign-extended before they are mixed in. The result
// is always negative; the empty text (and null) gives -1.
constexpr int32_t HashStringKey(const char* text, uint32_t maxLength = UINT32_MAX) {
    uint32_t h = 0;
    if (text) {
        for (uint32_t i = 0; i < maxLength && text[i] != '\0'; ++i) {
            uint32_t c =
                static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
            if ((i & 1) == 0)
                h ^= (h << 7) ^ (h >> 3) ^ c;
            else
                h ^= ~((h << 11) ^ (h >> 5) ^ c);
        }
    }
    return static_cast<int32_t>(~(h & 0x7FFFFFFFu));
}

inline int32_t HashStringKey(const std::string& text) {
    return HashStringKey(text.c_str(), static_cast<uint32_t>(text.size()));
}

// Keys fixed when the program is built. The star adds no key to a key path;
// "ROOT" restarts a path; the root limit is the key count of "SN1.LIMIT"
// (the default session's path plus one name), below which "ROOT" restarts.
inline constexpr int32_t QVKEY_STAR = HashStringKey("*");
inline constexpr int32_t QVKEY_ROOT = HashStringKey("ROOT");
inline constexpr int32_t QVKEY_RANGE = HashStringKey("RANGE");
inline constexpr int32_t QVKEY_EMPTY = -1;

class QVStringtable {
public:
    // Registers the empty name under -1.
    QVStringtable();
    // Logs "[QVStringtable: m_KeyStringMap.size() = N]".
    ~QVStringtable();
    QVStringtable(const QVStringtable&) = delete;
    QVStringtable& operator=(const QVStringtable&) = delete;

    // Hashes the first length bytes (-1: the whole NUL-terminated text) and
    // registers the name when its key is new. A second, different name with
    // the same key keeps the first name (the two then denote one entry); the
    // collision is logged once per key.
    int32_t Intern(const char* text, int32_t length = -1);
    int32_t Intern(const std::string& text) {
        return Intern(text.c_str(), static_cast<int32_t>(text.size()));
    }

    // key < 0: the registered name or "" when never registered.
    // key >= 0: the decimal text, cached. The reference stays valid for the
    // registry's life.
    const CNorqString& GetName(int32_t key);

    // Number of registered names (the empty name included).
    size_t GetSize() const;
    bool IsRegistered(int32_t key) const;

private:
    void Clear();

    // The remembered names of each thread (Intern): slots, and the longest
    // name a slot keeps (a session id, 34 characters, fits).
    static constexpr uint32_t kSeenNames = 256;
    static constexpr size_t kSeenNameText = 47;

    const uint64_t m_id; // never 0
    mutable std::mutex m_lock;
    std::unordered_map<int32_t, CNorqString> m_KeyStringMap;
    std::unordered_map<int32_t, CNorqString> m_IndexText;
    std::unordered_set<int32_t> m_loggedCollisions;
};

// The process-wide registry, owned by the application object. The first call
// registers the fixed names ("ROOT", "RANGE" and the parts of "SN1.LIMIT").
QVStringtable* GetKeyRegistry();

// The key count of the key path "SN1.LIMIT": 2.
int32_t GetRootLimit();

// Forgets the kept registry pointer; the application object calls it when it
// installs or removes itself, so the next GetKeyRegistry asks it again.
void ResetKeyRegistry();
