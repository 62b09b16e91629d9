// Per-thread pools of text buffers and symbol tables.
#include "script/cvval.h"
#include "script/script_pools.h"
#include "script/symt.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace QVB;

namespace {

// Pools exist only on threads that create them, with an engine alive; the
// tests run each case on a thread of its own so they start without pools.
template <typename F> void OnOwnThread(F f) {
    std::thread t([&] {
        g_scriptEngineAlive = true;
        f();
        ReleaseThreadScriptState();
    });
    t.join();
}

class PoolLimitsScope {
public:
    PoolLimitsScope() : m_saved(g_poolLimits) {}
    ~PoolLimitsScope() { g_poolLimits = m_saved; }

private:
    PoolLimits m_saved;
};

} // namespace

TEST(StringPool, ReleasedBuffersAreReused) {
    OnOwnThread([] {
        CreateThreadCache();
        ThreadScriptState& state = GetThreadScriptState();
        ASSERT_NE(state.stringPool, nullptr);
        EXPECT_GE(state.stringPool->capacity(), g_poolLimits.stringPoolSize);
        CNorqString* a = AllocStringBuffer("hello", 5);
        ReleaseStringBuffer(a);
        EXPECT_EQ(state.stringPool->size(), 1u);
        CNorqString* b = AllocStringBuffer("world", 5);
        EXPECT_EQ(a, b);
        EXPECT_EQ(*b, "world");
        ReleaseStringBuffer(b);
        // A value's text buffer goes the same way.
        { CVVal v("pooled text"); }
        EXPECT_EQ(state.stringPool->size(), 1u);
    });
}

TEST(StringPool, LargeBuffersAreDeferredNotPooled) {
    OnOwnThread([] {
        CreateThreadCache();
        ThreadScriptState& state = GetThreadScriptState();
        CNorqString* large = AllocStringBuffer(nullptr, 0);
        large->reserve(100);
        ReleaseStringBuffer(large);
        EXPECT_TRUE(state.stringPool->empty());
        EXPECT_EQ(state.deferred, large); // kept until the next release
        CNorqString* small = AllocStringBuffer("x", 1);
        ReleaseStringBuffer(small);
        EXPECT_EQ(state.deferred, nullptr);
        EXPECT_EQ(state.stringPool->size(), 1u);
        // A request above the length limit is always new.
        std::string text(65, 'y');
        CNorqString* fresh = AllocStringBuffer(text.data(), text.size());
        EXPECT_NE(fresh, small);
        EXPECT_EQ(state.stringPool->size(), 1u);
        ReleaseStringBuffer(fresh); // buffers carry a holder count: released, never deleted
    });
}

TEST(StringPool, ThreadWithoutPools) {
    OnOwnThread([] {
        ThreadScriptState& state = GetThreadScriptState();
        DeleteThreadCache(); // nothing to delete
        EXPECT_EQ(state.stringPool, nullptr);
        CNorqString* a = AllocStringBuffer("abc", 3);
        ReleaseStringBuffer(a);
        EXPECT_EQ(state.deferred, a); // every thread has the deferred buffer
        ReleaseStringBuffer(nullptr);
        EXPECT_EQ(state.deferred, a);
    });
}

TEST(ObjectPool, LastReferenceRecyclesIntoThePool) {
    OnOwnThread([] {
        CreateThreadCache();
        ThreadScriptState& state = GetThreadScriptState();
        ASSERT_NE(state.objectPool, nullptr);
        Symt* table;
        {
            CVVal a;
            a.NewObject(KeyToAtom("Object"));
            table = a.GetObject();
            EXPECT_TRUE(TrackedTables::Contains(table));
            CVVal b(a);
            a.SetInt(0);
            EXPECT_TRUE(state.objectPool->empty()); // b still holds it
        }
        ASSERT_EQ(state.objectPool->size(), 1u);
        EXPECT_EQ(state.objectPool->back(), table);
        EXPECT_FALSE(TrackedTables::Contains(table));
        // The next allocation takes it again, with the new class.
        Symt* again = Symt::Allocate(KeyToAtom("Array"), true);
        EXPECT_EQ(again, table);
        EXPECT_EQ(again->GetClassKey(), KeyToAtom("Array"));
        EXPECT_TRUE(again->TestFlag(Symt::kFlagTracked));
        EXPECT_TRUE(TrackedTables::Contains(again));
        delete again;
        EXPECT_FALSE(TrackedTables::Contains(again));
    });
}

TEST(ObjectPool, DisabledPoolDeletesAtOnce) {
    PoolLimitsScope limits;
    g_poolLimits.objectPoolSize = 0; // OBJECT_CACHE_MB 0
    OnOwnThread([] {
        CreateThreadCache();
        ThreadScriptState& state = GetThreadScriptState();
        EXPECT_EQ(state.objectPool, nullptr);
        size_t before = TrackedTables::Count();
        {
            CVVal a;
            a.NewObject(KeyToAtom("Object"));
            EXPECT_EQ(TrackedTables::Count(), before + 1);
        }
        EXPECT_EQ(TrackedTables::Count(), before); // deleted
    });
}

TEST(ObjectPool, NoEngineNoPools) {
    std::thread t([] {
        g_scriptEngineAlive = false;
        CreateThreadCache();
        EXPECT_EQ(GetThreadScriptState().objectPool, nullptr);
        EXPECT_EQ(GetThreadScriptState().stringPool, nullptr);
        g_scriptEngineAlive = true;
    });
    t.join();
}

// Entry values are blocks of slabs that are never handed back to malloc: a
// block freed on another thread is reused, and the free blocks of a thread
// that ends go to the next thread instead of being lost with it.
TEST(EntryValuePool, CellsOutliveTheirThread) {
    std::vector<CVVal*> made;
    std::thread maker([&] {
        for (int i = 0; i < 3000; ++i) { // more than one slab
            CVVal* v = NewEntryValue();
            EXPECT_TRUE(v->IsInt());
            EXPECT_EQ(v->RawInt(), 0);
            v->SetString("text that owns a buffer");
            made.push_back(v);
        }
    });
    maker.join();
    // Freed here, on another thread than the one that made them.
    std::set<CVVal*> freed(made.begin(), made.end());
    EXPECT_EQ(freed.size(), made.size());
    std::thread releaser([&] {
        for (CVVal* v : made)
            FreeEntryValue(v);
    });
    releaser.join();
    std::thread taker([&] {
        size_t reused = 0;
        std::vector<CVVal*> taken;
        // The values' text buffers are blocks of the same size: they were
        // freed in between.
        for (size_t i = 0; i < 2 * made.size(); ++i) {
            CVVal* v = NewEntryValue();
            EXPECT_TRUE(v->IsInt() && v->RawInt() == 0 && !v->RawBuffer());
            reused += freed.count(v);
            taken.push_back(v);
        }
        EXPECT_EQ(reused, made.size());
        for (CVVal* v : taken)
            FreeEntryValue(v);
    });
    taker.join();
}
