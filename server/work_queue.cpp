// Work queues over std::thread and a condition variable: the stop request is
// tested before the item list, so a signalled stop ends the workers even
// while items still wait; those items are destroyed unrun by Stop.
#include "server/work_queue.h"

#include "foundation/log_file.h"
#include "script/script_pools.h"

CWorkQueue::~CWorkQueue() {
    Stop();
}

bool CWorkQueue::IsStarted() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items != nullptr;
}

bool CWorkQueue::Start(uint32_t threadCount) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_items)
            return false;
        // The list doubles as the started flag, so it is set before the first thread exists: from
        // here on Push accepts items and a second Start returns false.
        m_items = std::make_unique<std::deque<WorkItemBase*>>();
        m_stop = false;
    }
    m_threadCount = threadCount;
    for (uint32_t i = 0; i < threadCount; ++i) {
        try {
            m_threads.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            m_threadCount = i;
            // Stop takes m_lock itself, so the lock must be free here. If the third of four
            // threads fails, the two already made are joined and items pushed meanwhile are
            // destroyed.
            Stop();
            return false;
        }
    }
    Log() << "[CWorkQueue: " << threadCount << " worker thread(s) created.]\n";
    return true;
}

bool CWorkQueue::Push(WorkItemBase* item) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_items) {
            m_items->push_back(item);
            m_waiting.store(static_cast<int32_t>(m_items->size()));
            m_wake.notify_one();
            return true;
        }
    }
    // Deleted after the lock is released, so a destructor that calls back into this queue cannot
    // deadlock on the non-recursive mutex.
    delete item;
    return false;
}

void CWorkQueue::WorkerLoop() {
    for (;;) {
        WorkItemBase* item = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The condition is tested before sleeping, so an item pushed while all workers were
            // busy is still found although its notify woke nobody.
            m_wake.wait(lock, [this] { return m_stop || (m_items && !m_items->empty()); });
            if (m_stop)
                break;
            item = m_items->front();
            m_items->pop_front();
            m_waiting.store(static_cast<int32_t>(m_items->size()));
        }
        // Run is called without the lock, so other workers go on taking items and the item may
        // push new ones. The pointer is dead afterwards.
        if (item)
            item->Run();
    }
    // The script value caches of this thread.
    QVB::DeleteThreadCache();
}

void CWorkQueue::Stop() {
    std::unique_ptr<std::deque<WorkItemBase*>> items;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_items)
            return;
        m_stop = true;
        m_wake.notify_all();
    }
    // Joined without the lock, because a waking worker must take it to see m_stop.
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        items = std::move(m_items);
        m_waiting.store(0);
        // Cleared only after every join; a worker that missed the flag would wait again and the
        // join would never return.
        m_stop = false;
    }
    for (WorkItemBase* item : *items)
        delete item;
    m_threadCount = 0;
    Log() << "[CWorkQueue: worker thread(s) destroyed.]\n";
}
