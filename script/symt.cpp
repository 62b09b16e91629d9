// Symbol tables: construction, the per-thread object pool and the
// collector's set of tracked tables.
#include "script/symt.h"

#include "script/script_pools.h"

#include <mutex>

namespace QVB {

void (*g_removeNativeInstance)(Symt* table) = nullptr;

namespace {
// Tables are created on every thread that runs scripts; the set is shared,
// so it takes a lock of its own.
struct TrackedSet {
    std::mutex lock;
    std::unordered_set<const Symt*> tables;
};
TrackedSet& Tracked() {
    static TrackedSet* set = new TrackedSet();
    return *set;
}
} // namespace

void TrackedTables::Add(Symt* table) {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    s.tables.insert(table);
}

void TrackedTables::Remove(Symt* table) {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    s.tables.erase(table);
}

bool TrackedTables::Contains(const Symt* table) {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.tables.count(table) != 0;
}

size_t TrackedTables::Count() {
    TrackedSet& s = Tracked();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.tables.size();
}

} // namespace QVB

Symt::Symt(int32_t classKey, bool tracked) : m_classKey(classKey) {
    if (tracked) {
        m_flags = kFlagTracked;
        QVB::TrackedTables::Add(this);
    }
}

Symt::~Symt() {
    if (m_flags & kFlagTracked)
        QVB::TrackedTables::Remove(this);
}

Symt* Symt::Allocate(int32_t classAtom, bool tracked) {
    QVB::ThreadScriptState& state = QVB::GetThreadScriptState();
    if (state.objectPool && !state.objectPool->empty()) {
        Symt* table = state.objectPool->back();
        state.objectPool->pop_back();
        table->m_classKey = classAtom;
        table->m_flags = tracked ? kFlagTracked : 0;
        if (tracked)
            QVB::TrackedTables::Add(table);
        return table;
    }
    return new Symt(classAtom, tracked);
}

void Symt::Recycle(Symt* table) {
    if (!table)
        return;
    table->Clear();
    QVB::ThreadScriptState& state = QVB::GetThreadScriptState();
    if (table->Kind() == kKindSymt && state.objectPool &&
        state.objectPool->size() < QVB::g_poolLimits.objectPoolSize) {
        if ((table->m_flags & kFlagNativeBound) && QVB::g_removeNativeInstance)
            QVB::g_removeNativeInstance(table);
        if (table->m_flags & kFlagTracked)
            QVB::TrackedTables::Remove(table);
        table->m_flags = 0;
        state.objectPool->push_back(table);
        return;
    }
    delete table;
}
