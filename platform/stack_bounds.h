#pragma once
// How much of the calling thread's stack is left.
//
// Code that follows nested input by native recursion asks this before it
// goes one level deeper, so that input nested past what the stack holds
// ends with an error instead of a stack overflow, whatever the thread's
// stack size and however large the frames of the build (sanitizer builds
// use several times the stack of a release build).

#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes between the caller's frame and the lowest address of this thread's
// stack; a very large number when the bounds cannot be read.
size_t StackHeadroom();

// The lowest address of this thread's stack (0 when it cannot be read).
// Read once per thread: for the main thread the read scans the process's
// memory map, which costs about a million instructions.
uintptr_t StackLow();

} // namespace platform
