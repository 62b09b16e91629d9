#include "foundation/key_hash.h"

#include "foundation/app_services.h"
#include "foundation/constants.h"
#include "foundation/log_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
// Tells registries apart in the threads' remembered names, also one made
// where an earlier one was.
std::atomic<uint64_t> g_lastTableId{0};
} // namespace

QVStringtable::QVStringtable() : m_id(++g_lastTableId) {
    m_KeyStringMap.emplace(QVKEY_EMPTY, CNorqString());
}

QVStringtable::~QVStringtable() {
    LogPrintf(FindLogFile(), "[QVStringtable: m_KeyStringMap.size() = %zu]\n",
              m_KeyStringMap.size());
    Clear();
}

void QVStringtable::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_KeyStringMap.clear();
    m_KeyStringMap.rehash(0);
    m_IndexText.clear();
    m_IndexText.rehash(0);
}

int32_t QVStringtable::Intern(const char* text, int32_t length) {
    if (!text)
        text = "";
    uint32_t max = length < 0 ? UINT32_MAX : static_cast<uint32_t>(length);
    int32_t key = HashStringKey(text, max);
    // The name is what the hash saw: never more than the text up to its NUL.
    size_t n = length < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(length));
    std::string_view name(text, n);

    // The same short names come again and again (the parts of store paths,
    // on every request): each thread remembers the names it found
    // registered under their key, and answers those without the lock.
    struct SeenName {
        uint64_t table = 0;
        int32_t key = 0;
        uint8_t size = 0;
        char text[kSeenNameText];
    };
    thread_local SeenName seen[kSeenNames];
    SeenName& slot = seen[static_cast<uint32_t>(key) % kSeenNames];
    if (slot.table == m_id && slot.key == key && slot.size == n &&
        std::memcmp(slot.text, name.data(), n) == 0)
        return key;

    std::lock_guard<std::mutex> guard(m_lock);
    auto [it, inserted] = m_KeyStringMap.try_emplace(key, name);
    if (!inserted && std::string_view(it->second) != name) {
        if (m_loggedCollisions.insert(key).second) {
            CNorqString first = it->second;
            CNorqString second(name);
            LogPrintf(FindLogFile(), "[QVStringtable: key collision %d: '%s' and '%s']\n", key,
                      first.c_str(), second.c_str());
        }
    } else if (n <= kSeenNameText) {
        slot.table = m_id;
        slot.key = key;
        slot.size = static_cast<uint8_t>(n);
        std::memcpy(slot.text, name.data(), n);
    }
    return key;
}

const CNorqString& QVStringtable::GetName(int32_t key) {
    static const CNorqString empty;
    std::lock_guard<std::mutex> guard(m_lock);
    if (key < 0) {
        auto it = m_KeyStringMap.find(key);
        return it == m_KeyStringMap.end() ? empty : it->second;
    }
    auto it = m_IndexText.find(key);
    if (it != m_IndexText.end())
        return it->second;
    char buf[64];
    snprintf(buf, sizeof buf, "%ld", static_cast<long>(key));
    return m_IndexText.emplace(key, CNorqString(buf)).first->second;
}

size_t QVStringtable::GetSize() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_KeyStringMap.size();
}

bool QVStringtable::IsRegistered(int32_t key) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_KeyStringMap.count(key) != 0;
}

namespace {
std::atomic<QVStringtable*> g_registry{nullptr};
std::mutex g_registryLock;
int32_t g_rootLimit = 2;
} // namespace

QVStringtable* GetKeyRegistry() {
    QVStringtable* r = g_registry.load(std::memory_order_acquire);
    if (r)
        return r;
    std::lock_guard<std::mutex> guard(g_registryLock);
    r = g_registry.load(std::memory_order_relaxed);
    if (r)
        return r;
    r = GetApp()->GetKeyRegistry();
    r->Intern("ROOT");
    r->Intern("RANGE");
    // The root limit is the number of keys of the path "SN1.LIMIT". Key
    // paths are plain dotted names here, so the count is the number of
    // parts; each part is registered as the key path parser would.
    CNorqString limitPath = JoinDotted(QV_SESSION_DEFAULT, CNorqString("LIMIT"));
    std::vector<CNorqString> parts;
    limitPath.Split('.', parts);
    for (const CNorqString& p : parts)
        r->Intern(p);
    g_rootLimit = static_cast<int32_t>(parts.size());
    g_registry.store(r, std::memory_order_release);
    return r;
}

int32_t GetRootLimit() {
    GetKeyRegistry();
    return g_rootLimit;
}

void ResetKeyRegistry() {
    std::lock_guard<std::mutex> guard(g_registryLock);
    g_registry.store(nullptr, std::memory_order_release);
}
