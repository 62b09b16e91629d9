// The server-wide count of held bytes.
#include "server/held_bytes.h"

#include "foundation/log_file.h"
#include "server/server_settings.h"
#include "server/socket.h"

#include <atomic>

namespace {

// Keeps one process-wide total that each holder moves by the difference between its old and new
// size, so it equals the sum of what the holders say they hold. Set moves it regardless of the
// limit, TrySet refuses growth beyond it, and a destroyed holder gives its bytes back through
// Set(0).
std::atomic<uint64_t> g_total{0};
std::atomic<int64_t> g_lastLogMs{0};

} // namespace

void HeldBytes::Set(uint64_t n) {
    if (n >= m_bytes)
        g_total.fetch_add(n - m_bytes);
    else
        g_total.fetch_sub(m_bytes - n);
    m_bytes = n;
}

bool HeldBytes::TrySet(uint64_t n) {
    if (n <= m_bytes) {
        Set(n);
        return true;
    }
    const uint64_t limit = ServerSettings().maxBufferedBytes;
    const uint64_t more = n - m_bytes;
    uint64_t total = g_total.load();
    do {
        // Subtracting from the limit avoids a wrapping sum: with limit 100 and more 30, a total of
        // 70 passes and 71 fails. A failed exchange reloads total, so the test runs again on the
        // new value.
        if (limit > 0 && (more > limit || total > limit - more))
            return false;
    } while (!g_total.compare_exchange_weak(total, total + more));
    m_bytes = n;
    return true;
}

uint64_t HeldBytes::Total() {
    return g_total.load();
}

bool HeldBytes::Fits(uint64_t n) {
    const uint64_t limit = ServerSettings().maxBufferedBytes;
    const uint64_t total = g_total.load();
    return limit == 0 || (n <= limit && total <= limit - n);
}

void LogHeldBytesLimit(const char* consequence) {
    const int64_t now = NowMilliseconds();
    int64_t last = g_lastLogMs.load();
    if (last != 0 && now - last < 1000)
        return;
    if (!g_lastLogMs.compare_exchange_strong(last, now))
        return;
    Log() << "[SOCKETSERVER: " << g_total.load() << " bytes held for replies and request bodies, "
          << "the limit of " << ServerSettings().maxBufferedBytes << ": " << consequence << "]\n";
}
