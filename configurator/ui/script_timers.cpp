// The script timer service: one thread over a steady-clock queue of
// deadlines (see script_timers.h).

#include "configurator/ui/script_timers.h"

#include "foundation/log_file.h"
#include "script/cvval.h"
#include "script/engine.h"
#include "server/socket_server.h"
#include "server/work_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct TimerRecord {
    uint32_t id = 0;
    CNorqString sessionPath;
    CNorqString scriptName;
    std::chrono::milliseconds period{0};
    bool oneShot = false;
    Clock::time_point due;
    // Cleared by a kill or the service's stop: firings that have not begun
    // are dropped.
    std::atomic<bool> alive{true};
    // A firing of this timer waits in the main queue.
    std::atomic<bool> queued{false};
};

using RecordPtr = std::shared_ptr<TimerRecord>;

// Runs the record's script under the engine lock; its result is discarded.
void RunTimerScript(const TimerRecord& record) {
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (!engine || !record.alive.load())
        return;
    std::lock_guard<std::recursive_mutex> hold(engine->EngineLock());
    if (!record.alive.load())
        return;
    QVB::CVVal result;
    engine->ExecScript(result, nullptr, record.sessionPath, record.scriptName);
}

// One firing as an item of the server's main queue: server lock, then
// engine lock, as session requests take them.
class TimerFiringItem : public WorkItemBase {
public:
    TimerFiringItem(RecordPtr record, QVSocketServer* server)
        : m_record(std::move(record)), m_server(server) {}
    void Run() override {
        m_record->queued.store(false);
        if (m_record->alive.load()) {
            std::lock_guard<std::recursive_mutex> hold(m_server->ServerLock());
            RunTimerScript(*m_record);
        }
        delete this;
    }

private:
    RecordPtr m_record;
    QVSocketServer* m_server;
};

class ScriptTimerService {
public:
    ~ScriptTimerService() { Stop(); }

    void Start() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closed = false;
        StartLocked();
    }

    void Stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
            m_closed = true;
            for (auto& [id, record] : m_timers)
                record->alive.store(false);
            m_timers.clear();
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach();
    }

    uint32_t Set(uint32_t delayMs, bool oneShot, const CNorqString& sessionPath,
                 const CNorqString& scriptName) {
        auto record = std::make_shared<TimerRecord>();
        record->sessionPath = sessionPath;
        record->scriptName = scriptName;
        record->oneShot = oneShot;
        record->period = std::chrono::milliseconds(std::max(delayMs, kMinTimerDelayMs));
        record->due = Clock::now() + record->period;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!StartLocked())
                return 0;
            if (++m_lastId == 0)
                ++m_lastId;
            record->id = m_lastId;
            m_timers[record->id] = record;
        }
        m_wake.notify_all();
        return record->id;
    }

    int Kill(uint32_t id) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return kTimerNoSuchId;
        it->second->alive.store(false);
        m_timers.erase(it);
        m_wake.notify_all();
        return 0;
    }

    size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_timers.size();
    }

private:
    // False once the service is stopped (until Start) or while a stop is
    // under way on another thread.
    bool StartLocked() {
        if (m_closed)
            return false;
        if (m_thread.joinable())
            return !m_stopping;
        m_stopping = false;
        m_thread = std::thread([this] { Loop(); });
        return true;
    }

    void Loop() {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_stopping) {
            RecordPtr next;
            for (auto& [id, record] : m_timers)
                if (!next || record->due < next->due)
                    next = record;
            if (!next) {
                m_wake.wait(hold);
                continue;
            }
            if (Clock::now() < next->due) {
                m_wake.wait_until(hold, next->due);
                continue;
            }
            if (next->oneShot) {
                m_timers.erase(next->id);
            } else {
                // The next deadline keeps the period's rhythm; a late firing
                // does not make up for the ones it missed.
                next->due += next->period;
                const Clock::time_point now = Clock::now();
                if (next->due <= now)
                    next->due = now + next->period;
            }
            hold.unlock();
            Fire(next);
            hold.lock();
        }
    }

    static void Fire(const RecordPtr& record) {
        QVSocketServer* server = QVSocketServer::Get();
        CWorkQueue* queue = server ? server->GetMainQueue() : nullptr;
        if (queue && queue->IsStarted() && server->IsRunning()) {
            if (record->queued.exchange(true))
                return; // the previous firing has not run yet
            if (!queue->Push(new TimerFiringItem(record, server)))
                record->queued.store(false);
            return;
        }
        RunTimerScript(*record);
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<uint32_t, RecordPtr> m_timers;
    std::thread m_thread;
    uint32_t m_lastId = 0;
    bool m_stopping = false;
    // Set by Stop: no timer starts until Start opens the service again.
    bool m_closed = false;
};

ScriptTimerService& Service() {
    static ScriptTimerService service;
    return service;
}

} // namespace

void StartScriptTimers() {
    Service().Start();
}

void StopScriptTimers() {
    Service().Stop();
}

uint32_t SetScriptTimer(uint32_t delayMs, bool oneShot, const CNorqString& sessionPath,
                        const CNorqString& scriptName) {
    const uint32_t id = Service().Set(delayMs, oneShot, sessionPath, scriptName);
    if (id == 0)
        Log() << "[setTimer: the timer service is stopping; " << scriptName
              << " is not started]\n";
    return id;
}

int KillScriptTimer(uint32_t id) {
    return Service().Kill(id);
}

size_t RunningScriptTimers() {
    return Service().Count();
}
