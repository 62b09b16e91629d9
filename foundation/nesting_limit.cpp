/*
 * Limits how deep nested walks may recurse on one thread, by a configured count and by the stack
 * space left. Making a level raises a per-thread count and destroying it lowers the count again. A
 * refused level sets a per-thread flag, which a watch clears at its start and, at its end, merges
 * with the value it saved.
 */
#include "foundation/nesting_limit.h"

#include "foundation/log_file.h"
#include "foundation/store.h"
#include "platform/stack_bounds.h"

namespace {

thread_local int32_t t_depth = 0;
thread_local int32_t t_limit = nesting::kDefaultLimit;
thread_local bool t_cut = false;
thread_local bool t_logged = false; // within the current outermost walk

} // namespace

namespace nesting {

int32_t Limit() {
    int limit = 0;
    if (GetGlobalStore().GetInt("CATALOG.NESTING_LIMIT", limit) && limit >= kMinimumLimit)
        return limit;
    return kDefaultLimit;
}

bool StackLow() {
    return platform::StackHeadroom() < kStackReserve;
}

uintptr_t StackFloor() {
    const uintptr_t low = platform::StackLow();
    return low == 0 ? 0 : low + kStackReserve;
}

} // namespace nesting

CNestingLevel::CNestingLevel() {
    if (t_depth == 0) {
        t_limit = nesting::Limit();
        t_logged = false;
    }
    // Refused levels are counted too, because the destructor lowers the count whether or not the
    // level was allowed.
    ++t_depth;
    m_allowed = t_depth <= t_limit && !nesting::StackLow();
    if (!m_allowed)
        t_cut = true;
    if (!m_allowed && !t_logged) {
        t_logged = true;
        Log() << "[nesting deeper than " << (t_depth <= t_limit ? t_depth : t_limit)
              << " levels (CATALOG.NESTING_LIMIT): the rest is left out]\n"
              << LogFlushIfEnabled;
    }
}

CNestingLevel::~CNestingLevel() {
    --t_depth;
}

CNestingWatch::CNestingWatch() : m_outerCut(t_cut) {
    t_cut = false;
}

CNestingWatch::~CNestingWatch() {
    t_cut = t_cut || m_outerCut;
}

bool CNestingWatch::Cut() const {
    return t_cut;
}
