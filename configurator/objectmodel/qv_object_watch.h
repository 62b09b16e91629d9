#pragma once
// Weak references to containers and the numeric handles that scripts and pages hold for them.
//
// Script objects keep pointers to configurator objects that the data store owns; the store
// may delete such an object at any time (a configuration made anew, child nodes reset, an
// entry replaced). A CQVWeakRef answers null from then on instead of a dangling pointer: the
// container's destructor clears the one cell that every reference to it shares.
//
// A handle is a number that names one live container: numbers come from one process-wide
// counter and are never reused, a container gets at most one, and the handle dies with it.
// Each session keeps the set of handles it was given, so a number is only ever resolved for
// a session that received it.
//
// Containers that are never watched cost one relaxed atomic load at destruction. The
// registry has its own lock, since objects may be destroyed on any thread.

#include "foundation/norq_string.h"

#include <cstdint>
#include <memory>

class CQVContainer;

// The cell shared by the references to one container: the object while it lives, else null.
struct CQVWatchCell {
    CQVContainer* object = nullptr;
    int64_t handle = 0; // 0 until a handle is handed out
};

class CQVWeakRef {
public:
    CQVWeakRef() = default;
    explicit CQVWeakRef(CQVContainer* object);

    // The object while it lives, else null.
    CQVContainer* Get() const { return m_cell ? m_cell->object : nullptr; }
    // The object as T (checked downcast), else null.
    template <class T> T* As() const { return dynamic_cast<T*>(Get()); }
    void Reset() { m_cell.reset(); }

private:
    std::shared_ptr<CQVWatchCell> m_cell;
};

// The handle of a live container for a session (the same number for every call while the
// container lives); the session's registry records it. 0 for a null object.
int64_t GetObjectHandle(const CNorqString& session, CQVContainer* object);
// The container that a handle names, when the session holds that handle and the container
// still lives; else null.
CQVContainer* FindObjectByHandle(const CNorqString& session, int64_t handle);
// Forgets every handle the session holds (the objects keep theirs for other sessions).
void DropSessionHandles(const CNorqString& session);
// How many handles are registered in all sessions (tests watch the registry shrink).
size_t CountObjectHandles();

// Called by the container's destructor: clears the object's cell and drops its handle.
void ReleaseObjectWatch(const CQVContainer* object);
