// Weak references and handles of containers.

#include "configurator/objectmodel/qv_object_watch.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace {

// Keeps one shared cell per watched container, so that its weak references all turn null together
// when it dies, and hands out numbers that name containers per session. The registry links cells
// by object, handles by number and the handles of each session, with the session names stored on
// both sides so that either end can be removed without a full search. GetObjectHandle fills these
// maps, FindObjectByHandle reads them and ReleaseObjectWatch takes a dying container out of all of
// them. Changes to the maps happen under the registry's lock.
struct HandleEntry {
    std::shared_ptr<CQVWatchCell> cell;
    std::set<CNorqString> sessions;
};

struct WatchRegistry {
    std::mutex lock;
    // The cells of the watched containers that live.
    std::unordered_map<const CQVContainer*, std::shared_ptr<CQVWatchCell>> cells;
    std::unordered_map<int64_t, HandleEntry> handles;
    std::map<CNorqString, std::set<int64_t>> sessions;
    int64_t lastHandle = 0;
};

// Counts the cells, so that unwatched containers skip the lock at destruction.
std::atomic<size_t> g_watchedCount{0};

WatchRegistry& Registry() {
    // Never destroyed: containers may still die during the program's exit.
    static WatchRegistry* registry = new WatchRegistry();
    return *registry;
}

// The object's cell, made when missing; the registry's lock is held.
std::shared_ptr<CQVWatchCell>& CellOf(WatchRegistry& r, CQVContainer* object) {
    // The lookup inserts an empty pointer for an unknown container; the test below then makes the
    // cell and counts it once.
    std::shared_ptr<CQVWatchCell>& cell = r.cells[object];
    if (!cell) {
        cell = std::make_shared<CQVWatchCell>();
        cell->object = object;
        g_watchedCount.fetch_add(1, std::memory_order_relaxed);
    }
    return cell;
}

} // namespace

CQVWeakRef::CQVWeakRef(CQVContainer* object) {
    if (!object)
        return;
    WatchRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    m_cell = CellOf(r, object);
}

int64_t GetObjectHandle(const CNorqString& session, CQVContainer* object) {
    if (!object)
        return 0;
    WatchRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::shared_ptr<CQVWatchCell>& cell = CellOf(r, object);
    if (cell->handle == 0) {
        // The counter is raised before use, so the first handle is 1 and 0 stays free to mean
        // "none".
        cell->handle = ++r.lastHandle;
        r.handles[cell->handle].cell = cell;
    }
    // Both sides are sets, so asking again for the same session adds nothing.
    r.handles[cell->handle].sessions.insert(session);
    r.sessions[session].insert(cell->handle);
    return cell->handle;
}

CQVContainer* FindObjectByHandle(const CNorqString& session, int64_t handle) {
    WatchRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // The session is checked before the handle table, so a number given only to another session
    // answers null even while its container lives.
    auto s = r.sessions.find(session);
    if (s == r.sessions.end() || !s->second.count(handle))
        return nullptr;
    auto h = r.handles.find(handle);
    return h == r.handles.end() ? nullptr : h->second.cell->object;
}

void DropSessionHandles(const CNorqString& session) {
    WatchRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto s = r.sessions.find(session);
    if (s == r.sessions.end())
        return;
    // The handle entry stays even when its last session leaves, so the container shows the same
    // number if it is asked for again.
    for (int64_t handle : s->second) {
        auto h = r.handles.find(handle);
        if (h != r.handles.end())
            h->second.sessions.erase(session);
    }
    r.sessions.erase(s);
}

size_t CountObjectHandles() {
    WatchRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    size_t n = 0;
    // A handle held by two sessions counts twice.
    for (const auto& [session, handles] : r.sessions)
        n += handles.size();
    return n;
}

void ReleaseObjectWatch(const CQVContainer* object) {
    if (g_watchedCount.load(std::memory_order_relaxed) == 0)
        return;
    WatchRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto c = r.cells.find(object);
    if (c == r.cells.end())
        return;
    // This reference points into the cell that the maps keep alive, so the entry in the cell map
    // is erased last, after the handle has been read for the final time.
    CQVWatchCell& cell = *c->second;
    cell.object = nullptr;
    if (cell.handle != 0) {
        auto h = r.handles.find(cell.handle);
        if (h != r.handles.end()) {
            for (const CNorqString& session : h->second.sessions) {
                auto s = r.sessions.find(session);
                if (s == r.sessions.end())
                    continue;
                s->second.erase(cell.handle);
                // Sessions left without handles are removed, so the session map does not grow with
                // sessions whose containers have died.
                if (s->second.empty())
                    r.sessions.erase(s);
            }
            r.handles.erase(h);
        }
    }
    r.cells.erase(c);
    g_watchedCount.fetch_sub(1, std::memory_order_relaxed);
}
