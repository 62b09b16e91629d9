// Opening a library on first use.
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

bool CLazyLibrary::Load() {
    // The flag is spent even when dlopen fails, so a later call repeats the first answer instead
    // of trying again.
    std::call_once(m_once, [this] {
        // Drops an older error text of this thread, so the dlerror() below can speak of this
        // dlopen.
        dlerror();
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_handle) {
            const char* error = dlerror();
            // dlerror() may give null, which must not be assigned to a string.
            m_error = error ? error : std::string("cannot open ") + m_soname;
        }
    });
    return m_handle != nullptr;
}

void* CLazyLibrary::Function(const char* name) {
    if (!Load()) {
        std::fprintf(stderr, "%s cannot be loaded: %s\n", m_soname, m_error.c_str());
        std::abort();
    }
    void* function = dlsym(m_handle, name);
    if (!function) {
        std::fprintf(stderr, "%s has no function %s\n", m_soname, name);
        std::abort();
    }
    return function;
}

} // namespace platform
