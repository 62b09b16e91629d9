#pragma once
// A stopwatch in milliseconds on the monotonic clock, so that changes of the
// wall clock do not disturb a measurement.

#include <cstdint>

class CStopWatch {
public:
    CStopWatch() = default;
    virtual ~CStopWatch() = default;

    // Starts (again) from now and clears a stopped time.
    void Start();
    // Keeps the current Elapsed as the stopped time.
    void Stop();
    // 0 before Start; the stopped time once stopped; else the milliseconds
    // since Start.
    int64_t Elapsed() const;
    bool IsStarted() const { return m_startSeconds != 0; }

private:
    // Start time: whole seconds (0 = not started) and the milliseconds.
    int64_t m_startSeconds = 0;
    int32_t m_startMillis = 0;
    // The stopped elapsed time; -1 while running.
    int64_t m_stopped = -1;
};
