// Opening a library on first use.
#include "platform/lazy_library.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

bool CLazyLibrary::Load() {
    std::call_once(m_once, [this] {
        if (!m_library.Open(m_soname, true))
            m_error = m_library.LastError();
    });
    return m_library.IsOpen();
}

void* CLazyLibrary::Function(const char* name) {
    if (!Load()) {
        std::fprintf(stderr, "%s cannot be loaded: %s\n", m_soname, m_error.c_str());
        std::abort();
    }
    void* function = m_library.Symbol(name);
    if (!function) {
        std::fprintf(stderr, "%s has no function %s\n", m_soname, name);
        std::abort();
    }
    return function;
}

} // namespace platform
