// The bytes the server keeps in memory for replies not yet sent and for
// request bodies not yet handled, summed over every connection and bounded
// by CATALOG.SOCKETSERVER.MAX_BUFFERED_BYTES. Each holder (a connection's
// receive buffer, a request's body, a reply) says how much it holds now;
// the sum is what the limit is checked against. A client that stops
// reading, or stops sending in the middle of a body, keeps its bytes only
// within that bound.
#pragma once

#include <cstdint>

class HeldBytes {
public:
    HeldBytes() = default;
    ~HeldBytes() { Set(0); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // This holder now holds n bytes, whatever the limit.
    void Set(uint64_t n);
    // The same when the sum stays within the limit (or n is no more than
    // before); false leaves the holding as it was.
    bool TrySet(uint64_t n);
    uint64_t Get() const { return m_bytes; }

    // The sum over all holders.
    static uint64_t Total();
    // Whether n more bytes keep the sum within the limit (0: no limit).
    static bool Fits(uint64_t n);

private:
    uint64_t m_bytes = 0;
};

// Logs, at most once a second, that the limit was reached and what was
// done about it.
void LogHeldBytesLimit(const char* consequence);
