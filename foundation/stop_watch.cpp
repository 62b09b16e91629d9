/*
 * Measures time as the difference of two monotonic clock readings, each split into seconds and
 * milliseconds.
 */
#include "foundation/stop_watch.h"

#include <time.h>

namespace {

// Now on the monotonic clock, in whole seconds (never 0) and milliseconds.
void Now(int64_t& seconds, int32_t& millis) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The added second cancels out in Elapsed, which subtracts two such readings.
    seconds = int64_t(ts.tv_sec) + 1;
    millis = int32_t(ts.tv_nsec / 1000000);
}

} // namespace

void CStopWatch::Start() {
    m_stopped = -1;
    Now(m_startSeconds, m_startMillis);
}

void CStopWatch::Stop() {
    m_stopped = Elapsed();
}

int64_t CStopWatch::Elapsed() const {
    if (m_startSeconds == 0)
        return 0;
    if (m_stopped >= 0)
        return m_stopped;
    int64_t seconds;
    int32_t millis;
    Now(seconds, millis);
    // From 5 s 900 ms to 7 s 100 ms this gives 2000 + 100 - 900 = 1200.
    return (seconds - m_startSeconds) * 1000 + millis - m_startMillis;
}
