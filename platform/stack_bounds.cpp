// The stack bounds come from pthread_getattr_np, once per thread; for the
// main thread glibc derives them from the stack's mapping and its rlimit.
#include "platform/stack_bounds.h"

#include <cstdint>
#include <limits>
#include <pthread.h>

namespace platform {

namespace {

uintptr_t ReadStackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* low = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return ok ? reinterpret_cast<uintptr_t>(low) : 0;
}

} // namespace

uintptr_t StackLow() {
    // 1 marks "not read yet"; 0 marks "unknown".
    thread_local uintptr_t low = 1;
    if (low == 1)
        low = ReadStackLow();
    return low;
}

size_t StackHeadroom() {
    const uintptr_t low = StackLow();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (low == 0 || here <= low)
        return low == 0 ? std::numeric_limits<size_t>::max() : 0;
    return here - low;
}

} // namespace platform
