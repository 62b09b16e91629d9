// Symbol tables: every Corvel object, array, scope and activation.
//
// A table is an ordered map from 32-bit keys to owned values, a class key,
// flags and seven special members. Names are negative keys (interned
// hashes); array positions are non-negative and stored shifted by a
// movable index base, so inserting or removing at the front renumbers
// nothing. The map is a sorted vector: lookups are a binary search over
// contiguous entries and appending at the highest index costs nothing.
//
// Scopes are tables too: the interpreter's current scope is the table of
// the current `this`, and the outer-scope link chains scopes outward. The
// link holds a reference, so a closure's scope stays alive as long as some
// activation still refers to it.
#pragma once

#include <atomic>
#include <iterator>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>
#include <vector>

#include "foundation/norq_string.h"
#include "script/script_pools.h"

class CCorvelExecuter;
class TreeNode;

namespace QVB {
class CVVal;
class IFunction;
} // namespace QVB

class Symt {
public:
    // Table flags.
    static constexpr uint32_t kFlagGuardMask = 0x0F;
    static constexpr uint32_t kFlagNativeBound = 0x40;
    static constexpr uint32_t kFlagClassObject = 0x80;
    static constexpr uint32_t kFlagNoThis = 0x100;
    static constexpr uint32_t kFlagAccessors = 0x200;
    static constexpr uint32_t kFlagParked = 0x400;
    static constexpr uint32_t kFlagFixedSize = 0x800;
    static constexpr uint32_t kFlagMarked = 0x1000;
    static constexpr uint32_t kFlagTracked = 0x2000;
    static constexpr uint32_t kFlagTyped = 0x10000;
    static constexpr uint32_t kFlagStatics = 0x200000;
    static constexpr uint32_t kFlagGetters = 0x1000000;
    static constexpr uint32_t kFlagSetters = 0x2000000;
    static constexpr uint32_t kAccessorFlags = 0x3000200;

    // Table kinds.
    static constexpr int kKindSymt = 1;
    static constexpr int kKindArgSymt = 2;
    static constexpr int kKindStaticSymt = 3;
    static constexpr int kKindDlgvarSymt = 5;

    // Lookup flags.
    static constexpr uint32_t kOwnOnly = 1;
    static constexpr uint32_t kNoGlobal = 2;
    static constexpr uint32_t kNoOuter = 4;
    static constexpr uint32_t kTake = 8;
    static constexpr uint32_t kNoCreateThis = 0x10;
    static constexpr uint32_t kDelete = 0x20;

    static constexpr int32_t kIndexBase = 0x3FFFFFFF;

    // The special members, in slot order.
    enum Special : int {
        kArguments,
        kConstructor,
        kMetaGet,
        kMetaSet,
        kParent,
        kPrototype,
        kThis,
        kSpecialCount
    };
    // The slot of a special key, or -1.
    static int SpecialIndex(int32_t key);

    struct Entry {
        int64_t key; // map key: a name, or an index plus the index base
        QVB::CVVal* value;
    };
    // The sorted entries of a table: a pointer and two 32-bit counts (16
    // bytes where a vector takes 24, in every table). Lists of up to
    // kMaxBlockBytes bytes (eight entries) are pool blocks, so the small
    // tables objects mostly are pay no allocator header; longer ones grow
    // with realloc, which can extend a large list in place instead of
    // holding the old and the new copy at once. Entries are plain data and
    // move with memmove. The members are the vector's that tables use.
    class EntryList {
    public:
        using value_type = Entry;
        using iterator = Entry*;
        using const_iterator = const Entry*;
        using reverse_iterator = std::reverse_iterator<Entry*>;
        using const_reverse_iterator = std::reverse_iterator<const Entry*>;

        EntryList() = default;
        EntryList(const EntryList&) = delete;
        EntryList& operator=(const EntryList&) = delete;
        ~EntryList() { Free(); }

        Entry* begin() { return m_data; }
        Entry* end() { return m_data + m_size; }
        const Entry* begin() const { return m_data; }
        const Entry* end() const { return m_data + m_size; }
        reverse_iterator rbegin() { return reverse_iterator(end()); }
        reverse_iterator rend() { return reverse_iterator(begin()); }
        const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
        const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        size_t capacity() const { return m_capacity; }
        Entry& operator[](size_t i) { return m_data[i]; }
        const Entry& operator[](size_t i) const { return m_data[i]; }
        Entry& front() { return m_data[0]; }
        const Entry& front() const { return m_data[0]; }
        Entry& back() { return m_data[m_size - 1]; }
        const Entry& back() const { return m_data[m_size - 1]; }

        void reserve(size_t n) {
            if (n > m_capacity)
                Grow(n);
        }
        void push_back(const Entry& e) {
            if (m_size == m_capacity) {
                const Entry copy = e; // e may be one of the entries
                Grow(NextCapacity());
                m_data[m_size++] = copy;
                return;
            }
            m_data[m_size++] = e;
        }
        void pop_back() { --m_size; }
        Entry* insert(const Entry* pos, const Entry& e);
        Entry* erase(const Entry* pos);
        void clear() { m_size = 0; }
        // New entries (growing) are zero.
        void resize(size_t n);
        void assign(const Entry* first, const Entry* last);
        void swap(EntryList& other) noexcept {
            std::swap(m_data, other.m_data);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
        }

    private:
        size_t NextCapacity() const { return m_capacity ? 2 * static_cast<size_t>(m_capacity) : 1; }
        // Room for n entries (n above the capacity); throws std::bad_alloc.
        // A small list's new block is taken here (each new object makes
        // one); a longer one grows out of line.
        void Grow(size_t n) {
            const size_t bytes = n * sizeof(Entry);
            if (bytes > QVB::kMaxBlockBytes) {
                GrowLong(n);
                return;
            }
            Entry* grown = static_cast<Entry*>(QVB::TakeBlock(bytes));
            if (m_size)
                std::memcpy(static_cast<void*>(grown), m_data, m_size * sizeof(Entry));
            Free();
            m_data = grown;
            m_capacity = static_cast<uint32_t>(n);
        }
        void GrowLong(size_t n);
        void Free() {
            if (!m_data)
                return;
            const size_t bytes = static_cast<size_t>(m_capacity) * sizeof(Entry);
            if (bytes <= QVB::kMaxBlockBytes)
                QVB::GiveBlock(m_data, bytes);
            else
                std::free(m_data);
            m_data = nullptr;
        }

        Entry* m_data = nullptr;
        uint32_t m_size = 0;
        uint32_t m_capacity = 0;
    };

    Symt(int32_t classKey, bool tracked);
    // Not virtual: a table has no virtual functions (no vtable pointer in
    // each of them); the kind field picks a derived table's version of an
    // operation, and delete destroys and frees the table its kind names.
    ~Symt();
    // Tables are pool blocks (the derived ones too while they fit).
    static void* operator new(size_t bytes) {
        return bytes <= QVB::kMaxBlockBytes ? QVB::TakeBlock(bytes) : ::operator new(bytes);
    }
    static void operator delete(Symt* table, std::destroying_delete_t);
    // Frees the block of a table whose constructor threw.
    static void operator delete(void* block, size_t bytes) {
        if (bytes <= QVB::kMaxBlockBytes)
            QVB::GiveBlock(block, bytes);
        else
            ::operator delete(block);
    }
    Symt(const Symt&) = delete;
    Symt& operator=(const Symt&) = delete;

    // --- operations the derived tables refine ---------------------------
    // Number of entries when the table has names, else highest index + 1.
    int32_t Length() const;
    int32_t ArrayLength() const;
    // Deletes the specials and every entry; the index base starts again.
    void Clear();
    bool Push(const QVB::CVVal& value);
    // As Push; the value is moved into the table (left as the integer 0).
    bool PushTake(QVB::CVVal& value);
    bool Pop(QVB::CVVal& out);
    bool Unshift(const QVB::CVVal& value);
    bool Shift(QVB::CVVal& out);
    // Assigns through the scope chain (see the source); kTake moves the
    // value. Result the stored value, or null when nothing was stored.
    QVB::CVVal* SetProperty(int32_t key, QVB::CVVal& value, uint32_t flags,
                            CCorvelExecuter* executer);
    QVB::CVVal* SetOwnProperty(int32_t key, QVB::CVVal& value, uint32_t flags);
    // Own members, then the prototype and "__qvb_parent" (without kOwnOnly).
    QVB::CVVal* FindOwnProperty(int32_t key, uint32_t flags);
    // Read on every lookup, so a field rather than a virtual call.
    int Kind() const { return m_kind; }

    // --- lookups and stores -------------------------------------------
    QVB::CVVal* SetLocal(int32_t key, QVB::CVVal& value, uint32_t flags) {
        return SetProperty(key, value, flags, nullptr);
    }
    // FindOwnProperty, then the outer-scope chain, then (without kNoGlobal
    // and with an executer) the executer's global table.
    QVB::CVVal* Lookup(int32_t key, uint32_t flags, CCorvelExecuter* executer);
    bool GetCopy(int32_t key, QVB::CVVal& out, uint32_t flags, CCorvelExecuter* executer = nullptr);
    // Inserts a new entry (an existing key keeps its value). kTake moves.
    QVB::CVVal* Insert(int32_t key, QVB::CVVal& value, uint32_t flags);
    // The entry (not the specials) of a key, or null.
    QVB::CVVal* FindEntry(int32_t key) const;
    // The position of a key's entry among Entries(), or -1.
    int32_t EntryPosition(int32_t key) const;
    // The value of the entry at a position when it has the key, else null
    // (a cheap check for a position remembered from an earlier lookup).
    QVB::CVVal* EntryAt(int32_t position, int32_t key) const {
        if (static_cast<size_t>(position) >= m_entries.size())
            return nullptr;
        const Entry& e = m_entries[static_cast<size_t>(position)];
        return e.key == MapKey(key) ? e.value : nullptr;
    }
    bool Remove(int32_t key);
    QVB::CVVal* GetOrAddProperty(int32_t key);
    QVB::CVVal* GetPropertyByName(const char* name);

    // --- specials -------------------------------------------------------
    // A prototype held as a bare table link is given a value here first.
    QVB::CVVal* GetSpecial(int slot) const {
        if (slot == kPrototype)
            return (m_prototype & kBareLink) ? PrototypeValue()
                                             : reinterpret_cast<QVB::CVVal*>(m_prototype);
        return m_specials ? m_specials->slots[slot] : nullptr;
    }
    // Whether the slot is set (without making a value for a bare link).
    bool HasSpecial(int slot) const {
        return slot == kPrototype ? m_prototype != 0 : m_specials && m_specials->slots[slot];
    }
    // A copy of the value (kTake: moved) in the slot.
    QVB::CVVal* SetSpecial(int slot, QVB::CVVal& value, uint32_t flags);
    void ClearSpecial(int slot);
    // Ignored when the value holds this very table. A plain object is kept
    // as a bare link to its table (no value of its own until one is asked
    // for), as nearly every object's prototype is.
    void SetPrototype(const QVB::CVVal& value);
    // Whether a special other than the one in the slot is set.
    bool HasSpecialsBesides(int slot) const {
        if (m_prototype && slot != kPrototype)
            return true;
        for (int i = 0; m_specials && i < kSpecialCount; ++i)
            if (i != slot && i != kPrototype && m_specials->slots[i])
                return true;
        return false;
    }
    // The table of a special member, or null.
    Symt* SpecialTable(int slot) const;
    Symt* PrototypeTable() const {
        if (Symt* bare = BarePrototype())
            return bare;
        return SpecialTable(kPrototype);
    }
    // The prototype's table when it is held as a bare link, else null.
    Symt* BarePrototype() const {
        return (m_prototype & kBareLink) ? reinterpret_cast<Symt*>(m_prototype & ~kBareLink)
                                         : nullptr;
    }
    Symt* GetOuter() const { return m_specials ? m_specials->outer : nullptr; }
    // Holds a reference to the outer table.
    void SetOuter(Symt* outer);

    // --- copies and listings --------------------------------------------
    void CopyMembers(const Symt& source, bool skipFunctions, bool includeObjects);
    void CopyFlaggedMembers(const Symt& source, uint32_t mask);
    void RemoveFlaggedMembers();
    // Property key -> value, own entries first, then the prototypes'.
    void ListKeys(std::map<int32_t, const QVB::CVVal*>& out, bool skipFunctions,
                  bool crossClassObjects, bool includeInherited, bool indexKeysOnly) const;
    // Moves the specials, the outer link and every value out (cycles break
    // when the vector is destroyed by the caller).
    void DetachValues(std::vector<QVB::CVVal*>& out);
    bool EnterGuard();
    void LeaveGuard() { m_flags &= ~kFlagGuardMask; }
    // This (array-like) table's element i goes to parameter i of the list.
    void BindParameters(TreeNode* parameters, Symt& target);

    // --- arrays -----------------------------------------------------------
    bool IsArrayLike() const { return m_entries.empty() || m_entries.front().key >= 0; }
    bool IsArray() const;
    bool HasNames() const { return !m_entries.empty() && m_entries.front().key < 0; }
    // Property key of an entry (names as they are, indexes re-based).
    int32_t PropertyKey(const Entry& e) const {
        return e.key < 0 ? static_cast<int32_t>(e.key) : static_cast<int32_t>(e.key - m_indexBase);
    }
    const EntryList& Entries() const { return m_entries; }
    size_t EntryCount() const { return m_entries.size(); }
    // Room for n entries in all (a literal knows how many members it makes).
    void Reserve(size_t n) { m_entries.reserve(n); }
    // Fills a table without entries with n named entries made by the caller
    // (names, not special keys; values from NewEntryValue), given in any
    // order: one sort instead of a search and an insert per member (the
    // array is sorted in place). False, with nothing taken, when two keys
    // are equal or the table has entries.
    bool AdoptNamedEntries(Entry* entries, size_t n);
    // Leaves exactly the entries of the given name keys (ascending) and
    // empties their values: every other entry is removed, its value
    // released once the table is consistent again. False (and nothing
    // changed) when one of the keys has no entry.
    bool KeepOnlyKeys(const int32_t* keys, size_t n);
    int32_t IndexBase() const { return m_indexBase; }

    // Array algorithms of the value methods (see the source for each).
    bool SetArrayLength(int32_t n);
    void Join(const CNorqString& separator, CNorqString& out, CCorvelExecuter* executer) const;
    bool Split(const CNorqString& text, const CNorqString& separator, int32_t limit);
    bool Concat(const Symt& source);
    bool Slice(const Symt& source, int32_t start, int32_t end);
    bool Splice(Symt* removed, TreeNode* arguments, CCorvelExecuter* executer);
    void Reverse();
    int32_t IndexOf(const QVB::CVVal& value, int32_t from) const;
    int32_t LastIndexOf(const QVB::CVVal& value, int32_t from) const;
    bool IsPrototypeOf(const Symt& other) const;
    void ReIndex();
    // compare: returns negative, zero or positive for two elements; null
    // compares texts without regard to case.
    using CompareFn = int (*)(const QVB::CVVal& a, const QVB::CVVal& b, void* context);
    void Sort(CompareFn compare, void* context);
    void ValueKeySet(std::set<int32_t>& out) const;

    // --- identity -------------------------------------------------------
    int32_t GetClassKey() const { return m_classKey; }
    void SetClassKey(int32_t key) { m_classKey = key; }
    uint32_t GetFlags() const { return m_flags; }
    bool TestFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void SetFlag(uint32_t flag) { m_flags |= flag; }
    void ClearFlag(uint32_t flag) { m_flags &= ~flag; }
    // The 32-bit id scripts and the debugger see (a serial number).
    uint32_t ObjectId() const;
    // The tracked table that was given the id, or null (ids are handed out
    // only by ObjectId, so this never gives one to a table).
    static Symt* FindByObjectId(uint32_t id);

    // A table from the calling thread's object pool when it holds one, else
    // a new one; tracked tables are registered with the collector.
    static Symt* Allocate(int32_t classAtom, bool tracked);
    // Hands a table whose last reference went away back to the thread's
    // pool, or deletes it. Nested releases run one after the other (never
    // recursively), so long chains of objects cannot exhaust the stack.
    static void Recycle(Symt* table);
    // Reference counting for holders other than values.
    static void AddRef(Symt* table) {
        if (table)
            table->m_refCount.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(Symt* table);

    // The shared reference count of the values that hold this table.
    std::atomic<int32_t> m_refCount{0};
    // Position in the collector's set of tracked tables (TrackedTables).
    uint32_t m_trackedSlot = UINT32_MAX;

    // Changes whenever an entry is added, removed or replaced by another
    // value object (never back to an earlier number), so a cached pointer
    // to an entry's value stays valid while the shape is the same.
    uint64_t Shape() const { return m_shape; }
    // A scope whose lookups end in its own entries or the global table: a
    // plain table without outer link, prototype or parent.
    bool IsPlainScope() const {
        return Kind() == kKindSymt && !m_prototype &&
               !(m_specials && (m_specials->outer || m_specials->slots[kParent]));
    }

protected:
    // The plain table's versions of the refined operations.
    void PlainClear() { ClearTable(); }
    bool PlainPush(const QVB::CVVal& value);
    bool PlainPushTake(QVB::CVVal& value);
    bool PlainPop(QVB::CVVal& out);
    bool PlainUnshift(const QVB::CVVal& value);
    bool PlainShift(QVB::CVVal& out);
    QVB::CVVal* PlainSetProperty(int32_t key, QVB::CVVal& value, uint32_t flags,
                                 CCorvelExecuter* executer);
    QVB::CVVal* PlainSetOwnProperty(int32_t key, QVB::CVVal& value, uint32_t flags);
    QVB::CVVal* PlainFindOwnProperty(int32_t key, uint32_t flags);

    int64_t MapKey(int32_t key) const {
        return key < 0 ? key : static_cast<int64_t>(key) + m_indexBase;
    }
    // Position of the first entry with a map key not below the key.
    size_t LowerBound(int64_t mapKey) const;
    QVB::CVVal* InsertAt(size_t pos, int64_t mapKey, QVB::CVVal& value, uint32_t flags);
    QVB::CVVal* FindOwnChain(int32_t key, uint32_t flags, int depth);
    void ClearTable();
    bool HasSpecials() const {
        if (m_prototype)
            return true;
        for (int i = 0; m_specials && i < kSpecialCount; ++i)
            if (m_specials->slots[i])
                return true;
        return false;
    }
    void Touch() { m_shape = NextShape(); }
    // Clears, pools or deletes every table in the calling thread's queue
    // of released tables.
    static void DrainReleases();
    static uint64_t NextShape();
    // Drops the table's object id, if it was given one.
    void ForgetObjectId();
    // Moves the specials' values out, in slot order (null: not set); the
    // block of slots stays. A bare prototype link is handed over in bare
    // (its reference with it), its slot left null.
    void TakeSpecials(QVB::CVVal** out, Symt*& bare);
    // Gives a bare prototype link its value (which takes over the link's
    // reference).
    QVB::CVVal* PrototypeValue() const;

    EntryList m_entries;
    uint64_t m_shape = NextShape();
    int32_t m_indexBase = kIndexBase;
    int32_t m_classKey;
    uint32_t m_flags = 0;
    mutable bool m_hasObjectId = false;
    // The table kind (kKindSymt ...), set by the derived classes.
    uint8_t m_kind = kKindSymt;
    // The prototype, which nearly every object has, is held here: a value
    // (CVVal*), or a bare link to a plain object's table (Symt* with the low
    // bit set, holding a reference), or 0. The other specials and the
    // outer link (activations, classes, a few objects) are in a block made
    // when the first of them is set and kept while the table lives, so a
    // pooled activation makes it once.
    static constexpr uintptr_t kBareLink = 1;
    mutable uintptr_t m_prototype = 0;
    struct SpecialBlock {
        QVB::CVVal* slots[kSpecialCount] = {};
        Symt* outer = nullptr; // holds a reference
    };
    SpecialBlock* m_specials = nullptr;
    SpecialBlock& Specials() {
        if (!m_specials)
            m_specials = new SpecialBlock;
        return *m_specials;
    }
};

namespace QVB {

// The collector's set of tracked tables.
class TrackedTables {
public:
    static void Add(Symt* table);
    static void Remove(Symt* table);
    static bool Contains(const Symt* table);
    static size_t Count();
    static std::vector<Symt*> Snapshot();
};

// Called for a native-bound table (flag 0x40) that is destroyed or goes
// into a pool, so that the native-class registry releases the instance
// bound to it. Set by the native bindings; null until then.
extern void (*g_removeNativeInstance)(Symt* table);

// Values for table entries come from a small per-thread free list, so
// that recycled activations and arrays allocate nothing.
CVVal* NewEntryValue();
void FreeEntryValue(CVVal* value);

// Argument lists and `arguments` (class Array).
class ArgSymt : public Symt {
public:
    ArgSymt(int32_t classKey, bool tracked);
    void Clear();
    bool Push(const CVVal& value);
    bool PushTake(CVVal& value);
    bool Pop(CVVal& out);
    bool Unshift(const CVVal& value);
    bool Shift(CVVal& out);
    CVVal* SetProperty(int32_t key, CVVal& value, uint32_t flags,
                       CCorvelExecuter* executer);
    CVVal* FindOwnProperty(int32_t key, uint32_t flags);
    // The function being called: a clone is kept, and it becomes the
    // member "callee" when the script reads it.
    void SetCallee(const IFunction* callee);
    const IFunction* Callee() const { return m_callee.get(); }

private:
    std::unique_ptr<IFunction> m_callee;
};

// Class objects and static objects; keep their declaration node.
class StaticSymt : public Symt {
public:
    StaticSymt(int32_t classKey, TreeNode* declaration, std::shared_ptr<TreeNode> tree);
    TreeNode* Declaration() const { return m_declaration; }
    const std::shared_ptr<TreeNode>& Tree() const { return m_tree; }

private:
    TreeNode* m_declaration;
    std::shared_ptr<TreeNode> m_tree; // keeps the declaration's nodes alive
};

// The `PostVars` object: members mirror the dialog variables of a request;
// a name missing from the map answers the object's own member, if any.
class DlgvarSymt : public Symt {
public:
    using Map = std::map<CNorqString, CNorqString>;
    // The link names the map while it lives (null afterwards: the table
    // then behaves as a plain one).
    using Link = std::shared_ptr<Map*>;
    DlgvarSymt(int32_t classKey, Link link);
    DlgvarSymt(int32_t classKey, Map* map);
    CVVal* SetProperty(int32_t key, CVVal& value, uint32_t flags,
                       CCorvelExecuter* executer);
    CVVal* SetOwnProperty(int32_t key, CVVal& value, uint32_t flags);
    CVVal* FindOwnProperty(int32_t key, uint32_t flags);

private:
    void WriteBack(int32_t key, const CVVal* value);
    Map* BoundMap() const { return m_link ? *m_link : nullptr; }
    Link m_link;
};

// One entry of the block-scope stack (`let`): what each variable held in
// the scope before the block declared it.
class SymtList {
public:
    void SetInBlock(int32_t key, CVVal& value, Symt& scope);
    // Puts the saved values back; a variable that did not exist before is
    // removed, unless keepNew (a closure made in the block may read it).
    void Unwind(Symt& scope, bool keepNew = false);
    // Forgets the saved values (a run that ended abnormally).
    void Discard();
    bool Empty() const { return m_saved.empty(); }
    void Visit(void (*visit)(const CVVal& value, void* context), void* context) const;

private:
    struct Saved {
        int32_t key;
        CVVal* previous; // null: the variable did not exist
    };
    std::vector<Saved> m_saved;
};

} // namespace QVB

// The refined operations: the derived table's version for its kind.
inline void Symt::Clear() {
    if (m_kind == kKindArgSymt)
        static_cast<QVB::ArgSymt*>(this)->Clear();
    else
        PlainClear();
}
inline bool Symt::Push(const QVB::CVVal& value) {
    return m_kind == kKindArgSymt ? static_cast<QVB::ArgSymt*>(this)->Push(value)
                                  : PlainPush(value);
}
inline bool Symt::PushTake(QVB::CVVal& value) {
    return m_kind == kKindArgSymt ? static_cast<QVB::ArgSymt*>(this)->PushTake(value)
                                  : PlainPushTake(value);
}
inline bool Symt::Pop(QVB::CVVal& out) {
    return m_kind == kKindArgSymt ? static_cast<QVB::ArgSymt*>(this)->Pop(out) : PlainPop(out);
}
inline bool Symt::Unshift(const QVB::CVVal& value) {
    return m_kind == kKindArgSymt ? static_cast<QVB::ArgSymt*>(this)->Unshift(value)
                                  : PlainUnshift(value);
}
inline bool Symt::Shift(QVB::CVVal& out) {
    return m_kind == kKindArgSymt ? static_cast<QVB::ArgSymt*>(this)->Shift(out)
                                  : PlainShift(out);
}
inline QVB::CVVal* Symt::SetProperty(int32_t key, QVB::CVVal& value, uint32_t flags,
                                     CCorvelExecuter* executer) {
    switch (m_kind) {
    case kKindArgSymt:
        return static_cast<QVB::ArgSymt*>(this)->SetProperty(key, value, flags, executer);
    case kKindDlgvarSymt:
        return static_cast<QVB::DlgvarSymt*>(this)->SetProperty(key, value, flags, executer);
    default:
        return PlainSetProperty(key, value, flags, executer);
    }
}
inline QVB::CVVal* Symt::SetOwnProperty(int32_t key, QVB::CVVal& value, uint32_t flags) {
    return m_kind == kKindDlgvarSymt
               ? static_cast<QVB::DlgvarSymt*>(this)->SetOwnProperty(key, value, flags)
               : PlainSetOwnProperty(key, value, flags);
}
inline QVB::CVVal* Symt::FindOwnProperty(int32_t key, uint32_t flags) {
    switch (m_kind) {
    case kKindArgSymt:
        return static_cast<QVB::ArgSymt*>(this)->FindOwnProperty(key, flags);
    case kKindDlgvarSymt:
        return static_cast<QVB::DlgvarSymt*>(this)->FindOwnProperty(key, flags);
    default:
        return PlainFindOwnProperty(key, flags);
    }
}
