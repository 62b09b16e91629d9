// Per-thread pools of text buffers and symbol tables.
//
// Values take their text buffers, and scripts their objects, from pools
// that belong to the calling thread, so neither allocation nor release
// takes a lock. A thread that never created its pools allocates and frees
// directly (except for the one deferred buffer every thread has).
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Symt;
class CCorvelExecuter;

namespace QVB {

// Process-wide limits, written by the engine while it reads its settings.
struct PoolLimits {
    // Growth of appended strings: capacity = length * percent / 100.
    uint32_t reservePercent = 110;
    // Largest capacity (bytes, without the terminator) the string pool
    // keeps, and the largest length it serves.
    uint32_t stringLengthLimit = 64;
    // Most buffers one thread's string pool holds (2.5 MiB / 64).
    uint32_t stringPoolSize = 40960;
    // Most tables one thread's object pool holds.
    uint32_t objectPoolSize = 36408;
};
extern PoolLimits g_poolLimits;

// Whether a script engine exists; pools are only created while one does.
extern bool g_scriptEngineAlive;

// Per-thread script state (the thread's own storage).
struct ThreadScriptState {
    std::vector<CNorqString*>* stringPool = nullptr;
    std::vector<Symt*>* objectPool = nullptr;
    // A released buffer whose deletion waits for the next release.
    CNorqString* deferred = nullptr;
    // The thread's own global table and current executer (interpreter).
    Symt* globalTable = nullptr;
    CCorvelExecuter* currentExecuter = nullptr;
    // Set once the thread's state has been torn down at thread exit.
    bool exited = false;
};
ThreadScriptState& GetThreadScriptState();

// A buffer holding the bytes (empty when bytes is null or length 0): the
// last pooled buffer when length fits the limit and the pool is not empty,
// else a new one. Its holder count is one.
CNorqString* AllocStringBuffer(const char* bytes, size_t length);
// Drops one holder of the buffer; the last one pools the buffer when its
// capacity fits the limit and the pool has room; otherwise it becomes the
// thread's deferred buffer. Deletes the previous deferred buffer first.
void ReleaseStringBuffer(CNorqString* buffer);
// Text buffers are shared by the values that copy a text: each counts its
// holders, and a holder that writes takes a buffer of its own first.
void ShareStringBuffer(CNorqString* buffer);
bool IsSharedStringBuffer(const CNorqString* buffer);

// Fixed-size blocks of up to kMaxBlockBytes bytes (sizes rounded up to 8),
// carved from 64 KiB slabs that are never handed back to malloc: a block
// costs its size and no allocator header or call. Table entry values, small
// entry lists and text buffers live in them. Each thread keeps a free chain
// per size; a thread that ends hands its chains to shared ones, which a
// thread whose chain is empty takes before it carves a new slab. So the
// memory of the most blocks the process held at once stays with it, as the
// free list of a pool does.
constexpr size_t kMaxBlockBytes = 128;
void* TakeBlock(size_t bytes);
void GiveBlock(void* block, size_t bytes);

// Creates the calling thread's object and string pools (when their sizes
// are not 0, an engine exists and the thread has none yet).
void CreateThreadCache();
// Deletes the pooled tables and buffers and both pools.
void DeleteThreadCache();
// End of a worker thread or engine shut-down: the thread's global table,
// both pools and the deferred buffer.
void ReleaseThreadScriptState();

// Detaches the values of a thread's own global table before it is deleted
// (so reference cycles break). Set by the interpreter; null until then.
extern void (*g_detachGlobalTable)(Symt* table);

} // namespace QVB
