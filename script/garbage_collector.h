// Garbage collection of script objects, native callbacks into script
// objects, and the interpreter's locks.
//
// Objects are shared by reference counts; cycles (an object whose member
// refers back to it, closures that capture their own scope) are broken by
// a mark-and-sweep collector over the tables created as tracked. Marking
// follows everything a table keeps alive (entries, all special members,
// the outer-scope link, values captured by closures) with an explicit
// stack, so deep object graphs cannot exhaust the native stack.
#pragma once

#include "script/cvval.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CCorvelExecuter;
class Symt;
class TreeNode;

namespace QVB {

// Collects the tracked tables that nothing reachable refers to. The roots
// are the process-wide global object table, the executers of the calling
// thread and the registered roots. A tree that is being dropped may be
// given; its functions keep their tree alive, so it changes nothing.
// Result the number of tables that were emptied.
size_t RunGarbageCollector(TreeNode* droppedTree = nullptr);

// Empties the values of every tracked table that is not parked (marks not
// respected) or of the unmarked ones; result the number of tables emptied.
size_t SweepTrackedTables(bool respectMarks);

// Values that native code holds and that must survive a collection.
void AddGcRoot(const CVVal* value);
void RemoveGcRoot(const CVVal* value);

// Keeps a value that native code holds (the value a run returned) alive
// through the collections made while the guard exists.
class GcRootGuard {
public:
    explicit GcRootGuard(const CVVal* value) : m_value(value) { AddGcRoot(value); }
    ~GcRootGuard() { RemoveGcRoot(m_value); }
    GcRootGuard(const GcRootGuard&) = delete;
    GcRootGuard& operator=(const GcRootGuard&) = delete;

private:
    const CVVal* m_value;
};

// Lets native code call members of a script object.
class CorvelCallback {
public:
    explicit CorvelCallback(CCorvelExecuter* executer);
    virtual ~CorvelCallback();
    CorvelCallback(const CorvelCallback&) = delete;
    CorvelCallback& operator=(const CorvelCallback&) = delete;

    // Binds to the value (or, without one, to the executer's `this`); the
    // value becomes the call target unless noTarget is set.
    void Bind(CCorvelExecuter* executer, const CVVal* value, bool noTarget);
    void Reset();
    // Calls the member of the key; result whether something ran.
    bool Invoke(int32_t memberKey);
    // A copy of the member, or the integer 0.
    void GetMember(CVVal& out, int32_t key);

    const CVVal& BoundObject() const { return m_object; }

private:
    CVVal m_object;
    Symt* m_table = nullptr;
    CCorvelExecuter* m_executer = nullptr;
    CVVal* m_target = nullptr;
};

// A critical section (recursive, as a Windows critical section is).
class CritSection {
public:
    virtual ~CritSection() = default;
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Counts a run and, when asked, holds the lock for its duration.
class ScriptLockGuard {
public:
    ScriptLockGuard(CritSection* section, bool lock, std::atomic<int32_t>* counter);
    ~ScriptLockGuard() { Release(); }
    ScriptLockGuard(const ScriptLockGuard&) = delete;
    ScriptLockGuard& operator=(const ScriptLockGuard&) = delete;
    void Release();

private:
    CritSection* m_section;
    bool m_locked = false;
    std::atomic<int32_t>* m_counter;
};

} // namespace QVB
