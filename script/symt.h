// Symbol tables: every Corvel object, array, scope and activation.
//
// This header holds what the values and the per-thread object pools need:
// the class key, the flags, the shared reference count, the clear and kind
// operations and the pool entry points. The property map and the special
// members join this class with the interpreter.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace QVB {
class CVVal;
}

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

    // Table kinds.
    static constexpr int kKindSymt = 1;
    static constexpr int kKindArgSymt = 2;
    static constexpr int kKindStaticSymt = 3;
    static constexpr int kKindDlgvarSymt = 5;

    Symt(int32_t classKey, bool tracked);
    virtual ~Symt();
    Symt(const Symt&) = delete;
    Symt& operator=(const Symt&) = delete;

    // Deletes every member and resets the table to empty.
    virtual void Clear() {}
    virtual int Kind() const { return kKindSymt; }

    int32_t GetClassKey() const { return m_classKey; }
    void SetClassKey(int32_t key) { m_classKey = key; }
    uint32_t GetFlags() const { return m_flags; }
    bool TestFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void SetFlag(uint32_t flag) { m_flags |= flag; }
    void ClearFlag(uint32_t flag) { m_flags &= ~flag; }

    // A table from the calling thread's object pool when it holds one, else
    // a new one; tracked tables are registered with the collector.
    static Symt* Allocate(int32_t classAtom, bool tracked);
    // Hands a table whose last reference went away back to the thread's
    // pool, or deletes it when it cannot be pooled.
    static void Recycle(Symt* table);

    // The shared reference count of the values that hold this table. Changed
    // with atomic operations only (values of one object may live on
    // different threads one after the other).
    std::atomic<int32_t> m_refCount{0};

protected:
    int32_t m_classKey;
    uint32_t m_flags = 0;
};

namespace QVB {

// The collector's set of tracked tables: a table created or handed out as
// tracked is in it until it is destroyed or parked in a thread's pool.
class TrackedTables {
public:
    static void Add(Symt* table);
    static void Remove(Symt* table);
    static bool Contains(const Symt* table);
    static size_t Count();
};

// Called for a native-bound table (flag 0x40) that goes into a pool, so
// that the native-class registry releases the instance bound to it. Set by
// the native bindings; null until then.
extern void (*g_removeNativeInstance)(Symt* table);

} // namespace QVB
