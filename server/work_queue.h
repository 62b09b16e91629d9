// Work queues: first-in, first-out lists of work items served by a fixed
// number of threads. The HTTP server owns three of them (file, main and
// background queue); every piece of background work is handed to one as a
// work item.
//
// An item owns itself: Run ends by destroying it. The queue destroys an
// item only when it will never run (Stop, or a push into a queue that is
// not started).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkItemBase {
public:
    virtual ~WorkItemBase() = default;
    // Called once on a worker thread; must destroy the item (delete this)
    // as its last step and must not let an exception out.
    virtual void Run() = 0;
};

class CWorkQueue {
public:
    CWorkQueue() = default;
    virtual ~CWorkQueue();
    CWorkQueue(const CWorkQueue&) = delete;
    CWorkQueue& operator=(const CWorkQueue&) = delete;

    // Starts the worker threads (0 makes none and succeeds). False when the
    // queue is already started or a thread cannot be made (the threads made
    // so far are ended again).
    bool Start(uint32_t threadCount);
    // Appends the item (null is accepted and skipped by the worker). Not
    // started: the item is destroyed and the result is false.
    bool Push(WorkItemBase* item);
    // Ends every worker (an item that is running finishes first) and
    // destroys the items that never ran. Must not run on a worker of this
    // queue. The queue may be started again afterwards.
    void Stop();

    bool IsStarted() const;
    uint32_t GetThreadCount() const { return m_threadCount; }
    // The number of items waiting; read without the lock by status reports.
    int32_t GetWaitingCount() const { return m_waiting.load(); }

private:
    void WorkerLoop();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    // The item list exists while the queue is started.
    std::unique_ptr<std::deque<WorkItemBase*>> m_items;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
    uint32_t m_threadCount = 0;
    std::atomic<int32_t> m_waiting{0};
};
