// The collector of script objects, native callbacks and interpreter locks.
#include "script/garbage_collector.h"

#include "script/executer.h"
#include "script/function.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <unordered_set>

namespace QVB {

namespace {

// Guards the root set. It is not recursive, so code that runs while it is held must not add or
// remove a root; marking the roots only pushes tables and runs no script.
std::mutex s_rootLock;
std::unordered_set<const CVVal*>& Roots() {
    // Never deleted, so a guard or callback destroyed during process exit can still remove its
    // root.
    static std::unordered_set<const CVVal*>* roots = new std::unordered_set<const CVVal*>();
    return *roots;
}

struct Marker {
    std::vector<Symt*> stack;

    void Table(Symt* t) {
        // The mark is set before the push, so a table enters the stack once per collection and a
        // cycle ends.
        if (t && !t->TestFlag(Symt::kFlagMarked)) {
            t->SetFlag(Symt::kFlagMarked);
            stack.push_back(t);
        }
    }

    void Value(const CVVal& v) {
        Table(v.GetObject());
        if (IFunction* fn = v.GetFunction()) {
            if (fn->RuntimeType() == FunctionType::ScriptClosureFn)
                Table(static_cast<ScriptClosureFn*>(fn)->Captured().GetObject());
        }
    }

    // Leaves the stack empty with everything reachable from the pushed tables marked.
    void Drain() {
        while (!stack.empty()) {
            Symt* t = stack.back();
            stack.pop_back();
            // A bare prototype link is visited as its table (no value is
            // made for it).
            Symt* bare = t->BarePrototype();
            Table(bare);
            for (int slot = 0; slot < Symt::kSpecialCount; ++slot)
                if (t->HasSpecial(slot) && !(bare && slot == Symt::kPrototype))
                    Value(*t->GetSpecial(slot));
            Table(t->GetOuter());
            for (const Symt::Entry& e : t->Entries())
                Value(*e.value);
            // A call's argument table also keeps its callee's captured scope alive.
            if (t->Kind() == Symt::kKindArgSymt) {
                const IFunction* callee = static_cast<ArgSymt*>(t)->Callee();
                if (callee && callee->RuntimeType() == FunctionType::ScriptClosureFn)
                    Table(static_cast<const ScriptClosureFn*>(callee)->Captured().GetObject());
            }
        }
    }
};

void VisitRoot(const CVVal& value, void* context) {
    static_cast<Marker*>(context)->Value(value);
}

// Two tables that hold only each other are both unmarked: both are listed and emptied, the result
// is 2, and freeing the detached values drops the references that formed the cycle.
size_t Sweep(const std::vector<Symt*>& tracked, bool respectMarks) {
    std::vector<Symt*> listed;
    for (Symt* t : tracked) {
        const uint32_t f = t->GetFlags();
        if (f & Symt::kFlagParked)
            continue;
        if (respectMarks && (f & Symt::kFlagMarked))
            continue;
        listed.push_back(t);
    }
    // Nothing is released while values are detached, so every listed
    // table stays valid until all are empty.
    std::vector<CVVal*> values;
    size_t emptied = 0;
    for (Symt* t : listed) {
        // A table with no entries, outer link or special members has nothing to detach and is not
        // counted.
        if (t->EntryCount() == 0 && !t->GetOuter()) {
            bool any = false;
            for (int slot = 0; slot < Symt::kSpecialCount && !any; ++slot)
                any = t->HasSpecial(slot);
            if (!any)
                continue;
        }
        t->DetachValues(values);
        ++emptied;
    }
    // Marks go before the values are freed, since freeing can release tables that this list still
    // points to. Parked tables are unmarked too, ready for the next collection.
    for (Symt* t : tracked)
        t->ClearFlag(Symt::kFlagMarked);
    for (CVVal* v : values)
        FreeEntryValue(v);
    return emptied;
}

} // namespace

// The set holds addresses, so the value must stay in place until it is removed. An address added
// twice is stored once, and one removal drops it.
void AddGcRoot(const CVVal* value) {
    std::lock_guard<std::mutex> guard(s_rootLock);
    Roots().insert(value);
}

void RemoveGcRoot(const CVVal* value) {
    std::lock_guard<std::mutex> guard(s_rootLock);
    Roots().erase(value);
}

size_t SweepTrackedTables(bool respectMarks) {
    return Sweep(TrackedTables::Snapshot(), respectMarks);
}

size_t RunGarbageCollector(TreeNode* droppedTree) {
    (void)droppedTree;
    std::vector<Symt*> tracked = TrackedTables::Snapshot();
    Marker marker;
    Symt* global = GlobalObjectTable(false);
    marker.Table(global);
    // Nested runs of this thread are linked through Previous, and each holds live values.
    for (CCorvelExecuter* ex = CCorvelExecuter::Current(); ex; ex = ex->Previous())
        ex->VisitRoots(VisitRoot, &marker);
    {
        std::lock_guard<std::mutex> guard(s_rootLock);
        for (const CVVal* v : Roots())
            marker.Value(*v);
    }
    marker.Drain();
    return Sweep(tracked, true);
}

// ---------------------------------------------------------------------
// CorvelCallback

CorvelCallback::CorvelCallback(CCorvelExecuter* executer) {
    Bind(executer, nullptr, true);
}

CorvelCallback::~CorvelCallback() {
    Reset();
}

void CorvelCallback::Bind(CCorvelExecuter* executer, const CVVal* value, bool noTarget) {
    Reset();
    m_executer = executer;
    const CVVal* source = value;
    if (!source && executer)
        source = executer->CurrentScope() ? executer->CurrentThis() : nullptr;
    // Without an object the callback stays unbound: Invoke returns false and GetMember gives 0.
    if (!source || !source->IsObject()) {
        Reset();
        return;
    }
    m_object.Assign(*source, true);
    // Borrowed from m_object, which keeps the table alive. Non-null also means that the root is
    // registered, which Reset relies on.
    m_table = m_object.GetObject();
    if (!noTarget)
        m_target = &m_object;
    AddGcRoot(&m_object);
}

void CorvelCallback::Reset() {
    if (m_table)
        RemoveGcRoot(&m_object);
    m_target = nullptr;
    m_executer = nullptr;
    m_table = nullptr;
    m_object.SetNull();
}

bool CorvelCallback::Invoke(int32_t memberKey) {
    if (!m_executer || !m_table)
        return false;
    if (m_target) {
        CVVal ignored;
        return m_executer->CallMember(m_target, memberKey, ignored);
    }
    // Without a target the member's body is evaluated directly in the executer, with no call made
    // and no `this` or arguments passed.
    CVVal* member = m_table->Lookup(memberKey, 0, nullptr);
    if (!member || !member->IsFunction())
        return false;
    // The copy keeps the function and its tree alive if the body replaces the member.
    CVVal keep(*member);
    IFunction* fn = keep.GetFunction();
    TreeNode* node = fn->Node();
    if (!node)
        return false;
    TreeNode* body = nullptr;
    if (fn->RuntimeType() == FunctionType::ObjectFunction)
        body = node->GetChild(2);
    else if (fn->RuntimeType() == FunctionType::ScriptFn ||
             fn->RuntimeType() == FunctionType::ScriptClosureFn)
        body = node->GetChild(3);
    // Other function kinds have no script body to evaluate, so nothing runs.
    if (!body)
        return false;
    m_executer->Evaluate(body);
    return true;
}

void CorvelCallback::GetMember(CVVal& out, int32_t key) {
    if (!m_table || !m_table->GetCopy(key, out, 0))
        out.SetInt(0);
}

// ---------------------------------------------------------------------
// Script lock guard

ScriptLockGuard::ScriptLockGuard(CritSection* section, bool lock, std::atomic<int32_t>* counter)
    : m_section(section), m_counter(counter) {
    // Counted before the lock is taken, so a run still waiting for it is included.
    if (m_counter)
        m_counter->fetch_add(1, std::memory_order_acq_rel);
    if (lock && m_section) {
        m_section->Enter();
        m_locked = true;
    }
}

// Each part is cleared as it is undone, so the destructor does nothing after an explicit call.
void ScriptLockGuard::Release() {
    if (m_counter) {
        m_counter->fetch_sub(1, std::memory_order_acq_rel);
        m_counter = nullptr;
    }
    if (m_locked) {
        m_locked = false;
        m_section->Leave();
    }
}

} // namespace QVB
