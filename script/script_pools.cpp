// Per-thread pools of text buffers and symbol tables.
#include "script/script_pools.h"

#include "script/symt.h"

#include <atomic>

namespace QVB {

PoolLimits g_poolLimits;
bool g_scriptEngineAlive = false;
void (*g_detachGlobalTable)(Symt* table) = nullptr;

namespace {

// Plain data, so it stays readable after the thread's destructors ran
// (values destroyed late at process exit still find it).
thread_local ThreadScriptState t_state;

// Tears the thread's state down when the thread ends.
struct ThreadStateReaper {
    ~ThreadStateReaper() {
        ReleaseThreadScriptState();
        t_state.exited = true;
    }
};

void EnsureReaper() {
    thread_local ThreadStateReaper reaper;
    (void)reaper;
}

} // namespace

ThreadScriptState& GetThreadScriptState() {
    return t_state;
}

namespace {

// A text buffer with the number of values holding it (atomic: tables and
// their values may be reached from several threads).
struct TextBuffer final : CNorqString {
    std::atomic<int32_t> holders{1};
};

TextBuffer* AsTextBuffer(CNorqString* buffer) {
    return static_cast<TextBuffer*>(buffer);
}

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
