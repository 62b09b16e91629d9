// Per-thread pools of text buffers and symbol tables.
#include "script/script_pools.h"

#include "script/symt.h"

#include <atomic>
#include <mutex>

namespace QVB {

// Serves small memory blocks, shared text buffers and per-thread pools to script values. TakeBlock
// and GiveBlock work on the thread's own chains and lock only to fetch a shared chain or a new
// slab. Text buffers live in such blocks, count their holders, and wait in the string pool of
// t_state for reuse once released. At thread end the chains pass to the shared ones, and the flags
// t_blocksGone and exited send later calls down paths that keep nothing per thread.
PoolLimits g_poolLimits;
bool g_scriptEngineAlive = false;
void (*g_detachGlobalTable)(Symt* table) = nullptr;

namespace {

// Plain data, so it stays readable after the thread's destructors ran
// (values destroyed late at process exit still find it).
thread_local ThreadScriptState t_state;

// Tears the thread's state down when the thread ends.
struct ThreadStateReaper {
    // The flag is set last, so buffers released during the teardown still take the normal path.
    // Afterwards a release deletes at once and CreateThreadCache does nothing.
    ~ThreadStateReaper() {
        ReleaseThreadScriptState();
        t_state.exited = true;
    }
};

// t_state has no destructor of its own. The first call on a thread constructs the reaper, so each
// path that leaves something in t_state to be freed must call this.
void EnsureReaper() {
    thread_local ThreadStateReaper reaper;
    (void)reaper;
}

} // namespace

ThreadScriptState& GetThreadScriptState() {
    return t_state;
}

namespace {

constexpr size_t kBlockClasses = kMaxBlockBytes / 8;
constexpr size_t kSlabBytes = 65536;

struct FreeBlock {
    FreeBlock* next;
};

// Class c holds blocks of (c + 1) * 8 bytes: 1 to 8 bytes give class 0, 9 give 1, 128 give 15.
// Zero shares class 0. Nothing checks the upper end, so bytes must not exceed kMaxBlockBytes.
size_t BlockClass(size_t bytes) {
    return bytes ? (bytes + 7) / 8 - 1 : 0;
}

struct SharedBlocks {
    std::mutex lock;
    FreeBlock* free[kBlockClasses] = {};
    std::vector<void*> slabs; // keeps every slab reachable
};

// Never deleted, so threads and destructors that run late in process exit can still lock it and
// use its chains.
SharedBlocks& Shared() {
    static SharedBlocks* shared = new SharedBlocks();
    return *shared;
}

struct BlockPool {
    FreeBlock* free[kBlockClasses] = {};
    char* carve[kBlockClasses] = {}; // the rest of the newest slab of a size
    char* carveEnd[kBlockClasses] = {};
    ~BlockPool();
};
thread_local BlockPool t_blocks;
thread_local bool t_blocksGone = false;

// Under the shared lock: a new slab.
char* NewSlab(SharedBlocks& s) {
    s.slabs.push_back(::operator new(kSlabBytes));
    return static_cast<char*>(s.slabs.back());
}

void PushShared(size_t c, FreeBlock* first, FreeBlock* last) {
    SharedBlocks& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    last->next = s.free[c];
    s.free[c] = first;
}

BlockPool::~BlockPool() {
    for (size_t c = 0; c < kBlockClasses; ++c) {
        const size_t size = (c + 1) * 8;
        // Cuts the unused rest of the slab into free blocks first, so that it reaches the shared
        // chain too and is not lost with the thread.
        while (static_cast<size_t>(carveEnd[c] - carve[c]) >= size) {
            FreeBlock* block = reinterpret_cast<FreeBlock*>(carve[c]);
            carve[c] += size;
            block->next = free[c];
            free[c] = block;
        }
        if (FreeBlock* first = free[c]) {
            FreeBlock* last = first;
            while (last->next)
                last = last->next;
            PushShared(c, first, last);
        }
        free[c] = nullptr;
    }
    t_blocksGone = true;
}

// A thread whose pool is gone (its end, or the process's) works on the
// shared chains.
void* TakeSharedBlock(size_t c) {
    const size_t size = (c + 1) * 8;
    SharedBlocks& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (FreeBlock* block = s.free[c]) {
        s.free[c] = block->next;
        return block;
    }
    char* slab = NewSlab(s);
    // The first block goes to the caller and the rest are chained: for 24 bytes, 2729 of the
    // slab's 2730 blocks. They are linked in directly because PushShared would lock the mutex
    // already held here.
    for (size_t at = size; at + size <= kSlabBytes; at += size) {
        FreeBlock* block = reinterpret_cast<FreeBlock*>(slab + at);
        block->next = s.free[c];
        s.free[c] = block;
    }
    return slab;
}

} // namespace

void* TakeBlock(size_t bytes) {
    const size_t c = BlockClass(bytes);
    if (t_blocksGone)
        return TakeSharedBlock(c);
    BlockPool& pool = t_blocks;
    if (FreeBlock* block = pool.free[c]) {
        pool.free[c] = block->next;
        return block;
    }
    const size_t size = (c + 1) * 8;
    // True as well on the first use of a size, when both pointers are null. A tail shorter than
    // one block stays unused: with 24-byte blocks the last 16 bytes of a slab.
    if (static_cast<size_t>(pool.carveEnd[c] - pool.carve[c]) < size) {
        SharedBlocks& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        if (FreeBlock* chain = s.free[c]) {
            // Takes the whole shared chain: threads that end are rare.
            s.free[c] = nullptr;
            pool.free[c] = chain->next;
            return chain;
        }
        pool.carve[c] = NewSlab(s);
        pool.carveEnd[c] = pool.carve[c] + kSlabBytes;
    }
    void* block = pool.carve[c];
    pool.carve[c] += size;
    return block;
}

// A block carries no header, so bytes must fall in the same size class as when it was taken. The
// block joins the chain of the thread that frees it, whichever thread took it.
void GiveBlock(void* block, size_t bytes) {
    if (!block)
        return;
    const size_t c = BlockClass(bytes);
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    if (t_blocksGone) {
        PushShared(c, freed, freed);
        return;
    }
    BlockPool& pool = t_blocks;
    freed->next = pool.free[c];
    pool.free[c] = freed;
}

namespace {

// A text buffer with the number of values holding it (atomic: tables and
// their values may be reached from several threads). Buffers are blocks.
struct TextBuffer final : CNorqString {
    std::atomic<int32_t> holders{1};
    static void* operator new(size_t bytes) { return TakeBlock(bytes); }
    static void operator delete(void* block, size_t bytes) { GiveBlock(block, bytes); }
};
static_assert(sizeof(TextBuffer) <= kMaxBlockBytes);

TextBuffer* AsTextBuffer(CNorqString* buffer) {
    return static_cast<TextBuffer*>(buffer);
}

// The cast makes delete use TextBuffer's own operator, which returns the block to its chain. Every
// buffer passed here must therefore come from AllocStringBuffer.
void DeleteBuffer(CNorqString* buffer) {
    delete AsTextBuffer(buffer);
}

} // namespace

void ShareStringBuffer(CNorqString* buffer) {
    if (buffer)
        AsTextBuffer(buffer)->holders.fetch_add(1, std::memory_order_relaxed);
}

bool IsSharedStringBuffer(const CNorqString* buffer) {
    return buffer && static_cast<const TextBuffer*>(buffer)->holders.load(
                         std::memory_order_acquire) > 1;
}

CNorqString* AllocStringBuffer(const char* bytes, size_t length) {
    if (!bytes)
        length = 0;
    std::vector<CNorqString*>* pool = t_state.stringPool;
    if (length <= g_poolLimits.stringLengthLimit && pool && !pool->empty()) {
        CNorqString* buffer = pool->back();
        pool->pop_back();
        buffer->assign(bytes ? bytes : "", length);
        // A pooled buffer may carry a count of 0 or 1, depending on how its last holder released
        // it, so the count is set afresh.
        AsTextBuffer(buffer)->holders.store(1, std::memory_order_relaxed);
        return buffer;
    }
    TextBuffer* buffer = new TextBuffer();
    if (length)
        buffer->assign(bytes, length);
    return buffer;
}

void ReleaseStringBuffer(CNorqString* buffer) {
    if (!buffer)
        return;
    TextBuffer* text = AsTextBuffer(buffer);
    // A sole holder reads 1 and skips the costlier decrement. If two holders release at once, both
    // may read 2; fetch_sub then returns 2 to one, which leaves, and 1 to the other, which goes on
    // to recycle the buffer.
    if (text->holders.load(std::memory_order_acquire) != 1 &&
        text->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (t_state.exited) {
        DeleteBuffer(buffer);
        return;
    }
    DeleteBuffer(t_state.deferred);
    t_state.deferred = nullptr;
    std::vector<CNorqString*>* pool = t_state.stringPool;
    if (buffer->capacity() <= g_poolLimits.stringLengthLimit && pool &&
        pool->size() < g_poolLimits.stringPoolSize) {
        pool->push_back(buffer);
        return;
    }
    // Without the reaper, a thread that never created its pools would leak its last deferred
    // buffer.
    EnsureReaper();
    t_state.deferred = buffer;
}

void CreateThreadCache() {
    if (!g_scriptEngineAlive || t_state.exited)
        return;
    if (g_poolLimits.objectPoolSize && !t_state.objectPool) {
        EnsureReaper();
        t_state.objectPool = new std::vector<Symt*>();
        t_state.objectPool->reserve(g_poolLimits.objectPoolSize);
    }
    if (g_poolLimits.stringPoolSize && !t_state.stringPool) {
        EnsureReaper();
        t_state.stringPool = new std::vector<CNorqString*>();
        t_state.stringPool->reserve(g_poolLimits.stringPoolSize);
    }
}

void DeleteThreadCache() {
    if (std::vector<Symt*>* pool = t_state.objectPool) {
        // Cleared before the loop, so code reached from the deletions sees no pool and cannot
        // change the vector being walked.
        t_state.objectPool = nullptr;
        for (Symt* table : *pool) {
            table->ClearFlag(0xFFFFFFFFu);
            delete table;
        }
        delete pool;
    }
    if (std::vector<CNorqString*>* pool = t_state.stringPool) {
        t_state.stringPool = nullptr;
        for (CNorqString* buffer : *pool)
            DeleteBuffer(buffer);
        delete pool;
    }
}

// The deferred buffer goes last because deleting the global table or the pooled tables may release
// text and fill that slot again. Pointers are reset along the way, so a second call finds nothing
// to free.
void ReleaseThreadScriptState() {
    if (Symt* global = t_state.globalTable) {
        t_state.globalTable = nullptr;
        if (g_detachGlobalTable)
            g_detachGlobalTable(global);
        delete global;
    }
    DeleteThreadCache();
    DeleteBuffer(t_state.deferred);
    t_state.deferred = nullptr;
}

} // namespace QVB
