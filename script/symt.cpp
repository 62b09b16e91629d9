// Symbol tables: the property map, the special members, the derived
// tables, the per-thread object pool and the collector's set of tracked
// tables.
#include "script/symt.h"

#include "foundation/key_hash.h"
#include "script/cvval.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/language_mode.h"
#include "script/script_pools.h"
#include "script/tree_node.h"

#include <algorithm>
#include <new>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unordered_map>

using QVB::CVVal;

namespace QVB {

// Implements the property tables behind script objects, arrays and scopes. Entries are kept sorted
// by a 64-bit map key, names before indexes, while a few special names live in slots of their own.
// Lookups go from a table's entries to its prototype, parent, outer scope and the global table;
// stores look up first and end in Insert or SetSpecial. Reference counts drive the release:
// Recycle queues a dead table on its thread, and DrainReleases clears it, then pools or deletes
// it. Code that changes the entry list calls Touch. The tracked set and the object ids are shared
// between threads, each behind its own lock.
void (*g_removeNativeInstance)(Symt* table) = nullptr;

namespace {

// Tables are created on every thread that runs scripts; the set is shared,
// so it takes a lock of its own. It is a vector and each table keeps its
// position in it, so adding and removing cost no hashing and no allocation.
struct TrackedSet {
    // Guards the vector and also the m_trackedSlot field of the tables in it, which must agree
    // with each other.
    std::mutex lock;
    std::vector<Symt*> tables;
};
TrackedSet& Tracked() {
    // Allocated once and not destroyed, so tables released late, while static objects are being
    // torn down, still find the lock and the vector.
    static TrackedSet* set = new TrackedSet();
    return *set;
}

// Object ids: a serial number per table, handed out on first request.
struct IdMap {
    std::mutex lock;
    std::unordered_map<const Symt*, uint32_t> ids;
    // Starts at 1 and steps over 0 when it wraps, so no table gets the id 0.
    uint32_t next = 1;
};
IdMap& Ids() {
    static IdMap* map = new IdMap();
    return *map;
}

// Releases of tables whose last reference went away while another release
// is running wait here, so nested objects are freed one after the other.
struct ReleaseQueue {
    // Above zero while a release or a clear is running on this thread; Recycle then only queues.
    int depth = 0;
    // Set while a table's values are being let go with the queue handled
    // after each value (see ClearTable).
    bool draining = false;
    std::vector<Symt*> pending;
};
thread_local ReleaseQueue t_release;

// The position in this array is the slot number that SpecialIndex returns, so the order has to
// match the slot constants of Symt, such as kPrototype and kThis.
const int32_t kSpecialKeys[Symt::kSpecialCount] = {
    HashStringKey("arguments"), HashStringKey("constructor"),  HashStringKey("meta get"),
    HashStringKey("meta set"),  HashStringKey("__qvb_parent"), HashStringKey("prototype"),
    HashStringKey("this"),
};

// Default order of Sort: by text, ignoring case. The comparison works on C strings and so ends at
// the first zero byte.
int CompareText(const CVVal& a, const CVVal& b, void*) {
    return strcasecmp(a.GetString().c_str(), b.GetString().c_str());
}

} // namespace

void TrackedTables::Add(Symt* table) {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    // A table already standing at its slot is left alone, so adding it twice does not enter it
    // twice.
    if (table->m_trackedSlot < s.tables.size() && s.tables[table->m_trackedSlot] == table)
        return;
    table->m_trackedSlot = static_cast<uint32_t>(s.tables.size());
    s.tables.push_back(table);
}

// Fills the gap with the last table instead of moving the rest: removing slot 1 of four puts the
// table from slot 3 there. When the table is itself the last one, the swap changes nothing, and
// its slot is reset at the end, after the assignment through last.
void TrackedTables::Remove(Symt* table) {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    const size_t slot = table->m_trackedSlot;
    if (slot >= s.tables.size() || s.tables[slot] != table)
        return;
    Symt* last = s.tables.back();
    s.tables[slot] = last;
    last->m_trackedSlot = static_cast<uint32_t>(slot);
    s.tables.pop_back();
    table->m_trackedSlot = UINT32_MAX;
}

// A linear search, because the slot kept in the table cannot be read for a pointer that may be
// stale.
bool TrackedTables::Contains(const Symt* table) {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    // The table is not read: it may be gone.
    return std::find(s.tables.begin(), s.tables.end(), table) != s.tables.end();
}

size_t TrackedTables::Count() {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.tables.size();
}

// The copy lets the caller walk the tables without holding the lock. It takes no references, so a
// listed table may be released by the time it is looked at.
std::vector<Symt*> TrackedTables::Snapshot() {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<Symt*> out;
    out = s.tables;
    return out;
}

// The memory comes from the block pool, so such a value has to go back through FreeEntryValue and
// not through delete.
CVVal* NewEntryValue() {
    return new (TakeBlock(sizeof(CVVal))) CVVal();
}

void FreeEntryValue(CVVal* value) {
    if (!value)
        return;
    // Attributes are dropped first, then SetInt(0) lets go of whatever the value held. That can
    // release a table, which is why callers unlink the value or raise the release depth
    // beforehand.
    value->ClearAttributeFlags(kAttributeMask);
    value->SetInt(0);
    value->~CVVal();
    GiveBlock(value, sizeof(CVVal));
}

} // namespace QVB

using namespace QVB;

// ---------------------------------------------------------------------
// Construction, release and pooling

namespace {
// A 1024-bit filter over the low bits of the special keys: nearly every
// key is told apart from all seven with one test.
struct SpecialFilter {
    // 16 words of 64 bits. The upper part of the bit number picks the word and the low six bits
    // the place in it: bit 70 is bit 6 of word 1.
    uint64_t bits[16] = {};
    SpecialFilter() {
        for (int32_t key : kSpecialKeys)
            Set(static_cast<uint32_t>(key) & 1023u);
    }
    void Set(uint32_t b) { bits[b >> 6] |= uint64_t{1} << (b & 63u); }
    bool Test(uint32_t b) const { return (bits[b >> 6] >> (b & 63u)) & 1u; }
};
const SpecialFilter kSpecialFilter;
} // namespace

int Symt::SpecialIndex(int32_t key) {
    // A clear bit proves that the key is not special. A set bit may be chance, since other keys
    // share the same low ten bits, so the full comparison follows.
    if (!kSpecialFilter.Test(static_cast<uint32_t>(key) & 1023u))
        return -1;
    for (int i = 0; i < kSpecialCount; ++i)
        if (kSpecialKeys[i] == key)
            return i;
    return -1;
}

Symt::Symt(int32_t classKey, bool tracked) : m_classKey(classKey) {
    if (tracked) {
        m_flags = kFlagTracked;
        TrackedTables::Add(this);
    }
}

Symt::~Symt() {
    // A table released by Recycle arrives here still holding its values
    // (one clear, not two); an empty one has nothing to let go.
    if (!m_entries.empty() || GetOuter() || HasSpecials())
        ClearTable();
    delete m_specials;
    // Runs after the values are gone and before the table leaves the tracked set.
    if ((m_flags & kFlagNativeBound) && g_removeNativeInstance)
        g_removeNativeInstance(this);
    if (m_flags & kFlagTracked)
        TrackedTables::Remove(this);
    // The id map is keyed by address. Dropping the entry here keeps a later table at the same
    // address from inheriting this one's id.
    ForgetObjectId();
}

namespace {
// The block goes back under the size of T, so T must be the type the table was created as.
template <typename T> void DestroyTable(T* table) {
    table->~T();
    if (sizeof(T) <= kMaxBlockBytes)
        GiveBlock(table, sizeof(T));
    else
        ::operator delete(table);
}
} // namespace

// A destroying delete is called while the object is still whole, so m_kind can be read to find the
// real type. The language does not run the destructor for this form; DestroyTable does, and then
// frees the memory. A new derived table with its own size needs its own case here.
void Symt::operator delete(Symt* table, std::destroying_delete_t) {
    switch (table->m_kind) {
    case kKindArgSymt:
        DestroyTable(static_cast<ArgSymt*>(table));
        break;
    case kKindStaticSymt:
        DestroyTable(static_cast<StaticSymt*>(table));
        break;
    case kKindDlgvarSymt:
        DestroyTable(static_cast<DlgvarSymt*>(table));
        break;
    default:
        DestroyTable(table);
        break;
    }
}

void Symt::ForgetObjectId() {
    // The flag spares tables that were not asked for an id the lock and the map lookup.
    if (!m_hasObjectId)
        return;
    IdMap& ids = Ids();
    std::lock_guard<std::mutex> guard(ids.lock);
    ids.ids.erase(this);
    m_hasObjectId = false;
}

// Search and insertion happen under one lock, so two threads asking for the same table's id get
// the same number.
uint32_t Symt::ObjectId() const {
    IdMap& ids = Ids();
    std::lock_guard<std::mutex> guard(ids.lock);
    auto it = ids.ids.find(this);
    if (it != ids.ids.end())
        return it->second;
    uint32_t id = ids.next++;
    if (ids.next == 0)
        ids.next = 1;
    ids.ids.emplace(this, id);
    m_hasObjectId = true;
    return id;
}

// Searches the whole map, as ids are rare and keyed the other way round. A table that has an id
// but is not tracked gives null. The result carries no new reference.
Symt* Symt::FindByObjectId(uint32_t id) {
    IdMap& ids = Ids();
    std::lock_guard<std::mutex> guard(ids.lock);
    for (const auto& [table, n] : ids.ids)
        if (n == id)
            return (table->m_flags & kFlagTracked) ? const_cast<Symt*>(table) : nullptr;
    return nullptr;
}

// A pooled table was emptied and its flags reset when DrainReleases put it back, so only the class
// key, the flags and the tracking have to be set. The pool belongs to the thread and needs no
// lock.
Symt* Symt::Allocate(int32_t classAtom, bool tracked) {
    ThreadScriptState& state = GetThreadScriptState();
    if (state.objectPool && !state.objectPool->empty()) {
        Symt* table = state.objectPool->back();
        state.objectPool->pop_back();
        table->m_classKey = classAtom;
        table->m_flags = tracked ? kFlagTracked : 0;
        if (tracked)
            TrackedTables::Add(table);
        return table;
    }
    return new Symt(classAtom, tracked);
}

void Symt::Release(Symt* table) {
    if (!table)
        return;
    // The common case of a single owner ends with one atomic step, from 1 to 0. Otherwise the
    // count is lowered, and the release that sees the old value 1 is the one that recycles; with
    // two owners the first sees 2 and leaves the table alone.
    int32_t one = 1;
    if (table->m_refCount.compare_exchange_strong(one, 0, std::memory_order_acq_rel)) {
        Recycle(table);
        return;
    }
    if (table->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Recycle(table);
}

// Only the outermost call drains. A table let go while another is being cleared is queued, so a
// chain of many thousand linked objects is freed in a loop and not by recursion.
void Symt::Recycle(Symt* table) {
    if (!table)
        return;
    ReleaseQueue& q = t_release;
    if (q.depth > 0) {
        q.pending.push_back(table);
        return;
    }
    ++q.depth;
    q.pending.push_back(table);
    DrainReleases();
    --q.depth;
}

// Takes the queue from the back until it is empty, including tables that are added while earlier
// ones are cleared. Callers keep the depth above zero, or clearing would start a nested drain.
void Symt::DrainReleases() {
    ReleaseQueue& q = t_release;
    while (!q.pending.empty()) {
        Symt* t = q.pending.back();
        q.pending.pop_back();
        ThreadScriptState& state = GetThreadScriptState();
        const bool plain = t->Kind() == kKindSymt;
        // A plain table goes to the thread's pool while that has room; without a pool or with a
        // full one it is deleted.
        if (plain && !(state.objectPool && state.objectPool->size() < g_poolLimits.objectPoolSize)) {
            delete t; // the destructor clears a plain table as Clear would
            continue;
        }
        // Derived tables come through here as well and are then deleted. Their own Clear lets go
        // of what they hold besides entries, such as the callee of an ArgSymt.
        t->Clear();
        if (plain && state.objectPool) {
            // A pooled table does not reach its destructor, so the destructor's other steps are
            // done by hand: native instance, tracking and object id. Something added to the
            // destructor belongs here too.
            if ((t->m_flags & kFlagNativeBound) && g_removeNativeInstance)
                g_removeNativeInstance(t);
            if (t->m_flags & kFlagTracked)
                TrackedTables::Remove(t);
            t->ForgetObjectId();
            t->m_flags = 0;
            state.objectPool->push_back(t);
            continue;
        }
        delete t;
    }
}

uint64_t Symt::NextShape() {
    // Each thread takes numbers in blocks from the shared counter, so a
    // shape change costs no atomic operation and numbers stay unique.
    constexpr uint64_t kBlock = 1u << 16;
    // The counter starts at 1, so the first thread works through 1 to 65536 and the next block
    // begins at 65537. Relaxed order is enough, because the numbers only have to differ.
    static std::atomic<uint64_t> counter{1};
    thread_local uint64_t next = 0, end = 0;
    if (next == end) {
        next = counter.fetch_add(kBlock, std::memory_order_relaxed);
        end = next + kBlock;
    }
    return next++;
}

void Symt::ClearTable() {
    // Values are released after the table is empty, so a release that
    // comes back to this table finds it consistent.
    Touch();
    EntryList entries;
    // From here on the table's own list is empty and the old values are reachable through the
    // local list alone.
    entries.swap(m_entries);
    CVVal* special[kSpecialCount];
    Symt* bare;
    TakeSpecials(special, bare);
    // TakeSpecials leaves the outer link in place, so it is taken separately and its reference
    // released below.
    Symt* outer = GetOuter();
    if (outer)
        m_specials->outer = nullptr;
    m_indexBase = kIndexBase;
    ReleaseQueue& q = t_release;
    // Keeps releases caused by the values below in the queue instead of letting them start a drain
    // of their own.
    ++q.depth;
    for (CVVal* v : special)
        if (v)
            FreeEntryValue(v);
    // The first table being cleared handles the tables each value let go
    // before it lets go of the next value: the queue then holds the
    // released members of one table at a time, not every member of a
    // large array at once. Tables cleared meanwhile only queue theirs, so
    // the stack stays flat however deep objects are nested.
    if (!q.draining && entries.size() > 1) {
        q.draining = true;
        for (Entry& e : entries) {
            FreeEntryValue(e.value);
            if (!q.pending.empty())
                DrainReleases();
        }
        q.draining = false;
    } else {
        for (Entry& e : entries)
            FreeEntryValue(e.value);
    }
    Release(bare);
    Release(outer);
    --t_release.depth;
    // The entries point at freed values by now, so they are dropped before the buffer is handed
    // back. If a release has put new entries into this table meanwhile, its list is left alone.
    entries.clear();
    if (m_entries.empty())
        m_entries.swap(entries); // keeps the capacity for reuse
    // A clear called outside a drain has to start one for what it queued: one table is taken off
    // and given to Recycle, whose drain also empties the rest.
    if (t_release.depth == 0 && !t_release.pending.empty()) {
        Symt* next = t_release.pending.back();
        t_release.pending.pop_back();
        Recycle(next);
    }
}

// Cuts a table down to exactly the given keys with all values set to 0, so it can be used again
// without new allocations. The keys must be sorted and are compared with the stored map keys as
// they are. A missing key gives false before anything is changed. With entries a, b, c and keys a,
// c, the value of b is freed and the other two are reset.
bool Symt::KeepOnlyKeys(const int32_t* keys, size_t n) {
    if (m_entries.size() < n)
        return false;
    if (m_entries.size() > n) {
        // Both lists are sorted: one pass finds the kept entries.
        size_t found = 0;
        for (const Entry& e : m_entries)
            if (found < n && e.key == keys[found])
                ++found;
        if (found < n)
            return false;
        std::vector<CVVal*> removed;
        size_t k = 0, out = 0;
        for (const Entry& e : m_entries) {
            if (k < n && e.key == keys[k]) {
                // Compacts in place; the write position does not pass the read position, so no
                // unread entry is overwritten.
                m_entries[out++] = e;
                ++k;
            } else {
                removed.push_back(e.value);
            }
        }
        m_entries.resize(out);
        Touch();
        // Freeing a value may release tables. The raised depth holds them back until this table is
        // consistent and its remaining values are reset.
        ++t_release.depth;
        for (CVVal* v : removed)
            FreeEntryValue(v);
        --t_release.depth;
    } else {
        for (size_t i = 0; i < n; ++i)
            if (m_entries[i].key != keys[i])
                return false;
    }
    // The value blocks stay where they are; only their attributes and contents go.
    ++t_release.depth;
    for (const Entry& e : m_entries) {
        e.value->ClearAttributeFlags(kAttributeMask);
        e.value->SetInt(0);
    }
    --t_release.depth;
    // Nothing is draining at depth zero, so the tables queued above are started off here.
    if (t_release.depth == 0 && !t_release.pending.empty()) {
        Symt* next = t_release.pending.back();
        t_release.pending.pop_back();
        Recycle(next);
    }
    return true;
}

// ---------------------------------------------------------------------
// The map

// ---------------------------------------------------------------------
// Entry lists

void Symt::EntryList::GrowLong(size_t n) {
    // The capacity is stored in 32 bits.
    if (n > UINT32_MAX)
        throw std::bad_alloc();
    const size_t bytes = n * sizeof(Entry);
    const size_t oldBytes = static_cast<size_t>(m_capacity) * sizeof(Entry);
    // A buffer above the block limit is taken to be malloc memory, which realloc can extend.
    // Smaller ones come from the block pool and must be copied instead. If realloc fails, the old
    // buffer is still valid and still owned by the list.
    if (oldBytes > QVB::kMaxBlockBytes) {
        Entry* grown = static_cast<Entry*>(std::realloc(m_data, bytes));
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = static_cast<uint32_t>(n);
        return;
    }
    Entry* grown = static_cast<Entry*>(std::malloc(bytes));
    if (!grown)
        throw std::bad_alloc();
    if (m_size)
        std::memcpy(static_cast<void*>(grown), m_data, m_size * sizeof(Entry));
    // Gives back the old buffer by the old pointer and capacity, so both are replaced only
    // afterwards.
    Free();
    m_data = grown;
    m_capacity = static_cast<uint32_t>(n);
}

Symt::Entry* Symt::EntryList::insert(const Entry* pos, const Entry& e) {
    // Kept as an index because growing may move the buffer and leave pos dangling. For the same
    // reason a returned pointer holds only until the next insertion.
    const size_t i = static_cast<size_t>(pos - m_data);
    const Entry copy = e; // e may be one of the entries
    if (m_size == m_capacity)
        Grow(NextCapacity());
    if (i < m_size)
        std::memmove(static_cast<void*>(m_data + i + 1), m_data + i,
                     (m_size - i) * sizeof(Entry));
    m_data[i] = copy;
    ++m_size;
    return m_data + i;
}

// Removes the entry but does not free its value; the caller must have taken the pointer first.
Symt::Entry* Symt::EntryList::erase(const Entry* pos) {
    const size_t i = static_cast<size_t>(pos - m_data);
    if (i + 1 < m_size)
        std::memmove(static_cast<void*>(m_data + i), m_data + i + 1,
                     (m_size - i - 1) * sizeof(Entry));
    --m_size;
    return m_data + i;
}

void Symt::EntryList::resize(size_t n) {
    if (n > m_size) {
        reserve(n);
        // New entries get key 0 and a null value and have to be filled by the caller. Shrinking
        // just cuts the list and frees no values.
        std::memset(static_cast<void*>(m_data + m_size), 0, (n - m_size) * sizeof(Entry));
    }
    m_size = static_cast<uint32_t>(n);
}

void Symt::EntryList::assign(const Entry* first, const Entry* last) {
    const size_t n = static_cast<size_t>(last - first);
    // With the size at 0, reserve has no old entries worth keeping. The source must not lie in
    // this list, since its buffer may be replaced.
    m_size = 0;
    reserve(n);
    if (n)
        std::memcpy(static_cast<void*>(m_data), first, n * sizeof(Entry));
    m_size = static_cast<uint32_t>(n);
}

// Position of the first entry whose key is not below mapKey, or the size when there is none.
// Callers compare the key at that position to tell a hit from an insertion point.
size_t Symt::LowerBound(int64_t mapKey) const {
    // Appending at the highest key is the common case (arrays, fresh
    // activations): test the end first.
    if (m_entries.empty() || m_entries.back().key < mapKey)
        return m_entries.size();
    // A dense run of index keys: the entry stands at its distance from
    // the first key (keys are sorted and unique). A key below the first
    // (a name looked up in an array) is at the front.
    const int64_t first = m_entries.front().key;
    if (mapKey <= first)
        return 0;
    {
        // With keys from B to B + 9, a search for B + 7 finds its entry at position 7 in one step.
        // If keys are missing before it, the entry stands further to the front and the binary
        // search below finds it.
        const uint64_t pos = static_cast<uint64_t>(mapKey - first);
        if (pos < m_entries.size() && m_entries[pos].key == mapKey)
            return static_cast<size_t>(pos);
    }
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), mapKey,
                               [](const Entry& e, int64_t k) { return e.key < k; });
    return static_cast<size_t>(it - m_entries.begin());
}

// The position must come from LowerBound for the same key, or the list loses its order and later
// searches miss entries.
CVVal* Symt::InsertAt(size_t pos, int64_t mapKey, CVVal& value, uint32_t flags) {
    CVVal* v = NewEntryValue();
    if (flags & kTake)
        value.MoveTo(*v);
    else
        v->Assign(value, true);
    // Attributes are carried over in a step of their own. Reading them from the source after
    // MoveTo relies on the move leaving them there.
    v->SetAttributeFlags(value.GetTypeWord() & kAttributeMask);
    Touch();
    m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(pos), Entry{mapKey, v});
    return v;
}

// Looks at the entries alone, without special members, prototype or outer scope; a hole in an
// array gives null.
CVVal* Symt::FindEntry(int32_t key) const {
    int64_t k = MapKey(key);
    size_t pos = LowerBound(k);
    if (pos < m_entries.size() && m_entries[pos].key == k)
        return m_entries[pos].value;
    return nullptr;
}

// The position shifts with every insertion or removal before it, so it cannot be kept across
// changes.
int32_t Symt::EntryPosition(int32_t key) const {
    int64_t k = MapKey(key);
    size_t pos = LowerBound(k);
    if (pos < m_entries.size() && m_entries[pos].key == k)
        return static_cast<int32_t>(pos);
    return -1;
}

// Does not overwrite: for a key that exists the old value is returned and the new one ignored.
// Callers that mean to replace go through SetOwnProperty.
CVVal* Symt::Insert(int32_t key, CVVal& value, uint32_t flags) {
    int64_t k = MapKey(key);
    size_t pos = LowerBound(k);
    if (pos < m_entries.size() && m_entries[pos].key == k)
        return m_entries[pos].value;
    return InsertAt(pos, k, value, flags);
}

// Fills an empty table in one go. On success the values belong to the table; on false they remain
// the caller's, although the entry array may have been reordered.
bool Symt::AdoptNamedEntries(Entry* entries, size_t n) {
    if (!m_entries.empty())
        return false;
    // Literals are small: an insertion sort, which also finds a repeat.
    for (size_t i = 1; i < n; ++i) {
        const Entry e = entries[i];
        // Moving stops at an equal key, so a repeated name ends up right behind its twin and one
        // comparison with the neighbour finds it.
        size_t j = i;
        for (; j > 0 && entries[j - 1].key > e.key; --j)
            entries[j] = entries[j - 1];
        entries[j] = e;
        if (j > 0 && entries[j - 1].key == e.key)
            return false; // the caller still owns every value
    }
    m_entries.assign(entries, entries + n);
    Touch();
    return true;
}

bool Symt::Remove(int32_t key) {
    int64_t k = MapKey(key);
    size_t pos = LowerBound(k);
    if (pos >= m_entries.size() || m_entries[pos].key != k)
        return false;
    // The entry is unlinked before its value is freed, so a release that comes back to this table
    // no longer finds it.
    CVVal* v = m_entries[pos].value;
    Touch();
    m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(pos));
    FreeEntryValue(v);
    return true;
}

// Searches the outer scopes and prototypes but not the global table, because no executer is
// passed. A name found nowhere is added to this table as undefined, so the result can be written
// through.
CVVal* Symt::GetOrAddProperty(int32_t key) {
    if (CVVal* v = Lookup(key, 0, nullptr))
        return v;
    CVVal undefined;
    undefined.SetUndefined();
    return SetOwnProperty(key, undefined, kTake);
}

CVVal* Symt::GetPropertyByName(const char* name) {
    return GetOrAddProperty(KeyToAtom(name));
}

// ---------------------------------------------------------------------
// Specials

CVVal* Symt::SetSpecial(int slot, CVVal& value, uint32_t flags) {
    CVVal* v;
    // The prototype has no slot: m_prototype holds either a pointer to a value or, tagged with
    // kBareLink, the table itself. The other specials live in a block that is made on first use.
    if (slot == kPrototype) {
        v = GetSpecial(kPrototype);
        if (!v) {
            v = NewEntryValue();
            m_prototype = reinterpret_cast<uintptr_t>(v);
        }
    } else {
        CVVal*& held = Specials().slots[slot];
        if (!held)
            held = NewEntryValue();
        v = held;
    }
    if (flags & kTake)
        value.MoveTo(*v);
    else
        v->Assign(value, true);
    return v;
}

void Symt::ClearSpecial(int slot) {
    // A bare link owns a reference without a value around it. The field is emptied before the
    // release, so code running because of it does not see a dying prototype.
    if (slot == kPrototype && (m_prototype & kBareLink)) {
        Symt* table = PrototypeTable();
        m_prototype = 0;
        Release(table);
        return;
    }
    CVVal* v = GetSpecial(slot);
    if (!v)
        return;
    if (slot == kPrototype)
        m_prototype = 0;
    else
        m_specials->slots[slot] = nullptr;
    FreeEntryValue(v);
}

// A table as its own prototype is ignored. A plain object is kept as a bare link, which saves the
// value block; PrototypeValue makes the value later if someone asks for it.
void Symt::SetPrototype(const CVVal& value) {
    Symt* table = value.GetObject();
    if (table == this)
        return;
    const bool kept = m_prototype && !(m_prototype & kBareLink) &&
                      reinterpret_cast<CVVal*>(m_prototype)->IsReadOnly();
    // These cases need a full value: something that is not an object, a function, or an existing
    // prototype marked read-only, whose value has to stay in place.
    if (!table || !value.IsObject() || value.GetFunction() || kept) {
        SetSpecial(kPrototype, const_cast<CVVal&>(value), 0);
        return;
    }
    // The new reference first: the old link may be the last one to it.
    AddRef(table);
    const uintptr_t old = m_prototype;
    // The tag shares the word with the pointer, which works because table addresses leave that bit
    // clear.
    m_prototype = reinterpret_cast<uintptr_t>(table) | kBareLink;
    if (old & kBareLink)
        Release(reinterpret_cast<Symt*>(old & ~kBareLink));
    else if (old)
        FreeEntryValue(reinterpret_cast<CVVal*>(old));
}

// Call it only while the prototype is a bare link. The new value takes over the link's reference,
// so the count does not change. Although const, it rewrites m_prototype, so the conversion happens
// once.
CVVal* Symt::PrototypeValue() const {
    CVVal* v = NewEntryValue();
    v->AdoptObject(reinterpret_cast<Symt*>(m_prototype & ~kBareLink));
    m_prototype = reinterpret_cast<uintptr_t>(v);
    return v;
}

Symt* Symt::SpecialTable(int slot) const {
    // Answers from the bare link directly, which avoids making a value just to read the table from
    // it.
    if (slot == kPrototype && BarePrototype())
        return BarePrototype();
    CVVal* v = GetSpecial(slot);
    return v ? v->GetObject() : nullptr;
}

void Symt::SetOuter(Symt* outer) {
    if (outer == GetOuter())
        return;
    // The new reference is taken before the old one is released, as the old scope may hold the
    // last reference to the new one. The release comes last, once the link already shows the new
    // scope.
    AddRef(outer);
    Symt*& held = Specials().outer;
    Symt* old = held;
    held = outer;
    Release(old);
}

// ---------------------------------------------------------------------
// Lookups and stores

CVVal* Symt::FindOwnChain(int32_t key, uint32_t flags, int depth) {
    // Own members win over the prototype's, and those over the parent's. Passing kOwnOnly keeps
    // FindOwnProperty from starting this walk again at each table. The depth limit ends chains
    // that loop through several tables, which the tests against this do not catch.
    CVVal* found = FindOwnProperty(key, flags | kOwnOnly);
    if (found || (flags & kOwnOnly) || depth > 64)
        return found;
    if (Symt* proto = PrototypeTable())
        if (proto != this)
            if ((found = proto->FindOwnChain(key, flags, depth + 1)))
                return found;
    if (Symt* parent = SpecialTable(kParent))
        if (parent != this)
            return parent->FindOwnChain(key, flags, depth + 1);
    return nullptr;
}

CVVal* Symt::PlainFindOwnProperty(int32_t key, uint32_t flags) {
    if (key < 0) {
        int slot = SpecialIndex(key);
        // Special names are kept only in their slots, so a miss skips the search through the
        // entries and goes straight to the inherited members.
        if (slot >= 0) {
            if (CVVal* v = GetSpecial(slot))
                return v;
            // A scope flagged kFlagNoThis gets an empty object for this on the first lookup.
            // Callers that only want to test or replace it pass kNoCreateThis.
            if (slot == kThis && !(flags & kNoCreateThis) && (m_flags & kFlagNoThis)) {
                CVVal object;
                object.NewObject(GetAtoms().object);
                return SetSpecial(kThis, object, kTake);
            }
            goto inherited;
        }
    }
    if (CVVal* v = FindEntry(key))
        return v;
inherited:
    if (flags & kOwnOnly)
        return nullptr;
    return FindOwnChain(key, flags, 0);
}

CVVal* Symt::Lookup(int32_t key, uint32_t flags, CCorvelExecuter* executer) {
    Symt* table = this;
    // The bound ends the walk if outer links ever form a loop.
    for (int hops = 0; hops < 4096; ++hops) {
        if (CVVal* v = table->FindOwnProperty(key, flags))
            return v;
        if (Symt* outer = (flags & kNoOuter) ? nullptr : table->GetOuter()) {
            table = outer;
            continue;
        }
        break;
    }
    // The global table comes last, so a name in an inner scope hides a global one. It is skipped
    // when it was the first or the last table searched, since its answer is known by then.
    if (!(flags & kNoGlobal) && executer) {
        Symt* global = executer->GlobalTable();
        if (global && global != table && global != this)
            return global->FindOwnProperty(key, flags);
    }
    return nullptr;
}

// Copies the value, so out stays valid when the table changes later; it is left untouched when the
// name is not found.
bool Symt::GetCopy(int32_t key, CVVal& out, uint32_t flags, CCorvelExecuter* executer) {
    CVVal* v = Lookup(key, flags, executer);
    if (!v)
        return false;
    out.Assign(*v, true);
    return true;
}

CVVal* Symt::PlainSetProperty(int32_t key, CVVal& value, uint32_t flags, CCorvelExecuter* executer) {
    // kOwnOnly still lets Lookup go through the outer scopes but hides prototype members.
    // Assigning a name that only the prototype has thus creates an own member, and other objects
    // with that prototype are not affected.
    if (CVVal* found = Lookup(key, flags | kOwnOnly, executer)) {
        if (flags & kTake)
            value.MoveTo(*found);
        else
            found->Assign(value, true);
        return found;
    }
    // In this mode a name that no scope declares becomes a member of the global table, unless the
    // caller rules that out with kNoGlobal.
    if (IsFullEcmaMode() && !(flags & kNoGlobal) && executer) {
        Symt* global = executer->GlobalTable();
        if (global && global != this)
            return global->SetOwnProperty(key, value, flags);
    }
    if (key < 0) {
        int slot = SpecialIndex(key);
        if (slot >= 0)
            return SetSpecial(slot, value, flags);
    }
    return Insert(key, value, flags);
}

CVVal* Symt::PlainSetOwnProperty(int32_t key, CVVal& value, uint32_t flags) {
    // kNoCreateThis avoids building an object for this that would be overwritten at once.
    if (CVVal* found = FindOwnProperty(key, flags | kOwnOnly | kNoCreateThis)) {
        if (flags & kTake)
            value.MoveTo(*found);
        else
            found->Assign(value, true);
        return found;
    }
    if (key < 0) {
        int slot = SpecialIndex(key);
        if (slot >= 0)
            return SetSpecial(slot, value, flags);
    }
    return Insert(key, value, flags);
}

// ---------------------------------------------------------------------
// Arrays

int32_t Symt::Length() const {
    // Names sort before indexes, so the first key tells which kind of table this is. With names
    // the result is the number of entries; otherwise the highest index plus one, so elements at 0
    // and 5 give 6.
    if (m_entries.empty())
        return 0;
    if (m_entries.front().key < 0)
        return static_cast<int32_t>(m_entries.size());
    return PropertyKey(m_entries.back()) + 1;
}

// An empty table counts as an array only by its class; one with entries may also qualify by what
// it holds.
bool Symt::IsArray() const {
    return m_classKey == GetAtoms().array || (!m_entries.empty() && IsArrayLike());
}

// Differs from Length for an array that also has named members: with one name and the indexes 0 to
// 2, Length gives 4 and this gives 3.
int32_t Symt::ArrayLength() const {
    if (!IsArray())
        return static_cast<int32_t>(m_entries.size());
    if (m_entries.empty() || m_entries.back().key < 0)
        return 0;
    return PropertyKey(m_entries.back()) + 1;
}

bool Symt::PlainPush(const CVVal& value) {
    if (!IsArrayLike())
        return false;
    Insert(static_cast<int32_t>(m_entries.size()), const_cast<CVVal&>(value), 0);
    return true;
}

bool Symt::PlainPushTake(CVVal& value) {
    if (!IsArrayLike())
        return false;
    Insert(static_cast<int32_t>(m_entries.size()), value, kTake);
    return true;
}

bool Symt::PlainPop(CVVal& out) {
    if (m_entries.empty() || !IsArrayLike())
        return false;
    // The value is unlinked first, then its contents move to the caller and the emptied block is
    // freed.
    CVVal* v = m_entries.back().value;
    Touch();
    m_entries.pop_back();
    v->MoveTo(out);
    FreeEntryValue(v);
    return true;
}

// Lowers the index base instead of renumbering. With keys B and B + 1, the base becomes B - 1, the
// new element is stored there as index 0, and the old ones read as 1 and 2.
bool Symt::PlainUnshift(const CVVal& value) {
    if (!IsArrayLike())
        return false;
    if (m_entries.empty())
        m_indexBase = kIndexBase;
    else
        --m_indexBase;
    Insert(0, const_cast<CVVal&>(value), 0);
    return true;
}

// The reverse of Unshift: after the first entry is gone the base goes up by one, so every
// remaining index reads one lower without touching the entries.
bool Symt::PlainShift(CVVal& out) {
    if (m_entries.empty() || !IsArrayLike())
        return false;
    CVVal* v = m_entries.front().value;
    Touch();
    m_entries.erase(m_entries.begin());
    v->MoveTo(out);
    FreeEntryValue(v);
    // An emptied array returns to the standard base, so a queue that is filled and emptied again
    // does not drift away from it.
    if (m_entries.empty())
        m_indexBase = kIndexBase;
    else
        ++m_indexBase;
    return true;
}

bool Symt::SetArrayLength(int32_t n) {
    // Argument tables keep their length.
    if (!IsArrayLike() || Kind() == kKindArgSymt)
        return false;
    int32_t length = Length();
    if (n <= 0) {
        Clear();
    } else if (n > length) {
        // One undefined element at the new end is enough, because Length counts from the highest
        // index. Going from 2 to 5 adds index 4 and leaves 2 and 3 as holes.
        CVVal undefined;
        undefined.SetUndefined();
        SetOwnProperty(n - 1, undefined, kTake);
    } else {
        Touch();
        while (!m_entries.empty() && PropertyKey(m_entries.back()) >= n) {
            FreeEntryValue(m_entries.back().value);
            m_entries.pop_back();
        }
    }
    return true;
}

// Named members are skipped. In the ECMA modes null and undefined add no text but keep their
// separator, so 1, null, 2 joined with a comma gives "1,,2".
void Symt::Join(const CNorqString& separator, CNorqString& out, CCorvelExecuter* executer) const {
    out.clear();
    bool first = true;
    for (const Entry& e : m_entries) {
        if (e.key < 0)
            continue;
        if (!first)
            out.append(separator);
        first = false;
        const CVVal& v = *e.value;
        if (IsEcmaMode() && (v.IsNull() || v.IsUndefined()))
            continue;
        out.append(v.GetString(executer));
    }
}

// The limit cuts off the rest: "a,b,c" with limit 2 gives a and b. A text ending in the separator
// gives an empty last piece, and a limit of zero or less an empty array.
bool Symt::Split(const CNorqString& text, const CNorqString& separator, int32_t limit) {
    if (!IsArrayLike())
        return false;
    Clear();
    int32_t count = 0;
    auto add = [&](const char* p, size_t n) {
        CVVal piece(p, n);
        PushTake(piece);
        ++count;
    };
    // Without a separator every byte becomes a piece of its own.
    if (separator.empty()) {
        for (size_t i = 0; i < text.size() && count < limit; ++i)
            add(text.data() + i, 1);
        return true;
    }
    size_t at = 0;
    while (count < limit) {
        size_t hit = text.find(separator, at);
        if (hit == std::string::npos) {
            add(text.data() + at, text.size() - at);
            break;
        }
        add(text.data() + at, hit - at);
        at = hit + separator.size();
    }
    return true;
}

bool Symt::Concat(const Symt& source) {
    if (!IsArrayLike() || !source.IsArrayLike())
        return false;
    for (const Entry& e : source.m_entries)
        Push(*e.value);
    return true;
}

bool Symt::Slice(const Symt& source, int32_t start, int32_t end) {
    // The table is emptied before the source is read, so the source must be a different table. On
    // a false result it stays empty.
    Clear();
    int32_t length = source.Length();
    // Negative positions count from the end. For five elements, start -2 becomes 3, and with no
    // end given the slice holds the elements 3 and 4.
    if (start < 0)
        start += length;
    if (start < 0 || start >= length)
        return false;
    // INT32_MAX stands for no end given.
    if (end == INT32_MAX)
        end = length;
    else if (end < 0)
        end += length;
    if (end < start)
        return false;
    end = std::min(end, length);
    for (int32_t i = start; i < end; ++i) {
        CVVal* v = source.FindEntry(i);
        if (v)
            Push(*v);
        else {
            // A hole becomes an undefined element, so the elements behind it keep their distance
            // from the start.
            CVVal undefined;
            undefined.SetUndefined();
            PushTake(undefined);
        }
    }
    return true;
}

// Arguments are numbered from 1: the start, the number of elements to remove, then the elements to
// insert. Without a number everything from the start on goes. Removed elements are copied into
// removed when that is given. A negative start or count gives false before anything is changed.
bool Symt::Splice(Symt* removed, TreeNode* arguments, CCorvelExecuter* executer) {
    if (!arguments || arguments->ChildCount() == 0 || !executer)
        return false;
    int32_t start = executer->EvalArg(arguments, 1).ToInt();
    if (start < 0)
        return false;
    int32_t length = Length();
    int32_t end =
        arguments->ChildCount() >= 2 ? start + executer->EvalArg(arguments, 2).ToInt() : length;
    if (end < start)
        return false;
    // Set aside the elements from end on (highest first).
    std::vector<std::pair<int32_t, CVVal>> tail;
    Touch();
    while (!m_entries.empty() && m_entries.back().key >= 0 &&
           PropertyKey(m_entries.back()) >= end) {
        Entry e = m_entries.back();
        m_entries.pop_back();
        tail.emplace_back(PropertyKey(e), CVVal());
        e.value->MoveTo(tail.back().second);
        FreeEntryValue(e.value);
    }
    for (int32_t i = start; i < end; ++i) {
        CVVal* v = FindEntry(i);
        if (!v)
            continue;
        if (removed)
            removed->Push(*v);
        Remove(i);
    }
    int32_t inserted = 0;
    for (size_t n = 3; n <= arguments->ChildCount(); ++n, ++inserted) {
        CVVal& v = executer->EvalArg(arguments, n);
        SetOwnProperty(start + inserted, v, 0);
    }
    // The distance the tail moves. Start 1, two removed and one inserted give end 3 and a shift of
    // -1, so the element that was at 3 goes back in at 2.
    int32_t shift = inserted + start - end;
    for (auto& [key, value] : tail)
        SetOwnProperty(key + shift, value, kTake);
    return true;
}

// Swaps the value pointers and leaves the keys alone, so the list stays sorted. Named members at
// the front are passed over.
void Symt::Reverse() {
    size_t first = 0;
    while (first < m_entries.size() && m_entries[first].key < 0)
        ++first;
    Touch();
    for (size_t i = first, j = m_entries.size(); i + 1 < j; ++i, --j)
        std::swap(m_entries[i].value, m_entries[j - 1].value);
}

// Holes are passed over and match nothing, not even undefined. A start beyond the end finds
// nothing, and a negative one is refused.
int32_t Symt::IndexOf(const CVVal& value, int32_t from) const {
    int32_t length = Length();
    if (from < 0 || m_entries.empty() || !IsArrayLike())
        return -1;
    for (int32_t i = std::min(from, length); i < length; ++i) {
        CVVal* v = const_cast<Symt*>(this)->FindOwnProperty(i, kOwnOnly);
        if (v && v->Compare(value) == 0)
            return i;
    }
    return -1;
}

int32_t Symt::LastIndexOf(const CVVal& value, int32_t from) const {
    int32_t length = Length();
    if (from < 0 || m_entries.empty() || !IsArrayLike())
        return -1;
    // The start is pulled back to the last index, so a large value means searching the whole
    // array.
    for (int32_t i = std::min(from, length - 1); i >= 0; --i) {
        CVVal* v = const_cast<Symt*>(this)->FindOwnProperty(i, kOwnOnly);
        if (v && v->Compare(value) == 0)
            return i;
    }
    return -1;
}

bool Symt::IsPrototypeOf(const Symt& other) const {
    const Symt* p = other.PrototypeTable();
    // A prototype of the same class counts as well, not only this very table. The depth limit ends
    // prototype chains that loop.
    for (int depth = 0; p && depth < 256; ++depth, p = p->PrototypeTable())
        if (p == this || p->m_classKey == m_classKey)
            return true;
    return false;
}

// Drops undefined elements and closes holes. With elements at 0, 2 and 5, where 2 is undefined,
// the one at 5 moves to 1.
void Symt::ReIndex() {
    if (m_entries.empty() || !IsArrayLike())
        return;
    EntryList kept;
    kept.reserve(m_entries.size());
    for (Entry& e : m_entries) {
        if (e.value->IsUndefined()) {
            FreeEntryValue(e.value);
            continue;
        }
        kept.push_back(e);
    }
    m_indexBase = kIndexBase;
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i].key = static_cast<int64_t>(i) + m_indexBase;
    Touch();
    m_entries.swap(kept);
}

void Symt::Sort(CompareFn compare, void* context) {
    if (!compare)
        compare = CompareText;
    size_t first = 0;
    while (first < m_entries.size() && m_entries[first].key < 0)
        ++first;
    size_t n = m_entries.size() - first;
    if (n < 2)
        return;
    // Sorting works on a list of pointers, and the table keeps its old order until the end. A
    // comparison that reads the table therefore does not see a half-sorted array.
    std::vector<CVVal*> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = m_entries[first + i].value;
    // One pass over neighbouring pairs finds the easy cases: without a descending pair the array
    // is already in order, and with descending but no ascending pairs it only has to be reversed.
    bool ascending = false, descending = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        int c = compare(*values[i], *values[i + 1], context);
        if (c < 0)
            ascending = true;
        else if (c > 0)
            descending = true;
    }
    if (!descending)
        return;
    if (!ascending) {
        Reverse();
        return;
    }
    // Quicksort with the first element of each range as pivot; it recurses
    // on the smaller side and loops on the larger one, so the depth stays
    // logarithmic.
    struct Sorter {
        std::vector<CVVal*>& a;
        CompareFn cmp;
        void* ctx;
        void Run(ptrdiff_t lo, ptrdiff_t hi) {
            while (lo < hi) {
                CVVal* pivot = a[static_cast<size_t>(lo)];
                ptrdiff_t i = lo, j = hi + 1;
                // The two indexes move towards each other and swap elements that stand on the
                // wrong side of the pivot. The range is tested before each comparison, so a
                // comparison function that contradicts itself cannot make the scan read outside
                // it.
                for (;;) {
                    do
                        ++i;
                    while (i <= hi && cmp(*a[static_cast<size_t>(i)], *pivot, ctx) < 0);
                    do
                        --j;
                    while (j > lo && cmp(*a[static_cast<size_t>(j)], *pivot, ctx) > 0);
                    if (i >= j)
                        break;
                    std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
                }
                // Puts the pivot in its final place at j; neither remaining part includes it.
                std::swap(a[static_cast<size_t>(lo)], a[static_cast<size_t>(j)]);
                if (j - lo < hi - j) {
                    Run(lo, j - 1);
                    lo = j + 1;
                } else {
                    Run(j + 1, hi);
                    hi = j - 1;
                }
            }
        }
    } sorter{values, compare, context};
    sorter.Run(0, static_cast<ptrdiff_t>(n) - 1);
    Touch();
    // Only the values move; the keys stay sorted as they were.
    for (size_t i = 0; i < n; ++i)
        m_entries[first + i].value = values[i];
}

void Symt::ValueKeySet(std::set<int32_t>& out) const {
    for (const Entry& e : m_entries)
        if (!e.value->IsFunction())
            out.insert(PropertyKey(e));
}

// ---------------------------------------------------------------------
// Copies and listings

void Symt::CopyMembers(const Symt& source, bool skipFunctions, bool includeObjects) {
    // Copying a table onto itself would change the list being read.
    if (&source == this)
        return;
    m_indexBase = kIndexBase;
    // With functions included this is a full copy that also takes over class, flags and specials;
    // without them only the data members are added.
    if (!skipFunctions) {
        m_classKey = source.m_classKey;
        // The tracked, marked and parked bits describe this table's own standing and are kept. The
        // guard bits are dropped, so a copy made while the source is being walked does not count
        // as entered.
        m_flags = (source.m_flags & ~(kFlagTracked | kFlagMarked | kFlagParked | kFlagGuardMask)) |
                  (m_flags & (kFlagTracked | kFlagMarked | kFlagParked));
        static const int kCopied[] = {kMetaGet, kMetaSet, kParent, kPrototype, kThis};
        for (int slot : kCopied) {
            // A bare prototype link is passed on as a table, which spares the source from turning
            // it into a value.
            if (Symt* bare = slot == kPrototype ? source.BarePrototype() : nullptr) {
                SetPrototype(CVVal(bare));
                continue;
            }
            // A special of the source that points to this table is left out, since it would make
            // the table hold a reference to itself.
            if (CVVal* v = source.GetSpecial(slot); v && v->GetObject() != this)
                SetSpecial(slot, *v, 0);
        }
    }
    // Decided once before the loop. The keys of the source are unique, so a table that starts
    // empty cannot meet a repeat and needs no search for an existing member.
    bool empty = m_entries.empty();
    for (const Entry& e : source.m_entries) {
        const CVVal& v = *e.value;
        if (skipFunctions && v.IsFunction())
            continue;
        if (!includeObjects && v.IsObject() && !v.IsFunction())
            continue;
        int32_t key = source.PropertyKey(e);
        if (empty)
            Insert(key, const_cast<CVVal&>(v), 0);
        else
            SetOwnProperty(key, const_cast<CVVal&>(v), 0);
    }
}

// A member is copied only when all bits of the mask are set in its type word.
void Symt::CopyFlaggedMembers(const Symt& source, uint32_t mask) {
    for (const Entry& e : source.m_entries)
        if ((e.value->GetTypeWord() & mask) == mask)
            SetOwnProperty(source.PropertyKey(e), *e.value, 0);
}

void Symt::RemoveFlaggedMembers() {
    Touch();
    // Runs from the back, so removing an entry does not shift those still to be looked at.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].value->GetTypeWord() & kNodeStatic) {
            FreeEntryValue(m_entries[i].value);
            m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}

// emplace keeps the first value for a key, so own members hide inherited ones and nearer
// prototypes hide farther ones. The pointers lead into the tables themselves and hold only until
// those change.
void Symt::ListKeys(std::map<int32_t, const CVVal*>& out, bool skipFunctions,
                    bool crossClassObjects, bool includeInherited, bool indexKeysOnly) const {
    for (const Entry& e : m_entries) {
        if (skipFunctions && e.value->IsFunction())
            continue;
        if (indexKeysOnly && e.key < 0)
            continue;
        out.emplace(PropertyKey(e), e.value);
    }
    if (!includeInherited)
        return;
    const Symt* p = PrototypeTable();
    for (int depth = 0; p && p != this && depth < 256; ++depth, p = p->PrototypeTable()) {
        // A class object ends the walk unless the caller asks to cross it, which keeps the members
        // of classes out of a listing of instance data.
        if ((p->m_flags & kFlagClassObject) && !crossClassObjects)
            break;
        for (const Entry& e : p->m_entries) {
            if (skipFunctions && e.value->IsFunction())
                continue;
            out.emplace(p->PropertyKey(e), e.value);
        }
    }
}

// Empties the table without freeing anything: every value goes to the caller, who must free it.
// References held as bare links are wrapped into values without changing the counts, so the caller
// has a single kind of thing to let go.
void Symt::DetachValues(std::vector<CVVal*>& out) {
    CVVal* special[kSpecialCount];
    Symt* bare;
    TakeSpecials(special, bare);
    for (CVVal* v : special)
        if (v)
            out.push_back(v);
    if (bare) {
        // The link's reference goes over to a value, as the outer link's.
        CVVal* holder = NewEntryValue();
        holder->AdoptObject(bare);
        out.push_back(holder);
    }
    for (Entry& e : m_entries)
        out.push_back(e.value);
    Touch();
    m_entries.clear();
    m_indexBase = kIndexBase;
    if (Symt* outer = GetOuter()) {
        // The outer link is a reference as well: hand it over as a value.
        m_specials->outer = nullptr;
        CVVal* holder = NewEntryValue();
        holder->AdoptObject(outer);
        out.push_back(holder);
    }
}

// The bare link is taken and cleared before the slots are read. Otherwise GetSpecial could turn it
// into a value, and the same reference would be handed out twice. The outer link is not included.
void Symt::TakeSpecials(CVVal** out, Symt*& bare) {
    bare = BarePrototype();
    if (bare)
        m_prototype = 0;
    for (int slot = 0; slot < kSpecialCount; ++slot)
        out[slot] = GetSpecial(slot);
    m_prototype = 0;
    if (m_specials)
        std::fill(std::begin(m_specials->slots), std::end(m_specials->slots), nullptr);
}

// Marks the table as being walked; a second entry before LeaveGuard is refused. StoreValue uses
// this to stop at cycles.
bool Symt::EnterGuard() {
    if (m_flags & kFlagGuardMask)
        return false;
    m_flags = (m_flags & ~kFlagGuardMask) | 1;
    return true;
}

// Turns positional arguments into named variables: parameter 1 takes entry 0 and so on. For two
// parameters and one argument the second name is not set at all. The argument table is emptied
// afterwards, so surplus arguments go with it.
void Symt::BindParameters(TreeNode* parameters, Symt& target) {
    if (!parameters)
        return;
    for (size_t i = 1; i <= parameters->ChildCount(); ++i) {
        CVVal* v = FindEntry(static_cast<int32_t>(i - 1));
        if (v)
            target.SetOwnProperty(parameters->GetChild(i)->GetNameKey(), *v, 0);
    }
    Clear();
}

// ---------------------------------------------------------------------
// Derived tables

namespace QVB {

ArgSymt::ArgSymt(int32_t classKey, bool tracked) : Symt(classKey, tracked) {
    m_kind = kKindArgSymt;
}

void ArgSymt::Clear() {
    // The callee is held outside the entries, so ClearTable would not let go of it.
    m_callee.reset();
    ClearTable();
}

void ArgSymt::SetCallee(const IFunction* callee) {
    // The table owns a clone, so the caller's function object need not outlive it; null removes
    // the callee.
    m_callee.reset(callee ? callee->Clone() : nullptr);
}

bool ArgSymt::Push(const CVVal& value) {
    return (m_flags & kFlagFixedSize) ? false : PlainPush(value);
}
bool ArgSymt::PushTake(CVVal& value) {
    return (m_flags & kFlagFixedSize) ? false : PlainPushTake(value);
}
bool ArgSymt::Pop(CVVal& out) {
    return (m_flags & kFlagFixedSize) ? false : PlainPop(out);
}
bool ArgSymt::Unshift(const CVVal& value) {
    return (m_flags & kFlagFixedSize) ? false : PlainUnshift(value);
}
bool ArgSymt::Shift(CVVal& out) {
    return (m_flags & kFlagFixedSize) ? false : PlainShift(out);
}

CVVal* ArgSymt::SetProperty(int32_t key, CVVal& value, uint32_t flags, CCorvelExecuter* executer) {
    // With a fixed size only existing positions can be assigned. Names and indexes past the end
    // give null, and nothing is stored.
    if ((m_flags & kFlagFixedSize) && (key < 0 || key >= Length()))
        return nullptr;
    return PlainSetProperty(key, value, flags, executer);
}

CVVal* ArgSymt::FindOwnProperty(int32_t key, uint32_t flags) {
    // The callee becomes a real property only when it is first looked up. release() empties
    // m_callee before the store, which itself looks the key up again; without that order the
    // lookup would not end.
    if (key == GetAtoms().callee && m_callee) {
        CVVal callee(m_callee.release());
        PlainSetOwnProperty(key, callee, kTake);
    }
    return PlainFindOwnProperty(key, flags);
}

// Holding the shared tree keeps the declaration node alive for as long as the table, provided it
// belongs to that tree.
StaticSymt::StaticSymt(int32_t classKey, TreeNode* declaration, std::shared_ptr<TreeNode> tree)
    : Symt(classKey, true), m_declaration(declaration), m_tree(std::move(tree)) {
    m_kind = kKindStaticSymt;
}

DlgvarSymt::DlgvarSymt(int32_t classKey, Link link)
    : Symt(classKey, true), m_link(std::move(link)) {
    m_kind = kKindDlgvarSymt;
}

// Puts the map's address into a shared cell of its own, for a caller that has no link to share.
DlgvarSymt::DlgvarSymt(int32_t classKey, Map* map)
    : DlgvarSymt(classKey, std::make_shared<Map*>(map)) {}

// The map holds text only, so a number 5 goes over as "5". Functions and special members stay in
// the table, and without a bound map nothing is copied.
void DlgvarSymt::WriteBack(int32_t key, const CVVal* value) {
    Map* map = BoundMap();
    if (!map || !value || value->IsFunction() || (key < 0 && SpecialIndex(key) >= 0))
        return;
    (*map)[AtomToKey(key)] = value->GetString();
}

CVVal* DlgvarSymt::SetProperty(int32_t key, CVVal& value, uint32_t flags,
                               CCorvelExecuter* executer) {
    // kNoGlobal keeps a new name in this table; otherwise full ECMA mode would send it to the
    // global table, and it would be missing here.
    CVVal* stored = PlainSetProperty(key, value, flags | kNoGlobal, executer);
    WriteBack(key, stored);
    return stored;
}

CVVal* DlgvarSymt::SetOwnProperty(int32_t key, CVVal& value, uint32_t flags) {
    CVVal* stored = PlainSetOwnProperty(key, value, flags);
    WriteBack(key, stored);
    return stored;
}

CVVal* DlgvarSymt::FindOwnProperty(int32_t key, uint32_t flags) {
    Map* map = BoundMap();
    if (!map || (key < 0 && SpecialIndex(key) >= 0))
        return PlainFindOwnProperty(key, flags);
    // The map is the authority while it is bound: each lookup refreshes the entry from it, so
    // changes made directly in the map show up in the script.
    auto it = map->find(AtomToKey(key));
    // A name the map lacks is a member of the object only when the object
    // holds it itself: its methods, or a value kept after the map was
    // emptied.
    if (it == map->end())
        return FindEntry(key);
    CVVal* v = FindEntry(key);
    // The first read of a name creates its entry, which gives the caller a value that stays in the
    // table.
    if (!v) {
        CVVal text(it->second);
        return Insert(key, text, kTake);
    }
    // A function stored under the same name is kept and not replaced by the map's text.
    if (!v->IsFunction())
        v->SetString(it->second);
    return v;
}

// Only the first assignment to a name in a block puts the outer value aside; later ones find the
// key in the list and just overwrite.
void SymtList::SetInBlock(int32_t key, CVVal& value, Symt& scope) {
    for (const Saved& s : m_saved) {
        if (s.key == key) {
            scope.SetOwnProperty(key, value, Symt::kTake);
            return;
        }
    }
    // A null previous value records that the name did not exist before the block, which Unwind
    // needs in order to remove it. With x = 1 outside and x = 2 in the block, the 1 is kept here
    // and comes back at the end.
    Saved saved{key, nullptr};
    if (CVVal* existing = scope.FindOwnProperty(key, Symt::kOwnOnly | Symt::kNoCreateThis)) {
        saved.previous = NewEntryValue();
        existing->MoveTo(*saved.previous);
        saved.previous->SetAttributeFlags(existing->GetTypeWord() & kAttributeMask);
        // The block's variable starts without the attributes of the outer one, which are kept with
        // the saved value.
        existing->ClearAttributeFlags(kAttributeMask);
    }
    m_saved.push_back(saved);
    scope.SetOwnProperty(key, value, Symt::kTake);
}

void SymtList::Unwind(Symt& scope, bool keepNew) {
    // Goes backwards, so the scope is restored in the reverse order of the changes.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->previous) {
            CVVal* v = scope.FindOwnProperty(it->key, Symt::kOwnOnly | Symt::kNoCreateThis);
            // Restoring into the existing value keeps its place in the table. If the block has
            // removed the name, it is entered anew.
            if (v) {
                v->ClearAttributeFlags(kAttributeMask);
                it->previous->MoveTo(*v);
                v->SetAttributeFlags(it->previous->GetTypeWord() & kAttributeMask);
            } else {
                scope.SetOwnProperty(it->key, *it->previous, Symt::kTake);
            }
            // names that were new in the block are removed below unless keepNew is set.
            FreeEntryValue(it->previous);
        } else if (!keepNew) {
            scope.Remove(it->key);
        }
    }
    m_saved.clear();
}

// Forgets the saved values without restoring them, so the scope keeps what the block assigned.
void SymtList::Discard() {
    for (Saved& s : m_saved)
        FreeEntryValue(s.previous);
    m_saved.clear();
}

// Saved values are in no table while the block runs, so a walk over references has to come here to
// find them.
void SymtList::Visit(void (*visit)(const CVVal& value, void* context), void* context) const {
    for (const Saved& s : m_saved)
        if (s.previous)
            visit(*s.previous, context);
}

} // namespace QVB
