#pragma once
// Work items that keep the program in touch with itself and its parent:
// an HTTP request from the program to its own server, and a watcher that
// ends the program once its parent process has gone. The background loops
// wait on one condition variable, so the end of the program wakes them at
// once.

#include "foundation/norq_string.h"
#include "server/work_queue.h"

#include <chrono>
#include <sys/types.h>

// Waits up to the interval; returns early when WakeBackgroundLoops is
// called. True when the program is ending.
bool WaitBackgroundInterval(std::chrono::milliseconds interval);
// Wakes every waiting background loop (the program is ending).
void WakeBackgroundLoops();

// One request to the own server ("/qvia" on CATALOG.PORT at the loopback
// host): POST with the body, GET without; the reply is dropped.
class QVInternalWorkItem : public WorkItemBase {
public:
    QVInternalWorkItem(CNorqString query, CNorqString body)
        : m_query(std::move(query)), m_body(std::move(body)) {}
    void Run() override;
    // The URL the request goes to for a port text.
    static CNorqString MakeUrl(const CNorqString& port, const CNorqString& query);

private:
    CNorqString m_query;
    CNorqString m_body;
};

// Ends the program (exit code 0, no shutdown steps) once the parent
// process has ended; tests about once a second.
class QVProcessWatcherWorkItem : public WorkItemBase {
public:
    explicit QVProcessWatcherWorkItem(pid_t parent) : m_parent(parent) {}
    void Run() override;

private:
    pid_t m_parent;
};
