// Per-thread pools of text buffers and symbol tables.
#include "script/script_pools.h"

#include "script/symt.h"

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

CNorqString* AllocStringBuffer(const char* bytes, size_t length) {
    if (!bytes)
        length = 0;
    std::vector<CNorqString*>* pool = t_state.stringPool;
    if (length <= g_poolLimits.stringLengthLimit && pool && !pool->empty()) {
        CNorqString* buffer = pool->back();
        pool->pop_back();
        buffer->assign(bytes ? bytes : "", length);
        return buffer;
    }
    return length ? new CNorqString(bytes, length) : new CNorqString();
}

void ReleaseStringBuffer(CNorqString* buffer) {
    if (!buffer)
        return;
    if (t_state.exited) {
        delete buffer;
        return;
    }
    delete t_state.deferred;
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
            delete buffer;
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
    delete t_state.deferred;
    t_state.deferred = nullptr;
}

} // namespace QVB
