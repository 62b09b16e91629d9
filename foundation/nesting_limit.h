#pragma once
// The depth limit of every walk that follows nested input by native
// recursion: the script parser's expression trees, JSON texts and the text
// forms of script values, object copies, the data store's trees and XML
// elements. Input nested deeper ends with the walker's own error instead of
// a stack overflow.
//
// The limit is the setting "CATALOG.NESTING_LIMIT" (default 5000, far past
// what any catalogue nests). Independently of it a walk stops when less
// than kStackReserve bytes of the thread's stack are left, so that a thread
// with a small stack or a build with large frames is safe as well.

#include <cstddef>
#include <cstdint>

namespace nesting {

constexpr int32_t kDefaultLimit = 5000;
constexpr int32_t kMinimumLimit = 16;
constexpr size_t kStackReserve = 256 * 1024;

// The setting when it holds a number of at least kMinimumLimit, else the default.
int32_t Limit();

// True when less than kStackReserve bytes of this thread's stack are left.
bool StackLow();

// The address below which StackLow() holds on this thread (0: the stack's
// bounds are unknown, it never does). Lets a hot path that runs on one
// thread compare a frame address instead of asking each time.
uintptr_t StackFloor();

} // namespace nesting

// One level of a walk: made on the way down, gone on the way back. All walks
// of a thread share one count, since they share the thread's stack; the
// limit is read when the outermost level is made.
class CNestingLevel {
public:
    CNestingLevel();
    ~CNestingLevel();
    CNestingLevel(const CNestingLevel&) = delete;
    CNestingLevel& operator=(const CNestingLevel&) = delete;

    // False past the limit or with the stack low: the walk must not go
    // deeper here. A refused level marks the thread's walk as cut.
    bool Allowed() const { return m_allowed; }

private:
    friend class CNestingWatch;
    bool m_allowed;
};

// Watches one walk for refused levels, so that its caller can turn a cut
// walk into its own error. Watches nest: an inner walk's cut also counts as
// a cut of the outer walk.
class CNestingWatch {
public:
    CNestingWatch();
    ~CNestingWatch();
    CNestingWatch(const CNestingWatch&) = delete;
    CNestingWatch& operator=(const CNestingWatch&) = delete;

    // Whether a level was refused since the watch began.
    bool Cut() const;

private:
    bool m_outerCut;
};
